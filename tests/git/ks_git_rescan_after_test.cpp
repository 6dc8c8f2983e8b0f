// Every git action that can change the working copy leaves the main window
// showing what git says once it has ended, done or refused, without another
// click: the tree's folders and the table's rows and letters against
// git status, and one rescan of the project for it.
#include "git/ks_git_commit_dialog.h"
#include "git/ks_git_log_history_view.h"
#include "git/ks_git_rebase.h"
#include "shell/ks_scm_log_history_options.h"
#include "shell/ks_scm_operation.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_shown_state.h"

#include "foundation/ks_tracked_modeless.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>

namespace {

using ks_test::L;

QString S(const char *text) { return QString::fromUtf8(text); }

// A clone whose first commit (a.txt, b.txt, sub/c.txt) is pushed, with two
// commits of its own: e1 adds e1.txt and e1dir/f.txt, e2 adds e2.txt. The
// main window is the program's top window and shows it.
class GitRescanAfter : public GitWindow {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        repo = repos.cloneOf(repos.newBareRemote(), S("wc"));
        for (const char *name : {"a.txt", "b.txt", "sub/c.txt"})
            repos.write(repo, S(name), "one\n");
        repos.commitAll(repo, S("base"));
        repos.git(repo, L({"push", "-q", "origin", "main"}));
        repos.write(repo, S("e1.txt"), "e1\n");
        repos.write(repo, S("e1dir/f.txt"), "f\n");
        repos.commitAll(repo, S("e1"));
        repos.write(repo, S("e2.txt"), "e2\n");
        repos.commitAll(repo, S("e2"));
    }
    void TearDown() override {
        if (app->hasSingleton(GitMainWindowActions::commit_key))
            app->popSingleton(GitMainWindowActions::commit_key);
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (entry.second && entry.second.data() != window)
                delete entry.second.data();
        GitWindow::TearDown();
        if (top_saved)
            app->top_window = saved_top;
    }
    void openMain() {
        addGit(S("wc"), repo);
        open();
        saved_top = app->top_window;
        top_saved = true;
        app->top_window = window;
        select(S("wc"));
    }
    // From here on the project's rescans are counted.
    void countScans() {
        project = window->table_view->selectedScmProject();
        ASSERT_TRUE(project);
        scans = project->scansPublished();
    }

    // What git says, in the form the window's helpers give; the lines as
    // they are (a status line may start with a space).
    QStringList gitLines(const QStringList &args) {
        return QString::fromUtf8(repos.git(repo, args)).split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList expectedRows() {
        std::map<QString, QString> rows;
        for (const QString &path : gitLines(L({"ls-files"})))
            if (!path.contains(u'/'))
                rows[path] = S("|");
        const auto letter = [](QChar c) { return c == u' ' ? QString() : QString(c); };
        for (const QString &line : gitLines(L({"status", "--porcelain", "-uall"}))) {
            const QString path = line.mid(3);
            if (path.contains(u'/'))
                continue;
            rows[path] = line.startsWith(u"??") ? S("?") : letter(line[0]) + u'|' + letter(line[1]);
        }
        QStringList out;
        for (const auto &[path, letters] : rows)
            out << letters + u' ' + path;
        out.sort();
        return out;
    }
    QStringList expectedFolders() {
        QStringList paths = gitLines(L({"ls-files"}));
        for (const QString &line : gitLines(L({"status", "--porcelain", "-uall"})))
            paths << line.mid(3);
        return ks_test::foldersOf(paths);
    }

    // The history window of the project, through the main window's entry.
    KsGitLogHistoryView *openHistory() {
        window->setFocusIsIn(S("tree"));
        trigger(S("&Git Information"), S("Commit History"));
        KsGitLogHistoryView *opened = nullptr;
        EXPECT_TRUE(ksWaitFor([&] {
            for (const auto &entry : KsTrackedModeless::allWindows())
                if (auto *v = dynamic_cast<KsGitLogHistoryView *>(entry.second.data());
                    v && v->isVisible() && v->log_model->rowCount() == 3)
                    opened = v;
            return opened != nullptr;
        }));
        return opened;
    }
    static void selectCommitRow(KsGitLogHistoryView *view, int row) {
        view->log_table->clearSelection();
        view->log_table->selectionModel()->select(view->log_model->index(row, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QString repo;
    DialogAnswers answers;
    ScmProjectPtr project;
    quint64 scans = 0;
    QPointer<QWidget> saved_top;
    bool top_saved = false;
};

class GitRescanAfterAction;

struct GitRescanCase {
    const char *name;
    // Runs the action through the window (after openMain) until it has
    // ended; counts the rescans from just before the click that starts it.
    void (GitRescanAfterAction::*act)();
    // git status --porcelain afterwards.
    const char *status;
};

class GitRescanAfterAction : public GitRescanAfter, public testing::WithParamInterface<GitRescanCase> {
public:
    // a.txt and b.txt selected and deleted, b.txt removed outside since the
    // last scan: a.txt still goes, and b.txt's step is one line.
    void deleteWithOneGone() {
        answers.question = [](const QString &) { return true; };
        selectFiles(L({"a.txt", "b.txt"}));
        ASSERT_TRUE(QFile::remove(repo + S("/b.txt")));
        countScans();
        trigger(S("&Git Actions"), S("Delete…"));
        EXPECT_TRUE(logged->has(S("b.txt is left alone: it is no longer there")));
    }
    // The same while another piece of work holds the worker: the steps
    // wait for it, and the outcome is the same once it lets go.
    void deleteWithOneGoneWhileTheWorkerIsHeld() {
        answers.question = [](const QString &) { return true; };
        selectFiles(L({"a.txt", "b.txt"}));
        ASSERT_TRUE(QFile::remove(repo + S("/b.txt")));
        countScans();
        auto release = std::make_shared<ks_test::Gate>();
        app->backgroundWork()->runInBackground([release] { release->wait(); });
        QAction *entry = menuEntry(S("&Git Actions"), S("Delete…"));
        ASSERT_TRUE(entry && entry->isEnabled());
        entry->trigger();
        const bool started = ksWaitFor([&] { return ksScmOperationRuns(repo); });
        const bool waited = repos.exists(repo, S("a.txt"));
        release->open();
        ASSERT_TRUE(started);
        EXPECT_TRUE(waited);
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(repo); }));
        EXPECT_TRUE(logged->has(S("b.txt is left alone: it is no longer there")));
    }
    // The history window drops e1: e1.txt and e1dir go from the disk.
    void dropInHistory() {
        KsGitLogHistoryView *view = openHistory();
        ASSERT_TRUE(view);
        selectCommitRow(view, 1);
        countScans();
        ASSERT_TRUE(ksRunRoutine([view] { return view->tableActionGitRebaseDrop(); }, 60000));
        EXPECT_EQ(repos.gitText(repo, L({"log", "--format=%s"})), S("e2\nbase"));
    }
    // A file changed outside since the history was read: git refuses to
    // squash e2 into e1 over it.
    void refusedSquashInHistory() {
        KsGitLogHistoryView *view = openHistory();
        ASSERT_TRUE(view);
        repos.write(repo, S("a.txt"), "changed outside\n");
        view->log_table->clearSelection();
        for (int row : {0, 1})
            view->log_table->selectionModel()->select(view->log_model->index(row, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        countScans();
        ASSERT_TRUE(ksRunRoutine([view] { return view->tableActionGitRebaseSquash(); }, 60000));
        EXPECT_EQ(repos.gitText(repo, L({"log", "--format=%s"})), S("e2\ne1\nbase"));
    }
    // The usual formatter hook: it rewrites b.txt, then refuses the commit.
    void refusedCommit() {
        const QString hook = repo + S("/.git/hooks/pre-commit");
        repos.write(repo, S(".git/hooks/pre-commit"), "#!/bin/sh\necho formatted >> b.txt\necho 'reformatted' >&2\nexit 1\n");
        ASSERT_TRUE(QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        repos.write(repo, S("a.txt"), "two\n");
        repos.git(repo, L({"add", "a.txt"}));
        ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
        idle();
        trigger(S("&Git Actions"), S("Commit…"));
        auto *commit = dynamic_cast<KsGitCommitDialog *>(app->getSingleton(GitMainWindowActions::commit_key));
        ASSERT_TRUE(commit);
        ASSERT_TRUE(ksWaitFor([&] { return commit->shownStagedPaths() == L({"a.txt"}); }));
        commit->message->setPlainText(S("refused"));
        ASSERT_TRUE(ksWaitFor([&] { return commit->ok_button->isEnabled(); }));
        countScans();
        commit->ok_button->click();
        ASSERT_TRUE(ksWaitFor([&] { return commit->feedback->isVisible(); }));
        EXPECT_EQ(commit->feedback->text(), S("reformatted"));
        EXPECT_EQ(app->getSingleton(GitMainWindowActions::commit_key), commit);
    }
};

TEST_P(GitRescanAfterAction, TheWindowShowsWhatGitSaysOnceItHasEnded) {
    const GitRescanCase &c = GetParam();
    openMain();
    answers.other = [](QDialog &dialog) -> std::optional<int> {
        if (dynamic_cast<KsScmLogHistoryOptions *>(&dialog) || dynamic_cast<KsRebaseConfirmDialog *>(&dialog))
            return int(QDialog::Accepted);
        return std::nullopt;
    };
    auto installed = answers.install();
    (this->*c.act)();
    if (HasFatalFailure())
        return;
    idle();
    EXPECT_EQ(status(repo), S(c.status));
    // As it is now, with no click or focus change since.
    EXPECT_EQ(ks_test::shownFileRows(*window->table_view->table_model), expectedRows());
    EXPECT_EQ(ks_test::shownFolders(*window->tree_model, rowOf(S("wc"))), expectedFolders());
    EXPECT_EQ(project->scansPublished() - scans, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, GitRescanAfterAction,
    testing::Values(GitRescanCase{"DeleteWithAFileRemovedOutside", &GitRescanAfterAction::deleteWithOneGone,
                                  " D a.txt\n D b.txt"},
                    GitRescanCase{"DeleteWhileTheWorkerIsHeld",
                                  &GitRescanAfterAction::deleteWithOneGoneWhileTheWorkerIsHeld, " D a.txt\n D b.txt"},
                    GitRescanCase{"HistoryDrop", &GitRescanAfterAction::dropInHistory, ""},
                    GitRescanCase{"HistorySquashRefusedOverAChangedFile", &GitRescanAfterAction::refusedSquashInHistory,
                                  " M a.txt"},
                    GitRescanCase{"CommitRefusedByAHookThatRewroteAFile", &GitRescanAfterAction::refusedCommit,
                                  "M  a.txt\n M b.txt"}),
    [](const testing::TestParamInfo<GitRescanCase> &info) { return std::string(info.param.name); });

}  // namespace
