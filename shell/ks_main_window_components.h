#pragma once
// How a backend puts its menus, tool bars, context menus and handlers into a
// window: a components object that builds and shows or hides the pieces, and
// the actions object it owns, with the handlers and the diff display. One
// pair per backend per hosting window.
//
// The pair reaches its window through the interfaces below (non-owning
// pointers), never through copied callables.

#include "shell/ks_scm_project.h"
#include "shell/ks_scm_wizard_add.h"

#include "textviews/ks_diff_line_feed.h"

#include "foundation/ks_main_window.h"
#include "foundation/ks_shell_commands.h"
#include "foundation/ks_task.h"

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolBar>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

class QMenuBar;

class KsCancelToken;
class KsDebugOption;
class KsScmApp;
class KsScmDebug;
class KsScmFactoryABC;
class KsScmProgress;
class KsScmTableView;
class KsMainWindowActions;
class Project;
class ThreadSafeLogFacade;

// What every window that hosts a backend's pair offers.
class KsScmHostWindow {
public:
    virtual ~KsScmHostWindow() = default;
    // The window itself: menus, tool bars and dialogs hang on it.
    virtual KsMainWindow *hostMainWindow() = 0;
    virtual KsScmApp *hostApp() const = 0;
    // Whether the backend named is the one to enable.
    virtual bool isScmTypeActive(const QString &scm_type) const = 0;
    // The focus area the keyboard was in last ("tree" or "table" in the main
    // window).
    virtual QString focusIsIn() const = 0;
    virtual void updateActionEnabledStates() = 0;
    // Whether the window still shows this project object (a project whose
    // settings changed is replaced by a new one).
    virtual bool hostsScmProject(const ScmProject *project) const {
        (void)project;
        return true;
    }
};

// The top window (the main window): every pair reports there.
class KsScmTopWindow {
public:
    virtual ~KsScmTopWindow() = default;
    // None restores the default text ("Kestrum", "Ready").
    virtual void setStatusGeneral(const std::optional<QString> &text) = 0;
    virtual void setStatusAction(const std::optional<QString> &text) = 0;
    virtual KsScmProgress *getProgress() = 0;
    // The refresh of the selected project; a routine to delegate to. A
    // refresh asked for while one runs follows it.
    virtual KsTask<void> updateTableView_Bg(std::optional<QString> folder) = 0;
    // The one rescan after an operation of this project, whichever project
    // is selected: its tree row always, the table when it shows that
    // project. The project is the one at its working copy now (its settings
    // may have made a new object); one removed is not scanned. By default
    // the selected one's refresh.
    virtual KsTask<void> rescanProject_Bg(ScmProjectPtr project);
    // An operation that may wait on a tool started or ended (KsScmOperation;
    // GUI thread): the status bar shows what runs and a Cancel control.
    virtual void operationStarted(const std::shared_ptr<KsCancelToken> &token) { (void)token; }
    virtual void operationEnded(const std::shared_ptr<KsCancelToken> &token) { (void)token; }
};

// A function of the tree-or-table dispatch: plain, or a routine.
template <typename R>
using KsTreeOrTableFunction = std::variant<std::function<R()>, std::function<KsTask<R>()>>;

// What only the main window offers.
class KsScmMainWindowHost : public KsScmHostWindow {
public:
    virtual ScmProjectTreeNodePtr selectedScmProjectTreeNode() const = 0;
    // True from a click on another tree row until the table shows it: the
    // table's project is then not the one the user chose.
    virtual bool projectSwitchPending() const = 0;
    // The handler of the backends' logo tool buttons.
    virtual void projectActionSettings() = 0;

    // Calls the tree or the table variant, by where the focus was last.
    template <typename R>
    R callTreeOrTableFunction(const std::function<R()> &fn_tree, const std::function<R()> &fn_table) const {
        return treeOrTableChoice() ? fn_tree() : fn_table();
    }
    // The same, delegating to a routine and calling a plain function in the
    // first step.
    template <typename R>
    KsTask<R> callTreeOrTableFunction_Bg(KsTreeOrTableFunction<R> fn_tree, KsTreeOrTableFunction<R> fn_table) const {
        const KsTreeOrTableFunction<R> fn = treeOrTableChoice() ? std::move(fn_tree) : std::move(fn_table);
        if (const auto *routine = std::get_if<std::function<KsTask<R>()>>(&fn))
            co_return co_await (*routine)();
        co_return std::get<std::function<R()>>(fn)();
    }
    KsTask<void> callTreeOrTableFunction_Bg(KsHandler<> fn_tree, KsHandler<> fn_table) const;

protected:
    // True for "tree", false for "table"; anything else is a broken rule.
    bool treeOrTableChoice() const;
};

// The handler of an actions object's method, named after it (the partner of
// KS_STATE_HANDLER for the entries' enablers).
#define KS_ACTION_HANDLER(object, method) \
    KsHandler<>([ks_obj_ = (object)] { return ks_obj_->method(); }, QStringLiteral(#method))

// The window's entry makers, handed to the set-up hooks.
class KsAddMenu {
public:
    explicit KsAddMenu(KsMainWindow *window) : m_window(window) {}
    QAction *operator()(QMenu *menu, const QString &name, KsHandler<> handler, KsStateHandler enabler = {},
                        const QString &icon_name = {}, KsStateHandler checker = {}) const {
        return m_window->_addMenu(menu, name, std::move(handler), std::move(enabler), icon_name, std::move(checker));
    }
    QAction *operator()(QMenu *menu, const QString &name, KsHandler<bool> handler, KsStateHandler enabler = {},
                        const QString &icon_name = {}, KsStateHandler checker = {}) const {
        return m_window->_addMenu(menu, name, std::move(handler), std::move(enabler), icon_name, std::move(checker));
    }

private:
    KsMainWindow *m_window;
};

class KsAddToolBar {
public:
    explicit KsAddToolBar(KsMainWindow *window) : m_window(window) {}
    QToolBar *operator()(const QString &name, const QString &style = {}) const {
        return m_window->_addToolBar(name, style);
    }

private:
    KsMainWindow *m_window;
};

class KsAddTool {
public:
    explicit KsAddTool(KsMainWindow *window) : m_window(window) {}
    QAction *operator()(QToolBar *bar, const QString &name, KsHandler<> handler, KsStateHandler enabler = {},
                        const QString &icon_name = {}, KsStateHandler checker = {}) const {
        return m_window->_addTool(bar, name, std::move(handler), std::move(enabler), icon_name, std::move(checker));
    }
    QAction *operator()(QToolBar *bar, const QString &name, KsHandler<bool> handler, KsStateHandler enabler = {},
                        const QString &icon_name = {}, KsStateHandler checker = {}) const {
        return m_window->_addTool(bar, name, std::move(handler), std::move(enabler), icon_name, std::move(checker));
    }

private:
    KsMainWindow *m_window;
};

// A backend's own switch among the run's, as in
// [](KsScmDebug &d) -> KsDebugOption & { return d.debugLogGitUi; }.
using KsScmDebugSwitch = KsDebugOption &(*)(KsScmDebug &debug);

// The wiring both objects share: set by setTopWindow and setMainWindow.
class KsScmUiWiring {
public:
    // debug_switch: the backend's switch that debugLog follows; none means
    // the main window's.
    KsScmUiWiring(QString scm_type, KsScmFactoryABC *factory, KsScmDebugSwitch debug_switch = nullptr);
    virtual ~KsScmUiWiring() = default;
    KsScmUiWiring(const KsScmUiWiring &) = delete;
    KsScmUiWiring &operator=(const KsScmUiWiring &) = delete;

    QString scm_type;
    KsScmFactoryABC *factory;

    KsScmTopWindow *top_window = nullptr;
    KsScmHostWindow *main_window = nullptr;
    // The same window when it is the main window, else null.
    KsScmMainWindowHost *scm_main_window = nullptr;
    // Null for hosts without a file table.
    KsScmTableView *table_view = nullptr;
    KsScmApp *app = nullptr;
    ThreadSafeLogFacade *log = nullptr;
    KsDebugOption *debugLog = nullptr;
    KsScmProgress *progress = nullptr;

    // In the top window's status bar.
    void setStatusGeneral(const std::optional<QString> &text = std::nullopt) const;
    void setStatusAction(const std::optional<QString> &text = std::nullopt) const;
    static KsSwitchAwaiter switchToForeground();
    static KsSwitchAwaiter switchToBackground();
    std::function<void()> deferRunInForeground(std::function<void()> fn, const QString &fn_name = {}) const;

    // Where outside programs (meld) are started; tests put fakes here.
    KsShellCommands *shell_commands = nullptr;
    KsShellContext *shell_context = nullptr;

    virtual void setupDebug();

    // The tree or the table variant, by where the main window's focus was
    // last; hosts without a tree always take the table's.
    template <typename Tree, typename Table>
    auto treeOrTable(Tree &&fn_tree, Table &&fn_table) const -> decltype(fn_table()) {
        using R = decltype(fn_table());
        if (!scm_main_window)
            return fn_table();
        return scm_main_window->callTreeOrTableFunction<R>(std::forward<Tree>(fn_tree), std::forward<Table>(fn_table));
    }
    KsTask<void> treeOrTable_Bg(KsHandler<> fn_tree, KsHandler<> fn_table) const;

    // The table's selected project, none without a table, and none while
    // the main window is switching to another project.
    ScmProjectPtr selectedTableProject() const;
    // The same when it is of this backend's kind.
    template <typename P>
    std::shared_ptr<P> selectedProjectAs() const {
        return std::dynamic_pointer_cast<P>(selectedTableProject());
    }
    // The main window's selected tree folder while this backend is the
    // active one; none in other windows.
    ScmProjectTreeNodePtr selectedActiveTreeNode() const;
    // The same when its project is of this backend's kind.
    template <typename P>
    ScmProjectTreeNodePtr selectedTreeNodeOf() const {
        ScmProjectTreeNodePtr node = selectedActiveTreeNode();
        return node && std::dynamic_pointer_cast<P>(node->project()) ? node : nullptr;
    }

    // After a push or pull: the progress ends, the status bar is cleared and
    // the tools follow the new state.
    void endRemoteOperation() const;

protected:
    void bindTopWindow(KsScmTopWindow *window);
    void bindMainWindow(KsScmHostWindow *window, KsScmTableView *table);

private:
    KsScmDebugSwitch m_debug_switch;
};

// The diff windows and the unified-diff writer of the text views. What the
// build lacks stays empty; tests may replace any of them.
struct KsDiffViews {
    // Three lines of context, no file names: the header lines "--- " and
    // "+++ ", then the hunks.
    std::function<QStringList(const QStringList &old_lines, const QStringList &new_lines)> unified_diff;
    // A unified diff window with the title and the lines the feed brings,
    // shown.
    std::function<void(KsScmApp *app, const QString &title, const KsDiffLineFeedPtr &feed)> show_text;
    // A side-by-side diff window without parent, shown.
    std::function<void(KsScmApp *app, const QString &title, const QStringList &old_lines, const QString &left_header,
                       const QStringList &new_lines, const QString &right_header)>
        side_by_side;
};
KsDiffViews &ksDiffViews();
// True when the side-by-side diff window is part of the build.
bool have_side_by_side();

class KsMainWindowActions : public KsScmUiWiring {
public:
    KsMainWindowActions(QString scm_type, KsScmFactoryABC *factory, KsScmDebugSwitch debug_switch = nullptr);

    void setTopWindow(KsScmTopWindow *window);
    // Also corrects the diff style to one this run can show.
    void setMainWindow(KsScmHostWindow *window, KsScmTableView *table);

    // The selected rows' file states; empty without a file table.
    std::vector<KsScmFileStatePtr> tableSelectedAllFileStates() const;

    // Lines have no line terminators.
    void diffTwoFiles(const QString &title, const QStringList &old_lines, const QStringList &new_lines,
                      const QString &left_header, const QString &right_header);
    void diffMeldFolder(const QString &path);
    void diffMeldTwoFiles(const KsDiffSide &file1, const QString &header1, const KsDiffSide &file2,
                          const QString &header2);
    // The window opens with the feed's first lines, or at an end that
    // brought none; a read that fails before any line opens none.
    void showDiffText(const QString &title, const KsDiffLineFeedPtr &feed);

    // The hosting window, the parent of the actions' dialogs; null when unbound.
    QWidget *hostWidget() const;
    // A line of the backend's debug switch, when it is on.
    void trace(const QString &msg) const;

    // The Diff of a log-history window: whether its selection has a target,
    // and the call of diff_commits or diff_file that it names. Off in other
    // windows.
    bool enablerLogHistoryDiff() const;
    void logHistoryDiff(const std::function<void()> &diff_commits, const std::function<void()> &diff_file) const;

    // The file operations' questions, for tests: none means the real dialog.
    std::function<bool(const QStringList &paths)> are_you_sure_revert;
    std::function<bool(const QStringList &paths)> are_you_sure_delete;
    std::function<bool(const QStringList &paths)> are_you_sure_resolve_conflict;

protected:
    bool meldAvailable() const;
    void correctDiffStyle();
};

// The add-project steps (KsScmAddProjectHandlers) default to doing nothing
// and adding nothing.
class KsMainWindowComponents : public KsScmUiWiring, public KsScmAddProjectHandlers {
public:
    // Makes the actions object through the factory.
    KsMainWindowComponents(QString scm_type, KsScmFactoryABC *factory, KsScmDebugSwitch debug_switch = nullptr);
    ~KsMainWindowComponents() override;

    std::vector<QPointer<QMenu>> all_menus;
    std::vector<QPointer<QToolBar>> all_toolbars;
    QPointer<QMenu> table_context_menu;
    QPointer<QMenu> tree_context_menu;
    std::unique_ptr<KsMainWindowActions> ui_actions;
    // The file-table columns of this backend (the table model's col_
    // constants); a main-window components object sets them when it is made.
    std::set<int> all_visible_table_columns;

    // A backend may start what the whole run needs here (called once).
    virtual void setTopWindow(KsScmTopWindow *window);
    void setMainWindow(KsScmHostWindow *window, KsScmTableView *table);

    QMenu *getTableContextMenu() const { return table_context_menu; }
    QMenu *getTreeContextMenu() const { return tree_context_menu; }

    void showUiComponents();
    void hideUiComponents();

    // Hooks: a backend adds its menus and tool bars and appends each to
    // all_menus or all_toolbars.
    virtual void setupMenuBar(QMenuBar *menu_bar, const KsAddMenu &addMenu);
    virtual void setupToolBarAtLeft(const KsAddToolBar &addToolBar, const KsAddTool &addTool);
    virtual void setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool);
    // Overriders call these first, then add their entries.
    virtual void setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu);
    virtual void setupTreeContextMenu(QMenu *menu, const KsAddMenu &addMenu);

    // The contract of a main-window components object.
    // The backend's project for the record, or null (a placeholder then).
    virtual ScmProjectPtr createProject(const std::shared_ptr<Project> &prefs_project);
    // Lines for the About box.
    virtual QStringList about() const;
    // Before the backend's first project is made: what the projects need
    // and the GUI thread must not wait for (a library to load) is made
    // ready on the worker.
    virtual KsTask<void> prepareProjects_Bg() { co_return; }
    // Once the main window has shown its projects: work that no start-up
    // step needs, queued behind the first scans.
    virtual void startUpEnded() {}

protected:
    // The logo tool bar at the left: the backend's name as one button in its
    // colour (dark_colour on a dark palette) that opens the project's
    // settings.
    void addLogoToolBar(const KsAddToolBar &addToolBar, const KsAddTool &addTool, const QString &title,
                        const QString &text, const QString &colour, const QString &dark_colour);
    // The end of an add-project step: its progress ends and the status bar
    // is cleared.
    void endAddProjectStep();
    // The enabler of entries over existing files of the table's selection;
    // off without a table.
    KsStateHandler tableFilesExist() const;
};

// A backend's main-window components over its own actions object. After
// its add-project step the progress ends and the status bar is cleared.
template <class Actions>
class KsScmBackendComponents : public KsMainWindowComponents {
public:
    using KsMainWindowComponents::KsMainWindowComponents;

    // The actions object that the backend's factory makes.
    Actions *actions() const { return static_cast<Actions *>(ui_actions.get()); }

    void addProjectPostInitWizardHandler() override { endAddProjectStep(); }
    void addProjectPostCloneWizardHandler() override { endAddProjectStep(); }
};
