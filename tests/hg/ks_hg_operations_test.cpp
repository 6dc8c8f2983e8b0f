// Working-copy and remote operations of a Mercurial project against real
// repositories on disk.
#include "hg/ks_hg_project.h"

#include "tests/support/ks_hg_fixture.h"
#include "tests/support/ks_test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

using ks_test::L;

namespace {

// Exercises HgProject's working-copy and remote commands without a window, on repositories that
// KsHgFixture makes on disk. Results are checked through the project's own state and through hg
// run separately. Lines gathers the output a command reports through its callbacks, and letter()
// rescans the project before it reads a file's status. The last test looks at the server process
// behind each thread's connection.
struct Lines {
    QStringList out, err;
    // The handlers capture this, so the Lines object must outlive every command that was given
    // them.
    KsHgCallbacks callbacks() {
        KsHgCallbacks c;
        c.out_handler = [this](const QString &line) { out.append(line); };
        c.err_handler = [this](const QString &line) { err.append(line); };
        return c;
    }
};

QString letter(const std::shared_ptr<HgProject> &p, const QString &path) {
    // Without the rescan the letter would be the one from before the last command.
    p->updateState(QStringLiteral("."));
    return p->hasFileState(path) ? p->getHgFileState(path)->letter() : QStringLiteral("<none>");
}

}  // namespace

TEST(HgOperations, FileOperationsAndCommit) {
    KsHgFixture fx;
    const QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("keep.txt"), "k\n");
    fx.write(repo, QStringLiteral("gone.txt"), "g\n");
    fx.commitAll(repo, QStringLiteral("base"));
    auto p = fx.project(repo);

    // Nothing changed: not an error, and no changeset.
    EXPECT_EQ(p->cmdCommit(QStringLiteral("nothing")), std::nullopt);

    // A leading "-r", a space and a non-ASCII letter: unless the name is kept apart from the
    // options, hg would read it as a revision argument.
    const QString odd = QStringLiteral("-r odd \u00e9.txt");
    fx.write(repo, odd, "o\n");
    EXPECT_EQ(letter(p, odd), QStringLiteral("?"));
    p->cmdAdd(odd);
    EXPECT_EQ(letter(p, odd), QStringLiteral("A"));
    // Reverting an added file only undoes the add; the file stays on disk and is unknown again.
    p->cmdRevert(odd);
    EXPECT_EQ(letter(p, odd), QStringLiteral("?"));
    p->cmdAdd(odd);

    p->cmdDelete(QStringLiteral("gone.txt"));
    EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/gone.txt")));
    EXPECT_EQ(letter(p, QStringLiteral("gone.txt")), QStringLiteral("R"));
    // The added file and the removed one; keep.txt is not changed until below.
    EXPECT_EQ(p->numModifiedFiles(), 2);

    fx.write(repo, QStringLiteral("keep.txt"), "k\nmore\n");
    const QString diff = p->cmdDiffFolder(QStringLiteral("."));
    EXPECT_TRUE(diff.contains(QStringLiteral("+more"))) << diff.toStdString();

    // Everything is committed, whatever a caller shows as selected.
    std::optional<KsHgCommitId> id = p->cmdCommit(QStringLiteral("-m first line\nsecond"));
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->rev, 1);
    EXPECT_EQ(id->toString(), QStringLiteral("1:") + fx.hgText(repo, L({"log", "-r", "1", "-T", "{node}"})));
    EXPECT_EQ(fx.hgText(repo, L({"log", "-r", "1", "-T", "{desc}"})), QStringLiteral("-m first line\nsecond"));
    p->updateState(QStringLiteral("."));
    EXPECT_EQ(p->numModifiedFiles(), 0);
    EXPECT_EQ(p->getHgFileState(odd)->letter(), QStringLiteral("C"));

    EXPECT_THROW(p->cmdAdd(QStringLiteral("no-such-file.txt")), HgCommandError);
}

TEST(HgOperations, RemotesWithNothingToDo) {
    KsHgFixture fx;
    const QString origin = fx.newRepo(QStringLiteral("origin"));
    fx.write(origin, QStringLiteral("a.txt"), "a\n");
    fx.commitAll(origin, QStringLiteral("base"));
    auto maker = HgProject::forInitOrClone(fx.setup());
    const QString clone = fx.root() + QStringLiteral("/clone");
    Lines lines;
    maker->cmdClone(origin, clone, lines.callbacks());
    EXPECT_TRUE(QFileInfo::exists(clone + QStringLiteral("/a.txt")));
    // Cloning needs the object from forInitOrClone; a project that already has a repository
    // refuses.
    EXPECT_THROW(fx.project(clone)->cmdClone(origin, fx.root() + QStringLiteral("/x"), {}), KsError);

    auto p = fx.project(clone);
    EXPECT_EQ(p->getRemoteUrl(), origin);
    EXPECT_TRUE(p->cmdIncomingCommits(lines.callbacks()).empty());
    EXPECT_TRUE(p->cmdOutgoingCommits(lines.callbacks()).empty());
    EXPECT_EQ(p->newInstance()->scmType(), QStringLiteral("hg"));
    // The cast is unchecked and rests on the "hg" type tested just above.
    auto second = std::static_pointer_cast<HgProject>(p->newInstance());
    EXPECT_EQ(second->cmdPush(lines.callbacks()), KsHgPushOutcome::NothingToPush);
    // lines has been collecting since the clone, so this looks at the output of all the commands
    // given its callbacks.
    EXPECT_TRUE(lines.out.contains(QStringLiteral("no changes found"))) << lines.out.join(u'|').toStdString();
    EXPECT_NO_THROW(second->cmdPull(lines.callbacks()));

    fx.write(clone, QStringLiteral("b.txt"), "b\n");
    fx.commitAll(clone, QStringLiteral("from the clone"));
    auto outgoing = p->cmdOutgoingCommits({});
    ASSERT_EQ(outgoing.size(), 1u);
    EXPECT_EQ(outgoing.front().message, QStringLiteral("from the clone"));
    EXPECT_EQ(second->cmdPush({}), KsHgPushOutcome::Pushed);
    // A push does not move the working copy at the other end. Without this update the next commit
    // would sit on "base" as a second head.
    fx.hg(origin, L({"update", "-q", "tip"}));
    fx.write(origin, QStringLiteral("c.txt"), "c\n");
    fx.commitAll(origin, QStringLiteral("upstream"));
    ASSERT_EQ(p->cmdIncomingCommits({}).size(), 1u);
    second->cmdPull({});
    // The file on disk shows that the pull also updated the working copy.
    EXPECT_TRUE(QFileInfo::exists(clone + QStringLiteral("/c.txt")));

    // A repository without a default path has no remote URL.
    EXPECT_EQ(fx.project(origin)->getRemoteUrl(), std::nullopt);
}

TEST(HgOperations, InitMakesARepository) {
    KsHgFixture fx;
    auto maker = HgProject::forInitOrClone(fx.setup());
    const QString folder = fx.root() + QStringLiteral("/new \u00e9");
    maker->cmdInit(folder, {});
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/.hg")).isDir());
    auto p = fx.scanned(folder);
    EXPECT_EQ(p->numModifiedFiles(), 0);
    // With no commit there is no branch to name, and the placeholder stands in for it in the list
    // as well.
    EXPECT_EQ(p->getBranchName(), QStringLiteral("-TBD-"));
    EXPECT_EQ(p->getAllBranchNames(), QStringList{QStringLiteral("-TBD-")});
}

TEST(HgOperations, EachThreadHasItsOwnConnection) {
    KsHgFixture fx;
    const QString repo = fx.newRepo();
    auto p = fx.project(repo);
    const pid_t here = p->repo().serverPid();
    pid_t there = 0;
    // repo() picks the connection by the calling thread, so the same project object gives another
    // server here. The join makes there readable afterwards.
    std::thread worker([&] { there = p->repo().serverPid(); });
    worker.join();
    EXPECT_GT(here, 0);
    EXPECT_GT(there, 0);
    EXPECT_NE(here, there);
    // The main thread keeps its server; the worker's use of the project did not replace it.
    EXPECT_EQ(p->repo().serverPid(), here);
}
