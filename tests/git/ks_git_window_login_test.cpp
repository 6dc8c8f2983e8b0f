// Logins git asks for while the window itself waits on git: a smudge filter
// that runs git's askpass program during a Revert on the GUI thread; and a
// failed clone whose log holds no password.
#include "tests/git/ks_git_window_fixture.h"

#include "tests/support/ks_test_util.h"

#include "git/ks_git_clone_page.h"

#include "shell/ks_scm_wizard_add.h"

#include <QFile>

#include <chrono>

namespace {

using ks_test::ksWaitFor;
using ks_test::L;

// The process's callback server gives up on an unanswered prompt sooner, so
// that a window that never answers fails the test instead of hanging it.
class ShortAskpassLimit {
public:
    ShortAskpassLimit() { ksGitCallbackServer()->setAskpassLimit(std::chrono::seconds(30)); }
    ~ShortAskpassLimit() { ksGitCallbackServer()->setAskpassLimit(std::chrono::minutes(10)); }
};

TEST_F(GitWindow, ALoginAskedWhileTheWindowWaitsOnGitIsAnswered) {
    const QString repo = repos.newRepo(QStringLiteral("filtered"));
    repos.write(repo, QStringLiteral("a.dat"), "one\n");
    repos.commitAll(repo, QStringLiteral("base"));
    // A filter that needs a login, as large-file filters do: it asks git's
    // askpass program and keeps the answer.
    const QString script = repos.root() + QStringLiteral("/ask.sh");
    const QString answer_file = repos.root() + QStringLiteral("/answer.txt");
    repos.write(repos.root(), QStringLiteral("ask.sh"),
                "#!/bin/sh\n\"$GIT_ASKPASS\" \"Password for 'http://me@example.invalid': \" > \"$1\"\ncat\n");
    repos.git(repo, {QStringLiteral("config"), QStringLiteral("filter.ask.smudge"),
                     QStringLiteral("sh '") + script + QStringLiteral("' '") + answer_file + u'\''});
    repos.write(repo, QStringLiteral(".git/info/attributes"), "*.dat filter=ask\n");
    repos.write(repo, QStringLiteral("a.dat"), "changed\n");
    addGit(QStringLiteral("filtered"), repo);
    open();
    select(QStringLiteral("filtered"));
    ShortAskpassLimit limit;
    DialogAnswers answers;
    answers.question = [](const QString &) { return true; };
    answers.login = [](KsGitCredentialsDialog &) {
        return std::make_pair(QStringLiteral("me"), QStringLiteral("pw-7"));
    };
    auto installed = answers.install();

    selectFiles(L({"a.dat"}));
    trigger(QStringLiteral("&Git Actions"), QStringLiteral("Revert"));
    ASSERT_TRUE(ksWaitFor([&] { return repos.read(repo, QStringLiteral("a.dat")) == "one\n"; }, 60000));
    EXPECT_EQ(repos.read(repos.root(), QStringLiteral("answer.txt")).trimmed(), QByteArray("pw-7"));
    EXPECT_EQ(answers.seen.filter(QStringLiteral("login|")),
              QStringList{QStringLiteral("login|http://me@example.invalid|ro me")});
}

TEST_F(GitWindow, AFailedCloneLogsNoPassword) {
    open();
    KsScmAddProjectRequest request{KsScmAddProjectWizard::action_clone,
                                   QStringLiteral("git"),
                                   QStringLiteral("fetched"),
                                   repos.root() + QStringLiteral("/fetched"),
                                   QStringLiteral("http://alice:s3cret-pw@127.0.0.1:9/r.git"),
                                   std::make_shared<KsGitScmSpecificState>(std::nullopt, false)};
    bool added = true;
    ASSERT_TRUE(ksRunRoutine([&] { return cloneProject(app, window, request, &added); }, 60000));
    idle();
    EXPECT_FALSE(added);
    EXPECT_FALSE(logged->records.empty());
    for (const auto &record : logged->records)
        EXPECT_FALSE(record.second.contains(QStringLiteral("s3cret"))) << s(record.second);
}

}  // namespace
