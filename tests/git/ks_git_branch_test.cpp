// Branch, tracking-branch, remote and configuration queries against a clone
// of a bare remote.
#include "git/ks_git_project.h"
#include "tests/support/ks_test_util.h"

#include "tests/support/ks_git_fixture.h"

#include "foundation/ks_preferences.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class GitTracking : public ::testing::Test {
protected:
    void SetUp() override {
        remote = fx.newBareRemote();
        QString seed = fx.cloneOf(remote, QStringLiteral("seed"));
        fx.write(seed, QStringLiteral("f.txt"), "1\n");
        fx.commitAll(seed, QStringLiteral("one"));
        fx.git(seed, ks_test::L({"push", "-q", "origin", "main"}));
        mine = fx.cloneOf(remote, QStringLiteral("mine"));
        theirs = fx.cloneOf(remote, QStringLiteral("theirs"));
        project = fx.scanned(mine);
    }
    void commitIn(const QString &repo, const char *file, const char *message) {
        fx.write(repo, QString::fromUtf8(file), message);
        fx.commitAll(repo, QString::fromUtf8(message));
    }
    QStringList unpushedMessages() {
        QStringList out;
        for (const KsGitCommit &c : project->getUnpushedCommits())
            out.append(c.message.trimmed());
        return out;
    }

    KsGitFixture fx;
    QString remote, mine, theirs;
    std::shared_ptr<GitProject> project;
};

TEST_F(GitTracking, UpToDateAheadBehindAndDiverged) {
    EXPECT_EQ(project->getTrackingBranchName(), QStringLiteral("origin/main"));
    EXPECT_TRUE(project->canPull());
    EXPECT_FALSE(project->canPush());
    EXPECT_TRUE(unpushedMessages().isEmpty());
    auto tracking = project->getTrackingBranchCommit();
    ASSERT_TRUE(tracking);
    EXPECT_EQ(tracking->id, project->getHeadCommit().id);

    // Ahead: the local commits, newest first.
    commitIn(mine, "a.txt", "mine 1");
    commitIn(mine, "b.txt", "mine 2");
    EXPECT_TRUE(project->canPush());
    EXPECT_EQ(unpushedMessages(), (QStringList{QStringLiteral("mine 2"), QStringLiteral("mine 1")}));

    // Diverged: commits already on the remote never count as unpushed.
    commitIn(theirs, "t.txt", "theirs 1");
    fx.git(theirs, ks_test::L({"push", "-q", "origin", "main"}));
    fx.git(mine, ks_test::L({"fetch", "-q"}));
    EXPECT_EQ(unpushedMessages(), (QStringList{QStringLiteral("mine 2"), QStringLiteral("mine 1")}));
    EXPECT_TRUE(project->canPush());

    // Behind: nothing of HEAD is missing on the remote.
    fx.git(mine, ks_test::L({"reset", "-q", "--hard", "origin/main~1"}));
    EXPECT_TRUE(unpushedMessages().isEmpty());
    EXPECT_FALSE(project->canPush());
    EXPECT_TRUE(project->canPull());
    EXPECT_NE(project->getTrackingBranchCommit()->id, project->getHeadCommit().id);
}

TEST_F(GitTracking, ABranchWithoutUpstream) {
    fx.git(mine, ks_test::L({"checkout", "-q", "-b", "local-only"}));
    commitIn(mine, "l.txt", "local");
    EXPECT_EQ(project->getBranchName(), QStringLiteral("local-only"));
    EXPECT_EQ(project->getAllBranchNames(), (QStringList{QStringLiteral("local-only"), QStringLiteral("main")}));
    EXPECT_FALSE(project->getTrackingBranchName());
    EXPECT_FALSE(project->getTrackingBranchCommit());
    EXPECT_FALSE(project->canPull());
    EXPECT_FALSE(project->canPush());
    EXPECT_TRUE(project->getUnpushedCommits().empty());
}

// Set to track its namesake on the remote, a branch has no remote-tracking
// ref until its first push: it can be pushed, and what is unpushed is what no
// ref of that remote has.
TEST_F(GitTracking, ABranchBeforeItsFirstPush) {
    fx.git(mine, ks_test::L({"checkout", "-q", "-b", "feature"}));
    fx.git(mine, ks_test::L({"config", "branch.feature.remote", "origin"}));
    fx.git(mine, ks_test::L({"config", "branch.feature.merge", "refs/heads/feature"}));
    commitIn(mine, "f.txt", "feature 1");
    EXPECT_EQ(project->getTrackingBranchName(), QStringLiteral("origin/feature"));
    EXPECT_FALSE(project->getTrackingBranchCommit());
    EXPECT_TRUE(project->canPull());
    EXPECT_TRUE(project->canPush());
    EXPECT_EQ(unpushedMessages(), QStringList{QStringLiteral("feature 1")});

    fx.git(mine, ks_test::L({"push", "-q", "origin", "feature"}));
    ASSERT_TRUE(project->getTrackingBranchCommit());
    EXPECT_EQ(project->getTrackingBranchCommit()->id, project->getHeadCommit().id);
    EXPECT_FALSE(project->canPush());
    EXPECT_TRUE(unpushedMessages().isEmpty());
}

// Remotes named below origin's name keep their refs in origin's folder of
// refs/remotes: what only they have is still to be pushed to origin.
TEST_F(GitTracking, BeforeTheFirstPushOnlyThatRemotesOwnRefsCount) {
    fx.git(mine, ks_test::L({"checkout", "-q", "-b", "feature"}));
    fx.git(mine, ks_test::L({"config", "branch.feature.remote", "origin"}));
    fx.git(mine, ks_test::L({"config", "branch.feature.merge", "refs/heads/feature"}));
    const char *const others[] = {"origin/x", "origin/x/deep", "originx"};
    QStringList expected;
    for (const char *name : others) {
        const QString other = QString::fromUtf8(name);
        const QString message = QStringLiteral("only on ") + other;
        commitIn(mine, "f.txt", message.toUtf8().constData());
        expected.prepend(message);
        const QString url = fx.newBareRemote(QString(other).replace(u'/', u'-') + QStringLiteral(".git"));
        fx.git(mine, {QStringLiteral("remote"), QStringLiteral("add"), other, url});
        fx.git(mine, {QStringLiteral("push"), QStringLiteral("-q"), other, QStringLiteral("feature:side")});
        fx.git(mine, {QStringLiteral("fetch"), QStringLiteral("-q"), other});
        ASSERT_FALSE(fx.gitText(mine, {QStringLiteral("rev-parse"), QStringLiteral("refs/remotes/") + other +
                                                                        QStringLiteral("/side")})
                         .isEmpty());
    }
    commitIn(mine, "g.txt", "local");
    expected.prepend(QStringLiteral("local"));
    EXPECT_FALSE(project->getTrackingBranchCommit());
    EXPECT_TRUE(project->canPush());
    EXPECT_EQ(unpushedMessages(), expected);

    // No commit yet: nothing to push, whatever the remotes have.
    const QString fresh = fx.newRepo(QStringLiteral("fresh"));
    for (const char *name : {"origin", "origin/x"})
        fx.git(fresh, {QStringLiteral("remote"), QStringLiteral("add"), QString::fromUtf8(name), remote});
    fx.git(fresh, ks_test::L({"fetch", "-q", "origin/x"}));
    fx.git(fresh, ks_test::L({"config", "branch.main.remote", "origin"}));
    fx.git(fresh, ks_test::L({"config", "branch.main.merge", "refs/heads/main"}));
    auto empty = fx.scanned(fresh);
    EXPECT_FALSE(empty->hasCommits());
    EXPECT_FALSE(empty->canPush());
    EXPECT_TRUE(empty->getUnpushedCommits().empty());
}

TEST_F(GitTracking, CommitIdsNamesRemotesAndConfiguration) {
    KsGitCommit head = project->getHeadCommit();
    EXPECT_EQ(head.id.size(), 40);
    EXPECT_EQ(head.message.trimmed(), QStringLiteral("one"));
    EXPECT_TRUE(head.commit_time.isValid());
    EXPECT_EQ(project->getShortCommitId(head.id), head.id.left(7));
    EXPECT_EQ(project->getShortCommitId(head.id, 10), head.id.left(10));
    EXPECT_THROW(project->getShortCommitId(QStringLiteral("--all")), KsError);

    EXPECT_EQ(project->getMasterBranchName(), QStringLiteral("master"));
    project->setMasterBranchName(QStringLiteral("main"));
    EXPECT_EQ(project->getMasterBranchName(), QStringLiteral("main"));
    project->setMasterBranchName(QStringLiteral("master"));
    EXPECT_EQ(project->getMasterBranchName(), QStringLiteral("master"));

    auto origin = project->getRemote(QStringLiteral("origin"));
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->url, remote);
    EXPECT_FALSE(project->getRemote(QStringLiteral("upstream")));
    project->cmdAddRemote(QStringLiteral("upstream"), QStringLiteral("/somewhere/else.git"));
    EXPECT_EQ(project->getRemote(QStringLiteral("upstream"))->url, QStringLiteral("/somewhere/else.git"));
    project->cmdUpdateRemote(QStringLiteral("upstream"), QStringLiteral("/moved.git"));
    EXPECT_EQ(project->getRemote(QStringLiteral("upstream"))->url, QStringLiteral("/moved.git"));
    project->cmdDeleteRemote(QStringLiteral("upstream"));
    EXPECT_FALSE(project->getRemote(QStringLiteral("upstream")));
    EXPECT_THROW(project->cmdDeleteRemote(QStringLiteral("upstream")), KsGitCommandError);

    // Values that look like options are stored as they are.
    auto repo_writer = project->configWriter(KsGitConfigLevel::Repository);
    repo_writer.set(QStringLiteral("user"), QStringLiteral("name"), QStringLiteral("-n Repo User"));
    auto repo_config = project->configReader(KsGitConfigLevel::Repository);
    EXPECT_EQ(repo_config.get(QStringLiteral("user.name")), QStringLiteral("-n Repo User"));
    EXPECT_TRUE(repo_config.has(QStringLiteral("user.name")));
    repo_writer.remove(QStringLiteral("user"), QStringLiteral("name"));
    repo_writer.remove(QStringLiteral("user"), QStringLiteral("name"));
    EXPECT_FALSE(repo_config.has(QStringLiteral("user.name")));
    EXPECT_EQ(repo_config.get(QStringLiteral("user.name"), QStringLiteral("none")), QStringLiteral("none"));
    // Global: the fixture's own configuration, never the user's.
    auto global = project->configReader(KsGitConfigLevel::Global);
    EXPECT_EQ(global.get(QStringLiteral("user.email")), QStringLiteral("test@example.com"));
    project->configWriter(KsGitConfigLevel::Global)
        .set(QStringLiteral("pull"), QStringLiteral("rebase"), QStringLiteral("true"));
    EXPECT_EQ(fx.gitText(fx.root(), ks_test::L({"config", "--global", "pull.rebase"})), QStringLiteral("true"));
}

TEST_F(GitTracking, ANewInstanceIsASeparateProject) {
    auto other = std::static_pointer_cast<GitProject>(project->newInstance());
    EXPECT_NE(other, project);
    EXPECT_FALSE(other->isNotEqual(*project));
    EXPECT_FALSE(other->hasFileState(QStringLiteral("f.txt")));
    EXPECT_TRUE(project->hasFileState(QStringLiteral("f.txt")));
    other->updateState(QStringLiteral("."));
    EXPECT_TRUE(other->hasFileState(QStringLiteral("f.txt")));
    EXPECT_EQ(other->scmType(), QStringLiteral("git"));
    EXPECT_EQ(other->projectPath(), mine);
    auto renamed = fx.project(mine, QStringLiteral("renamed"));
    EXPECT_TRUE(renamed->isNotEqual(*project));
}

// The master branch name lives in the project's record, so a change reaches
// the preferences file and a project made after a restart sees it.
TEST(GitMasterBranchName, KeptInTheRecordAndTheWrittenPreferences) {
    KsGitFixture fx;
    const QString repo = fx.newRepo();
    const QString file = fx.root() + QStringLiteral("/ScmKestrum.xml");
    ThreadSafeLogFacade log;
    auto read = [&] {
        auto manager = std::make_unique<PreferencesManager>(log, file, Scheme{ksCommonSchemeNodes()});
        manager->readPreferences();
        return manager;
    };
    auto fileText = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    struct Step {
        const char *set;
        std::optional<QString> attribute;  // master_branch_name in the file
    } steps[] = {
        {"main", QStringLiteral("main")},
        {"trunk", QStringLiteral("trunk")},
        {"master", std::nullopt},
    };
    auto manager = read();
    auto record = std::make_shared<Project>(QStringLiteral("alpha"), QStringLiteral("git"), repo);
    manager->getPreferences()->addProject(record);
    for (const Step &step : steps) {
        const QString name = QString::fromUtf8(step.set);
        auto project = ksMakeScmProject<GitProject>(manager->getPreferences()->getProject(QStringLiteral("alpha")),
                                                    QStringLiteral("alpha"), repo, fx.setup());
        project->setMasterBranchName(name);
        EXPECT_EQ(project->prefs_project->master_branch_name, step.attribute) << step.set;
        EXPECT_EQ(project->newInstance()->prefs_project, project->prefs_project);
        manager->writePreferences();
        EXPECT_EQ(fileText().contains(QStringLiteral("master_branch_name=")), step.attribute.has_value())
            << fileText().toStdString();

        // A restart: the record read back gives the name to a new project.
        manager = read();
        auto restarted = ksMakeScmProject<GitProject>(manager->getPreferences()->getProject(QStringLiteral("alpha")),
                                                      QStringLiteral("alpha"), repo, fx.setup());
        EXPECT_EQ(restarted->getMasterBranchName(), name) << step.set;
        EXPECT_EQ(restarted->prefs_project->master_branch_name, step.attribute) << step.set;
    }
}

}  // namespace
