// Init, clone, push and pull of git projects against real remotes: a bare
// repository in the test's folder, and the loopback HTTP server that needs
// a login.
#include "git/ks_git_project.h"

#include "foundation/ks_app.h"
#include "git/ks_git_callback_server.h"
#include "foundation/ks_error.h"
#include "tests/support/ks_git_fixture.h"
#include "tests/support/ks_git_http_server.h"
#include "tests/support/ks_log_capture.h"
#include "tests/support/ks_test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <mutex>
#include <vector>

using ks_test::L;

namespace {

// A pull with its stash: the way on told when it stops, none when it lands.
template <class Project>
std::optional<QString> pullsToItsWayOn(Project &project) {
    // Other exception types are not caught here and fail the calling test. A stop without advice
    // gives an empty string, which is a value and differs from the empty optional of a pull that
    // landed.
    try {
        project.pullWithStash({}, {});
    } catch (const KsGitCommandError &error) {
        return error.nextStep();
    }
    return std::nullopt;
}

// What one operation reported through its callbacks.
struct Reports {
    QStringList stages;  // stage names of the progress calls
    // Filled in the order in which the callbacks arrive, one entry per call, so a size check
    // counts the refs reported.
    std::vector<KsGitFetchInfo> fetched;
    std::vector<KsGitPushInfo> pushed;

    // The returned callbacks hold this object's address: a Reports has to stay in place and
    // outlive the operation it is handed to.
    KsGitRemoteProgressCallback progress() {
        return [this](bool, bool, const QString &stage, std::optional<double>, std::optional<double>, const QString &) {
            stages << stage;
        };
    }
    KsGitFetchInfoCallback fetch() {
        return [this](const KsGitFetchInfo &info) { fetched.push_back(info); };
    }
    KsGitPushInfoCallback push() {
        return [this](const KsGitPushInfo &info) { pushed.push_back(info); };
    }
    // Gives the first entry of that name, or null when the ref was not reported. The pointer leads
    // into the vector, so a later fetch callback into the same object may leave it dangling.
    const KsGitFetchInfo *fetchedRef(const QString &name) const {
        for (const KsGitFetchInfo &info : fetched)
            if (info.name == name)
                return &info;
        return nullptr;
    }
};

// The setting is two people sharing one remote: tests run the project code on mine, while theirs
// is driven by plain git and plays the other person. Results are checked with plain git as well,
// so the code under test does not vouch for itself.
class GitRemote : public ::testing::Test {
protected:
    KsGitFixture fx;
    // Path of the bare repository on disk, also when the clones reach it by another URL, so its
    // refs can be read without going through the transport.
    QString remote;
    QString mine;
    QString theirs;

    // Both arguments have to lead to the same repository: the first is the path that is pushed to,
    // the second the URL that the clones keep as origin.
    void SetUp() override { makeRemote(fx.newBareRemote(), fx.root() + QStringLiteral("/remote.git")); }

    // A remote with one commit of a.txt and b.txt on main, and two clones.
    void makeRemote(const QString &bare, const QString &url) {
        // The seed is pushed by path and needs no login; the clones are made from the URL, so
        // origin holds whatever login the URL carries. The push has to come first, or the clones
        // would have no main to check out.
        remote = bare;
        QString seed = fx.newRepo(QStringLiteral("seed"));
        fx.write(seed, QStringLiteral("a.txt"), "one\n");
        fx.write(seed, QStringLiteral("b.txt"), "two\n");
        fx.commitAll(seed, QStringLiteral("first"));
        fx.git(seed,
               {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("--"), bare, QStringLiteral("main")});
        mine = fx.cloneOf(url, QStringLiteral("mine"));
        theirs = fx.cloneOf(url, QStringLiteral("theirs"));
    }

    // The push is a fast-forward as long as theirs is level with the remote's main. A test that
    // pushes mine to main first would make it fail, since nothing is pulled here. The tag goes up
    // by a push of its own, after the commit it points to.
    void theirCommit(const QString &path, const QByteArray &content, const QString &tag = {}) {
        fx.write(theirs, path, content);
        fx.commitAll(theirs, QStringLiteral("theirs"));
        fx.git(theirs, L({"push", "-q", "origin", "main"}));
        if (!tag.isEmpty()) {
            fx.git(theirs, {QStringLiteral("tag"), tag});
            fx.git(theirs, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), tag});
        }
    }
    // A working copy whose main tracks the remote's: a clone, or a new
    // repository with no commit yet.
    QString workingCopy(const QString &name, bool brand_new) {
        // A clone holds what the remote has at this moment, so callers make the copy before
        // theirCommit() for it to be behind.
        if (!brand_new)
            return fx.cloneOf(remote, name);
        // Nothing is fetched here, so the tracking of main is written into the configuration by
        // hand; HEAD names a branch that has no commit.
        const QString repo = fx.newRepo(name);
        fx.git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
        fx.git(repo, L({"config", "branch.main.remote", "origin"}));
        fx.git(repo, L({"config", "branch.main.merge", "refs/heads/main"}));
        return repo;
    }
    // Works on the bare remote as well as on a working copy. A repository without a commit has no
    // HEAD to resolve, so callers skip it for a new one.
    QString head(const QString &repo, const QString &ref = QStringLiteral("HEAD")) const {
        return fx.gitText(repo, {QStringLiteral("rev-parse"), ref});
    }
    // As git prints it, the leading blank of an unstaged change kept.
    QString status(const QString &repo) const {
        // The two status columns count: "M  a.txt" is staged, " M a.txt" is not. Only the final
        // newline is cut, and a clean tree gives an empty string.
        QString text = QString::fromUtf8(fx.git(repo, L({"status", "--porcelain"})));
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text;
    }
    QStringList stashes(const QString &repo) const {
        // Without SkipEmptyParts an empty list would split into one empty string and count as one
        // stash.
        return fx.gitText(repo, L({"stash", "list"})).split(u'\n', Qt::SkipEmptyParts);
    }
};

}  // namespace

TEST_F(GitRemote, PushOfANewBranchThenAFastForward) {
    // The remote has no feature branch yet, so its tracking is set by configuration keys; the
    // first push then has to create the branch.
    fx.git(mine, L({"checkout", "-q", "-b", "feature"}));
    fx.git(mine, L({"config", "branch.feature.remote", "origin"}));
    fx.git(mine, L({"config", "branch.feature.merge", "refs/heads/feature"}));
    fx.write(mine, QStringLiteral("c.txt"), "three\n");
    fx.commitAll(mine, QStringLiteral("c"));
    auto project = fx.project(mine);

    Reports first;
    project->cmdPush(first.progress(), first.push());
    ASSERT_EQ(first.pushed.size(), 1u);
    // For a branch the remote does not know, git prints a bracketed note in place of a commit
    // range, and the flag has to agree with it.
    EXPECT_TRUE(first.pushed[0].has(KsGitPushInfo::NEW_HEAD));
    EXPECT_EQ(first.pushed[0].summary, QStringLiteral("[new branch]"));
    EXPECT_EQ(first.pushed[0].remote_ref, QStringLiteral("refs/heads/feature"));
    EXPECT_TRUE(first.stages.contains(QStringLiteral("Writing"))) << first.stages.join(u',').toStdString();
    EXPECT_EQ(head(remote, QStringLiteral("refs/heads/feature")), head(mine));

    // One more commit on top of the pushed one makes the second push a plain fast-forward of the
    // same branch.
    fx.write(mine, QStringLiteral("c.txt"), "four\n");
    fx.commitAll(mine, QStringLiteral("d"));
    Reports second;
    project->cmdPush(second.progress(), second.push());
    ASSERT_EQ(second.pushed.size(), 1u);
    EXPECT_TRUE(second.pushed[0].has(KsGitPushInfo::FAST_FORWARD));
    // For an updated ref git's summary is the range from the old to the new commit, written with
    // two dots.
    EXPECT_TRUE(second.pushed[0].summary.contains(QStringLiteral(".."))) << second.pushed[0].summary.toStdString();
    EXPECT_EQ(head(remote, QStringLiteral("refs/heads/feature")), head(mine));
}

TEST_F(GitRemote, ARejectedPushIsAFailureWithGitsErrorLines) {
    // Their commit reaches the remote first and mine is then built on the older one, so main has
    // diverged and git refuses a push that is not a fast-forward.
    theirCommit(QStringLiteral("a.txt"), "theirs\n");
    const QString remote_before = head(remote, QStringLiteral("refs/heads/main"));
    fx.write(mine, QStringLiteral("a.txt"), "mine\n");
    fx.commitAll(mine, QStringLiteral("mine"));
    auto project = fx.project(mine);
    KsLogCapture log;
    Reports reports;
    // Caught by hand instead of with EXPECT_THROW, because the exit code and the error text of the
    // exception are examined.
    try {
        project->cmdPush(reports.progress(), reports.push());
        FAIL() << "a rejected push succeeded";
    } catch (const KsGitCommandError &error) {
        EXPECT_NE(error.exitCode(), 0);
        EXPECT_TRUE(error.stdErrText().contains(QStringLiteral("failed to push"))) << error.stdErrText().toStdString();
    }
    // The refused ref is still reported through the callback, although the call ends in an
    // exception.
    ASSERT_EQ(reports.pushed.size(), 1u);
    EXPECT_TRUE(reports.pushed[0].has(KsGitPushInfo::REJECTED));
    EXPECT_TRUE(reports.pushed[0].summary.startsWith(QStringLiteral("[rejected]")));
    EXPECT_TRUE(log.at(KsLogLevel::Error).join(u'\n').contains(QStringLiteral("error: failed to push some refs")));
    EXPECT_EQ(head(remote, QStringLiteral("refs/heads/main")), remote_before);
}

TEST_F(GitRemote, AFastForwardPullBringsTheCommitsAndANewTag) {
    // The tag points at a commit that the pull fetches, so git brings the tag along without being
    // asked for it by name.
    theirCommit(QStringLiteral("b.txt"), "theirs\n", QStringLiteral("v1"));
    auto project = fx.project(mine);
    KsLogCapture log;
    Reports reports;
    project->cmdPull(reports.progress(), reports.fetch());
    EXPECT_EQ(head(mine), head(theirs));
    EXPECT_EQ(fx.read(mine, QStringLiteral("b.txt")), QByteArray("theirs\n"));
    const KsGitFetchInfo *main = reports.fetchedRef(QStringLiteral("origin/main"));
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->has(KsGitFetchInfo::FAST_FORWARD));
    const KsGitFetchInfo *tag = reports.fetchedRef(QStringLiteral("v1"));
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->has(KsGitFetchInfo::NEW_TAG));
    // What the merge printed reaches the log.
    EXPECT_TRUE(log.at(KsLogLevel::Info).contains(QStringLiteral("Fast-forward")))
        << log.all().join(u'\n').toStdString();
    // git writes fetch progress and ref updates to its error stream even when all goes well; none
    // of that may be logged as an error.
    EXPECT_TRUE(log.at(KsLogLevel::Error).isEmpty());

    // Nothing new: the branch is listed as up to date.
    Reports again;
    project->cmdPull(again.progress(), again.fetch());
    // The pointer is taken anew from the second set of reports. git lists an unchanged ref only in
    // a verbose fetch, so finding the entry at all depends on how the pull runs git.
    main = again.fetchedRef(QStringLiteral("origin/main"));
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->has(KsGitFetchInfo::HEAD_UPTODATE));
}

TEST_F(GitRemote, FailedPullsThrowAfterLoggingGitsErrorLines) {
    auto project = fx.project(mine);
    {
        // Origin now names a folder that does not exist, so both the fetch and the push fail
        // inside git itself.
        fx.git(mine, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                      fx.root() + QStringLiteral("/gone.git")});
        KsLogCapture log;
        EXPECT_THROW(project->cmdPull({}, {}), KsGitCommandError);
        EXPECT_TRUE(log.at(KsLogLevel::Error).join(u'\n').contains(QStringLiteral("fatal:")))
            << log.all().join(u'\n').toStdString();
        EXPECT_THROW(project->cmdPush({}, {}), KsGitCommandError);
    }
    {
        // A branch without a tracking branch.
        fx.git(mine, L({"checkout", "-q", "-b", "alone"}));
        EXPECT_THROW(project->cmdPull({}, {}), KsError);
        EXPECT_THROW(project->cmdPush({}, {}), KsError);
    }
}

TEST_F(GitRemote, APullStashesLocalChangesAndRestoresThemWithTheirStaging) {
    theirCommit(QStringLiteral("b.txt"), "theirs\n");
    fx.write(mine, QStringLiteral("a.txt"), "local edit\n");
    fx.write(mine, QStringLiteral("n.txt"), "new\n");
    // Staging comes between the two writes of n.txt, so its staged and working contents differ.
    // That difference is lost if the stash is restored without its index.
    fx.git(mine, L({"add", "a.txt", "n.txt"}));
    fx.write(mine, QStringLiteral("n.txt"), "new, changed again\n");
    auto project = fx.project(mine);
    KsLogCapture log;
    QByteArray during_pull;
    // The third argument runs while the changes are stashed: a.txt then reads as committed, which
    // proves that the edit was really out of the way during the pull.
    project->pullWithStash({}, {}, [&] { during_pull = fx.read(mine, QStringLiteral("a.txt")); });
    EXPECT_EQ(during_pull, QByteArray("one\n"));
    EXPECT_EQ(fx.read(mine, QStringLiteral("b.txt")), QByteArray("theirs\n"));
    // a.txt is staged and unchanged since, n.txt is staged as new and changed again. Had the
    // staging been dropped, a.txt would show as " M".
    EXPECT_EQ(status(mine), QStringLiteral("M  a.txt\nAM n.txt"));
    EXPECT_EQ(fx.read(mine, QStringLiteral("n.txt")), QByteArray("new, changed again\n"));
    // A restored stash has to leave the list, or the same changes would be kept twice.
    EXPECT_TRUE(stashes(mine).isEmpty());
    const QStringList info = log.at(KsLogLevel::Info);
    EXPECT_TRUE(info.contains(QStringLiteral("Stashing changes before pull")));
    EXPECT_TRUE(info.contains(QStringLiteral("git stash pop")));
    // Stashing, pulling and restoring are the normal course here, so nothing of it may be logged
    // as an error.
    EXPECT_TRUE(log.at(KsLogLevel::Error).isEmpty()) << log.all().join(u'\n').toStdString();
}

TEST_F(GitRemote, AStagingThatCannotBeRestoredComesBackUnstagedAndSaysSo) {
    // They move the file whose change is staged here: git cannot stage the
    // change again, but the merge carries it to the new name.
    fx.git(theirs, L({"mv", "a.txt", "moved.txt"}));
    fx.commitAll(theirs, QStringLiteral("moved"));
    fx.git(theirs, L({"push", "-q", "origin", "main"}));
    // Only the working copy's side edits a.txt while theirs only renames it, so the two changes
    // can be combined without a conflict.
    fx.write(mine, QStringLiteral("a.txt"), "local edit\n");
    fx.git(mine, L({"add", "a.txt"}));
    auto project = fx.project(mine);
    KsLogCapture log;
    project->pullWithStash({}, {});
    EXPECT_EQ(fx.read(mine, QStringLiteral("moved.txt")), QByteArray("local edit\n"));
    // The blank in the first column says that the change is in the working tree but not staged;
    // the content is kept and just the staging is lost.
    EXPECT_EQ(status(mine), QStringLiteral(" M moved.txt"));
    // The restore without the staging counts as done, so the stash is dropped as after a full one.
    EXPECT_TRUE(stashes(mine).isEmpty());
    EXPECT_TRUE(log.at(KsLogLevel::Info)
                    .contains(QStringLiteral(
                        "The staged changes of the stash cannot be restored as staged: the staging was not kept")))
        << log.all().join(u'\n').toStdString();
}

TEST_F(GitRemote, APullWithNothingToStashLeavesTheUsersOlderStashAlone) {
    theirCommit(QStringLiteral("b.txt"), "theirs\n");
    fx.write(mine, QStringLiteral("a.txt"), "kept for later\n");
    // The stash leaves the working copy clean, so the pull has nothing of its own to put on the
    // list.
    fx.git(mine, L({"stash", "push", "-q", "-m", "for later"}));
    auto project = fx.project(mine);
    KsLogCapture log;
    project->pullWithStash({}, {});
    EXPECT_EQ(fx.read(mine, QStringLiteral("b.txt")), QByteArray("theirs\n"));
    // A pull that popped the top of the list regardless would bring "kept for later" back into
    // a.txt; the committed "one" shows that it did not.
    EXPECT_EQ(fx.read(mine, QStringLiteral("a.txt")), QByteArray("one\n"));
    ASSERT_EQ(stashes(mine).size(), 1);
    EXPECT_TRUE(stashes(mine)[0].endsWith(QStringLiteral("for later")));
    EXPECT_FALSE(log.at(KsLogLevel::Info).contains(QStringLiteral("git stash pop")));
}

TEST_F(GitRemote, AFailedPullGivesTheStashBackUnlessItChangedSomething) {
    const QString back = QStringLiteral("The pull changed nothing: the local changes are taken back from the stash");
    struct Case {
        const char *name;
        // Brings the shared clone into the state in which the pull has to fail; run before the
        // local edits are written.
        std::function<void()> arrange;
        bool kept;  // the stash stays on the list
    };
    // The cases work on the same clone one after the other and their order counts: the second one
    // repairs the URL that the first one broke.
    const std::vector<Case> cases{
        {"remote out of reach",
         [&] {
             fx.git(mine, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                           fx.root() + QStringLiteral("/gone.git")});
         },
         false},
        {"merge stopped on a conflict",
         [&] {
             fx.git(mine, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), remote});
             // Fixes the pull to a merge, so that it stops with the merge still open.
             fx.git(mine, L({"config", "pull.rebase", "false"}));
             theirCommit(QStringLiteral("c.txt"), "theirs\n");
             // Both sides add a c.txt with different content, which git cannot merge. The conflict
             // lies in committed work, apart from the stashed a.txt and b.txt.
             fx.write(mine, QStringLiteral("c.txt"), "mine\n");
             fx.commitAll(mine, QStringLiteral("mine"));
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Written after arrange(), whose commit would otherwise take these edits in. One stays
        // unstaged and one is staged, so the later status check tells whether the staging
        // survived.
        fx.write(mine, QStringLiteral("a.txt"), "local edit\n");
        fx.write(mine, QStringLiteral("b.txt"), "staged edit\n");
        fx.git(mine, L({"add", "b.txt"}));
        auto project = fx.project(mine);
        KsLogCapture log;
        EXPECT_THROW(project->pullWithStash({}, {}), KsGitCommandError);
        if (!c.kept) {
            // As it was before the pull, staging and all.
            EXPECT_TRUE(stashes(mine).isEmpty());
            EXPECT_EQ(status(mine), QStringLiteral(" M a.txt\nM  b.txt"));
            EXPECT_TRUE(log.at(KsLogLevel::Info).contains(back)) << log.all().join(u'\n').toStdString();
            // Throws the restored edits away, so the next case starts from a clean tree and
            // stashes only what it writes itself.
            fx.git(mine, L({"reset", "-q", "--hard"}));
            continue;
        }
        ASSERT_EQ(stashes(mine).size(), 1);
        // git puts the entry's number and branch in front of the message, hence the check of the
        // ending only.
        EXPECT_TRUE(stashes(mine)[0].endsWith(QStringLiteral("Stashing changes before pull")));
        // The message about taking the changes back must be absent here: with a merge open, the
        // pull has changed something.
        EXPECT_FALSE(log.at(KsLogLevel::Info).contains(back));
        EXPECT_TRUE(log.contains(QStringLiteral("The local changes stay on the stash list as stash@{0}")))
            << log.all().join(u'\n').toStdString();
        // Restored by hand once the merge is given up, the changes are all there.
        fx.git(mine, L({"merge", "--abort"}));
        fx.git(mine, L({"stash", "pop", "-q", "--index"}));
        EXPECT_EQ(status(mine), QStringLiteral(" M a.txt\nM  b.txt"));
    }
}

// A pull that stopped on a conflict adds the way on in the program, for
// after the failure's report: a rebase is undone, and its hints, on a rebase
// that is gone, are left out; a merge stays for Stage and Commit. git's
// error lines are logged in every case.
TEST_F(GitRemote, APullThatStopsOnAConflictAddsTheWayOn) {
    struct Case {
        const char *name;
        const char *rebase;      // pull.rebase
        bool brand_new;          // no commit yet
        // Null where the working copy changes nothing of its own.
        const char *mine;        // a.txt: committed, or untracked in a new repository
        // Separates a pull that stops without advice, where way_on is "", from one that lands;
        // both have an empty way_on.
        bool fails;
        const char *git_line;    // one of git's lines among the errors
        const char *way_on;      // the way on the error carries, or ""
        // Whether git's open merge and its conflict markers are still in the repository after the
        // pull.
        bool merge_stays;
    };
    // The same conflict is met once by rebase and once by merge. The new repositories are set to
    // rebase too, but have no commit of their own to replay: they either take the remote's main or
    // stop on the untracked file.
    const Case cases[] = {
        {"the rebase stops on a conflict", "true", false, "mine\n", true,
         "CONFLICT (content): Merge conflict in a.txt",
         "To pull by a merge instead: untick \"git pull --rebase\" (pull.rebase) in the project's Settings…, then "
         "Pull, resolve the conflict in a.txt, Stage and Commit",
         false},
        {"the merge stops on a conflict", "false", false, "mine\n", true,
         "CONFLICT (content): Merge conflict in a.txt",
         "To finish the pull's merge: resolve the conflict in a.txt, Stage and Commit", true},
        {"a new repository", "true", true, nullptr, false, nullptr, "", false},
        {"a new repository, an untracked file in the way", "true", true, "mine\n", true,
         "Please move or remove them before you merge.", "", false},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("case%1").arg(index);
        // Made before their next commit, so the copy is behind by exactly that commit. Every case
        // has a copy of its own, while the remote and theirs go on from case to case.
        const QString repo = workingCopy(name, c.brand_new);
        fx.git(repo, L({"config", "pull.rebase"}) << QString::fromUtf8(c.rebase));
        // The number keeps the contents apart: the first case writes "theirs 0", the second
        // "theirs 1". With equal text the later commit would have nothing to record. The index
        // moves on here, after the name has used it.
        theirCommit(QStringLiteral("a.txt"), QByteArray("theirs ") + QByteArray::number(index++) + '\n');
        if (c.mine) {
            // In a clone the text is committed and makes the branches diverge. In a new repository
            // it stays untracked, and git refuses to overwrite it.
            fx.write(repo, QStringLiteral("a.txt"), c.mine);
            if (!c.brand_new)
                fx.commitAll(repo, QStringLiteral("mine"));
        }
        const QString before = c.brand_new ? QString() : head(repo);
        auto project = fx.project(repo);
        KsLogCapture log;
        const std::optional<QString> next_step = pullsToItsWayOn(*project);
        const std::string logged = log.all().join(u'\n').toStdString();
        // Has to be fatal: the lines further down dereference next_step.
        ASSERT_EQ(next_step.has_value(), c.fails) << logged;
        if (!c.fails) {
            // The branch without a commit lands directly on their commit, with no merge commit in
            // between.
            EXPECT_EQ(head(repo), head(theirs));
            continue;
        }
        EXPECT_EQ(*next_step, QString::fromUtf8(c.way_on));
        if (c.git_line) {
            EXPECT_TRUE(log.at(KsLogLevel::Error).contains(QString::fromUtf8(c.git_line))) << logged;
        }
        // Checked at every log level: these hints would send the user to a rebase that no longer
        // exists.
        for (const QString &line : log.all())
            for (const char *advice : {"rebase --continue", "rebase --skip", "rebase --abort"})
                EXPECT_FALSE(line.contains(QString::fromUtf8(advice))) << line.toStdString();
        // git keeps this folder for as long as a rebase is under way, so its absence shows that
        // the rebase was undone and not just left standing.
        EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/.git/rebase-merge")));
        EXPECT_EQ(QFileInfo::exists(repo + QStringLiteral("/.git/MERGE_HEAD")), c.merge_stays);
        if (!c.brand_new) {
            // Holds for both ways of stopping: the undone rebase puts the branch back where it
            // was, and the open merge has not made its commit yet.
            EXPECT_EQ(head(repo), before);
        }
        // The markers stay for the user to resolve in the merge. After the undone rebase a.txt is
        // the committed text again, and an untracked file in the way was never touched.
        EXPECT_EQ(fx.read(repo, QStringLiteral("a.txt")).contains("<<<<<<<"), c.merge_stays);
    }
}

// Branches that both moved on: where git's configuration says nothing of
// how to pull, the pull merges; a setting the user made at any level is
// git's to follow, a refusal included.
TEST_F(GitRemote, APullOfDivergentBranchesMergesUnlessGitIsToldOtherwise) {
    // How a pull may end. The last two are failures that throw: merge_stopped leaves a merge to
    // finish, refused leaves the repository as it was.
    enum class End { merged, rebased, fast_forward, merge_stopped, refused };
    struct Case {
        const char *name;
        const char *global;  // "key=value" in the user's configuration, or none
        const char *local;   // in the repository's, or none
        bool brand_new;      // no commit yet
        bool conflict;       // both sides change a.txt
        End end;
        const char *logged = nullptr;  // git's error line, of a pull that failed
    };
    // The first three cases set nothing and show the default. The others set one key each, at the
    // user's or the repository's level, and that key has to decide the outcome.
    const Case cases[] = {
        {"nothing set", nullptr, nullptr, false, false, End::merged},
        {"nothing set, a conflict", nullptr, nullptr, false, true, End::merge_stopped,
         "CONFLICT (content): Merge conflict in a.txt"},
        {"nothing set, a new repository", nullptr, nullptr, true, false, End::fast_forward},
        {"the user's pull.rebase", "pull.rebase=true", nullptr, false, false, End::rebased},
        {"the branch's rebase", nullptr, "branch.main.rebase=true", false, false, End::rebased},
        {"the user's pull.ff=only", "pull.ff=only", nullptr, false, false, End::refused,
         "fatal: Not possible to fast-forward, aborting."},
        {"pull.ff=only in the repository", nullptr, "pull.ff=only", false, false, End::refused,
         "fatal: Not possible to fast-forward, aborting."},
    };
    // Splits "pull.ff=only" into the key "pull.ff" and the value "only", and writes them at the
    // chosen level. A null setting writes nothing, so both calls can be made for every case.
    auto set = [&](const QString &repo, const char *setting, bool global) {
        if (!setting)
            return;
        const QStringList kv = QString::fromUtf8(setting).split(u'=');
        fx.git(repo, QStringList{QStringLiteral("config")} << (global ? QStringLiteral("--global")
                                                                     : QStringLiteral("--local"))
                                                          << kv[0] << kv[1]);
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("case%1").arg(index);
        // Takes the same number as the folder name and then moves on: in the fourth case the
        // folder is case3 and the files are t3.txt and m3.txt.
        const QString n = QString::number(index++);
        const QString repo = workingCopy(name, c.brand_new);
        set(repo, c.global, true);
        set(repo, c.local, false);
        // Without a conflict the two sides write different files, so they diverge but merge
        // cleanly. The additions bind tighter than the conditional, so "t", the number and ".txt"
        // together form its second choice.
        theirCommit(c.conflict ? QStringLiteral("a.txt") : QStringLiteral("t") + n + QStringLiteral(".txt"),
                    "theirs " + n.toUtf8() + '\n');
        // A new repository makes no commit, so there is nothing to diverge from and the pull can
        // go straight to their commit.
        if (!c.brand_new) {
            fx.write(repo, c.conflict ? QStringLiteral("a.txt") : QStringLiteral("m") + n + QStringLiteral(".txt"),
                     "mine\n");
            fx.commitAll(repo, QStringLiteral("mine"));
        }
        const QString before = c.brand_new ? QString() : head(repo);
        auto project = fx.project(repo);
        KsLogCapture log;
        const std::optional<QString> next_step = pullsToItsWayOn(*project);
        const std::string logged = log.all().join(u'\n').toStdString();
        const bool fails = c.end == End::merge_stopped || c.end == End::refused;
        ASSERT_EQ(next_step.has_value(), fails) << logged;
        // This is git's own complaint when branches diverge and no setting says how to pull.
        // Seeing it would mean that git was run without the default being supplied.
        EXPECT_FALSE(log.contains(QStringLiteral("Need to specify how to reconcile"))) << logged;
        // %P prints the parents' hashes with a blank between them: two for a merge commit, one for
        // a rebased commit. A new repository is judged by its head instead, so its list is left
        // empty.
        const QStringList parents =
            c.brand_new ? QStringList() : fx.gitText(repo, L({"log", "-1", "--format=%P"})).split(u' ');
        switch (c.end) {
        case End::merged:
            // The order is part of the check: the first parent is the branch that was pulled into,
            // the second is what came in.
            EXPECT_EQ(parents, QStringList({before, head(theirs)}));
            EXPECT_TRUE(fx.exists(repo, QStringLiteral("t") + n + QStringLiteral(".txt")));
            EXPECT_TRUE(fx.exists(repo, QStringLiteral("m") + n + QStringLiteral(".txt")));
            break;
        case End::rebased:
            // A single parent, their commit, shows that the own commit was written anew on top of
            // it and that no merge was made.
            EXPECT_EQ(parents, QStringList({head(theirs)}));
            EXPECT_TRUE(fx.exists(repo, QStringLiteral("m") + n + QStringLiteral(".txt")));
            break;
        case End::fast_forward:
            EXPECT_EQ(head(repo), head(theirs));
            break;
        case End::merge_stopped:
            EXPECT_EQ(*next_step, QStringLiteral("To finish the pull's merge: resolve the conflict in a.txt, Stage "
                                                 "and Commit"));
            EXPECT_TRUE(QFileInfo::exists(repo + QStringLiteral("/.git/MERGE_HEAD")));
            // The merge commit is still to be made, so the branch has not moved.
            EXPECT_EQ(head(repo), before);
            break;
        case End::refused:
            // A refusal by the user's own setting carries no advice: the error is thrown with an
            // empty way on.
            EXPECT_EQ(*next_step, QString());
            EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/.git/MERGE_HEAD")));
            EXPECT_EQ(head(repo), before);
            // Not even a file of theirs is left in the working tree.
            EXPECT_EQ(status(repo), QString());
            break;
        }
        if (c.logged) {
            EXPECT_TRUE(log.at(KsLogLevel::Error).contains(QString::fromUtf8(c.logged))) << logged;
        }
        // The user's configuration is every case's.
        if (c.global)
            fx.git(repo, L({"config", "--global", "--unset"}) << QString::fromUtf8(c.global).section(u'=', 0, 0));
    }
}

TEST_F(GitRemote, CloneMakesTheProjectsRepositoryOrLogsWhyItFailed) {
    {
        auto project = fx.project(fx.root() + QStringLiteral("/clones/first"));
        Reports reports;
        ASSERT_TRUE(project->cloneFrom(QStringLiteral("file://") + remote, reports.progress()));
        EXPECT_EQ(fx.read(fx.root() + QStringLiteral("/clones/first"), QStringLiteral("a.txt")), QByteArray("one\n"));
        EXPECT_EQ(project->getBranchName(), QStringLiteral("main"));
        // A clone sets up the tracking of main by itself, so a pull is possible without further
        // configuration.
        EXPECT_TRUE(project->canPull());
        EXPECT_FALSE(reports.stages.isEmpty());
        // Cloning into a project that already has its repository is an error of the call and
        // throws, unlike a clone that git fails to carry out, which returns false.
        EXPECT_THROW(project->cloneFrom(remote, {}), KsError);
    }
    {
        auto project = fx.project(fx.root() + QStringLiteral("/clones/second"));
        KsLogCapture log;
        // The failure shows in the return value and the log, with no exception for the caller to
        // catch.
        EXPECT_FALSE(project->cloneFrom(fx.root() + QStringLiteral("/no-such.git"), {}));
        const QStringList errors = log.at(KsLogLevel::Error);
        EXPECT_TRUE(errors.join(u'\n').contains(QStringLiteral("fatal:"))) << log.all().join(u'\n').toStdString();
        EXPECT_TRUE(errors.join(u'\n').contains(QStringLiteral("no-such.git")));
    }
}

TEST_F(GitRemote, InitMakesAnEmptyRepositoryOrLogsWhyItFailed) {
    // Neither of the two folder levels exists yet, so the init has to make both.
    const QString folder = fx.root() + QStringLiteral("/new/deeper");
    EXPECT_TRUE(gitInit(fx.setup(), folder));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/.git")).isDir());
    // A fresh repository has a current branch but no commit on it.
    EXPECT_FALSE(fx.project(folder)->hasCommits());

    // A plain file stands where the folder should be, so no repository can be made there.
    fx.write(fx.root(), QStringLiteral("a-file"), "x\n");
    KsLogCapture log;
    EXPECT_FALSE(gitInit(fx.setup(), fx.root() + QStringLiteral("/a-file")));
    EXPECT_FALSE(log.at(KsLogLevel::Error).isEmpty());
}

namespace {

// The login that the server accepts. The same constants are searched for in the logs afterwards,
// so a change here carries over to those checks.
const QString kUser = QStringLiteral("tester");
const QString kPassword = QStringLiteral("s3cret-pw");

QString logFileText() {
    // A file that cannot be opened gives an empty string, in which no secret would be found
    // either. A check for absent text therefore means more once some expected text has been found.
    QFile file(ksApp()->logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The remote served over HTTP with a login; the clones reach it with the
// login in the URL.
class GitHttpRemote : public GitRemote {
protected:
    // Belongs to the derived class and so is destroyed before the fixture in the base, while the
    // served folder and the log's folder are still the fixture's.
    std::unique_ptr<KsGitHttpServer> server;

    void SetUp() override {
        // The base's SetUp() is not called, as it would make a remote reached by path. The order
        // is fixed: the folder before the server that serves it, and the server before the clones
        // that go through it.
        QDir().mkpath(fx.root() + QStringLiteral("/served"));
        server = std::make_unique<KsGitHttpServer>(fx.root() + QStringLiteral("/served"), kUser, kPassword,
                                                   fx.root() + QStringLiteral("/server.log"), fx.environment());
        ASSERT_TRUE(server->isRunning()) << server->startError().toStdString();
        makeRemote(fx.newBareRemote(QStringLiteral("served/r.git")), loginUrl(kPassword));
    }
    QString loginUrl(const QString &password) const {
        return server->url(QStringLiteral("r.git"))
            .replace(QStringLiteral("://"), QStringLiteral("://") + kUser + u':' + password + u'@');
    }
};

}  // namespace

TEST_F(GitHttpRemote, PushAndPullThroughTheLoginNeverLogTheUserInformation) {
    // Opened before the first operation and read at the very end, so one capture covers the pull,
    // the push and both clones.
    KsLogCapture log;
    theirCommit(QStringLiteral("b.txt"), "theirs\n", QStringLiteral("v1"));
    auto project = fx.project(mine);
    Reports pulled;
    project->cmdPull(pulled.progress(), pulled.fetch());
    EXPECT_EQ(head(mine), head(theirs));
    ASSERT_NE(pulled.fetchedRef(QStringLiteral("v1")), nullptr);

    fx.write(mine, QStringLiteral("a.txt"), "mine\n");
    fx.commitAll(mine, QStringLiteral("mine"));
    Reports pushed;
    project->cmdPush(pushed.progress(), pushed.push());
    EXPECT_EQ(head(remote, QStringLiteral("refs/heads/main")), head(mine));

    auto clone = fx.project(fx.root() + QStringLiteral("/over-http"));
    EXPECT_TRUE(clone->cloneFrom(loginUrl(kPassword), {}));
    // The server asked for the login, and got it.
    EXPECT_TRUE(server->requests().join(u'\n').contains(QStringLiteral(" 401 ")));

    // A wrong password fails at once; nothing waits on a prompt.
    auto wrong = fx.project(fx.root() + QStringLiteral("/wrong"));
    // git's failure comes back as false, and the wrong password must stay out of the log just like
    // the right one.
    EXPECT_FALSE(wrong->cloneFrom(loginUrl(QStringLiteral("not-it")), {}));
    EXPECT_TRUE(log.at(KsLogLevel::Error).join(u'\n').contains(QStringLiteral("Authentication failed")))
        << log.all().join(u'\n').toStdString();

    const QString file_text = logFileText();
    // Proves that the log file was read and holds this test's output, which gives the search for
    // secrets below its meaning.
    EXPECT_TRUE(file_text.contains(QStringLiteral("Authentication failed"))) << ksApp()->logFilePath().toStdString();
    const QString logged = log.all().join(u'\n') + file_text;
    // The user name is searched with the sign that follows it in a URL, so the login part of a URL
    // is ruled out but not the bare word. The rejected password is on the list too, since git was
    // given it in a URL.
    for (const QString &secret : QStringList{kPassword, QStringLiteral("not-it"), kUser + u':', kUser + u'@'})
        EXPECT_FALSE(logged.contains(secret)) << secret.toStdString();
}

namespace {

// The remote over HTTP, with mine's origin holding no login: git asks for it
// through the callback program, and a fake credentials handler answers
// through the callback server as the credentials dialog would.
class GitCallbackRemote : public GitHttpRemote {
protected:
    // A copy taken while the fixture is constructed, before SetUp() adds the callback's variables;
    // TearDown() puts it back so that later tests do not inherit them.
    QMap<QString, QString> saved_environ = git_extra_environ();
    std::unique_ptr<KsGitCallbackServer> callback;
    // Guards prompts_seen and answer, which the credentials handler and the test body share.
    std::mutex mutex;
    QStringList prompts_seen;
    std::optional<QString> answer = kPassword;  // none: the user cancels
    QString plain_url;

    void SetUp() override {
        GitHttpRemote::SetUp();
        // A fatal failure in the base's SetUp() only leaves that function, so it has to be looked
        // for here before the server is used.
        if (HasFatalFailure())
            return;
        plain_url = server->url(QStringLiteral("r.git"));
        // Just mine loses the login. theirs keeps it in its URL, so theirCommit() raises no prompt
        // and does not disturb the count.
        fx.git(mine, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), plain_url});
        callback = std::make_unique<KsGitCallbackServer>(
            KsGitCallbackServer::Options{fx.root() + QStringLiteral("/callback")});
        // Started before the channel is passed on, as the environment tells git's helper where to
        // reach this server.
        ASSERT_TRUE(callback->start());
        const QMap<QString, QString> env =
            ksGitCallbackEnvironment(ks_test::buildDir(), callback->channel(), QProcessEnvironment());
        // GIT_ASKPASS names the program that git runs to ask for a login. Without it no prompt
        // would reach the handler, and the tests would fail for a misleading reason.
        ASSERT_TRUE(env.contains(QStringLiteral("GIT_ASKPASS"))) << ks_test::buildDir().toStdString();
        for (auto it = env.begin(); it != env.end(); ++it)
            git_extra_environ().insert(it.key(), it.value());
        // Status 0 hands the text to git, status 1 stands for a cancelled dialog. With a wrong
        // password the user name is still answered properly, so the server is what refuses; a
        // cancel already ends at the first question. An unknown prompt is treated as cancelled.
        callback->setCallbackCredentialsHandler([this](const QString &prompt, KsGitCallbackReplyPtr reply) {
            std::lock_guard lock(mutex);
            prompts_seen << prompt;
            if (prompt.startsWith(QLatin1String("Username")) && answer)
                reply->send(0, kUser);
            else if (prompt.startsWith(QLatin1String("Password")) && answer)
                reply->send(0, *answer);
            else
                reply->send(1, QString());
        });
    }
    void TearDown() override {
        // The server goes first, because its handler works on members of this fixture. The reset
        // does no harm when SetUp() stopped before making one.
        callback.reset();
        git_extra_environ() = saved_environ;
    }
    QStringList prompts() {
        std::lock_guard lock(mutex);
        return prompts_seen;
    }
    // Also forgets the prompts seen so far, so the next check counts those of the following
    // operation alone. Call it between two operations even if the password stays the same.
    void answerWith(std::optional<QString> password) {
        std::lock_guard lock(mutex);
        answer = std::move(password);
        prompts_seen.clear();
    }
    // One user-name and one password request for the server's URL.
    void expectAskedForTheLogin() {
        const QStringList asked = prompts();
        // The exact count matters: a third prompt would mean that one operation bothered the user
        // twice. It also protects the indexing below; on failure it leaves this helper, not the
        // calling test.
        ASSERT_EQ(asked.size(), 2) << asked.join(u'\n').toStdString();
        // The name is asked for first, and the password prompt then carries the name just given.
        // The comparison stops in front of the port number.
        EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Username for 'http://127.0.0.1:"))) << asked[0].toStdString();
        EXPECT_TRUE(asked[1].startsWith(QStringLiteral("Password for 'http://tester@127.0.0.1:")))
            << asked[1].toStdString();
    }
    void expectNothingSecretLogged(const KsLogCapture &log) {
        // Looks at the captured messages and at the log file on disk, since a secret could reach
        // either one.
        const QString logged = log.all().join(u'\n') + logFileText();
        for (const QString &secret : QStringList{kPassword, QStringLiteral("not-it")})
            EXPECT_FALSE(logged.contains(secret)) << secret.toStdString();
    }
};

}  // namespace

TEST_F(GitCallbackRemote, AFastForwardPullWithANewTagAsksForTheLogin) {
    theirCommit(QStringLiteral("b.txt"), "theirs\n", QStringLiteral("v1"));
    KsLogCapture log;
    auto project = fx.project(mine);
    Reports reports;
    project->cmdPull(reports.progress(), reports.fetch());
    // The commits and the tag have to come with a single login.
    expectAskedForTheLogin();
    EXPECT_EQ(head(mine), head(theirs));
    const KsGitFetchInfo *main = reports.fetchedRef(QStringLiteral("origin/main"));
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->has(KsGitFetchInfo::FAST_FORWARD));
    const KsGitFetchInfo *tag = reports.fetchedRef(QStringLiteral("v1"));
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->has(KsGitFetchInfo::NEW_TAG));
    expectNothingSecretLogged(log);
}

TEST_F(GitCallbackRemote, PushesOfANewBranchAndARejectedOneAskForTheLogin) {
    KsLogCapture log;
    fx.git(mine, L({"checkout", "-q", "-b", "feature"}));
    fx.git(mine, L({"config", "branch.feature.remote", "origin"}));
    fx.git(mine, L({"config", "branch.feature.merge", "refs/heads/feature"}));
    fx.write(mine, QStringLiteral("c.txt"), "three\n");
    fx.commitAll(mine, QStringLiteral("c"));
    auto project = fx.project(mine);
    Reports pushed;
    project->cmdPush(pushed.progress(), pushed.push());
    expectAskedForTheLogin();
    ASSERT_EQ(pushed.pushed.size(), 1u);
    EXPECT_TRUE(pushed.pushed[0].has(KsGitPushInfo::NEW_HEAD));
    EXPECT_EQ(head(remote, QStringLiteral("refs/heads/feature")), head(mine));

    // Moves the remote's main on while mine still has the old one, which prepares the rejection.
    theirCommit(QStringLiteral("a.txt"), "theirs\n");
    fx.git(mine, L({"checkout", "-q", "main"}));
    fx.write(mine, QStringLiteral("a.txt"), "mine\n");
    fx.commitAll(mine, QStringLiteral("mine"));
    // The password is the same as before; the call is needed to clear the prompts of the first
    // push.
    answerWith(kPassword);
    Reports rejected;
    // The same project object now pushes main, so it has to go by the branch checked out at the
    // time of the push. The login is accepted, and the refusal concerns the ref.
    EXPECT_THROW(project->cmdPush(rejected.progress(), rejected.push()), KsGitCommandError);
    expectAskedForTheLogin();
    ASSERT_EQ(rejected.pushed.size(), 1u);
    EXPECT_TRUE(rejected.pushed[0].has(KsGitPushInfo::REJECTED));
    EXPECT_NE(head(remote, QStringLiteral("refs/heads/main")), head(mine));
    expectNothingSecretLogged(log);
}

TEST_F(GitCallbackRemote, AWrongOrCancelledLoginFailsAtOnce) {
    theirCommit(QStringLiteral("b.txt"), "theirs\n");
    const QString before = head(mine);
    KsLogCapture log;
    // First a password that the server refuses, then no answer at all, which the handler turns
    // into a cancel.
    for (const std::optional<QString> &given :
         {std::optional<QString>(QStringLiteral("not-it")), std::optional<QString>()}) {
        SCOPED_TRACE(given.value_or(QStringLiteral("cancelled")).toStdString());
        answerWith(given);
        auto project = fx.project(mine);
        QElapsedTimer timer;
        timer.start();
        EXPECT_THROW(project->cmdPull({}, {}), KsGitCommandError);
        // Twenty seconds in milliseconds: ample for a slow machine, yet it shows up a git that
        // sits waiting for input on a terminal.
        EXPECT_LT(timer.elapsed(), 20000);
        // Shows that the pull failed after asking through the handler and not for some earlier
        // reason.
        EXPECT_FALSE(prompts().isEmpty());
        EXPECT_EQ(head(mine), before);
    }
    // The capture spans both rounds, so the line from the refused password is enough.
    EXPECT_TRUE(log.at(KsLogLevel::Error).join(u'\n').contains(QStringLiteral("Authentication failed")))
        << log.all().join(u'\n').toStdString();
    expectNothingSecretLogged(log);
}

TEST_F(GitCallbackRemote, ACloneOfAProtectedUrlAsksThroughTheHandler) {
    KsLogCapture log;
    auto project = fx.project(fx.root() + QStringLiteral("/asked"));
    Reports reports;
    // A new folder has no repository configuration to draw on, so the callback has to reach git
    // through the environment alone.
    ASSERT_TRUE(project->cloneFrom(plain_url, reports.progress()));
    expectAskedForTheLogin();
    EXPECT_EQ(fx.read(fx.root() + QStringLiteral("/asked"), QStringLiteral("a.txt")), QByteArray("one\n"));

    // Sets the wrong password and clears the prompts of the first clone, so the later check for
    // prompts speaks of the second one.
    answerWith(QStringLiteral("not-it"));
    auto refused = fx.project(fx.root() + QStringLiteral("/refused"));
    // A refused login makes the clone return false, where a pull with the same password throws.
    EXPECT_FALSE(refused->cloneFrom(plain_url, {}));
    EXPECT_FALSE(prompts().isEmpty());
    EXPECT_TRUE(log.at(KsLogLevel::Error).join(u'\n').contains(QStringLiteral("Authentication failed")));
    expectNothingSecretLogged(log);
}
