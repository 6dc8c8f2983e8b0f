#include "shell/ks_scm_table_model.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_app.h"
#include "foundation/ks_colour_contrast.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_file_name.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>

#include <algorithm>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

QString formatLocalTime(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

#ifdef Q_OS_UNIX
std::optional<qint64> statTime(const QString &path, bool follow) {
    struct stat st;
    const QByteArray native = ksEncodeFileName(path);
    if ((follow ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0)
        return std::nullopt;
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}
#else
std::optional<qint64> statTime(const QString &path, bool follow) {
    QFileInfo info(path);
    if (!follow && info.isSymLink())
        return info.lastModified().toMSecsSinceEpoch();
    if (!info.exists())
        return std::nullopt;
    return info.lastModified().toMSecsSinceEpoch();
}
#endif

// Entry order of names without a separator.
int comparePlain(const QString &a, const QString &b) {
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive);
#else
    return a.compare(b);
#endif
}

bool plainLess(const QString &a, const QString &b) { return comparePlain(a, b) < 0; }

#ifdef Q_OS_UNIX
// Most names are ASCII, which every local encoding spells alike, and the
// general decoding of a short name costs more than listing it.
QString decodeName(const char *name) {
    const std::size_t length = std::strlen(name);
    for (std::size_t k = 0; k < length; ++k)
        if (static_cast<unsigned char>(name[k]) >= 0x80)
            // Lossless, as the backends' scans decode: a name that is not
            // UTF-8 joins its own row, not a look-alike's.
            return ksDecodeFileName(QByteArrayView(name, qsizetype(length)));
    return QString::fromLatin1(name, qsizetype(length));
}
#endif

// Without an application object (tests, benchmarks) the palette tells: the
// application puts the dark palette in force exactly in dark mode.
bool darkPaletteInForce() {
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::WindowText).lightness() > palette.color(QPalette::Window).lightness();
}

}  // namespace

QString KsScmDirEntry::path() const { return folder + u'/' + name; }

std::optional<qint64> KsScmDirEntry::linkModificationTime() const {
    if (!m_lstat_read) {
        m_lstat_mtime = statTime(path(), false);
        m_lstat_read = true;
    }
    return m_lstat_mtime;
}

std::optional<qint64> KsScmDirEntry::modificationTime() const {
    if (!m_stat_read) {
        m_stat_mtime = is_symlink ? statTime(path(), true) : linkModificationTime();
        m_stat_read = true;
    }
    return m_stat_mtime;
}

void KsScmTableEntry::setStatus(KsScmFileStatePtr status) {
    m_status = std::move(status);
    if (m_status) {
        m_staged = m_status->getStagedAbbreviatedStatus();
        m_unstaged = m_status->getUnstagedAbbreviatedStatus();
        m_controlled = m_status->isControlled();
        m_uncontrolled = m_status->isUncontrolled();
        m_ignored = m_status->isIgnored();
        m_can_commit = m_status->canCommit();
        m_folder = m_status->isFolder();
    } else {
        m_staged.clear();
        m_unstaged.clear();
        m_controlled = m_uncontrolled = m_ignored = m_can_commit = m_folder = false;
    }
}

unsigned KsScmTableEntry::changedColumns(const KsScmTableEntry &older) const {
    using M = KsScmTableModel;
    constexpr auto bit = [](int column) { return 1u << column; };
    unsigned changed = 0;
    if (m_status != older.m_status && (!m_status || !older.m_status || !m_status->sameAs(*older.m_status))) {
        changed |= look_changed;
        // The staged and status columns sort by all four.
        if (m_staged != older.m_staged || m_unstaged != older.m_unstaged || m_controlled != older.m_controlled ||
            m_ignored != older.m_ignored)
            changed |= bit(M::col_staged) | bit(M::col_status);
        // Without a listing, the state tells a folder.
        if (m_folder != older.m_folder && !dirent)
            changed |= bit(M::col_name) | bit(M::col_type);
    }
    if (dirent == older.dirent)
        return changed;
    const unsigned listing = bit(M::col_name) | bit(M::col_date) | bit(M::col_type);
    if (!dirent || !older.dirent)
        return changed | listing;
    if (dirent->is_dir != older.dirent->is_dir)
        changed |= listing;
    if (dirent->is_symlink != older.dirent->is_symlink)
        changed |= bit(M::col_name) | bit(M::col_date);
    // A time nobody has seen yet needs no reading now.
    if (older.dirent->linkModificationTimeRead() &&
        dirent->linkModificationTime() != older.dirent->linkModificationTime())
        changed |= bit(M::col_date);
    if (older.dirent->modificationTimeRead() && dirent->modificationTime() != older.dirent->modificationTime())
        changed |= bit(M::col_date);
    return changed;
}

QString KsScmTableEntry::fileDate() const {
    if (!dirent)
        return QStringLiteral("-");
    auto mtime = dirent->linkModificationTime();
    return mtime ? formatLocalTime(*mtime) : QStringLiteral("-");
}

std::optional<qint64> KsScmTableEntry::statModificationTime() const {
    if (!dirent)
        return std::nullopt;
    return dirent->modificationTime();
}

// Comparing paths component by component is comparing them as texts in
// which the separator sorts before every other character.
int ksScmEntryNameCompare(const QString &a, const QString &b) {
    const QChar *pa = a.constData();
    const QChar *pb = b.constData();
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ca = pa[i].unicode();
        char16_t cb = pb[i].unicode();
#ifdef Q_OS_WIN
        ca = QChar::toCaseFolded(ca);
        cb = QChar::toCaseFolded(cb);
#endif
        if (ca == cb)
            continue;
        if (ca == u'/')
            return -1;
        if (cb == u'/')
            return 1;
        return ca < cb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool ksScmEntryNameLess(const QString &a, const QString &b) { return ksScmEntryNameCompare(a, b) < 0; }

const std::array<const char *, KsScmTableModel::col_num_columns> KsScmTableModel::column_titles = {
    U_("Include"), U_("Staged"), U_("Status"), U_("Name"), U_("Date"), U_("Type"),
};

KsScmTableModel::KsScmTableModel(KsApp *app, QObject *parent)
    : QAbstractTableModel(parent), app(app), m_lister(&KsScmTableModel::listFolder) {
    if (app && app->debug_options)
        debugLog = &app->debug_options->debugLogTableModel;
    const bool dark = app ? app->isDarkMode() : darkPaletteInForce();
    // Rows alternate between the two shades: a colour reads on both.
    auto readable = [](const QColor &colour) { return QBrush(ksReadableOnRows(colour)); };
    m_brush_staged = readable(QColor(255, 0, 255));
    m_brush_changed = readable(dark ? QColor(160, 160, 255) : QColor(0, 0, 255));
    m_brush_uncontrolled = readable(dark ? QColor(0, 255, 0) : QColor(0, 128, 0));
}

KsScmTableModel::~KsScmTableModel() {
    // The rows may hold the last references to a scan the project has
    // replaced (a closing commit window's): freeing its file states is the
    // worker's, not the GUI thread's.
    BackgroundWork *work = BackgroundWork::instance();
    if (!work || !work->isForegroundThread() || (m_rows.empty() && m_pending.empty()))
        return;
    struct Held {
        std::vector<KsScmTableEntry> rows, pending;
        ScmProjectTreeNodePtr node;
    };
    // The queued call holds the one reference: one kept here would free the
    // rows on this thread whenever the worker got to them first.
    auto held = std::make_shared<Held>(Held{std::move(m_rows), std::move(m_pending), std::move(m_node)});
    work->runInBackground([held = std::move(held)]() mutable { held.reset(); }, QStringLiteral("free a table's rows"));
}

KsScmTableModel::RowBuilder KsScmTableModel::rowBuilder() const {
    KS_ASSERT_GUI_THREAD("KsScmTableModel::rowBuilder");
    RowBuilder builder;
    builder.m_lister = m_lister;
    builder.m_listing = m_listing;
    return builder;
}

std::optional<KsScmBuiltRows> KsScmTableModel::RowBuilder::build(const ScmProjectTreeNodePtr &node) const {
    if (!node || !m_lister)
        return std::nullopt;
    KsScmBuiltRows built;
    built.node = node;
    built.listing = m_listing;
    try {
        built.rows = buildRows(*node, m_lister, built.listing);
    } catch (const KsScmFolderListError &) {
        return std::nullopt;
    }
    return built;
}

bool KsScmTableModel::tracing() const { return debugLog && debugLog->isEnabled(); }

void KsScmTableModel::trace(const QString &msg) const {
    if (tracing())
        (*debugLog)(msg);
}

std::optional<QString> KsScmTableModel::absoluteNodePath() const {
    if (!m_node)
        return std::nullopt;
    return m_node->absolutePath();
}

const KsScmTableEntry &KsScmTableModel::entryAt(int row) const {
    const size_t r = size_t(row);
    if (r < m_rows.size())
        return m_rows[r];
    return m_pending[m_pending_pos + (r - m_rows.size())];
}

int KsScmTableModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid())
        return 0;
    return int(m_rows.size() + (m_pending.size() - m_pending_pos));
}

int KsScmTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : col_num_columns; }

QVariant KsScmTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DisplayRole) {
        if (orientation == Qt::Horizontal) {
            if (section >= 0 && section < col_num_columns)
                return T_(column_titles[size_t(section)]);
            return {};
        }
        return QString();
    }
    if (role == Qt::TextAlignmentRole && orientation == Qt::Horizontal)
        return int(Qt::AlignLeft);
    return {};
}

QString KsScmTableModel::cellText(const KsScmTableEntry &entry, int column) const {
    switch (column) {
    case col_include:
        return m_included && m_included->contains(entry.name) ? QStringLiteral("X") : QString();
    case col_staged:
        return entry.stagedAsString();
    case col_status:
        return entry.statusAsString();
    case col_name:
        if (entry.isDir())
            return entry.name + QDir::separator();
        if (entry.isSymlink())
            return entry.name + u'@';
        return entry.name;
    case col_date:
        return entry.fileDate();
    case col_type:
        return entry.isDir() ? QStringLiteral("Dir") : QStringLiteral("File");
    default:
        return {};
    }
}

std::optional<QBrush> KsScmTableModel::rowBrush(const KsScmTableEntry &entry) const {
    if (!entry.stagedAsString().isEmpty())
        return m_brush_staged;
    if (!entry.statusAsString().isEmpty())
        return m_brush_changed;
    if (!entry.isControlled())
        return m_brush_uncontrolled;
    return std::nullopt;
}

QVariant KsScmTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= col_num_columns)
        return {};
    const KsScmTableEntry &e = entryAt(index.row());
    switch (role) {
    case Qt::UserRole:
        if (tracing())
            trace(ksFormat("data row %d UserRole -> %r", index.row(), e.name));
        return QVariant::fromValue(e);
    case Qt::DisplayRole: {
        QString text = cellText(e, index.column());
        if (tracing())
            trace(ksFormat("data row %d DisplayRole -> %r", index.row(), text));
        return text;
    }
    case Qt::ForegroundRole: {
        auto brush = rowBrush(e);
        if (tracing()) {
            QString shown = QStringLiteral("None");
            if (brush) {
                QColor c = brush->color();
                shown = ksFormat("Colour(%d, %d, %d)", c.red(), c.green(), c.blue());
            }
            trace(ksFormat("data row %d ForegroundRole -> %s", index.row(), shown));
        }
        if (brush)
            return *brush;
        return {};
    }
    default:
        return {};
    }
}

// All entries of one listing live in one block; each entry is still its own
// object for the identity test of rows.
std::vector<KsScmDirEntryPtr> KsScmTableModel::listFolder(const QString &folder) {
    auto block = std::make_shared<std::vector<KsScmDirEntry>>();
#ifdef Q_OS_UNIX
    const QByteArray native = ksEncodeFileName(folder);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        throw KsScmFolderListError(
            ksFormat("Cannot list folder %r: %s", folder, QString::fromLocal8Bit(std::strerror(errno))));
    while (struct dirent *d = ::readdir(dir)) {
        const char *n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        bool is_dir = d->d_type == DT_DIR;
        bool is_link = d->d_type == DT_LNK;
        if (d->d_type == DT_UNKNOWN || is_link) {
            const QByteArray full = native + '/' + n;
            struct stat st;
            if (d->d_type == DT_UNKNOWN && ::lstat(full.constData(), &st) == 0) {
                is_link = S_ISLNK(st.st_mode);
                is_dir = S_ISDIR(st.st_mode);
            }
            // A link counts as a folder when its target is one.
            if (is_link)
                is_dir = ::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        block->emplace_back(decodeName(n), folder, is_dir, is_link);
    }
    ::closedir(dir);
#else
    QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable())
        throw KsScmFolderListError(ksFormat("Cannot list folder %r", folder));
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        block->emplace_back(fi.fileName(), folder, fi.isDir(), fi.isSymLink());
    }
#endif
    std::vector<KsScmDirEntryPtr> entries;
    entries.reserve(block->size());
    for (KsScmDirEntry &entry : *block)
        entries.emplace_back(block, &entry);
    return entries;
}

namespace {

// The order found by the last sort is kept and checked rather than sorted
// anew when the folder lists the same names in the same order.
KsScmListingOrderPtr sortedListingOrder(const QString &folder, const std::vector<KsScmDirEntryPtr> &listing,
                                        const KsScmListingOrderPtr &last) {
    bool same = last && folder == last->folder && listing.size() == size_t(last->names.size());
    for (size_t i = 0; same && i < listing.size(); ++i)
        same = listing[i]->name == last->names[qsizetype(i)];
    if (same)
        return last;
    auto made = std::make_shared<KsScmListingOrder>();
    made->folder = folder;
    made->names.reserve(qsizetype(listing.size()));
    for (const auto &dirent : listing)
        made->names.append(dirent->name);
    made->order.resize(listing.size());
    for (size_t i = 0; i < listing.size(); ++i)
        made->order[i] = i;
    // Listed names hold no separator: plain text order is entry order.
    std::sort(made->order.begin(), made->order.end(),
              [&](size_t a, size_t b) { return plainLess(listing[a]->name, listing[b]->name); });
    return made;
}

}  // namespace

// The listing and the backend's names, each sorted, joined by name.
std::vector<KsScmTableEntry> KsScmTableModel::buildRows(const ScmProjectTreeNode &node, const FolderLister &lister,
                                                        KsScmListingOrderPtr &listing_order) {
    std::vector<KsScmTableEntry> listed;
    const QString folder = node.absolutePath();
    if (!node.isByPath() && QFileInfo::exists(folder)) {
        auto listing = lister(folder);
        listed.reserve(listing.size());
        listing_order = sortedListingOrder(folder, listing, listing_order);
        for (const size_t at : listing_order->order) {
            if (listing[at]->is_symlink && listing[at]->is_dir && node.listsLinkAsFile(listing[at]->name))
                listing[at]->is_dir = false;
            listed.emplace_back(listing[at]->name, std::move(listing[at]));
        }
    }
    QStringList names = node.getAllFileNames();
    const bool paths = std::any_of(names.cbegin(), names.cend(), [](const QString &n) { return n.contains(u'/'); });
    const auto less = paths ? ksScmEntryNameLess : plainLess;
    if (!std::is_sorted(names.cbegin(), names.cend(), less))
        std::sort(names.begin(), names.end(), less);

    std::vector<KsScmTableEntry> rows;
    rows.reserve(listed.size() + size_t(names.size()));
    size_t i = 0;
    for (qsizetype k = 0; k < names.size(); ++k) {
        const QString &name = names[k];
        if (k > 0 && name == names[k - 1])
            continue;
        bool joined = false;
        while (i < listed.size()) {
            // Listed names are plain; with plain names one comparison tells.
            const int c = paths ? (less(listed[i].name, name) ? -1
                                   : listed[i].name == name   ? 0
                                                              : 1)
                                : comparePlain(listed[i].name, name);
            if (c > 0)
                break;
            rows.push_back(std::move(listed[i++]));
            if (c == 0) {
                joined = true;
                break;
            }
        }
        if (!joined)
            rows.emplace_back(name);
        rows.back().setStatus(node.getStatusEntry(name));
    }
    while (i < listed.size())
        rows.push_back(std::move(listed[i++]));
    return rows;
}

namespace {
QString rowNames(const std::vector<KsScmTableEntry> &rows) {
    QStringList names;
    names.reserve(qsizetype(rows.size()));
    for (const auto &r : rows)
        names.append(r.name);
    return ksRepr(names);
}
}  // namespace

void KsScmTableModel::refreshTable(ScmProjectTreeNodePtr node, std::optional<KsScmBuiltRows> built) {
    KS_ASSERT_GUI_THREAD("KsScmTableModel::refreshTable");
    if (!node)
        node = m_node;
    if (!node)
        throw KsError(QStringLiteral("refreshTable with no node to show"));
    trace(ksFormat("refreshTable start %r", node->relativePath()));

    // Listing may fail: nothing is changed before it has succeeded.
    std::vector<KsScmTableEntry> new_rows;
    if (built && built->node == node) {
        new_rows = std::move(built->rows);
        m_listing = std::move(built->listing);
    } else {
        new_rows = buildRows(*node, m_lister, m_listing);
        m_rows_built_here += new_rows.size();
    }
    if (tracing()) {
        trace(ksFormat("refreshTable old rows %s", rowNames(m_rows)));
        trace(ksFormat("refreshTable new rows %s", rowNames(new_rows)));
    }

    if (!m_node || m_node->isNotEqual(*node)) {
        trace(ksFormat("refreshTable reset to %d rows", int(new_rows.size())));
        beginResetModel();
        m_node = node;
        m_rows = std::move(new_rows);
        endResetModel();
        if (m_included) {
            for (const auto &r : m_rows)
                if (r.canCommit())
                    m_included->insert(r.name);
        } else {
            m_included = std::make_shared<QSet<QString>>();
        }
        return;
    }
    m_node = node;
    mergeRows(std::move(new_rows));
}

// One pass over old and new rows with a cursor. The rows before the cursor
// already carry the new entries, so every announcement finds the model in
// the state it describes; runs of insertions, removals and changes go out as
// one range each.
void KsScmTableModel::mergeRows(std::vector<KsScmTableEntry> new_rows) {
    KS_ASSERT_GUI_THREAD("KsScmTableModel::mergeRows");
    m_pending = std::move(m_rows);
    m_pending_pos = 0;
    m_rows.clear();
    m_rows.reserve(new_rows.size());

    const size_t n_new = new_rows.size();
    size_t j = 0;            // next new entry
    size_t insert_from = 0;  // first new entry of the insertion run
    size_t insert_count = 0;
    size_t remove_count = 0;  // old rows at m_pending_pos in the removal run
    int changed_first = -1;   // run of changed rows, in m_rows
    int changed_last = -1;
    bool changed_sorted = false;  // whether the run's sort column changed

    // Without a known sort column every change may move its row.
    const int sort_column = m_sort_column ? m_sort_column() : col_num_columns;
    const unsigned sort_bit = sort_column < 0 ? 0u : sort_column >= col_num_columns ? ~0u : 1u << sort_column;

    // Changed runs are announced once the rows are in place: insertions and
    // removals happen at the cursor, so the rows of every earlier run keep
    // their numbers. Runs that leave the sort column as it was are kept apart.
    std::vector<std::pair<int, int>> changed_runs;
    std::vector<std::pair<int, int>> unsorted_runs;
    auto flushChanged = [&] {
        if (changed_first < 0)
            return;
        (changed_sorted ? changed_runs : unsorted_runs).emplace_back(changed_first, changed_last);
        changed_first = changed_last = -1;
    };
    auto flushInsert = [&] {
        if (insert_count == 0)
            return;
        const int row = int(m_rows.size());
        trace(ksFormat("refreshTable insert rows %d to %d", row, row + int(insert_count) - 1));
        beginInsertRows({}, row, row + int(insert_count) - 1);
        for (size_t k = 0; k < insert_count; ++k)
            m_rows.push_back(std::move(new_rows[insert_from + k]));
        endInsertRows();
        insert_count = 0;
    };
    auto flushRemove = [&] {
        if (remove_count == 0)
            return;
        const int row = int(m_rows.size());
        trace(ksFormat("refreshTable remove rows %d to %d", row, row + int(remove_count) - 1));
        beginRemoveRows({}, row, row + int(remove_count) - 1);
        m_pending_pos += remove_count;
        endRemoveRows();
        remove_count = 0;
    };

    while (j < n_new && m_pending_pos + remove_count < m_pending.size()) {
        const KsScmTableEntry &old_entry = m_pending[m_pending_pos + remove_count];
        KsScmTableEntry &new_entry = new_rows[j];
        const int c = new_entry.name.compare(old_entry.name);
        if (c == 0) {
            flushRemove();
            flushInsert();
            // Names are equal here: only what the two rows show can differ.
            const unsigned changed = new_entry.changedColumns(m_pending[m_pending_pos]);
            m_rows.push_back(std::move(new_entry));
            ++m_pending_pos;
            const int row = int(m_rows.size()) - 1;
            if (changed) {
                const bool sorted = (changed & sort_bit) != 0;
                m_sort_change_pending = m_sort_change_pending || sorted;
                if (changed_first >= 0 && sorted != changed_sorted)
                    flushChanged();
                if (changed_first < 0) {
                    changed_first = row;
                    changed_sorted = sorted;
                }
                changed_last = row;
            } else {
                flushChanged();
            }
            ++j;
        } else if (c < 0) {
            flushRemove();
            flushChanged();
            if (insert_count == 0)
                insert_from = j;
            ++insert_count;
            ++j;
        } else {
            flushInsert();
            flushChanged();
            ++remove_count;
        }
    }
    flushChanged();
    flushInsert();
    remove_count = m_pending.size() - m_pending_pos;
    flushRemove();
    if (j < n_new) {
        insert_from = j;
        insert_count = n_new - j;
        flushInsert();
    }
    m_pending.clear();
    m_pending_pos = 0;

    // A sorting proxy re-sorts once per announcement that covers its sort
    // column, at a cost that grows with the whole table: such changes
    // scattered over many runs go out as one range from the first to the
    // last.
    // All runs stay readable while they are announced: a sorting proxy can
    // then place every changed row at the first announcement, and tell the
    // rows that changed from those merely inside a gathered range.
    m_sort_changed_runs = changed_runs;
    if (changed_runs.size() > ksScmScatteredChangeRuns)
        changed_runs = {{changed_runs.front().first, changed_runs.back().second}};
    for (const auto &[first, last] : changed_runs) {
        trace(ksFormat("refreshTable changed rows %d to %d", first, last));
        emit dataChanged(index(first, col_staged), index(last, col_type));
    }
    m_sort_changed_runs.clear();
    m_sort_change_pending = false;
    // The others leave the sort column out, so nothing is sorted again; a
    // view repaints the rows of a range of several cells whole, the sort
    // column's colour with them.
    for (const auto &[first, last] : unsorted_runs) {
        trace(ksFormat("refreshTable changed rows %d to %d but not column %d", first, last, sort_column));
        if (sort_column < col_staged || sort_column > col_type) {
            emit dataChanged(index(first, col_staged), index(last, col_type));
            continue;
        }
        if (sort_column > col_staged)
            emit dataChanged(index(first, col_staged), index(last, sort_column - 1));
        if (sort_column < col_type)
            emit dataChanged(index(first, sort_column + 1), index(last, col_type));
    }
}
