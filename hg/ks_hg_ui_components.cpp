/*
 * Connects Mercurial to the main window. setTopWindow applies the program preference and then
 * looks hg up; createProject, about and startUpEnded each check that lookup before they go
 * further. Menu and tool bar entries pair a method of the actions object with a state handler, and
 * the handlers of working copy changes are wrapped so that a running operation turns them off.
 * Init and clone go in three steps: the pre step opens an entry in m_adds, the _Bg step runs hg
 * and returns success as a bool, and the post step closes the entry.
 */
#include "hg/ks_hg_ui_components.h"

#include "hg/ks_hg_client.h"
#include "hg/ks_hg_factory.h"
#include "hg/ks_hg_login_dialog.h"
#include "hg/ks_hg_preferences.h"
#include "hg/ks_hg_ui_actions.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_side_operation.h"
#include "shell/ks_scm_progress.h"
#include "shell/ks_scm_table_model.h"
#include "shell/ks_scm_table_view.h"
#include "shell/ks_scm_wizard_add.h"

#include "foundation/ks_read_on_worker.h"
#include "foundation/ks_cancel.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"
#include "foundation/ks_url_mask.h"

#include <QMenuBar>

#include <mutex>

QString ksHgNotFoundText() { return QStringLiteral("Mercurial \"hg\" command line tool not found"); }

QString ksHgFoundProgram() { return ksScmFoundProgram(ksHgProgram()); }

// The factory goes to the base class and is also kept under its own type, because projectSetup
// needs its project_environment. The lambda picks which debug option belongs to this backend, and
// returns a reference so that the option itself is used and not a copy.
HgMainWindowComponents::HgMainWindowComponents(KsHgFactory *factory_)
    : KsScmBackendComponents(QStringLiteral("hg"), factory_,
                             [](KsScmDebug &debug) -> KsDebugOption & { return debug.debugLogHgUi; }),
      m_hg_factory(factory_) {}

// Builds the settings shared by createProject, init and clone, so all three run hg with the same
// environment and debug options. The debug fields are pointers into the application's KsScmDebug
// object, which therefore has to outlive their use; without that object they keep their defaults.
KsHgProjectSetup HgMainWindowComponents::projectSetup() const {
    KsHgProjectSetup setup;
    setup.extra_environ = m_hg_factory->project_environment;
    if (KsScmDebug *debug = ksScmDebug(app)) {
        setup.debug_project = &debug->debugLogHgProject;
        setup.debug_tree = &debug->debugLogHgUpdateTree;
        setup.debug_trace = &debug->debugLogHgProtocolTrace;
    }
    // The cast is needed because this method is const while the setup takes a non-const pointer.
    // It is a plain pointer without ownership, so the setup must not be used once these components
    // are gone.
    setup.ui_components = const_cast<HgMainWindowComponents *>(this);
    return setup;
}

// Gives nullptr, after logging the reason, when no hg program is found, so callers must be ready
// for a null project. The table columns are set before that check and so apply in either case. A
// project without a path is created with an empty one.
ScmProjectPtr HgMainWindowComponents::createProject(const std::shared_ptr<Project> &prefs_project) {
    all_visible_table_columns = {KsScmTableModel::col_status, KsScmTableModel::col_name, KsScmTableModel::col_date};
    if (ksHgFoundProgram().isEmpty()) {
        log->error(ksHgNotFoundText());
        return nullptr;
    }
    return ksMakeScmProject<HgProject>(prefs_project, prefs_project->name, prefs_project->path.value_or(QString()),
                                       projectSetup());
}

// hg's version for the About lines: read on the worker when the main
// window has started up (or the box is first opened before that): a Python
// start that neither the box nor start-up waits on. A read that failed is
// tried again when the box is opened.
void HgMainWindowComponents::queueVersionRead() const {
    ThreadSafeLogFacade *const read_log = log;
    // Two closures with different reach: the outer one uses this object to create the operation,
    // while the one it returns, which does the reading, holds just the log pointer and the
    // operation. Keep members of this class out of the inner one, since it runs on the worker.
    m_version_read.queue(
        [this, read_log]() -> KsReadOnWorker::Read {
            // Cancel and Esc reach it, and it runs in its turn on the worker.
            std::shared_ptr<KsScmOperation> operation =
                top_window ? ksScmSideOperation(*this, QStringLiteral("hg version")) : nullptr;
            // It is mutable so that the body can let go of its captured operation before
            // returning; otherwise the operation would live as long as the closure does.
            return [read_log, operation]() mutable -> std::optional<KsReadOnWorker::Line> {
                // Stays empty when the read is cancelled, so a cancel yields no version line and
                // no error in the log. A failure does yield a line, with ok set to false and the
                // reason as its text.
                std::optional<KsReadOnWorker::Line> line;
                try {
                    // Ties the hg call to the operation's cancel token for the length of the try
                    // block. Without a top window there is no operation, and the scope gets a null
                    // token.
                    KsCancelScope scope(operation ? operation->token() : nullptr);
                    line = KsReadOnWorker::Line{HgVersion(), true};
                } catch (const KsCancelledError &cancelled) {
                    ksLogCancelled(cancelled);
                } catch (const HgCommandError &error) {
                    // Handlers are tried in order, so this one has to stay ahead of the KsError
                    // handler to be sure that a refusal by hg is reported through ksHgRefusalText
                    // and not through the plain message.
                    line = KsReadOnWorker::Line{ksFormat("hg version could not be read: %s", ksHgRefusalText(error)),
                                                    false};
                } catch (const KsError &error) {
                    line = KsReadOnWorker::Line{ksFormat("hg version could not be read: %s", error.message()), false};
                }
                if (line && !line->ok && read_log)
                    read_log->error(line->text);
                // The status bar no longer shows it.
                operation.reset();
                return line;
            };
        },
        QStringLiteral("hg version"));
}

void HgMainWindowComponents::setTopWindow(KsScmTopWindow *window) {
    KsMainWindowComponents::setTopWindow(window);
    all_visible_table_columns = {KsScmTableModel::col_status, KsScmTableModel::col_name, KsScmTableModel::col_date};
    if (app && app->prefs) {
        // The preference has to be applied before the lookup below, or the log would name the
        // program found under the earlier setting. When no program is set in the preferences, the
        // current one is left as it is.
        auto prefs = ks_hg_preferences::hgPreferences(*app->prefs);
        if (prefs && prefs->program)
            ksHgSetProgram(*prefs->program);
    }
    const QString found = ksHgFoundProgram();
    log->info(ksFormat("Hg using program %s", found.isEmpty() ? ksHgNotFoundText() : found));
}

void HgMainWindowComponents::startUpEnded() {
    // Without a program the read could only fail, and would put an error in the log at start-up;
    // setTopWindow has already logged that hg was not found.
    if (!ksHgFoundProgram().isEmpty())
        queueVersionRead();
}

// Does not wait for hg: it queues a read and returns the text known at that moment. If the box is
// opened before the first read has finished, it shows the placeholder, and a later opening shows
// the version.
QStringList HgMainWindowComponents::about() const {
    if (ksHgFoundProgram().isEmpty())
        return {ksHgNotFoundText()};
    queueVersionRead();
    return {m_version_read.text().value_or(T_("hg version not read yet"))};
}

// Menus and tool bars.

#define HG_ENABLER(name) KS_STATE_HANDLER(actions, name)
// An entry that changes the working copy: off while an operation of the
// project runs.
#define HG_CHANGES(name) ksChangesWorkingCopy(HG_ENABLER(name))

namespace {
// Pull asks for nothing but that no operation of the project runs.
KsStateHandler pullWhileIdle() {
    // The inner condition is constantly true, which leaves the check added by ksChangesWorkingCopy
    // as the one thing that can turn Pull off.
    return ksChangesWorkingCopy(KsStateHandler(QStringLiteral("enablerHgPullWhileIdle"), [] { return true; }));
}
}  // namespace

void HgMainWindowComponents::setupMenuBar(QMenuBar *menu_bar, const KsAddMenu &addMenu) {
    // The local must be called actions, because HG_ENABLER and HG_CHANGES expand to code that uses
    // that name. The same holds in the other setup methods that use these macros.
    HgMainWindowActions *actions = this->actions();
    QMenu *info = menu_bar->addMenu(T_("&Hg Information"));
    all_menus.emplace_back(info);
    addMenu(info, T_("Diff TIP vs. Working"), KS_ACTION_HANDLER(actions, treeTableActionHgDiffHeadVsWorking),
            HG_ENABLER(enablerHgDiffHeadVsWorking), QStringLiteral("toolbar_images/diff.png"));
    info->addSeparator();
    addMenu(info, T_("Annotate"), KS_ACTION_HANDLER(actions, tableActionHgAnnotate_Bg),
            HG_ENABLER(enablerTableHgAnnotate));
    info->addSeparator();
    // Status is added without a state handler or an icon, so it gets whatever addMenu uses by
    // default.
    addMenu(info, T_("Status"), KS_ACTION_HANDLER(actions, treeActionHgStatus_Bg));
    info->addSeparator();
    addMenu(info, T_("Commit History…"), KS_ACTION_HANDLER(actions, treeTableActionHgLogHistory_Bg),
            HG_ENABLER(enablerHgLogHistory), QStringLiteral("toolbar_images/history.png"));

    QMenu *acts = menu_bar->addMenu(T_("&Hg Actions"));
    all_menus.emplace_back(acts);
    addMenu(acts, T_("Add"), KS_ACTION_HANDLER(actions, tableActionHgAdd_Bg), HG_CHANGES(enablerHgFilesAdd),
            QStringLiteral("toolbar_images/add.png"));
    acts->addSeparator();
    addMenu(acts, T_("Revert"), KS_ACTION_HANDLER(actions, tableActionHgRevert_Bg), HG_CHANGES(enablerHgFilesRevert),
            QStringLiteral("toolbar_images/revert.png"));
    // Wrapped by hand because tableFilesExist() is called on this object, while HG_CHANGES takes
    // the name of a handler on actions. The entry thus depends on the files existing and not on an
    // Hg-specific enabler.
    addMenu(acts, T_("Delete…"), KS_ACTION_HANDLER(actions, tableActionHgDelete_Bg),
            ksChangesWorkingCopy(tableFilesExist()));
    acts->addSeparator();
    addMenu(acts, T_("Commit…"), KS_ACTION_HANDLER(actions, treeActionHgCommit), HG_CHANGES(enablerHgCommit),
            QStringLiteral("toolbar_images/commit.png"));
    acts->addSeparator();
    addMenu(acts, T_("Push"), KS_ACTION_HANDLER(actions, treeActionHgPush_Bg), HG_CHANGES(enablerHgPush),
            QStringLiteral("toolbar_images/push.png"));
    addMenu(acts, T_("Pull"), KS_ACTION_HANDLER(actions, treeActionHgPull_Bg), pullWhileIdle(),
            QStringLiteral("toolbar_images/pull.png"));
}

void HgMainWindowComponents::setupToolBarAtLeft(const KsAddToolBar &addToolBar, const KsAddTool &addTool) {
    addLogoToolBar(addToolBar, addTool, T_("hg logo"), QStringLiteral("Hg"), QStringLiteral("#cc0000"),
                   QStringLiteral("#cc0000"));
}

// Splits the tools into a bar that only looks at things and one that changes state. The state
// tools use the same handlers as their menu entries; change both together, or a command could be
// off in the menu and still on in the tool bar.
void HgMainWindowComponents::setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool) {
    HgMainWindowActions *actions = this->actions();
    QToolBar *info = addToolBar(T_("hg info"));
    all_toolbars.emplace_back(info);
    addTool(info, T_("Diff"), KS_ACTION_HANDLER(actions, treeTableActionHgDiffSmart), HG_ENABLER(enablerHgDiffSmart),
            QStringLiteral("toolbar_images/diff.png"));
    addTool(info, T_("Commit History"), KS_ACTION_HANDLER(actions, treeTableActionHgLogHistory_Bg),
            HG_ENABLER(enablerHgLogHistory), QStringLiteral("toolbar_images/history.png"));

    QToolBar *state = addToolBar(T_("hg state"));
    all_toolbars.emplace_back(state);
    addTool(state, T_("Add"), KS_ACTION_HANDLER(actions, tableActionHgAdd_Bg), HG_CHANGES(enablerHgFilesAdd),
            QStringLiteral("toolbar_images/add.png"));
    state->addSeparator();
    addTool(state, T_("Revert"), KS_ACTION_HANDLER(actions, tableActionHgRevert_Bg), HG_CHANGES(enablerHgFilesRevert),
            QStringLiteral("toolbar_images/revert.png"));
    addTool(state, T_("Commit"), KS_ACTION_HANDLER(actions, treeActionHgCommit), HG_CHANGES(enablerHgCommit),
            QStringLiteral("toolbar_images/commit.png"));
    state->addSeparator();
    addTool(state, T_("Push"), KS_ACTION_HANDLER(actions, treeActionHgPush_Bg), HG_CHANGES(enablerHgPush),
            QStringLiteral("toolbar_images/push.png"));
    addTool(state, T_("Pull"), KS_ACTION_HANDLER(actions, treeActionHgPull_Bg), pullWhileIdle(),
            QStringLiteral("toolbar_images/pull.png"));
}

void HgMainWindowComponents::setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) {
    // The base class goes first, so the Hg sections are added below whatever entries it puts in
    // the menu.
    KsMainWindowComponents::setupTableContextMenu(menu, addMenu);
    HgMainWindowActions *actions = this->actions();
    menu->addSection(T_("Diff"));
    addMenu(menu, T_("Diff TIP vs. Working"), KS_ACTION_HANDLER(actions, tableActionHgDiffHeadVsWorking),
            HG_ENABLER(enablerHgDiffHeadVsWorking), QStringLiteral("toolbar_images/diff.png"));
    menu->addSeparator();
    addMenu(menu, T_("Annotate"), KS_ACTION_HANDLER(actions, tableActionHgAnnotate_Bg),
            HG_ENABLER(enablerTableHgAnnotate));
    menu->addSection(T_("Hg Actions"));
    addMenu(menu, T_("Revert"), KS_ACTION_HANDLER(actions, tableActionHgRevert_Bg), HG_CHANGES(enablerHgFilesRevert),
            QStringLiteral("toolbar_images/revert.png"));
    menu->addSeparator();
    addMenu(menu, T_("Delete…"), KS_ACTION_HANDLER(actions, tableActionHgDelete_Bg),
            ksChangesWorkingCopy(tableFilesExist()));
}

void HgMainWindowComponents::setupTreeContextMenu(QMenu *menu, const KsAddMenu &addMenu) {
    KsMainWindowComponents::setupTreeContextMenu(menu, addMenu);
    HgMainWindowActions *actions = this->actions();
    menu->addSection(T_("Diff"));
    // Uses the tree's own diff action, where the table's context menu uses the table one; the
    // enabler is the same for both.
    addMenu(menu, T_("Diff HEAD vs. Working"), KS_ACTION_HANDLER(actions, treeActionHgDiffHeadVsWorking),
            HG_ENABLER(enablerHgDiffHeadVsWorking), QStringLiteral("toolbar_images/diff.png"));
}

// Add-project steps.

void HgMainWindowComponents::addProjectPreInitWizardHandler(const QString &name, const std::optional<QString> &,
                                                            const QString &folder) {
    log->infoheader(ksFormat("Initialise Hg repository in %s", folder));
    const QString what = ksFormatNamed(T_("Init %(project)s"), {{QStringLiteral("project"), ksFmtValue(name)}});
    setStatusAction(what);
    if (progress)
        progress->start(T_("No progress available for hg"));
    // No project exists yet: the operation marks none busy.
    m_adds.begin(*this, what);
}

bool HgMainWindowComponents::addProjectInitWizardHandler_Bg(const QString &folder) {
    // Has to be created before cmdInit touches the folder, as it stands for the state beforehand.
    // Only the cancel branch uses it, and what undoCancelled returns becomes the result of this
    // step.
    const KsNewFolderGuard before(folder);
    auto project = HgProject::forInitOrClone(projectSetup());
    try {
        project->cmdInit(folder, actions()->callbacks());
    } catch (const KsCancelledError &cancelled) {
        return before.undoCancelled(cancelled);
    } catch (const KsHgLoginCancelled &) {
        actions()->logLoginCancelled(ksFormat("Initialise Hg repository in %s", folder));
        return false;
    } catch (const KsHgServerError &error) {
        log->error(ksFormat("Failed to init Hg repo %r", folder));
        log->error(ksFormat("hg error: %s", error.message()));
        return false;
    }
    return true;
}

void HgMainWindowComponents::addProjectPostInitWizardHandler() {
    m_adds.end();
    KsScmBackendComponents::addProjectPostInitWizardHandler();
}

void HgMainWindowComponents::addProjectPreCloneWizardHandler(const QString &name, const QString &url,
                                                             const QString &folder) {
    // The URL's password never reaches the log.
    log->infoheader(ksFormatNamed(
        T_("Cloning Hg repository %(url)s into %(path)s"),
        {{QStringLiteral("url"), ksFmtValue(ksMaskUrls(url))}, {QStringLiteral("path"), ksFmtValue(folder)}}));
    // The clone step builds this same text again for a cancelled login, so keep the two wordings
    // alike.
    const QString what = ksFormatNamed(T_("Clone %(project)s"), {{QStringLiteral("project"), ksFmtValue(name)}});
    setStatusAction(what);
    if (progress)
        progress->start(T_("No progress available for hg"));
    m_adds.begin(*this, what);
}

bool HgMainWindowComponents::addProjectCloneWizardHandler_Bg(const QString &name, const QString &url,
                                                             const QString &folder,
                                                             std::shared_ptr<KsScmSpecificState>) {
    const KsNewFolderGuard before(folder);
    // hg keeps the URL it cloned from in .hg/hgrc: it gets the URL without
    // the password, and the password through its prompt.
    const KsUrlLogin login = ksTakePasswordFromUrl(url);
    KsHgCallbacks callbacks = actions()->callbacks();
    if (login.password) {
        // Keeps the earlier handler before it is replaced, so that prompts other than user name
        // and password still reach it. The new handler captures login by value, because it has to
        // answer after this block has ended.
        const auto asked = callbacks.prompt_handler;
        callbacks.prompt_handler = [asked, login](const QString &prompt_url, const QString &realm,
                                                  const QString &prompt) -> std::optional<QString> {
            if (prompt == hg_password_prompt)
                return *login.password;
            if (prompt == hg_username_prompt)
                return login.username;
            return asked ? asked(prompt_url, realm, prompt) : std::optional<QString>(QString());
        };
    }
    try {
        auto project = HgProject::forInitOrClone(projectSetup());
        project->cmdClone(login.url, folder, callbacks);
    } catch (const KsCancelledError &cancelled) {
        return before.undoCancelled(cancelled);
    } catch (const KsHgLoginCancelled &) {
        actions()->logLoginCancelled(
            ksFormatNamed(T_("Clone %(project)s"), {{QStringLiteral("project"), ksFmtValue(name)}}));
        return false;
    } catch (const KsHgServerError &error) {
        // The parameter url still holds the password even though hg was given login.url, so it has
        // to be masked in each message that shows it.
        log->error(ksFormatNamed(
            T_("Failed to clone Hg repo from %(url)s into %(path)s"),
            {{QStringLiteral("url"), ksFmtValue(ksMaskUrls(url))}, {QStringLiteral("path"), ksFmtValue(folder)}}));
        log->error(ksFormat("hg error: %s", error.message()));
        return false;
    } catch (const HgCommandError &error) {
        // hg refused the clone (no such repository, a host it cannot
        // reach): its own words, not a traceback.
        log->error(ksFormatNamed(
            T_("Failed to clone Hg repo from %(url)s into %(path)s"),
            {{QStringLiteral("url"), ksFmtValue(ksMaskUrls(url))}, {QStringLiteral("path"), ksFmtValue(folder)}}));
        log->error(ksFormat("hg error: %s", ksHgRefusalText(error)));
        return false;
    }
    return true;
}

void HgMainWindowComponents::addProjectPostCloneWizardHandler() {
    m_adds.end();
    KsScmBackendComponents::addProjectPostCloneWizardHandler();
}
