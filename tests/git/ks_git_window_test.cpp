// The git backend in the program's own window, against real repositories:
// the enablers, the file operations with their confirmations, the commit,
// push and pull through the login dialog, the add-project wizard, the
// project settings and the answers to git's password prompts.
#include "git/ks_git_login_dialog.h"
#include "git/ks_git_factory.h"
#include "git/ks_git_clone_page.h"
#include "git/ks_git_init_page.h"
#include "git/ks_git_project_settings_dialog.h"
#include "git/ks_git_commit_dialog.h"
#include "git/ks_git_ui_actions.h"
#include "git/ks_git_ui_components.h"
#include "git/ks_git_runner.h"
#include "git/ks_git_window_makers.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_on_worker.h"
#include "shell/ks_scm_wizard.h"
#include "tests/shell/ks_mainwin_fixture.h"
#include "tests/support/ks_git_fixture.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_git_http_server.h"

#include "foundation/ks_common_dialogs.h"

#include <QMessageBox>
#include <QRadioButton>
#include <QWizard>

#include <gtest/gtest.h>

namespace {

using ks_test::L;

TEST_F(GitWindow, EnablersFollowTheFocusAndEverySelectedFileState) {
    const QString repo = repos.newRepo(QStringLiteral("states"));
    for (const char *name : {"clean.txt", "modified.txt", "staged.txt", "both.txt", "deleted.txt"})
        repos.write(repo, QString::fromUtf8(name), "one\n");
    repos.commitAll(repo, QStringLiteral("first"));
    repos.write(repo, QStringLiteral("modified.txt"), "two\n");
    repos.write(repo, QStringLiteral("staged.txt"), "two\n");
    repos.write(repo, QStringLiteral("both.txt"), "two\n");
    repos.git(repo, {QStringLiteral("add"), QStringLiteral("staged.txt"), QStringLiteral("both.txt")});
    repos.write(repo, QStringLiteral("both.txt"), "three\n");
    repos.write(repo, QStringLiteral("new.txt"), "new\n");
    repos.git(repo, {QStringLiteral("add"), QStringLiteral("new.txt")});
    repos.write(repo, QStringLiteral("untracked.txt"), "u\n");
    QFile::remove(repo + QStringLiteral("/deleted.txt"));
    addGit(QStringLiteral("states"), repo);
    open();
    select(QStringLiteral("states"));

    const QStringList entries{QStringLiteral("Stage"),
                              QStringLiteral("Unstage"),
                              QStringLiteral("Revert"),
                              QStringLiteral("Diff HEAD vs. Working"),
                              QStringLiteral("Diff Staged vs. Working"),
                              QStringLiteral("Diff HEAD vs. Staged"),
                              QStringLiteral("Diff")};
    auto stateOf = [&](const QString &text) {
        if (text == u"Diff") {
            for (QAction *a : toolBar(QStringLiteral("git info"))->actions())
                if (a->text() == text)
                    return a->isEnabled();
            ADD_FAILURE() << "no Diff tool";
            return false;
        }
        const QString menu = text.startsWith(QLatin1String("Diff")) ? QStringLiteral("&Git Information")
                                                                    : QStringLiteral("&Git Actions");
        QAction *entry = menuEntry(menu, text);
        EXPECT_TRUE(entry) << s(text);
        return entry && entry->isEnabled();
    };
    const struct {
        const char *focus;
        QStringList files;
        std::vector<bool> expected;  // in the order of entries
    } cases[] = {
        {"tree", {}, {false, false, false, true, true, true, true}},
        {"table", {}, {false, false, false, true, true, true, true}},
        {"table", L({"clean.txt"}), {false, false, false, false, false, false, false}},
        {"table", L({"modified.txt"}), {true, false, true, true, false, false, true}},
        {"table", L({"staged.txt"}), {false, true, true, false, false, true, true}},
        {"table", L({"both.txt"}), {true, true, true, true, true, true, true}},
        {"table", L({"new.txt"}), {false, true, true, false, false, false, false}},
        {"table", L({"untracked.txt"}), {true, false, false, false, false, false, false}},
        {"table", L({"deleted.txt"}), {true, false, true, false, false, false, false}},
        {"table", L({"modified.txt", "both.txt"}), {true, false, true, true, false, false, true}},
        {"table", L({"staged.txt", "new.txt"}), {false, true, true, false, false, false, false}},
        {"table", L({"clean.txt", "modified.txt"}), {false, false, false, false, false, false, false}},
    };
    for (const auto &c : cases) {
        if (QString::fromUtf8(c.focus) == u"tree") {
            window->table_view->selectionModel()->clearSelection();
            window->setFocusIsIn(QStringLiteral("tree"));
        } else {
            selectFiles(c.files);
        }
        window->updateEnableStates();
        for (qsizetype i = 0; i < entries.size(); ++i)
            EXPECT_EQ(stateOf(entries[i]), c.expected[size_t(i)])
                << c.focus << " " << s(c.files.join(u',')) << ": " << s(entries[i]);
    }
    // Project-wide entries: changes to commit and to stash, no remote.
    window->updateEnableStates();
    const struct {
        const char *text;
        bool enabled;
    } project_entries[] = {
        {"Commit…", true}, {"Stash Save", true}, {"Stash Pop…", true}, {"Push", false}, {"Pull", false}};
    for (const auto &e : project_entries)
        EXPECT_EQ(menuEntry(QStringLiteral("&Git Actions"), QString::fromUtf8(e.text))->isEnabled(), e.enabled)
            << e.text;
    EXPECT_TRUE(menuEntry(QStringLiteral("&Git Information"), QStringLiteral("Commit History"))->isEnabled());
    EXPECT_TRUE(menuEntry(QStringLiteral("&Git Information"), QStringLiteral("Annotate"))->isEnabled());
}

TEST_F(GitWindow, DiffsOfARepositoryWithoutCommitsAreOffInTheTree) {
    const QString repo = repos.newRepo(QStringLiteral("empty"));
    repos.write(repo, QStringLiteral("a.txt"), "a\n");
    addGit(QStringLiteral("empty"), repo);
    open();
    select(QStringLiteral("empty"));
    window->setFocusIsIn(QStringLiteral("tree"));
    window->updateEnableStates();
    for (const char *text : {"Diff HEAD vs. Working", "Diff Staged vs. Working", "Diff HEAD vs. Staged"})
        EXPECT_FALSE(menuEntry(QStringLiteral("&Git Information"), QString::fromUtf8(text))->isEnabled()) << text;
}

TEST_F(GitWindow, FileOperationsThroughTheMenusWithTheirConfirmations) {
    const QString repo = repos.newRepo(QStringLiteral("ops"));
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        repos.write(repo, QString::fromUtf8(name), "one\n");
    repos.commitAll(repo, QStringLiteral("first"));
    repos.write(repo, QStringLiteral("u.txt"), "untracked\n");
    repos.write(repo, QStringLiteral("a.txt"), "two\n");
    addGit(QStringLiteral("ops"), repo);
    open();
    select(QStringLiteral("ops"));
    DialogAnswers answers;
    auto installed = answers.install();
    const QString actions_menu = QStringLiteral("&Git Actions");

    selectFiles(L({"a.txt"}));
    trigger(actions_menu, QStringLiteral("Stage"));
    EXPECT_EQ(status(repo), QStringLiteral("M  a.txt\n?? u.txt"));
    selectFiles(L({"a.txt"}));
    trigger(actions_menu, QStringLiteral("Unstage"));
    EXPECT_EQ(status(repo), QStringLiteral(" M a.txt\n?? u.txt"));

    // Staged and modified again: the first revert empties the index entry,
    // the second the working file; a No changes nothing.
    repos.git(repo, {QStringLiteral("add"), QStringLiteral("a.txt")});
    repos.write(repo, QStringLiteral("a.txt"), "three\n");
    ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
    idle();
    answers.question = [](const QString &) { return false; };
    selectFiles(L({"a.txt"}));
    trigger(actions_menu, QStringLiteral("Revert"));
    EXPECT_EQ(status(repo), QStringLiteral("MM a.txt\n?? u.txt"));
    ASSERT_EQ(answers.seen.size(), 1);
    EXPECT_EQ(answers.seen.last(), QStringLiteral("Confirm Revert|Are you sure you wish to revert:\na.txt"));
    answers.question = [](const QString &) { return true; };
    selectFiles(L({"a.txt"}));
    trigger(actions_menu, QStringLiteral("Revert"));
    EXPECT_EQ(status(repo), QStringLiteral(" M a.txt\n?? u.txt"));
    EXPECT_EQ(repos.read(repo, QStringLiteral("a.txt")), QByteArray("three\n"));
    selectFiles(L({"a.txt"}));
    trigger(actions_menu, QStringLiteral("Revert"));
    EXPECT_EQ(status(repo), QStringLiteral("?? u.txt"));
    EXPECT_EQ(repos.read(repo, QStringLiteral("a.txt")), QByteArray("one\n"));

    // Two rows: two rename dialogs; the first cancelled.
    answers.rename = [](const QString &name) -> std::optional<QString> {
        if (name == u"b.txt")
            return std::nullopt;
        return QStringLiteral("c2.txt");
    };
    selectFiles(L({"b.txt", "c.txt"}));
    trigger(actions_menu, QStringLiteral("Rename…"));
    EXPECT_TRUE(answers.seen.contains(QStringLiteral("rename|b.txt")));
    EXPECT_TRUE(answers.seen.contains(QStringLiteral("rename|c.txt")));
    EXPECT_EQ(status(repo), QStringLiteral("R  c.txt -> c2.txt\n?? u.txt"));

    // Delete: a controlled file and an untracked one, after one question.
    selectFiles(L({"b.txt", "u.txt"}));
    trigger(actions_menu, QStringLiteral("Delete…"));
    EXPECT_TRUE(answers.seen.last().startsWith(QStringLiteral("Confirm Delete|Are you sure you wish to delete:\n")));
    EXPECT_FALSE(repos.exists(repo, QStringLiteral("b.txt")));
    EXPECT_FALSE(repos.exists(repo, QStringLiteral("u.txt")));
    EXPECT_EQ(status(repo), QStringLiteral(" D b.txt\nR  c.txt -> c2.txt"));
}

// Each file operation rescans its project once, after git's change: the
// table shows the outcome, and nothing scans the working copy twice.
TEST_F(GitWindow, EachFileOperationRescansItsProjectOnce) {
    const QString repo = repos.newRepo(QStringLiteral("once"));
    for (const char *name : {"a.txt", "b.txt"})
        repos.write(repo, QString::fromUtf8(name), "one\n");
    repos.commitAll(repo, QStringLiteral("first"));
    repos.write(repo, QStringLiteral("a.txt"), "two\n");
    repos.write(repo, QStringLiteral("u.txt"), "untracked\n");
    addGit(QStringLiteral("once"), repo);
    open();
    select(QStringLiteral("once"));
    DialogAnswers answers;
    answers.question = [](const QString &) { return true; };
    auto installed = answers.install();
    struct Case {
        const char *entry;
        QStringList files;
        QString status;
    };
    const Case cases[] = {
        {"Stage", L({"a.txt"}), QStringLiteral("M  a.txt\n?? u.txt")},
        {"Unstage", L({"a.txt"}), QStringLiteral(" M a.txt\n?? u.txt")},
        {"Stage", L({"a.txt", "u.txt"}), QStringLiteral("M  a.txt\nA  u.txt")},
        {"Unstage", L({"a.txt", "u.txt"}), QStringLiteral(" M a.txt\n?? u.txt")},
        {"Revert", L({"a.txt"}), QStringLiteral("?? u.txt")},
        {"Delete…", L({"b.txt"}), QStringLiteral(" D b.txt\n?? u.txt")},
    };
    const ScmProjectPtr project = window->table_view->selectedScmProject();
    ASSERT_TRUE(project);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        const quint64 scans = project->scansPublished();
        selectFiles(c.files);
        trigger(QStringLiteral("&Git Actions"), QString::fromUtf8(c.entry));
        EXPECT_EQ(status(repo), c.status);
        EXPECT_EQ(project->scansPublished() - scans, 1u);
        EXPECT_EQ(window->table_view->selectedScmProject(), project);
    }
}

// A commit window as the commit handler sees it.
class FakeCommitWindow : public KsGitCommitWindow {
public:
    FakeCommitWindow(std::shared_ptr<GitProject> project, QString message)
        : project(std::move(project)), message(std::move(message)) {}
    QWidget *window() override { return &widget; }
    std::shared_ptr<GitProject> getGitProject() const override { return project; }
    QString getMessage() const override { return message; }
    QStringList shownStagedPaths() const override { return staged; }
    void showCommitFeedback(const QString &text) override { feedback = text; }
    void showCommitRunning(bool on) override { running = on; }
    void updateSingleton() override { ++updates; }
    QWidget widget;
    std::shared_ptr<GitProject> project;
    QString message;
    QStringList staged{QStringLiteral("a.txt")};
    QString feedback;
    bool running = false;
    int updates = 0;
};

TEST_F(GitWindow, AnAcceptedCommitCommitsTheIndexAndLeavesTheSingletons) {
    const QString repo = repos.newRepo(QStringLiteral("commit"));
    repos.write(repo, QStringLiteral("a.txt"), "one\n");
    repos.commitAll(repo, QStringLiteral("first"));
    repos.write(repo, QStringLiteral("a.txt"), "two\n");
    repos.git(repo, {QStringLiteral("add"), QStringLiteral("a.txt")});
    addGit(QStringLiteral("commit"), repo);
    open();
    select(QStringLiteral("commit"));
    auto project = std::dynamic_pointer_cast<GitProject>(window->table_view->selectedScmProject());
    ASSERT_TRUE(project);

    // The entry opens the commit window once; closing it leaves the
    // singletons.
    trigger(QStringLiteral("&Git Actions"), QStringLiteral("Commit…"));
    ASSERT_TRUE(app->hasSingleton(GitMainWindowActions::commit_key));
    auto *opened = dynamic_cast<KsGitCommitDialog *>(app->getSingleton(GitMainWindowActions::commit_key));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->getGitProject(), project);
    trigger(QStringLiteral("&Git Actions"), QStringLiteral("Commit…"));
    EXPECT_EQ(app->getSingleton(GitMainWindowActions::commit_key), opened);
    opened->close();
    EXPECT_FALSE(app->hasSingleton(GitMainWindowActions::commit_key));

    FakeCommitWindow commit_window(project, QStringLiteral("Second commit\n\nbody"));
    app->addSingleton(GitMainWindowActions::commit_key, &commit_window);
    ASSERT_TRUE(ksRunRoutine([&] { return actions().commitAccepted_Bg(&commit_window); }));
    idle();
    EXPECT_FALSE(app->hasSingleton(GitMainWindowActions::commit_key));
    const QString head = repos.gitText(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    EXPECT_TRUE(logged->has(QStringLiteral("Committed \"Second commit\" as ") + head));
    EXPECT_EQ(repos.gitText(repo, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}),
              QStringLiteral("Second commit"));
    EXPECT_EQ(status(repo), QString());
}

TEST_F(GitWindow, AHandlerOnAVanishedFolderDoesNothing) {
    const QString repo = repos.newRepo(QStringLiteral("gone"));
    repos.write(repo, QStringLiteral("a.txt"), "one\n");
    repos.commitAll(repo, QStringLiteral("first"));
    addGit(QStringLiteral("gone"), repo);
    ASSERT_TRUE(QDir(repo).removeRecursively());
    open();
    select(QStringLiteral("gone"));
    EXPECT_TRUE(logged->has(QStringLiteral("Project gone folder ") + repo + QStringLiteral(" has been deleted")));
    window->updateEnableStates();
    for (const char *text : {"Stage", "Commit…", "Push", "Pull", "Stash Save", "Stash Pop…"})
        EXPECT_FALSE(menuEntry(QStringLiteral("&Git Actions"), QString::fromUtf8(text))->isEnabled()) << text;
    // Called directly all the same, the handlers do nothing and fail nothing.
    EXPECT_TRUE(ksRunRoutine([this] { return actions().treeActionGitStatus(); }));
    actions().treeActionGitCommit();
    EXPECT_TRUE(ksRunRoutine([this] { return actions().treeTableActionGitDiffHeadVsWorking(); }));
    EXPECT_TRUE(ksRunRoutine([this] { return actions().treeActionGitPush_Bg(); }));
    EXPECT_TRUE(ksRunRoutine([this] { return actions().treeActionGitPull_Bg(); }));
    EXPECT_TRUE(ksRunRoutine([this] { return actions().tableActionGitStage_Bg(); }));
}

TEST_F(GitWindow, ARoutineStopsWhenItsProjectIsReplacedOrItsWindowCloses) {
    const QString repo = repos.newRepo(QStringLiteral("guard"));
    repos.write(repo, QStringLiteral("a.txt"), "one\n");
    repos.commitAll(repo, QStringLiteral("first"));
    auto record = addGit(QStringLiteral("guard"), repo);
    open();
    select(QStringLiteral("guard"));
    const ScmProjectPtr project = window->table_view->selectedScmProject();
    KsScmRoutineGuard guard(actions(), project);
    EXPECT_TRUE(guard.alive());
    // New settings replace the project object in the tree.
    window->tree_model->delProject(QStringLiteral("guard"));
    window->tree_model->addProject(record);
    EXPECT_FALSE(guard.alive());
    KsScmRoutineGuard window_guard(actions());
    EXPECT_TRUE(window_guard.alive());
    closeWindow();
    EXPECT_FALSE(window_guard.alive());
}

// Push and pull against a server that wants a login with an e-mail-style
// user name.
class GitWindowRemote : public GitWindow {
protected:
    const QString user = QStringLiteral("a@b c");
    const QString password = QStringLiteral("pw-1");
    std::unique_ptr<KsGitHttpServer> server;
    QString bare;
    QString wc;

    void SetUp() override {
        GitWindow::SetUp();
        const QString served = repos.root() + QStringLiteral("/served");
        QDir().mkpath(served);
        server = std::make_unique<KsGitHttpServer>(served, user, password, repos.root() + QStringLiteral("/server.log"),
                                                   repos.environment());
        ASSERT_TRUE(server->isRunning()) << s(server->startError());
        const QString seed = repos.newRepo(QStringLiteral("seed"));
        repos.write(seed, QStringLiteral("a.txt"), "one\n");
        repos.commitAll(seed, QStringLiteral("seed commit"));
        bare = served + QStringLiteral("/r.git");
        repos.git(repos.root(),
                  {QStringLiteral("clone"), QStringLiteral("--quiet"), QStringLiteral("--bare"), seed, bare});
        repos.git(bare, {QStringLiteral("config"), QStringLiteral("http.receivepack"), QStringLiteral("true")});
        wc = repos.cloneOf(bare, QStringLiteral("wc"));
        repos.git(wc, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                       server->url(QStringLiteral("r.git"))});
    }
};

TEST_F(GitWindowRemote, PushAndPullAskForTheLoginOnceEach) {
    repos.write(wc, QStringLiteral("b.txt"), "local\n");
    repos.commitAll(wc, QStringLiteral("local commit"));
    addGit(QStringLiteral("wc"), wc);
    open();
    select(QStringLiteral("wc"));
    DialogAnswers answers;
    answers.login = [this](KsGitCredentialsDialog &) { return std::make_pair(user, password); };
    auto installed = answers.install();

    trigger(QStringLiteral("&Git Actions"), QStringLiteral("Push"));
    // trigger() has waited for the push routine to end.
    EXPECT_EQ(repos.gitText(bare, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}),
              QStringLiteral("local commit"));
    // The user name, then the password from the one dialog.
    EXPECT_EQ(answers.seen.filter(QStringLiteral("login|")).size(), 1) << s(answers.seen.join(u'\n'));
    EXPECT_TRUE(logged->has(QStringLiteral("pushing \"local commit\" id ") +
                            repos.gitText(wc, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")})));

    // Someone else pushes; the pull stashes the local change and restores it.
    const QString other = repos.cloneOf(bare, QStringLiteral("other"));
    repos.write(other, QStringLiteral("c.txt"), "theirs\n");
    repos.commitAll(other, QStringLiteral("their commit"));
    repos.git(other,
              {QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"), QStringLiteral("main")});
    repos.write(wc, QStringLiteral("a.txt"), "changed\n");
    ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
    idle();
    answers.seen.clear();
    trigger(QStringLiteral("&Git Actions"), QStringLiteral("Pull"));
    const QString their_id = repos.gitText(other, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    // trigger() has waited for the pull routine to end.
    EXPECT_TRUE(logged->has(QStringLiteral("Stashing changes before pull")));
    EXPECT_TRUE(logged->has(QStringLiteral("pulled \"their commit\" id ") + their_id));
    EXPECT_EQ(repos.gitText(wc, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), their_id);
    EXPECT_EQ(repos.read(wc, QStringLiteral("a.txt")), QByteArray("changed\n"));
    EXPECT_EQ(answers.seen.filter(QStringLiteral("login|")).size(), 1) << s(answers.seen.join(u'\n'));
    for (const auto &record : logged->records)
        EXPECT_FALSE(record.second.contains(password)) << s(record.second);
}

TEST_F(GitWindowRemote, AFailedPullGivesTheChangesBackOrSaysWhereTheyAreAndTheTableFollows) {
    repos.write(wc, QStringLiteral("a.txt"), "changed\n");
    repos.write(wc, QStringLiteral("n.txt"), "new\n");
    repos.git(wc, {QStringLiteral("add"), QStringLiteral("n.txt")});
    addGit(QStringLiteral("wc"), wc);
    open();
    select(QStringLiteral("wc"));
    DialogAnswers answers;
    std::optional<std::pair<QString, QString>> login;  // none: Cancel
    answers.login = [&](KsGitCredentialsDialog &) { return login; };
    auto installed = answers.install();
    auto stashes = [this] { return repos.gitText(wc, {QStringLiteral("stash"), QStringLiteral("list")}); };
    auto modifiedInTable = [this](const QString &path) {
        auto project = std::dynamic_pointer_cast<GitProject>(window->table_view->selectedScmProject());
        auto state = project ? project->findFileState(path) : nullptr;
        return state && state->isUnstagedModified();
    };
    const QString kept = QStringLiteral("The local changes stay on the stash list as stash@{0}");
    // The action's report of the failed command, written once the pull and
    // what follows it on the worker have ended.
    auto failedPulls = [this] {
        int n = 0;
        for (const auto &record : logged->records)
            n += record.second.contains(QStringLiteral("pull")) &&
                 record.second.contains(QStringLiteral("returned with exit code"));
        return n;
    };
    ASSERT_TRUE(modifiedInTable(QStringLiteral("a.txt")));

    // The login cancelled: nothing was fetched, and the working copy is as
    // it was before the click, staging and all.
    trigger(QStringLiteral("&Git Actions"), QStringLiteral("Pull"));
    EXPECT_TRUE(logged->has(QStringLiteral("Login cancelled: Pull wc")));
    EXPECT_EQ(failedPulls(), 0);
    EXPECT_EQ(stashes(), QString());
    EXPECT_EQ(status(wc), QStringLiteral(" M a.txt\nA  n.txt"));
    EXPECT_EQ(answers.seen.filter(QStringLiteral("login|")).size(), 1) << s(answers.seen.join(u'\n'));
    EXPECT_FALSE(logged->has(kept));
    EXPECT_TRUE(modifiedInTable(QStringLiteral("a.txt")));

    // A merge that stops on a conflict has changed things: the changes stay
    // on the stash list, and the table shows the files as they are now.
    repos.git(wc, {QStringLiteral("config"), QStringLiteral("pull.rebase"), QStringLiteral("false")});
    const QString other = repos.cloneOf(bare, QStringLiteral("other"));
    repos.write(other, QStringLiteral("c.txt"), "theirs\n");
    repos.commitAll(other, QStringLiteral("their commit"));
    repos.git(other,
              {QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"), QStringLiteral("main")});
    repos.git(wc, {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("--quiet")});
    repos.write(wc, QStringLiteral("c.txt"), "mine\n");
    repos.commitAll(wc, QStringLiteral("my commit"));
    repos.git(wc,
              {QStringLiteral("stash"), QStringLiteral("pop"), QStringLiteral("--quiet"), QStringLiteral("--index")});
    ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
    idle();
    login = std::make_pair(user, password);
    trigger(QStringLiteral("&Git Actions"), QStringLiteral("Pull"));
    ASSERT_TRUE(ksWaitFor([&] { return failedPulls() == 1; }));
    ASSERT_TRUE(ksWaitFor([&] { return !modifiedInTable(QStringLiteral("a.txt")); }));
    idle();
    EXPECT_TRUE(logged->has(kept));
    EXPECT_EQ(repos.read(wc, QStringLiteral("a.txt")), QByteArray("one\n"));
    EXPECT_TRUE(repos.exists(wc, QStringLiteral(".git/MERGE_HEAD")));
    EXPECT_TRUE(stashes().endsWith(QStringLiteral("Stashing changes before pull"))) << s(stashes());
}

// The pull asks git whether there is anything to stash when it starts: a
// change that is only staged, or one made after the last scan, is stashed
// and comes back as it was.
TEST_F(GitWindowRemote, APullStashesTheChangesGitSeesAtThatMoment) {
    repos.git(wc, {QStringLiteral("config"), QStringLiteral("pull.rebase"), QStringLiteral("true")});
    addGit(QStringLiteral("wc"), wc);
    open();
    select(QStringLiteral("wc"));
    DialogAnswers answers;
    answers.login = [this](KsGitCredentialsDialog &) { return std::make_pair(user, password); };
    auto installed = answers.install();
    const QString other = repos.cloneOf(bare, QStringLiteral("other"));
    struct Case {
        const char *name;
        bool staged;
        const char *status;
    };
    const Case cases[] = {{"staged only", true, "M  a.txt"}, {"after the last scan", false, " M a.txt"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        repos.write(other, QStringLiteral("c.txt"), c.name);
        repos.commitAll(other, QString::fromUtf8(c.name));
        repos.git(other, {QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"),
                          QStringLiteral("main")});
        repos.write(wc, QStringLiteral("a.txt"), c.name);
        if (c.staged)
            repos.git(wc, {QStringLiteral("add"), QStringLiteral("a.txt")});
        else
            repos.git(wc, {QStringLiteral("checkout"), QStringLiteral("--"), QStringLiteral("a.txt")});
        ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
        idle();
        if (!c.staged)
            repos.write(wc, QStringLiteral("a.txt"), c.name);
        logged->records.clear();
        trigger(QStringLiteral("&Git Actions"), QStringLiteral("Pull"));
        // trigger() has waited for the pull routine to end.
        EXPECT_TRUE(logged->has(QStringLiteral("Stashing changes before pull")));
        EXPECT_EQ(repos.gitText(wc, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}),
                  repos.gitText(other, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
        EXPECT_EQ(repos.read(wc, QStringLiteral("c.txt")), QByteArray(c.name));
        EXPECT_EQ(repos.read(wc, QStringLiteral("a.txt")), QByteArray(c.name));
        EXPECT_EQ(status(wc), QString::fromUtf8(c.status));
        EXPECT_EQ(repos.gitText(wc, {QStringLiteral("stash"), QStringLiteral("list")}), QString());
        repos.git(wc, {QStringLiteral("reset"), QStringLiteral("--quiet"), QStringLiteral("--hard")});
    }
}

// One Cancel ends the command with one line that names the operation, and
// no error lines or failure report.
TEST_F(GitWindowRemote, ACancelledLoginEndsTheCommandWithOneLine) {
    repos.write(wc, QStringLiteral("b.txt"), "local\n");
    repos.commitAll(wc, QStringLiteral("local commit"));
    addGit(QStringLiteral("wc"), wc);
    open();
    select(QStringLiteral("wc"));
    DialogAnswers answers;
    answers.login = [](KsGitCredentialsDialog &) { return std::nullopt; };
    auto installed = answers.install();
    const struct {
        const char *entry, *line;
    } cases[] = {{"Push", "Login cancelled: Push wc"}, {"Pull", "Login cancelled: Pull wc"}};
    for (const auto &c : cases) {
        answers.seen.clear();
        const size_t before = logged->records.size();
        trigger(QStringLiteral("&Git Actions"), QString::fromUtf8(c.entry));
        ASSERT_TRUE(ksWaitFor([&] { return logged->has(QString::fromUtf8(c.line)); }, 30000)) << c.entry;
        idle();
        EXPECT_EQ(answers.seen.filter(QStringLiteral("login|")).size(), 1) << s(answers.seen.join(u'\n'));
        for (size_t i = before; i < logged->records.size(); ++i) {
            EXPECT_LT(logged->records[i].first, int(KsLogLevel::Error)) << s(logged->records[i].second);
        }
    }
    EXPECT_EQ(repos.gitText(bare, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}),
              QStringLiteral("seed commit"));
}

TEST_F(GitWindowRemote, TheWizardClonesInitialisesAndAddsAnExistingWorkingCopy) {
    open();
    DialogAnswers answers;
    answers.login = [this](KsGitCredentialsDialog &) { return std::make_pair(user, password); };
    auto installed = answers.install();
    const QString target = repos.root() + QStringLiteral("/cloned");
    answers.wizard = [&](KsScmAddProjectWizard &wizard) {
        static_cast<QRadioButton *>(static_cast<PageAddProjectStart *>(wizard.page_start)->buttons->button(6))->click();
        wizard.next();
        auto *page = dynamic_cast<PageAddProjectGitClone *>(wizard.currentPage());
        ASSERT_TRUE(page);
        page->url->setText(server->url(QStringLiteral("r.git")));
        page->upstream_url->setText(QStringLiteral("ignored while off"));
        wizard.next();
        static_cast<PageAddProjectFolder *>(wizard.currentPage())->project_folder->setText(target);
        wizard.next();
        static_cast<PageAddProjectName *>(wizard.currentPage())->name->setText(QStringLiteral("cloned"));
        wizard.button(QWizard::FinishButton)->click();
    };
    ASSERT_TRUE(ksRunRoutine([this] { return window->projectActionAdd_Bg(); }, 30000));
    idle();
    ASSERT_TRUE(app->prefs->getProject(QStringLiteral("cloned")));
    EXPECT_EQ(repos.read(target, QStringLiteral("a.txt")), QByteArray("one\n"));
    EXPECT_EQ(
        repos.gitText(target, {QStringLiteral("config"), QStringLiteral("--local"), QStringLiteral("pull.rebase")}),
        QStringLiteral("true"));
    int code = 0;
    repos.git(target, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("upstream")}, &code);
    EXPECT_NE(code, 0);
    EXPECT_TRUE(logged->has(QStringLiteral("git config --local pull.rebase true")));
    EXPECT_EQ(selected(), QStringLiteral("cloned:."));

    const QString fresh = repos.root() + QStringLiteral("/fresh");
    answers.wizard = [&](KsScmAddProjectWizard &wizard) {
        static_cast<QRadioButton *>(static_cast<PageAddProjectStart *>(wizard.page_start)->buttons->button(7))->click();
        wizard.next();
        auto *page = dynamic_cast<PageAddProjectGitInit *>(wizard.currentPage());
        ASSERT_TRUE(page);
        page->project_folder->setText(fresh);
        wizard.next();
        static_cast<PageAddProjectName *>(wizard.currentPage())->name->setText(QStringLiteral("fresh"));
        wizard.button(QWizard::FinishButton)->click();
    };
    ASSERT_TRUE(ksRunRoutine([this] { return window->projectActionAdd_Bg(); }, 30000));
    idle();
    EXPECT_TRUE(app->prefs->getProject(QStringLiteral("fresh")));
    EXPECT_TRUE(QFileInfo(fresh + QStringLiteral("/.git")).isDir());
    EXPECT_TRUE(logged->has(QStringLiteral("Initialise Git repository in ") + fresh));

    answers.wizard = [&](KsScmAddProjectWizard &wizard) {
        static_cast<QRadioButton *>(static_cast<PageAddProjectStart *>(wizard.page_start)->buttons->button(5))->click();
        wizard.next();
        static_cast<PageAddProjectBrowseExisting *>(wizard.currentPage())->project_folder->setText(wc);
        wizard.next();
        static_cast<PageAddProjectName *>(wizard.currentPage())->name->setText(QStringLiteral("existing"));
        wizard.button(QWizard::FinishButton)->click();
    };
    ASSERT_TRUE(ksRunRoutine([this] { return window->projectActionAdd_Bg(); }, 30000));
    idle();
    ASSERT_TRUE(app->prefs->getProject(QStringLiteral("existing")));
    EXPECT_EQ(selected(), QStringLiteral("existing:."));
    EXPECT_TRUE(std::dynamic_pointer_cast<GitProject>(window->table_view->selectedScmProject()));
}

// The answers to git's prompts, one scenario per row, each a run of prompts.
TEST_F(GitWindow, CredentialPromptsAreAnsweredWithAtMostOneDialog) {
    open();
    GitMainWindowComponents &c = components();
    double now = 1000.0;
    c.saved_password.clock = [&now] { return now; };
    struct Step {
        QString prompt;
        double wait;                                        // seconds before the prompt
        std::optional<std::pair<QString, QString>> answer;  // the dialog's, none: Cancel
        bool dialog;                                        // a dialog is expected
        std::pair<int, QString> reply;
    };
    const QString user_prompt = QStringLiteral("Username for 'https://host.example/r.git': ");
    const QString pw_prompt = QStringLiteral("Password for 'https://a%40b%20c@host.example/r.git': ");
    const std::pair<QString, QString> login{QStringLiteral("a@b c"), QStringLiteral("pw")};
    const struct {
        const char *name;
        std::vector<Step> steps;
    } scenarios[] = {
        {"user then password, one dialog",
         {{user_prompt, 0, login, true, {0, QStringLiteral("a@b c")}},
          {pw_prompt, 1.0, {}, false, {0, QStringLiteral("pw")}}}},
        {"saved password too old",
         {{user_prompt, 0, login, true, {0, QStringLiteral("a@b c")}},
          {pw_prompt, 5.0, std::make_pair(QString(), QStringLiteral("again")), true, {0, QStringLiteral("again")}}}},
        {"another URL",
         {{user_prompt, 0, login, true, {0, QStringLiteral("a@b c")}},
          {QStringLiteral("Password for 'https://a%40b%20c@other.example/r.git': "),
           1.0,
           std::make_pair(QString(), QStringLiteral("other")),
           true,
           {0, QStringLiteral("other")}}}},
        {"no quotes", {{QStringLiteral("Password: "), 0, {}, false, {1, QStringLiteral("unknown prompt")}}}},
        {"cancel", {{user_prompt, 0, {}, true, {1, QString()}}}},
    };
    for (const auto &scenario : scenarios) {
        c.saved_password.clearPassword();
        for (const Step &step : scenario.steps) {
            now += step.wait;
            DialogAnswers answers;
            answers.login = [&](KsGitCredentialsDialog &) { return step.answer; };
            auto installed = answers.install();
            EXPECT_EQ(c.answerGitCredentials(step.prompt), step.reply) << scenario.name << ": " << s(step.prompt);
            EXPECT_EQ(answers.seen.size(), step.dialog ? 1 : 0) << scenario.name << ": " << s(answers.seen.join(u' '));
            // A password prompt shows the user name read-only.
            if (step.dialog && step.prompt.contains(u'@')) {
                EXPECT_TRUE(answers.seen.first().contains(QStringLiteral("|ro a%40b%20c"))) << s(answers.seen.first());
            }
        }
    }
}

TEST(GitUrl, UserNamesAreWrittenAsGitWritesThem) {
    EXPECT_EQ(ksGitPercentEncodeUser(QStringLiteral("a@b c")), QStringLiteral("a%40b%20c"));
    EXPECT_EQ(ksGitPercentEncodeUser(QStringLiteral("plain.user-1_~")), QStringLiteral("plain.user-1_~"));
    EXPECT_EQ(ksGitPercentEncodeUser(QStringLiteral("x:y/z")), QStringLiteral("x%3Ay%2Fz"));
    const KsGitUrlParts parts = ksGitSplitUrl(QStringLiteral("https://u@h:8080/p/r.git?q#f"));
    EXPECT_EQ(parts.username(), QStringLiteral("u"));
    EXPECT_EQ(parts.toString(), QStringLiteral("https://u@h:8080/p/r.git?q#f"));
    EXPECT_EQ(ksGitSplitUrl(QStringLiteral("https://h/r")).username(), std::nullopt);
}

// The dialog's reads and OK's writes, on the worker as the Settings entry
// runs them; no git runs on the GUI thread.
void readOnTheWorker(ProjectSettingsDialog &dialog) {
    const quint64 gui_before = ksGitProcessesStartedOnGuiThread();
    ASSERT_TRUE(ksRunRoutine([&] { return ksScmOnWorker([&] { dialog.readSettings_Bg(); }); }));
    dialog.completeConstruction();
    EXPECT_EQ(ksGitProcessesStartedOnGuiThread(), gui_before);
}
void writeOnTheWorker(ProjectSettingsDialog &dialog) {
    const quint64 gui_before = ksGitProcessesStartedOnGuiThread();
    const std::function<void()> writes = dialog.updateProject();
    ASSERT_TRUE(writes);
    ASSERT_TRUE(ksRunRoutine([&] { return ksScmOnWorker(writes); }));
    EXPECT_EQ(ksGitProcessesStartedOnGuiThread(), gui_before);
}

TEST_F(GitWindow, ProjectSettingsWriteTheRemotesAndTheConfiguration) {
    const QString repo = repos.newRepo(QStringLiteral("settings"));
    repos.write(repo, QStringLiteral("a.txt"), "one\n");
    repos.commitAll(repo, QStringLiteral("first"));
    repos.git(repo, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Local Name")});
    auto record = std::make_shared<Project>(QStringLiteral("settings"), QStringLiteral("git"), repo);
    auto project = ksMakeScmProject<GitProject>(record, record->name, repo, repos.setup());
    project->updateState(QStringLiteral("."));
    const QString global_before = QString::fromUtf8(repos.read(repos.root(), QStringLiteral("home/.gitconfig")));

    {
        // Only a rename: no git configuration is written.
        GitProjectSettingsDialog dialog(app, nullptr, record, project);
        readOnTheWorker(dialog);
        EXPECT_FALSE(dialog.ok_button->isEnabled());
        EXPECT_EQ(dialog.origin_url->text(), QString());
        EXPECT_TRUE(dialog.config_local_user_name->isChecked());
        EXPECT_EQ(dialog.config_global_user_name->text(), QStringLiteral("Test User"));
        dialog.config_local_pull_rebase->setChecked(true);
        // No origin yet: it may stay so, or become any remote git takes.
        EXPECT_TRUE(dialog.ok_button->isEnabled());
        dialog.origin_url->setText(QStringLiteral("git@host:group/r.git"));
        EXPECT_TRUE(dialog.ok_button->isEnabled());
        dialog.origin_url->setText(QStringLiteral("https://host.example/r.git"));
        EXPECT_TRUE(dialog.ok_button->isEnabled());
        dialog.upstream_box->setChecked(true);
        dialog.upstream_url->setText(QStringLiteral("https://host.example/up.git"));
        dialog.config_local_user_name->checkbox_ctrl->setChecked(false);
        dialog.config_local_user_email->checkbox_ctrl->setChecked(true);
        dialog.config_local_user_email->line_edit_ctrl->setText(QStringLiteral("me@example.com"));
        dialog.config_global_user_name->setText(QString());
        dialog.config_global_user_email->setText(QStringLiteral("global@example.com"));
        dialog.master_branch_box->setChecked(true);
        dialog.master_branch_name->setText(QStringLiteral("trunk"));
        ASSERT_TRUE(dialog.ok_button->isEnabled());
        writeOnTheWorker(dialog);
    }
    auto config = [&](const QString &key) {
        int code = 0;
        const QString value =
            QString::fromUtf8(repos.git(repo, {QStringLiteral("config"), QStringLiteral("--local"), key}, &code))
                .trimmed();
        return code == 0 ? std::optional<QString>(value) : std::nullopt;
    };
    EXPECT_EQ(config(QStringLiteral("remote.origin.url")), QStringLiteral("https://host.example/r.git"));
    EXPECT_EQ(config(QStringLiteral("remote.upstream.url")), QStringLiteral("https://host.example/up.git"));
    EXPECT_EQ(config(QStringLiteral("pull.rebase")), QStringLiteral("true"));
    EXPECT_EQ(config(QStringLiteral("user.name")), std::nullopt);
    EXPECT_EQ(config(QStringLiteral("user.email")), QStringLiteral("me@example.com"));
    EXPECT_EQ(record->master_branch_name, QStringLiteral("trunk"));
    const QString global_after = QString::fromUtf8(repos.read(repos.root(), QStringLiteral("home/.gitconfig")));
    EXPECT_NE(global_after, global_before);
    EXPECT_FALSE(global_after.contains(QStringLiteral("Test User")));
    EXPECT_TRUE(global_after.contains(QStringLiteral("global@example.com")));
    // The process's own home folder was never touched.
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + QStringLiteral("/.gitconfig")));

    {
        GitProjectSettingsDialog dialog(app, nullptr, record, project);
        readOnTheWorker(dialog);
        EXPECT_TRUE(dialog.master_branch_box->isChecked());
        EXPECT_EQ(dialog.upstream_url->text(), QStringLiteral("https://host.example/up.git"));
        dialog.master_branch_box->setChecked(false);
        dialog.upstream_box->setChecked(false);
        ASSERT_TRUE(dialog.ok_button->isEnabled());
        writeOnTheWorker(dialog);
    }
    EXPECT_EQ(record->master_branch_name, std::nullopt);
    EXPECT_EQ(config(QStringLiteral("remote.upstream.url")), std::nullopt);
}

TEST(GitFactory, TakesGitDebugAndDetectsWorkingCopies) {
    KsGitFactory factory;
    QStringList args{QStringLiteral("prog"), QStringLiteral("--git-debug"), QStringLiteral("--git-debug"),
                     QStringLiteral("--other")};
    EXPECT_TRUE(factory.optionParse(args));
    EXPECT_TRUE(factory.optionParse(args));
    EXPECT_FALSE(factory.optionParse(args));
    EXPECT_EQ(args, (QStringList{QStringLiteral("prog"), QStringLiteral("--other")}));
    EXPECT_TRUE(factory.extraDebugEnabled());
    EXPECT_EQ(factory.folderDetection(), (KsScmFolderDetection{{QStringLiteral(".git"), QStringLiteral("git")}}));
    EXPECT_EQ(factory.extraLoggers(), QStringList{ksGitCommandLoggerName()});
}

TEST(GitAbout, TheVersionLineIsTheFirstThreeNumbersGitNames) {
    const struct {
        const char *output;
        QString line;
    } cases[] = {
        {"git version 2.39.5\n", QStringLiteral("git 2.39.5")},
        {"git version 2.45.1.windows.1\n", QStringLiteral("git 2.45.1")},
        {"git version 2.39.5 (Apple Git-154)\n", QStringLiteral("git 2.39.5")},
        // The first full triple, after a number that is not one.
        {"build 7. git version 10.2.33\n", QStringLiteral("git 10.2.33")},
        {"git version 2.39\n", ksGitNotFoundText()},
        {"", ksGitNotFoundText()},
        {"2..3.4", ksGitNotFoundText()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ksGitVersionLine(QString::fromUtf8(c.output)), c.line) << c.output;
}

}  // namespace
