// The git commit window opened through the main window, on real
// repositories: OK commits exactly what the window showed, and a commit that
// git refuses leaves the one window ready for another OK.
#include "git/ks_git_commit_dialog.h"
#include "tests/git/ks_git_window_fixture.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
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

// A repository with no commit yet: the first file is staged and committed
// from the program, and the next commit follows it.
TEST_F(GitWindow, ANewRepositoryTakesItsFirstCommitAndTheNextThroughTheCommitWindow) {
    const QString repo = repos.newRepo(S("fresh"));
    repos.write(repo, S("a.txt"), "one\n");
    addGit(S("fresh"), repo);
    open();
    select(S("fresh"));
    auto commitThroughTheWindow = [&](const QString &message, const QStringList &staged) {
        trigger(S("&Git Actions"), S("Commit…"));
        auto *window = dynamic_cast<KsGitCommitDialog *>(app->getSingleton(GitMainWindowActions::commit_key));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(ksWaitFor([&] { return window->shownStagedPaths() == staged; }));
        window->message->setPlainText(message);
        ASSERT_TRUE(ksWaitFor([&] { return window->ok_button->isEnabled(); }));
        window->ok_button->click();
        ASSERT_TRUE(ksWaitFor([&] { return !app->hasSingleton(GitMainWindowActions::commit_key); }));
        idle();
    };
    selectFiles(L({"a.txt"}));
    trigger(S("&Git Actions"), S("Stage"));
    ASSERT_TRUE(ksWaitFor([&] { return status(repo) == S("A  a.txt"); }));
    idle();
    commitThroughTheWindow(S("first"), L({"a.txt"}));
    ASSERT_EQ(repos.gitText(repo, L({"log", "--format=%s"})), S("first"));
    EXPECT_TRUE(logged->has(S("Committed \"first\" as ") + repos.gitText(repo, L({"rev-parse", "HEAD"}))));

    repos.write(repo, S("a.txt"), "one\ntwo\n");
    repos.git(repo, L({"add", "a.txt"}));
    ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
    idle();
    commitThroughTheWindow(S("second"), L({"a.txt"}));
    EXPECT_EQ(repos.gitText(repo, L({"log", "--format=%s"})), S("second\nfirst"));
    EXPECT_EQ(status(repo), QString());
    for (const auto &record : logged->records)
        EXPECT_FALSE(record.second.contains(S("Traceback"))) << s(record.second);
}

// A working copy with a file of every kind the commit window's switches
// tell apart: controlled without changes, modified, staged, untracked and
// ignored.
class GitCommitWindowRows : public GitWindow {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        repo = repos.newRepo(S("rows"));
        repos.write(repo, S(".gitignore"), "*.log\n");
        for (const char *name : {"k1.txt", "k2.txt", "k3.txt", "m.txt", "s.txt"})
            repos.write(repo, S(name), "one\n");
        repos.commitAll(repo, S("first"));
        repos.write(repo, S("m.txt"), "two\n");
        repos.write(repo, S("s.txt"), "two\n");
        repos.git(repo, L({"add", "s.txt"}));
        repos.write(repo, S("n.txt"), "new\n");
        repos.write(repo, S("i.log"), "ignored\n");
        addGit(S("rows"), repo);
        open();
        // As in the program: the commit window's actions refresh through
        // the main window.
        saved_top = app->top_window;
        app->top_window = window;
        select(S("rows"));
        trigger(S("&Git Actions"), S("Commit…"));
        dialog = dynamic_cast<KsGitCommitDialog *>(app->getSingleton(GitMainWindowActions::commit_key));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(ksWaitFor([&] { return dialog->shownStagedPaths() == L({"s.txt"}); }));
    }
    void TearDown() override {
        app->top_window = saved_top;
        GitWindow::TearDown();
    }
    // The window's own View entry, set to the state given as a click does.
    void setSwitch(const QString &text, bool on) {
        QAction *entry = nullptr;
        for (QAction *top : dialog->menuBar()->actions())
            if (top->menu() && top->text() == S("&View"))
                for (QAction *candidate : top->menu()->actions())
                    if (candidate->text() == text)
                        entry = candidate;
        ASSERT_NE(entry, nullptr) << s(text);
        if (entry->isChecked() != on)
            entry->trigger();
        idle();
    }
    // The names of the rows the table holds, and of those it shows.
    QStringList heldRows() const { return heldRowNames(*dialog->table_view->table_model); }
    QStringList shownRows() const {
        QStringList names;
        const QAbstractItemModel *model = dialog->table_view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, KsScmTableModel::col_name).data().toString();
        names.sort();
        return names;
    }

    QString repo;
    KsGitCommitDialog *dialog = nullptr;
    QPointer<QWidget> saved_top;
};

// The table's work follows what it may show, not the size of the working
// copy: it holds no row that its switches hide.
TEST_F(GitCommitWindowRows, TheTableHoldsOnlyTheRowsItsSwitchesShow) {
    struct Case {
        bool unchanged;
        bool ignored;
        QStringList rows;
    };
    const Case cases[] = {
        {false, false, L({"m.txt", "n.txt", "s.txt"})},
        {true, false, L({".gitignore", "k1.txt", "k2.txt", "k3.txt", "m.txt", "n.txt", "s.txt"})},
        {false, true, L({"i.log", "m.txt", "n.txt", "s.txt"})},
        {true, true, L({".gitignore", "i.log", "k1.txt", "k2.txt", "k3.txt", "m.txt", "n.txt", "s.txt"})},
        {false, false, L({"m.txt", "n.txt", "s.txt"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "unchanged " << c.unchanged << ", ignored " << c.ignored);
        setSwitch(S("Show Controlled and Not Changed files"), c.unchanged);
        setSwitch(S("Show Ignored files"), c.ignored);
        EXPECT_TRUE(ksWaitFor([&] { return shownRows() == c.rows; })) << s(shownRows().join(u' '));
        EXPECT_EQ(heldRows(), c.rows);
        // A refresh of the main window keeps to the same rows.
        ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
        idle();
        EXPECT_EQ(heldRows(), c.rows);
        EXPECT_EQ(shownRows(), c.rows);
        EXPECT_EQ(dialog->shownStagedPaths(), L({"s.txt"}));
    }
    // The other two switches only hide rows.
    setSwitch(S("Show Uncontrolled files"), false);
    EXPECT_EQ(shownRows(), L({"m.txt", "s.txt"}));
    setSwitch(S("Show Controlled and Changed files"), false);
    EXPECT_TRUE(shownRows().isEmpty());
}

// Stage in the window changes the index once and rescans the project once;
// the window then shows the new staged file.
TEST_F(GitCommitWindowRows, StageInTheWindowRescansTheProjectOnce) {
    const ScmProjectPtr project = dialog->getGitProject();
    const quint64 scans = project->scansPublished();
    dialog->setFocusIsIn(S("table"));
    MainWindowFixture::selectTableRows(dialog->table_view, L({"m.txt"}));
    QAction *stage = nullptr;
    for (QToolBar *bar : dialog->findChildren<QToolBar *>())
        if (bar->windowTitle() == S("git state"))
            for (QAction *entry : bar->actions())
                if (entry->text() == S("Stage"))
                    stage = entry;
    ASSERT_NE(stage, nullptr);
    ASSERT_TRUE(stage->isEnabled());
    stage->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return dialog->shownStagedPaths() == L({"m.txt", "s.txt"}); }));
    idle();
    EXPECT_EQ(status(repo), S("M  m.txt\nM  s.txt\n?? n.txt"));
    EXPECT_EQ(project->scansPublished() - scans, 1u);
    EXPECT_TRUE(dialog->getAllCommitIncludedFiles()->contains(S("m.txt")));
}

}  // namespace
