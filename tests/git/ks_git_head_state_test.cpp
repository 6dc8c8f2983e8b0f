// What a scan finds of HEAD, the branches and the upstream is what the
// project's own queries ask git for, in every state a working copy can be in.
#include "git/ks_git_head_state.h"
#include "git/ks_git_project.h"
#include "tests/support/ks_test_util.h"

#include "tests/support/ks_git_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using ks_test::L;

// One row of the table: how to bring a working copy into a state, and what must be read there. The
// rows fill the fields by position, so a new field goes at the end with a default, as rebase and
// merge do, or each row has to change.
struct HeadCase {
    const char *name;
    // Makes the working copy from a clone "wc" of a remote with two commits
    // on main; returns the folder of the project.
    std::function<QString(KsGitFixture &, const QString &wc)> make;
    // Expected name, without refs/heads/. It is "HEAD" when no branch is checked out, which
    // includes a stopped rebase; a branch without a commit still gives its name.
    const char *branch;
    bool has_commits;
    std::optional<QString> tracking;
    // True when HEAD has commits that its upstream lacks. Without an upstream it is false, even if
    // there are local commits, as in NoUpstream.
    bool can_push;
    bool rebase = false;
    bool merge = false;
};

// The text is both the file's content and the commit message.
void commitFile(KsGitFixture &fx, const QString &repo, const char *file, const char *text) {
    fx.write(repo, QString::fromUtf8(file), text);
    fx.commitAll(repo, QString::fromUtf8(text));
}

// Stops an interactive rebase of the last commit at that commit.
void stoppedRebase(KsGitFixture &fx, const QString &repo) {
    fx.git(repo, L({"-c", "sequence.editor=sed -i 1s/^pick/edit/", "rebase", "-q", "-i", "HEAD~1"}));
}

// Has to stay above kCases: objects in one source file are initialised in the order they are
// defined, and the rows copy this value.
const std::optional<QString> kOriginMain = QStringLiteral("origin/main");

const HeadCase kCases[] = {
    {"UpToDate", [](KsGitFixture &, const QString &wc) { return wc; }, "main", true, kOriginMain, false},
    {"Ahead",
     [](KsGitFixture &fx, const QString &wc) {
         commitFile(fx, wc, "mine.txt", "mine\n");
         return wc;
     },
     "main", true, kOriginMain, true},
    {"Behind",
     [](KsGitFixture &fx, const QString &wc) {
         // Drops the second commit from main while origin/main keeps it: one behind, none ahead,
         // so there is nothing to push.
         fx.git(wc, L({"reset", "-q", "--hard", "HEAD~1"}));
         return wc;
     },
     "main", true, kOriginMain, false},
    {"NoUpstream",
     [](KsGitFixture &fx, const QString &wc) {
         // Starting a branch from the current local one gives it no upstream by default.
         fx.git(wc, L({"checkout", "-q", "-b", "local-only"}));
         commitFile(fx, wc, "l.txt", "local\n");
         return wc;
     },
     "local-only", true, std::nullopt, false},
    // The branch still tracks it by its configuration: a push makes it again.
    {"UpstreamBranchGone",
     [](KsGitFixture &fx, const QString &wc) {
         commitFile(fx, wc, "mine.txt", "mine\n");
         // Removes only the local record of the remote's branch; the branch settings in the
         // configuration stay, and so does the remote.
         fx.git(wc, L({"update-ref", "-d", "refs/remotes/origin/main"}));
         return wc;
     },
     "main", true, kOriginMain, true},
    // A clone of an empty repository: no origin/main until the first push.
    {"FirstCommitOfACloneOfAnEmptyRepository",
     [](KsGitFixture &fx, const QString &) {
         const QString repo = fx.cloneOf(fx.newBareRemote(QStringLiteral("empty.git")), QStringLiteral("first"));
         commitFile(fx, repo, "a.txt", "first\n");
         return repo;
     },
     "main", true, kOriginMain, true},
    {"CloneOfAnEmptyRepositoryBeforeItsFirstCommit",
     [](KsGitFixture &fx, const QString &) {
         // Same clone as in the case above but without the commit, and here neither an upstream
         // nor anything to push is expected.
         return fx.cloneOf(fx.newBareRemote(QStringLiteral("empty.git")), QStringLiteral("first"));
     },
     "main", false, std::nullopt, false},
    {"Detached",
     [](KsGitFixture &fx, const QString &wc) {
         fx.git(wc, L({"checkout", "-q", "--detach", "HEAD~1"}));
         return wc;
     },
     "HEAD", true, std::nullopt, false},
    {"PackedBranches",
     [](KsGitFixture &fx, const QString &wc) {
         fx.git(wc, L({"branch", "zeta"}));
         fx.git(wc, L({"branch", "alpha/one", "HEAD~1"}));
         // Moves main, zeta and alpha/one into the packed-refs file. The branch made after this
         // gets a file of its own, so a complete list has to join both places.
         fx.git(wc, L({"pack-refs", "--all"}));
         fx.git(wc, L({"branch", "loose"}));
         return wc;
     },
     "main", true, kOriginMain, false},
    {"Unborn",
     [](KsGitFixture &fx, const QString &) {
         const QString repo = fx.newRepo(QStringLiteral("unborn"));
         fx.write(repo, QStringLiteral("a.txt"), "a\n");
         // Staged content is not a commit: has_commits stays false.
         fx.git(repo, L({"add", "a.txt"}));
         return repo;
     },
     "main", false, std::nullopt, false},
    {"UpstreamIsALocalBranch",
     [](KsGitFixture &fx, const QString &wc) {
         // Tracking a local branch gives an upstream name without a remote in front, "main" and
         // not "origin/main". The commit that follows puts feature one ahead of it.
         fx.git(wc, L({"checkout", "-q", "--track", "-b", "feature", "main"}));
         commitFile(fx, wc, "feature.txt", "feature\n");
         return wc;
     },
     "feature", true, QStringLiteral("main"), true},
    {"HeadNamesASymbolicBranch",
     [](KsGitFixture &fx, const QString &wc) {
         commitFile(fx, wc, "mine.txt", "mine\n");
         fx.git(wc, L({"symbolic-ref", "refs/heads/alias", "refs/heads/main"}));
         fx.git(wc, L({"symbolic-ref", "HEAD", "refs/heads/alias"}));
         return wc;
     },
     // git follows the symbolic branch to the one it names.
     "main", true, kOriginMain, true},
    // The branch's upstream arrived with a fetch before its first commit.
    {"UnbornWithUpstream",
     [](KsGitFixture &fx, const QString &) {
         const QString empty = fx.newBareRemote(QStringLiteral("empty.git"));
         const QString repo = fx.cloneOf(empty, QStringLiteral("unborn"));
         // The commit has to come from a second clone, since the first must stay without one. The
         // fetch then creates origin/main there and leaves the local main unborn.
         const QString other = fx.cloneOf(empty, QStringLiteral("other"));
         commitFile(fx, other, "o.txt", "other\n");
         fx.git(other, L({"push", "-q", "origin", "main"}));
         fx.git(repo, L({"fetch", "-q"}));
         return repo;
     },
     "main", false, kOriginMain, false},
    {"RebaseStopped",
     [](KsGitFixture &fx, const QString &wc) {
         commitFile(fx, wc, "mine.txt", "mine\n");
         // While the rebase is stopped HEAD is detached, so no upstream is expected and can_push
         // is false, although the commit was never pushed.
         stoppedRebase(fx, wc);
         return wc;
     },
     "HEAD", true, std::nullopt, false, true},
    {"MergeConflict",
     [](KsGitFixture &fx, const QString &wc) {
         fx.git(wc, L({"checkout", "-q", "-b", "other"}));
         // Both branches change f.txt from "1" to a different text, which makes the merge below
         // stop with a conflict.
         commitFile(fx, wc, "f.txt", "other\n");
         fx.git(wc, L({"checkout", "-q", "main"}));
         commitFile(fx, wc, "f.txt", "main\n");
         int code = 0;
         // This merge is meant to fail, so its exit code is taken and checked.
         fx.git(wc, L({"merge", "-q", "other"}), &code);
         EXPECT_NE(code, 0);
         return wc;
     },
     "main", true, kOriginMain, true, false, true},
    // git names the state files of a linked working tree itself.
    {"LinkedWorkingTreeRebasing",
     [](KsGitFixture &fx, const QString &wc) {
         const QString linked = fx.root() + QStringLiteral("/linked");
         // The folder is appended as the last argument. In a linked working tree .git is a file
         // that points into the main repository, so the rebase state is not found under
         // linked/.git.
         fx.git(wc, L({"worktree", "add", "-q", "-b", "side"}) << linked);
         commitFile(fx, linked, "side.txt", "side\n");
         stoppedRebase(fx, linked);
         return linked;
     },
     "HEAD", true, std::nullopt, false, true},
};

class GitHeadState : public ::testing::TestWithParam<HeadCase> {};

// Checks each state twice: against the values written in the table, then against the project's own
// queries. The first check catches an error that the scan and the queries share, the second a
// difference in what the table does not list, such as the branch names.
TEST_P(GitHeadState, TheScanFindsWhatTheQueriesAskGitFor) {
    const HeadCase &c = GetParam();
    KsGitFixture fx;
    const QString remote = fx.newBareRemote();
    const QString seed = fx.cloneOf(remote, QStringLiteral("seed"));
    commitFile(fx, seed, "f.txt", "1\n");
    // The second commit gives the cases a HEAD~1 to go back to.
    commitFile(fx, seed, "g.txt", "2\n");
    fx.git(seed, L({"push", "-q", "origin", "main"}));
    // The case may return another folder than the clone it is given, so only the returned one is
    // scanned.
    const QString folder = c.make(fx, fx.cloneOf(remote, QStringLiteral("wc")));

    auto project = fx.scanned(folder);
    const KsGitHeadStatePtr head = project->headState();
    EXPECT_EQ(head->branch_name, QString::fromUtf8(c.branch));
    EXPECT_EQ(head->has_commits, c.has_commits);
    EXPECT_EQ(head->tracking_branch_name, c.tracking);
    EXPECT_EQ(head->can_push, c.can_push);
    EXPECT_EQ(head->rebase_in_progress, c.rebase);
    EXPECT_EQ(head->merge_in_progress, c.merge);

    EXPECT_EQ(head->branch_name, project->getBranchName());
    EXPECT_EQ(head->all_branch_names, project->getAllBranchNames());
    EXPECT_EQ(head->has_commits, project->hasCommits());
    EXPECT_EQ(head->tracking_branch_name, project->getTrackingBranchName());
    EXPECT_EQ(head->can_push, project->canPush());
    EXPECT_EQ(head->can_push, !project->getUnpushedCommits().empty());
    const auto [names, current] = project->branchBoxEntries();
    EXPECT_EQ(names, head->all_branch_names);
    EXPECT_EQ(current, head->branch_name);
    // Holds for a detached HEAD and an unborn branch too, so the list must include an entry that
    // has no ref under refs/heads.
    EXPECT_TRUE(names.contains(current));
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, GitHeadState, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HeadCase> &info) { return std::string(info.param.name); });

TEST(GitHeadStateCell, TheReadingStartedLastWinsWhicheverEndsFirst) {
    KsGitHeadCell cell;
    EXPECT_TRUE(cell.state()->branch_name.isEmpty());
    // The order in which tickets are taken ranks the readings: scan is the older, switched the
    // newer.
    const quint64 scan = cell.ticket();
    const quint64 switched = cell.ticket();
    KsGitHeadState later;
    later.branch_name = QStringLiteral("feature");
    cell.publish(switched, later);
    KsGitHeadState earlier;
    earlier.branch_name = QStringLiteral("main");
    // The older reading arrives last and must be dropped; if the last to publish won, the name
    // would go back to "main".
    cell.publish(scan, earlier);
    EXPECT_EQ(cell.state()->branch_name, QStringLiteral("feature"));
}

TEST(GitHeadStateCell, AFolderThatIsGoneOrNoRepositoryHasNoBranchCommitOrUpstream) {
    KsGitFixture fx;
    const QString remote = fx.newBareRemote();
    const QString seed = fx.cloneOf(remote, QStringLiteral("seed"));
    commitFile(fx, seed, "f.txt", "1\n");
    fx.git(seed, L({"push", "-q", "origin", "main"}));
    const QString wc = fx.cloneOf(remote, QStringLiteral("wc"));
    commitFile(fx, wc, "mine.txt", "mine\n");
    auto project = fx.scanned(wc);
    // Needed as a starting point: the false values below then show that the state was cleared, not
    // that it was never set.
    ASSERT_TRUE(project->headState()->can_push);

    // No longer a repository: the scan fails, and so does every query.
    ASSERT_TRUE(QDir(wc + QStringLiteral("/.git")).removeRecursively());
    // Although the update throws, it must also replace the state, or the window would go on
    // showing the old branch's upstream and push.
    EXPECT_THROW(project->updateState(QStringLiteral(".")), KsError);
    EXPECT_FALSE(project->headState()->can_push);
    EXPECT_FALSE(project->headState()->tracking_branch_name);
    EXPECT_FALSE(project->headState()->has_commits);

    ASSERT_TRUE(QDir(wc).removeRecursively());
    // With the whole folder gone the update must not throw, unlike above where only .git was
    // missing; an exception here would fail the test.
    project->updateState(QStringLiteral("."));
    EXPECT_TRUE(project->headState()->all_branch_names.isEmpty());
    EXPECT_FALSE(project->headState()->has_commits);
}

}  // namespace
