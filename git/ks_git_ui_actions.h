#pragma once
// The handlers and enablers behind the git menus, tool bars and context
// menus of one hosting window: file operations, diffs, push, pull, stash,
// status, commit, history and annotate.

#include "git/ks_git_progress.h"
#include "git/ks_git_project.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_log_history_diff.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_task.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class KsApp;
class KsGitFactory;
class KsGitCommitWindow;

// For work on the worker: a progress callback that hands every report to
// handler on the GUI thread, while the window alive is open.
KsGitRemoteProgressCallback ksGitPostedProgress(KsApp *app, QPointer<QObject> alive,
                                                KsGitRemoteProgressCallback handler);

template <typename Info>
std::function<void(const Info &)> ksGitPostedInfo(KsApp *app, QPointer<QObject> alive,
                                                  std::function<void(const Info &)> handler);

// What a commit window offers its actions: the included files.
class KsGitIncludedFilesHost {
public:
    virtual ~KsGitIncludedFilesHost() = default;
    virtual QSet<QString> &allIncludedFiles() = 0;
};

// What the log-history window offers its actions for the diffs.
class KsGitLogHistoryHost : public virtual KsScmLogHistoryHost {
public:
    struct ChangesNode {
        QString action;  // "A", "D", "R" or "M"
        QString path;
        QString old_path;
    };
    // The file whose history is shown, none for the repository's.
    virtual std::optional<QString> historyFilename() const = 0;
    virtual std::shared_ptr<GitProject> historyGitProject() const = 0;
    virtual QString commitForRow(int row) const = 0;
    virtual ChangesNode changesNode(int row) const = 0;
    QString changedFileAction(int row) const override { return changesNode(row).action; }
};

class GitMainWindowActions : public KsMainWindowActions {
public:
    static inline const QString commit_key = QStringLiteral("git-commit-dialog");

    explicit GitMainWindowActions(KsScmFactoryABC *factory);

    // Selection.
    std::shared_ptr<GitProject> selectedGitProject() const;
    ScmProjectTreeNodePtr selectedGitProjectTreeNode() const;

    // Enablers.
    bool enablerGitFilesStage() const;
    bool enablerGitFilesUnstage() const;
    bool enablerGitFilesRevert() const;
    bool enablerGitDiffHeadVsWorking() const;
    bool enablerGitDiffStagedVsWorking() const;
    bool enablerGitDiffHeadVsStaged() const;
    bool enablerGitDiffSmart() const;
    bool enablerGitStashSave() const;
    bool enablerGitStashPop() const;
    bool enablerGitCommit() const;
    bool enablerGitPush() const;
    bool enablerGitPull() const;
    bool enablerGitLogHistory() const { return true; }
    // Rename and Delete: a selected row, and no rebase of its project.
    bool enablerGitFilesExist() const;
    bool enablerTableGitAnnotate() const;
    bool enablerTableGitDiffLogHistory() const;

    // Diffs: routines, since git gives the texts on the worker.
    KsTask<void> treeTableActionGitDiffSmart();
    KsTask<void> treeTableActionGitDiffHeadVsWorking();
    KsTask<void> treeTableActionGitDiffStagedVsWorking();
    KsTask<void> treeTableActionGitDiffHeadVsStaged();
    void treeActionGitDiffSmart();
    KsTask<void> treeActionGitDiffHeadVsWorking();
    KsTask<void> treeActionGitDiffStagedVsWorking();
    KsTask<void> treeActionGitDiffHeadVsStaged();
    KsTask<void> tableActionGitDiffSmart();
    KsTask<void> tableActionGitDiffHeadVsWorking();
    KsTask<void> tableActionGitDiffStagedVsWorking();
    KsTask<void> tableActionGitDiffHeadVsStaged();

    // File operations.
    KsTask<void> tableActionGitStage_Bg();
    KsTask<void> tableActionGitUnstage_Bg();
    KsTask<void> tableActionGitRevert_Bg();
    KsTask<void> tableActionGitRename_Bg();
    KsTask<void> tableActionGitDelete_Bg();
    KsTask<void> tableActionGitStageAndInclude_Bg();
    KsTask<void> tableActionGitUnstageAndExclude_Bg();
    KsTask<void> tableActionGitRevertAndExclude_Bg();

    // Push and pull.
    KsTask<void> treeActionGitPush_Bg();
    void pushProgressHandler(bool is_begin, bool is_end, const QString &stage_name, std::optional<double> cur_count,
                             std::optional<double> max_count, const QString &message);
    void pushInfoHandler(const KsGitPushInfo &info);
    KsTask<void> treeActionGitPull_Bg();
    void pullProgressHandler(bool is_begin, bool is_end, const QString &stage_name, std::optional<double> cur_count,
                             std::optional<double> max_count = std::nullopt, const QString &message = {});
    void pullInfoHandler(const KsGitFetchInfo &info);

    // Stash, status, commit, history, annotate.
    KsTask<void> treeActionGitStashSave_Bg();
    KsTask<void> treeActionGitStashPop_Bg();
    KsTask<void> treeActionGitStatus();
    void treeActionGitCommit();
    KsTask<void> commitAccepted_Bg(KsGitCommitWindow *window);
    void commitClosed();
    KsTask<void> treeTableActionGitLogHistory_Bg();
    KsTask<void> treeActionGitLogHistory_Bg();
    KsTask<void> tableActionGitLogHistory_Bg();
    KsTask<void> tableActionGitAnnotate_Bg();
    void tableActionGitDiffLogHistory();
    KsTask<void> tableActionGitDiffLogHistory_Bg();

    // The failure report of a git command: the command line and exit code,
    // then the error output line by line.
    void reportGitCommandError(const KsGitCommandError &error) const;

    // Dialog seam for tests: answers the new name for a file, or none for
    // Cancel; none means the real dialog.
    std::function<std::optional<QString>(const QString &name)> rename_dialog;

    // While a rebase of the project runs, nothing may change its working
    // tree or index: true when it runs, after saying so in the log.
    bool refusedWhileRebasing(const std::shared_ptr<GitProject> &project) const;

private:
    bool rebaseRunningForSelected() const;
    bool scanFailedForSelected() const;
    bool enablerFiles(const std::function<bool(const KsGitFileState &)> &pred) const;
    bool enablerDiff(const std::function<bool(const KsGitFileState &)> &pred) const;
    KsGitIncludedFilesHost *includedFilesHost() const;
    KsGitLogHistoryHost *logHistoryHost() const;

    // Smart: the first of staged vs. working, HEAD vs. staged and HEAD vs.
    // working that the file's state offers.
    enum class DiffSides { HeadVsWorking, StagedVsWorking, HeadVsStaged, Smart };
    KsTask<void> diffFiles(QString name, DiffSides sides);
    KsTask<void> diffFile(std::shared_ptr<GitProject> project, QString path, DiffSides sides);
    KsTask<void> diffFolder(QString name, bool head, bool staged, QString title_format);
    static KsTask<void> nothingToDo();

    // operation_format: the operation's status text, %s the project's name.
    KsTask<void> tableActionChangeRepo_Bg(const QString &name, const QString &operation_format,
                                          KsScmTableView::ExecuteHandler step, KsScmConfirm confirm,
                                          KsHandler<ScmProjectPtr, QStringList> batch = {});
    // The steps: questions on the GUI thread, git on the worker; include
    // or exclude: the commit window's included files follow.
    KsTask<void> stageFiles_Bg(ScmProjectPtr project, QStringList paths, bool include = false);
    KsTask<void> unstageFiles_Bg(ScmProjectPtr project, QStringList paths, bool exclude = false);
    KsTask<void> revertFile_Bg(ScmProjectPtr project, QString path, bool exclude = false);
    KsTask<void> deleteFile_Bg(ScmProjectPtr project, QString path);
    KsTask<void> renameFile_Bg(ScmProjectPtr project, QString path);

    KsTask<void> diffLogHistory();
    KsTask<void> diffFileChanges();
    KsTask<void> actionGitLogHistory_Bg(ScmProjectPtr project, QString path);
    KsTask<void> actionGitAnnotate_Bg(ScmProjectPtr project, QString path);
    // A stash save or pop: change runs on the worker as a cancellable
    // operation (none: nothing to run), judged after a cancel by
    // after_cancel (given the operation's token), then the window is
    // refreshed.
    using StashCheck = std::function<KsCancelToken::Outcome(const KsCancelTokenPtr &)>;
    KsTask<void> changeByStash(std::shared_ptr<GitProject> project, QString what, std::function<void()> change,
                               StashCheck after_cancel, QString routine);
    void missingWindow(const QString &window) const;
};
