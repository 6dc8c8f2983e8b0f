// A rebase from the log-history window opened through the main window, on
// real repositories: it starts only from the history the branch still has,
// nothing else may change the working copy while it runs, and its outcome
// reaches the log when its window is closed meanwhile.
#include "git/ks_git_log_history_view.h"
#include "git/ks_git_rebase.h"
#include "shell/ks_scm_log_history_options.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_held_tool.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using ks_test::L;

QString S(const char *text) { return QString::fromUtf8(text); }

// A clone with one pushed commit and three unpushed ones, e1 (oldest) to
// e3; e3 changes the file that e2 added. The window's rows 0..2 are e3..e1.
class GitRebaseWindow : public GitWindow {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        repo = repos.cloneOf(repos.newBareRemote(), S("history"));
        repos.write(repo, S("base.txt"), "base\n");
        repos.commitAll(repo, S("pushed"));
        repos.git(repo, L({"push", "-q", "origin", "main"}));
        repos.write(repo, S("e1.txt"), "e1\n");
        repos.commitAll(repo, S("e1"));
        repos.write(repo, S("e2.txt"), "e2\n");
        repos.commitAll(repo, S("e2"));
        repos.write(repo, S("e2.txt"), "e2 changed by e3\n");
        repos.commitAll(repo, S("e3"));
    }
    void TearDown() override {
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (entry.second)
                delete entry.second.data();
        GitWindow::TearDown();
        app->top_window = saved_top;
    }
    // The main window as the program's top window, as at start-up.
    void openMain() {
        addGit(S("history"), repo);
        saved_top = app->top_window;
        open();
        app->top_window = window;
        select(S("history"));
    }
    // The project's history through the main window's menu entry.
    KsGitLogHistoryView *openHistory() {
        window->setFocusIsIn(S("tree"));
        const int rows = int(subjects().size());
        std::vector<KsGitLogHistoryView *> before = views();
        trigger(S("&Git Information"), S("Commit History"));
        KsGitLogHistoryView *opened = nullptr;
        EXPECT_TRUE(ksWaitFor([&] {
            for (KsGitLogHistoryView *v : views())
                if (std::find(before.begin(), before.end(), v) == before.end() && v->isVisible() &&
                    v->log_model->rowCount() == rows)
                    opened = v;
            return opened != nullptr;
        }));
        return opened;
    }
    static std::vector<KsGitLogHistoryView *> views() {
        std::vector<KsGitLogHistoryView *> out;
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (auto *v = dynamic_cast<KsGitLogHistoryView *>(entry.second.data()))
                out.push_back(v);
        return out;
    }
    static void selectRows(KsGitLogHistoryView *view, const std::vector<int> &rows) {
        view->log_table->clearSelection();
        for (int row : rows)
            view->log_table->selectionModel()->select(view->log_model->index(row, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QStringList subjects() { return repos.gitText(repo, L({"log", "--format=%s"})).split(u'\n'); }
    bool rebaseInProgress() {
        return repos.exists(repo, S(".git/rebase-merge")) || repos.exists(repo, S(".git/rebase-apply"));
    }
    bool loggedContaining(KsLogLevel level, const QString &part) const {
        for (const auto &[record_level, text] : logged->records)
            if (record_level == int(level) && text.contains(part))
                return true;
        return false;
    }
    // Each file the rebase writes asks for a password on its way, and the
    // rebase waits for the answer: the test looks around meanwhile.
    void askForALoginOnEveryFileWritten() {
        repos.write(repo, S(".git/info/attributes"), "*.txt filter=ask\n");
        repos.git(repo, L({"config", "filter.ask.clean", "cat"}));
        repos.git(repo, L({"config", "filter.ask.required", "true"}));
        // A login refused fails the filter, and so the rebase.
        repos.git(repo, L({"config", "filter.ask.smudge",
                           "\"$GIT_ASKPASS\" \"Password for 'https://latch.invalid': \" >/dev/null || exit 1; cat"}));
    }
    // The answers to the options, confirmation and failure dialogs.
    void answerHistoryDialogs(DialogAnswers &answers) {
        answers.other = [this](QDialog &dialog) -> std::optional<int> {
            if (dynamic_cast<KsScmLogHistoryOptions *>(&dialog) || dynamic_cast<KsRebaseConfirmDialog *>(&dialog))
                return int(QDialog::Accepted);
            if (auto *error = dynamic_cast<KsErrorDialog *>(&dialog)) {
                failures << error->windowTitle() + u'|' + error->error_message->toPlainText();
                return int(QDialog::Accepted);
            }
            return std::nullopt;
        };
    }

    // The commit-msg hook holds a reword until `release` exists, and notes
    // its pid in `entered`.
    // The gate files of a hook that waits; the hook ends whatever the test
    // does.
    struct HookGate {
        QTemporaryDir dir;
        QString entered = dir.filePath(S("entered"));
        QString release = dir.filePath(S("release"));
        void open() const { QFile(release).open(QIODevice::WriteOnly); }
        ~HookGate() { open(); }
    };

    void holdRewordInItsHook(const HookGate &gate) {
        const QString &entered = gate.entered;
        const QString &release = gate.release;
        const QString hook = repo + S("/.git/hooks/commit-msg");
        repos.write(repo, S(".git/hooks/commit-msg"),
                    ksFormat("#!/bin/sh\n[ -e '%s' ] && exit 0\necho $$ > '%s'\nn=0\nwhile [ ! -e '%s' ] && [ $n -lt "
                             "1200 ]; do sleep 0.05; n=$((n+1)); done\nexit 0\n",
                             release, entered, release)
                        .toUtf8());
        ASSERT_TRUE(QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QString repo;
    QStringList failures;
    QPointer<QWidget> saved_top;
};

TEST_F(GitRebaseWindow, ARebaseFromAHistoryTheBranchHasLeftChangesNothing) {
    const QString reload = S("The history shown is no longer that of the branch: reload the history and try again");
    openMain();
    DialogAnswers answers;
    answerHistoryDialogs(answers);
    auto installed = answers.install();
    struct Case {
        const char *name;
        KsTask<void> (KsGitLogHistoryView::*action)();
    };
    const std::vector<Case> cases{{"reword", &KsGitLogHistoryView::tableActionGitRebaseReword},
                                  {"drop", &KsGitLogHistoryView::tableActionGitRebaseDrop}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KsGitLogHistoryView *view = openHistory();
        ASSERT_TRUE(view);
        // Committed elsewhere after the history was read.
        const QString late_file = S(c.name) + S("-late.txt");
        repos.write(repo, late_file, "late\n");
        repos.commitAll(repo, S(c.name) + S(" late"));
        const QStringList before = subjects();
        failures.clear();
        selectRows(view, {0});
        ASSERT_TRUE(ksRunRoutine([view, &c] { return (view->*c.action)(); }, 30000));
        EXPECT_EQ(failures, QStringList{S("Rebase failed|") + reload});
        EXPECT_TRUE(loggedContaining(KsLogLevel::Error, reload));
        EXPECT_EQ(subjects(), before);
        EXPECT_EQ(repos.read(repo, late_file), QByteArray("late\n"));
        EXPECT_FALSE(rebaseInProgress());
        view->close();
    }
}

TEST_F(GitRebaseWindow, WhileARebaseRunsNothingElseChangesItsWorkingCopy) {
    askForALoginOnEveryFileWritten();
    repos.write(repo, S("u.txt"), "untracked\n");
    openMain();
    DialogAnswers answers;
    answerHistoryDialogs(answers);
    answers.question = [](const QString &) { return true; };
    const QString refusal = S("A rebase of history is running: try again when it has ended");
    const QStringList entries = L({"Stage", "Rename…", "Delete…", "Pull", "Stash Pop…"});
    int logins = 0;
    answers.login = [&](KsGitCredentialsDialog &) -> std::optional<std::pair<QString, QString>> {
        if (logins++ > 0)
            return std::make_pair(S("u"), S("p"));
        EXPECT_TRUE(ksGitRebaseRunning(repo));
        for (const QString &text : entries)
            EXPECT_FALSE(menuEntry(S("&Git Actions"), text)->isEnabled()) << s(text);
        // Reached some other way, the handlers refuse. (A pull that did not
        // would wait for the worker, which waits for this answer.)
        const struct {
            const char *name;
            std::function<KsTask<void>()> handler;
        } handlers[] = {
            {"stage", [this] { return actions().tableActionGitStage_Bg(); }},
            {"delete", [this] { return actions().tableActionGitDelete_Bg(); }},
            {"stash pop", [this] { return actions().treeActionGitStashPop_Bg(); }},
        };
        for (const auto &handler : handlers) {
            SCOPED_TRACE(handler.name);
            const size_t records = logged->records.size();
            EXPECT_TRUE(ksRunRoutine(handler.handler));
            std::vector<std::pair<int, QString>> added(logged->records.begin() + records, logged->records.end());
            EXPECT_EQ(added, (std::vector<std::pair<int, QString>>{{int(KsLogLevel::Error), refusal}}));
        }
        EXPECT_TRUE(repos.exists(repo, S("u.txt")));
        return std::make_pair(S("u"), S("p"));
    };
    auto installed = answers.install();

    KsGitLogHistoryView *view = openHistory();
    ASSERT_TRUE(view);
    selectFiles(L({"u.txt"}));
    selectRows(view, {2});
    ASSERT_TRUE(ksRunRoutine([view] { return view->tableActionGitRebaseDrop(); }, 30000));
    EXPECT_GT(logins, 0);
    EXPECT_EQ(failures, QStringList());
    EXPECT_EQ(subjects(), L({"e3", "e2", "pushed"}));
    EXPECT_EQ(status(repo), S("?? u.txt"));
    // The entries are back once it has ended, by the windows' own pass.
    for (const QString &text : entries)
        EXPECT_TRUE(menuEntry(S("&Git Actions"), text)->isEnabled()) << s(text);
}

// A reword held by its commit-msg hook, which then refuses it: meanwhile
// the branch box is off and refuses a pick, and an edit made meanwhile
// survives the abort that follows the failure.
TEST_F(GitRebaseWindow, TheBranchBoxWaitsForTheRebaseAndTheAbortKeepsEditsMadeMeanwhile) {
    repos.git(repo, L({"branch", "side"}));
    const HookGate gate;
    ASSERT_TRUE(gate.dir.isValid());
    const QString hook = repo + S("/.git/hooks/commit-msg");
    repos.write(repo, S(".git/hooks/commit-msg"),
                ksFormat("#!/bin/sh\n: > '%s'\nn=0\nwhile [ ! -e '%s' ] && [ $n -lt 1200 ]; do sleep 0.05; "
                         "n=$((n+1)); done\necho 'refused by the hook' >&2\nexit 1\n",
                         gate.entered, gate.release)
                    .toUtf8());
    ASSERT_TRUE(QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    openMain();
    DialogAnswers answers;
    answerHistoryDialogs(answers);
    auto installed = answers.install();
    KsGitLogHistoryView *view = openHistory();
    ASSERT_TRUE(view);
    selectRows(view, {0});
    auto done = std::make_shared<bool>(false);
    KsHandler<> handler(
        [view, done] { return ksRunAndMark([view] { return view->tableActionGitRebaseReword(); }, done); });
    app->wrapWithThreadSwitcher(std::move(handler), S("test"))();
    ASSERT_TRUE(ksWaitFor([&] { return QFileInfo::exists(gate.entered); }, 30000));

    EXPECT_FALSE(window->branches_ctrl->isEnabled());
    const QString refusal = S("A rebase of history is running: try again when it has ended");
    window->branches_ctrl->setCurrentIndex(window->branches_ctrl->findText(S("side")));
    EXPECT_TRUE(loggedContaining(KsLogLevel::Error, refusal));
    repos.write(repo, S("base.txt"), "edited meanwhile\n");
    gate.open();
    ASSERT_TRUE(ksWaitFor([&] { return *done; }, 30000));
    idle();

    EXPECT_FALSE(rebaseInProgress());
    EXPECT_EQ(subjects(), L({"e3", "e2", "e1", "pushed"}));
    EXPECT_EQ(repos.gitText(repo, L({"symbolic-ref", "--short", "HEAD"})), S("main"));
    const QString kept =
        S("The changes made while the rebase ran are kept in the stash \"changes made while a "
          "rebase ran\"");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(kept)) << s(failures[0]);
    EXPECT_EQ(repos.gitText(repo, L({"show", "stash@{0}:base.txt"})), S("edited meanwhile"));
    EXPECT_TRUE(window->branches_ctrl->isEnabled());
}

// A reword held for good by its commit-msg hook: the status bar's Cancel
// ends git and its hook, the rebase is undone as after a failure (an edit
// made meanwhile kept in the stash), and the next rebase works.
TEST_F(GitRebaseWindow, CancelEndsARebaseHeldByItsHookAndUndoesIt) {
    const HookGate gate;
    ASSERT_TRUE(gate.dir.isValid());
    holdRewordInItsHook(gate);
    openMain();
    DialogAnswers answers;
    answerHistoryDialogs(answers);
    auto installed = answers.install();
    KsGitLogHistoryView *view = openHistory();
    ASSERT_TRUE(view);
    const QString head_before = repos.gitText(repo, L({"rev-parse", "HEAD"}));
    selectRows(view, {0});
    auto done = std::make_shared<bool>(false);
    KsHandler<> handler(
        [view, done] { return ksRunAndMark([view] { return view->tableActionGitRebaseReword(); }, done); });
    app->wrapWithThreadSwitcher(std::move(handler), S("test"))();
    // The hook makes the file before it writes its pid into it.
    ASSERT_TRUE(ksWaitFor([&] { return ks_test::pidIn(gate.entered) > 0; }, 30000));
    const pid_t held = ks_test::pidIn(gate.entered);
    ASSERT_TRUE(window->status_cancel->isVisible());
    EXPECT_EQ(window->status_operation->text(), S("Rebase history"));
    repos.write(repo, S("base.txt"), "edited meanwhile\n");

    QElapsedTimer cancel_time;
    cancel_time.start();
    window->status_cancel->click();
    // The routine ends by the cancel, at its boundary's line.
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(S("Cancelled: Rebase history")); }, 30000));
    EXPECT_LT(cancel_time.elapsed(), 2000);
    EXPECT_FALSE(*done);
    idle();
    EXPECT_TRUE(ksWaitFor([&] { return ks_test::processGone(held); })) << "the hook outlived the cancel";
    int cancelled_lines = 0;
    for (const auto &[level, text] : logged->records) {
        cancelled_lines += text == S("Cancelled: Rebase history") ? 1 : 0;
        EXPECT_FALSE(text.contains(S("Traceback"))) << s(text);
    }
    EXPECT_EQ(cancelled_lines, 1);
    EXPECT_TRUE(failures.isEmpty()) << s(failures.join(u'\n'));
    EXPECT_FALSE(rebaseInProgress());
    EXPECT_EQ(repos.gitText(repo, L({"rev-parse", "HEAD"})), head_before);
    EXPECT_EQ(repos.gitText(repo, L({"symbolic-ref", "--short", "HEAD"})), S("main"));
    EXPECT_FALSE(repos.exists(repo, S(".git/index.lock")));
    EXPECT_EQ(repos.gitText(repo, L({"show", "stash@{0}:base.txt"})), S("edited meanwhile"));
    EXPECT_TRUE(loggedContaining(KsLogLevel::Warning, S("are kept in the stash")));
    int fsck = -1;
    repos.git(repo, L({"fsck", "--no-progress"}), &fsck);
    EXPECT_EQ(fsck, 0);
    EXPECT_FALSE(window->status_cancel->isVisible());

    // The next one works.
    gate.open();
    view->close();
    view = openHistory();
    ASSERT_TRUE(view);
    selectRows(view, {0});
    ASSERT_TRUE(ksRunRoutine([view] { return view->tableActionGitRebaseDrop(); }, 30000));
    EXPECT_FALSE(rebaseInProgress());
    EXPECT_EQ(subjects(), L({"e2", "e1", "pushed"}));
    EXPECT_TRUE(failures.isEmpty()) << s(failures.join(u'\n'));
}

// Quitting while a reword is held by its hook asks first: No keeps the
// window and the rebase running; Yes cancels it, and the window closes only
// once the rebase is undone, HEAD back on the branch.
TEST_F(GitRebaseWindow, QuittingDuringAHeldRebaseAsksAndUndoesItBeforeTheWindowCloses) {
    const HookGate gate;
    ASSERT_TRUE(gate.dir.isValid());
    holdRewordInItsHook(gate);
    openMain();
    DialogAnswers answers;
    answerHistoryDialogs(answers);
    bool yes = false;
    answers.question = [&](const QString &) { return yes; };
    auto installed = answers.install();
    KsGitLogHistoryView *view = openHistory();
    ASSERT_TRUE(view);
    const QString head_before = repos.gitText(repo, L({"rev-parse", "HEAD"}));
    selectRows(view, {0});
    auto done = std::make_shared<bool>(false);
    KsHandler<> handler(
        [view, done] { return ksRunAndMark([view] { return view->tableActionGitRebaseReword(); }, done); });
    app->wrapWithThreadSwitcher(std::move(handler), S("test"))();
    // The hook makes its marker before it writes its pid.
    ASSERT_TRUE(ksWaitFor([&] { return ks_test::pidIn(gate.entered) > 0; }, 30000));
    const pid_t held = ks_test::pidIn(gate.entered);

    answers.seen.clear();
    window->close();
    EXPECT_EQ(answers.seen, QStringList{S("Confirm Exit|An operation is running: Rebase history. Cancel it and quit?")});
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(ks_test::processGone(held)) << "No ended the rebase";
    EXPECT_TRUE(rebaseInProgress());
    EXPECT_TRUE(window->status_cancel->isVisible());

    yes = true;
    window->close();
    ASSERT_TRUE(ksWaitFor([&] { return !window->isVisible(); }, 30000)) << "the quit did not close the window";
    // The window closed after the rebase was undone, not before.
    EXPECT_FALSE(rebaseInProgress());
    EXPECT_EQ(repos.gitText(repo, L({"symbolic-ref", "--short", "HEAD"})), S("main"));
    EXPECT_EQ(repos.gitText(repo, L({"rev-parse", "HEAD"})), head_before);
    EXPECT_FALSE(repos.exists(repo, S(".git/index.lock")));
    EXPECT_TRUE(ksWaitFor([&] { return ks_test::processGone(held); })) << "the hook outlived the quit";
    EXPECT_TRUE(logged->has(S("Cancelled: Rebase history")));
    EXPECT_FALSE(*done);
    int fsck = -1;
    repos.git(repo, L({"fsck", "--no-progress"}), &fsck);
    EXPECT_EQ(fsck, 0);
}

TEST_F(GitRebaseWindow, ClosingTheWindowDuringItsRebaseKeepsTheOutcomeInTheLog) {
    askForALoginOnEveryFileWritten();
    openMain();
    struct Case {
        const char *name;
        bool login;  // the first login given; refused fails the rebase
        KsLogLevel level;
        const char *outcome;  // part of a line of the log
        QStringList subjects;
    };
    const std::vector<Case> cases{
        {"failure", false, KsLogLevel::Error, "smudge filter ask failed", L({"e3", "e2", "e1", "pushed"})},
        {"success", true, KsLogLevel::Info, "Successfully rebased", L({"e3", "e2", "pushed"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DialogAnswers answers;
        answerHistoryDialogs(answers);
        auto installed = answers.install();
        QPointer<KsGitLogHistoryView> view = openHistory();
        ASSERT_TRUE(view);
        int logins = 0;
        answers.login = [&](KsGitCredentialsDialog &) -> std::optional<std::pair<QString, QString>> {
            if (view) {
                view->close();
                delete view.data();
            }
            // The abort after a failure writes the files back: that login
            // is given.
            if (!c.login && logins++ == 0)
                return std::nullopt;
            return std::make_pair(S("u"), S("p"));
        };
        logged->records.clear();
        failures.clear();
        selectRows(view, {2});
        KsGitLogHistoryView *raw = view.data();
        // The routine outlives its window.
        ASSERT_TRUE(ksRunRoutine([raw] { return raw->tableActionGitRebaseDrop(); }, 30000));
        EXPECT_FALSE(view);
        QStringList lines;
        for (const auto &record : logged->records)
            lines << record.second;
        EXPECT_TRUE(loggedContaining(c.level, S(c.outcome))) << s(lines.join(u'\n'));
        EXPECT_FALSE(ksGitRebaseRunning(repo));
        EXPECT_EQ(failures, QStringList());
        EXPECT_EQ(subjects(), c.subjects);
        EXPECT_FALSE(rebaseInProgress());
    }
}

}  // namespace
