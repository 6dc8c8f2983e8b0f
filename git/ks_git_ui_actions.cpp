// The git actions' selection, enablers, file operations and diffs.
#include "git/ks_git_ui_actions.h"
#include "git/ks_git_rebase.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_file_actions.h"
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

KsGitRemoteProgressCallback ksGitPostedProgress(KsApp *app, QPointer<QObject> alive,
                                                KsGitRemoteProgressCallback handler) {
    using Posted = std::function<void(bool, bool, QString, std::optional<double>, std::optional<double>, QString)>;
    Posted post =
        app->deferRunInForeground(Posted([alive, handler](bool b, bool e, QString stage, std::optional<double> cur,
                                                          std::optional<double> max, QString msg) {
                                      if (alive)
                                          handler(b, e, stage, cur, max, msg);
                                  }),
                                  QStringLiteral("progress"));
    return [post](bool b, bool e, const QString &stage, std::optional<double> cur, std::optional<double> max,
                  const QString &msg) { post(b, e, stage, cur, max, msg); };
}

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

template std::function<void(const KsGitPushInfo &)> ksGitPostedInfo<KsGitPushInfo>(
    KsApp *, QPointer<QObject>, std::function<void(const KsGitPushInfo &)>);
template std::function<void(const KsGitFetchInfo &)> ksGitPostedInfo<KsGitFetchInfo>(
    KsApp *, QPointer<QObject>, std::function<void(const KsGitFetchInfo &)>);

GitMainWindowActions::GitMainWindowActions(KsScmFactoryABC *factory_)
    : KsMainWindowActions(QStringLiteral("git"), factory_,
                          [](KsScmDebug &debug) -> KsDebugOption & { return debug.debugLogGitUi; }) {}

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
    auto project = selectedGitProject();
    return project && ksGitRebaseRunning(project->projectPath());
}

bool GitMainWindowActions::scanFailedForSelected() const {
    auto project = selectedGitProject();
    return project && project->lastScanFailed();
}

bool GitMainWindowActions::refusedWhileRebasing(const std::shared_ptr<GitProject> &project) const {
    if (!project || !ksGitRebaseRunning(project->projectPath()))
        return false;
    log->error(ksFormat(T_("A rebase of %s is running: try again when it has ended"), project->projectName()));
    return true;
}

bool GitMainWindowActions::enablerFiles(const std::function<bool(const KsGitFileState &)> &pred) const {
    return ksEnablerFiles<KsGitFileState>(*this, pred) && !rebaseRunningForSelected() && !scanFailedForSelected();
}

bool GitMainWindowActions::enablerGitFilesExist() const {
    return table_view && table_view->enablerTableFilesExists() && !rebaseRunningForSelected() &&
           !scanFailedForSelected();
}

bool GitMainWindowActions::enablerDiff(const std::function<bool(const KsGitFileState &)> &pred) const {
    if (scanFailedForSelected())
        return false;
    return ksEnablerDiff<KsGitFileState>(
        *this,
        [this] {
            auto project = selectedGitProject();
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

bool GitMainWindowActions::enablerGitDiffSmart() const {
    return enablerDiff([](const KsGitFileState &s) {
        return s.canDiffStagedVsWorking() || s.canDiffHeadVsStaged() || s.canDiffHeadVsWorking();
    });
}

bool GitMainWindowActions::enablerGitStashSave() const {
    auto project = selectedGitProject();
    return project && project->numModifiedFiles() != 0 && !rebaseRunningForSelected();
}

bool GitMainWindowActions::enablerGitStashPop() const {
    return bool(selectedGitProject()) && !rebaseRunningForSelected();
}

bool GitMainWindowActions::enablerGitCommit() const {
    auto project = selectedGitProject();
    return project && (project->numStagedFiles() != 0 || project->numModifiedFiles() != 0) &&
           !rebaseRunningForSelected();
}

bool GitMainWindowActions::enablerGitPush() const {
    auto project = selectedGitProject();
    return project && project->headState()->can_push;
}

bool GitMainWindowActions::enablerGitPull() const {
    auto project = selectedGitProject();
    return project && !rebaseRunningForSelected() && project->headState()->tracking_branch_name.has_value();
}

bool GitMainWindowActions::enablerTableGitAnnotate() const {
    return main_window && main_window->isScmTypeActive(scm_type) && !scanFailedForSelected();
}

// Diffs.

void GitMainWindowActions::treeTableActionGitDiffSmart() {
    treeOrTable([this] { treeActionGitDiffSmart(); }, [this] { tableActionGitDiffSmart(); });
}

void GitMainWindowActions::treeTableActionGitDiffHeadVsWorking() {
    treeOrTable([this] { treeActionGitDiffHeadVsWorking(); }, [this] { tableActionGitDiffHeadVsWorking(); });
}

void GitMainWindowActions::treeTableActionGitDiffStagedVsWorking() {
    treeOrTable([this] { treeActionGitDiffStagedVsWorking(); }, [this] { tableActionGitDiffStagedVsWorking(); });
}

void GitMainWindowActions::treeTableActionGitDiffHeadVsStaged() {
    treeOrTable([this] { treeActionGitDiffHeadVsStaged(); }, [this] { tableActionGitDiffHeadVsStaged(); });
}

void GitMainWindowActions::treeActionGitDiffSmart() { trace(QStringLiteral("treeActionGitDiffSmart")); }

void GitMainWindowActions::diffFolder(const QString &name, bool head, bool staged, const QString &title_format) {
    trace(name);
    const ScmProjectTreeNodePtr node = selectedGitProjectTreeNode();
    if (!node)
        return;
    auto project = std::dynamic_pointer_cast<GitProject>(node->project());
    if (!project)
        return;
    if (app->prefs->view->isDiffMeld()) {
        diffMeldFolder(node->absolutePath());
        return;
    }
    const QString text = project->cmdDiffFolder(node->relativePath(), head, staged);
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    showDiffText(ksFormat(title_format, node->relativePath()), lines);
}

void GitMainWindowActions::treeActionGitDiffStagedVsWorking() {
    diffFolder(QStringLiteral("treeActionGitDiffStagedVsWorking"), false, false, T_("Diff Staged vs. Working for %s"));
}

void GitMainWindowActions::treeActionGitDiffHeadVsStaged() {
    diffFolder(QStringLiteral("treeActionGitDiffHeadVsStaged"), true, true, T_("Diff Head vs. Staged for %s"));
}

void GitMainWindowActions::treeActionGitDiffHeadVsWorking() {
    diffFolder(QStringLiteral("treeActionGitDiffHeadVsWorking"), true, false, T_("Diff Head vs. Working for %s"));
}

void GitMainWindowActions::diffFiles(const QString &name,
                                     void (GitMainWindowActions::*per_file)(GitProject &, const QString &)) {
    trace(name);
    if (!table_view)
        return;
    table_view->tableActionViewRepo([this, per_file](const ScmProjectPtr &project, const QString &path) {
        // A placeholder has nothing to compare.
        if (auto git = std::dynamic_pointer_cast<GitProject>(project))
            (this->*per_file)(*git, path);
    });
}

void GitMainWindowActions::diffHeadVsWorking(GitProject &project, const QString &path) {
    if (app->prefs->view->isDiffMeld())
        return diffMeldFolder(project.pathForGit(path));
    auto state = project.getGitFileState(path);
    diffTwoFiles(ksFormat(T_("Diff HEAD vs. Work %s"), path), state->getTextLinesHead(), state->getTextLinesWorking(),
                 ksFormat(T_("HEAD %s"), path), ksFormat(T_("Work %s"), path));
}

void GitMainWindowActions::diffStagedVsWorking(GitProject &project, const QString &path) {
    if (app->prefs->view->isDiffMeld())
        return diffMeldFolder(project.pathForGit(path));
    auto state = project.getGitFileState(path);
    diffTwoFiles(ksFormat(T_("Diff Staged vs. Work %s"), path), state->getTextLinesStaged(),
                 state->getTextLinesWorking(), ksFormat(T_("Staged %s"), path), ksFormat(T_("Work %s"), path));
}

void GitMainWindowActions::diffHeadVsStaged(GitProject &project, const QString &path) {
    if (app->prefs->view->isDiffMeld())
        return diffMeldFolder(project.pathForGit(path));
    auto state = project.getGitFileState(path);
    diffTwoFiles(ksFormat(T_("Diff HEAD vs. Staged %s"), path), state->getTextLinesHead(), state->getTextLinesStaged(),
                 ksFormat(T_("HEAD %s"), path), ksFormat(T_("Staged %s"), path));
}

void GitMainWindowActions::diffSmart(GitProject &project, const QString &path) {
    auto state = project.getGitFileState(path);
    if (state->canDiffStagedVsWorking())
        diffStagedVsWorking(project, path);
    else if (state->canDiffHeadVsStaged())
        diffHeadVsStaged(project, path);
    else if (state->canDiffHeadVsWorking())
        diffHeadVsWorking(project, path);
}

void GitMainWindowActions::tableActionGitDiffSmart() {
    diffFiles(QStringLiteral("tableActionGitDiffSmart"), &GitMainWindowActions::diffSmart);
}

void GitMainWindowActions::tableActionGitDiffHeadVsWorking() {
    diffFiles(QStringLiteral("tableActionGitDiffHeadVsWorking"), &GitMainWindowActions::diffHeadVsWorking);
}

void GitMainWindowActions::tableActionGitDiffStagedVsWorking() {
    diffFiles(QStringLiteral("tableActionGitDiffStagedVsWorking"), &GitMainWindowActions::diffStagedVsWorking);
}

void GitMainWindowActions::tableActionGitDiffHeadVsStaged() {
    diffFiles(QStringLiteral("tableActionGitDiffHeadVsStaged"), &GitMainWindowActions::diffHeadVsStaged);
}

// File operations.

KsTask<void> GitMainWindowActions::tableActionChangeRepo_Bg(
    const QString &name, KsScmTableView::ExecuteHandler step, KsScmConfirm confirm,
    std::function<void(const ScmProjectPtr &, const QStringList &)> batch) {
    trace(ksFormat("tableActionChangeRepo_Bg( %s )", name));
    if (refusedWhileRebasing(selectedGitProject()))
        co_return;
    if (const auto project = selectedGitProject(); project && project->lastScanFailed()) {
        log->error(ksFormat(T_("The last scan of %s failed: no file of it is acted on"), project->projectName()));
        co_return;
    }
    KsScmFileOperation operation;
    operation.name = name;
    operation.step = std::move(step);
    operation.batch_step = std::move(batch);
    operation.confirm = confirm;
    // The rescan that an operation asked for runs on the worker, not on the
    // GUI thread.
    operation.finalise_bg = [](const ScmProjectPtr &project) {
        if (auto git = std::dynamic_pointer_cast<GitProject>(project))
            git->saveChanges();
    };
    co_await ksTableActionChangeRepo_Bg(*this, std::move(operation));
}

void GitMainWindowActions::stageFiles(const ScmProjectPtr &project, const QStringList &paths) {
    auto git = std::dynamic_pointer_cast<GitProject>(project);
    if (!git)
        return;
    for (const QString &path : paths)
        trace(ksFormat("stage %s %r", git->projectName(), path));
    git->cmdStageFiles(paths);
}

void GitMainWindowActions::unstageFiles(const ScmProjectPtr &project, const QStringList &paths) {
    auto git = std::dynamic_pointer_cast<GitProject>(project);
    if (!git)
        return;
    for (const QString &path : paths)
        trace(ksFormat("unstage %s %r", git->projectName(), path));
    git->cmdUnstageFiles(QStringLiteral("HEAD"), paths);
}

void GitMainWindowActions::revertFile(const ScmProjectPtr &project, const QString &path) {
    auto git = std::dynamic_pointer_cast<GitProject>(project);
    if (!git)
        return;
    auto state = git->getGitFileState(path);
    const bool both = state->isStagedModified() && (state->isUnstagedModified() || state->isUnstagedDeleted());
    git->cmdRevert(both ? QStringLiteral("--") : QStringLiteral("HEAD"), *state);
}

void GitMainWindowActions::deleteFile(const ScmProjectPtr &project, const QString &path) {
    auto git = std::dynamic_pointer_cast<GitProject>(project);
    if (!git)
        return;
    // A file made since the last scan has no state: git does not know it.
    if (git->hasFileState(path) && git->getGitFileState(path)->isControlled()) {
        git->cmdDelete(path);
        return;
    }
    ksScmDeleteFromDisk(git->projectPath(), path);
}

void GitMainWindowActions::renameFile(const ScmProjectPtr &project, const QString &path) {
    auto git = std::dynamic_pointer_cast<GitProject>(project);
    if (!git)
        return;
    const QString name = QFileInfo(path).fileName();
    std::optional<QString> new_name;
    if (rename_dialog) {
        new_name = rename_dialog(name);
    } else {
        KsRenameFilenameDialog dialog(app, hostWidget(), QFileInfo(git->pathForGit(path)).path());
        dialog.setName(name);
        if (dialog.exec())
            new_name = dialog.getName();
    }
    if (!new_name)
        return;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString new_path = slash < 0 ? *new_name : path.left(slash + 1) + *new_name;
    git->cmdRename(path, new_path);
}

KsTask<void> GitMainWindowActions::tableActionGitStage_Bg() {
    trace(QStringLiteral("tableActionGitStage_Bg start"));
    co_await tableActionChangeRepo_Bg(
        QStringLiteral("stage"), {}, KsScmConfirm::none,
        [this](const ScmProjectPtr &p, const QStringList &paths) { stageFiles(p, paths); });
    trace(QStringLiteral("tableActionGitStage_Bg done"));
}

KsTask<void> GitMainWindowActions::tableActionGitUnstage_Bg() {
    co_await tableActionChangeRepo_Bg(
        QStringLiteral("unstage"), {}, KsScmConfirm::none,
        [this](const ScmProjectPtr &p, const QStringList &paths) { unstageFiles(p, paths); });
}

KsTask<void> GitMainWindowActions::tableActionGitRevert_Bg() {
    co_await tableActionChangeRepo_Bg(
        QStringLiteral("revert"),
        KsScmTableView::ExecuteHandler([this](const ScmProjectPtr &p, const QString &path) { revertFile(p, path); }),
        KsScmConfirm::revert);
}

KsTask<void> GitMainWindowActions::tableActionGitDelete_Bg() {
    co_await tableActionChangeRepo_Bg(
        QStringLiteral("delete"),
        KsScmTableView::ExecuteHandler([this](const ScmProjectPtr &p, const QString &path) { deleteFile(p, path); }),
        KsScmConfirm::delete_files);
}

KsTask<void> GitMainWindowActions::tableActionGitRename_Bg() {
    co_await tableActionChangeRepo_Bg(
        QStringLiteral("rename"),
        KsScmTableView::ExecuteHandler([this](const ScmProjectPtr &p, const QString &path) { renameFile(p, path); }),
        KsScmConfirm::none);
}

KsTask<void> GitMainWindowActions::tableActionGitStageAndInclude_Bg() {
    co_await tableActionChangeRepo_Bg(QStringLiteral("stage and include"), {}, KsScmConfirm::none,
                                      [this](const ScmProjectPtr &p, const QStringList &paths) {
                                          stageFiles(p, paths);
                                          if (auto *host = includedFilesHost())
                                              for (const QString &path : paths)
                                                  host->allIncludedFiles().insert(path);
                                      });
}

KsTask<void> GitMainWindowActions::tableActionGitUnstageAndExclude_Bg() {
    co_await tableActionChangeRepo_Bg(QStringLiteral("unstage and exclude"), {}, KsScmConfirm::none,
                                      [this](const ScmProjectPtr &p, const QStringList &paths) {
                                          unstageFiles(p, paths);
                                          if (auto *host = includedFilesHost())
                                              for (const QString &path : paths)
                                                  host->allIncludedFiles().remove(path);
                                      });
}

KsTask<void> GitMainWindowActions::tableActionGitRevertAndExclude_Bg() {
    co_await tableActionChangeRepo_Bg(
        QStringLiteral("revert and exclude"),
        KsScmTableView::ExecuteHandler([this](const ScmProjectPtr &p, const QString &path) {
            revertFile(p, path);
            auto git = std::dynamic_pointer_cast<GitProject>(p);
            auto *host = includedFilesHost();
            if (git && host && !git->getGitFileState(path)->canCommit())
                host->allIncludedFiles().remove(path);
        }),
        KsScmConfirm::revert);
}
