#pragma once
// The file table's data: one row per file of the folder shown, the folder's
// listing on disk merged with the files the backend names and their states.

#include "shell/ks_scm_project.h"

#include "foundation/ks_error.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class KsApp;
class KsDebugOption;

KS_DECLARE_ERROR(KsScmFolderListError, KsError);

// One entry of a folder listing. The file's status is read when first needed
// and kept.
class KsScmDirEntry {
public:
    KsScmDirEntry() = default;
    KsScmDirEntry(QString name, QString folder, bool is_dir, bool is_symlink)
        : name(std::move(name)), folder(std::move(folder)), is_dir(is_dir), is_symlink(is_symlink) {}
    QString name;
    QString folder;  // the folder listed, shared by all its entries
    bool is_dir = false;
    bool is_symlink = false;
    QString path() const;

    // Modification time in ms since the epoch of the entry itself (a link,
    // not its target); none when the file is gone.
    std::optional<qint64> linkModificationTime() const;
    // The same following a symbolic link.
    std::optional<qint64> modificationTime() const;
    // Whether the times were read (shown or sorted by) already.
    bool linkModificationTimeRead() const { return m_lstat_read; }
    bool modificationTimeRead() const { return m_stat_read; }

private:
    mutable bool m_lstat_read = false;
    mutable bool m_stat_read = false;
    mutable std::optional<qint64> m_lstat_mtime;
    mutable std::optional<qint64> m_stat_mtime;
};
using KsScmDirEntryPtr = std::shared_ptr<KsScmDirEntry>;

// Entry order of two names: code-point order, relative paths compared
// component by component (case-blind where the platform's paths are).
bool ksScmEntryNameLess(const QString &a, const QString &b);
// The same as a three-way comparison: below, at or above zero.
int ksScmEntryNameCompare(const QString &a, const QString &b);

// One row. What the state says is read once, when the state is set: the
// filter and the sort ask for it many times per refresh.
class KsScmTableEntry {
public:
    KsScmTableEntry() = default;
    explicit KsScmTableEntry(QString name, KsScmDirEntryPtr dirent = {})
        : name(std::move(name)), dirent(std::move(dirent)) {}

    QString name;  // plain name, or the path from the root in a by-path table
    KsScmDirEntryPtr dirent;

    const KsScmFileStatePtr &status() const { return m_status; }
    void setStatus(KsScmFileStatePtr status);

    bool isDir() const { return dirent ? dirent->is_dir : m_folder; }
    bool isSymlink() const { return dirent && dirent->is_symlink; }
    // "-" without a listing entry or when the file is gone.
    QString fileDate() const;
    std::optional<qint64> statModificationTime() const;
    bool isControlled() const { return m_controlled; }
    bool isUncontrolled() const { return m_uncontrolled; }
    bool isIgnore() const { return m_ignored; }
    bool canCommit() const { return m_can_commit; }
    const QString &stagedAsString() const { return m_staged; }
    const QString &statusAsString() const { return m_unstaged; }
    bool isChanged() const { return !m_staged.isEmpty() || !m_unstaged.isEmpty(); }
    // States and listing entries compare by identity: a rescan or a new
    // listing marks the row changed.
    bool isNotEqual(const KsScmTableEntry &other) const {
        return name != other.name || m_status != other.m_status || dirent != other.dirent;
    }
    bool operator<(const KsScmTableEntry &other) const { return ksScmEntryNameLess(name, other.name); }
    // Whether this row, of the same name, shows what the older row showed:
    // states as they compare themselves, listing entries by kind and by the
    // times that were read of the older one.
    bool showsSameAs(const KsScmTableEntry &older) const { return changedColumns(older) == 0; }
    // What differs from the older row of the same name: a bit (1 << column)
    // for each column whose text or order changed, and look_changed for a
    // change of colour or of the state behind the row.
    static constexpr unsigned look_changed = 1u << 6;
    unsigned changedColumns(const KsScmTableEntry &older) const;

private:
    KsScmFileStatePtr m_status;
    QString m_staged;
    QString m_unstaged;
    bool m_controlled = false;
    bool m_uncontrolled = false;
    bool m_ignored = false;
    bool m_can_commit = false;
    bool m_folder = false;
};
Q_DECLARE_METATYPE(KsScmTableEntry)

// A folder's listing in the order it came, and its sorted order: a folder
// that gained or lost no entry lists in the same order again.
struct KsScmListingOrder {
    QString folder;
    QStringList names;
    std::vector<size_t> order;
};
using KsScmListingOrderPtr = std::shared_ptr<const KsScmListingOrder>;

// The rows of one node, built on the worker: listing, sorting and joining a
// folder of 100,000 files takes longer than the window may stand still.
struct KsScmBuiltRows {
    ScmProjectTreeNodePtr node;
    std::vector<KsScmTableEntry> rows;
    KsScmListingOrderPtr listing;
};

// More runs of changed rows than this in one merge are announced as one
// range over all of them.
inline constexpr std::size_t ksScmScatteredChangeRuns = 32;

class KsScmTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column : int {
        col_include = 0,
        col_staged = 1,
        col_status = 2,
        col_name = 3,
        col_date = 4,
        col_type = 5,
        col_num_columns = 6,
    };
    // Marked for translation; translated when a header is asked for.
    static const std::array<const char *, col_num_columns> column_titles;

    using IncludedFiles = std::shared_ptr<QSet<QString>>;
    // Lists a folder; throws KsScmFolderListError when it cannot.
    using FolderLister = std::function<std::vector<KsScmDirEntryPtr>(const QString &folder)>;

    // Builds rows as the model does, on any thread; taken on the GUI thread.
    class RowBuilder {
    public:
        // None when the folder cannot be listed: the GUI thread then tries
        // again and reports it where it always has.
        std::optional<KsScmBuiltRows> build(const ScmProjectTreeNodePtr &node) const;

    private:
        friend class KsScmTableModel;
        FolderLister m_lister;
        KsScmListingOrderPtr m_listing;
    };

    explicit KsScmTableModel(KsApp *app, QObject *parent = nullptr);
    ~KsScmTableModel() override;

    RowBuilder rowBuilder() const;
    void setScmProjectTreeNode(ScmProjectTreeNodePtr node, std::optional<KsScmBuiltRows> built = std::nullopt) {
        refreshTable(std::move(node), std::move(built));
    }
    // Rebuilds the rows from node, or from the node shown when null: a reset
    // for another folder or project, a merge for the folder shown. Rows built
    // on the worker for that same node are taken as they are.
    void refreshTable(ScmProjectTreeNodePtr node = nullptr, std::optional<KsScmBuiltRows> built = std::nullopt);
    // Which column the view sorts by (-1: none); without it every column
    // counts as one that may be sorted by. A merge announces a change that
    // leaves the sort column as it was without that column, so that a
    // sorting proxy does not sort again.
    void setSortColumnSource(std::function<int()> source) { m_sort_column = std::move(source); }
    // The model keeps the caller's set, not a copy.
    void setIncludedFilesSet(IncludedFiles set) { m_included = std::move(set); }
    const IncludedFiles &includedFilesSet() const { return m_included; }

    ScmProjectTreeNodePtr selectedScmProjectTreeNode() const { return m_node; }
    std::optional<QString> absoluteNodePath() const;

    const KsScmTableEntry &entry(const QModelIndex &index) const { return entryAt(index.row()); }
    const KsScmTableEntry &entryAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // How many rows this model built itself, on the GUI thread, rather than
    // take them built on the worker: the tests hold a refresh to none.
    quint64 rowsBuiltOnGuiThread() const { return m_rows_built_here; }

    // Every entry of the folder, hidden ones included, in no order.
    static std::vector<KsScmDirEntryPtr> listFolder(const QString &folder);
    void setFolderLister(FolderLister lister) { m_lister = std::move(lister); }

    // While a merge announces changes that cover the sort column: every run
    // of rows of that merge whose sort column changed, in order, whether
    // announced yet or not; empty otherwise.
    const std::vector<std::pair<int, int>> &sortChangedRuns() const { return m_sort_changed_runs; }
    // Whether rows before the merge's cursor changed their sort column and
    // that is not announced yet: rows inserted now cannot find their place.
    bool sortChangePending() const { return m_sort_change_pending; }

    KsApp *app;
    KsDebugOption *debugLog = nullptr;

private:
    // The rows of node; listing is the last listing's order, and becomes
    // this one's.
    static std::vector<KsScmTableEntry> buildRows(const ScmProjectTreeNode &node, const FolderLister &lister,
                                                  KsScmListingOrderPtr &listing);
    void mergeRows(std::vector<KsScmTableEntry> new_rows);
    QString cellText(const KsScmTableEntry &entry, int column) const;
    std::optional<QBrush> rowBrush(const KsScmTableEntry &entry) const;
    void trace(const QString &msg) const;
    bool tracing() const;

    ScmProjectTreeNodePtr m_node;
    // The rows. While a merge runs, m_rows holds the merged rows before the
    // cursor and m_pending from m_pending_pos the old rows after it.
    std::vector<KsScmTableEntry> m_rows;
    std::vector<KsScmTableEntry> m_pending;
    size_t m_pending_pos = 0;
    IncludedFiles m_included;
    FolderLister m_lister;
    std::function<int()> m_sort_column;
    std::vector<std::pair<int, int>> m_sort_changed_runs;
    bool m_sort_change_pending = false;
    KsScmListingOrderPtr m_listing;
    quint64 m_rows_built_here = 0;
    QBrush m_brush_staged;
    QBrush m_brush_changed;
    QBrush m_brush_uncontrolled;
};
