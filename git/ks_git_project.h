#pragma once
// A git working copy as a project: its scan into file states and trees, its
// branch, remote and configuration queries, and its working-copy operations.
// Every git command goes through the project's runner.

#include "git/ks_git_callback_server.h"
#include "git/ks_git_file_state.h"
#include "git/ks_git_head_state.h"
#include "git/ks_git_progress.h"
#include "git/ks_git_runner.h"
#include "git/ks_git_tree_node.h"

#include "shell/ks_scm_project_base.h"

#include "foundation/ks_cancel.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

class KsDebugOption;
class GitCommitLogNode;
class KsGitCallbackServer;
struct KsGitRebaseResult;
using GitCommitLogNodePtr = std::shared_ptr<const GitCommitLogNode>;
using KsGitProgressCallback = std::function<void(int done, int total)>;

// What a project needs from the application: the git preference and the
// environment every git command of the project receives.
struct KsGitProjectSetup {
    QString git_program;                     // empty: git on the search path
    QMap<QString, QString> extra_environ;    // added after git_extra_environ
    KsDebugOption *debug_project = nullptr;  // GIT PROJECT
    KsDebugOption *debug_tree = nullptr;     // GIT TREE
    // Where a rebase registers its editor handlers; null: the process's.
    KsGitCallbackServer *callback_server = nullptr;
};

// The variables every repository connection receives when it is opened
// (the callback server's); filled once at start-up.
QMap<QString, QString> &git_extra_environ();

// Creates an empty repository in wc_path (made when missing); false when git
// fails, after logging git's error lines.
bool gitInit(const KsGitProjectSetup &setup, const QString &wc_path);

struct KsGitStashInfo {
    QString stash_id;
    QString stash_branch;
    QString stash_message;
    QString stash_commit;  // the stash's commit id, which stays when the list moves
    bool operator==(const KsGitStashInfo &) const = default;
};
QString ksRepr(const KsGitStashInfo &info);
// The lines of `git stash list`.
std::vector<KsGitStashInfo> ksGitParseStashList(const QString &output);

struct KsGitCommit {
    QString id;  // full hexadecimal id
    QString message;
    QDateTime commit_time;
    QString toString() const { return id; }
};

struct KsGitRemote {
    QString name;
    QString url;
};

enum class KsGitConfigLevel { Repository, Global };

class KsGitConfigReader {
public:
    KsGitConfigReader(const KsGitRunner &runner, KsGitConfigLevel level) : m_runner(runner), m_level(level) {}
    // key as "section.name"
    QString get(const QString &key, const QString &default_value = {}) const;
    bool has(const QString &key) const;

private:
    const KsGitRunner &m_runner;
    KsGitConfigLevel m_level;
};

class KsGitConfigWriter {
public:
    KsGitConfigWriter(const KsGitRunner &runner, KsGitConfigLevel level) : m_runner(runner), m_level(level) {}
    void set(const QString &section, const QString &key, const QString &value);
    void remove(const QString &section, const QString &key);

private:
    const KsGitRunner &m_runner;
    KsGitConfigLevel m_level;
};

// One whole scan, published in one step and never changed afterwards. The
// states live in one store that the nodes and handed-out states share.
// all_file_states stays empty: filling a QHash of every path costs a
// third of a rescan on a large working copy; hasFileState and getFileState
// answer from the store instead.
class KsGitScan : public ScmProjectScan {
public:
    KsGitStateStorePtr store;
    std::shared_ptr<const GitProjectTreeNode> git_tree;
    std::shared_ptr<const GitProjectTreeNode> git_flat_tree;
    int num_staged = 0;
    int num_modified = 0;
    bool index_read = false;
};
using KsGitScanPtr = std::shared_ptr<const KsGitScan>;

class GitProject : public KsScmProjectBase<GitProject, KsGitScan, GitProjectTreeNode> {
public:
    // Made through ksMakeScmProject. name and path are the record's, read
    // once: new settings make a new project object.
    GitProject(std::shared_ptr<Project> prefs_project, QString name, QString path, KsGitProjectSetup setup);
    ~GitProject() override;
    // What a file state says of a project that is gone.
    static QString goneText(const QString &project_name);

    // Project interface.
    QString scmType() const override { return QStringLiteral("git"); }
    QString projectName() const override { return m_name; }
    QString projectPath() const override { return m_path; }
    void updateState(const QString &tree_leaf) override;
    QStringList getAllBranchNames() override;
    QString getBranchName() override;
    // The last scan's, so the GUI thread runs no git for the box.
    std::pair<QStringList, QString> branchBoxEntries() override;
    // Refused while a rebase of this working copy runs.
    QString branchSwitchRefusal() const override;
    // No rescan follows a switch: what the enablers read of HEAD is read again.
    void switchToBranch(const QString &branch) override {
        cmdCheckout(branch);
        refreshHeadState();
    }
    bool hasFileState(const QString &filename) const override;
    KsScmFileStatePtr getFileState(const QString &filename) const override;
    std::shared_ptr<ScmProject> newInstance() override;

    std::shared_ptr<const GitProjectTreeNode> gitTree() const { return gitScan()->git_tree; }
    std::shared_ptr<const GitProjectTreeNode> gitFlatTree() const { return gitScan()->git_flat_tree; }
    KsGitScanPtr gitScan() const;
    // The state of a path of the last scan, or null.
    std::shared_ptr<const KsGitFileState> findFileState(const QString &filename) const;
    std::shared_ptr<const KsGitFileState> getGitFileState(const QString &filename) const;
    // Every state of the last scan, in path order.
    std::vector<std::shared_ptr<const KsGitFileState>> allFileStates() const;
    const KsGitProjectSetup &setup() const { return m_setup; }

    // Repository access and names.
    const KsGitRunner &repo() const;
    QString pathForGit(const QString &path) const;
    bool hasCommits() const;
    KsGitCommit getHeadCommit() const;
    QString getShortCommitId(const QString &commit_id, int size = 7) const;
    // Kept in the project's record (attribute master_branch_name, none for
    // "master"); a project made without a record keeps it itself.
    QString getMasterBranchName() const;
    void setMasterBranchName(const QString &master_branch_name);
    QByteArray readBlob(const QByteArray &id) const;

    // Configuration and remotes.
    KsGitConfigReader configReader(KsGitConfigLevel level) const { return {repo(), level}; }
    KsGitConfigWriter configWriter(KsGitConfigLevel level) const { return {repo(), level}; }
    std::optional<KsGitRemote> getRemote(const QString &name) const;
    void addRemote(const QString &name, const QString &url) { cmdAddRemote(name, url); }
    void cmdAddRemote(const QString &name, const QString &url);
    void cmdDeleteRemote(const QString &name);
    void cmdUpdateRemote(const QString &name, const QString &url);

    // What the last scan found of HEAD, its branches and its upstream (or
    // the last refreshHeadState); for the selection, the branch box and the
    // enablers, which must not wait for git on the GUI thread. The queries
    // below ask git now.
    KsGitHeadStatePtr headState() const;
    // Reads it now, for an operation that moves HEAD and that no rescan
    // follows (a branch switch, a push, a pull, a rebase).
    void refreshHeadState();

    // Tracking branch and state queries.
    std::optional<QString> getTrackingBranchName() const;
    std::optional<KsGitCommit> getTrackingBranchCommit() const;
    int numStagedFiles() const { return gitScan()->num_staged; }
    int numModifiedFiles() const { return gitScan()->num_modified; }
    void saveChanges();
    std::vector<std::tuple<QString, QString, std::optional<QString>>> getReportStagedFiles() const;
    std::vector<std::pair<QString, QString>> getReportUntrackedFiles() const;
    bool canPush() const;
    bool canPull() const;
    std::vector<KsGitCommit> getUnpushedCommits() const;
    void dumpTree() const;

    // Working-copy operations.
    void cmdCheckout(const QString &branch_name);
    // The paths whose staged content differs from HEAD's, as git has them
    // now, sorted; a rename gives both its names.
    QStringList cmdStagedPaths() const;
    void cmdStage(const QString &filename);
    void cmdUnstage(const QString &rev, const QString &filename);
    void cmdRevert(const QString &rev, const KsGitFileState &file_state);
    // Many paths in one git run; when that fails, one run per path, so the
    // path git refuses throws after the ones before it are done.
    void cmdStageFiles(const QStringList &filenames);
    void cmdUnstageFiles(const QString &rev, const QStringList &filenames);
    void cmdDelete(const QString &filename);
    void cmdRename(const QString &filename, const QString &new_filename);
    void cmdCreateTag(const QString &tag_name, const QString &ref);
    QString cmdDiffFolder(const QString &folder, bool head, bool staged) const;
    QString cmdDiffWorkingVsCommit(const QString &filename, const QString &commit) const;
    QString cmdDiffCommitVsCommit(const QString &filename, const QString &old_commit, const QString &new_commit) const;
    // The same differences, git's output handed on as git writes it.
    using OutputSink = std::function<void(const QByteArray &)>;
    void cmdDiffFolder(const QString &folder, bool head, bool staged, const OutputSink &sink) const;
    void cmdDiffWorkingVsCommit(const QString &filename, const QString &commit, const OutputSink &sink) const;
    void cmdDiffCommitVsCommit(const QString &filename, const QString &old_commit, const QString &new_commit,
                               const OutputSink &sink) const;
    QString cmdShow(const QString &what) const;
    QStringList getTextLinesForCommit(const QString &filepath, const QString &commit_id) const;
    KsGitCommit cmdCommit(const QString &message);
    bool cmdStashSave(const QString &message = {});
    bool cmdStashPop(const QString &stash_id);
    // Pops with the staged changes staged again; when git cannot restore
    // them, pops without and says that the staging was lost.
    bool cmdStashPopWithIndex(const QString &stash_id);
    // Pops the stash entry whose commit this is, wherever the list has it
    // now; false, after logging why, when it is gone.
    bool cmdStashPopCommit(const QString &commit_id);
    // "stash@{n}" of the entry whose commit this is.
    std::optional<QString> stashRefOfCommit(const QString &commit_id) const;
    std::vector<KsGitStashInfo> cmdStashList();
    // The commit a name (HEAD, refs/stash, a branch) names now, or empty.
    QString cmdRevision(const QString &name) const;
    // Whether HEAD has that commit among its own or its ancestors.
    bool headContains(const QString &commit) const;

    // What a cancel left, for the operation's after-cancel check; each runs
    // on the worker under no token. A commit whose new HEAD has the old one
    // as parent was done (commit is then set to it).
    KsCancelToken::Outcome afterCancelledCommit(const QString &head_before, std::optional<KsGitCommit> &commit) const;
    // git stores the stash before it resets the tree: a stash made is a
    // save that was done, its reset finished here. token: the cancelled
    // operation's, which names the reset while it runs (so do the others).
    KsCancelToken::Outcome afterCancelledStashSave(const QString &stash_before, const KsCancelTokenPtr &token);
    // The reset git's stash ends with, for a stash stored by a git that was
    // stopped before or in it: each submodule's own tree is left alone, as
    // no stash holds what changed there.
    void resetAsTheStashDoes() const;
    // What a pop may touch, read before it runs, so that a cancelled one
    // is undone exactly.
    struct StashPopStart {
        QString commit;
        QString index_tree;
        QStringList touched;
        QSet<QString> existed;  // of touched, the files there before
        QSet<QString> changed;  // of touched, the ones git would not overwrite
    };
    StashPopStart stashPopStart(const QString &commit) const;
    // The stash gone from the list: the pop was done; else what the apply
    // wrote is undone and the stash stays.
    KsCancelToken::Outcome afterCancelledStashPop(const StashPopStart &start, const KsCancelTokenPtr &token);

    // History, tags, annotation and rebase (ks_git_history.cpp, ks_git_rebase.cpp).
    // since and until are seconds since the epoch; paths "" is the whole
    // repository.
    std::vector<GitCommitLogNodePtr> cmdCommitLogForRepository(
        const KsGitProgressCallback &progress_callback, std::optional<int> limit = {}, std::optional<double> since = {},
        std::optional<double> until = {}, const std::optional<QString> &rev = {}, const QString &paths = {}) const;
    std::vector<GitCommitLogNodePtr> cmdCommitLogForFile(const KsGitProgressCallback &progress_callback,
                                                         const QString &filename, std::optional<int> limit = {},
                                                         std::optional<double> since = {},
                                                         std::optional<double> until = {},
                                                         const std::optional<QString> &rev = {}) const;
    std::vector<GitCommitLogNodePtr> cmdCommitLogAfterCommitId(const QString &commit_id) const;
    QHash<QString, QString> cmdTagsForRepository() const;
    bool doesTagExist(const QString &tag_name) const;
    // The names of every tag (several may name one commit).
    QSet<QString> cmdTagNames() const;
    std::vector<AnnotateNode> cmdAnnotationForFile(const QString &filename,
                                                   const QString &rev = QStringLiteral("HEAD")) const;
    QHash<QString, GitCommitLogNodePtr> cmdCommitLogForAnnotateFile(const QString &filename,
                                                                    const QSet<QString> &all_commit_ids) const;
    KsGitRebaseResult cmdRebase(const QString &commit_id, const std::vector<QStringList> &all_rebase_commands,
                                const std::optional<QString> &new_commit_message);

    bool isIndexStale() const { return m_stale_index.load(); }
    // Clone, push and pull (ks_git_remote.cpp), on the worker. The clone
    // must come before anything opened the repository.
    bool cloneFrom(const QString &url, const KsGitRemoteProgressCallback &progress_handler);
    // A failure's error lines that held_error_line answers true for are not
    // logged: the caller says them or not.
    void cmdPull(const KsGitRemoteProgressCallback &progress_callback, const KsGitFetchInfoCallback &info_callback,
                 const std::function<bool(const QString &)> &held_error_line = {});
    void cmdPush(const KsGitRemoteProgressCallback &progress_callback, const KsGitPushInfoCallback &info_callback);
    // A cancelled push whose remote branch is at pushed (HEAD when the push
    // began) was done: the remote-tracking ref is set to it. The remote is
    // asked; a second Cancel of token ends that.
    KsCancelToken::Outcome afterCancelledPush(const QString &pushed, const KsCancelTokenPtr &token) const;
    // The worker's part of the pull action: when git reports changes to
    // tracked files (staged or not) at that moment, they are stashed first
    // and exactly that stash is popped, with its staging, after a pull that
    // succeeded (after_pull runs in between) or one that failed without
    // changing anything; a failed pull throws, and leaves the stash on the
    // list only when it changed HEAD or the working tree.
    void pullWithStash(const KsGitRemoteProgressCallback &progress_callback,
                       const KsGitFetchInfoCallback &info_callback, const std::function<void()> &after_pull = {});
    // A refusal of git as one error line, in git's own words when it gave
    // any.
    void logCommandError(const KsError &error) const;

protected:
    const KsDebugOption *debugOption() const override { return m_setup.debug_project; }
    std::shared_ptr<KsGitScan> emptyScan() const override;

private:
    // updateState's scan, published when it succeeds.
    void scanAndPublish(const QString &tree_leaf);
    std::shared_ptr<KsGitScan> calculateStatus(KsGitHeadState &head);
    KsGitHeadState readHeadState() const;
    void publishHeadState(quint64 ticket);
    // Whether the scan may read the index file itself.
    bool ownIndexFile() const;
    // The repository folder when its files are read directly, else empty.
    QString ownGitDir() const;
    QString emptyTreeId() const;
    QString headOrEmptyTree() const;
    bool hashMatches(const QString &path, const QByteArray &blob_id) const;
    // HEAD is still head, no merge or rebase is under way, and the tracked
    // files are as HEAD has them.
    bool asTheStashLeftIt(const QString &head) const;

    QString m_name;
    QString m_path;
    KsGitProjectSetup m_setup;
    std::optional<QString> m_master_branch_name;  // only without a record
    mutable std::once_flag m_open_once;
    mutable std::unique_ptr<KsGitRunner> m_runner;
    // Held by a scan's git runs and by a commit, so the two never overlap.
    std::mutex m_scan_mutex;
    std::atomic<bool> m_stale_index{false};
    // Shared with the objects newInstance makes.
    std::shared_ptr<KsGitHeadCell> m_head;
};
