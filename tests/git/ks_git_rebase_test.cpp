// The rebase's prepared todo list and message, rebases run end to end through
// the callback server and program, and the cases in which no rebase may be
// started.
#include "git/ks_git_project.h"
#include "tests/support/ks_test_util.h"
#include "git/ks_git_rebase.h"

#include "tests/support/ks_git_fixture.h"

#include "git/ks_git_callback_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString S(const char *text) { return QString::fromUtf8(text); }

class GitRebaseHandlers : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file = dir.filePath(S("git-rebase-todo"));

    void put(const QByteArray &content) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    QByteArray content() {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

TEST_F(GitRebaseHandlers, TodoListReplacesGitsOwn) {
    const std::vector<QStringList> commands{{S("pick"), S("1111"), S("first")},
                                            {S("squash"), S("2222"), S("second \xc3\xa9")},
                                            // A headline must not smuggle in a command of its own.
                                            {S("drop"), S("3333"), S("third\nexec rm -rf ~")}};
    const QString todo = ksGitRebaseTodoText(commands);
    EXPECT_EQ(todo, S("pick 1111 first\nsquash 2222 second \xc3\xa9\ndrop 3333 third exec rm -rf ~\n"));

    put("pick 1111 first\npick 2222 second\n# comment\n");
    auto reply = ksGitRebaseSequenceHandler(todo, nullptr)(file);
    EXPECT_EQ(reply, std::make_pair(0, QString()));
    EXPECT_EQ(content(), todo.toUtf8());
}

TEST_F(GitRebaseHandlers, EditorWritesTheMessageOrRefuses) {
    put("old message\n# comment\n");
    const QString message = S("New headline\n\nbody without a line end");
    EXPECT_EQ(ksGitRebaseEditorHandler(message, nullptr)(file), std::make_pair(0, QString()));
    EXPECT_EQ(content(), message.toUtf8());
    // Every request of one rebase gets the same message.
    put("another\n");
    ksGitRebaseEditorHandler(message, nullptr)(file);
    EXPECT_EQ(content(), message.toUtf8());

    put("untouched\n");
    auto reply = ksGitRebaseEditorHandler(std::nullopt, nullptr)(file);
    EXPECT_EQ(reply.first, 1);
    EXPECT_EQ(reply.second, S("Unexpected callback with '%1'").arg(file));
    EXPECT_EQ(content(), QByteArray("untouched\n"));

    // A file that cannot be written is not answered as edited.
    auto failed = ksGitRebaseEditorHandler(message, nullptr)(dir.filePath(S("no/such/folder/file")));
    EXPECT_EQ(failed.first, 1);
}

// A repository cloned from a bare remote, and a callback server of the
// test's own that the project's rebases go through.
class GitRebase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(ks_test::buildDir() + S("/scm-kestrum-git-callback")).isExecutable());
        ASSERT_TRUE(server.start());
        env = ksGitCallbackEnvironment(QFileInfo(ks_test::buildDir()).canonicalFilePath(), server.channel(),
                                       QProcessEnvironment());
        ASSERT_TRUE(env.contains(S("GIT_EDITOR")));
        QString remote = fx.newBareRemote();
        repo = fx.cloneOf(remote, S("work"));
        commitFile("f.txt", "1\n", "pushed");
        fx.git(repo, ks_test::L({"push", "-q", "origin", "main"}));
    }
    std::shared_ptr<GitProject> project(bool with_callbacks = true) {
        KsGitProjectSetup setup = fx.setup();
        if (with_callbacks) {
            for (auto it = env.begin(); it != env.end(); ++it)
                setup.extra_environ.insert(it.key(), it.value());
            setup.callback_server = &server;
        }
        return ksMakeScmProject<GitProject>(nullptr, S("test"), repo, setup);
    }
    void commitFile(const char *path, const char *content, const char *message) {
        fx.write(repo, S(path), content);
        fx.commitAll(repo, S(message));
    }
    QString id(const char *rev) { return fx.gitText(repo, {S("rev-parse"), S(rev)}); }
    // Whole messages, newest first.
    QStringList messages() {
        QStringList out = fx.gitText(repo, ks_test::L({"log", "--format=%B%x01"})).split(u'\x01');
        for (QString &m : out)
            m = m.trimmed();
        out.removeAll(QString());
        return out;
    }
    bool rebaseInProgress() {
        return QFileInfo::exists(repo + S("/.git/rebase-merge")) || QFileInfo::exists(repo + S("/.git/rebase-apply"));
    }

    QTemporaryDir temp;
    KsGitCallbackServer server{KsGitCallbackServer::Options{temp.path()}};
    QMap<QString, QString> env;
    KsGitFixture fx;
    QString repo;
};

// Three unpushed commits a, b, c (oldest first) on top of the pushed one;
// each case rewrites them as the history window asks and checks what is
// left.
TEST_F(GitRebase, RewordSquashDropAndConflict) {
    struct Case {
        const char *name;
        // Commands from the commands' words; "a", "b", "c" stand for the ids.
        std::vector<std::pair<const char *, const char *>> commands;
        const char *from;  // the commit the rebase starts at
        std::optional<QString> message;
        bool succeeds;
        QStringList messages;  // after, newest first
        QStringList files;     // of HEAD, sorted
    };
    const std::vector<Case> cases{
        {"reword",
         {{"reword", "b"}, {"pick", "c"}},
         "b",
         S("b reworded\n\nwith a body"),
         true,
         {S("c"), S("b reworded\n\nwith a body"), S("a"), S("pushed")},
         {S("a.txt"), S("b.txt"), S("c.txt"), S("f.txt")}},
        {"squash",
         {{"pick", "a"}, {"squash", "b"}, {"pick", "c"}},
         "a",
         S("a and b"),
         true,
         {S("c"), S("a and b"), S("pushed")},
         {S("a.txt"), S("b.txt"), S("c.txt"), S("f.txt")}},
        {"drop",
         {{"pick", "a"}, {"drop", "b"}, {"pick", "c"}},
         "a",
         std::nullopt,
         true,
         {S("c"), S("a"), S("pushed")},
         {S("a.txt"), S("c.txt"), S("f.txt")}},
        // Lines that start with "#" are the user's too.
        {"reword with # lines",
         {{"reword", "b"}, {"pick", "c"}},
         "b",
         S("Fix the crash\n\n#123 was its cause"),
         true,
         {S("c"), S("Fix the crash\n\n#123 was its cause"), S("a"), S("pushed")},
         {S("a.txt"), S("b.txt"), S("c.txt"), S("f.txt")}},
        {"reword to a # headline",
         {{"reword", "b"}, {"pick", "c"}},
         "b",
         S("#42 first line only"),
         true,
         {S("c"), S("#42 first line only"), S("a"), S("pushed")},
         {S("a.txt"), S("b.txt"), S("c.txt"), S("f.txt")}},
        {"squash with # lines",
         {{"pick", "a"}, {"squash", "b"}, {"pick", "c"}},
         "a",
         S("#7 a and b\n# both"),
         true,
         {S("c"), S("#7 a and b\n# both"), S("pushed")},
         {S("a.txt"), S("b.txt"), S("c.txt"), S("f.txt")}},
        // An edit that nobody asked for is refused, and git gives up.
        {"reword without a message",
         {{"reword", "b"}, {"pick", "c"}},
         "b",
         std::nullopt,
         false,
         {S("c"), S("b"), S("a"), S("pushed")},
         {S("a.txt"), S("b.txt"), S("c.txt"), S("f.txt")}},
        // c changes the line that b wrote: without b it conflicts.
        {"conflict",
         {{"pick", "a"}, {"drop", "b"}, {"pick", "c"}},
         "a",
         std::nullopt,
         false,
         {S("c"), S("b"), S("a"), S("pushed")},
         {S("a.txt"), S("b.txt"), S("c.txt"), S("f.txt")}},
    };
    const QString base = id("HEAD");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fx.git(repo, {S("reset"), S("-q"), S("--hard"), base});
        commitFile("a.txt", "a\n", "a");
        commitFile("b.txt", "b\n", "b");
        if (std::string(c.name) == "conflict") {
            fx.write(repo, S("b.txt"), "b changed\n");
            fx.write(repo, S("c.txt"), "c\n");
            fx.commitAll(repo, S("c"));
        } else {
            commitFile("c.txt", "c\n", "c");
        }
        const QString before = id("HEAD");
        const QMap<QString, QString> ids{{S("a"), id("HEAD~2")}, {S("b"), id("HEAD~1")}, {S("c"), id("HEAD")}};
        std::vector<QStringList> commands;
        for (const auto &[action, which] : c.commands)
            commands.push_back({S(action), ids.value(S(which)), S(which)});

        KsGitRebaseResult r = project()->cmdRebase(ids.value(S(c.from)), commands, c.message);
        EXPECT_EQ(r.exit_code == 0, c.succeeds) << r.error_lines.join(u'\n').toStdString();
        EXPECT_FALSE(rebaseInProgress());
        EXPECT_EQ(messages(), c.messages);
        QStringList files = fx.gitText(repo, ks_test::L({"ls-tree", "--name-only", "HEAD"})).split(u'\n');
        files.sort();
        EXPECT_EQ(files, c.files);
        if (!c.succeeds) {
            EXPECT_EQ(id("HEAD"), before);
        }
        EXPECT_EQ(fx.gitText(repo, ks_test::L({"status", "--porcelain"})), QString());
    }
}

// The commands were read from a history that the branch has left behind:
// the rebase must not start, or the commits it does not name are lost.
TEST_F(GitRebase, RefusedWhenTheCommandsAreNotTheBranchFromTheirCommitToHead) {
    const QString reload = S("The history shown is no longer that of the branch: reload the history and try again");
    commitFile("a.txt", "a\n", "a");
    commitFile("b.txt", "b\n", "b");
    const QString a = id("HEAD~1");
    const QString b = id("HEAD");
    fx.git(repo, ks_test::L({"checkout", "-q", "-b", "side", "HEAD~1"}));
    commitFile("s.txt", "s\n", "s");
    const QString side = id("HEAD");
    fx.git(repo, ks_test::L({"checkout", "-q", "main"}));
    commitFile("late.txt", "late\n", "late");  // made after the history was read
    const QString late = id("HEAD");
    struct Case {
        const char *name;
        std::vector<QStringList> commands;
    };
    const std::vector<Case> cases{
        {"HEAD moved on", {{S("pick"), a, S("a")}, {S("drop"), b, S("b")}}},
        {"a commit left out", {{S("drop"), a, S("a")}, {S("pick"), late, S("late")}}},
        {"a commit of another branch",
         {{S("pick"), a, S("a")}, {S("pick"), side, S("s")}, {S("pick"), late, S("late")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KsGitRebaseResult r = project()->cmdRebase(a, c.commands, std::nullopt);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.error_lines, QStringList{reload});
        EXPECT_EQ(id("HEAD"), late);
        EXPECT_FALSE(rebaseInProgress());
        EXPECT_EQ(fx.read(repo, S("late.txt")), QByteArray("late\n"));
    }
    // Named in full, the same rebase goes ahead.
    KsGitRebaseResult r = project()->cmdRebase(
        a, {{S("pick"), a, S("a")}, {S("drop"), b, S("b")}, {S("pick"), late, S("late")}}, std::nullopt);
    EXPECT_EQ(r.exit_code, 0) << r.error_lines.join(u'\n').toStdString();
    EXPECT_EQ(messages(), (QStringList{S("late"), S("a"), S("pushed")}));
}

TEST_F(GitRebase, RefusedWithoutTheCallbackProgramOrWhileARebaseIsUnderWay) {
    commitFile("a.txt", "a\n", "a");
    const QString head = id("HEAD");
    KsGitRebaseResult r = project(false)->cmdRebase(head, {{S("reword"), head, S("a")}}, S("changed"));
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.error_lines.size(), 1);
    EXPECT_EQ(id("HEAD"), head);
    EXPECT_THROW(project()->cmdRebase(S("HEAD"), {}, std::nullopt), KsError);

    // The user's own rebase, stopped on a conflict, must not be aborted.
    fx.git(repo, ks_test::L({"checkout", "-q", "-b", "other", "HEAD~1"}));
    commitFile("a.txt", "other\n", "other");
    fx.git(repo, ks_test::L({"checkout", "-q", "main"}));
    int code = 0;
    fx.git(repo, ks_test::L({"rebase", "other"}), &code);
    ASSERT_NE(code, 0) << "the user's rebase was meant to stop on its conflict";
    ASSERT_TRUE(rebaseInProgress());
    const QString other = id("other");
    r = project()->cmdRebase(other, {{S("pick"), other, S("other")}}, std::nullopt);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(rebaseInProgress());
}

}  // namespace
