// The selected folder goes from the tree, by a branch switch or from the
// disk: the nearest folder above it that is left is selected, and the table
// and the Path field show it.
#include "tests/git/ks_git_window_fixture.h"

#include "shell/ks_scm_operation.h"

#include <QComboBox>
#include <QDir>

#include <gtest/gtest.h>

namespace {

using ks_test::ksWaitFor;
using ks_test::L;

struct GoneFolder {
    const char *name;
    bool committed;       // false: a repository with no commit yet
    const char *selected;
    bool switch_branch;   // to "feature", which has no lib/extra
    const char *removed;  // from disk, then the window is activated
    const char *now;      // the folder selected afterwards
};

class GitGoneFolder : public GitWindow, public testing::WithParamInterface<GoneFolder> {};

TEST_P(GitGoneFolder, LeavesTheNearestFolderAboveItSelected) {
    const GoneFolder &c = GetParam();
    const QString wc = repos.newRepo(QStringLiteral("wc"));
    if (c.committed) {
        for (const char *path : {"lib/core/x.c", "lib/extra/deep/y.c", "lib/zz/z.c", "top.txt"})
            repos.write(wc, QString::fromUtf8(path), "1\n");
        repos.commitAll(wc, QStringLiteral("main"));
        repos.git(wc, L({"checkout", "-q", "-b", "feature"}));
        repos.git(wc, L({"rm", "-q", "-r", "lib/extra"}));
        repos.commitAll(wc, QStringLiteral("feature"));
        repos.git(wc, L({"checkout", "-q", "main"}));
    }
    // Not tracked: the tree has their folders all the same.
    for (const char *path : {"out/a/x.txt", "out/a/b/c/f.txt", "out/a/b/g.txt", "out/a/z/z.txt", "out/n/n.txt"})
        repos.write(wc, QString::fromUtf8(path), "1\n");
    addGit(QStringLiteral("wc"), wc);
    open();
    select(QStringLiteral("wc"));
    select(QStringLiteral("wc"), QString::fromUtf8(c.selected));

    if (c.switch_branch) {
        window->branches_ctrl->setCurrentIndex(window->branches_ctrl->findText(QStringLiteral("feature")));
        ASSERT_TRUE(ksWaitFor([&] {
            return repos.gitText(wc, L({"symbolic-ref", "--short", "HEAD"})) == QStringLiteral("feature") &&
                   !ksScmOperationRuns(wc);
        }));
    } else {
        ASSERT_TRUE(QDir(wc + u'/' + QString::fromUtf8(c.removed)).removeRecursively());
        window->appActiveHandler();
    }
    idle();

    EXPECT_FALSE(rowOf(QStringLiteral("wc"), QString::fromUtf8(c.selected)).isValid());
    expectShows(QStringLiteral("wc"), QString::fromUtf8(c.now));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, GitGoneFolder,
    testing::Values(GoneFolder{"Switch", true, "lib/extra", true, "", "lib"},
                    GoneFolder{"SwitchBelowTheFolderThatWent", true, "lib/extra/deep", true, "", "lib"},
                    GoneFolder{"RemovedOnDisk", true, "out/a/b", false, "out/a/b", "out/a"},
                    GoneFolder{"RemovedOnDiskAboveIt", true, "out/a/b/c", false, "out/a/b", "out/a"},
                    GoneFolder{"RemovedOnDiskUpToTheProject", true, "out/a/b", false, "out", "."},
                    GoneFolder{"RemovedOnDiskWithNoCommitYet", false, "out/a/b/c", false, "out/a/b", "out/a"}),
    [](const testing::TestParamInfo<GoneFolder> &info) { return std::string(info.param.name); });

}  // namespace
