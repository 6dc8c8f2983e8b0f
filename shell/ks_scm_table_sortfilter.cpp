/*
 * Filters and sorts the rows of the table model for a view, as a flat proxy that keeps two
 * matching vectors: the source row at each shown position, and for each source row its shown
 * position or -1 when hidden. The source's row and data signals are turned into removals,
 * insertions and reorderings of these vectors, while resets and layout or column changes compute
 * both anew. The order comes from a comparison by sort column, then name, then source row, so each
 * row has one definite place that a binary search can find. Rows inserted while a merge still has
 * unannounced sort changes are flagged and placed again with the next re-sort.
 */
#include "shell/ks_scm_table_sortfilter.h"

#include "shell/ks_scm_table_model.h"

#include "foundation/ks_background_thread.h"

#include <algorithm>
#include <climits>
#include <cstdint>

KsScmTableSortFilter::KsScmTableSortFilter(KsApp *app, QObject *parent) : QAbstractProxyModel(parent), app(app) {}

void KsScmTableSortFilter::setSourceModel(QAbstractItemModel *model) {
    // Rows are read directly from the table model; any other model is a
    // wiring mistake.
    KsScmTableModel *table = qobject_cast<KsScmTableModel *>(model);
    // Where asserts are compiled out, a model of another type leaves table null, and the proxy
    // then shows no rows.
    Q_ASSERT(table || !model);
    beginResetModel();
    // The old connections go before the new model is set, so that a late signal of the old model
    // cannot alter vectors sized for the new one.
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_model = table;
    QAbstractProxyModel::setSourceModel(table);
    if (table) {
        using M = QAbstractItemModel;
        using P = KsScmTableSortFilter;
        m_connections = {
            connect(table, &M::dataChanged, this, &P::onDataChanged),
            connect(table, &M::rowsAboutToBeRemoved, this, &P::onRowsAboutToBeRemoved),
            connect(table, &M::rowsRemoved, this, &P::onRowsRemoved),
            connect(table, &M::rowsInserted, this, &P::onRowsInserted),
            connect(table, &M::modelAboutToBeReset, this, [this] { beginResetModel(); }),
            connect(table, &M::modelReset, this,
                    [this] {
                        // The vectors must be filled before endResetModel, because views ask for
                        // rows as soon as the reset ends. The same holds for the column handlers
                        // below.
                        rebuild();
                        endResetModel();
                    }),
            connect(table, &M::layoutAboutToBeChanged, this, &P::onLayoutAboutToBeChanged),
            connect(table, &M::layoutChanged, this, &P::onLayoutChanged),
            // The table's rows never move and its columns are fixed; should
            // either happen, everything is mapped anew.
            connect(table, &M::rowsAboutToBeMoved, this, &P::onLayoutAboutToBeChanged),
            connect(table, &M::rowsMoved, this, &P::onLayoutChanged),
            connect(table, &M::columnsAboutToBeInserted, this, [this] { beginResetModel(); }),
            connect(table, &M::columnsAboutToBeRemoved, this, [this] { beginResetModel(); }),
            connect(table, &M::columnsInserted, this,
                    [this] {
                        rebuild();
                        endResetModel();
                    }),
            connect(table, &M::columnsRemoved, this,
                    [this] {
                        rebuild();
                        endResetModel();
                    }),
            connect(table, &M::headerDataChanged, this,
                    [this](Qt::Orientation orientation, int first, int last) {
                        // Columns map one to one, so horizontal sections pass unchanged. A
                        // vertical section is a source row number, which means nothing in the
                        // proxy's order.
                        if (orientation == Qt::Horizontal)
                            emit headerDataChanged(orientation, first, last);
                    }),
        };
    }
    rebuild();
    endResetModel();
}

void KsScmTableSortFilter::setFilterText(const QString &text) {
    filter_text = text;
    // Lowered once here, since filterAcceptsRow needs it for each row it tests.
    m_filter_lower = text.toLower();
    refreshFilter();
}

void KsScmTableSortFilter::setShowControlledAndChangedFiles(bool state) {
    show_controlled_and_changed = state;
    refreshFilter();
}

void KsScmTableSortFilter::setShowControlledAndNotChangedFiles(bool state) {
    show_controlled_and_not_changed = state;
    refreshFilter();
}

void KsScmTableSortFilter::setShowUncontrolledFiles(bool state) {
    show_uncontrolled = state;
    refreshFilter();
}

void KsScmTableSortFilter::setShowIgnoredFiles(bool state) {
    show_ignored = state;
    refreshFilter();
}

void KsScmTableSortFilter::refreshFilter() {
    KS_ASSERT_GUI_THREAD("KsScmTableSortFilter::refreshFilter");
    // Removals happen first, inside hideRejected, and the rows it returns are then placed among
    // those that stay. Rows shown before and after keep their order, so nothing is re-sorted. An
    // empty table gives the range 0 to -1 and does nothing.
    if (m_model)
        insertSourceRows(hideRejected(0, m_model->rowCount() - 1));
}

// The tests are cumulative: one that fails hides the row. Folders are never shown. A row that is
// neither controlled, uncontrolled nor ignored passes the state switches and depends on the text
// filter alone. In a by-path table the text can match a folder part of the name as well.
bool KsScmTableSortFilter::filterAcceptsRow(int source_row) const {
    if (!m_model)
        return false;
    const KsScmTableEntry &e = m_model->entryAt(source_row);
    if (e.isDir())
        return false;
    if (e.isControlled()) {
        if (e.isChanged() ? !show_controlled_and_changed : !show_controlled_and_not_changed)
            return false;
    }
    if (e.isUncontrolled() && !show_uncontrolled)
        return false;
    if (e.isIgnore() && !show_ignored)
        return false;
    if (!m_filter_lower.isEmpty())
        return e.name.toLower().contains(m_filter_lower);
    return true;
}

namespace {
int compareTexts(const QString &a, const QString &b) {
    // QString::compare promises only the sign, so the result is brought down to -1, 0 or 1.
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}
// Says where the row whose flag is set goes: with first_if_set true, a set and b not gives -1 and
// a comes first; with it false the same pair gives 1 and a comes last.
int compareFlags(bool first_if_set, bool a, bool b) {
    if (a == b)
        return 0;
    return a == first_if_set ? -1 : 1;
}
}  // namespace

// The sort column's own order, names aside: 0 where two rows tie on it.
int KsScmTableSortFilter::compareKeys(const KsScmTableEntry &a, const KsScmTableEntry &b) const {
    switch (m_sort_column) {
    case KsScmTableModel::col_include: {
        // Included rows first.
        const auto &set = m_model->includedFilesSet();
        // Without a set every row counts as not included, so all tie here and go by name.
        const bool ia = set && set->contains(a.name);
        const bool ib = set && set->contains(b.name);
        return compareFlags(true, ia, ib);
    }
    case KsScmTableModel::col_staged:
    case KsScmTableModel::col_status: {
        // Higher letters first, controlled before not, ignored last.
        if (const int c = compareTexts(b.stagedAsString(), a.stagedAsString()))
            return c;
        // The arguments are swapped to turn the text order round. An empty text is the lowest, so
        // it lands after any letter: for a "M" and b empty the result is -1 and a comes first.
        if (const int c = compareTexts(b.statusAsString(), a.statusAsString()))
            return c;
        if (const int c = compareFlags(true, a.isControlled(), b.isControlled()))
            return c;
        return compareFlags(false, a.isIgnore(), b.isIgnore());
    }
    case KsScmTableModel::col_date: {
        // Rows without a time sort before every dated row.
        const auto ta = a.statModificationTime();
        const auto tb = b.statModificationTime();
        // An empty optional compares below any value, which puts the undated rows first without a
        // test of their own.
        if (ta != tb)
            return ta < tb ? -1 : 1;
        return 0;
    }
    case KsScmTableModel::col_type:
        return compareFlags(false, a.isDir(), b.isDir());
    // Each pair ties here, so compareNames decides alone. For sortRows the whole table is then a
    // single key.
    case KsScmTableModel::col_name:
    default:
        return 0;
    }
}

// Rows that tie on the sort column go by name.
int KsScmTableSortFilter::compareNames(const KsScmTableEntry &a, const KsScmTableEntry &b) const {
    // These two columns break ties by plain text, the others by entry order. The two can differ
    // for paths: by components a/b precedes a-b, as text a-b comes first.
    if (m_sort_column == KsScmTableModel::col_staged || m_sort_column == KsScmTableModel::col_status)
        return compareTexts(a.name, b.name);
    return ksScmEntryNameCompare(a.name, b.name);
}

// One three-way comparison per pair: a sort or a merge asks both ways.
int KsScmTableSortFilter::compareRows(int left, int right) const {
    if (!m_model)
        return 0;
    const KsScmTableEntry &a = m_model->entryAt(left);
    const KsScmTableEntry &b = m_model->entryAt(right);
    if (const int c = compareKeys(a, b))
        return c;
    return compareNames(a, b);
}

// A folder's rows come in name order, and most of them tie on the sort
// column (unchanged files): the rows then go out by the few keys there are,
// each key's rows in the order they came, with no comparison sort of a
// table that may hold 100,000 rows.
void KsScmTableSortFilter::sortRows(std::vector<int> &rows) const {
    const auto by_order = [this](int a, int b) { return before(a, b); };
    // Without a sort column the rows go in the source's order, whatever the sort direction.
    if (m_sort_column < 0 || !m_model || rows.size() < 2) {
        std::sort(rows.begin(), rows.end());
        return;
    }
    // The date is read from disk per row, and nearly every row has its own.
    constexpr std::size_t most_keys = 64;
    bool by_keys = m_sort_column != KsScmTableModel::col_date && std::is_sorted(rows.begin(), rows.end());
    // Sorting by keys keeps the incoming order within a key, which is right only if names already
    // ascend. Equal names rule it out too: the reversal for descending order would put the higher
    // row first, while before() puts the lower one first in both directions.
    for (std::size_t k = 1; by_keys && k < rows.size(); ++k)
        by_keys = compareNames(m_model->entryAt(rows[k - 1]), m_model->entryAt(rows[k])) < 0;
    // A row standing for each key, and each row's key.
    std::vector<int> keys;
    std::vector<std::uint8_t> key_of(by_keys ? rows.size() : 0);
    // The key of the previous row is tried first, so a long run of rows with the same key costs
    // one key comparison per row.
    std::size_t last = 0;
    for (std::size_t k = 0; by_keys && k < rows.size(); ++k) {
        const KsScmTableEntry &entry = m_model->entryAt(rows[k]);
        if (!keys.empty() && compareKeys(entry, m_model->entryAt(keys[last])) == 0) {
            key_of[k] = std::uint8_t(last);
            continue;
        }
        last = 0;
        // When no key matches, last ends at keys.size(), which is the index the new key gets from
        // push_back.
        while (last < keys.size() && compareKeys(entry, m_model->entryAt(keys[last])) != 0)
            ++last;
        if (last == keys.size()) {
            // A 65th key ends the attempt, and the comparison sort takes over. The limit bounds
            // the search through keys for each row and keeps key numbers within the std::uint8_t
            // of key_of.
            if (keys.size() == most_keys) {
                by_keys = false;
                break;
            }
            keys.push_back(rows[k]);
        }
        key_of[k] = std::uint8_t(last);
    }
    if (!by_keys) {
        std::sort(rows.begin(), rows.end(), by_order);
        return;
    }
    // The keys in ascending order; names are unique, so descending is the
    // whole ascending order reversed.
    std::vector<std::size_t> key_order(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k)
        key_order[k] = k;
    std::sort(key_order.begin(), key_order.end(), [&](std::size_t a, std::size_t b) {
        return compareKeys(m_model->entryAt(keys[a]), m_model->entryAt(keys[b])) < 0;
    });
    // A counting sort: counts are stored one slot up, so that the running sum leaves in start[k]
    // the first position of the k-th key. With 3 rows of the first key and 1 of the second, start
    // goes from 0, 3, 1 to 0, 3, 4: positions 0 to 2, then 3.
    std::vector<std::size_t> start(keys.size() + 1, 0);
    std::vector<std::size_t> rank(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k)
        rank[key_order[k]] = k;
    for (std::size_t k = 0; k < rows.size(); ++k)
        ++start[rank[key_of[k]] + 1];
    for (std::size_t k = 1; k < start.size(); ++k)
        start[k] += start[k - 1];
    std::vector<int> sorted(rows.size());
    // Each write moves its key's start on by one, so rows of one key stay in name order.
    for (std::size_t k = 0; k < rows.size(); ++k)
        sorted[start[rank[key_of[k]]]++] = rows[k];
    // Reversing turns the names within a key round as well, just as before() reverses the whole of
    // compareRows.
    if (m_sort_order == Qt::DescendingOrder)
        std::reverse(sorted.begin(), sorted.end());
    rows = std::move(sorted);
}

// A strict total order: of two different rows exactly one comes before the other, which std::sort
// and the binary searches below rely on. Source row numbers break ties upwards in both directions.
bool KsScmTableSortFilter::before(int left, int right) const {
    if (m_sort_column >= 0) {
        const int c = compareRows(left, right);
        if (c != 0)
            return m_sort_order == Qt::AscendingOrder ? c < 0 : c > 0;
    }
    // Equal rows keep the model's order, as a stable sort leaves them.
    return left < right;
}

// Announces nothing itself, so callers must have begun a reset or a layout change.
void KsScmTableSortFilter::rebuild() {
    m_proxy_to_source.clear();
    const int rows = m_model ? m_model->rowCount() : 0;
    m_proxy_to_source.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r)
        if (filterAcceptsRow(r))
            m_proxy_to_source.push_back(r);
    sortRows(m_proxy_to_source);
    // All rows start as hidden, because rebuildSourceToProxy writes only the shown ones.
    m_source_to_proxy.assign(size_t(rows), -1);
    m_unsettled.assign(size_t(rows), char(0));
    rebuildSourceToProxy();
}

// Renumbers the shown rows from a position on; those before it must be right already. It never
// writes -1, so whoever takes a row out clears its entry.
void KsScmTableSortFilter::rebuildSourceToProxy(size_t from) {
    for (size_t k = from; k < m_proxy_to_source.size(); ++k)
        m_source_to_proxy[size_t(m_proxy_to_source[k])] = int(k);
}

// Compares what is shown in a source range with what the filter now accepts. The positions to hide
// are collected before any removal, so they share one numbering. Rows to show are returned, not
// inserted, so that a caller can put the shown rows in order first.
std::vector<int> KsScmTableSortFilter::hideRejected(int first, int last) {
    std::vector<int> hide;
    std::vector<int> show;
    for (int r = first; r <= last; ++r) {
        const int shown_at = m_source_to_proxy[size_t(r)];
        const bool accepted = filterAcceptsRow(r);
        if (shown_at >= 0 && !accepted)
            hide.push_back(shown_at);
        else if (shown_at < 0 && accepted)
            show.push_back(r);
    }
    removeProxyRows(std::move(hide));
    return show;
}

// From the last row up, so that the rows of every later run keep their
// numbers; each run of neighbouring rows goes out as one removal.
void KsScmTableSortFilter::removeProxyRows(std::vector<int> proxy_rows) {
    std::sort(proxy_rows.begin(), proxy_rows.end(), std::greater<>());
    size_t i = 0;
    // Positions 7, 3 and 4 are sorted to 7, 4, 3 and leave as two removals, 7 to 7 and then 3 to
    // 4.
    while (i < proxy_rows.size()) {
        size_t j = i + 1;
        while (j < proxy_rows.size() && proxy_rows[j] == proxy_rows[j - 1] - 1)
            ++j;
        const int lo = proxy_rows[j - 1];
        const int hi = proxy_rows[i];
        beginRemoveRows({}, lo, hi);
        // Must come before the erase, as the source rows to clear are looked up in the very
        // entries that are erased.
        for (int k = lo; k <= hi; ++k)
            m_source_to_proxy[size_t(m_proxy_to_source[size_t(k)])] = -1;
        m_proxy_to_source.erase(m_proxy_to_source.begin() + lo, m_proxy_to_source.begin() + hi + 1);
        rebuildSourceToProxy(size_t(lo));
        endRemoveRows();
        i = j;
    }
}

// Each run of rows that fall between the same two shown rows goes in as one
// insertion.
void KsScmTableSortFilter::insertSourceRows(std::vector<int> source_rows) {
    const auto less = [this](int a, int b) { return before(a, b); };
    std::sort(source_rows.begin(), source_rows.end(), less);
    size_t i = 0;
    while (i < source_rows.size()) {
        // A plain bisection: in the middle of a merge the shown order may
        // not hold for rows whose change is not announced yet.
        size_t lo = 0;
        size_t hi = m_proxy_to_source.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (before(m_proxy_to_source[mid], source_rows[i]))
                lo = mid + 1;
            else
                hi = mid;
        }
        const size_t pos = lo;
        const auto at = m_proxy_to_source.begin() + qsizetype(pos);
        // The run always takes at least one row, so the loop advances even when the shown order
        // does not hold. Unsorted, with 2 and 8 shown and 3, 5 and 9 to insert, 3 and 5 go in at
        // positions 1 to 2, and 9 then goes to the end at 4.
        size_t j = i + 1;
        if (pos == m_proxy_to_source.size())
            j = source_rows.size();
        else
            while (j < source_rows.size() && before(source_rows[j], m_proxy_to_source[pos]))
                ++j;
        beginInsertRows({}, int(pos), int(pos + (j - i)) - 1);
        m_proxy_to_source.insert(at, source_rows.begin() + qsizetype(i), source_rows.begin() + qsizetype(j));
        rebuildSourceToProxy(pos);
        endInsertRows();
        i = j;
    }
}

// The shown rows that did not change keep their values, so they are still
// in order among themselves: the changed ones are taken out, sorted and each
// put back where a binary search over the others finds its place. Rows the
// model inserted in the same merge after such a change were placed among
// rows whose changes were not announced yet, so they count as changed too.
void KsScmTableSortFilter::resortChanged(int first, int last) {
    const auto less = [this](int a, int b) { return before(a, b); };
    std::vector<bool> in_run;
    // With runs given, all of them are taken at once and first and last are ignored. A changed row
    // left among the kept ones could be out of order and mislead the binary search.
    if (const auto &runs = m_model->sortChangedRuns(); !runs.empty()) {
        in_run.assign(m_source_to_proxy.size(), false);
        for (const auto &[run_first, run_last] : runs)
            for (int r = run_first; r <= run_last; ++r)
                in_run[size_t(r)] = true;
    }
    const auto changed = [&](int r) {
        if (m_unsettled[size_t(r)])
            return true;
        return in_run.empty() ? r >= first && r <= last : bool(in_run[size_t(r)]);
    };
    std::vector<int> kept;
    kept.reserve(m_proxy_to_source.size());
    std::vector<int> moved;
    for (const int r : m_proxy_to_source)
        (changed(r) ? moved : kept).push_back(r);
    // Cleared only after the loop above, which reads the flags through changed. The flagged rows
    // that are shown are in moved by now and get their place below.
    std::fill(m_unsettled.begin(), m_unsettled.end(), char(0));
    if (moved.empty())
        return;
    std::sort(moved.begin(), moved.end(), less);
    std::vector<int> order;
    order.reserve(m_proxy_to_source.size());
    auto from = kept.begin();
    for (const int r : moved) {
        // The moved rows ascend, so each search can begin where the last one ended. By example
        // keys, kept 1, 4, 9 and moved 3, 12 give 1, 3, 4, 9, 12.
        const auto at = std::lower_bound(from, kept.end(), r, less);
        order.insert(order.end(), from, at);
        order.push_back(r);
        from = at;
    }
    order.insert(order.end(), from, kept.end());
    // An unchanged order is not announced, which spares the view a layout change.
    if (order != m_proxy_to_source)
        changeOrder(std::move(order));
}

// The new order must hold exactly the rows shown now: no entry of m_source_to_proxy is reset to -1
// here, and each persistent index must find its row again.
void KsScmTableSortFilter::changeOrder(std::vector<int> new_order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Asked for after the signal, because views may create persistent indexes in answer to it.
    // Their source rows are noted while the old order still stands, then looked up in the new one.
    const QModelIndexList from = persistentIndexList();
    std::vector<int> source_rows;
    source_rows.reserve(size_t(from.size()));
    for (const QModelIndex &index : from)
        source_rows.push_back(m_proxy_to_source[size_t(index.row())]);
    m_proxy_to_source = std::move(new_order);
    rebuildSourceToProxy();
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype k = 0; k < from.size(); ++k)
        to.append(createIndex(m_source_to_proxy[size_t(source_rows[size_t(k)])], from[k].column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void KsScmTableSortFilter::sort(int column, Qt::SortOrder order) {
    m_sort_column = column;
    m_sort_order = order;
    // Sorted as a copy, since changeOrder needs the old order to carry selections and other
    // persistent indexes over.
    std::vector<int> rows = m_proxy_to_source;
    // The shown rows in the order they came, for the sort by keys.
    std::sort(rows.begin(), rows.end());
    sortRows(rows);
    changeOrder(std::move(rows));
}

void KsScmTableSortFilter::onDataChanged(const QModelIndex &top_left, const QModelIndex &bottom_right,
                                         const QList<int> &roles) {
    if (!top_left.isValid() || !bottom_right.isValid() || top_left.parent().isValid())
        return;
    const int first = top_left.row();
    const int last = bottom_right.row();
    // When this is off, a changed row keeps its place and stays shown or hidden as it was; only
    // the change of its values is passed on.
    if (m_dynamic) {
        std::vector<int> show = hideRejected(first, last);
        // Rows shown anew go in once the others are in order again.
        if (m_sort_column >= top_left.column() && m_sort_column <= bottom_right.column())
            resortChanged(first, last);
        insertSourceRows(std::move(show));
    }
    // Neighbouring source rows may be shown far apart, so one range spanning them is announced:
    // rows shown at 10 and 2 give 2 to 10, rows between included. If none is shown, hi stays -1
    // and nothing is emitted.
    int lo = INT_MAX;
    int hi = -1;
    for (int r = first; r <= last; ++r) {
        const int shown_at = m_source_to_proxy[size_t(r)];
        if (shown_at >= 0) {
            lo = std::min(lo, shown_at);
            hi = std::max(hi, shown_at);
        }
    }
    if (hi >= 0)
        emit dataChanged(index(lo, top_left.column()), index(hi, bottom_right.column()), roles);
}

// Shown rows leave while the source still has them, so a view can still read them during the
// removal. onRowsRemoved relies on this: no shown position refers to a removed row by then.
void KsScmTableSortFilter::onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last) {
    if (parent.isValid())
        return;
    std::vector<int> hide;
    for (int r = first; r <= last; ++r)
        if (const int shown_at = m_source_to_proxy[size_t(r)]; shown_at >= 0)
            hide.push_back(shown_at);
    removeProxyRows(std::move(hide));
}

void KsScmTableSortFilter::onRowsRemoved(const QModelIndex &parent, int first, int last) {
    if (parent.isValid())
        return;
    const int count = last - first + 1;
    m_source_to_proxy.erase(m_source_to_proxy.begin() + first, m_source_to_proxy.begin() + last + 1);
    m_unsettled.erase(m_unsettled.begin() + first, m_unsettled.begin() + last + 1);
    // Only source numbers shift, not shown positions: after rows 3 to 4 are removed, source row 7
    // becomes 5 at the same place in the view.
    for (int &r : m_proxy_to_source)
        if (r > last)
            r -= count;
}

void KsScmTableSortFilter::onRowsInserted(const QModelIndex &parent, int first, int last) {
    if (parent.isValid())
        return;
    const int count = last - first + 1;
    // This shift comes before anything is compared, because entryAt already counts the new rows:
    // with rows 3 to 4 inserted, the old row 3 is now 5.
    for (int &r : m_proxy_to_source)
        if (r >= first)
            r += count;
    m_source_to_proxy.insert(m_source_to_proxy.begin() + first, size_t(count), -1);
    // While a sort change is pending, the place found below is provisional; the flag makes
    // resortChanged place the row again.
    m_unsettled.insert(m_unsettled.begin() + first, size_t(count), char(m_model->sortChangePending()));
    std::vector<int> show;
    for (int r = first; r <= last; ++r)
        if (filterAcceptsRow(r))
            show.push_back(r);
    insertSourceRows(std::move(show));
}

void KsScmTableSortFilter::onLayoutAboutToBeChanged() {
    emit layoutAboutToBeChanged();
    m_layout_proxy = persistentIndexList();
    // Source positions are kept as persistent indexes, which the source updates during its own
    // layout change. The two lists run in parallel, entry by entry.
    m_layout_source.clear();
    for (const QModelIndex &index : std::as_const(m_layout_proxy))
        m_layout_source.append(QPersistentModelIndex(mapToSource(index)));
}

void KsScmTableSortFilter::onLayoutChanged() {
    rebuild();
    QModelIndexList to;
    to.reserve(m_layout_source.size());
    // A row the filter now rejects maps to an invalid index, which is still appended to keep the
    // lists in step; its persistent index becomes invalid.
    for (const QPersistentModelIndex &source : std::as_const(m_layout_source))
        to.append(mapFromSource(source));
    changePersistentIndexList(m_layout_proxy, to);
    m_layout_proxy.clear();
    m_layout_source.clear();
    emit layoutChanged();
}

QModelIndex KsScmTableSortFilter::mapToSource(const QModelIndex &proxy_index) const {
    // Indexes of other models and rows beyond those shown give an invalid index instead of a read
    // past the vector.
    if (!m_model || !proxy_index.isValid() || proxy_index.model() != this || proxy_index.row() < 0 ||
        size_t(proxy_index.row()) >= m_proxy_to_source.size())
        return {};
    return m_model->index(m_proxy_to_source[size_t(proxy_index.row())], proxy_index.column());
}

QModelIndex KsScmTableSortFilter::mapFromSource(const QModelIndex &source_index) const {
    if (!m_model || !source_index.isValid() || source_index.model() != m_model || source_index.parent().isValid() ||
        size_t(source_index.row()) >= m_source_to_proxy.size())
        return {};
    // A hidden row has -1 here and gives an invalid index, so callers must expect one even for a
    // valid source index.
    const int row = m_source_to_proxy[size_t(source_index.row())];
    return row < 0 ? QModelIndex() : createIndex(row, source_index.column());
}

QModelIndex KsScmTableSortFilter::index(int row, int column, const QModelIndex &parent) const {
    if (parent.isValid() || row < 0 || column < 0 || size_t(row) >= m_proxy_to_source.size() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex KsScmTableSortFilter::parent(const QModelIndex &) const { return {}; }

QModelIndex KsScmTableSortFilter::sibling(int row, int column, const QModelIndex &idx) const {
    // In a flat table any two cells are siblings, so idx matters only for being valid.
    return idx.isValid() ? index(row, column) : QModelIndex();
}

int KsScmTableSortFilter::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_proxy_to_source.size());
}

int KsScmTableSortFilter::columnCount(const QModelIndex &parent) const {
    return parent.isValid() || !m_model ? 0 : m_model->columnCount();
}

bool KsScmTableSortFilter::hasChildren(const QModelIndex &parent) const {
    // Answered from the shown rows: the base class would ask the source, which has rows even when
    // the filter hides them all.
    return !parent.isValid() && !m_proxy_to_source.empty();
}
