// The git log-history window against real repositories with a bare remote:
// its models, the rebase command lists and enablers, reword, squash and drop
// through the window, a failing rebase, tags, and a login asked for while a
// rebase runs.
#include "git/ks_git_log_history_view.h"

#include "git/ks_git_callback_server.h"
#include "git/ks_git_project.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_common_dialogs.h"
#include "foundation/ks_dialog.h"

#include "tests/support/ks_git_fixture.h"
#include "tests/support/ks_test_util.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

QString S(const char *text) { return QString::fromUtf8(text); }
using ks_test::L;

// The cast is unchecked: the application object of the test program must really be a KsScmApp, or
// each use of the result is undefined.
KsScmApp *scmApp() { return static_cast<KsScmApp *>(ksApp()); }

// Runs a routine of the window through the thread switcher and waits until
// it has ended.
// Parameters, unlike a lambda's captures, live in the routine's frame.
template <typename F>
KsTask<void> runAndMark(F routine, std::shared_ptr<bool> done) {
    // Both parameters live in the coroutine frame across this suspension. If the routine throws,
    // the next line is skipped and the flag stays false, so the waiting caller runs into its time
    // limit.
    co_await routine();
    *done = true;
}

// Returns true once the routine has ended and false when the time limit passes first. A timeout
// does not cancel the routine, so callers assert on the result before checking anything the
// routine should have done.
template <typename F>
bool runRoutine(F routine, int timeout_ms = ks_test::wait_limit_ms) {
    // Shared, not a plain local: after a timeout this frame is gone, yet a routine that ends late
    // still writes the flag.
    auto done = std::make_shared<bool>(false);
    // This lambda is not a coroutine itself. It passes copies of its captures to runAndMark as
    // arguments, so the handler may be destroyed while the routine is still suspended.
    KsHandler<> handler([routine, done]() -> KsTask<void> { return runAndMark(routine, done); });
    scmApp()->wrapWithThreadSwitcher(std::move(handler), S("test"))();
    return ks_test::ksWaitFor([done] { return *done; }, timeout_ms);
}

// A repository cloned from a bare remote with one pushed commit and five
// unpushed ones, e1 (oldest) to e5; rows 0..4 of the window are e5..e1.
class GitLogHistory : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without
        // the callback program or a started server.
        ASSERT_TRUE(QFileInfo(ks_test::buildDir() + S("/scm-kestrum-git-callback")).isExecutable());
        ASSERT_TRUE(server.start());
        // Built from an empty process environment, and after the start, because it takes the
        // channel of the running server. project() later merges the result into the git setup.
        env = ksGitCallbackEnvironment(QFileInfo(ks_test::buildDir()).canonicalFilePath(), server.channel(),
                                       QProcessEnvironment());
        // The push comes between the base commit and the loop, which is what splits the history:
        // base is known to the remote, e1 to e5 exist locally.
        repo = fx.cloneOf(fx.newBareRemote(), S("work"));
        commit("base.txt", "base\n", "pushed");
        fx.git(repo, L({"push", "-q", "origin", "main"}));
        for (int i = 1; i <= 5; ++i) {
            const QByteArray n = QByteArray::number(i);
            // Gives a subject line, a blank line and a body, for example "e3", "", "body 3". The
            // temporaries behind constData() live until the end of this statement, long enough for
            // commit() to use them.
            commit(("e" + n + ".txt").constData(), "content " + n + "\n", ("e" + n + "\n\nbody " + n).constData());
        }
        git_project = project();
    }
    // Most tests leave their windows open. They are deleted here, while the server, the repository
    // and the project of the fixture still exist, since googletest destroys the fixture after
    // TearDown.
    void TearDown() override {
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (entry.second)
                delete entry.second.data();
    }
    // Needs repo and env filled in and the server started, so SetUp calls it last, with the
    // commits already made.
    std::shared_ptr<GitProject> project() {
        KsGitProjectSetup setup = fx.setup();
        for (auto it = env.begin(); it != env.end(); ++it)
            setup.extra_environ.insert(it.key(), it.value());
        // A raw pointer to a fixture member: the server has to outlive the project. Members are
        // destroyed in reverse order, and git_project is declared after server.
        setup.callback_server = &server;
        auto p = ksMakeScmProject<GitProject>(nullptr, S("test"), repo, setup);
        p->updateState(S("."));
        return p;
    }
    void commit(const char *path, const QByteArray &content, const char *message) {
        fx.write(repo, S(path), content);
        fx.commitAll(repo, S(message));
    }
    // Newest first, as git log prints them, so index n matches row n of a project history window.
    QStringList subjects() { return fx.gitText(repo, L({"log", "--format=%s"})).split(u'\n'); }
    // Git keeps its state in one of these two directories while a rebase is under way, depending
    // on the backend in use. A stopped rebase that was not aborted leaves the directory behind.
    bool rebaseInProgress() {
        return QFileInfo::exists(repo + S("/.git/rebase-merge")) || QFileInfo::exists(repo + S("/.git/rebase-apply"));
    }
    // A project history window, loaded.
    KsGitLogHistoryView *openHistory(KsScmLogHistoryChoice options = {}) {
        // The window gets no parent. A test may close it, and TearDown deletes what is still
        // tracked.
        auto *view = new KsGitLogHistoryView(scmApp(), S("Commit Log for test"), nullptr);
        auto p = git_project;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this method
        // returns a pointer. The routine holds its own copy of the project pointer.
        EXPECT_TRUE(runRoutine([view, p, options] { return view->showCommitLogForRepository_Bg(p, options); }));
        return view;
    }
    void select(KsGitLogHistoryView *view, const std::vector<int> &rows) {
        // The rows below are added one by one to an emptied selection, so {1, 3} ends with exactly
        // these two rows and the gap between them stays unselected.
        view->log_table->clearSelection();
        for (int row : rows)
            view->log_table->selectionModel()->select(view->log_model->index(row, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QTemporaryDir temp;
    // Must stay below temp: the initializer reads temp.path(), and members are constructed in the
    // order of their declaration.
    KsGitCallbackServer server{KsGitCallbackServer::Options{temp.path()}};
    QMap<QString, QString> env;
    KsGitFixture fx;
    QString repo;
    std::shared_ptr<GitProject> git_project;
};

// Works on the plan functions directly, with rows read from the project and no window, so nothing
// in the repository is rewritten.
TEST_F(GitLogHistory, CommandListsOfRewordSquashAndDrop) {
    const auto rows = git_project->cmdCommitLogForRepository({});
    ASSERT_EQ(rows.size(), 6u);
    // Keeps words 0 and 2 of a command and drops the commit id between them, which differs from
    // run to run. A reword command for e5 becomes "reword e5".
    auto words = [](const std::vector<QStringList> &commands) {
        QStringList out;
        for (const QStringList &c : commands)
            out.append(c.value(0) + u' ' + c.value(2));
        return out;
    };
    struct Case {
        const char *name;
        std::optional<KsGitRebasePlan> (*plan)(const std::vector<GitCommitLogNodePtr> &, const std::vector<int> &);
        std::vector<int> selections;
        QStringList todo;  // oldest first, as cmdRebase gets them
        int start_row;
        // The newest of the selected rows. When rows 2 to 4 are squashed into one commit, that
        // commit lands on row 2, below the untouched e5 and e4.
        int row_to_select;
        std::optional<QString> message;
    };
    const std::vector<Case> cases{
        {"reword row 0", ksGitRebaseRewordPlan, {0}, L({"reword e5"}), 0, 0, S("e5\n\nbody 5\n")},
        {"reword row 2", ksGitRebaseRewordPlan, {2}, L({"reword e3", "pick e4", "pick e5"}), 2, 2, S("e3\n\nbody 3\n")},
        {"squash rows 2 to 4",
         ksGitRebaseSquashPlan,
         {2, 3, 4},
         L({"pick e1", "squash e2", "squash e3", "pick e4", "pick e5"}),
         4,
         2,
         S("e1\n\nbody 1\n\ne2\n\nbody 2\n\ne3\n\nbody 3\n")},
        {"drop rows 1 and 3",
         ksGitRebaseDropPlan,
         {1, 3},
         L({"drop e2", "pick e3", "drop e4", "pick e5"}),
         3,
         1,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = c.plan(rows, c.selections);
        // Fatal, because the checks below dereference the optional.
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(words(plan->todoCommands()), c.todo);
        EXPECT_EQ(plan->commit_id, rows[size_t(c.start_row)]->commitIdString());
        EXPECT_EQ(plan->todoCommands().front()[1], plan->commit_id);
        EXPECT_EQ(plan->row_to_select, c.row_to_select);
        EXPECT_EQ(plan->message, c.message);
    }
    // Rows 2 and 4 leave out row 3, so they cannot be squashed, and row 7 lies outside the six
    // rows. Both give no plan.
    EXPECT_FALSE(ksGitRebaseSquashPlan(rows, {2, 4}).has_value());
    EXPECT_FALSE(ksGitRebaseRewordPlan(rows, {7}).has_value());
}

// The enablers judge a plain state value, so no repository or window is needed. Drop accepts any
// unpushed selection, reword wants a single row, and squash wants several rows without a gap.
TEST(GitLogHistoryRebase, Enablers) {
    struct Case {
        const char *name;
        KsGitRebaseState state;
        bool reword, squash, drop;
    };
    // A state in which one unpushed row is selected and nothing forbids a rebase. The cases below
    // change just what their name says.
    const KsGitRebaseState base{true, true, false, {2}, {true}};
    // Changes a copy, so every case starts from the same base state and none affects another.
    auto with = [base](auto change) {
        KsGitRebaseState s = base;
        change(s);
        return s;
    };
    const std::vector<Case> cases{
        {"one unpushed row", base, true, false, true},
        {"rows 2 to 4", with([](auto &s) {
             // The two lists run in parallel: entry i of selected_unpushed belongs to entry i of
             // selections, so both are replaced together.
             s.selections = {2, 3, 4};
             s.selected_unpushed = {true, true, true};
         }),
         false, true, true},
        {"rows 2 and 4", with([](auto &s) {
             s.selections = {2, 4};
             s.selected_unpushed = {true, true};
         }),
         false, false, true},
        {"no selection", with([](auto &s) {
             s.selections = {};
             s.selected_unpushed = {};
         }),
         false, false, false},
        {"file history", with([](auto &s) { s.has_reload_options = false; }), false, false, false},
        {"until date", with([](auto &s) { s.has_until = true; }), false, false, false},
        {"a pushed commit", with([](auto &s) {
             // Row 2 is unpushed and row 3 is pushed. One pushed row is enough to turn off all
             // three actions, drop included.
             s.selections = {2, 3};
             s.selected_unpushed = {true, false};
         }),
         false, false, false},
        {"no project", with([](auto &s) { s.has_project = false; }), false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ksGitEnablerRebaseReword(c.state), c.reword);
        EXPECT_EQ(ksGitEnablerRebaseSquash(c.state), c.squash);
        EXPECT_EQ(ksGitEnablerRebaseDrop(c.state), c.drop);
    }
    // Newlines at the end of a message are cut before joining, so "older" with two of them still
    // gets one blank line after it, and the result ends with one newline.
    EXPECT_EQ(ksGitSquashMessage(L({"older\n\n", "newer"})), S("older\n\nnewer\n"));
}

TEST_F(GitLogHistory, ModelsShowTheHistoryWithTagsAndUnpushedCommits) {
    // HEAD~5 is the pushed base commit on row 5. The tags have to exist before the window loads
    // its history.
    fx.git(repo, L({"tag", "v1", "HEAD~5"}));
    fx.git(repo, L({"tag", "v2", "HEAD"}));
    KsGitLogHistoryView *view = openHistory();
    // Attached before any selection is made, so the testers also follow the model resets below. In
    // Warning mode they log a broken model rule instead of failing the test.
    QAbstractItemModelTester log_tester(view->log_model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester changes_tester(view->changes_model,
                                            QAbstractItemModelTester::FailureReportingMode::Warning);
    KsGitLogHistoryModel &model = *view->log_model;
    ASSERT_EQ(model.rowCount(), 6);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), QString());
    EXPECT_EQ(model.headerData(KsGitLogHistoryModel::col_tag, Qt::Horizontal).toString(), S("Tag"));
    EXPECT_EQ(model.data(model.index(0, KsGitLogHistoryModel::col_author)).toString(),
              S("Test User <test@example.com>"));
    EXPECT_EQ(model.data(model.index(0, KsGitLogHistoryModel::col_message)).toString(), S("e5"));
    EXPECT_EQ(model.data(model.index(0, KsGitLogHistoryModel::col_tag)).toString(), S("v2"));
    EXPECT_EQ(model.data(model.index(5, KsGitLogHistoryModel::col_tag)).toString(), S("v1"));
    // Tagged and unpushed: the tag cell in the tag colour, the rest unpushed.
    const QColor tag =
        model.data(model.index(0, KsGitLogHistoryModel::col_tag), Qt::ForegroundRole).value<QBrush>().color();
    const QColor unpushed =
        model.data(model.index(0, KsGitLogHistoryModel::col_message), Qt::ForegroundRole).value<QBrush>().color();
    EXPECT_TRUE(tag == QColor(0, 0, 255) || tag == QColor(128, 128, 255));
    EXPECT_EQ(unpushed, QColor(192, 0, 192));
    EXPECT_TRUE(model.isCommitUnpushed(0));
    EXPECT_FALSE(model.isCommitUnpushed(5));
    // An invalid value leaves the colour to the view's default; row 5 is pushed, and its message
    // cell gets no colour of its own.
    EXPECT_FALSE(model.data(model.index(5, KsGitLogHistoryModel::col_message), Qt::ForegroundRole).isValid());

    // Selecting fills the panes; the newest selected row counts.
    select(view, {1, 3});
    // Rows count from the newest commit, so the lowest selected row, here 1, is the newest one and
    // fills the panes with e4.
    EXPECT_EQ(view->current_commit_selections, (std::vector<int>{1, 3}));
    EXPECT_EQ(view->commit_id->text(), model.commitForRow(1));
    EXPECT_EQ(view->commit_message->toPlainText(), S("e4\n\nbody 4\n"));
    ASSERT_EQ(view->changes_model->rowCount(), 1);
    EXPECT_EQ(view->changes_model->changesNode(0).path, S("e4.txt"));

    // A kept changed-file row would name another commit's file after the
    // next commit is shown: it goes with the reset.
    view->changes_table->selectRow(0);
    EXPECT_EQ(view->current_file_selection, std::vector<int>{0});
    view->log_table->clearSelection();
    // An empty selection does not clear the panes; the last commit shown stays until another one
    // is selected.
    EXPECT_EQ(view->commit_id->text(), model.commitForRow(1));
    select(view, {2});
    EXPECT_TRUE(view->current_file_selection.empty());

    // Off the GUI thread the model refuses to change.
    std::atomic<bool> refused{false};
    // The exception has to be caught inside the thread, since one that leaves a thread function
    // ends the program. The join keeps the captured locals alive long enough.
    std::thread([&] {
        try {
            view->changes_model->loadChanges({});
        } catch (const KsError &) {
            refused = true;
        }
    }).join();
    EXPECT_TRUE(refused);
}

TEST_F(GitLogHistory, ARenameShowsItsOldPath) {
    fx.git(repo, L({"mv", "e1.txt", "moved.txt"}));
    fx.git(repo, L({"commit", "-q", "-m", "move"}));
    KsGitLogHistoryView *view = openHistory();
    select(view, {0});
    KsGitChangedFilesModel &changes = *view->changes_model;
    ASSERT_EQ(changes.rowCount(), 1);
    EXPECT_EQ(changes.data(changes.index(0, KsGitChangedFilesModel::col_action)).toString(), S("R"));
    EXPECT_EQ(changes.data(changes.index(0, KsGitChangedFilesModel::col_copyfrom)).toString(), S("e1.txt"));
    // Row 1 is e5, which just adds a file. The old path column must be empty again and not keep
    // the value of the rename.
    select(view, {1});
    EXPECT_EQ(changes.data(changes.index(0, KsGitChangedFilesModel::col_copyfrom)).toString(), QString());
}

TEST_F(GitLogHistory, RewordSquashAndDropRewriteTheUnpushedCommits) {
    struct Case {
        const char *name;
        std::vector<int> rows;
        KsTask<void> (KsGitLogHistoryView::*action)();
        // Text typed into the confirm dialog; without a value the dialog keeps the message it
        // proposes.
        std::optional<QString> new_message;
        QStringList subjects;
        int selected;
    };
    // After the reword, rows 2 and 3 are e3 and e2; squashing folds e3 into e2, which keeps its
    // subject on row 2. Rows 0 and 2 are then e5 and e2, and dropping them leaves "e4 new words",
    // e1 and the pushed commit.
    const std::vector<Case> cases{
        {"reword",
         {1},
         &KsGitLogHistoryView::tableActionGitRebaseReword,
         S("e4 new words"),
         L({"e5", "e4 new words", "e3", "e2", "e1", "pushed"}),
         1},
        {"squash",
         {2, 3},
         &KsGitLogHistoryView::tableActionGitRebaseSquash,
         std::nullopt,
         L({"e5", "e4 new words", "e2", "e1", "pushed"}),
         2},
        {"drop",
         {0, 2},
         &KsGitLogHistoryView::tableActionGitRebaseDrop,
         std::nullopt,
         L({"e4 new words", "e1", "pushed"}),
         0},
    };
    // Each case works on the history the one before left.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window per case, so that its rows match the history as the previous case rewrote
        // it.
        KsGitLogHistoryView *view = openHistory();
        select(view, c.rows);
        EXPECT_EQ(view->current_commit_selections, c.rows);
        // Answers the dialogs opened while it is in scope. An error dialog is turned into a test
        // failure carrying its text, so a failing rebase is reported with its reason.
        KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) {
            if (auto *confirm = dynamic_cast<KsRebaseConfirmDialog *>(&dialog); confirm && c.new_message)
                confirm->new_commit_message->setPlainText(*c.new_message);
            if (auto *error = dynamic_cast<KsErrorDialog *>(&dialog))
                ADD_FAILURE() << error->error_message->toPlainText().toStdString();
            return int(QDialog::Accepted);
        });
        ASSERT_TRUE(runRoutine([view, &c] { return (view->*c.action)(); }));
        EXPECT_EQ(subjects(), c.subjects);
        EXPECT_FALSE(rebaseInProgress());
        ASSERT_EQ(view->log_model->rowCount(), c.subjects.size());
        // The rewrite gives the commits new ids, so the window has to reload and select again by
        // row; the pane must show the new id of that row.
        EXPECT_EQ(view->current_commit_selections, std::vector<int>{c.selected});
        EXPECT_EQ(view->commit_id->text(), view->log_model->commitForRow(c.selected));
        view->close();
    }
}

TEST_F(GitLogHistory, AConflictingRebaseShowsTheFailureAndLeavesNoRebase) {
    // e5 changes what e4 added; dropping e4 conflicts.
    commit("e4.txt", "changed\n", "e6");
    const QStringList before = subjects();
    KsGitLogHistoryView *view = openHistory();
    // With the extra commit on top, row 2 is e4. Without it, e4.txt does not exist when the later
    // change to that file is replayed, so git stops with a conflict.
    select(view, {2});
    QString failure_title, failure_text;
    KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) {
        if (auto *error = dynamic_cast<KsErrorDialog *>(&dialog)) {
            failure_title = error->windowTitle();
            failure_text = error->error_message->toPlainText();
        }
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(runRoutine([view] { return view->tableActionGitRebaseDrop(); }));
    EXPECT_EQ(failure_title, S("Rebase failed"));
    EXPECT_FALSE(failure_text.isEmpty());
    // The failed rebase has to be undone before the routine ends: no state directory remains, and
    // the subjects and the row count are those from before.
    EXPECT_FALSE(rebaseInProgress());
    EXPECT_EQ(subjects(), before);
    EXPECT_EQ(view->log_model->rowCount(), before.size());
}

TEST_F(GitLogHistory, RebaseEntriesFollowTheHistoryKind) {
    // An until date and a file history never allow a rebase; a pushed row
    // in the selection neither.
    KsScmLogHistoryChoice until;
    // One day ahead in seconds, later than the commits just made, so no row is filtered out. It is
    // the mere presence of an until date that turns the entries off.
    until.until = double(QDateTime::currentSecsSinceEpoch() + 86400);
    KsGitLogHistoryView *dated = openHistory(until);
    select(dated, {0});
    EXPECT_FALSE(dated->enablerTableGitRebaseReword());
    EXPECT_FALSE(dated->enablerTableGitRebaseDrop());

    // Built by hand because openHistory loads the history of the whole project.
    auto *file = new KsGitLogHistoryView(scmApp(), S("Commit Log for e1.txt"), nullptr);
    auto p = git_project;
    ASSERT_TRUE(
        runRoutine([file, p] { return file->showCommitLogForFile_Bg(p, S("e1.txt"), KsScmLogHistoryChoice{}); }));
    ASSERT_EQ(file->log_model->rowCount(), 1);
    select(file, {0});
    // Shows that the refusal on the next line comes from the file history and not from a pushed
    // commit.
    EXPECT_TRUE(file->log_model->isCommitUnpushed(0));
    EXPECT_FALSE(file->enablerTableGitRebaseReword());

    KsGitLogHistoryView *view = openHistory();
    // Rows 4 and 5 are neighbours, but row 5 is the pushed base commit. Rows 3 and 4 below are e2
    // and e1, both unpushed, and may be squashed.
    select(view, {4, 5});
    EXPECT_FALSE(view->enablerTableGitRebaseSquash());
    select(view, {3, 4});
    EXPECT_TRUE(view->enablerTableGitRebaseSquash());
}

TEST_F(GitLogHistory, ATagIsCreatedAndShownWhileDuplicateOrEmptyNamesKeepOkOff) {
    fx.git(repo, L({"tag", "old"}));
    KsGitLogHistoryView *view = openHistory();
    select(view, {2});
    ASSERT_TRUE(view->enablerTableGitTag());
    struct Step {
        const char *text;
        bool ok;
    };
    // Blanks around a name are ignored, so a name of blanks counts as empty. The valid name must
    // come last, because its text is still in the field when the dialog is accepted.
    const std::vector<Step> steps{{"", false}, {"   ", false}, {"old", false}, {" new-tag ", true}};
    KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) {
        // A cast to a reference throws std::bad_cast if some other dialog opens here.
        auto &tag = dynamic_cast<KsTagNameDialog &>(dialog);
        EXPECT_FALSE(tag.ok_button->isEnabled());
        for (const Step &step : steps) {
            SCOPED_TRACE(step.text);
            tag.tag_name->setText(S(step.text));
            EXPECT_EQ(tag.ok_button->isEnabled(), step.ok);
        }
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(runRoutine([view] { return view->tableActionGitTag(); }));
    // The ^{commit} suffix resolves an annotated tag to its commit and leaves a lightweight one as
    // it is, so the check holds for both kinds. It also proves that the blanks were trimmed.
    EXPECT_EQ(fx.gitText(repo, L({"rev-parse", "new-tag^{commit}"})), view->log_model->commitForRow(2));
    EXPECT_EQ(view->log_model->data(view->log_model->index(2, KsGitLogHistoryModel::col_tag)).toString(), S("new-tag"));
    // The rows are the same commits: the selection still names row 2.
    EXPECT_EQ(view->current_commit_selections, std::vector<int>{2});
}

TEST_F(GitLogHistory, ALoginAskedForDuringARebaseIsAnsweredOnTheGuiThread) {
    // A smudge filter that asks for a password through git's askpass
    // program each time it writes a file into the working tree.
    fx.write(repo, S(".git/info/attributes"), "*.txt filter=ask\n");
    fx.git(repo, L({"config", "filter.ask.clean", "cat"}));
    // The answer goes to /dev/null and cat then copies the content through, so the filter asks
    // without altering the file. That is why e5.txt can be compared with its plain content at the
    // end.
    fx.git(repo, L({"config", "filter.ask.smudge", "\"$GIT_ASKPASS\" 'Password: ' >/dev/null; cat"}));

    KsGitLogHistoryView *view = openHistory();
    // Answered while the rebase still runs: the GUI thread is not waiting
    // for git.
    std::atomic<int> asked{0};
    // Starts true and is and-ed with each answer, so a single one outside the rebase makes it
    // false for good. It would also stay true without any answer, hence the separate check of the
    // counter.
    std::atomic<bool> answered_during_rebase{true};
    // Becomes null when the window is deleted, so a request that arrives late does not touch a
    // dead object.
    QPointer<KsGitLogHistoryView> guarded(view);
    server.setCallbackCredentialsHandler([&, guarded](const QString &, KsGitCallbackReplyPtr reply) {
        // Moves the answer to the GUI thread. The reply is captured by value to stay alive until
        // then. If the GUI thread were blocked waiting for git, while git waits for this answer,
        // neither could go on.
        ksApp()->runInForeground([&, guarded, reply] {
            ++asked;
            answered_during_rebase = answered_during_rebase && guarded && guarded->rebaseRunning();
            reply->send(0, S("secret"));
        });
    });
    // Dropping e4 writes e5.txt again.
    select(view, {1});
    // Accepts whatever dialog opens, a failure message included, so a failed rebase shows up in
    // the subjects checked below.
    KsScopedModalRunner runner([](QDialog &, const std::function<int()> &) { return int(QDialog::Accepted); });
    // Has its own limit of 30 seconds, as the rebase includes the round trips for the password.
    ASSERT_TRUE(runRoutine([view] { return view->tableActionGitRebaseDrop(); }, 30000));
    EXPECT_GT(asked.load(), 0);
    EXPECT_TRUE(answered_during_rebase);
    EXPECT_EQ(subjects(), L({"e5", "e3", "e2", "e1", "pushed"}));
    EXPECT_EQ(fx.read(repo, S("e5.txt")), QByteArray("content 5\n"));
    EXPECT_FALSE(rebaseInProgress());
}

}  // namespace
