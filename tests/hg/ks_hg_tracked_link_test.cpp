// Mercurial tracks a symbolic link as a file, whatever it leads to: the
// main window shows it as a row of its folder with hg's letter, and never
// as a folder holding what it leads to.
#include "tests/hg/ks_hg_window_fixture.h"
#include "tests/support/ks_shown_state.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

QString S(const char *text) { return QString::fromUtf8(text); }

class HgTrackedLink;

struct LinkCase {
    const char *name;
    // No commit yet: the link and the files are added.
    bool unborn;
    void (HgTrackedLink::*change)();
    // hg status afterwards.
    const char *status;
    // The working side of Diff TIP vs. Working on the link's row, whose
    // other side is the link's text; none when the entry is off for it.
    const char *working_text;
};

void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.name; }

// x/ with a file and a subfolder, y/ with another, and subprojects/x, a
// link to ../x, tracked.
class HgTrackedLink : public HgWindowBase, public testing::WithParamInterface<LinkCase> {
protected:
    void SetUp() override {
        HgWindowBase::SetUp();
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
        repo = hgfx.newRepo(S("wc"));
        for (const char *name : {"x/a.txt", "x/sub/b.txt", "y/c.txt", "y/deep/d.txt", "subprojects/keep.txt"})
            hgfx.write(repo, S(name), QByteArray("content of ") + name + '\n');
        ASSERT_TRUE(QFile::link(S("../x"), link()));
        if (GetParam().unborn)
            hgfx.hg(repo, {S("add"), S("-q")});
        else
            hgfx.commitAll(repo, S("base"));
    }
    void TearDown() override {
        HgWindowBase::TearDown();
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
        hgfx.write(repo, S("subprojects/x"), "a file now\n");
    }
    void removed() { ASSERT_TRUE(QFile::remove(link())); }

protected:
    QStringList hgLines(const QStringList &args) { return hgfx.hgText(repo, args).split(u'\n', Qt::SkipEmptyParts); }
    // hg status --all as (path, what the table shows): a clean file no
    // letter, an untracked one "?".
    std::map<QString, QString> statusRows() {
        std::map<QString, QString> rows;
        for (const QString &line : hgLines({S("status"), S("--all")})) {
            const QChar letter = line[0];
            rows[line.mid(2)] = letter == u'?' ? S("?") : letter == u'C' ? S("|") : S("|") + letter;
        }
        return rows;
    }
    QStringList expectedRows(const QString &folder) {
        const QString prefix = folder.isEmpty() ? QString() : folder + u'/';
        QStringList out;
        for (const auto &[path, letters] : statusRows())
            if (path.startsWith(prefix) && !path.mid(prefix.size()).contains(u'/'))
                out << letters + u' ' + path.mid(prefix.size());
        out.sort();
        return out;
    }
    QStringList expectedFolders() {
        QStringList paths;
        for (const auto &row : statusRows())
            paths << row.first;
        return ks_test::foldersOf(paths);
    }

    // An error among the log's records from the first'th on.
    bool errorLogged(size_t first) const {
        for (size_t i = first; i < logged->records.size(); ++i)
            if (const auto &[level, message] = logged->records[i]; level >= KsLevel::Error) {
                ADD_FAILURE() << message.toStdString();
                return true;
            }
        return false;
    }

    QString repo;
    KsDiffViews saved_views;
    std::vector<std::pair<QStringList, QStringList>> diffed;
};

TEST_P(HgTrackedLink, ARowOfItsFolderWithHgsLetter) {
    const LinkCase &c = GetParam();
    addHg(S("wc"), repo);
    open();
    select(S("wc"));
    (this->*c.change)();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
    idle();
    ASSERT_EQ(hgfx.hgText(repo, {S("status")}).trimmed(), S(c.status));

    const QStringList folders = expectedFolders();
    EXPECT_FALSE(folders.contains(S("subprojects/x")));
    EXPECT_EQ(ks_test::shownFolders(*window->tree_model, rowOf(S("wc"))), folders);
    for (const QString &folder : QStringList{QString()} + folders) {
        SCOPED_TRACE(folder.toStdString());
        select(S("wc"), folder.isEmpty() ? S(".") : folder);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(ks_test::shownFileRows(*window->table_view->table_model), expectedRows(folder));
    }

    select(S("wc"), S("subprojects"));
    // The Name column marks a link with "@".
    selectRows({QFileInfo(link()).isSymLink() ? S("x@") : S("x")});
    ASSERT_EQ(window->table_view->tableSelectedFiles(), QStringList{S("x")});
    idle();
    QAction *diff = menuEntry(S("&Hg Information"), S("Diff TIP vs. Working"));
    if (!c.working_text)
        return;
    ASSERT_TRUE(diff && diff->isEnabled());
    const size_t first = logged->records.size();
    diff->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return !diffed.empty() || errorLogged(first); }));
    ASSERT_FALSE(errorLogged(first));
    EXPECT_EQ(diffed.front().first, QStringList{S("../x")});
    EXPECT_EQ(diffed.front().second, QStringList{S(c.working_text)});
}

INSTANTIATE_TEST_SUITE_P(
    Links, HgTrackedLink,
    testing::Values(LinkCase{"LeftAlone", false, &HgTrackedLink::leftAlone, "", nullptr},
                    LinkCase{"Retargeted", false, &HgTrackedLink::retargeted, "M subprojects/x", "../y"},
                    LinkCase{"ReplacedByAFile", false, &HgTrackedLink::replacedByAFile, "M subprojects/x",
                             "a file now"},
                    LinkCase{"Removed", false, &HgTrackedLink::removed, "! subprojects/x", nullptr},
                    LinkCase{"AddedWithNoCommitYet", true, &HgTrackedLink::retargeted,
                             "A subprojects/keep.txt\nA subprojects/x\nA x/a.txt\nA x/sub/b.txt\nA y/c.txt\n"
                             "A y/deep/d.txt",
                             nullptr}),
    [](const testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

}  // namespace
