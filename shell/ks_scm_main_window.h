#pragma once
// The application's top window: the project tree, the filter row and the file
// table, the log pane, menus, tool bars and a three-field status bar. It hosts
// one components object per backend and shows only the active backend's.

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_host.h"
#include "shell/ks_scm_progress.h"
#include "shell/ks_scm_wizard_add.h"

#include "foundation/ks_main_window.h"
#include "foundation/ks_task.h"

#include <QItemSelection>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTimer;
class QUrl;
class QToolBar;
class QToolButton;

class Favorite;
class KsScmApp;
class KsScmTableView;
class KsScmTreeModel;
class KsScmTreeSortFilter;
class KsScmTreeView;
class Project;

class KsScmMainWindow : public KsMainWindow,
                        public KsScmMainWindowHost,
                        public KsScmTopWindow,
                        public KsScmTableHost,
                        public KsScmTreeHost,
                        public KsScmAddProjectHost {
    Q_OBJECT
public:
    static constexpr int INIT_STATE_INCONSISTENT = 0;
    static constexpr int INIT_STATE_CONSISTENT = 1;
    static constexpr int INIT_STATE_COMPLETE = 2;

    // The backends are the application's factories, in registry order.
    // shell_commands: where outside programs start (none: the platform's).
    explicit KsScmMainWindow(KsScmApp *app, KsShellCommands *shell_commands = nullptr);
    ~KsScmMainWindow() override;

    KsScmApp *scm_app;
    KsScmTableView *table_view = nullptr;
    KsScmTreeModel *tree_model = nullptr;
    KsScmTreeSortFilter *tree_sortfilter = nullptr;
    KsScmTreeView *tree_view = nullptr;
    // One per loaded backend, in registry order.
    std::vector<std::pair<QString, std::unique_ptr<KsMainWindowComponents>>> all_ui_components;
    std::optional<QString> active_scm_type;
    int init_state = INIT_STATE_INCONSISTENT;

    QLineEdit *filter_text = nullptr;
    QComboBox *branches_ctrl = nullptr;
    QLineEdit *folder_text = nullptr;
    QSplitter *v_split = nullptr;
    QSplitter *h_split = nullptr;
    QLabel *status_general = nullptr;
    QLabel *status_progress = nullptr;
    QLabel *status_action = nullptr;
    // What runs and its Cancel, shown while an operation runs.
    QLabel *status_operation = nullptr;
    QToolButton *status_cancel = nullptr;
    std::unique_ptr<KsScmProgress> progress;
    QToolBar *tool_bar_tree = nullptr;
    QToolBar *tool_bar_table = nullptr;
    QActionGroup *diff_group = nullptr;
    QMenu *menu_favorites = nullptr;
    QTimer *timer_update_enable_states = nullptr;

    // The entries of the View menu's diff modes that this build offers.
    QAction *action_diff_side_by_side = nullptr;
    QAction *action_diff_meld = nullptr;

    // Class-wide: there is one main window per run.
    static inline bool singleton_update_table_running = false;
    static inline bool singleton_update_branches_running = false;

    KsMainWindowComponents *uiComponents(const QString &scm_type) const;

    // Start-up and refresh.
    KsTask<void> completeInit() override;
    KsTask<void> loadProjects_Bg();
    // Each backend of the projects made ready for them, one after another.
    KsTask<void> prepareBackends_Bg(std::vector<std::shared_ptr<Project>> projects);
    ScmProjectPtr createProject(const std::shared_ptr<Project> &prefs_project) override;
    // A refresh asked for while one runs follows it, with the folder asked last.
    KsTask<void> updateTableView_Bg(std::optional<QString> folder) override;
    void updateActionEnabledStates() override;
    void updateBranches();
    // Off while the selected project refuses a branch switch.
    bool enablerBranchBox() const;
    KsTask<void> treeSelectionChanged_Bg(QItemSelection selected, QItemSelection deselected) override;
    void appActiveHandler() override;
    // The folder as the path field shows it ("~/..." inside the home folder).
    static QString displayFolder(const std::optional<QString> &folder, const QString &home);

    // Host interfaces.
    KsMainWindow *hostMainWindow() override { return this; }
    KsScmApp *hostApp() const override { return scm_app; }
    bool isScmTypeActive(const QString &scm_type) const override;
    QString focusIsIn() const override { return KsMainWindow::focusIsIn(); }
    void setFocusIsIn(const QString &area) override { KsMainWindow::setFocusIsIn(area); }
    KsDebugOption *hostDebugLog() const override { return debugLog; }
    ScmProjectTreeNodePtr selectedScmProjectTreeNode() const override;
    bool projectSwitchPending() const override { return m_switches_pending > 0; }
    bool enablersSuspended() const override { return projectSwitchPending(); }
    // An operation of the table's project runs.
    bool workingCopyBusy() const override;
    void operationStarted(const std::shared_ptr<KsCancelToken> &token) override;
    void operationEnded(const std::shared_ptr<KsCancelToken> &token) override;
    // The operations that run, oldest first; the status bar shows the oldest.
    const std::vector<std::shared_ptr<KsCancelToken>> &runningOperations() const { return m_operations; }
    // The status bar's Cancel: every operation that runs, the one that holds
    // the worker and those queued behind it. Again while they still run, it
    // asks their tools once more (a tool that does not end on the first).
    void cancelOperations();
    // No switch, refresh or routine of ours is pending or running, and the
    // entries follow the last state: what a user sees is final.
    bool workSettled() const;
    KsTask<void> rescanProject_Bg(ScmProjectPtr project) override;
    bool hostsScmProject(const ScmProject *project) const override;
    void setStatusGeneral(const std::optional<QString> &text) override;
    void setStatusAction(const std::optional<QString> &text) override;
    KsScmProgress *getProgress() override { return progress.get(); }
    void treeContextMenu(const QPoint &pos);
    void tableContextMenu(const QPoint &global_pos) override;
    QWidget *addProjectWindow() override { return this; }
    KsScmAddProjectHandlers *addProjectHandlers(const QString &scm_type) override;
    KsTask<void> addProjectToTree_Bg(std::shared_ptr<Project> prefs_project) override;

    // Menus, tool bars and commands.
    void setupMenuBar(QMenuBar *menu_bar) override;
    void setupToolBar() override;
    void setupStatusBar(QStatusBar *status_bar) override;
    void setupContextMenus();
    bool enablerFolderExists() const;
    bool enablerIsProject() const;
    bool checkerDiffUnified() const;
    bool checkerDiffSideBySide() const;
    bool checkerDiffMeld() const;
    void setDiffUnified(bool state);
    void setDiffSideBySide(bool state);
    void setDiffMeld(bool state);
    void appActionPreferences();
    void appActionViewLog();
    void appActionUserGuide();
    void appActionAbout();
    QStringList aboutLines() const;
    void treeActionShell();
    void treeActionFileBrowse();
    KsTask<void> projectActionAdd_Bg();
    void projectActionSettings() override;
    void projectActionDelete();
    void branchChanged(int index);
    KsTask<void> switchToBranch_Bg(ScmProjectPtr project, QString branch);
    // The settings dialog, opened once its reads are in; its reads and OK's
    // writes run on the worker as operations of the project.
    KsTask<void> projectSettings_Bg(std::shared_ptr<Project> record, ScmProjectPtr project, QString old_name,
                                    QString scm_type, QString path);
    // The project's settings run: from the entry until the dialog's
    // writes are done.
    bool settingsRun(const ScmProject &project) const;

    // Favourites.
    void setupMenuFavorites();
    KsTask<void> gotoFavorite_bg(std::shared_ptr<Favorite> favorite);
    void appActionAddFavorite();
    void appActionRemoveFavorite();
    void appActionEditFavorite();
    bool enablerAddFavorite() const;
    bool enablerEditOrRemoveFavorite() const;
    std::pair<ScmProjectTreeNodePtr, ScmProjectPtr> selectedFavoriteFolder() const;
    std::shared_ptr<Favorite> selectedFavorite() const;
    void favoritesChanged();

    // Where terminals, file browsers and the editor are started; tests put
    // fakes here.
    KsShellCommands *shell_commands;
    KsShellContext *shell_context;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupLayout();
    void makeCurrent(const QModelIndex &tree_index);
    void setTreeSorting(bool on);
    void showComponentsOf(const QString &scm_type);
    void writePreferences();
    // After a rescan: branches, filter, commit windows and entries follow.
    void showRescan();
    void releaseRefresh();
    void showRunningOperation();
    // What runs, as the status bar and the quit's question name it.
    // The oldest operation and how many more; the user's own only: those
    // that a quit asks about.
    QString runningOperationsText(bool users_only = false) const;
    // Closing while operations run asks; a quit cancels them and closes
    // once they have ended (their recovery done), or when its time is up.
    bool closeWaitsForOperations();
    // Starts a refresh of the selected folder as a routine of its own.
    void startRefresh(const QString &reason);
    // Re-adds a project's record to the tree and selects its row.
    void reAddProject(const std::shared_ptr<Project> &prefs_project, const QString &old_name);
    // The record is still one of the preferences' projects.
    bool hasRecord(const std::shared_ptr<Project> &record) const;

    bool m_refresh_pending = false;
    // The pending refresh is posted and has not started yet.
    bool m_refresh_posted = false;
    std::optional<QString> m_pending_folder;
    int m_switches_pending = 0;
    std::vector<std::shared_ptr<KsCancelToken>> m_operations;
    // The folders of the projects whose settings run.
    QSet<QString> m_settings_running;
    bool m_quitting = false;
    bool m_quit_time_up = false;
    // Shows what a cancelled operation or the quit waits for, as the
    // recovery names it on the worker.
    QTimer *m_status_follow = nullptr;
};

// Gives the shell commands the editor and shell preferences and the
// application's list of temporary files.
void ksInstallShellContextHooks(KsScmApp *app);

// Help > User Guide: the guide at path opened by open (the desktop's default
// handler). A machine with no program to open it gets a line that says where
// the file is, for the user to open it by hand.
void ksOpenUserGuide(ThreadSafeLogFacade &log, const QString &path, const std::function<bool(const QUrl &)> &open);
