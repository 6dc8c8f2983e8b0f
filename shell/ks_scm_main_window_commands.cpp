// The main window's menus, tool bars, context menus and its own commands.

#include "shell/ks_scm_main_window.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_on_worker.h"
#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_preferences_dialog.h"
#include "shell/ks_scm_table_view.h"
#include "shell/ks_scm_tree_model.h"
#include "shell/ks_scm_tree_view.h"
#include "shell/ks_project_settings_dialog.h"
#include "shell/ks_scm_version.h"

#include "foundation/ks_dialog.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QActionGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

namespace {
// The menu bar, the tool bars and the context menus share these names, so a command shows the same
// picture wherever it is offered.
const QString icon_terminal = QStringLiteral("toolbar_images/terminal.png");
const QString icon_file_browser = QStringLiteral("toolbar_images/file_browser.png");
const QString icon_edit = QStringLiteral("toolbar_images/edit.png");
const QString icon_open = QStringLiteral("toolbar_images/open.png");

}  // namespace

// Menus appear in the order of the calls below, so moving a block moves its menu. The lambdas
// capture the window and look up table_view when the entry is picked, not when the menu is built.
void KsScmMainWindow::setupMenuBar(QMenuBar *menu_bar) {
    QMenu *menu_file = menu_bar->addMenu(T_("&File"));
    // The role lets Qt move the entry on macOS to the application menu, whatever its translated
    // text says. Exit and About carry roles for the same reason.
    _addMenu(menu_file, T_("&Preferences…"), KsHandler<>([this] { appActionPreferences(); }), {}, {}, {}, nullptr,
             QAction::PreferencesRole);
    _addMenu(menu_file, T_("View Log"), KsHandler<>([this] { appActionViewLog(); }));
    _addMenu(menu_file, T_("E&xit"), KsHandler<>([this] { close(); }), {}, {}, {}, nullptr, QAction::QuitRole);

    QMenu *menu_view = menu_bar->addMenu(T_("&View"));
    _addMenu(menu_view, T_("Show Controlled and Changed files"),
             KsHandler<bool>([this](bool state) { table_view->setShowControlledAndChangedFiles(state); }), {}, {},
             KS_STATE_HANDLER(table_view, checkerShowControlledAndChangedFiles));
    _addMenu(menu_view, T_("Show Controlled and Not Changed files"),
             KsHandler<bool>([this](bool state) { table_view->setShowControlledAndNotChangedFiles(state); }), {}, {},
             KS_STATE_HANDLER(table_view, checkerShowControlledAndNotChangedFiles));
    _addMenu(menu_view, T_("Show Uncontrolled files"),
             KsHandler<bool>([this](bool state) { table_view->setShowUncontrolledFiles(state); }), {}, {},
             KS_STATE_HANDLER(table_view, checkerShowUncontrolledFiles));
    _addMenu(menu_view, T_("Show Ignored files"),
             KsHandler<bool>([this](bool state) { table_view->setShowIgnoredFiles(state); }), {}, {},
             KS_STATE_HANDLER(table_view, checkerShowIgnoredFiles));
    menu_view->addSeparator();
    // The group is exclusive: checking one diff mode unchecks the others, and at most one of the
    // entries added to it carries the mark.
    diff_group = new QActionGroup(this);
    diff_group->setExclusive(true);
    _addMenu(menu_view, T_("Unified diff"), KsHandler<bool>([this](bool state) { setDiffUnified(state); }), {}, {},
             KS_STATE_HANDLER(this, checkerDiffUnified), diff_group);
    // The entry is made only where side by side diffs are available; otherwise
    // action_diff_side_by_side keeps its null, so test the pointer before using it.
    if (have_side_by_side())
        action_diff_side_by_side = _addMenu(menu_view, T_("Side by side diff"),
                                            KsHandler<bool>([this](bool state) { setDiffSideBySide(state); }), {}, {},
                                            KS_STATE_HANDLER(this, checkerDiffSideBySide), diff_group);
    // Asked once, while the menus are built. Both shell_commands and shell_context are
    // dereferenced here, so they must be set before this method runs. Without Meld,
    // action_diff_meld stays null.
    if (shell_commands->hasMeld(*shell_context))
        action_diff_meld =
            _addMenu(menu_view, T_("Meld diff"), KsHandler<bool>([this](bool state) { setDiffMeld(state); }), {}, {},
                     KS_STATE_HANDLER(this, checkerDiffMeld), diff_group);
    menu_view->addSeparator();
    _addMenu(menu_view, T_("Clear Log Messages"), KsHandler<>([this] { scm_app->clearLogMessages(); }));

    menu_favorites = menu_bar->addMenu(T_("Favorites"));
    _addMenu(menu_favorites, T_("Add Favorite…"), KsHandler<>([this] { appActionAddFavorite(); }),
             KS_STATE_HANDLER(this, enablerAddFavorite));
    _addMenu(menu_favorites, T_("Remove Favorite…"), KsHandler<>([this] { appActionRemoveFavorite(); }),
             KS_STATE_HANDLER(this, enablerEditOrRemoveFavorite));
    _addMenu(menu_favorites, T_("Edit Favorite…"), KsHandler<>([this] { appActionEditFavorite(); }),
             KS_STATE_HANDLER(this, enablerEditOrRemoveFavorite));
    // The fixed entries and this separator come first, and setupMenuFavorites runs after them. It
    // is also called when a project is deleted.
    menu_favorites->addSeparator();
    setupMenuFavorites();

    QMenu *menu_folder = menu_bar->addMenu(T_("F&older Actions"));
    _addMenu(menu_folder, T_("&Command Shell"), KsHandler<>([this] { treeActionShell(); }),
             KS_STATE_HANDLER(this, enablerFolderExists), icon_terminal);
    _addMenu(menu_folder, T_("&File Browser"), KsHandler<>([this] { treeActionFileBrowse(); }),
             KS_STATE_HANDLER(this, enablerFolderExists), icon_file_browser);

    QMenu *menu_files = menu_bar->addMenu(T_("File &Actions"));
    _addMenu(menu_files, T_("Edit"), KsHandler<>([this] { table_view->tableActionEdit(); }),
             KS_STATE_HANDLER(table_view, enablerTableFilesExists), icon_edit);
    _addMenu(menu_files, T_("Open"), KsHandler<>([this] { table_view->tableActionOpen(); }),
             KS_STATE_HANDLER(table_view, enablerTableFilesExists), icon_open);

    // The backends add their menus here, in registry order, which puts them between File Actions
    // and Project.
    for (auto &[name, components] : all_ui_components)
        components->setupMenuBar(menu_bar, KsAddMenu(this));

    QMenu *menu_project = menu_bar->addMenu(T_("&Project"));
    // This handler returns the coroutine's task instead of dropping it. Settings below returns
    // nothing, because projectActionSettings starts its coroutine itself.
    _addMenu(menu_project, T_("Add…"), KsHandler<>([this] { return projectActionAdd_Bg(); }));
    _addMenu(menu_project, T_("Settings…"), KsHandler<>([this] { projectActionSettings(); }),
             KS_STATE_HANDLER(this, enablerIsProject));
    _addMenu(menu_project, T_("Delete"), KsHandler<>([this] { projectActionDelete(); }),
             KS_STATE_HANDLER(this, enablerIsProject));

    QMenu *menu_help = menu_bar->addMenu(T_("&Help"));
    _addMenu(menu_help, T_("&User Guide…"), KsHandler<>([this] { appActionUserGuide(); }));
    _addMenu(menu_help, T_("&About…"), KsHandler<>([this] { appActionAbout(); }), {}, {}, {}, nullptr,
             QAction::AboutRole);
}

// The call order gives the bars their order: the backends' left bars, the common tree and table
// bars, then the backends' right bars. Each backend is therefore visited twice, before and after
// the common ones.
void KsScmMainWindow::setupToolBar() {
    for (auto &[name, components] : all_ui_components)
        components->setupToolBarAtLeft(KsAddToolBar(this), KsAddTool(this));

    tool_bar_tree = _addToolBar(T_("tree"));
    _addTool(tool_bar_tree, T_("Command Shell"), KsHandler<>([this] { treeActionShell(); }),
             KS_STATE_HANDLER(this, enablerFolderExists), icon_terminal);
    _addTool(tool_bar_tree, T_("File Browser"), KsHandler<>([this] { treeActionFileBrowse(); }),
             KS_STATE_HANDLER(this, enablerFolderExists), icon_file_browser);

    tool_bar_table = _addToolBar(T_("table"));
    _addTool(tool_bar_table, T_("Edit"), KsHandler<>([this] { table_view->tableActionEdit(); }),
             KS_STATE_HANDLER(table_view, enablerTableFilesExists), icon_edit);
    _addTool(tool_bar_table, T_("Open"), KsHandler<>([this] { table_view->tableActionOpen(); }),
             KS_STATE_HANDLER(table_view, enablerTableFilesExists), icon_open);

    for (auto &[name, components] : all_ui_components)
        components->setupToolBarAtRight(KsAddToolBar(this), KsAddTool(this));
}

// Builds two menus per backend, one for the tree and one for the table. The common entries go in
// first and the backend appends its own below them. The window is the parent of the menus and so
// deletes them; the backend is handed a plain pointer.
void KsScmMainWindow::setupContextMenus() {
    for (auto &[name, components] : all_ui_components) {
        auto *menu = new QMenu(this);
        menu->addSection(T_("Folder Actions"));
        _addMenu(menu, T_("&Command Shell"), KsHandler<>([this] { treeActionShell(); }),
                 KS_STATE_HANDLER(this, enablerFolderExists), icon_terminal);
        _addMenu(menu, T_("&File Browser"), KsHandler<>([this] { treeActionFileBrowse(); }),
                 KS_STATE_HANDLER(this, enablerFolderExists), icon_file_browser);
        components->setupTreeContextMenu(menu, KsAddMenu(this));
    }
    for (auto &[name, components] : all_ui_components) {
        auto *menu = new QMenu(this);
        menu->addSection(T_("File Actions"));
        _addMenu(menu, T_("Edit"), KsHandler<>([this] { table_view->tableActionEdit(); }),
                 KS_STATE_HANDLER(table_view, enablerTableFilesExists), icon_edit);
        _addMenu(menu, T_("Open"), KsHandler<>([this] { table_view->tableActionOpen(); }),
                 KS_STATE_HANDLER(table_view, enablerTableFilesExists), icon_open);
        components->setupTableContextMenu(menu, KsAddMenu(this));
    }
}

// ---- enablers and checkers

bool KsScmMainWindow::enablerFolderExists() const {
    // With no row selected the node is null and the folder commands are off; the same holds for a
    // row whose absolute path is empty.
    const ScmProjectTreeNodePtr node = selectedScmProjectTreeNode();
    return node && !node->absolutePath().isEmpty();
}

// A project's top row has the relative path "."; a row for a subfolder such as "src" fails the
// test, so Settings and Delete are off there. A top row without a project object passes, since
// there are no settings runs to ask about.
bool KsScmMainWindow::enablerIsProject() const {
    const ScmProjectTreeNodePtr node = selectedScmProjectTreeNode();
    // Its settings change the record: no other change of it meanwhile.
    return node && node->relativePath() == u"." && !(node->project() && settingsRun(*node->project()));
}

// The marks are read from the view preferences, the same place the setters below write to, so the
// menu holds no second copy of the diff mode.
bool KsScmMainWindow::checkerDiffUnified() const { return scm_app->prefs->view->isDiffUnified(); }
bool KsScmMainWindow::checkerDiffSideBySide() const { return scm_app->prefs->view->isDiffSideBySide(); }
bool KsScmMainWindow::checkerDiffMeld() const { return scm_app->prefs->view->isDiffMeld(); }

// The entry losing its mark runs its handler too: only the picked one sets.
void KsScmMainWindow::setDiffUnified(bool state) {
    if (state)
        scm_app->prefs->view->setDiffUnified();
}
void KsScmMainWindow::setDiffSideBySide(bool state) {
    if (state)
        scm_app->prefs->view->setDiffSideBySide();
}
void KsScmMainWindow::setDiffMeld(bool state) {
    if (state)
        scm_app->prefs->view->setDiffMeld();
}

// ---- commands

void KsScmMainWindow::appActionPreferences() {
    KsScmPreferencesDialog dialog(scm_app, this);
    // Anything but OK leaves here with the preferences untouched. After OK the dialog's values
    // must be taken over before writePreferences runs, or the old ones would be written.
    if (dialog.exec() != QDialog::Accepted)
        return;
    dialog.savePreferences();
    writePreferences();
}

void KsScmMainWindow::appActionViewLog() {
    shell_commands->editFile(*shell_context, ks_platform::getHomeFolder(), {ks_platform::getLogFilename()});
}

// The folder comes from the table view, while the entry's enabler asks the tree's node. The
// optional covers the case where the table has no folder: nothing is started then.
void KsScmMainWindow::treeActionShell() {
    if (const std::optional<QString> folder = table_view->selectedAbsoluteFolder())
        shell_commands->commandShell(*shell_context, *folder);
}

void KsScmMainWindow::treeActionFileBrowse() {
    if (const std::optional<QString> folder = table_view->selectedAbsoluteFolder())
        shell_commands->fileBrowser(*shell_context, *folder);
}

void KsScmMainWindow::appActionUserGuide() {
    ksOpenUserGuide(*log, ks_platform::getDocUserGuide(), [](const QUrl &url) { return QDesktopServices::openUrl(url); });
}

// The opener is a parameter, so the two failures can be told apart without a desktop. A missing
// file is logged as an error and open is not called; an opener that returns false gives a warning
// with the path.
void ksOpenUserGuide(ThreadSafeLogFacade &log, const QString &path, const std::function<bool(const QUrl &)> &open) {
    if (!QFileInfo::exists(path)) {
        log.error(ksFormat("Expected user guide %s to exist", path));
        return;
    }
    // fromLocalFile gives the path a file: scheme and escapes it as needed; a bare path made into
    // a URL would have no scheme to find a handler by.
    if (!open(QUrl::fromLocalFile(path)))
        log.warning(ksFormat(T_("No program opens the user guide here: it is the file %s"), path));
}

// Builds the text apart from the message box that shows it: name and version, commit, build facts,
// then a block per backend.
QStringList KsScmMainWindow::aboutLines() const {
    const QString name = scm_app->app_name_parts.join(u' ');
    QStringList lines;
    lines << ksFormat("%s %d.%d.%d", name, ks_scm_version::major, ks_scm_version::minor, ks_scm_version::patch);
    lines << ksFormat("(%s)", ks_scm_version::commit());
    lines << QString();
    lines << ksFormat(T_("Built with g++ %s, C++ %d"), QString::fromLatin1(__VERSION__), long(__cplusplus));
    // qVersion() is the Qt library loaded at run time, QT_VERSION_STR the one compiled against;
    // the two can differ where Qt is a shared library.
    lines << ksFormat(T_("Qt %s (built with %s)"), QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    // An empty line goes before each backend's text, so the blocks stay apart however many
    // backends are loaded.
    for (const auto &[scm_name, components] : all_ui_components) {
        lines << QString();
        lines << components->about();
    }
    return lines;
}

void KsScmMainWindow::appActionAbout() {
    QMessageBox box(QMessageBox::Information, ksFormat(T_("About %s"), scm_app->app_name_parts.join(u' ')),
                    aboutLines().join(u'\n'), QMessageBox::Close, this);
    ksRunModal(box);
}

KsTask<void> KsScmMainWindow::projectActionAdd_Bg() { co_await ksProjectActionAdd_Bg(scm_app, this); }

// The row is removed by the name it had before the change, as the record may carry a new one by
// now. Sorting is off in between, so that rows do not move between adding the project and
// selecting it, and comes back on at the end.
void KsScmMainWindow::reAddProject(const std::shared_ptr<Project> &prefs_project, const QString &old_name) {
    setTreeSorting(false);
    tree_model->delProject(old_name);
    tree_model->addProject(prefs_project);
    makeCurrent(tree_model->indexFromProject(*prefs_project));
    setTreeSorting(true);
}

// Checks that settings can be shown, takes copies of what the run needs, and starts
// projectSettings_Bg. It returns before the dialog is finished with, so the selection may change
// while the run goes on.
void KsScmMainWindow::projectActionSettings() {
    const ScmProjectTreeNodePtr node = selectedScmProjectTreeNode();
    const ScmProjectPtr node_project = node ? node->project() : nullptr;
    if (!node_project || !active_scm_type)
        return;
    // The logo buttons have no enabler: one settings run per project.
    if (settingsRun(*node_project))
        return;
    // The project given to the dialog is the table's, while the name and the path are those of the
    // tree's node.
    const ScmProjectPtr project = table_view->selectedScmProject();
    const QString old_name = node_project->projectName();
    const std::shared_ptr<Project> record = scm_app->prefs->getProject(old_name);
    // A placeholder of a backend that is not loaded has no settings dialog.
    bool loaded = false;
    // The check must come before the coroutine starts, since that calls through the result of
    // getScmFactory for this type without testing it.
    for (const auto &factory : scm_app->all_factories)
        loaded = loaded || factory->scmName() == *active_scm_type;
    if (!loaded) {
        log->error(ksFormat("Unsupported project type %r", *active_scm_type));
        return;
    }
    const QString scm_type = *active_scm_type;
    const QString path = node_project->projectPath();
    // Captured by value: this function's locals are gone by the time the coroutine resumes.
    KsHandler<> handler([this, record, project, old_name, scm_type,
                         path] { return projectSettings_Bg(record, project, old_name, scm_type, path); },
                        QStringLiteral("projectSettings_Bg"));
    // wrapWithThreadSwitcher returns a callable; the trailing parentheses run it at once.
    scm_app->wrapWithThreadSwitcher(std::move(handler), QStringLiteral("project settings"))();
}

// Compares cleaned paths, as SettingsRunning stores them: "/work/demo/" and "/work/x/../demo" both
// become "/work/demo". Both sides must clean the path in the same way, or a running dialog would
// not be found.
bool KsScmMainWindow::settingsRun(const ScmProject &project) const {
    return m_settings_running.contains(QDir::cleanPath(project.projectPath()));
}

namespace {

// While it lives, the project's entries that change its record are off.
class SettingsRunning {
public:
    SettingsRunning(KsScmMainWindow *window, QSet<QString> &running, QString path)
        : m_window(window), m_running(running), m_path(QDir::cleanPath(std::move(path))) {
        // The set changes before the refresh, because the enablers read it; the destructor keeps
        // the same order.
        m_running.insert(m_path);
        m_window->updateActionEnabledStates();
    }
    // m_running refers to a member of the window, so once the window is gone the set is gone too
    // and must not be touched.
    ~SettingsRunning() {
        if (!m_window)
            return;
        m_running.remove(m_path);
        m_window->updateActionEnabledStates();
    }
    // A copy's destructor would take the path out while the first object still runs.
    SettingsRunning(const SettingsRunning &) = delete;
    SettingsRunning &operator=(const SettingsRunning &) = delete;

private:
    // Becomes null when the window is destroyed, which can happen while the coroutine waits.
    QPointer<KsScmMainWindow> m_window;
    QSet<QString> &m_running;
    QString m_path;
};

// The line of a run of writes that was cut short: what it wrote and what
// it did not, the record's changes among the latter.
QString cutShortLine(const QString &what, bool cancelled, const QStringList &written, const QStringList &not_written) {
    const QString done = written.join(QStringLiteral(", ")), left = not_written.join(QStringLiteral(", "));
    if (cancelled)
        return ksFormat(T_("Cancelled: %s. Written: %s. Not written: %s"), what, done, left);
    if (written.isEmpty())
        return ksFormat(T_("%s failed. Not written: %s"), what, left);
    return ksFormat(T_("%s failed. Written: %s. Not written: %s"), what, done, left);
}

}  // namespace

// Runs in three stages: the reads on the worker, the dialog, then the tool's writes on the worker.
// The record, the preferences file and the tree follow last. The window or the project can go away
// during each wait, so both are checked again after it.
KsTask<void> KsScmMainWindow::projectSettings_Bg(std::shared_ptr<Project> record, ScmProjectPtr project,
                                                 QString old_name, QString scm_type, QString path) {
    // Tells after a wait whether the window still exists; nothing of this object may be used
    // before that is known.
    const QPointer<QObject> alive(this);
    // Declared ahead of the dialog, so it is destroyed after it: the entries stay off until the
    // dialog object is gone.
    const SettingsRunning running(this, m_settings_running, path);
    std::unique_ptr<ProjectSettingsDialog> dialog =
        scm_app->getScmFactory(scm_type)->projectSettingsDialog(scm_app, this, record, project);
    if (!dialog)
        co_return;
    ProjectSettingsDialog *const shown = dialog.get();
    KsMainWindowComponents *components = uiComponents(scm_type);
    const QString what = ksFormat(T_("Settings %s"), old_name);
    {
        // The tool may wait (a hook, a held configuration): Cancel ends the
        // reads and no dialog opens.
        std::optional<KsScmOperation> operation;
        // A backend without ui_actions gets no operation; the token is then null and the reads
        // still run, but with nothing to cancel them by.
        if (components && components->ui_actions)
            operation.emplace(KsScmOperation::ReadsOnly{}, *components->ui_actions, project, what);
        const KsCancelTokenPtr token = operation ? operation->token() : nullptr;
        // A named local, so that it lives in the coroutine's frame across the wait. An exception
        // from the reads leaves the coroutine here, before the dialog opens. The block's end
        // destroys the operation, so none is held while the user fills in the dialog.
        const auto read = [shown] { shown->readSettings_Bg(); };
        co_await ksScmOnWorker(token, read);
    }
    // A project that went meanwhile has no settings to show.
    if (!alive || !hasRecord(record) || dialog->exec() != QDialog::Accepted)
        co_return;
    // The tool writes first; the record changes only once every write
    // landed, so that a cut-short run leaves it as it was.
    const std::shared_ptr<KsSettingsWrites> writes = dialog->toolWrites();
    // Taken before the writes start, so a cut-short run can name the record's changes among those
    // not made.
    const QStringList record_changes = dialog->recordChanges();
    // With nothing for the tool to write, the worker and the operation are skipped and the record
    // is updated directly.
    if (!writes->empty()) {
        // The failure is kept and handled below the block, after the operation has been destroyed.
        std::exception_ptr failure;
        bool cancelled = false;
        {
            std::optional<KsScmOperation> operation;
            if (components && components->ui_actions)
                // The project is added again once its record changed.
                operation.emplace(KsScmOperation::ReadsOnly{}, *components->ui_actions, project, what);
            const KsCancelTokenPtr token = operation ? operation->token() : nullptr;
            // The lambda holds its own reference to the writes, which are asked again afterwards
            // for what landed.
            const auto run = [writes] { writes->run(); };
            try {
                co_await ksScmOnWorker(token, run);
            } catch (const KsCancelledError &) {
                // The cancel has to be caught ahead of the general handler, because its outcome
                // differs: a warning and a normal end instead of an error.
                failure = std::current_exception();
                cancelled = true;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure) {
            const QStringList written = writes->written();
            // Nothing written: the plain line of the cancel is true.
            if (cancelled && written.isEmpty())
                std::rethrow_exception(failure);
            // The record's changes count as not written, since updateRecord has not run at this
            // point. If one of three writes landed, the line names that one as written and lists
            // the rest together with the record's changes.
            const QString line = cutShortLine(what, cancelled, written, writes->notWritten() + record_changes);
            if (cancelled) {
                log->warning(line);
                co_return;
            }
            log->error(line);
            // The line above says what was written; the exception is passed on as well, so that
            // the caller learns of the failure and its cause.
            std::rethrow_exception(failure);
        }
    }
    // The writes may have taken a while, and the project may have been removed meanwhile; updating
    // its record would then bring a deleted project back into the tree.
    if (!alive || !hasRecord(record))
        co_return;
    // The order matters: the record changes first, then the preferences are written with it, and
    // the tree row is rebuilt from it, found by its old name.
    dialog->updateRecord();
    writePreferences();
    reAddProject(record, old_name);
}

// Compares the pointers, not the names: a project deleted and added again under the same name has
// a new record, and a run begun for the old one must stop.
bool KsScmMainWindow::hasRecord(const std::shared_ptr<Project> &record) const {
    for (const auto &each : scm_app->prefs->getAllProjects())
        if (each == record)
            return true;
    return false;
}

// Asks first, then takes the project out of the preferences, and last out of the tree. The name is
// copied beforehand because both removals go by it.
void KsScmMainWindow::projectActionDelete() {
    const ScmProjectTreeNodePtr node = selectedScmProjectTreeNode();
    const ScmProjectPtr project = node ? node->project() : nullptr;
    if (!project)
        return;
    const QString name = project->projectName();
    QMessageBox box(QMessageBox::Question, T_("Confirm Delete Project"),
                    ksFormat(T_("Are you sure you wish to delete project %s"), name),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Enter on the question keeps the project.
    box.setDefaultButton(QMessageBox::No);
    if (ksRunModal(box) != QMessageBox::Yes)
        return;
    scm_app->prefs->delProject(name);
    // The favourites menu is set up again once the project has left the preferences, and before
    // they are written.
    setupMenuFavorites();
    writePreferences();
    updateEnableStates();
    tree_model->delProject(name);
    // The deleted row was the selected one, so another has to be made current: the first
    // project's.
    makeCurrent(tree_model->getFirstProjectIndex());
}

bool KsScmMainWindow::enablerBranchBox() const {
    // A null table view counts as no project, and without a project the box stays on. With one, it
    // is on if the project does not refuse a switch and no operation runs on it.
    const ScmProjectPtr project = table_view ? table_view->selectedScmProject() : nullptr;
    // A branch switch changes the working copy too.
    return !project || (project->branchSwitchRefusal().isEmpty() && !workingCopyBusy());
}

// Runs on a change of the box's index, whoever caused it. The first test drops changes made while
// the box is being filled or a project switch is pending, and an index outside the list, such as
// the -1 of an empty box.
void KsScmMainWindow::branchChanged(int index) {
    if (singleton_update_branches_running || projectSwitchPending() || index < 0 || index >= branches_ctrl->count())
        return;
    const ScmProjectPtr project = table_view->selectedScmProject();
    if (!project)
        return;
    const QString branch = branches_ctrl->itemText(index);
    // The branch the box was filled with: asking the tool here would wait
    // on it.
    if (branch == project->branchBoxEntries().second)
        return;
    // The box already shows the new pick at this point, so after a refusal updateBranches is
    // called to bring it back in line with the project.
    if (const QString refusal = project->branchSwitchRefusal(); !refusal.isEmpty()) {
        log->error(refusal);
        updateBranches();
        return;
    }
    log->infoheader(ksFormat(T_("Switching to branch %s"), branch));
    // The project and the branch are copied into the handler, so a later selection or a refilled
    // box does not change what is switched.
    KsHandler<> handler([this, project, branch] { return switchToBranch_Bg(project, branch); },
                        QStringLiteral("switchToBranch_Bg"));
    scm_app->wrapWithThreadSwitcher(std::move(handler), QStringLiteral("branch switch"))();
}

// Runs the checkout on the worker, keeps any failure, lets the operation end, and only then throws
// the failure on. Without ui_actions there is no operation, and the checkout runs with a null
// token.
KsTask<void> KsScmMainWindow::switchToBranch_Bg(ScmProjectPtr project, QString branch) {
    // A checkout runs the user's hooks and filters: on the worker, as an
    // operation of the project, under the backend's wiring.
    KsMainWindowComponents *components = uiComponents(project->scmType());
    std::optional<KsScmOperation> operation;
    if (components && components->ui_actions)
        operation.emplace(*components->ui_actions, project, ksFormat(T_("Switch to branch %s"), branch));
    // Named, not temporaries of the co_await: the compiler's coroutines do
    // not keep every temporary of an awaited call safely.
    const KsCancelTokenPtr token = operation ? operation->token() : nullptr;
    // Capturing by reference works here because project and branch are parameters of the
    // coroutine: they live in its frame, which lasts through the wait.
    const auto checkout = [&] { project->switchToBranch(branch); };
    // C++ does not allow co_await inside a catch handler, so the exception is carried out of it
    // for end_Bg to be awaited afterwards.
    std::exception_ptr failure;
    try {
        co_await ksScmOnWorker(token, checkout);
    } catch (...) {
        failure = std::current_exception();
    }
    // The files, folders and branch shown are the switched working copy's,
    // also after a checkout that failed half-way; a cancel's line comes
    // before them.
    if (operation)
        failure = co_await operation->end_Bg(failure);
    // With an operation, this is what end_Bg returned, not necessarily the checkout's own
    // exception; a null result means there is nothing left to report.
    if (failure)
        std::rethrow_exception(failure);
}
