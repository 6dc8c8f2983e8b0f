// A symbolic link that git tracks is a file to git, whatever it leads to:
// the main window shows it as a row of its folder with git's letters, and
// never as a folder holding what it leads to.
#include "git/ks_git_commit_dialog.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_shown_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

using ks_test::L;

QString S(const char *text) { return QString::fromUtf8(text); }

class GitTrackedLink;

struct LinkCase {
    const char *name;
    // No commit yet: the link and the files are staged new.
    bool unborn;
    // A linked working tree, whose index git lists for the scan.
    bool linked;
    // What happens to subprojects/x after the commit (or the add).
    void (GitTrackedLink::*change)();
    // git status --porcelain afterwards.
    const char *status;
    // The working side of Diff HEAD vs. Working on the link's row, whose
    // HEAD side is the link's text; none when the entry is off for it.
    const char *working_text;
    // git status after Stage on the link's row; none when Stage is off.
    const char *staged_status;
};

void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.name; }

// x/ with a file and a subfolder, y/ with another, and subprojects/x, a
// link to ../x, tracked.
class GitTrackedLink : public GitWindow, public testing::WithParamInterface<LinkCase> {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        saved_views = ksDiffViews();
        // The two sides a diff window would show.
        const auto record = [this](const QStringList &old_lines, const QStringList &new_lines) {
            diffed.emplace_back(old_lines, new_lines);
        };
        ksDiffViews().unified_diff = [record](const QStringList &old_lines, const QStringList &new_lines) {
            record(old_lines, new_lines);
            return QStringList();
        };
        ksDiffViews().show_text = [](KsScmApp *, const QString &, const KsDiffLineFeedPtr &) {};
        ksDiffViews().side_by_side = [record](KsScmApp *, const QString &, const QStringList &old_lines,
                                              const QString &, const QStringList &new_lines,
                                              const QString &) { record(old_lines, new_lines); };
        const LinkCase &c = GetParam();
        repo = repos.newRepo(c.linked ? S("main") : S("wc"));
        for (const char *name : {"x/a.txt", "x/sub/b.txt", "y/c.txt", "y/deep/d.txt", "subprojects/keep.txt"})
            repos.write(repo, S(name), QByteArray("content of ") + name + '\n');
        ASSERT_TRUE(QFile::link(S("../x"), link()));
        if (c.unborn) {
            repos.git(repo, L({"add", "."}));
            return;
        }
        repos.commitAll(repo, S("base"));
        if (c.linked) {
            repos.git(repo, L({"worktree", "add", "-q", "-b", "side", "../wc"}));
            repo = repos.root() + S("/wc");
            ASSERT_TRUE(QFileInfo(link()).isSymLink());
        }
    }
    void TearDown() override {
        GitWindow::TearDown();
        ksDiffViews() = saved_views;
    }

public:
    QString link() const { return repo + S("/subprojects/x"); }
    void leftAlone() {}
    void retargeted() {
        ASSERT_TRUE(QFile::remove(link()));
        ASSERT_TRUE(QFile::link(S("../y"), link()));
    }
    void replacedByAFile() {
        ASSERT_TRUE(QFile::remove(link()));
        repos.write(repo, S("subprojects/x"), "a file now\n");
    }
    void removed() { ASSERT_TRUE(QFile::remove(link())); }
    // The other way round: a tracked file becomes a link to a folder.
    void fileReplacedByALink() {
        ASSERT_TRUE(QFile::remove(repo + S("/subprojects/keep.txt")));
        ASSERT_TRUE(QFile::link(S("../y"), repo + S("/subprojects/keep.txt")));
    }

protected:
    void rescan() {
        ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
        idle();
    }
    QStringList gitLines(const QStringList &args) {
        return QString::fromUtf8(repos.git(repo, args)).split(u'\n', Qt::SkipEmptyParts);
    }
    // git status's lines as (path, letters).
    std::map<QString, QString> statusRows() {
        std::map<QString, QString> rows;
        const auto letter = [](QChar c) { return c == u' ' ? QString() : QString(c); };
        for (const QString &line : gitLines(L({"status", "--porcelain", "-uall"})))
            rows[line.mid(3)] = line.startsWith(u"??") ? S("?") : letter(line[0]) + u'|' + letter(line[1]);
        return rows;
    }
    // The table's rows for a folder ("" the top): the index's files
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
        // A linked working tree's ".git" file is a file of the top.
        if (folder.isEmpty() && QFileInfo(repo + S("/.git")).isFile())
            rows[S(".git")] = S("|");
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
    // The tree's folders and every folder's rows against git.
    void expectShownAsGitSays() {
        const QStringList folders = expectedFolders();
        EXPECT_FALSE(folders.contains(S("subprojects/x")));
        EXPECT_FALSE(folders.contains(S("subprojects/keep.txt")));
        EXPECT_EQ(ks_test::shownFolders(*window->tree_model, rowOf(S("wc"))), folders);
        for (const QString &folder : QStringList{QString()} + folders) {
            SCOPED_TRACE(s(folder));
            select(S("wc"), folder.isEmpty() ? S(".") : folder);
            if (HasFatalFailure())
                return;
            EXPECT_EQ(ks_test::shownFileRows(*window->table_view->table_model), expectedRows(folder));
        }
    }

    // An error among the log's records from the first'th on.
    bool errorLogged(size_t first) const {
        for (size_t i = first; i < logged->records.size(); ++i)
            if (const auto &[level, message] = logged->records[i]; level >= KsLevel::Error) {
                ADD_FAILURE() << s(message);
                return true;
            }
        return false;
    }

    QString repo;
    KsDiffViews saved_views;
    std::vector<std::pair<QStringList, QStringList>> diffed;
};

TEST_P(GitTrackedLink, ARowOfItsFolderWithGitsLetters) {
    const LinkCase &c = GetParam();
    addGit(S("wc"), repo);
    open();
    select(S("wc"));
    (this->*c.change)();
    if (HasFatalFailure())
        return;
    rescan();
    ASSERT_EQ(status(repo), S(c.status));
    expectShownAsGitSays();
    if (HasFatalFailure())
        return;

    // The change is staged from the window, as git stages it.
    select(S("wc"), S("subprojects"));
    // The Name column marks a link with "@".
    selectFiles(QStringList{QFileInfo(link()).isSymLink() ? S("x@") : S("x")});
    idle();
    QAction *diff = menuEntry(S("&Git Information"), S("Diff HEAD vs. Working"));
    ASSERT_TRUE(diff);
    ASSERT_EQ(diff->isEnabled(), c.working_text != nullptr);
    if (c.working_text) {
        const size_t first = logged->records.size();
        diff->trigger();
        ASSERT_TRUE(ksWaitFor([&] { return !diffed.empty() || errorLogged(first); }));
        ASSERT_FALSE(errorLogged(first));
        idle();
        EXPECT_EQ(diffed.front().first, L({"../x"}));
        EXPECT_EQ(diffed.front().second, L({c.working_text}));
        selectFiles(QStringList{QFileInfo(link()).isSymLink() ? S("x@") : S("x")});
        idle();
    }
    QAction *stage = menuEntry(S("&Git Actions"), S("Stage"));
    ASSERT_TRUE(stage);
    ASSERT_EQ(stage->isEnabled(), c.staged_status != nullptr);
    if (!c.staged_status)
        return;
    trigger(S("&Git Actions"), S("Stage"));
    ASSERT_EQ(status(repo), S(c.staged_status));
    expectShownAsGitSays();
}

INSTANTIATE_TEST_SUITE_P(
    Links, GitTrackedLink,
    testing::Values(
        LinkCase{"LeftAlone", false, false, &GitTrackedLink::leftAlone, "", nullptr, nullptr},
        LinkCase{"Retargeted", false, false, &GitTrackedLink::retargeted, " M subprojects/x", "../y",
                 "M  subprojects/x"},
        LinkCase{"ReplacedByAFile", false, false, &GitTrackedLink::replacedByAFile, " T subprojects/x", "a file now",
                 "T  subprojects/x"},
        LinkCase{"RetargetedInALinkedWorkingTree", false, true, &GitTrackedLink::retargeted, " M subprojects/x", "../y",
                 "M  subprojects/x"},
        LinkCase{"Removed", false, false, &GitTrackedLink::removed, " D subprojects/x", nullptr, "D  subprojects/x"},
        LinkCase{"AFileReplacedByALink", false, false, &GitTrackedLink::fileReplacedByALink, " T subprojects/keep.txt",
                 nullptr, nullptr},
        LinkCase{"AddedWithNoCommitYet", true, false, &GitTrackedLink::leftAlone,
                 "A  subprojects/keep.txt\nA  subprojects/x\nA  x/a.txt\nA  x/sub/b.txt\nA  y/c.txt\nA  y/deep/d.txt",
                 nullptr, nullptr},
        LinkCase{"AddedWithNoCommitYetThenRetargeted", true, false, &GitTrackedLink::retargeted,
                 "A  subprojects/keep.txt\nAM subprojects/x\nA  x/a.txt\nA  x/sub/b.txt\nA  y/c.txt\nA  y/deep/d.txt",
                 "../y",
                 "A  subprojects/keep.txt\nA  subprojects/x\nA  x/a.txt\nA  x/sub/b.txt\nA  y/c.txt\nA  y/deep/d.txt"}),
    [](const testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

// A link git does not track is walked as the folder it leads to, as
// before; a tracked one beside it is still a file.
TEST_F(GitWindow, AnUntrackedLinkToAFolderIsStillWalked) {
    const QString repo = repos.newRepo(S("wc"));
    for (const char *name : {"x/a.txt", "y/c.txt", "y/deep/d.txt", "subprojects/keep.txt"})
        repos.write(repo, S(name), "content\n");
    ASSERT_TRUE(QFile::link(S("../x"), repo + S("/subprojects/x")));
    repos.commitAll(repo, S("base"));
    ASSERT_TRUE(QFile::link(S("../y"), repo + S("/subprojects/u")));
    addGit(S("wc"), repo);
    open();
    select(S("wc"));
    ASSERT_EQ(status(repo), S("?? subprojects/u"));
    const QStringList folders = ks_test::shownFolders(*window->tree_model, rowOf(S("wc")));
    EXPECT_TRUE(folders.contains(S("subprojects/u"))) << s(folders.join(u' '));
    EXPECT_TRUE(folders.contains(S("subprojects/u/deep"))) << s(folders.join(u' '));
    EXPECT_FALSE(folders.contains(S("subprojects/x"))) << s(folders.join(u' '));
    select(S("wc"), S("subprojects"));
    EXPECT_EQ(ks_test::shownFileRows(*window->table_view->table_model), L({"| keep.txt", "| x"}));
    select(S("wc"), S("subprojects/u"));
    EXPECT_EQ(ks_test::shownFileRows(*window->table_view->table_model), L({"| c.txt"}));
}


// git rm --cached of a tracked link to a folder leaves HEAD's link as a
// staged deletion and the same path untracked: still a row of its folder,
// never a folder, so the deletion can be seen, committed or taken back.
TEST_F(GitWindow, ALinkGitStopsTrackingIsARowWithItsStagedDeletion) {
    const QString repo = repos.newRepo(S("wc"));
    for (const char *name : {"x/a.txt", "x/sub/b.txt", "deep/er/keep.txt"})
        repos.write(repo, S(name), "content\n");
    ASSERT_TRUE(QFile::link(S("../../x"), repo + S("/deep/er/l")));
    repos.commitAll(repo, S("base"));
    repos.git(repo, L({"rm", "-q", "--cached", "deep/er/l"}));
    ASSERT_EQ(status(repo), S("D  deep/er/l\n?? deep/er/l"));
    addGit(S("wc"), repo);
    open();
    select(S("wc"));
    EXPECT_EQ(ks_test::shownFolders(*window->tree_model, rowOf(S("wc"))), L({"deep", "deep/er", "x", "x/sub"}));
    select(S("wc"), S("deep/er"));
    // Both letters of every row, untracked or not.
    const auto rows = [this] {
        QStringList out;
        const KsScmTableModel &table = *window->table_view->table_model;
        for (int row = 0; row < table.rowCount(); ++row) {
            const KsScmTableEntry &entry = table.entryAt(row);
            out << (entry.isDir() ? S("dir") : entry.stagedAsString() + u'|' + entry.statusAsString()) + u' ' +
                       entry.name + (entry.isUncontrolled() ? S(" ?") : QString());
        }
        out.sort();
        return out;
    };
    EXPECT_EQ(rows(), L({"D| l ?", "| keep.txt"}));

    trigger(S("&Git Actions"), S("Commit…"));
    auto *commit = dynamic_cast<KsGitCommitDialog *>(app->getSingleton(GitMainWindowActions::commit_key));
    ASSERT_NE(commit, nullptr);
    EXPECT_TRUE(ksWaitFor([&] { return commit->shownStagedPaths() == L({"deep/er/l"}); }))
        << s(commit->shownStagedPaths().join(u' '));
    commit->close();
    ASSERT_TRUE(ksWaitFor([&] { return !app->hasSingleton(GitMainWindowActions::commit_key); }));
    idle();

    selectFiles(L({"l@"}));
    idle();
    trigger(S("&Git Actions"), S("Unstage"));
    EXPECT_EQ(status(repo), QString());
    EXPECT_EQ(rows(), L({"| keep.txt", "| l"}));
    EXPECT_EQ(ks_test::shownFolders(*window->tree_model, rowOf(S("wc"))), L({"deep", "deep/er", "x", "x/sub"}));
}

}  // namespace
