// A versioned folder removed from disk without Subversion. When it was the
// selected folder and the window is activated again, it leaves the tree, the
// nearest folder above it is selected, and its table lists it as missing.
// From that row, Delete records its deletion and Revert brings it back whole.
#include "tests/svn/ks_svn_window_support.h"
#include "tests/support/ks_shown_state.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace ks_svn_window_test;

struct GoneFolder {
    const char *name;
    const char *selected;
    const char *removed;
    const char *now;
    const char *missing;  // the row of the table that shows "!"
};

class SvnGoneFolder : public SvnMainWindow, public testing::WithParamInterface<GoneFolder> {};

TEST_P(SvnGoneFolder, LeavesTheNearestFolderAboveItSelected) {
    const GoneFolder &c = GetParam();
    for (const char *path : {"a/a1/x.txt", "a/b/c/f.txt", "a/b/g.txt", "a/z/z.txt", "a/h.txt"})
        repo.commitFile(S(path), "1\n");
    openOn();
    select(S("svnp"), S(c.selected));

    ASSERT_TRUE(QDir(repo.wcPath() + u'/' + S(c.removed)).removeRecursively());
    ASSERT_EQ(svnStatus(S(c.removed)), S("!"));
    window->appActiveHandler();
    idle();

    EXPECT_FALSE(rowOf(S("svnp"), S(c.selected)).isValid());
    EXPECT_FALSE(rowOf(S("svnp"), S(c.removed)).isValid());
    expectShows(S("svnp"), S(c.now));
    const KsScmTableModel &table = *window->table_view->table_model;
    QStringList missing;
    for (int row = 0; row < table.rowCount(); ++row)
        if (table.entryAt(row).statusAsString() == u"!")
            missing << table.entryAt(row).name;
    EXPECT_EQ(missing, QStringList{S(c.missing)});
}

INSTANTIATE_TEST_SUITE_P(Ways, SvnGoneFolder,
                         testing::Values(GoneFolder{"TheFolder", "a/b", "a/b", "a", "b"},
                                         GoneFolder{"BelowTheFolderThatWent", "a/b/c", "a/b", "a", "b"},
                                         GoneFolder{"UpToTheProject", "a/b/c", "a", ".", "a"}),
                         [](const testing::TestParamInfo<GoneFolder> &info) { return std::string(info.param.name); });

// What the window shows against what svn says: every versioned folder on
// disk is a folder of the tree; every file, and every folder not on disk
// (missing, or deleted), is a row of its folder's table with svn's letter;
// nothing below such a folder is shown.
class SvnMissingFolderRows : public SvnMainWindow {
protected:
    // svn's letter ("" for none) and whether it is a folder, by path.
    struct SvnSays {
        QString letter;
        bool folder = false;
    };
    std::map<QString, SvnSays> svnSays() const {
        std::map<QString, SvnSays> out;
        const auto lines = [this](const QStringList &args) {
            return QString::fromUtf8(repo.svn(args)).split(u'\n', Qt::SkipEmptyParts);
        };
        for (const QString &line : lines({S("status"), S("-v")})) {
            const QString path = line.split(u' ', Qt::SkipEmptyParts).last();
            if (path != u".")
                out[path].letter = line.left(1).trimmed();
        }
        for (const QString &line : lines({S("info"), S("-R"), S("--show-item"), S("kind")})) {
            const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
            if (parts.size() == 2 && parts[1] != u"." && out.count(parts[1]))
                out[parts[1]].folder = parts[0] == u"dir";
        }
        return out;
    }
    static QString parentOf(const QString &path) {
        const qsizetype slash = path.lastIndexOf(u'/');
        return slash < 0 ? S(".") : path.left(slash);
    }
    // The table's rows of the folder shown, as "<letter> <name>"; a folder on
    // disk is not a row of it.
    QStringList tableRows() const {
        QStringList out;
        const KsScmTableModel &table = *window->table_view->table_model;
        for (int row = 0; row < table.rowCount(); ++row)
            if (!table.entryAt(row).isDir())
                out << table.entryAt(row).statusAsString() + u' ' + table.entryAt(row).name;
        out.sort();
        return out;
    }
    void expectShowsWhatSvnSays() {
        const std::map<QString, SvnSays> says = svnSays();
        QStringList missing, folders;
        std::map<QString, QStringList> rows{{S("."), {}}};
        for (const auto &[path, said] : says) {
            const bool below_missing = std::any_of(missing.begin(), missing.end(),
                                                   [&path](const QString &m) { return path.startsWith(m + u'/'); });
            if (below_missing)
                continue;
            const bool gone = said.folder && !QFileInfo(repo.wcPath() + u'/' + path).isDir();
            if (gone)
                missing << path;
            if (said.folder && !gone) {
                folders << path;
                rows[path];
            } else {
                rows[parentOf(path)] << said.letter + u' ' + path.section(u'/', -1);
            }
        }
        folders.sort();
        EXPECT_EQ(ks_test::shownFolders(*window->tree_model, rowOf(S("svnp"))), folders);
        for (auto &[folder, expected] : rows) {
            SCOPED_TRACE(s(folder));
            select(S("svnp"), folder);
            expected.sort();
            EXPECT_EQ(tableRows(), expected);
        }
        select(S("svnp"));
    }
    // Answers the question of the action with Yes.
    void answerYes() {
        actions().are_you_sure_delete = [](const QStringList &) { return true; };
        actions().are_you_sure_revert = [](const QStringList &) { return true; };
    }
    // The entry of the Svn Actions menu, as the window's own pass left it.
    QAction *entry(const char *text) {
        QAction *a = menuEntry(S("&Svn Actions"), S(text));
        EXPECT_NE(a, nullptr) << text;
        return a;
    }
};

// Which rows turn Delete and Revert on. A missing file stays as it was:
// Delete asks for something on disk beside it.
TEST_F(SvnMissingFolderRows, DeleteAndRevertOverASelection) {
    for (const char *path : {"gone/a.txt", "gone/sub/b.txt", "here.txt", "lost.txt"})
        repo.commitFile(S(path), "1\n");
    openOn();
    ASSERT_TRUE(QDir(repo.wcPath() + S("/gone")).removeRecursively());
    ASSERT_TRUE(QFile::remove(repo.wcPath() + S("/lost.txt")));
    ASSERT_TRUE(run([this] { return window->updateTableView_Bg(std::nullopt); }));
    ASSERT_EQ(svnStatus(S("gone")), S("!"));
    ASSERT_EQ(svnStatus(S("lost.txt")), S("!"));
    struct Case {
        QStringList rows;
        bool delete_on;
    } cases[] = {
        {{S("gone")}, true},      {{S("gone"), S("here.txt")}, true},     {{S("gone"), S("lost.txt")}, true},
        {{S("lost.txt")}, false}, {{S("lost.txt"), S("here.txt")}, true}, {{S("here.txt")}, true},
    };
    for (const Case &c : cases) {
        const std::string what = s(c.rows.join(u','));
        selectRows(c.rows);
        EXPECT_EQ(entry("Delete\u2026")->isEnabled(), c.delete_on) << what;
        EXPECT_TRUE(entry("Revert\u2026")->isEnabled()) << what;
    }
}

enum class Act { Delete, Revert };

struct MissingFolderCase {
    const char *name;
    Act act;
    bool committed;     // else only added, in a repository with no revision
    bool added_inside;  // a file added inside it before it went
    bool with_file;     // a file on disk selected with it
};

class SvnMissingFolderAction : public SvnMissingFolderRows, public testing::WithParamInterface<MissingFolderCase> {};

TEST_P(SvnMissingFolderAction, ActsOnTheWholeFolder) {
    const MissingFolderCase &c = GetParam();
    const QStringList files = {S("m/a.txt"), S("m/n/b.txt"), S("m/n/o/c.txt")};
    const QStringList folders = {S("m"), S("m/n"), S("m/n/o")};
    for (const QString &file : files) {
        if (c.committed) {
            repo.commitFile(file, file.toUtf8() + '\n');
        } else {
            repo.write(file, file.toUtf8() + '\n');
        }
    }
    if (!c.committed)
        repo.svn({S("add"), S("m")});
    // A file beside it, where there is a revision to hold it: changed for a
    // revert to undo, unchanged for a delete to take.
    if (c.committed) {
        repo.commitFile(S("keep.txt"), "keep\n");
        if (c.act == Act::Revert)
            repo.write(S("keep.txt"), "changed\n");
    }
    if (c.added_inside) {
        repo.write(S("m/n/added.txt"), "added\n");
        repo.svn({S("add"), S("m/n/added.txt")});
    }
    openOn();
    answerYes();
    ASSERT_TRUE(QDir(repo.wcPath() + S("/m")).removeRecursively());
    // The window takes the change in as it does when it is activated.
    window->appActiveHandler();
    idle();
    ASSERT_EQ(svnStatus(S("m")), S("!"));
    ASSERT_EQ(tableShows(), S("svnp:."));
    ASSERT_TRUE(tableRows().contains(S("! m"))) << s(tableRows().join(u','));

    QStringList rows{S("m")};
    if (c.with_file)
        rows << S("keep.txt");
    selectRows(rows);
    QAction *act = entry(c.act == Act::Delete ? "Delete\u2026" : "Revert\u2026");
    ASSERT_TRUE(act);
    ASSERT_TRUE(act->isEnabled());
    const ScmProjectPtr shown = project();
    ASSERT_TRUE(shown);
    const quint64 scans = shown->scansPublished();
    const int gui_calls = ksSvnClientCallsOnGuiThread();
    act->trigger();
    // The action ends with a rescan of the project.
    ASSERT_TRUE(ksWaitFor([&] { return shown->scansPublished() > scans; }));
    idle();
    EXPECT_EQ(ksSvnClientCallsOnGuiThread(), gui_calls);
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));

    if (c.act == Act::Delete) {
        // A folder only added leaves version control; a committed one is
        // deleted with all below it.
        const std::map<QString, SvnSays> says = svnSays();
        const auto letter = [&says](const QString &path) {
            const auto it = says.find(path);
            return it == says.end() ? S("(none)") : it->second.letter;
        };
        for (const QString &path : folders + files)
            EXPECT_EQ(letter(path), c.committed ? S("D") : S("(none)")) << s(path);
        EXPECT_EQ(letter(S("m/n/added.txt")), S("(none)"));
        if (c.committed) {
            EXPECT_EQ(letter(S("keep.txt")), c.with_file ? S("D") : S(""));
        }
        EXPECT_FALSE(QFileInfo::exists(repo.wcPath() + S("/m")));
    } else {
        // Back whole as committed, or left out of version control (and off
        // the disk, where it is no longer) when it was only added.
        for (const QString &file : files) {
            if (c.committed) {
                EXPECT_EQ(repo.read(file), file.toUtf8() + '\n') << s(file);
            } else {
                EXPECT_FALSE(QFileInfo::exists(repo.wcPath() + u'/' + file)) << s(file);
            }
        }
        EXPECT_FALSE(QFileInfo::exists(repo.wcPath() + S("/m/n/added.txt")));
        const QString status = QString::fromUtf8(repo.svn({S("status")}));
        EXPECT_EQ(status, c.committed && !c.with_file ? S("M       keep.txt\n") : QString());
    }
    expectShowsWhatSvnSays();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SvnMissingFolderAction,
    testing::Values(MissingFolderCase{"Delete", Act::Delete, true, false, false},
                    MissingFolderCase{"DeleteWithAFileOnDisk", Act::Delete, true, false, true},
                    MissingFolderCase{"DeleteHoldingAnAddedFile", Act::Delete, true, true, false},
                    MissingFolderCase{"DeleteInARepositoryWithNoRevision", Act::Delete, false, false, false},
                    MissingFolderCase{"Revert", Act::Revert, true, false, false},
                    MissingFolderCase{"RevertWithAFileOnDisk", Act::Revert, true, false, true},
                    MissingFolderCase{"RevertHoldingAnAddedFile", Act::Revert, true, true, false},
                    MissingFolderCase{"RevertInARepositoryWithNoRevision", Act::Revert, false, false, false}),
    [](const testing::TestParamInfo<MissingFolderCase> &info) { return std::string(info.param.name); });

}  // namespace
