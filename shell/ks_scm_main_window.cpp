/*
 * Runs the program's main window: a project tree beside a file table with its filter, branch and
 * path fields, and a status bar that follows running operations. The constructor builds the
 * widgets, completeInit loads the projects, and init_state holds back state passes, row switches
 * and activation refreshes until their stage is reached. Whole-table refreshes go through
 * updateTableView_Bg one at a time; a request made meanwhile is parked and posted again by
 * releaseRefresh. Tokens of running operations sit in m_operations, which closing the window waits
 * on. Coroutines here hold a QPointer to the window and stop after a wait if it is gone.
 */
#include "shell/ks_scm_main_window.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_table_view.h"
#include "shell/ks_scm_tree_model.h"
#include "shell/ks_scm_tree_view.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_cancel.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_dialog.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_tracked_modeless.h"
#include "foundation/ks_translate.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <numeric>
#include <set>

namespace {

// Releases the refresh flag however the refresh ends. A refresh that fails on
// the worker is unwound there: the release then goes to the GUI thread.
class RefreshGuard {
public:
    explicit RefreshGuard(std::function<void()> release) : m_release(std::move(release)) {}
    // A copy would run the same release a second time and could lower a flag or counter raised by
    // someone else since.
    RefreshGuard(const RefreshGuard &) = delete;
    RefreshGuard &operator=(const RefreshGuard &) = delete;
    ~RefreshGuard() { release(); }
    // Now, on the GUI thread, instead of at the end.
    void release() {
        // An early release() clears the function, so the destructor then does nothing.
        // treeSelectionChanged_Bg depends on this, as its release decrements a counter.
        if (!m_release)
            return;
        // The destructor comes through here, perhaps while another exception unwinds; one more
        // leaving it would end the program, so it is logged instead.
        try {
            KsApp *app = ksApp();
            // With no application object there is no thread to hand the release to, so it runs
            // where it is.
            if (!app || app->isForegroundThread())
                m_release();
            else
                app->runInForeground(m_release, QStringLiteral("releaseRefresh"));
        } catch (...) {
            ksLog().exception(QStringLiteral("releasing the refresh failed"));
        }
        // Cleared after a failed release too: it is tried once, not again by the destructor.
        m_release = nullptr;
    }

private:
    std::function<void()> m_release;
};

// Holds a flag true for a scope and lowers it on every way out. It sets false rather than the
// former value, so the caller must first check that the flag is down, as updateBranches does.
struct FlagGuard {
    bool &flag;
    explicit FlagGuard(bool &f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

// The clear button's icon is looked up in the desktop's icon theme, a cost
// paid before the window first shows. The button only appears once there
// is text, and text comes only after the field is entered or dropped on.
class ClearButtonOnFirstUse : public QObject {
public:
    // The field is the parent and so owns this object; whoever creates it need not keep the
    // pointer.
    explicit ClearButtonOnFirstUse(QLineEdit *edit) : QObject(edit), m_edit(edit) { edit->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (watched == m_edit && (type == QEvent::FocusIn || type == QEvent::Enter || type == QEvent::DragEnter ||
                                  type == QEvent::InputMethod)) {
            // Needed once only. The filter comes off before the button is added, so events raised
            // by that do not come back here; deleteLater is used because this object is still
            // handling an event.
            m_edit->removeEventFilter(this);
            m_edit->setClearButtonEnabled(true);
            deleteLater();
        }
        // The event is only watched: false lets the field handle it as usual.
        return false;
    }

private:
    QLineEdit *m_edit;
};

// Suspends the caller for 100 ms off the GUI thread, so the event loop can paint and show what was
// logged just before. The window may be closed in that time, so callers test their QPointer
// afterwards.
KsTask<void> pause_Bg() {
    co_await KsApp::switchToBackground();
    QThread::msleep(100);
    co_await KsApp::switchToForeground();
}

}  // namespace

// The hooks may be called after the application object is gone, so they hold a QPointer: settings
// then come back as defaults and a reported path is dropped.
void ksInstallShellContextHooks(KsScmApp *app) {
    const QPointer<KsScmApp> guarded(app);
    ksSetShellContextHooks(
        [guarded] {
            KsShellSettings settings;
            if (!guarded || !guarded->prefs)
                return settings;
            // A preference group that is not set leaves its fields at the defaults of
            // KsShellSettings.
            if (const auto &editor = guarded->prefs->editor) {
                settings.editor_program = editor->program;
                settings.editor_options = editor->options;
            }
            if (const auto &shell = guarded->prefs->shell) {
                settings.terminal_program = shell->terminal_program;
                settings.terminal_init = shell->terminal_init;
                settings.file_browser = shell->file_browser;
            }
            return settings;
        },
        [guarded](const QString &path) {
            // Files are written on the GUI thread or handed to it.
            if (!guarded)
                return;
            // Both branches append on the GUI thread, so the list needs no lock here. The
            // handed-over call tests the pointer again, since the application may have ended
            // before it runs.
            if (guarded->isForegroundThread())
                guarded->all_temp_files << path;
            else
                guarded->runInForeground([guarded, path] {
                    if (guarded)
                        guarded->all_temp_files << path;
                });
        });
}

// A null shell_commands_ selects the shared commands. The order of the steps matters: the tree
// model needs the table view's table_model, setupLayout places views that must already exist, and
// the backends' components are created before the menus are set up but receive their top window
// after that.
KsScmMainWindow::KsScmMainWindow(KsScmApp *app_, KsShellCommands *shell_commands_)
    : KsMainWindow(app_),
      scm_app(app_),
      shell_commands(shell_commands_ ? shell_commands_ : &ksShellCommands()),
      shell_context(&ksShellContext()) {
    const std::shared_ptr<MainWindow> record = scm_app->prefs ? scm_app->prefs->main_window : nullptr;
    setWindowTitle(record && record->title ? *record->title : T_(scm_app->app_name_parts.join(u' ')));
    setWindowIcon(scm_app->getAppQIcon());

    table_view = new KsScmTableView(scm_app, this);
    // Edit and Open start programs where the window's other commands do.
    table_view->edit_file_command = [this](KsApp *, const QString &folder, const QStringList &files) {
        shell_commands->editFile(*shell_context, folder, files);
    };
    table_view->shell_open_command = [this](KsApp *, const QString &folder, const QStringList &files) {
        shell_commands->shellOpen(*shell_context, folder, files);
    };
    tree_model = new KsScmTreeModel(scm_app, this, table_view->table_model, this);
    tree_sortfilter = new KsScmTreeSortFilter(scm_app, this, this);
    tree_sortfilter->setSourceModel(tree_model);
    // Rows are not sorted again on each change of the model. Sorting happens when the view's
    // sorting is switched back on, which is why bulk changes are wrapped in setTreeSorting(false)
    // and setTreeSorting(true).
    tree_sortfilter->setDynamicSortFilter(false);
    tree_view = new KsScmTreeView(scm_app, this, this);
    tree_view->setModel(tree_sortfilter);
    tree_view->setExpandsOnDoubleClick(true);
    tree_view->setSortingEnabled(true);
    tree_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_view, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) { treeContextMenu(pos); });

    // Each backend's components are stored under its scmName(), the key uiComponents() searches
    // by.
    for (const auto &factory : scm_app->all_factories) {
        std::unique_ptr<KsMainWindowComponents> components = factory->uiComponents();
        components->setMainWindow(this, table_view);
        all_ui_components.emplace_back(factory->scmName(), std::move(components));
    }

    setupMenuBar(menuBar());
    setupToolBar();
    setupStatusBar(statusBar());
    setupContextMenus();
    // Every backend starts hidden; the pieces of one are shown when a project of its type becomes
    // the active one.
    for (auto &[name, components] : all_ui_components) {
        components->setTopWindow(this);
        components->hideUiComponents();
    }

    // The geometry is kept as hex text, written by closeEvent.
    if (record && record->geometry) {
        restoreGeometry(QByteArray::fromHex(*record->geometry));
    } else {
        // The first size follows the font: with an em of 10 and an ex of 8 the window opens at
        // 1000 by 400.
        const auto [em, ex] = scm_app->defaultFontEmEx(u'm');
        resize(100 * em, 50 * ex);
    }

    setupLayout();

    // Single shot with a zero delay: several start(0) calls made before the event loop turns end
    // in one enabling pass.
    timer_update_enable_states = new QTimer(this);
    timer_update_enable_states->setSingleShot(true);
    connect(timer_update_enable_states, &QTimer::timeout, this, [this] { updateActionEnabledStates(); });

    // From here on updateActionEnabledStates and treeSelectionChanged_Bg do their work; until now
    // both return at once.
    init_state = INIT_STATE_CONSISTENT;
}

KsScmMainWindow::~KsScmMainWindow() = default;

void KsScmMainWindow::setupLayout() {
    filter_text = new QLineEdit;
    new ClearButtonOnFirstUse(filter_text);
    ksEscapeClears(filter_text);
    filter_text->setMaxLength(256);
    filter_text->setPlaceholderText(T_("Filter by name"));
    connect(filter_text, &QLineEdit::textChanged, this,
            [this](const QString &text) { table_view->setFilterText(text); });

    branches_ctrl = new QComboBox;
    // This fires for changes made by the program as well as by the user. updateBranches keeps
    // singleton_update_branches_running raised while it fills the box.
    connect(branches_ctrl, &QComboBox::currentIndexChanged, this, [this](int index) { branchChanged(index); });
    // The box follows the windows' enabler pass through an entry of its own.
    auto *branch_box_state = new QAction(this);
    // A branch switch changes the working copy: off while an operation of
    // the project runs, as well as while the enabler refuses it.
    actionStateManager().addEnabler(branch_box_state, ksChangesWorkingCopy(KS_STATE_HANDLER(this, enablerBranchBox)));
    // The action serves only as a carrier of the enabled state, which is copied to the box
    // whenever it changes.
    connect(branch_box_state, &QAction::changed, branches_ctrl,
            [this, branch_box_state] { branches_ctrl->setEnabled(branch_box_state->isEnabled()); });
    folder_text = new QLineEdit;
    folder_text->setReadOnly(true);

    // Built from the window down, so that each widget is moved once, into
    // its place: under the program's style sheet every move of a widget
    // polishes it and all it holds again.
    v_split = new QSplitter(Qt::Vertical);
    setCentralWidget(v_split);
    h_split = new QSplitter(Qt::Horizontal);
    v_split->addWidget(h_split);
    // Without a log widget the vertical splitter holds just the tree and table part.
    if (QWidget *pane = scm_app->logWidget())
        v_split->addWidget(pane);
    h_split->addWidget(tree_view);
    auto *table_panel = new QWidget;
    h_split->addWidget(table_panel);

    auto *table_box = new QVBoxLayout(table_panel);
    table_box->setContentsMargins(0, 0, 0, 0);
    auto *filter_grid = new QGridLayout;
    table_box->addLayout(filter_grid);
    filter_grid->addWidget(new QLabel(T_("Filter:")), 0, 0);
    filter_grid->addWidget(filter_text, 0, 1, 1, 3);
    filter_grid->addWidget(new QLabel(T_("Branch:")), 1, 0);
    filter_grid->addWidget(branches_ctrl, 1, 1);
    filter_grid->addWidget(new QLabel(T_("Path:")), 1, 2);
    filter_grid->addWidget(folder_text, 1, 3);
    // Spare width is shared 1 to 2 between the branch box and the path: of 300 extra pixels the
    // path gets about 200. The filter field spans both columns and the label between them.
    filter_grid->setColumnStretch(1, 1);
    filter_grid->setColumnStretch(3, 2);
    table_box->addWidget(table_view);
}

// The three labels share the width equally. The operation label and its Cancel button are
// permanent widgets, so they stay at the right end, and they remain hidden until
// showRunningOperation finds something running.
void KsScmMainWindow::setupStatusBar(QStatusBar *status_bar) {
    status_general = new QLabel;
    status_progress = new QLabel;
    status_progress->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_action = new QLabel;
    status_action->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_bar->addWidget(status_general, 1);
    status_bar->addWidget(status_progress, 1);
    status_bar->addWidget(status_action, 1);
    status_operation = new QLabel;
    status_cancel = new QToolButton;
    status_cancel->setText(T_("Cancel"));
    connect(status_cancel, &QToolButton::clicked, this, [this] { cancelOperations(); });
    status_bar->addPermanentWidget(status_operation);
    status_bar->addPermanentWidget(status_cancel);
    status_operation->hide();
    status_cancel->hide();
    progress = std::make_unique<KsScmProgress>(status_progress);
    setStatusGeneral(std::nullopt);
    setStatusAction(std::nullopt);
}

// Returns null for a type without a loaded backend, so callers must test the result. The object
// stays owned by all_ui_components.
KsMainWindowComponents *KsScmMainWindow::uiComponents(const QString &scm_type) const {
    for (const auto &[name, components] : all_ui_components)
        if (name == scm_type)
            return components.get();
    return nullptr;
}

bool KsScmMainWindow::isScmTypeActive(const QString &scm_type) const {
    return active_scm_type && *active_scm_type == scm_type;
}

ScmProjectTreeNodePtr KsScmMainWindow::selectedScmProjectTreeNode() const {
    return tree_model ? tree_model->selectedScmProjectTreeNode() : nullptr;
}

// Compares the objects, not their paths: a project object that has since been replaced by another
// for the same folder is no longer hosted.
bool KsScmMainWindow::hostsScmProject(const ScmProject *project) const {
    if (!tree_model || !project)
        return false;
    for (const auto &[name, entry] : tree_model->all_scm_projects)
        if (entry.project.get() == project)
            return true;
    return false;
}

void KsScmMainWindow::setStatusGeneral(const std::optional<QString> &text) {
    KS_ASSERT_GUI_THREAD("KsScmMainWindow::setStatusGeneral");
    // No text means the default text, here and in setStatusAction.
    if (status_general)
        status_general->setText(text.value_or(T_("Kestrum")));
}

void KsScmMainWindow::setStatusAction(const std::optional<QString> &text) {
    KS_ASSERT_GUI_THREAD("KsScmMainWindow::setStatusAction");
    if (status_action)
        status_action->setText(text.value_or(T_("Ready")));
}

void KsScmMainWindow::setTreeSorting(bool on) { tree_view->setSortingEnabled(on); }

void KsScmMainWindow::makeCurrent(const QModelIndex &tree_index) {
    // The index must come from tree_model; the view shows the sorted proxy, so it is mapped first.
    // An invalid index, as for a row that is not found, leaves the current row alone.
    if (tree_index.isValid())
        tree_view->setCurrentIndex(tree_sortfilter->mapFromSource(tree_index));
}

void KsScmMainWindow::writePreferences() { scm_app->writePreferences(); }

// ---- start-up

KsTask<void> KsScmMainWindow::completeInit() {
    // Second stage of the start. It divides the splitter by its present sizes, so the window must
    // have been laid out by now.
    const QPointer<KsScmMainWindow> self(this);
    tree_view->setFocus();
    const QList<int> sizes = h_split->sizes();
    const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
    // The table takes the remainder instead of its own 70 percent, so rounding loses no pixel:
    // 1001 splits into 300 and 701.
    const int tree_width = int(total * 0.3);
    h_split->setSizes({tree_width, total - tree_width});

    co_await loadProjects_Bg();
    if (!self)
        co_return;

    updateActionEnabledStates();
    if (active_scm_type)
        if (KsMainWindowComponents *components = uiComponents(*active_scm_type))
            components->showUiComponents();
    table_view->completeInit();
    // Set only after the first load. Until then appActiveHandler starts no refresh, so a window
    // activated during the start does not ask for a second scan.
    init_state = INIT_STATE_COMPLETE;
    for (auto &[name, components] : all_ui_components)
        components->startUpEnded();
    // At the log's debug level, whatever the main-window switch says.
    log->debug(QStringLiteral("Debug messages are enabled"));
}

KsTask<void> KsScmMainWindow::loadProjects_Bg() {
    // Fills the tree, then chooses the row to start on: the project of the last position if it is
    // still known, otherwise the first in the tree, otherwise none.
    const QPointer<KsScmMainWindow> self(this);
    log->info(QStringLiteral("Loading projects"));
    co_await pause_Bg();
    if (!self)
        co_return;

    Preferences &prefs = *scm_app->prefs;
    const std::vector<std::shared_ptr<Project>> records = prefs.getAllProjects();
    // Comes before the rows are added, so that each backend has prepared itself before a project
    // of its type appears in the tree.
    co_await prepareBackends_Bg(records);
    if (!self)
        co_return;
    setTreeSorting(false);
    for (const auto &record : records)
        tree_model->addProject(record);

    std::shared_ptr<Project> start;
    std::optional<QString> restore_path;
    if (const std::shared_ptr<LastPosition> last = prefs.last_position) {
        start = prefs.getProjectByPath(last->project_path);
        // A stored position without a path means the project folder itself, ".". A set
        // restore_path also marks below that a session is being restored; it stays empty when the
        // project is no longer known.
        if (start)
            restore_path = last->path.value_or(QStringLiteral("."));
        else
            log->error(ksFormat("Cannot find project: %s", last->project_path.value_or(QString())));
    }
    if (!start)
        if (const std::optional<QString> first = tree_model->getFirstProjectName())
            start = prefs.getProject(*first);

    // The column is chosen while sorting is off, then sorting goes on once for all the added rows.
    // Both come before the return below, so an empty tree is left sortable too.
    tree_view->sortByColumn(0, Qt::DescendingOrder);
    setTreeSorting(true);
    if (!start)
        co_return;

    makeCurrent(tree_model->indexFromProject(*start));
    if (restore_path)
        log->info(ksFormat("Loading project - %s", start->name));
    else
        log->info(QStringLiteral("Loading selected project"));
    co_await pause_Bg();
    if (!self)
        co_return;

    if (!restore_path) {
        co_await updateTableView_Bg(std::nullopt);
    } else {
        log->info(ksFormat("Restoring session - %s", *restore_path));
        co_await updateTableView_Bg(restore_path);
        if (!self)
            co_return;
        // The project's row stays current when the folder is gone.
        makeCurrent(tree_model->indexFromFavorite(start->path, *restore_path));
    }
    if (!self)
        co_return;
    tree_view->scrollTo(tree_view->currentIndex());
}

KsTask<void> KsScmMainWindow::prepareBackends_Bg(std::vector<std::shared_ptr<Project>> projects) {
    const QPointer<KsScmMainWindow> self(this);
    // Backends already prepared in this call. Records of types git, hg, git lead to two calls, and
    // a record without a type to none.
    std::set<QString> prepared;
    for (const auto &record : projects) {
        // Tested at the head of the loop because the wait in the round before may have outlived
        // the window.
        if (!self)
            co_return;
        if (!record->scm_type || !prepared.insert(*record->scm_type).second)
            continue;
        if (KsMainWindowComponents *components = uiComponents(*record->scm_type))
            co_await components->prepareProjects_Bg();
    }
}

ScmProjectPtr KsScmMainWindow::createProject(const std::shared_ptr<Project> &prefs_project) {
    // Null means that no project could be made, and the reason has been logged. The folder is
    // tested first, so a record whose folder is gone is reported as deleted even if its type is
    // unsupported as well.
    const QString path = prefs_project->path.value_or(QString());
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        log->error(ksFormatNamed(
            T_("Project %(name)s folder %(folder)s has been deleted"),
            {{QStringLiteral("name"), ksFmtValue(prefs_project->name)}, {QStringLiteral("folder"), ksFmtValue(path)}}));
        return nullptr;
    }
    if (prefs_project->scm_type)
        if (KsMainWindowComponents *components = uiComponents(*prefs_project->scm_type))
            return components->createProject(prefs_project);
    log->error(ksFormat("Unsupported project type %r", prefs_project->scm_type));
    return nullptr;
}

// ---- refresh

KsTask<void> KsScmMainWindow::updateTableView_Bg(std::optional<QString> folder) {
    // Only the latest request is kept: asking for folder a and then b during a refresh leads to
    // one further refresh, of b. The caller's wait ends at once in this case, before its folder
    // has been scanned.
    if (singleton_update_table_running) {
        // Runs once the current refresh has ended.
        m_refresh_pending = true;
        m_pending_folder = std::move(folder);
        co_return;
    }
    // Raised with no suspension since the test above, so two requests on the GUI thread cannot
    // both pass it.
    singleton_update_table_running = true;
    const QPointer<KsScmMainWindow> self(this);
    // The flag is lowered outside the test of self: it does not belong to one window object, and
    // left raised it would park every later refresh.
    const RefreshGuard guard([self] {
        singleton_update_table_running = false;
        if (self)
            self->releaseRefresh();
    });

    updateBranches();
    // Off while the scan changes the tree's rows. If the scan throws, releaseRefresh switches it
    // back on.
    setTreeSorting(false);
    co_await tree_model->refreshTree_Bg(folder);
    if (!self)
        co_return;
    showRescan();
    setTreeSorting(true);
}

void KsScmMainWindow::showRescan() {
    // A backend that keeps its branches with the scan has just read them.
    updateBranches();
    table_view->table_sortfilter->refreshFilter();
    for (KsScmSingleton *singleton : scm_app->getAllSingletons())
        singleton->updateSingleton();
    // Goes through the timer, so this pass merges with others asked for in the same turn of the
    // event loop.
    timer_update_enable_states->start(0);
}

void KsScmMainWindow::releaseRefresh() {
    // After a failed refresh the tree was left unsorted.
    if (!tree_view->isSortingEnabled())
        setTreeSorting(true);
    if (!m_refresh_pending)
        return;
    // The request is taken out before it is posted, so one made during the next refresh is parked
    // afresh and not lost.
    m_refresh_pending = false;
    std::optional<QString> folder = std::exchange(m_pending_folder, std::nullopt);
    // From the event loop, not from inside the routine that is ending.
    const QPointer<KsScmMainWindow> self(this);
    // Covers the gap between the end of one refresh and the start of the next, when the running
    // flag is down; workSettled would otherwise report that nothing is left to do.
    m_refresh_posted = true;
    QTimer::singleShot(0, this, [self, folder] {
        if (!self)
            return;
        self->m_refresh_posted = false;
        KsHandler<> handler([self, folder] { return self->updateTableView_Bg(folder); },
                            QStringLiteral("updateTableView_Bg"));
        self->scm_app->wrapWithThreadSwitcher(std::move(handler), QStringLiteral("pending refresh"))();
    });
}

void KsScmMainWindow::updateActionEnabledStates() {
    KS_ASSERT_GUI_THREAD("KsScmMainWindow::updateActionEnabledStates");
    if (!table_view || init_state < INIT_STATE_CONSISTENT)
        return;
    updateEnableStates();
}

bool KsScmMainWindow::workingCopyBusy() const {
    // Only the project shown in the table counts: an operation on another working copy does not
    // make this one busy, and without a project the answer is false.
    const ScmProjectPtr project = table_view ? table_view->selectedScmProject() : nullptr;
    return project && ksScmOperationRuns(project->projectPath());
}

void KsScmMainWindow::operationStarted(const std::shared_ptr<KsCancelToken> &token) {
    // Appended in order of start, so the front is the oldest one and gives the status bar its
    // name. Each token is to be given back through operationEnded.
    m_operations.push_back(token);
    // However it is cancelled (Cancel, Esc, a quit, from any thread), the
    // status bar says so.
    const QPointer<KsScmMainWindow> self(this);
    token->onCancel([self] {
        if (!self)
            return;
        // The callback can run on any thread, so it touches no widget itself and queues the update
        // to the window's thread.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->showRunningOperation();
            },
            Qt::QueuedConnection);
    });
    // Nothing new outlives a quit.
    if (m_quitting)
        token->cancel();
    showRunningOperation();
}

void KsScmMainWindow::operationEnded(const std::shared_ptr<KsCancelToken> &token) {
    // The entry is found by pointer, so the very token passed to operationStarted is needed; an
    // unknown one changes nothing.
    std::erase(m_operations, token);
    showRunningOperation();
    // The last operation has ended during a quit, so the close that was refused earlier is tried
    // again. closeWaitsForOperations now finds the list empty and lets it through.
    if (m_quitting && m_operations.empty()) {
        // From the event loop, not from inside the operation's end.
        const QPointer<KsScmMainWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->close();
        });
    }
}

void KsScmMainWindow::cancelOperations() {
    // A copy: the list changes as operations end.
    const std::vector<std::shared_ptr<KsCancelToken>> operations = m_operations;
    // This only asks: the tokens stay listed until operationEnded removes them, so the status bar
    // keeps showing the operation.
    for (const std::shared_ptr<KsCancelToken> &token : operations)
        token->cancel();
    showRunningOperation();
}

QString KsScmMainWindow::runningOperationsText(bool users_only) const {
    // Names the oldest operation and counts the rest: three of them with "Commit" in front give
    // "Commit and 2 more". With users_only the side operations are left out, and an empty result
    // lets closeWaitsForOperations skip its question.
    std::vector<std::shared_ptr<KsCancelToken>> counted = m_operations;
    if (users_only)
        std::erase_if(counted, [](const KsCancelTokenPtr &token) { return ksScmIsSideOperation(token); });
    if (counted.empty())
        return {};
    const QString what = counted.front()->what();
    if (counted.size() == 1)
        return what;
    return ksFormat(T_("%s and %d more"), what, int(counted.size() - 1));
}

void KsScmMainWindow::showRunningOperation() {
    // Quitting takes precedence over cancelling in the text, since a quit cancels the operations
    // as well. With nothing running the label and the button are hidden.
    const bool runs = !m_operations.empty();
    QString text;
    // The tool may take a while to end, or the recovery after it to run:
    // Cancel stays, to ask once more.
    if (runs && m_quitting) {
        // The quit waits for this, and says so.
        const KsCancelTokenPtr &front = m_operations.front();
        const QString doing = front->recovery().doing;
        text = doing.isEmpty() ? ksFormat(T_("Quitting when %s has ended…"), front->what())
                               : ksFormat(T_("Quitting when %s has ended: %s…"), front->what(), doing);
    } else if (runs && m_operations.front()->isCancelled()) {
        // A look at the server, say, which can take a while.
        const KsCancelTokenPtr &front = m_operations.front();
        const QString doing = front->recovery().doing;
        text = doing.isEmpty() ? ksFormat(T_("Cancelling %s…"), front->what())
                               : ksFormat(T_("Cancelling %s: %s…"), front->what(), doing);
    } else
        text = runningOperationsText();
    status_operation->setText(text);
    status_operation->setVisible(runs);
    status_cancel->setVisible(runs);
    // The step is named on the worker as it goes: followed while one waits.
    const bool follow = runs && (m_quitting || m_operations.front()->isCancelled());
    // Looks again every 200 ms while a quit or a cancelled operation is waited for, since a
    // changed recovery step sends no signal here. There is one timer at most; it may be the caller
    // of this very method, so it is removed with deleteLater.
    if (follow && !m_status_follow) {
        m_status_follow = new QTimer(this);
        connect(m_status_follow, &QTimer::timeout, this, [this] { showRunningOperation(); });
        m_status_follow->start(200);
    } else if (!follow && m_status_follow) {
        m_status_follow->deleteLater();
        m_status_follow = nullptr;
    }
}

void KsScmMainWindow::updateBranches() {
    // Clearing and filling the box emits currentIndexChanged; a call that comes back here through
    // that finds the flag raised and leaves the half-filled box alone.
    if (singleton_update_branches_running)
        return;
    FlagGuard guard(singleton_update_branches_running);
    branches_ctrl->clear();
    const ScmProjectPtr project = table_view->selectedScmProject();
    if (!project)
        return;
    const auto [names, current_name] = project->branchBoxEntries();
    branches_ctrl->addItems(names);
    // A current name that is not in the list gives -1, and no selection is then made here.
    const qsizetype current = names.indexOf(current_name);
    if (current >= 0)
        branches_ctrl->setCurrentIndex(int(current));
}

// True only when no row switch, refresh, posted refresh, enabling pass or background call is left.
// It holds for the moment of the call, as any event may start new work.
bool KsScmMainWindow::workSettled() const {
    // A refresh asked for during another is pending only while that one runs.
    return !projectSwitchPending() && !singleton_update_table_running && !m_refresh_posted &&
           !timer_update_enable_states->isActive() && BackgroundWork::callsInFlight() == 0;
}

KsTask<void> KsScmMainWindow::rescanProject_Bg(ScmProjectPtr asked) {
    // The project the tree holds at its working copy now: the operation's
    // object may have been replaced meanwhile, or removed with nothing left
    // to scan.
    ScmProjectPtr project = tree_model->projectAt(asked);
    if (asked && !project)
        co_return;
    const ScmProjectTreeNodePtr selected = tree_model->selectedScmProjectTreeNode();
    // A missing project can only mean here that none was asked for, since one that has vanished
    // returned above. That case is treated as the project shown, so the current selection is
    // refreshed.
    const bool shown = !project || (selected && selected->project() == project);
    if (shown && !singleton_update_table_running) {
        co_await updateTableView_Bg(std::nullopt);
        co_return;
    }
    // Not the project shown, or a refresh runs that may have scanned before
    // the operation's last change (a refresh asked for meanwhile would scan
    // whatever is selected then): this project itself, now.
    const QPointer<KsScmMainWindow> self(this);
    co_await tree_model->rescanProject_Bg(std::move(project));
    if (self)
        showRescan();
}

KsTask<void> KsScmMainWindow::treeSelectionChanged_Bg(QItemSelection selected, QItemSelection deselected) {
    if (init_state < INIT_STATE_CONSISTENT)
        co_return;
    const QPointer<KsScmMainWindow> self(this);
    // Until the table shows the new row, no entry may act on the old one.
    ++m_switches_pending;
    RefreshGuard switching([self] {
        if (self)
            --self->m_switches_pending;
    });
    // The pass now leaves the entries off until the switch has ended.
    updateEnableStates();
    co_await tree_model->selectionChanged_Bg(std::move(selected), std::move(deselected));
    if (!self)
        co_return;
    // Has to come before the enabling pass below, which would otherwise still see this switch as
    // pending and leave the entries off.
    switching.release();
    // Clearing the field emits textChanged if it held text, which takes the old filter off the
    // table for the newly selected row.
    filter_text->clear();
    // Menus and tool bars change only when the backend does. A row without a project keeps the
    // pieces of the last backend.
    if (const ScmProjectPtr project = table_view->selectedScmProject())
        if (!isScmTypeActive(project->scmType()))
            showComponentsOf(project->scmType());
    updateActionEnabledStates();
    updateBranches();
    folder_text->setText(displayFolder(table_view->selectedAbsoluteFolder(), ks_platform::getHomeFolder()));
}

void KsScmMainWindow::showComponentsOf(const QString &scm_type) {
    // The old backend is hidden before the new one is shown. The type is recorded even if it has
    // no components, so isScmTypeActive answers true for it and the context menus find nothing to
    // open.
    if (active_scm_type)
        if (KsMainWindowComponents *components = uiComponents(*active_scm_type))
            components->hideUiComponents();
    // A placeholder of a backend that is not loaded shows no backend's pieces.
    active_scm_type = scm_type;
    if (KsMainWindowComponents *components = uiComponents(scm_type))
        components->showUiComponents();
}

QString KsScmMainWindow::displayFolder(const std::optional<QString> &folder, const QString &home) {
    // Shortens folders below home. With home /home/u, the folder /home/u gives "~/.", /home/u/src
    // gives "~/src", and a folder elsewhere keeps its full path. Both paths are cleaned first, so
    // a trailing slash or ".." does not spoil the comparison, which ignores case on Windows.
    if (!folder)
        return {};
    const QString clean_home = QDir::cleanPath(home);
    const QString clean = QDir::cleanPath(*folder);
    const QString tilde = ks_platform::isWindows() ? QStringLiteral("~\\") : QStringLiteral("~/");
    const Qt::CaseSensitivity cs = ks_platform::isWindows() ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (clean.compare(clean_home, cs) == 0)
        return tilde + u'.';
    // The added slash keeps /home/u2 from matching /home/u. The same slash is skipped in the cut:
    // home has 7 characters, so /home/u/src is taken from position 8, giving src.
    if (clean.startsWith(clean_home + u'/', cs))
        return tilde + QDir::toNativeSeparators(clean.mid(clean_home.size() + 1));
    return QDir::toNativeSeparators(*folder);
}

void KsScmMainWindow::appActiveHandler() {
    if (debugLog)
        (*debugLog)(QStringLiteral("appActiveHandler"));
    // Files may have changed while another program was in front, so activation refreshes the
    // table, but only once the start is complete.
    if (init_state != INIT_STATE_COMPLETE)
        return;
    startRefresh(QStringLiteral("appActiveHandler"));
}

void KsScmMainWindow::startRefresh(const QString &reason) {
    // Returns without waiting for the scan. If a refresh is already running, this one is parked by
    // updateTableView_Bg.
    KsHandler<> handler([this] { return updateTableView_Bg(std::nullopt); }, QStringLiteral("updateTableView_Bg"));
    scm_app->wrapWithThreadSwitcher(std::move(handler), reason)();
}

// ---- context menus

void KsScmMainWindow::treeContextMenu(const QPoint &pos) {
    if (!active_scm_type)
        return;
    KsMainWindowComponents *components = uiComponents(*active_scm_type);
    // The position is relative to the view's viewport and is turned into a screen position;
    // tableContextMenu receives one already. A backend without a menu opens nothing.
    if (QMenu *menu = components ? components->getTreeContextMenu() : nullptr)
        menu->exec(tree_view->viewport()->mapToGlobal(pos));
}

void KsScmMainWindow::tableContextMenu(const QPoint &global_pos) {
    if (!active_scm_type)
        return;
    KsMainWindowComponents *components = uiComponents(*active_scm_type);
    if (QMenu *menu = components ? components->getTableContextMenu() : nullptr)
        menu->exec(global_pos);
}

// ---- adding a project

KsScmAddProjectHandlers *KsScmMainWindow::addProjectHandlers(const QString &scm_type) { return uiComponents(scm_type); }

KsTask<void> KsScmMainWindow::addProjectToTree_Bg(std::shared_ptr<Project> prefs_project) {
    const QPointer<KsScmMainWindow> self(this);
    // As at the start, the backend is prepared before its project is added; this matters most for
    // the first project of a type.
    const std::vector<std::shared_ptr<Project>> added{prefs_project};
    co_await prepareBackends_Bg(added);
    if (!self)
        co_return;
    setTreeSorting(false);
    tree_model->addProject(prefs_project);
    makeCurrent(tree_model->indexFromProject(*prefs_project));
    co_await updateTableView_Bg(std::nullopt);
    // Needed when a refresh was already running: the call above then returned at once, without
    // switching sorting back on itself.
    if (self)
        setTreeSorting(true);
}

// ---- closing

bool KsScmMainWindow::closeWaitsForOperations() {
    // True means the window has to stay open for now. The first close asks, cancels everything and
    // starts the time limit; the end of the last operation or the limit then calls close() again,
    // which passes here.
    if (m_operations.empty() || m_quit_time_up)
        return false;
    // A further attempt to close during the quit neither asks again nor starts a second limit.
    if (m_quitting)
        return true;
    // A read the program started on its own is ended without asking.
    const QString asked = runningOperationsText(true);
    // A requested termination skips the question, and so does a list that holds only side
    // operations.
    if (!scm_app->termination_requested && !asked.isEmpty()) {
        QMessageBox box(QMessageBox::Question, T_("Confirm Exit"),
                        ksFormat(T_("An operation is running: %s. Cancel it and quit?"), asked),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        // Answering No also returns true, so the close is refused, but m_quitting stays down and
        // the operations go on.
        if (ksRunModal(box) != QMessageBox::Yes)
            return true;
        // The answer may have come after they ended.
        if (m_operations.empty())
            return false;
    }
    // Raised before the cancelling, so that an operation ending because of it is seen by
    // operationEnded as part of the quit, and one started from now on is cancelled at once.
    m_quitting = true;
    const std::chrono::milliseconds limit = scm_app->quit_recovery_limit;
    // The same limit is kept as a point in time on the application and as the timer below, so both
    // run out together.
    scm_app->quit_deadline = std::chrono::steady_clock::now() + limit;
    ksCancelAllOperations();
    showRunningOperation();
    const QPointer<KsScmMainWindow> self(this);
    // If m_quitting is down the quit is already over and the timer does nothing. Otherwise
    // m_quit_time_up lets the next close pass although operations are still listed.
    QTimer::singleShot(limit, this, [self] {
        if (!self || !self->m_quitting)
            return;
        self->m_quit_time_up = true;
        ksLogCutRecoveries();
        self->close();
    });
    return true;
}

void KsScmMainWindow::closeEvent(QCloseEvent *event) {
    if (closeWaitsForOperations()) {
        event->ignore();
        return;
    }
    // Both flags fall as soon as the close is allowed, which also disarms a limit timer still
    // waiting to fire.
    m_quitting = false;
    m_quit_time_up = false;
    Preferences *prefs = scm_app->prefs;
    if (prefs) {
        const ScmProjectTreeNodePtr node = selectedScmProjectTreeNode();
        const ScmProjectPtr project = node ? node->project() : nullptr;
        // The project and the folder relative to it are what loadProjects_Bg restores. With no
        // project selected the record is cleared, and the next start takes the first project in
        // the tree.
        if (project)
            prefs->last_position = std::make_shared<LastPosition>(project->projectPath(), node->relativePath());
        else
            prefs->last_position = nullptr;
        if (prefs->main_window)
            prefs->main_window->geometry = saveGeometry().toHex();
        try {
            writePreferences();
        } catch (...) {
            // The window closes all the same.
            log->exception(QStringLiteral("Writing preferences failed"));
        }
    }
    // Reached only when the close goes ahead, so a refused close leaves the other windows open.
    KsTrackedModeless::closeAllWindows();
    event->accept();
}
