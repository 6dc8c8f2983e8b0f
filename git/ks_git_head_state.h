#pragma once
// What the selection, the branch box and the enablers need to know of a
// repository's HEAD: its branch, the local branches, whether it has a commit,
// its upstream and whether a rebase or merge is under way. Read on the worker
// with every scan (and after the operations that no rescan follows) and kept
// with the project, so that the GUI thread asks git nothing for them.

#include "git/ks_git_runner.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

struct KsGitHeadState {
    // As getBranchName() and getAllBranchNames() give them; both empty
    // before the first reading.
    QString branch_name;
    QStringList all_branch_names;
    bool has_commits = false;
    // The branch's upstream as its configuration names it, also while its
    // remote-tracking ref is missing (a clone of an empty repository has
    // none until the first push): "origin/main".
    std::optional<QString> tracking_branch_name;
    // Of a branch with commits that has one: its remote-tracking ref
    // ("refs/remotes/origin/main"), its remote ("origin") and whether that
    // ref is missing; empty and false otherwise.
    QString tracking_ref;
    QString tracking_remote;
    bool tracking_ref_missing = false;
    // HEAD has a commit and the tracking branch lacks one of HEAD's, or has
    // no commit at all.
    bool can_push = false;
    bool rebase_in_progress = false;
    bool merge_in_progress = false;
};
using KsGitHeadStatePtr = std::shared_ptr<const KsGitHeadState>;

// The commands behind the state, and how their results read, shared with
// the project's own queries so that both give the same answers.
namespace ks_git_head {
KsGitArgs branchArgs();
KsGitArgs branchNamesArgs();
KsGitArgs hasCommitsArgs();
KsGitArgs trackingArgs();
KsGitArgs aheadArgs();
QString branchName(const KsGitResult &branch);
// Sorted, with the current name first when no branch of that name exists.
QStringList branchNames(const KsGitResult &names, const QString &current);
std::optional<QString> trackingName(const KsGitResult &tracking);
bool ahead(const KsGitResult &count);
}  // namespace ks_git_head

// Reads a state with git's runs started at once, so that they overlap each
// other and whatever the caller does meanwhile: two for a branch with
// commits, three more when HEAD is detached or on a branch without commits.
class KsGitHeadReader {
public:
    // own_git_dir: the repository's folder when its state files are read
    // directly; empty to have git name them.
    KsGitHeadReader(const KsGitRunner &runner, const QString &own_git_dir);
    KsGitHeadState finish();

private:
    const KsGitRunner &m_runner;
    QString m_git_dir;
    KsGitPending m_branch, m_names;
    std::optional<KsGitPending> m_paths;
};

// The state a project and its second objects (push, pull) share: the
// reading started last wins, whichever ends first.
class KsGitHeadCell {
public:
    KsGitHeadCell();
    // Taken before a reading starts.
    quint64 ticket();
    void publish(quint64 ticket, KsGitHeadState state);
    KsGitHeadStatePtr state() const;

private:
    mutable std::mutex m_mutex;
    quint64 m_issued = 0;
    quint64 m_published = 0;
    KsGitHeadStatePtr m_state;
};
