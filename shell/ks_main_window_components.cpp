/*
 * Connects a backend's menus, tool bars and handlers to the window that hosts them and shows its
 * diffs. Binding a top window gives the status bar and progress; binding a hosting window gives
 * the app, from which the log and the debug switch follow, so the work that needs those comes
 * after it. The components object passes both bindings on to its actions object, so the two see
 * the same window. Diffs go to meld, to a side-by-side window or to unified text, by the
 * preferences and by what this run can show.
 */
#include "shell/ks_main_window_components.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_factory.h"
#include "shell/ks_scm_log_history_diff.h"
#include "shell/ks_scm_progress.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_main_window.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"
#include "textviews/ks_diff_side_by_side_view.h"
#include "textviews/ks_diff_unified_view.h"
#include "textviews/ks_unified_diff.h"

#include <QMenuBar>

#include <utility>

// Both dispatches below the main window ask here. A focus name other than the two, an empty one
// included, throws instead of falling back to the table.
bool KsScmMainWindowHost::treeOrTableChoice() const {
    const QString focus = focusIsIn();
    if (focus == u"tree")
        return true;
    if (focus == u"table")
        return false;
    throw KsAssertionError(ksFormat("must be tree or table but is %r", focus));
}

KsTask<void> KsScmMainWindowHost::callTreeOrTableFunction_Bg(KsHandler<> fn_tree, KsHandler<> fn_table) const {
    // The focus is read once, before the wait, so moving it while the chosen handler runs changes
    // nothing.
    co_await ksDelegate(treeOrTableChoice() ? std::move(fn_tree) : std::move(fn_table));
}

KsTask<void> KsScmUiWiring::treeOrTable_Bg(KsHandler<> fn_tree, KsHandler<> fn_table) const {
    if (!scm_main_window)
        co_return co_await ksDelegate(std::move(fn_table));
    co_await scm_main_window->callTreeOrTableFunction_Bg(std::move(fn_tree), std::move(fn_table));
}

ScmProjectPtr KsScmUiWiring::selectedTableProject() const {
    // Until the switch is done the table still holds the project left behind. Null here also makes
    // selectedProjectAs null, so no action reaches that project.
    if (scm_main_window && scm_main_window->projectSwitchPending())
        return nullptr;
    return table_view ? table_view->selectedScmProject() : nullptr;
}

ScmProjectTreeNodePtr KsScmUiWiring::selectedActiveTreeNode() const {
    // The backend must be the active one, as the tree's selected row may belong to another
    // backend's project.
    if (!main_window || !main_window->isScmTypeActive(scm_type) || !scm_main_window)
        return nullptr;
    return scm_main_window->selectedScmProjectTreeNode();
}

KsTask<void> KsScmTopWindow::rescanProject_Bg(ScmProjectPtr) { co_await updateTableView_Bg(std::nullopt); }

void KsScmUiWiring::endRemoteOperation() const {
    if (progress)
        progress->end();
    setStatusAction();
    setStatusGeneral();
    if (main_window)
        main_window->updateActionEnabledStates();
}

// Only the shell services are ready after construction. The window pointers, app, log and debugLog
// stay null until the bind calls.
KsScmUiWiring::KsScmUiWiring(QString scm_type_, KsScmFactoryABC *factory_, KsScmDebugSwitch debug_switch)
    : scm_type(std::move(scm_type_)),
      factory(factory_),
      shell_commands(&ksShellCommands()),
      shell_context(&ksShellContext()),
      m_debug_switch(debug_switch) {}

void KsScmUiWiring::setStatusGeneral(const std::optional<QString> &text) const {
    if (top_window)
        top_window->setStatusGeneral(text);
}

void KsScmUiWiring::setStatusAction(const std::optional<QString> &text) const {
    if (top_window)
        top_window->setStatusAction(text);
}

KsSwitchAwaiter KsScmUiWiring::switchToForeground() { return KsApp::switchToForeground(); }

KsSwitchAwaiter KsScmUiWiring::switchToBackground() { return KsApp::switchToBackground(); }

// Needs app, so it may be called only after a hosting window with an app has been bound.
std::function<void()> KsScmUiWiring::deferRunInForeground(std::function<void()> fn, const QString &fn_name) const {
    return app->deferRunInForeground(std::move(fn), fn_name);
}

// Reads app, so it runs after app is set. A backend with its own switch gets null when the run has
// no debug object; it does not fall back to the main window's switch.
void KsScmUiWiring::setupDebug() {
    if (m_debug_switch) {
        KsScmDebug *debug = ksScmDebug(app);
        debugLog = debug ? &m_debug_switch(*debug) : nullptr;
        return;
    }
    debugLog = app && app->debug_options ? &app->debug_options->debugLogMainWindow : nullptr;
}

// The progress is fetched once and kept beside the window; passing null clears both.
void KsScmUiWiring::bindTopWindow(KsScmTopWindow *window) {
    top_window = window;
    progress = window ? window->getProgress() : nullptr;
}

void KsScmUiWiring::bindMainWindow(KsScmHostWindow *window, KsScmTableView *table) {
    if (!window)
        throw KsAssertionError(QStringLiteral("setMainWindow needs a hosting window"));
    main_window = window;
    // Null for a window of another kind, which is what sends the tree-or-table calls to the table
    // variant.
    scm_main_window = dynamic_cast<KsScmMainWindowHost *>(window);
    table_view = table;
    app = window->hostApp();
    // Without an app the log is ksLog(), so messages still have a place to go.
    log = app ? app->log : &ksLog();
    setupDebug();
}

// Built at the first call and the same object from then on. Callers get a reference to it, so a
// replaced function stays in force for the rest of the run.
KsDiffViews &ksDiffViews() {
    static KsDiffViews views = [] {
        KsDiffViews v;
        v.unified_diff = [](const QStringList &old_lines, const QStringList &new_lines) {
            return ksUnifiedDiff(old_lines, new_lines);
        };
        // Tracked and without parent: each lives until it is closed.
        v.show_text = [](KsScmApp *app, const QString &title, const KsDiffLineFeedPtr &feed) {
            auto *window = new KsDiffViewText(app, title);
            window->setUnifiedDiffFeed(feed);
            window->show();
        };
        // Left empty when the build has no such window; have_side_by_side tests for exactly that.
        if (ksHaveSideBySide())
            v.side_by_side = [](KsScmApp *, const QString &title, const QStringList &old_lines,
                                const QString &left_header, const QStringList &new_lines, const QString &right_header) {
                auto *window = new DiffSideBySideView(title, old_lines, left_header, new_lines, right_header);
                window->show();
            };
        return v;
    }();
    return views;
}

bool have_side_by_side() { return bool(ksDiffViews().side_by_side); }

KsMainWindowActions::KsMainWindowActions(QString scm_type_, KsScmFactoryABC *factory_, KsScmDebugSwitch debug_switch)
    : KsScmUiWiring(std::move(scm_type_), factory_, debug_switch) {}

void KsMainWindowActions::setTopWindow(KsScmTopWindow *window) { bindTopWindow(window); }

void KsMainWindowActions::setMainWindow(KsScmHostWindow *window, KsScmTableView *table) {
    bindMainWindow(window, table);
    // Must follow the binding: it reaches the preferences through app and returns early while app
    // is null.
    correctDiffStyle();
}

bool KsMainWindowActions::enablerLogHistoryDiff() const {
    // The cast of a null pointer is null too, so an unbound object answers false as well.
    const auto *host = dynamic_cast<const KsScmLogHistoryHost *>(main_window);
    if (!host)
        return false;
    return ksScmLogHistoryDiffTarget(ksScmLogHistorySelectionOf(*host, main_window->focusIsIn())) !=
           KsScmLogHistoryDiff::None;
}

void KsMainWindowActions::logHistoryDiff(const std::function<void()> &diff_commits,
                                         const std::function<void()> &diff_file) const {
    const auto *host = dynamic_cast<const KsScmLogHistoryHost *>(main_window);
    if (!host)
        return;
    // The selection is taken anew at the call and not kept from the enabler, so the diff follows
    // what is selected now.
    ksScmLogHistoryDiffDispatch(ksScmLogHistorySelectionOf(*host, main_window->focusIsIn()), diff_commits, diff_file);
}

QWidget *KsMainWindowActions::hostWidget() const { return main_window ? main_window->hostMainWindow() : nullptr; }

// The caller has built msg before the switch is looked at, so costly texts are worth guarding at
// the call.
void KsMainWindowActions::trace(const QString &msg) const {
    if (debugLog && debugLog->isEnabled())
        (*debugLog)(msg);
}

bool KsMainWindowActions::meldAvailable() const {
    return shell_commands && shell_context && shell_commands->hasMeld(*shell_context);
}

void KsMainWindowActions::correctDiffStyle() {
    if (!app || !app->prefs || !app->prefs->view)
        return;
    View &view = *app->prefs->view;
    // Written with the next write of the preferences.
    if (view.isDiffSideBySide() && !have_side_by_side())
        view.setDiffUnified();
    // Meld is looked for only when it is the chosen style; a style just corrected to unified skips
    // the search.
    if (view.isDiffMeld() && !meldAvailable())
        view.setDiffUnified();
}

std::vector<KsScmFileStatePtr> KsMainWindowActions::tableSelectedAllFileStates() const {
    if (!table_view)
        return {};
    return table_view->selectedAllFileStates();
}

// The style is read at each call, with unified when there are no preferences. For example, "meld"
// without meld on this machine fails the first two tests and lands in the third, unified text. A
// name outside the three opens nothing.
void KsMainWindowActions::diffTwoFiles(const QString &title, const QStringList &old_lines, const QStringList &new_lines,
                                       const QString &left_header, const QString &right_header) {
    const View *view = app && app->prefs ? app->prefs->view.get() : nullptr;
    const QString style = view ? view->diff_style : QStringLiteral("unified");
    if (style == u"meld" && meldAvailable()) {
        diffMeldTwoFiles(old_lines, left_header, new_lines, right_header);
    } else if (style == u"side-by-side" && have_side_by_side()) {
        ksDiffViews().side_by_side(app, title, old_lines, left_header, new_lines, right_header);
    } else if (style == u"unified" || style == u"meld" || style == u"side-by-side") {
        // A style this run cannot show falls back to unified text.
        const auto &writer = ksDiffViews().unified_diff;
        if (!writer) {
            log->error(T_("No unified diff writer in this build"));
            return;
        }
        // The comparison runs on the worker; the window opens with its lines.
        const auto feed = std::make_shared<KsDiffLineFeed>();
        // The window's opening is registered before the work is queued, so the feed has its
        // receiver before a line can arrive.
        showDiffText(title, feed);
        // The lambda holds copies of the writer and of both lists, though they are references
        // here, and nothing of this object, which may be gone when the worker gets to it.
        BackgroundWork::instance()->runInBackground(
            [feed, writer, old_lines, new_lines] {
                // A feed closed before its turn skips the whole comparison.
                if (!feed->isClosed())
                    feed->fill([&] { feed->addLines(writer(old_lines, new_lines)); });
            },
            QStringLiteral("unified diff"));
    }
}

void KsMainWindowActions::diffMeldFolder(const QString &path) {
    if (shell_commands && shell_context)
        shell_commands->diffMeldFolder(*shell_context, ks_platform::getHomeFolder(), path);
}

void KsMainWindowActions::diffMeldTwoFiles(const KsDiffSide &file1, const QString &header1, const KsDiffSide &file2,
                                           const QString &header2) {
    if (shell_commands && shell_context)
        shell_commands->diffMeldTwoFiles(*shell_context, ks_platform::getHomeFolder(), file1, header1, file2, header2);
}

void KsMainWindowActions::showDiffText(const QString &title, const KsDiffLineFeedPtr &feed) {
    const auto &show = ksDiffViews().show_text;
    if (!show) {
        log->error(T_("No unified diff window in this build"));
        return;
    }
    // The callback may run after this call has returned, so it takes copies of the function, the
    // app pointer and the title instead of this.
    KsScmApp *const shown_app = app;
    feed->whenReady([show, shown_app, title](const KsDiffLineFeedPtr &ready) { show(shown_app, title, ready); });
}

// Without a factory there is no actions object, which is why each use of ui_actions here tests it
// first.
KsMainWindowComponents::KsMainWindowComponents(QString scm_type_, KsScmFactoryABC *factory_,
                                               KsScmDebugSwitch debug_switch)
    : KsScmUiWiring(std::move(scm_type_), factory_, debug_switch),
      ui_actions(factory_ ? factory_->uiActions() : nullptr) {}

KsMainWindowComponents::~KsMainWindowComponents() = default;

void KsMainWindowComponents::setTopWindow(KsScmTopWindow *window) {
    bindTopWindow(window);
    if (ui_actions)
        ui_actions->setTopWindow(window);
}

// This object is bound first, then the actions object, which also corrects the diff style.
void KsMainWindowComponents::setMainWindow(KsScmHostWindow *window, KsScmTableView *table) {
    bindMainWindow(window, table);
    if (ui_actions)
        ui_actions->setMainWindow(window, table);
}

// The lists hold QPointers, which turn null when Qt deletes a menu or bar with its window, hence
// the tests. A menu is shown through its action, its entry in the menu bar; making the QMenu
// itself visible would pop it up.
void KsMainWindowComponents::showUiComponents() {
    for (const auto &menu : all_menus)
        if (menu)
            menu->menuAction()->setVisible(true);
    for (const auto &bar : all_toolbars)
        if (bar)
            bar->setVisible(true);
    if (table_view)
        table_view->setVisibleColumns(all_visible_table_columns);
}

// The table's columns stay as they are; the next showUiComponents sets its own backend's set.
void KsMainWindowComponents::hideUiComponents() {
    for (const auto &menu : all_menus)
        if (menu)
            menu->menuAction()->setVisible(false);
    for (const auto &bar : all_toolbars)
        if (bar)
            bar->setVisible(false);
}

void KsMainWindowComponents::setupMenuBar(QMenuBar *, const KsAddMenu &) {}
void KsMainWindowComponents::setupToolBarAtLeft(const KsAddToolBar &, const KsAddTool &) {}
void KsMainWindowComponents::setupToolBarAtRight(const KsAddToolBar &, const KsAddTool &) {}

void KsMainWindowComponents::addLogoToolBar(const KsAddToolBar &addToolBar, const KsAddTool &addTool,
                                            const QString &title, const QString &text, const QString &colour,
                                            const QString &dark_colour) {
    // Asked once, when the bar is made: the colour is fixed in the bar's style from then on.
    const bool dark = app && app->isDarkMode();
    QToolBar *logo =
        addToolBar(title, ksFormat("font-size: 20pt; width: 40px; color: %s", dark ? dark_colour : colour));
    // Added here, so showing and hiding cover the logo bar and callers need not append it
    // themselves.
    all_toolbars.emplace_back(logo);
    // The pointer is copied now, so the hosting window must be bound before the tool bars are set
    // up; with null the button does nothing.
    KsScmMainWindowHost *host = scm_main_window;
    addTool(logo, text,
            KsHandler<>(
                [host] {
                    if (host)
                        host->projectActionSettings();
                },
                QStringLiteral("projectActionSettings")));
}

// Unlike endRemoteOperation, this leaves the general status text and the enabled states of the
// actions alone.
void KsMainWindowComponents::endAddProjectStep() {
    if (progress)
        progress->end();
    setStatusAction();
}

KsStateHandler KsMainWindowComponents::tableFilesExist() const {
    // Also copied when the handler is made: an enabler made before the table is bound stays off.
    KsScmTableView *table = table_view;
    // Named apart from Edit and Open's enabler: the pass keeps one answer
    // per name, and those two stay on for a project whose scan failed.
    return KsStateHandler(QStringLiteral("enablerTableFilesExistsAndScanned"), [table] {
        return table && table->enablerTableFilesExists() && !table->selectedProjectScanFailed();
    });
}

// An override that does not call this leaves getTableContextMenu returning null; the tree's menu
// below works the same way.
void KsMainWindowComponents::setupTableContextMenu(QMenu *menu, const KsAddMenu &) { table_context_menu = menu; }

void KsMainWindowComponents::setupTreeContextMenu(QMenu *menu, const KsAddMenu &) { tree_context_menu = menu; }

ScmProjectPtr KsMainWindowComponents::createProject(const std::shared_ptr<Project> &) { return nullptr; }

QStringList KsMainWindowComponents::about() const { return {}; }
