#include "shell/ks_scm_table_model.h"

#include "foundation/ks_app.h"
#include "foundation/ks_debug.h"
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

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

QString formatLocalTime(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

#ifdef Q_OS_UNIX
std::optional<qint64> statTime(const QString &path, bool follow) {
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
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

// The application puts the dark palette in force exactly when it runs in
// dark mode, so the palette answers without reaching into the application.
bool darkPaletteInForce() {
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::WindowText).lightness() > palette.color(QPalette::Window).lightness();
}

int compareNames(const QString &a, const QString &b) {
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive);
#else
    return a.compare(b);
#endif
}

} // namespace

std::optional<qint64> KsScmDirEntry::linkModificationTime() const {
    if (!m_lstat_read) {
        m_lstat_mtime = statTime(path, false);
        m_lstat_read = true;
    }
    return m_lstat_mtime;
}

std::optional<qint64> KsScmDirEntry::modificationTime() const {
    if (!m_stat_read) {
        m_stat_mtime = is_symlink ? statTime(path, true) : linkModificationTime();
        m_stat_read = true;
    }
    return m_stat_mtime;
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

bool KsScmTableEntry::operator<(const KsScmTableEntry &other) const {
    const bool paths = name.contains(u'/') || other.name.contains(u'/');
    if (!paths)
        return compareNames(name, other.name) < 0;
    const QStringView a(name);
    const QStringView b(other.name);
    qsizetype ia = 0;
    qsizetype ib = 0;
    while (true) {
        qsizetype ea = a.indexOf(u'/', ia);
        qsizetype eb = b.indexOf(u'/', ib);
        QStringView ca = a.mid(ia, ea < 0 ? -1 : ea - ia);
        QStringView cb = b.mid(ib, eb < 0 ? -1 : eb - ib);
#ifdef Q_OS_WIN
        int c = ca.compare(cb, Qt::CaseInsensitive);
#else
        int c = ca.compare(cb);
#endif
        if (c != 0)
            return c < 0;
        if (ea < 0 || eb < 0)
            return ea < 0 && eb >= 0; // the shorter path first
        ia = ea + 1;
        ib = eb + 1;
    }
}

const std::array<const char *, KsScmTableModel::col_num_columns> KsScmTableModel::column_titles = {
    U_("Include"), U_("Staged"), U_("Status"), U_("Name"), U_("Date"), U_("Type"),
};

KsScmTableModel::KsScmTableModel(KsApp *app, QObject *parent)
    : QAbstractTableModel(parent), app(app), m_lister(&KsScmTableModel::listFolder) {
    if (app && app->debug_options)
        debugLog = &app->debug_options->debugLogTableModel;
    const bool dark = darkPaletteInForce();
    m_brush_staged = QBrush(QColor(255, 0, 255));
    m_brush_changed = dark ? QBrush(QColor(160, 160, 255)) : QBrush(QColor(0, 0, 255));
    m_brush_uncontrolled = dark ? QBrush(QColor(0, 255, 0)) : QBrush(QColor(0, 128, 0));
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

std::vector<KsScmDirEntryPtr> KsScmTableModel::listFolder(const QString &folder) {
    QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        throw KsScmFolderListError(ksFormat("Cannot list folder %r", folder));
    std::vector<KsScmDirEntryPtr> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        QFileInfo fi = it.fileInfo();
        entries.push_back(std::make_shared<KsScmDirEntry>(fi.fileName(), fi.filePath(), fi.isDir(), fi.isSymLink()));
    }
    return entries;
}

std::vector<KsScmTableEntry> KsScmTableModel::buildRows(const ScmProjectTreeNode &node) const {
    std::vector<KsScmTableEntry> rows;
    QHash<QString, size_t> by_name;
    const QString folder = node.absolutePath();
    if (!node.isByPath() && QFileInfo::exists(folder)) {
        auto listing = m_lister(folder);
        rows.reserve(listing.size());
        by_name.reserve(qsizetype(listing.size()));
        for (auto &dirent : listing) {
            QString name = dirent->name;
            by_name.insert(name, rows.size());
            rows.emplace_back(std::move(name), std::move(dirent));
        }
    }
    const QStringList names = node.getAllFileNames();
    for (const QString &name : names) {
        auto found = by_name.constFind(name);
        size_t at;
        if (found == by_name.cend()) {
            at = rows.size();
            by_name.insert(name, at);
            rows.emplace_back(name);
        } else {
            at = *found;
        }
        rows[at].status = node.getStatusEntry(name);
    }
    std::sort(rows.begin(), rows.end());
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
} // namespace

void KsScmTableModel::refreshTable(ScmProjectTreeNodePtr node) {
    if (!node)
        node = m_node;
    if (!node)
        throw KsError(QStringLiteral("refreshTable with no node to show"));
    trace(ksFormat("refreshTable start %r", node->relativePath()));

    // Listing may fail: nothing is changed before it has succeeded.
    std::vector<KsScmTableEntry> new_rows = buildRows(*node);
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
    m_pending = std::move(m_rows);
    m_pending_pos = 0;
    m_rows.clear();
    m_rows.reserve(new_rows.size());

    const size_t n_new = new_rows.size();
    size_t j = 0;              // next new entry
    size_t insert_from = 0;    // first new entry of the insertion run
    size_t insert_count = 0;
    size_t remove_count = 0;   // old rows at m_pending_pos in the removal run
    int changed_first = -1;    // run of changed rows, in m_rows
    int changed_last = -1;

    auto flushChanged = [&] {
        if (changed_first < 0)
            return;
        trace(ksFormat("refreshTable changed rows %d to %d", changed_first, changed_last));
        emit dataChanged(index(changed_first, col_staged), index(changed_last, col_type));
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
            const bool changed = new_entry.isNotEqual(m_pending[m_pending_pos]);
            m_rows.push_back(std::move(new_entry));
            ++m_pending_pos;
            const int row = int(m_rows.size()) - 1;
            if (changed) {
                if (changed_first < 0)
                    changed_first = row;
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
}
