// The git commit window opened through the main window, on real
// repositories: OK commits exactly what the window showed, and a commit that
// git refuses leaves the one window ready for another OK.
#include "git/ks_git_commit_dialog.h"
#include "tests/git/ks_git_window_fixture.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using ks_test::L;

QString S(const char *text) { return QString::fromUtf8(text); }

// A repository with a.txt committed, then changed and staged.
class GitCommitWindow : public GitWindow {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        repo = repos.newRepo(S("commit"));
        repos.write(repo, S("a.txt"), "one\n");
        repos.commitAll(repo, S("first"));
        repos.write(repo, S("a.txt"), "two\n");
        repos.git(repo, L({"add", "a.txt"}));
        addGit(S("commit"), repo);
        open();
        select(S("commit"));
    }
    // The window that the menu entry opens, once it shows the project.
    KsGitCommitDialog *openCommitWindow() {
        trigger(S("&Git Actions"), S("Commit…"));
        auto *opened = dynamic_cast<KsGitCommitDialog *>(app->getSingleton(GitMainWindowActions::commit_key));
        EXPECT_NE(opened, nullptr);
        if (opened) {
            EXPECT_TRUE(ksWaitFor([&] { return opened->shownStagedPaths() == L({"a.txt"}); }));
        }
        return opened;
    }
    // OK as the user presses it, once the window's own pass enabled it.
    void pressOk(KsGitCommitDialog *window) {
        ASSERT_TRUE(ksWaitFor([&] { return window->ok_button->isEnabled(); }));
        window->ok_button->click();
    }
    QStringList subjects() { return repos.gitText(repo, L({"log", "--format=%s"})).split(u'\n'); }
    int recordsContaining(const QString &part) const {
        int n = 0;
        for (const auto &record : logged->records)
            n += record.second.contains(part);
        return n;
    }

    QString repo;
};

TEST_F(GitCommitWindow, OkCommitsNothingWhenTheStagedFilesChangedSinceTheWindowShowedThem) {
    repos.write(repo, S("secret.txt"), "secret\n");
    KsGitCommitDialog *window = openCommitWindow();
    ASSERT_TRUE(window);
    window->message->setPlainText(S("only a.txt"));
    // Staged from a terminal while the window is open.
    repos.git(repo, L({"add", "secret.txt"}));
    pressOk(window);
    const QString changed =
        S("The staged files have changed since this window showed them: nothing was committed. "
          "Check the files shown now and press OK again");
    ASSERT_TRUE(ksWaitFor([&] { return window->shownStagedPaths() == L({"a.txt", "secret.txt"}); }));
    idle();
    EXPECT_EQ(subjects(), L({"first"}));
    EXPECT_TRUE(window->feedback->isVisible());
    EXPECT_EQ(window->feedback->text(), changed);
    EXPECT_TRUE(logged->records.end() != std::find(logged->records.begin(), logged->records.end(),
                                                   std::make_pair(int(KsLogLevel::Warning), changed)));
    EXPECT_EQ(app->getSingleton(GitMainWindowActions::commit_key), window);

    // Pressed again over what it now shows, OK commits both.
    pressOk(window);
    ASSERT_TRUE(ksWaitFor([&] { return !app->hasSingleton(GitMainWindowActions::commit_key); }));
    idle();
    EXPECT_EQ(subjects(), L({"only a.txt", "first"}));
    EXPECT_EQ(repos.gitText(repo, L({"show", "--name-only", "--format=", "HEAD"})), S("a.txt\nsecret.txt"));
    EXPECT_EQ(status(repo), QString());
}

TEST_F(GitCommitWindow, ARefusedCommitKeepsTheWindowTheMessageAndItsRegistration) {
    const QString hook = repo + S("/.git/hooks/pre-commit");
    repos.write(repo, S(".git/hooks/pre-commit"), "#!/bin/sh\necho 'refused by the hook' >&2\nexit 1\n");
    ASSERT_TRUE(QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    KsGitCommitDialog *window = openCommitWindow();
    ASSERT_TRUE(window);
    window->message->setPlainText(S("kept message"));
    logged->records.clear();
    pressOk(window);
    ASSERT_TRUE(ksWaitFor([&] { return window->feedback->isVisible(); }));
    idle();
    EXPECT_EQ(window->feedback->text(), S("refused by the hook"));
    EXPECT_EQ(window->message->toPlainText(), S("kept message"));
    EXPECT_EQ(subjects(), L({"first"}));
    EXPECT_EQ(recordsContaining(S("refused by the hook")), 1);
    EXPECT_EQ(recordsContaining(S("Traceback")), 0);
    // Still the one registered window: the entry raises it.
    EXPECT_EQ(app->getSingleton(GitMainWindowActions::commit_key), window);
    trigger(S("&Git Actions"), S("Commit…"));
    EXPECT_EQ(app->getSingleton(GitMainWindowActions::commit_key), window);

    // With the hook gone, the same window commits.
    ASSERT_TRUE(QFile::remove(hook));
    pressOk(window);
    ASSERT_TRUE(ksWaitFor([&] { return !app->hasSingleton(GitMainWindowActions::commit_key); }));
    idle();
    EXPECT_EQ(subjects(), L({"kept message", "first"}));
    EXPECT_EQ(recordsContaining(S("Traceback")), 0);
}

}  // namespace
