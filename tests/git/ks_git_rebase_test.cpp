// The rebase's prepared todo list and message, and the cases in which no
// rebase may be started.
#include "git/ks_git_project.h"
#include "git/ks_git_rebase.h"

#include "tests/support/ks_git_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString S(const char *text) { return QString::fromUtf8(text); }

QStringList gitArgs(std::initializer_list<const char *> words) {
    QStringList out;
    for (const char *w : words)
        out.append(QString::fromUtf8(w));
    return out;
}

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

class GitRebaseRefused : public ::testing::Test {
protected:
    void TearDown() override { ksGitRebaseHandlerSlots() = {}; }

    KsGitFixture fx;
    QString repo = fx.newRepo();
    void commitFile(const char *content, const char *message) {
        fx.write(repo, S("f.txt"), content);
        fx.commitAll(repo, S(message));
    }
    QString head() { return fx.gitText(repo, gitArgs({"rev-parse", "HEAD"})); }
};

TEST_F(GitRebaseRefused, WithoutTheCallbackServerNothingRuns) {
    commitFile("1\n", "one");
    commitFile("2\n", "two");
    const QString before = head();
    auto p = fx.project(repo);
    KsGitRebaseResult r = p->cmdRebase(before, {{S("reword"), before, S("two")}}, S("changed"));
    EXPECT_NE(r.exit_code, 0);
    ASSERT_EQ(r.error_lines.size(), 1);
    EXPECT_EQ(head(), before);
    EXPECT_THROW(p->cmdRebase(S("HEAD"), {}, std::nullopt), KsError);
}

TEST_F(GitRebaseRefused, ARebaseInProgressIsLeftAlone) {
    commitFile("base\n", "base");
    fx.git(repo, gitArgs({"checkout", "-q", "-b", "other"}));
    commitFile("other\n", "other");
    fx.git(repo, gitArgs({"checkout", "-q", "main"}));
    commitFile("main\n", "main");
    int code = 0;
    fx.git(repo, gitArgs({"rebase", "other"}), &code);
    ASSERT_NE(code, 0) << "the user's rebase was meant to stop on its conflict";

    int registered = 0;
    ksGitRebaseHandlerSlots() = {[&](KsGitEditorHandler h) { registered += h ? 1 : 0; },
                                 [&](KsGitEditorHandler h) { registered += h ? 1 : 0; }};
    auto p = fx.project(repo);
    const QString id = fx.gitText(repo, gitArgs({"rev-parse", "other"}));
    KsGitRebaseResult r = p->cmdRebase(id, {{S("pick"), id, S("other")}}, std::nullopt);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(registered, 0);
    // The user's rebase is still there to be finished.
    EXPECT_TRUE(QFile::exists(repo + S("/.git/rebase-merge")) || QFile::exists(repo + S("/.git/rebase-apply")));
}

}  // namespace
