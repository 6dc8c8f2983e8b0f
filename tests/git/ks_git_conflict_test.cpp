// Paths that a merge, or the give-back of the local changes after a pull,
// left unmerged: they show git's own two letters, in the file states and in
// the file table, and Stage, git's way to mark them resolved, is offered.
#include "git/ks_git_commit_dialog.h"
#include "git/ks_git_project.h"
#include "git/ks_git_project_settings_dialog.h"
#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_table_model.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_git_fixture.h"
#include "tests/support/ks_test_util.h"

#include <QMap>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

using ks_test::ksWaitFor;
using ks_test::L;

// What `git status --short` says of each path: its two letters, blanks
// kept ("M " staged, " M" not). Untracked paths show no letters in the
// table and are left out.
QMap<QString, QString> gitLetters(const KsGitFixture &fx, const QString &repo) {
    QMap<QString, QString> out;
    const QList<QByteArray> records = fx.git(repo, L({"status", "--short", "-z"})).split('\0');
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QByteArray &record = records[i];
        if (record.size() < 4)
            continue;
        if (record[0] != '?' && record[0] != '!')
            out.insert(QString::fromUtf8(record.mid(3)), QString::fromUtf8(record.left(2)));
        // A rename's source is a record of its own.
        if (record[0] == 'R' || record[0] == 'C')
            ++i;
    }
    return out;
}

// Every kind of unmerged path, with the letters git gives it; head_side:
// HEAD has the path.
struct Unmerged {
    const char *path;
    const char *letters;
    bool head_side;
};
const Unmerged kUnmerged[] = {
    {"both-modified.txt", "UU", true},    {"both-added.txt", "AA", true},
    {"deleted-by-us.txt", "DU", false},   {"deleted-by-them.txt", "UD", true},
    {"renamed.txt", "DD", false},         {"renamed-by-us.txt", "AU", true},
    {"renamed-by-them.txt", "UA", false},
};
// Changed by them only: merged cleanly, staged.
const char *const kMergedCleanly = "theirs-only.txt";

// A working copy whose merge of the branch "theirs" stopped on every path
// of kUnmerged. The renamed file is renamed differently on each side.
QString stoppedMerge(KsGitFixture &fx, const QString &name) {
    const QString repo = fx.newRepo(name);
    const QByteArray renamed = "a file that both sides rename\nwith enough lines\nto be found again\n";
    fx.write(repo, QStringLiteral("both-modified.txt"), "base of both-modified\n");
    fx.write(repo, QStringLiteral("deleted-by-us.txt"), "base of deleted-by-us\n");
    fx.write(repo, QStringLiteral("deleted-by-them.txt"), "base of deleted-by-them\n");
    fx.write(repo, QStringLiteral("renamed.txt"), renamed);
    fx.write(repo, QString::fromUtf8(kMergedCleanly), "base of theirs-only\n");
    fx.commitAll(repo, QStringLiteral("base"));

    fx.git(repo, L({"checkout", "-q", "-b", "theirs"}));
    fx.write(repo, QStringLiteral("both-modified.txt"), "their both-modified\n");
    fx.write(repo, QStringLiteral("both-added.txt"), "their both-added\n");
    fx.write(repo, QStringLiteral("deleted-by-us.txt"), "their deleted-by-us\n");
    fx.git(repo, L({"rm", "-q", "deleted-by-them.txt"}));
    fx.git(repo, L({"mv", "renamed.txt", "renamed-by-them.txt"}));
    fx.write(repo, QString::fromUtf8(kMergedCleanly), "their theirs-only\n");
    fx.commitAll(repo, QStringLiteral("theirs"));

    fx.git(repo, L({"checkout", "-q", "main"}));
    fx.write(repo, QStringLiteral("both-modified.txt"), "our both-modified\n");
    fx.write(repo, QStringLiteral("both-added.txt"), "our both-added\n");
    fx.git(repo, L({"rm", "-q", "deleted-by-us.txt"}));
    fx.write(repo, QStringLiteral("deleted-by-them.txt"), "our deleted-by-them\n");
    fx.git(repo, L({"mv", "renamed.txt", "renamed-by-us.txt"}));
    fx.commitAll(repo, QStringLiteral("ours"));

    int code = 0;
    fx.git(repo, L({"merge", "-q", "theirs"}), &code);
    EXPECT_NE(code, 0) << "the merge did not stop";
    return repo;
}

TEST(GitConflictState, EveryKindOfUnmergedPathShowsGitsTwoLetters) {
    KsGitFixture fx;
    const QString repo = stoppedMerge(fx, QStringLiteral("merge"));
    const QString head = fx.gitText(repo, L({"rev-parse", "HEAD"}));
    auto p = fx.scanned(repo);
    const QMap<QString, QString> git = gitLetters(fx, repo);
    ASSERT_EQ(git.size(), qsizetype(std::size(kUnmerged)) + 1) << s(QStringList(git.keys()).join(u' '));
    // Every path git names shows git's letters, the merged one included.
    for (auto it = git.begin(); it != git.end(); ++it) {
        ASSERT_TRUE(p->hasFileState(it.key())) << s(it.key());
        auto state = p->getGitFileState(it.key());
        EXPECT_EQ(state->getStagedAbbreviatedStatus(), it.value().left(1).trimmed()) << s(it.key());
        EXPECT_EQ(state->getUnstagedAbbreviatedStatus(), it.value().mid(1).trimmed()) << s(it.key());
    }
    EXPECT_TRUE(p->getGitFileState(QString::fromUtf8(kMergedCleanly))->canCommit());

    QStringList unmerged;
    std::vector<std::pair<QString, QString>> reported;
    for (const Unmerged &u : kUnmerged) {
        SCOPED_TRACE(u.path);
        const QString path = QString::fromUtf8(u.path);
        unmerged << path;
        reported.emplace_back(QStringLiteral("Unmerged"), path);
        EXPECT_EQ(git.value(path), QString::fromUtf8(u.letters));
        auto state = p->getGitFileState(path);
        EXPECT_TRUE(state->isConflicted());
        EXPECT_TRUE(state->isControlled());
        EXPECT_TRUE(state->canStage());
        // git commits nothing while the path is unmerged.
        EXPECT_FALSE(state->canCommit());
        EXPECT_FALSE(state->isStagedNew() || state->isStagedModified() || state->isStagedDeleted() ||
                     state->isUnstagedModified() || state->isUnstagedDeleted());
        EXPECT_FALSE(state->canRevert());
        EXPECT_FALSE(state->canDiffHeadVsStaged() || state->canDiffStagedVsWorking());
        // The markers against HEAD's side, where HEAD has the path.
        ASSERT_EQ(state->canDiffHeadVsWorking(), u.head_side);
        if (u.head_side) {
            EXPECT_EQ(state->getTextLinesHead(), state->getTextLinesForCommit(QStringLiteral("HEAD")));
        }
    }
    // The status window names them once, as unmerged, not as changes.
    const auto staged = p->getReportStagedFiles();
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(std::get<1>(staged[0]), QString::fromUtf8(kMergedCleanly));
    std::sort(reported.begin(), reported.end(),
              [](const auto &a, const auto &b) { return a.second < b.second; });
    EXPECT_EQ(p->getReportUntrackedFiles(), reported);

    // git refuses the commit, and HEAD stays.
    EXPECT_THROW(p->cmdCommit(QStringLiteral("merged")), KsGitCommandError);
    EXPECT_EQ(fx.gitText(repo, L({"rev-parse", "HEAD"})), head);

    // Staged, they are resolved: ordinary changes, or none.
    p->cmdStageFiles(unmerged);
    p->saveChanges();
    const QMap<QString, QString> resolved = gitLetters(fx, repo);
    for (const QString &path : unmerged) {
        auto state = p->findFileState(path);
        // What both sides deleted is gone once resolved.
        if (!state) {
            EXPECT_FALSE(resolved.contains(path)) << s(path);
            continue;
        }
        EXPECT_FALSE(state->isConflicted()) << s(path);
        EXPECT_EQ(state->getStagedAbbreviatedStatus() + state->getUnstagedAbbreviatedStatus(),
                  resolved.value(path).trimmed())
            << s(path);
    }
}

// The main window on two working copies: one whose pull gave the local
// change back into a conflict, one whose merge stopped.
class GitConflictWindow : public GitWindow {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        saved_top = app->top_window;
    }
    void TearDown() override {
        GitWindow::TearDown();
        app->top_window = saved_top;
    }
    // The Staged and Status columns of the table's rows that show letters,
    // as git writes them.
    QMap<QString, QString> tableLetters() const {
        QMap<QString, QString> out;
        const QAbstractItemModel *model = window->table_view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString staged = model->index(row, KsScmTableModel::col_staged).data().toString();
            const QString status = model->index(row, KsScmTableModel::col_status).data().toString();
            if (!staged.isEmpty() || !status.isEmpty())
                out.insert(model->index(row, KsScmTableModel::col_name).data().toString(),
                           (staged.isEmpty() ? QStringLiteral(" ") : staged) +
                               (status.isEmpty() ? QStringLiteral(" ") : status));
        }
        return out;
    }
    static QString text(const QMap<QString, QString> &letters) {
        QStringList lines;
        for (auto it = letters.begin(); it != letters.end(); ++it)
            lines << it.value() + u' ' + it.key();
        return lines.join(u'\n');
    }
    QString loggedText() const {
        QStringList lines;
        for (const auto &r : logged->records)
            lines << QString::number(r.first) + u' ' + r.second;
        return lines.join(u'\n');
    }
    // Until no operation of the project runs and the window has settled.
    void ended(const QString &repo) {
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(repo); }));
        idle();
    }

    QPointer<QWidget> saved_top;
};

TEST_F(GitConflictWindow, AConflictShowsGitsLettersAndStageResolvesIt) {
    // Their change of a.txt reaches the remote; ours is not committed.
    const QString bare = repos.newBareRemote();
    const QString seed = repos.cloneOf(bare, QStringLiteral("seed"));
    repos.write(seed, QStringLiteral("a.txt"), "one\n");
    repos.commitAll(seed, QStringLiteral("first"));
    repos.git(seed, L({"push", "-q", "origin", "main"}));
    const QString pulled = repos.cloneOf(bare, QStringLiteral("pulled"));
    repos.write(seed, QStringLiteral("a.txt"), "theirs\n");
    repos.commitAll(seed, QStringLiteral("their change"));
    repos.git(seed, L({"push", "-q", "origin", "main"}));
    repos.write(pulled, QStringLiteral("a.txt"), "mine\n");
    addGit(QStringLiteral("pulled"), pulled);
    const QString merged = stoppedMerge(repos, QStringLiteral("merged"));
    addGit(QStringLiteral("merged"), merged);
    open();

    const struct {
        const char *project;
        QString repo;
        bool pull;
        QStringList unmerged;
    } cases[] = {
        {"pulled", pulled, true, L({"a.txt"})},
        {"merged", merged, false, [] {
             QStringList paths;
             for (const Unmerged &u : kUnmerged)
                 paths << QString::fromUtf8(u.path);
             return paths;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.project);
        select(QString::fromUtf8(c.project));
        if (c.pull) {
            trigger(QStringLiteral("&Git Actions"), QStringLiteral("Pull"));
            ASSERT_TRUE(logged->has(QStringLiteral("git stash pop")));
        }
        const QMap<QString, QString> git = gitLetters(repos, c.repo);
        for (const QString &path : c.unmerged)
            ASSERT_TRUE(git.value(path).contains(u'U') || git.value(path) == u"AA" || git.value(path) == u"DD")
                << s(text(git));
        ASSERT_TRUE(ksWaitFor([&] { return tableLetters() == git; }))
            << "table:\n" << s(text(tableLetters())) << "\ngit:\n" << s(text(git));

        for (const QString &path : c.unmerged) {
            selectFiles({path});
            idle();
            EXPECT_TRUE(menuEntry(QStringLiteral("&Git Actions"), QStringLiteral("Stage"))->isEnabled()) << s(path);
            EXPECT_FALSE(menuEntry(QStringLiteral("&Git Actions"), QStringLiteral("Revert"))->isEnabled()) << s(path);
        }
        // Staged, the first is resolved, as git has it.
        const QString first = c.unmerged.front();
        selectFiles({first});
        idle();
        trigger(QStringLiteral("&Git Actions"), QStringLiteral("Stage"));
        ASSERT_EQ(gitLetters(repos, c.repo).value(first), QStringLiteral("M "));
        ASSERT_TRUE(ksWaitFor([&] { return tableLetters() == gitLetters(repos, c.repo); }))
            << "table:\n" << s(text(tableLetters())) << "\ngit:\n" << s(text(gitLetters(repos, c.repo)));
    }
}

// A pull whose rebase stops on a conflict is undone, and its last line says
// the way on in the program: with "git pull --rebase" unticked in the
// project's settings, Pull merges and stops on the same conflict, which
// Stage and Commit finish, and the merge pushes.
TEST_F(GitConflictWindow, ARebasePullThatStopsSaysHowToPullByAMergeInstead) {
    const QString file = QStringLiteral("file3.c");
    const QString bare = repos.newBareRemote();
    const QString seed = repos.cloneOf(bare, QStringLiteral("seed"));
    repos.write(seed, file, "int x = 1;\n");
    repos.commitAll(seed, QStringLiteral("first"));
    repos.git(seed, L({"push", "-q", "origin", "main"}));
    const QString wc = repos.cloneOf(bare, QStringLiteral("wc"));
    repos.git(wc, L({"config", "pull.rebase", "true"}));
    repos.write(seed, file, "int x = 2;\n");
    repos.commitAll(seed, QStringLiteral("their change"));
    repos.git(seed, L({"push", "-q", "origin", "main"}));
    repos.write(wc, file, "int x = 3;\n");
    repos.commitAll(wc, QStringLiteral("my change"));
    const QString mine = repos.gitText(wc, L({"rev-parse", "HEAD"}));
    const QString theirs = repos.gitText(seed, L({"rev-parse", "HEAD"}));
    addGit(QStringLiteral("wc"), wc);
    open();
    app->top_window = window;
    select(QStringLiteral("wc"));

    trigger(QStringLiteral("&Git Actions"), QStringLiteral("Pull"));
    ended(wc);
    ASSERT_FALSE(logged->records.empty());
    const std::pair<int, QString> next_step{
        int(KsLogLevel::Warning),
        QStringLiteral("To pull by a merge instead: untick \"git pull --rebase\" (pull.rebase) in the project's "
                       "Settings…, then Pull, resolve the conflict in file3.c, Stage and Commit")};
    EXPECT_EQ(logged->records.back(), next_step) << s(loggedText());
    EXPECT_TRUE(logged->has(QStringLiteral("The pull's rebase stopped on a conflict in file3.c: the pull was undone")));
    // git's own error lines stay; its advice on the rebase it stopped,
    // which is gone, does not.
    EXPECT_TRUE(logged->has(QStringLiteral("CONFLICT (content): Merge conflict in file3.c"))) << s(loggedText());
    for (const auto &r : logged->records)
        for (const char *advice : {"rebase --continue", "rebase --skip", "rebase --abort"})
            EXPECT_FALSE(r.second.contains(QString::fromUtf8(advice))) << s(r.second);
    const QString told = repos.gitText(wc, L({"status"}));
    EXPECT_FALSE(told.contains(QStringLiteral("rebas"))) << s(told);
    EXPECT_EQ(status(wc), QString());
    EXPECT_EQ(repos.gitText(wc, L({"rev-parse", "HEAD"})), mine);

    // The setting is the one the project's settings dialog shows by that
    // label; unticked, the dialog writes it as false.
    DialogAnswers answers;
    QStringList seen;
    answers.other = [&](QDialog &dialog) -> std::optional<int> {
        if (auto *settings = dynamic_cast<GitProjectSettingsDialog *>(&dialog))
            seen << settings->config_local_pull_rebase->text() + u'|' +
                        (settings->config_local_pull_rebase->isChecked() ? QStringLiteral("ticked") : QString());
        return int(QDialog::Rejected);
    };
    {
        auto installed = answers.install();
        trigger(QStringLiteral("&Project"), QStringLiteral("Settings…"));
        ended(wc);
    }
    ASSERT_EQ(seen, QStringList{QStringLiteral("git pull --rebase|ticked")});
    repos.git(wc, L({"config", "pull.rebase", "false"}));

    // The next Pull merges and stops on the conflict.
    logged->records.clear();
    trigger(QStringLiteral("&Git Actions"), QStringLiteral("Pull"));
    ended(wc);
    ASSERT_EQ(gitLetters(repos, wc), (QMap<QString, QString>{{file, QStringLiteral("UU")}})) << s(loggedText());
    ASSERT_TRUE(ksWaitFor([&] { return tableLetters() == gitLetters(repos, wc); }))
        << "table:\n" << s(text(tableLetters())) << "\ngit:\n" << s(text(gitLetters(repos, wc)));
    for (const auto &r : logged->records)
        EXPECT_FALSE(r.second.startsWith(QStringLiteral("To pull by a merge"))) << s(r.second);

    // Resolved, staged and committed: the merge of both.
    repos.write(wc, file, "int x = 4;\n");
    selectFiles({file});
    idle();
    trigger(QStringLiteral("&Git Actions"), QStringLiteral("Stage"));
    ASSERT_TRUE(ksWaitFor([&] { return status(wc) == QStringLiteral("M  file3.c"); })) << s(status(wc));
    idle();
    trigger(QStringLiteral("&Git Actions"), QStringLiteral("Commit…"));
    auto *commit = dynamic_cast<KsGitCommitDialog *>(app->getSingleton(GitMainWindowActions::commit_key));
    ASSERT_NE(commit, nullptr);
    ASSERT_TRUE(ksWaitFor([&] { return commit->shownStagedPaths() == QStringList{file}; }));
    commit->message->setPlainText(QStringLiteral("merged their change"));
    ASSERT_TRUE(ksWaitFor([&] { return commit->ok_button->isEnabled(); }));
    commit->ok_button->click();
    ASSERT_TRUE(ksWaitFor([&] { return !app->hasSingleton(GitMainWindowActions::commit_key); })) << s(loggedText());
    ended(wc);
    EXPECT_EQ(repos.gitText(wc, L({"rev-list", "--parents", "-n", "1", "HEAD"})).split(u' ').mid(1),
              (QStringList{mine, theirs}));
    EXPECT_EQ(status(wc), QString());
    EXPECT_EQ(repos.read(wc, file), QByteArray("int x = 4;\n"));

    // Push is no longer refused.
    trigger(QStringLiteral("&Git Actions"), QStringLiteral("Push"));
    ended(wc);
    EXPECT_EQ(repos.gitText(bare, L({"rev-parse", "main"})), repos.gitText(wc, L({"rev-parse", "HEAD"})))
        << s(loggedText());
}

// A pull whose merge stops on a conflict stays for the program's Stage and
// Commit to finish, and its last line says so, naming the file; what was
// fetched before leaves no "up to date" line for a head the merge changes.
TEST_F(GitConflictWindow, AMergePullThatStopsSaysHowToFinishIt) {
    struct Case {
        const char *name;
        bool fetched_before;  // origin's commit fetched before the Pull
        bool local_change;    // an uncommitted change the pull puts aside
        const char *last;
    };
    const Case cases[] = {
        {"fetched by the pull", false, false,
         "To finish the pull's merge: resolve the conflict in file3.c, Stage and Commit"},
        {"fetched before", true, false,
         "To finish the pull's merge: resolve the conflict in file3.c, Stage and Commit"},
        {"a local change put aside", true, true,
         "To finish the pull's merge: resolve the conflict in file3.c, Stage and Commit; then Stash Pop… gives "
         "back the local changes kept in stash@{0}"},
    };
    const QString file = QStringLiteral("file3.c");
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString n = QString::number(index++);
        const QString bare = repos.newBareRemote(QStringLiteral("remote%1.git").arg(n));
        const QString seed = repos.cloneOf(bare, QStringLiteral("seed") + n);
        repos.write(seed, file, "int x = 1;\n");
        repos.write(seed, QStringLiteral("notes.txt"), "notes\n");
        repos.commitAll(seed, QStringLiteral("first"));
        repos.git(seed, L({"push", "-q", "origin", "main"}));
        const QString wc = repos.cloneOf(bare, QStringLiteral("wc") + n);
        repos.git(wc, L({"config", "pull.rebase", "false"}));
        repos.write(seed, file, "int x = 2;\n");
        repos.commitAll(seed, QStringLiteral("their change"));
        repos.git(seed, L({"push", "-q", "origin", "main"}));
        repos.write(wc, file, "int x = 3;\n");
        repos.commitAll(wc, QStringLiteral("my change"));
        if (c.fetched_before)
            repos.git(wc, L({"fetch", "-q"}));
        if (c.local_change)
            repos.write(wc, QStringLiteral("notes.txt"), "my notes\n");
        const QString project = QStringLiteral("wc") + n;
        addGit(project, wc);
        open();
        app->top_window = window;
        select(project);
        logged->records.clear();

        trigger(QStringLiteral("&Git Actions"), QStringLiteral("Pull"));
        ended(wc);
        ASSERT_FALSE(logged->records.empty());
        EXPECT_EQ(logged->records.back(), std::make_pair(int(KsLogLevel::Warning), QString::fromUtf8(c.last)))
            << s(loggedText());
        for (const auto &r : logged->records)
            EXPECT_FALSE(r.second.contains(QStringLiteral("up to date"))) << s(r.second);
        // The merge is there to finish, the file shown as git has it.
        EXPECT_EQ(gitLetters(repos, wc).value(file), QStringLiteral("UU"));
        ASSERT_TRUE(ksWaitFor([&] { return tableLetters().value(file) == u"UU"; }))
            << "table:\n" << s(text(tableLetters()));
        EXPECT_EQ(repos.gitText(wc, L({"stash", "list"})).isEmpty(), !c.local_change);
    }
}

}  // namespace
