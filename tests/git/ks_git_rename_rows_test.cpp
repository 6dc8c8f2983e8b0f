// A staged rename in the main window, the commit window and the status
// window: each shows what git status says, the old path only as the
// rename's source and never as a row of its own.
#include "git/ks_git_commit_dialog.h"
#include "git/ks_git_status_view.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_shown_state.h"

#include "foundation/ks_tracked_modeless.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <map>

namespace {

using ks_test::L;

QString S(const char *text) { return QString::fromUtf8(text); }

class GitRenameRows;

struct RenameCase {
    const char *name;
    // No commit yet: a.txt and b.txt are staged new files.
    bool unborn;
    // Makes the rename, through the window or outside it and rescanned.
    void (GitRenameRows::*act)();
    // git status --porcelain afterwards.
    const char *status;
    // The status window's staged field.
    const char *staged_report;
};

void PrintTo(const RenameCase &c, std::ostream *os) { *os << c.name; }

// A working copy of a.txt, b.txt and sub/c.txt, each of its own content so
// that git pairs a rename only with its own source; the main window is the
// program's top window and shows it.
class GitRenameRows : public GitWindow, public testing::WithParamInterface<RenameCase> {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        repo = repos.newRepo(S("wc"));
        for (const char *name : {"a.txt", "b.txt", "sub/c.txt"})
            repos.write(repo, S(name), QByteArray("content of ") + name + '\n');
        if (GetParam().unborn)
            repos.git(repo, L({"add", "a.txt", "b.txt"}));
        else
            repos.commitAll(repo, S("base"));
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

public:
    // The program's Rename… on b.txt, as a user does it.
    void renameInTheWindow() {
        answers.rename = [](const QString &) { return std::optional<QString>(S("r.txt")); };
        selectFiles(L({"b.txt"}));
        trigger(S("&Git Actions"), S("Rename…"));
        EXPECT_EQ(answers.seen, L({"rename|b.txt"}));
    }
    void renameIntoAnotherFolder() {
        ASSERT_TRUE(QDir(repo).mkdir(S("d")));
        outside(L({"mv", "b.txt", "d/r.txt"}));
    }
    // git leaves the folder on disk, empty: git has nothing in it.
    void renameOutOfAFolderLeftEmpty() { outside(L({"mv", "sub/c.txt", "c.txt"})); }
    void renameThenANewFileAtTheOldPath() {
        renameInTheWindow();
        repos.write(repo, S("b.txt"), "a new b\n");
        rescan();
    }

protected:
    void outside(const QStringList &git_args) {
        repos.git(repo, git_args);
        rescan();
    }
    void rescan() {
        ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
        idle();
    }

    QStringList gitLines(const QStringList &args) {
        return QString::fromUtf8(repos.git(repo, args)).split(u'\n', Qt::SkipEmptyParts);
    }
    // git status's lines as (path, letters), a rename by its new path.
    std::map<QString, QString> statusRows() {
        std::map<QString, QString> rows;
        const auto letter = [](QChar c) { return c == u' ' ? QString() : QString(c); };
        for (const QString &line : gitLines(L({"status", "--porcelain", "-uall"}))) {
            QString path = line.mid(3);
            if (const qsizetype arrow = path.indexOf(S(" -> ")); arrow >= 0)
                path = path.mid(arrow + 4);
            rows[path] = line.startsWith(u"??") ? S("?") : letter(line[0]) + u'|' + letter(line[1]);
        }
        return rows;
    }
    // The main table's rows for a folder ("" the top): the index's files
    // unchanged, then what git status says of the folder's own files.
    QStringList expectedRows(const QString &folder) {
        const QString prefix = folder.isEmpty() ? QString() : folder + u'/';
        const auto own = [&](const QString &path) {
            return path.startsWith(prefix) && !path.mid(prefix.size()).contains(u'/');
        };
        std::map<QString, QString> rows;
        for (const QString &path : gitLines(L({"ls-files"})))
            if (own(path))
                rows[path.mid(prefix.size())] = S("|");
        for (const auto &[path, letters] : statusRows())
            if (own(path))
                rows[path.mid(prefix.size())] = letters;
        QStringList out;
        for (const auto &[name, letters] : rows)
            out << letters + u' ' + name;
        out.sort();
        return out;
    }
    QStringList expectedFolders() {
        QStringList paths = gitLines(L({"ls-files"}));
        for (const auto &row : statusRows())
            paths << row.first;
        return ks_test::foldersOf(paths);
    }
    QStringList expectedCommitRows() {
        QStringList out;
        for (const auto &[path, letters] : statusRows())
            out << letters + u' ' + path;
        out.sort();
        return out;
    }

    QString repo;
    DialogAnswers answers;
    QPointer<QWidget> saved_top;
    bool top_saved = false;
};

TEST_P(GitRenameRows, EachWindowShowsWhatGitStatusSays) {
    const RenameCase &c = GetParam();
    addGit(S("wc"), repo);
    open();
    saved_top = app->top_window;
    top_saved = true;
    app->top_window = window;
    select(S("wc"));
    auto installed = answers.install();
    (this->*c.act)();
    if (HasFatalFailure())
        return;
    idle();
    ASSERT_EQ(status(repo), S(c.status));

    // The tree's folders, and the table's rows of the top and of each folder.
    EXPECT_EQ(ks_test::shownFolders(*window->tree_model, rowOf(S("wc"))), expectedFolders());
    for (const QString &folder : QStringList{QString()} + expectedFolders()) {
        SCOPED_TRACE(s(folder));
        select(S("wc"), folder.isEmpty() ? S(".") : folder);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(ks_test::shownFileRows(*window->table_view->table_model), expectedRows(folder));
    }

    // The commit window: one row for each line of git status, and it
    // commits the index git has, the old path's removal with it.
    select(S("wc"));
    window->setFocusIsIn(S("tree"));
    trigger(S("&Git Actions"), S("Commit…"));
    auto *commit = dynamic_cast<KsGitCommitDialog *>(app->getSingleton(GitMainWindowActions::commit_key));
    ASSERT_TRUE(commit);
    QStringList staged = gitLines(L({"diff", "--cached", "--no-renames", "--name-only"}));
    staged.sort();
    EXPECT_TRUE(ksWaitFor([&] { return commit->shownStagedPaths() == staged; }))
        << s(commit->shownStagedPaths().join(u' '));
    EXPECT_EQ(ks_test::shownFileRows(*commit->table_view->table_model), expectedCommitRows());

    // The status window.
    window->activateWindow();
    window->setFocusIsIn(S("tree"));
    trigger(S("&Git Information"), S("Status"));
    const std::vector<KsGitStatusView *> views = ks_test::trackedWindows<KsGitStatusView>();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views.front()->staged->toPlainText(), S(c.staged_report));
}

INSTANTIATE_TEST_SUITE_P(
    Renames, GitRenameRows,
    testing::Values(
        RenameCase{"InItsFolderThroughTheWindow", false, &GitRenameRows::renameInTheWindow, "R  b.txt -> r.txt",
                   "Renamed: b.txt -> r.txt"},
        RenameCase{"IntoAnotherFolder", false, &GitRenameRows::renameIntoAnotherFolder, "R  b.txt -> d/r.txt",
                   "Renamed: b.txt -> d/r.txt"},
        RenameCase{"OutOfAFolderLeftEmpty", false, &GitRenameRows::renameOutOfAFolderLeftEmpty,
                   "R  sub/c.txt -> c.txt", "Renamed: sub/c.txt -> c.txt"},
        RenameCase{"ThenANewFileAtTheOldPath", false, &GitRenameRows::renameThenANewFileAtTheOldPath,
                   "R  b.txt -> r.txt\n?? b.txt", "Renamed: b.txt -> r.txt"},
        // git has no HEAD to pair the new name with: a staged new file.
        RenameCase{"OfAStagedNewFileWithNoCommitYet", true, &GitRenameRows::renameInTheWindow,
                   "A  a.txt\nA  r.txt\n?? sub/", "New file: a.txt\nNew file: r.txt"}),
    [](const testing::TestParamInfo<RenameCase> &info) { return std::string(info.param.name); });

}  // namespace
