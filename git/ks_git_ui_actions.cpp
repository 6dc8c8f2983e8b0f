// The git actions' selection, enablers, file operations and diffs.
#include "git/ks_git_ui_actions.h"
#include "git/ks_git_rebase.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_error_report.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_on_worker.h"
#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_common_dialogs.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

// Makes a callback that a worker can call although the handler belongs to the foreground: the
// arguments are handed to deferRunInForeground, and the handler is called from the function posted
// there.
KsGitRemoteProgressCallback ksGitPostedProgress(KsApp *app, QPointer<QObject> alive,
                                                KsGitRemoteProgressCallback handler) {
    using Posted = std::function<void(bool, bool, QString, std::optional<double>, std::optional<double>, QString)>;
    Posted post =
        app->deferRunInForeground(Posted([alive, handler](bool b, bool e, QString stage, std::optional<double> cur,
                                                          std::optional<double> max, QString msg) {
                                      // Tested when the posted call runs, not when it is posted. A
                                      // QPointer reads as null once its object is destroyed, so a
                                      // report that comes too late is dropped.
                                      if (alive)
                                          handler(b, e, stage, cur, max, msg);
                                  }),
                                  QStringLiteral("progress"));
    // The strings arrive by reference but post takes them by value, so a call that runs later does
    // not read a string its sender has already let go.
    return [post](bool b, bool e, const QString &stage, std::optional<double> cur, std::optional<double> max,
                  const QString &msg) { post(b, e, stage, cur, max, msg); };
}

// The same wrapping as ksGitPostedProgress for a callback with a single report. The report is
// copied into the posted call, so the sender's object may go before the handler runs.
template <typename Info>
std::function<void(const Info &)> ksGitPostedInfo(KsApp *app, QPointer<QObject> alive,
                                                  std::function<void(const Info &)> handler) {
    std::function<void(Info)> post = app->deferRunInForeground(std::function<void(Info)>([alive, handler](Info info) {
                                                                   if (alive)
                                                                       handler(info);
                                                               }),
                                                               QStringLiteral("info"));
    return [post](const Info &info) { post(info); };
}

// The body of the template is in this .cpp, so a further type of report needs its own
// instantiation here; without it, its use from another source file does not link.
template std::function<void(const KsGitPushInfo &)> ksGitPostedInfo<KsGitPushInfo>(
    KsApp *, QPointer<QObject>, std::function<void(const KsGitPushInfo &)>);
template std::function<void(const KsGitFetchInfo &)> ksGitPostedInfo<KsGitFetchInfo>(
    KsApp *, QPointer<QObject>, std::function<void(const KsGitFetchInfo &)>);

GitMainWindowActions::GitMainWindowActions(KsScmFactoryABC *factory_)
    : KsMainWindowActions(QStringLiteral("git"), factory_,
                          [](KsScmDebug &debug) -> KsDebugOption & { return debug.debugLogGitUi; }) {}

// Null when there is no main window or when it does not implement this interface, so the result
// has to be tested before use.
KsGitIncludedFilesHost *GitMainWindowActions::includedFilesHost() const {
    return dynamic_cast<KsGitIncludedFilesHost *>(main_window);
}

KsGitLogHistoryHost *GitMainWindowActions::logHistoryHost() const {
    return dynamic_cast<KsGitLogHistoryHost *>(main_window);
}

std::shared_ptr<GitProject> GitMainWindowActions::selectedGitProject() const { return selectedProjectAs<GitProject>(); }

ScmProjectTreeNodePtr GitMainWindowActions::selectedGitProjectTreeNode() const {
    return selectedTreeNodeOf<GitProject>();
}

// Enablers. What they read of HEAD and the upstream is the last scan's, so
// that the pass runs no git; a folder that is not a working copy reads as
// one without commits or upstream.

bool GitMainWindowActions::rebaseRunningForSelected() const {
    // Without a selected git project the answer is false, which does not mean that an action may
    // run: enablers that need a project test for one themselves, as enablerGitStashPop does.
    auto project = selectedGitProject();
    return project && ksGitRebaseRunning(project->projectPath());
}

bool GitMainWindowActions::scanFailedForSelected() const {
    auto project = selectedGitProject();
    return project && project->lastScanFailed();
}

// True means that the caller must stop, and that the user has been told why in the log. A null
// project gives false, so the caller still has to deal with having no project.
bool GitMainWindowActions::refusedWhileRebasing(const std::shared_ptr<GitProject> &project) const {
    if (!project || !ksGitRebaseRunning(project->projectPath()))
        return false;
    log->error(ksFormat(T_("A rebase of %s is running: try again when it has ended"), project->projectName()));
    return true;
}

// The states that pred sees are those of the last scan, so a failed scan disables the action
// whatever they say. A running rebase does the same.
bool GitMainWindowActions::enablerFiles(const std::function<bool(const KsGitFileState &)> &pred) const {
    return ksEnablerFiles<KsGitFileState>(*this, pred) && !rebaseRunningForSelected() && !scanFailedForSelected();
}

bool GitMainWindowActions::enablerGitFilesExist() const {
    return table_view && table_view->enablerTableFilesExists() && !rebaseRunningForSelected() &&
           !scanFailedForSelected();
}

// Unlike enablerFiles, this does not ask about a rebase: a diff runs as an operation that reads,
// so it stays available while one is running.
bool GitMainWindowActions::enablerDiff(const std::function<bool(const KsGitFileState &)> &pred) const {
    if (scanFailedForSelected())
        return false;
    return ksEnablerDiff<KsGitFileState>(
        *this,
        [this] {
            auto project = selectedGitProject();
            // A repository without commits has no HEAD to compare with.
            return project && project->headState()->has_commits;
        },
        pred);
}

bool GitMainWindowActions::enablerGitFilesStage() const {
    return enablerFiles([](const KsGitFileState &s) { return s.canStage(); });
}

bool GitMainWindowActions::enablerGitFilesUnstage() const {
    return enablerFiles([](const KsGitFileState &s) { return s.canUnstage(); });
}

bool GitMainWindowActions::enablerGitFilesRevert() const {
    return enablerFiles([](const KsGitFileState &s) { return s.canRevert(); });
}

bool GitMainWindowActions::enablerGitDiffHeadVsWorking() const {
    return enablerDiff([](const KsGitFileState &s) { return s.canDiffHeadVsWorking(); });
}

bool GitMainWindowActions::enablerGitDiffStagedVsWorking() const {
    return enablerDiff([](const KsGitFileState &s) { return s.canDiffStagedVsWorking(); });
}

bool GitMainWindowActions::enablerGitDiffHeadVsStaged() const {
    return enablerDiff([](const KsGitFileState &s) { return s.canDiffHeadVsStaged(); });
}

// One pair of sides that can be compared is enough. Which pair is then shown is decided in
// diffFile, so a pair added here has to be added there too.
bool GitMainWindowActions::enablerGitDiffSmart() const {
    return enablerDiff([](const KsGitFileState &s) {
        return s.canDiffStagedVsWorking() || s.canDiffHeadVsStaged() || s.canDiffHeadVsWorking();
    });
}

bool GitMainWindowActions::enablerGitStashSave() const {
    auto project = selectedGitProject();
    return project && project->numModifiedFiles() != 0 && !rebaseRunningForSelected();
}

// Whether there is a stash to pop is not asked here, since finding out would mean running git in
// the enabler pass.
bool GitMainWindowActions::enablerGitStashPop() const {
    return bool(selectedGitProject()) && !rebaseRunningForSelected();
}

// Either count is enough: 0 staged and 3 modified files enable the action.
bool GitMainWindowActions::enablerGitCommit() const {
    auto project = selectedGitProject();
    return project && (project->numStagedFiles() != 0 || project->numModifiedFiles() != 0) &&
           !rebaseRunningForSelected();
}

bool GitMainWindowActions::enablerGitPush() const {
    auto project = selectedGitProject();
    return project && project->headState()->can_push;
}

// Without an upstream there is nothing to pull from. A running rebase disables the pull, while
// enablerGitPush does not ask about one.
bool GitMainWindowActions::enablerGitPull() const {
    auto project = selectedGitProject();
    return project && !rebaseRunningForSelected() && project->headState()->tracking_branch_name.has_value();
}

bool GitMainWindowActions::enablerTableGitAnnotate() const {
    return main_window && main_window->isScmTypeActive(scm_type) && !scanFailedForSelected();
}

// Diffs. Every text git gives is read on the worker (a clean filter may run
// for the working file); the window is shown on the GUI thread.

KsTask<void> GitMainWindowActions::treeTableActionGitDiffSmart() {
    // The two handlers are temporaries of the co_await expression, so they live until the awaited
    // task is done.
    co_await treeOrTable_Bg(KsHandler<>([this] { return treeActionGitDiffSmart(); }),
                            KsHandler<>([this] { return tableActionGitDiffSmart(); }));
}

KsTask<void> GitMainWindowActions::treeTableActionGitDiffHeadVsWorking() {
    co_await treeOrTable_Bg(KsHandler<>([this] { return treeActionGitDiffHeadVsWorking(); }),
                            KsHandler<>([this] { return tableActionGitDiffHeadVsWorking(); }));
}

KsTask<void> GitMainWindowActions::treeTableActionGitDiffStagedVsWorking() {
    co_await treeOrTable_Bg(KsHandler<>([this] { return treeActionGitDiffStagedVsWorking(); }),
                            KsHandler<>([this] { return tableActionGitDiffStagedVsWorking(); }));
}

KsTask<void> GitMainWindowActions::treeTableActionGitDiffHeadVsStaged() {
    co_await treeOrTable_Bg(KsHandler<>([this] { return treeActionGitDiffHeadVsStaged(); }),
                            KsHandler<>([this] { return tableActionGitDiffHeadVsStaged(); }));
}

void GitMainWindowActions::treeActionGitDiffSmart() { trace(QStringLiteral("treeActionGitDiffSmart")); }

// The shared body of the three folder diffs. head and staged pick the sides: false and false
// compare staged with working, true and true HEAD with staged, true and false HEAD with working.
// The strings are taken by value because a coroutine may outlive its caller's arguments; name is
// still read after the worker has finished.
KsTask<void> GitMainWindowActions::diffFolder(QString name, bool head, bool staged, QString title_format) {
    trace(name);
    const ScmProjectTreeNodePtr node = selectedGitProjectTreeNode();
    if (!node)
        co_return;
    auto project = std::dynamic_pointer_cast<GitProject>(node->project());
    if (!project)
        co_return;
    // Meld is given the folder's absolute path and does the comparing, so neither an operation nor
    // a text window is opened.
    if (app->prefs->view->isDiffMeld()) {
        diffMeldFolder(node->absolutePath());
        co_return;
    }
    // Made before the coroutine suspends, because the actions may be gone by the time it resumes.
    const KsScmRoutineGuard guard(*this);
    const QString folder = node->relativePath();
    // A filter or the fsmonitor hook may hold git: Cancel ends it.
    const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                   ksFormat(T_("Diff %s"), project->projectName()));
    // The window takes git's lines as git writes them; closed, it ends git.
    const auto feed = std::make_shared<KsDiffLineFeed>(operation.token());
    // The window has to open before the worker starts; opened after the co_await, it could not
    // show the lines as they come.
    showDiffText(ksFormat(title_format, folder), feed);
    // The references stay valid while the worker runs: what they name lives in the frame of this
    // coroutine, which is suspended until the worker is done.
    const auto diff = [&] {
        feed->fill([&] { project->cmdDiffFolder(folder, head, staged, feed->outputSink()); });
    };
    co_await ksScmOnWorker(diff);
    guard.check(name);
}

KsTask<void> GitMainWindowActions::treeActionGitDiffStagedVsWorking() {
    return diffFolder(QStringLiteral("treeActionGitDiffStagedVsWorking"), false, false,
                      T_("Diff Staged vs. Working for %s"));
}

KsTask<void> GitMainWindowActions::treeActionGitDiffHeadVsStaged() {
    return diffFolder(QStringLiteral("treeActionGitDiffHeadVsStaged"), true, true, T_("Diff Head vs. Staged for %s"));
}

KsTask<void> GitMainWindowActions::treeActionGitDiffHeadVsWorking() {
    return diffFolder(QStringLiteral("treeActionGitDiffHeadVsWorking"), true, false,
                      T_("Diff Head vs. Working for %s"));
}

// Runs diffFile for the files of the table's selection. sides is copied into the handler, so Smart
// is settled anew for each file, and two files of one selection may show different pairs.
KsTask<void> GitMainWindowActions::diffFiles(QString name, DiffSides sides) {
    trace(name);
    if (!table_view)
        co_return;
    // One operation for the whole selection: its cancel ends the files
    // still to come too. Meld reads nothing of git here.
    std::optional<KsScmOperation> operation;
    // The optional is filled just when there is a project and the diff is shown as text. It is
    // declared outside the co_await, so the operation lasts until the whole selection is done.
    if (const auto project = selectedGitProject(); project && !app->prefs->view->isDiffMeld())
        operation.emplace(KsScmOperation::ReadsOnly{}, *this, project, ksFormat(T_("Diff %s"), project->projectName()));
    co_await table_view->tableActionViewRepo_Bg(
        KsScmTableView::ExecuteHandler([this, sides](const ScmProjectPtr &project, const QString &path) {
            // A placeholder has nothing to compare.
            auto git = std::dynamic_pointer_cast<GitProject>(project);
            return git ? diffFile(git, path, sides) : nothingToDo();
        }));
}

// A task without work, for the handler in diffFiles, which has to return a task even for a project
// that is not a git one.
KsTask<void> GitMainWindowActions::nothingToDo() { co_return; }

// Compares two texts of one file in three stages: Smart is turned into a fixed pair of sides, the
// worker reads both texts, and the window is opened after the co_await. path and project are taken
// by value because they are used after the coroutine has been suspended.
KsTask<void> GitMainWindowActions::diffFile(std::shared_ptr<GitProject> project, QString path, DiffSides sides) {
    if (sides == DiffSides::Smart) {
        const auto state = project->getGitFileState(path);
        // The order decides when several pairs are possible: a file that can be compared both
        // staged vs. working and HEAD vs. staged shows the first. HEAD vs. working is the last
        // resort, and a file with none of the three opens no window.
        if (state->canDiffStagedVsWorking())
            sides = DiffSides::StagedVsWorking;
        else if (state->canDiffHeadVsStaged())
            sides = DiffSides::HeadVsStaged;
        else if (state->canDiffHeadVsWorking())
            sides = DiffSides::HeadVsWorking;
        else
            co_return;
    }
    if (app->prefs->view->isDiffMeld()) {
        diffMeldFolder(project->pathForGit(path));
        co_return;
    }
    // Held across the co_await, so both texts come from the same scan's state even if a rescan
    // replaces it in the project meanwhile.
    const auto state = project->getGitFileState(path);
    // The window of the file table may close while git works: its actions
    // go with it.
    const KsScmRoutineGuard guard(*this);
    QStringList old_lines;
    QStringList new_lines;
    bool read_them = false;
    const auto read = [&] {
        read_them = ksScmReadDiffSides(path, [&] {
            // The two conditions cover the three pairs: StagedVsWorking reads staged and working,
            // HeadVsStaged reads HEAD and staged, and HeadVsWorking falls through both to HEAD and
            // working. Smart must be settled before this point, or it would be read as
            // HeadVsWorking.
            old_lines = sides == DiffSides::StagedVsWorking ? state->getTextLinesStaged() : state->getTextLinesHead();
            new_lines = sides == DiffSides::HeadVsStaged ? state->getTextLinesStaged() : state->getTextLinesWorking();
        });
    };
    co_await ksScmOnWorker(read);
    // diffTwoFiles below belongs to these actions, so the guard has to confirm first that they
    // still exist. A false read_them ends here as well, without a window.
    if (!guard.check(QStringLiteral("diffFile")) || !read_them)
        co_return;
    switch (sides) {
    case DiffSides::HeadVsWorking:
        diffTwoFiles(ksFormat(T_("Diff HEAD vs. Work %s"), path), old_lines, new_lines, ksFormat(T_("HEAD %s"), path),
                     ksFormat(T_("Work %s"), path));
        break;
    case DiffSides::StagedVsWorking:
        diffTwoFiles(ksFormat(T_("Diff Staged vs. Work %s"), path), old_lines, new_lines,
                     ksFormat(T_("Staged %s"), path), ksFormat(T_("Work %s"), path));
        break;
    case DiffSides::HeadVsStaged:
        diffTwoFiles(ksFormat(T_("Diff HEAD vs. Staged %s"), path), old_lines, new_lines, ksFormat(T_("HEAD %s"), path),
                     ksFormat(T_("Staged %s"), path));
        break;
    // Not reached, because Smart was replaced by a fixed pair above or the coroutine has ended.
    case DiffSides::Smart:
        break;
    }
}

KsTask<void> GitMainWindowActions::tableActionGitDiffSmart() {
    return diffFiles(QStringLiteral("tableActionGitDiffSmart"), DiffSides::Smart);
}

KsTask<void> GitMainWindowActions::tableActionGitDiffHeadVsWorking() {
    return diffFiles(QStringLiteral("tableActionGitDiffHeadVsWorking"), DiffSides::HeadVsWorking);
}

KsTask<void> GitMainWindowActions::tableActionGitDiffStagedVsWorking() {
    return diffFiles(QStringLiteral("tableActionGitDiffStagedVsWorking"), DiffSides::StagedVsWorking);
}

KsTask<void> GitMainWindowActions::tableActionGitDiffHeadVsStaged() {
    return diffFiles(QStringLiteral("tableActionGitDiffHeadVsStaged"), DiffSides::HeadVsStaged);
}

// File operations. Each runs as an operation of its project: what the
// user is asked is asked here, git runs on the worker.

KsTask<void> GitMainWindowActions::tableActionChangeRepo_Bg(const QString &name, const QString &operation_format,
                                                            KsScmTableView::ExecuteHandler step, KsScmConfirm confirm,
                                                            KsHandler<ScmProjectPtr, QStringList> batch) {
    trace(ksFormat("tableActionChangeRepo_Bg( %s )", name));
    // The enablers ask about the rebase and the failed scan too, but either can come about between
    // that pass and the user's click, so both are tested again before a file is touched.
    if (refusedWhileRebasing(selectedGitProject()))
        co_return;
    if (const auto project = selectedGitProject(); project && project->lastScanFailed()) {
        log->error(ksFormat(T_("The last scan of %s failed: no file of it is acted on"), project->projectName()));
        co_return;
    }
    KsScmFileOperation operation;
    operation.name = name;
    // step takes one path at a time, batch_step a list of paths of one project. The actions below
    // pass one of them and leave the other out.
    operation.step = std::move(step);
    operation.batch_step = std::move(batch);
    operation.confirm = confirm;
    operation.operation_format = operation_format;
    // The rescan that an operation asked for runs on the worker, not on the
    // GUI thread.
    operation.finalise_bg = [](const ScmProjectPtr &project) {
        if (auto git = std::dynamic_pointer_cast<GitProject>(project))
            git->saveChanges();
    };
    co_await ksTableActionChangeRepo_Bg(*this, std::move(operation));
}

// Stages the whole list with one call on the worker. With include set, the paths are then added to
// the main window's included files, which has to wait until git is done so that the set does not
// run ahead of the index.
KsTask<void> GitMainWindowActions::stageFiles_Bg(ScmProjectPtr project, QStringList paths, bool include) {
    auto git = std::dynamic_pointer_cast<GitProject>(project);
    if (!git)
        co_return;
    for (const QString &path : paths)
        trace(ksFormat("stage %s %r", git->projectName(), path));
    const KsScmRoutineGuard guard(*this, project);
    const auto stage = [&] { git->cmdStageFiles(paths); };
    co_await ksScmOnWorker(stage);
    // A plain stage ends here. Otherwise the guard must be asked before includedFilesHost, which
    // reads main_window of these actions, and they may have gone while git was working.
    if (!include || !guard.check(QStringLiteral("stageFiles_Bg")))
        co_return;
    if (auto *host = includedFilesHost())
        for (const QString &path : paths)
            host->allIncludedFiles().insert(path);
}

// The counterpart of stageFiles_Bg: the list is unstaged against HEAD in one call, and with
// exclude set the paths then leave the included files. The same order holds: git first, then the
// guard, then the set.
KsTask<void> GitMainWindowActions::unstageFiles_Bg(ScmProjectPtr project, QStringList paths, bool exclude) {
    auto git = std::dynamic_pointer_cast<GitProject>(project);
    if (!git)
        co_return;
    for (const QString &path : paths)
        trace(ksFormat("unstage %s %r", git->projectName(), path));
    const KsScmRoutineGuard guard(*this, project);
    const auto unstage = [&] { git->cmdUnstageFiles(QStringLiteral("HEAD"), paths); };
    co_await ksScmOnWorker(unstage);
    if (!exclude || !guard.check(QStringLiteral("unstageFiles_Bg")))
        co_return;
    if (auto *host = includedFilesHost())
        for (const QString &path : paths)
            host->allIncludedFiles().remove(path);
}

// Works on one file, because the revision handed to cmdRevert depends on that file's own state.
KsTask<void> GitMainWindowActions::revertFile_Bg(ScmProjectPtr project, QString path, bool exclude) {
    auto git = std::dynamic_pointer_cast<GitProject>(project);
    if (!git)
        co_return;
    // The state of the last scan, held by the worker's step: it never
    // changes, a rescan makes new ones.
    const std::shared_ptr<const KsGitFileState> state = git->getGitFileState(path);
    // True for a file that was changed and staged and then changed again or deleted in the working
    // tree; rev is then "--". A file with just a staged change, or just an unstaged one, gets
    // "HEAD".
    const bool both = state->isStagedModified() && (state->isUnstagedModified() || state->isUnstagedDeleted());
    const QString rev = both ? QStringLiteral("--") : QStringLiteral("HEAD");
    const KsScmRoutineGuard guard(*this, project);
    const auto revert = [&] { git->cmdRevert(rev, *state); };
    co_await ksScmOnWorker(revert);
    if (!exclude || !guard.check(QStringLiteral("revertFile_Bg")))
        co_return;
    auto *host = includedFilesHost();
    // A file that can still be committed stays among the included files, whereas unstageFiles_Bg
    // removes its paths without such a test.
    if (host && !git->getGitFileState(path)->canCommit())
        host->allIncludedFiles().remove(path);
}

KsTask<void> GitMainWindowActions::deleteFile_Bg(ScmProjectPtr project, QString path) {
    auto git = std::dynamic_pointer_cast<GitProject>(project);
    if (!git)
        co_return;
    // A file made since the last scan has no state: git does not know it.
    const bool controlled = git->hasFileState(path) && git->getGitFileState(path)->isControlled();
    // git does not remove a path it does not track, so a file outside its control is deleted from
    // disk directly.
    const auto remove = [&] {
        if (controlled)
            git->cmdDelete(path);
        else
            ksScmDeleteFromDisk(git->projectPath(), path);
    };
    // Nothing of these actions is used after this point, so there is no guard. Code added below
    // that touches a member would need a KsScmRoutineGuard made before the co_await, as in
    // stageFiles_Bg.
    co_await ksScmOnWorker(remove);
}

KsTask<void> GitMainWindowActions::renameFile_Bg(ScmProjectPtr project, QString path) {
    auto git = std::dynamic_pointer_cast<GitProject>(project);
    if (!git)
        co_return;
    const QString name = QFileInfo(path).fileName();
    std::optional<QString> new_name;
    // When rename_dialog is set, it stands in for the modal dialog: it is given the present name
    // and answers with the new one, or with nullopt to leave the file alone.
    if (rename_dialog) {
        new_name = rename_dialog(name);
    } else {
        KsRenameFilenameDialog dialog(app, hostWidget(), QFileInfo(git->pathForGit(path)).path());
        dialog.setName(name);
        if (dialog.exec())
            new_name = dialog.getName();
    }
    // A cancelled dialog leaves new_name unset, and the coroutine ends before git is called.
    if (!new_name)
        co_return;
    // The file stays in its folder and the last name is replaced. For "src/old.c" and "new.c" the
    // slash is at 3, left(4) gives "src/", and the new path is "src/new.c". A path without a slash
    // is replaced as a whole.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString new_path = slash < 0 ? *new_name : path.left(slash + 1) + *new_name;
    const auto rename = [&] { git->cmdRename(path, new_path); };
    co_await ksScmOnWorker(rename);
}

namespace {

using Batch = KsHandler<ScmProjectPtr, QStringList>;
using Step = KsScmTableView::ExecuteHandler;

}  // namespace

KsTask<void> GitMainWindowActions::tableActionGitStage_Bg() {
    trace(QStringLiteral("tableActionGitStage_Bg start"));
    // The step is left empty and the paths go as a batch, so git is given a list in one call
    // instead of being started for each file.
    co_await tableActionChangeRepo_Bg(
        QStringLiteral("stage"), T_("Stage %s"), {}, KsScmConfirm::none,
        Batch([this](ScmProjectPtr p, QStringList paths) { return stageFiles_Bg(std::move(p), std::move(paths)); }));
    trace(QStringLiteral("tableActionGitStage_Bg done"));
}

KsTask<void> GitMainWindowActions::tableActionGitUnstage_Bg() {
    co_await tableActionChangeRepo_Bg(
        QStringLiteral("unstage"), T_("Unstage %s"), {}, KsScmConfirm::none,
        Batch([this](ScmProjectPtr p, QStringList paths) { return unstageFiles_Bg(std::move(p), std::move(paths)); }));
}

// Goes file by file, since revertFile_Bg picks the revision from the state of the one file.
// Changes that were not committed can be lost, so the kind of confirmation is revert, where
// staging passes none.
KsTask<void> GitMainWindowActions::tableActionGitRevert_Bg() {
    co_await tableActionChangeRepo_Bg(
        QStringLiteral("revert"), T_("Revert %s"),
        Step([this](ScmProjectPtr p, QString path) { return revertFile_Bg(std::move(p), std::move(path)); }),
        KsScmConfirm::revert);
}

// Goes file by file because a selection can mix files that git controls with others, and
// deleteFile_Bg treats the two differently.
KsTask<void> GitMainWindowActions::tableActionGitDelete_Bg() {
    co_await tableActionChangeRepo_Bg(
        QStringLiteral("delete"), T_("Delete %s"),
        Step([this](ScmProjectPtr p, QString path) { return deleteFile_Bg(std::move(p), std::move(path)); }),
        KsScmConfirm::delete_files);
}

// A new name belongs to one file, so this cannot be a batch. The rename dialog can be cancelled
// for the file at hand, and no further confirmation is requested.
KsTask<void> GitMainWindowActions::tableActionGitRename_Bg() {
    co_await tableActionChangeRepo_Bg(
        QStringLiteral("rename"), T_("Rename %s"),
        Step([this](ScmProjectPtr p, QString path) { return renameFile_Bg(std::move(p), std::move(path)); }),
        KsScmConfirm::none);
}

KsTask<void> GitMainWindowActions::tableActionGitStageAndInclude_Bg() {
    co_await tableActionChangeRepo_Bg(QStringLiteral("stage and include"), T_("Stage %s"), {}, KsScmConfirm::none,
                                      Batch([this](ScmProjectPtr p, QStringList paths) {
                                          // The last argument sets include, so the staged paths
                                          // also join the main window's included files.
                                          return stageFiles_Bg(std::move(p), std::move(paths), true);
                                      }));
}

KsTask<void> GitMainWindowActions::tableActionGitUnstageAndExclude_Bg() {
    co_await tableActionChangeRepo_Bg(QStringLiteral("unstage and exclude"), T_("Unstage %s"), {}, KsScmConfirm::none,
                                      Batch([this](ScmProjectPtr p, QStringList paths) {
                                          // The last argument sets exclude, so the unstaged paths
                                          // also leave the included files.
                                          return unstageFiles_Bg(std::move(p), std::move(paths), true);
                                      }));
}

// Differs from tableActionGitRevert_Bg in the exclude argument: a reverted file also leaves the
// included files, unless revertFile_Bg finds that it can still be committed.
KsTask<void> GitMainWindowActions::tableActionGitRevertAndExclude_Bg() {
    co_await tableActionChangeRepo_Bg(
        QStringLiteral("revert and exclude"), T_("Revert %s"),
        Step([this](ScmProjectPtr p, QString path) { return revertFile_Bg(std::move(p), std::move(path), true); }),
        KsScmConfirm::revert);
}
