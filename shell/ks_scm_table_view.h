#pragma once
// The file table widget: the main window's table and each commit window's
// file list. It turns the selection into paths and file states and runs a
// backend's per-file operation over the selected files.

#include "shell/ks_scm_project.h"
#include "shell/ks_scm_table_model.h"
#include "shell/ks_scm_table_sortfilter.h"

#include "foundation/ks_table_view.h"
#include "foundation/ks_task.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class KsApp;
class KsDebugOption;
class KsScmTableHost;

class KsScmTableView : public KsTableView {
    Q_OBJECT
public:
    KsScmTableView(KsApp *app, KsScmTableHost *main_window, QWidget *parent = nullptr);

    KsApp *app;
    KsScmTableHost *main_window;
    KsDebugOption *debugLog = nullptr;
    KsScmTableModel *table_model;
    KsScmTableSortFilter *table_sortfilter;
    int table_sort_column = KsScmTableModel::col_status;
    Qt::SortOrder table_sort_order = Qt::AscendingOrder;
    std::optional<std::set<int>> all_visible_columns;
    const QStringList table_keys_edit{QStringLiteral("\r"), QStringLiteral("e"), QStringLiteral("E")};
    const QStringList table_keys_open{QStringLiteral("o"), QStringLiteral("O")};
    const QStringList all_table_keys = table_keys_edit + table_keys_open;

    // Edit and Open hand the existing selected files to these (the editor
    // and the desktop opener of the shell commands).
    using FileCommand = std::function<void(KsApp *app, const QString &folder, const QStringList &files)>;
    FileCommand edit_file_command;
    FileCommand shell_open_command;

    void completeInit();
    void setTableAllColumnWidths();
    void setVisibleColumns(std::set<int> columns);
    void setFilterText(const QString &text);
    void setIncludedFilesSet(KsScmTableModel::IncludedFiles set) { table_model->setIncludedFilesSet(std::move(set)); }
    void setScmProjectTreeNode(ScmProjectTreeNodePtr node) { table_model->setScmProjectTreeNode(std::move(node)); }

    void setShowControlledAndChangedFiles(bool state) { table_sortfilter->setShowControlledAndChangedFiles(state); }
    void setShowControlledAndNotChangedFiles(bool state) {
        table_sortfilter->setShowControlledAndNotChangedFiles(state);
    }
    void setShowUncontrolledFiles(bool state) { table_sortfilter->setShowUncontrolledFiles(state); }
    void setShowIgnoredFiles(bool state) { table_sortfilter->setShowIgnoredFiles(state); }
    bool checkerShowControlledAndChangedFiles() const { return table_sortfilter->show_controlled_and_changed; }
    bool checkerShowControlledAndNotChangedFiles() const { return table_sortfilter->show_controlled_and_not_changed; }
    bool checkerShowUncontrolledFiles() const { return table_sortfilter->show_uncontrolled; }
    bool checkerShowIgnoredFiles() const { return table_sortfilter->show_ignored; }

    // Names of the selected rows, in the order the view reports them.
    QStringList tableSelectedFiles() const;
    ScmProjectPtr selectedScmProject() const;
    // The folder shown when it exists on disk.
    std::optional<QString> selectedAbsoluteFolder() const;
    std::optional<QString> selectedRelativeFolder() const;
    std::vector<KsScmFileStatePtr> selectedAllFileStates() const;
    bool enablerTableFilesExists() const;
    // The shown project's last scan failed: no file of it is acted on.
    bool selectedProjectScanFailed() const;

    void tableActionEdit();
    void tableActionOpen();

    using ExecuteFunction = std::function<void(const ScmProjectPtr &project, const QString &path)>;
    using AreYouSureFunction = std::function<bool(const QStringList &paths)>;
    using FinaliseFunction = std::function<void(const ScmProjectPtr &project)>;
    using ExecuteHandler = KsHandler<ScmProjectPtr, QString>;
    using FinaliseHandler = KsHandler<ScmProjectPtr>;

    // Runs execute for each selected path (relative to the project root)
    // once are_you_sure agreed, then finalise once.
    void tableActionViewRepo(const ExecuteFunction &execute_function,
                             const AreYouSureFunction &are_you_sure_function = {},
                             const FinaliseFunction &finalise_function = {});
    // The same where the operations may be routines: each is delegated to in
    // turn; the routine itself never switches threads.
    KsTask<void> tableActionViewRepo_Bg(ExecuteHandler execute_function, AreYouSureFunction are_you_sure_function = {},
                                        FinaliseHandler finalise_function = {});

    // The project and the paths a per-file run would get, once
    // are_you_sure agreed; none when nothing is to run. For operations that
    // handle all paths in one step.
    std::optional<std::pair<ScmProjectPtr, QStringList>> selectedRepoPaths(
        const AreYouSureFunction &are_you_sure_function = {}) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    // A row's colour is the whole row's: a change repaints whole rows, also
    // where the model leaves the sort column out of its announcement.
    void dataChanged(const QModelIndex &top_left, const QModelIndex &bottom_right,
                     const QList<int> &roles = QList<int>()) override;

private:
    struct Prepared {
        ScmProjectPtr project;
        QStringList paths;
    };
    // The paths of a per-file run, or none when it must not run.
    std::optional<Prepared> prepareViewRepo(const AreYouSureFunction &are_you_sure_function) const;
    QStringList selectedExistingFiles() const;
    // What Edit and Open hand on: the selected files on disk, or none when
    // one of the selected names cannot be given to another program.
    std::optional<QStringList> filesToOpen() const;
    void applyVisibleColumns();
    void trace(const QString &msg) const;
};
