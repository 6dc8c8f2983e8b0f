/*
 * Connects the Subversion backend to the main window: it creates projects, runs the add-project
 * wizard's checkout, answers the client library's login and certificate questions, and fills the
 * menus, tool bars and context menus. A checkout passes through three handlers in order: the first
 * opens an operation held in m_checkout, the second does the work on a temporary project, and the
 * last ends the operation. Both prompts share one flag, so that a single dialog is open at a time.
 * Menu entries pair an action handler with a state handler, and those that alter a working copy
 * get an extra wrapper that turns them off while an operation of the project runs.
 */
#include "svn/ks_svn_ui_components.h"

#include "svn/ks_svn_factory.h"
#include "svn/ks_svn_login_dialog.h"
#include "svn/ks_svn_server_trust_dialog.h"
#include "svn/ks_svn_ui_actions.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_progress.h"
#include "shell/ks_scm_table_model.h"
#include "shell/ks_scm_table_view.h"
#include "shell/ks_scm_wizard_add.h"

#include "foundation/ks_app.h"
#include "foundation/ks_background_thread.h"
#include "foundation/ks_cancel.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"
#include "foundation/ks_url_mask.h"

#include <QFileInfo>
#include <QMenuBar>

#include <algorithm>
#include <atomic>

SvnMainWindowComponents::SvnMainWindowComponents(KsScmFactoryABC *factory_)
    : KsScmBackendComponents(QStringLiteral("svn"), factory_) {
    // A factory of another type, or a null one, makes the cast yield null, and project_setup then
    // keeps its default value. The setup is taken once, here, and later handed to each project
    // this object makes, including the temporary one used for a checkout.
    if (auto *svn_factory = dynamic_cast<KsSvnFactory *>(factory_))
        project_setup = svn_factory->project_setup;
}

void SvnMainWindowComponents::setSvnColumns() {
    all_visible_table_columns = {KsScmTableModel::col_status, KsScmTableModel::col_name, KsScmTableModel::col_date};
}

void SvnMainWindowComponents::setMainWindow(KsScmHostWindow *window, KsScmTableView *table) {
    // The base call comes first, so that the Subversion column list replaces whatever the base may
    // have put there.
    KsMainWindowComponents::setMainWindow(window, table);
    setSvnColumns();
}

// Turns a failure of the client library into a null result, after logging a headline and then each
// line of the error separately. Callers must therefore check for null. Only KsSvnError is handled;
// other exceptions pass through.
ScmProjectPtr SvnMainWindowComponents::createProject(const std::shared_ptr<Project> &prefs_project) {
    setSvnColumns();
    try {
        return ksMakeScmProject<SvnProject>(app, prefs_project, this, project_setup);
    } catch (const KsSvnError &e) {
        ksLog().error(ksFormat("Failed to add SVN repo %r", prefs_project->path.value_or(QString())));
        for (const QString &line : SvnProject::clientErrorToStrList(e))
            ksLog().error(line);
        return nullptr;
    }
}

// First step of the wizard's checkout: it announces the work in the log, the status bar and the
// progress display, then opens the operation that stays alive until
// addProjectPostCloneWizardHandler. The URL goes through ksMaskUrls before it reaches the log;
// keep that for any new message that shows it.
void SvnMainWindowComponents::addProjectPreCloneWizardHandler(const QString &name, const QString &url,
                                                              const QString &wc_path) {
    ksLog().infoheader(ksFormatNamed(
        T_("Checking out SVN repository %(url)s into %(path)s"),
        {{QStringLiteral("url"), ksFmtValue(ksMaskUrls(url))}, {QStringLiteral("path"), ksFmtValue(wc_path)}}));
    const QString what = ksFormatNamed(T_("Checkout %(project)s"), {{QStringLiteral("project"), ksFmtValue(name)}});
    setStatusAction(what);
    // The count placeholder is passed on unfilled, unlike the project name above, which is already
    // formatted into its text.
    if (progress)
        progress->start(T_("Checkout %(count)d"));
    // No project exists yet: the operation marks none busy.
    m_checkout = std::make_unique<KsScmOperation>(*this, nullptr, what);
}

// Second step: checks out through a project that has no preferences entry and lives only for this
// call. It returns true on success. A library error is logged, locks are released and the result
// is false, with what was fetched not undone here; a cancellation instead takes the undo path and
// returns what the guard reports.
bool SvnMainWindowComponents::addProjectCloneWizardHandler_Bg(const QString &, const QString &url,
                                                              const QString &wc_path,
                                                              std::shared_ptr<KsScmSpecificState>) {
    // Must be constructed before the checkout touches the disk, because undoCancelled relies on it
    // to bring the folder back to its earlier state.
    const KsNewFolderGuard before(wc_path);
    // Declared outside the try block because both handlers need it: one logs and cleans up through
    // it, the other destroys it before the folder is undone.
    auto project = ksMakeScmProject<SvnProject>(app, nullptr, this, project_setup);
    try {
        const long rev = project->cmdCheckout(url, wc_path);
        ksLog().info(ksFormat("Checked out at revision r%d", rev));
        return true;
    } catch (const KsSvnError &e) {
        project->logClientError(e);
        releaseCheckout(*project, wc_path);
        return false;
    } catch (const KsCancelledError &cancelled) {
        // The half-made working copy goes, so that the folder is as it was
        // and the same name can be checked out again; its client lets go
        // of the working copy's database first.
        project.reset();
        return before.undoCancelled(cancelled);
    }
}

void SvnMainWindowComponents::releaseCheckout(SvnProject &project, const QString &wc_path) {
    // Outside the cancelled operation: the cleanup itself is not ended.
    const KsCancelScope uncancelled(nullptr);
    try {
        KsSvnClient &client = project.client();
        const KsSvnPath path = project.pathForSvn(wc_path);
        // The folder test comes first, so the client is not asked about locks where no .svn
        // exists, for example when the checkout failed before creating anything. With no lock
        // below the path there is nothing to clean up either.
        if (!QFileInfo::exists(wc_path + QStringLiteral("/.svn")) || !client.wcLockedBelow(path))
            return;
        ksLog().warning(ksFormat(T_("The checkout left %s locked: cleaning up"), wc_path));
        client.cleanup(path);
        ksLog().info(ksFormat("Cleanup finished for %s", wc_path));
    } catch (const KsSvnError &e) {
        // An error during cleanup is logged and goes no further, so the caller still reports the
        // original checkout failure as false.
        project.logClientError(e);
    }
}

// Last step: destroys the operation begun in the first step, and only then runs the shared wizard
// handling of the base class.
void SvnMainWindowComponents::addProjectPostCloneWizardHandler() {
    m_checkout.reset();
    KsScmBackendComponents::addProjectPostCloneWizardHandler();
}

namespace {

// The library module loaded on the worker, once, for a look that must not
// wait for it.
void queueLibraryLoad(KsApp *app) {
    // Shared by all windows of the process, and atomic so that two callers cannot both queue the
    // load.
    static std::atomic<bool> queued{false};
    BackgroundWork *work = app ? app->backgroundWork() : BackgroundWork::instance();
    // The worker is tested before the flag is set: a call made without a worker leaves the flag
    // false, and a later call can still queue the load. Once set, the flag is not cleared, so a
    // load that failed is not queued again from here.
    if (!work || queued.exchange(true))
        return;
    work->runInBackground(
        [] {
            try {
                ksSvnInitialise();
            } catch (const KsSvnError &) {
                // The loader has logged why.
            }
        },
        QStringLiteral("load the Subversion library"));
}

}  // namespace

// Loads the library on the background thread before projects are created, so the GUI thread does
// not wait for it. When the load is already done it returns without any thread switch.
KsTask<void> SvnMainWindowComponents::prepareProjects_Bg() {
    if (ksSvnLibraryLoadDone())
        co_return;
    co_await KsApp::switchToBackground();
    try {
        ksSvnInitialise();
    } catch (const KsSvnError &) {
        // Each project's creation reports the failure.
    }
    // Stands after the try block so that success and a caught failure both pass through it; the
    // caller resumes on the foreground thread either way.
    co_await KsApp::switchToForeground();
}

QStringList SvnMainWindowComponents::about() const {
    // Asking for the version is put off until the load is done. Until then the call queues the
    // load and returns a single placeholder line, so the real lines appear only when about() is
    // called again later.
    if (!ksSvnLibraryLoadDone()) {
        queueLibraryLoad(app);
        return {T_("Subversion library not loaded yet")};
    }
    const auto [major, minor, patch, tag] = ksSvnLibraryVersion();
    // The fourth number is fixed at 0 and the tag appears only in the second line: for 1, 2 and 3
    // the lines end in "1.2.3-0" and in "1.2.3" followed by the tag.
    return {ksFormat("Kestrum Subversion client layer %d.%d.%d-%d", major, minor, patch, 0),
            ksFormat("SVN %d.%d.%d %s", major, minor, patch, tag)};
}

KsSvnLoginAnswer SvnMainWindowComponents::svnGetLogin(const QString &realm, const QString &username, bool may_save,
                                                      bool last_refused) {
    // The dialog runs its own event loop, in which another question can arrive while this one
    // waits. That one gets a default-constructed answer at once and leaves the flag alone, since
    // it belongs to the open dialog.
    if (m_prompt_open)
        return {};
    m_prompt_open = true;
    KsSvnLoginAnswer answer;
    try {
        QWidget *parent = app ? app->top_window.data() : nullptr;
        answer = ksSvnLoginByDialog(app, parent, realm, username, may_save, last_refused);
    } catch (...) {
        // The flag has to be cleared on this path too, or every later prompt would be refused. The
        // exception stops here and the caller sees an empty answer.
        m_prompt_open = false;
        return {};
    }
    m_prompt_open = false;
    return answer;
}

// Uses the same flag as svnGetLogin, so an open login dialog also refuses a certificate question,
// and the reverse.
KsSvnTrustAnswer SvnMainWindowComponents::svnSslServerTrustPrompt(const KsSvnTrustInfo &trust_info) {
    if (m_prompt_open)
        return {};
    m_prompt_open = true;
    KsSvnTrustAnswer answer;
    try {
        QWidget *parent = app ? app->top_window.data() : nullptr;
        answer = ksSvnTrustByDialog(parent, trust_info);
    } catch (...) {
        m_prompt_open = false;
        return {};
    }
    m_prompt_open = false;
    return answer;
}

// Menus and tool bars.

#define SVN_ACT(method) KS_ACTION_HANDLER(actions(), method)
// Used without SVN_CHANGES, this leaves an entry available while an operation runs, which suits
// entries that only read. Both macros name actions() unqualified and so work only inside member
// functions.
#define SVN_EN(method) KS_STATE_HANDLER(actions(), method)
// An entry that changes the working copy: off while an operation of the
// project runs.
#define SVN_CHANGES(method) ksChangesWorkingCopy(SVN_EN(method))

namespace {

const QString ellipsis = QString(QChar(0x2026));
// The text is translated before the ellipsis is added, so the translation key stays the plain
// word: dots("Revert") and T_("Revert") share one entry.
QString dots(const char *text) { return T_(text) + ellipsis; }
const QString icon_diff = QStringLiteral("toolbar_images/diff.png");
const QString icon_info = QStringLiteral("toolbar_images/info.png");
const QString icon_property = QStringLiteral("toolbar_images/property.png");
const QString icon_history = QStringLiteral("toolbar_images/history.png");
const QString icon_add = QStringLiteral("toolbar_images/add.png");
const QString icon_revert = QStringLiteral("toolbar_images/revert.png");
const QString icon_delete = QStringLiteral("toolbar_images/delete.png");
const QString icon_lock = QStringLiteral("toolbar_images/lock.png");
const QString icon_unlock = QStringLiteral("toolbar_images/unlock.png");
const QString icon_checkin = QStringLiteral("toolbar_images/checkin.png");
const QString icon_update = QStringLiteral("toolbar_images/update.png");

// Update asks for nothing but that no operation of the project runs.
KsStateHandler updateWhileIdle() {
    // The inner handler is constantly true, which leaves the wrapper as the sole condition. It is
    // built by hand because a free function has no actions() for the macros.
    return ksChangesWorkingCopy(KsStateHandler(QStringLiteral("enablerSvnUpdateWhileIdle"), [] { return true; }));
}

}  // namespace

// Delete acts on what is on disk, and also on a versioned folder removed
// from disk: svn records its deletion.
KsStateHandler SvnMainWindowComponents::tableFilesExistOrMissingFolder() const {
    // The handler and both pointers are captured by value when the menu is built, so the actions
    // and the table must be set by then. If either is null at that moment, the result depends on
    // tableFilesExist alone for the handler's whole life.
    const KsStateHandler exist = tableFilesExist();
    SvnMainWindowActions *a = actions();
    KsScmTableView *table = table_view;
    return KsStateHandler(QStringLiteral("enablerTableSvnDelete"), [exist, a, table] {
        if (exist.fn())
            return true;
        // After a failed scan the file states are not consulted, and the entry stays off unless
        // the files exist on disk.
        if (!a || !table || table->selectedProjectScanFailed())
            return false;
        const auto states = a->tableSelectedAllFileStates();
        // One missing folder is enough: with three selected states of which one is such a folder,
        // the entry is on. An empty selection gives false, as does a state of another type, for
        // which the cast yields null.
        return std::any_of(states.begin(), states.end(), [](const KsScmFileStatePtr &state) {
            const auto *svn = dynamic_cast<const KsSvnFileState *>(state.get());
            return svn && svn->isMissingFolder();
        });
    });
}

// The same in the menu bar and the table's context menu.
void SvnMainWindowComponents::addDeleteToUnlock(QMenu *m, const KsAddMenu &addMenu) {
    addMenu(m, dots("Delete"), SVN_ACT(tableActionSvnDelete_Bg), ksChangesWorkingCopy(tableFilesExistOrMissingFolder()),
            icon_delete);
    addMenu(m, dots("Resolve Conflict"), SVN_ACT(tableActionSvnResolveConflict_Bg),
            SVN_CHANGES(enablerTableSvnResolveConflict));
    m->addSeparator();
    addMenu(m, dots("Lock"), SVN_ACT(tableActionSvnLock_Bg), SVN_CHANGES(enablerTableSvnLock), icon_lock);
    addMenu(m, dots("Unlock"), SVN_ACT(tableActionSvnUnlock_Bg), SVN_CHANGES(enablerTableSvnUnlock), icon_unlock);
}

void SvnMainWindowComponents::setupMenuBar(QMenuBar *mb, const KsAddMenu &addMenu) {
    QMenu *m = mb->addMenu(T_("&Svn Information"));
    all_menus.emplace_back(m);
    addMenu(m, T_("Diff Base vs. Working"), SVN_ACT(treeTableActionSvnDiffBaseVsWorking),
            SVN_EN(enablerTreeTableSvnDiffBaseVsWorking), icon_diff);
    addMenu(m, T_("Diff HEAD vs. Working"), SVN_ACT(treeTableActionSvnDiffHeadVsWorking),
            SVN_EN(enablerTreeTableSvnDiffHeadVsWorking), icon_diff);
    addMenu(m, T_("Annotate"), SVN_ACT(tableActionSvnAnnotate_Bg), SVN_EN(enablerTableSvnAnnotate));
    m->addSeparator();
    addMenu(m, T_("Information"), SVN_ACT(treeTableActionSvnInfo_Bg), SVN_EN(enablerTreeTableSvnInfo), icon_info);
    // Sits among the information entries but is gated as a change, because its dialog can return
    // edited properties.
    addMenu(m, T_("Properties"), SVN_ACT(treeTableActionSvnProperties_Bg), SVN_CHANGES(enablerTreeTableSvnProperties),
            icon_property);
    m->addSeparator();
    addMenu(m, T_("Log History"), SVN_ACT(treeTableActionSvnLogHistory_Bg), SVN_EN(enablerTreeTableSvnLogHistory),
            icon_history);
    // No state handler is passed, unlike for the other entries of this menu.
    addMenu(m, T_("Status"), SVN_ACT(treeActionSvnStatus));

    m = mb->addMenu(T_("&Svn Actions"));
    all_menus.emplace_back(m);
    addMenu(m, T_("Add file"), SVN_ACT(tableActionSvnAdd_Bg), SVN_CHANGES(enablerTableSvnAdd), icon_add);
    // Rename has no enabler of its own among the actions; it needs the selected files on disk, and
    // an idle project.
    addMenu(m, dots("Rename"), SVN_ACT(tableActionSvnRename_Bg), ksChangesWorkingCopy(tableFilesExist()));
    m->addSeparator();
    addMenu(m, dots("Add Folder"), SVN_ACT(treeActionSvnAdd_Bg), SVN_CHANGES(enablerTreeSvnAdd));
    addMenu(m, dots("New Folder"), SVN_ACT(treeActionSvnMkdir_Bg), SVN_CHANGES(enablerTreeSvnMkdir));
    m->addSeparator();
    addMenu(m, dots("Revert"), SVN_ACT(tableActionSvnRevert_Bg), SVN_CHANGES(enablerTableSvnRevert), icon_revert);
    addDeleteToUnlock(m, addMenu);
    m->addSeparator();
    addMenu(m, dots("Checkin"), SVN_ACT(treeActionSvnCheckin_Bg), SVN_CHANGES(enablerSvnCheckin), icon_checkin);
    m->addSeparator();
    addMenu(m, T_("Update"), SVN_ACT(treeActionSvnUpdate_Bg), updateWhileIdle(), icon_update);
    m->addSeparator();
    // Cleanup breaks working-copy locks: never while the worker changes the
    // working copy.
    addMenu(m, T_("Cleanup"), SVN_ACT(treeActionSvnCleanup), SVN_CHANGES(enablerSvnCleanup));
}

void SvnMainWindowComponents::setupToolBarAtLeft(const KsAddToolBar &addToolBar, const KsAddTool &addTool) {
    addLogoToolBar(addToolBar, addTool, T_("svn logo"), QStringLiteral("Svn"), QStringLiteral("#000099"),
                   QStringLiteral("#8080d0"));
}

void SvnMainWindowComponents::setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool) {
    // The pointer is reused for three bars in turn, and each is recorded in all_toolbars before
    // the next replaces it.
    QToolBar *t = addToolBar(T_("svn info"));
    all_toolbars.emplace_back(t);
    addTool(t, T_("Diff"), SVN_ACT(treeTableActionSvnDiffBaseVsWorking), SVN_EN(enablerTreeTableSvnDiffBaseVsWorking),
            icon_diff);
    addTool(t, T_("Log History"), SVN_ACT(treeTableActionSvnLogHistory_Bg), SVN_EN(enablerTreeTableSvnLogHistory),
            icon_history);
    addTool(t, T_("Info"), SVN_ACT(treeTableActionSvnInfo_Bg), SVN_EN(enablerTreeTableSvnInfo), icon_info);
    addTool(t, T_("Properties"), SVN_ACT(treeTableActionSvnProperties_Bg), SVN_CHANGES(enablerTreeTableSvnProperties),
            icon_property);

    t = addToolBar(T_("svn state"));
    all_toolbars.emplace_back(t);
    addTool(t, T_("Add"), SVN_ACT(tableActionSvnAdd_Bg), SVN_CHANGES(enablerTableSvnAdd), icon_add);
    addTool(t, T_("Revert"), SVN_ACT(tableActionSvnRevert_Bg), SVN_CHANGES(enablerTableSvnRevert), icon_revert);
    t->addSeparator();
    addTool(t, T_("Checkin"), SVN_ACT(treeActionSvnCheckin_Bg), SVN_CHANGES(enablerSvnCheckin), icon_checkin);
    t->addSeparator();
    addTool(t, T_("Update"), SVN_ACT(treeActionSvnUpdate_Bg), updateWhileIdle(), icon_update);

    t = addToolBar(T_("svn state"));
    all_toolbars.emplace_back(t);
    addTool(t, dots("Lock"), SVN_ACT(tableActionSvnLock_Bg), SVN_CHANGES(enablerTableSvnLock), icon_lock);
    addTool(t, dots("Unlock"), SVN_ACT(tableActionSvnUnlock_Bg), SVN_CHANGES(enablerTableSvnUnlock), icon_unlock);
}

void SvnMainWindowComponents::setupTableContextMenu(QMenu *m, const KsAddMenu &addMenu) {
    // Whatever the base class adds comes first, so the Subversion sections follow it.
    KsMainWindowComponents::setupTableContextMenu(m, addMenu);
    m->addSection(T_("Status"));
    // Binds the table's own diff handlers, where the menu bar binds the ones shared by tree and
    // table. Information, Properties and Log History below use the shared ones here too.
    addMenu(m, T_("Diff Base vs. Working"), SVN_ACT(tableActionSvnDiffBaseVsWorking),
            SVN_EN(enablerTableSvnDiffBaseVsWorking), icon_diff);
    addMenu(m, T_("Diff HEAD vs. Working"), SVN_ACT(tableActionSvnDiffHeadVsWorking),
            SVN_EN(enablerTableSvnDiffHeadVsWorking), icon_diff);
    m->addSeparator();
    addMenu(m, T_("Annotate"), SVN_ACT(tableActionSvnAnnotate_Bg), SVN_EN(enablerTableSvnAnnotate));
    m->addSection(T_("Info"));
    addMenu(m, T_("Information"), SVN_ACT(treeTableActionSvnInfo_Bg), SVN_EN(enablerTreeTableSvnInfo), icon_info);
    addMenu(m, T_("Properties"), SVN_ACT(treeTableActionSvnProperties_Bg), SVN_CHANGES(enablerTreeTableSvnProperties),
            icon_property);
    addMenu(m, T_("Log History"), SVN_ACT(treeTableActionSvnLogHistory_Bg), SVN_EN(enablerTreeTableSvnLogHistory),
            icon_history);
    m->addSection(T_("Actions"));
    addMenu(m, T_("Add"), SVN_ACT(tableActionSvnAdd_Bg), SVN_CHANGES(enablerTableSvnAdd), icon_add);
    addMenu(m, dots("Rename"), SVN_ACT(tableActionSvnRename_Bg), ksChangesWorkingCopy(tableFilesExist()));
    m->addSeparator();
    addMenu(m, T_("Revert"), SVN_ACT(tableActionSvnRevert_Bg), SVN_CHANGES(enablerTableSvnRevert), icon_revert);
    addDeleteToUnlock(m, addMenu);
}

void SvnMainWindowComponents::setupTreeContextMenu(QMenu *m, const KsAddMenu &addMenu) {
    KsMainWindowComponents::setupTreeContextMenu(m, addMenu);
    m->addSection(T_("Diff"));
    addMenu(m, T_("Diff Base vs. Working"), SVN_ACT(treeActionSvnDiffBaseVsWorking),
            SVN_EN(enablerTreeSvnDiffBaseVsWorking), icon_diff);
    addMenu(m, T_("Diff HEAD vs. Working"), SVN_ACT(treeActionSvnDiffHeadVsWorking),
            SVN_EN(enablerTreeSvnDiffHeadVsWorking), icon_diff);
    m->addSection(T_("Actions"));
    addMenu(m, dots("Add Folder"), SVN_ACT(treeActionSvnAdd_Bg), SVN_CHANGES(enablerTreeSvnAdd));
    addMenu(m, dots("New Folder"), SVN_ACT(treeActionSvnMkdir_Bg), SVN_CHANGES(enablerTreeSvnMkdir));
    m->addSeparator();
    // This is the tree's revert with the tree's enabler; the Revert of the menu bar, the tool bar
    // and the table's menu is the table action.
    addMenu(m, dots("Revert"), SVN_ACT(treeActionSvnRevert_Bg), SVN_CHANGES(enablerTreeSvnRevert), icon_revert);
    m->addSection(T_("Info"));
    addMenu(m, T_("Information"), SVN_ACT(treeTableActionSvnInfo_Bg), SVN_EN(enablerTreeTableSvnInfo), icon_info);
    addMenu(m, T_("Properties"), SVN_ACT(treeTableActionSvnProperties_Bg), SVN_CHANGES(enablerTreeTableSvnProperties),
            icon_property);
    m->addSeparator();
    addMenu(m, T_("Log History"), SVN_ACT(treeTableActionSvnLogHistory_Bg), SVN_EN(enablerTreeTableSvnLogHistory),
            icon_history);
}
