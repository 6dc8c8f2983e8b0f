// The selected folder removed from disk without Subversion, and the window
// activated again: the folder leaves the tree, the nearest folder above it
// is selected, and its table lists the missing folder as missing.
#include "tests/svn/ks_svn_window_support.h"

#include <QDir>

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(
    Ways, SvnGoneFolder,
    testing::Values(GoneFolder{"TheFolder", "a/b", "a/b", "a", "b"},
                    GoneFolder{"BelowTheFolderThatWent", "a/b/c", "a/b", "a", "b"},
                    GoneFolder{"UpToTheProject", "a/b/c", "a", ".", "a"}),
    [](const testing::TestParamInfo<GoneFolder> &info) { return std::string(info.param.name); });

}  // namespace
