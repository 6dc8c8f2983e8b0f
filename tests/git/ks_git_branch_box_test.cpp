// A switch from the branch box is followed by a rescan: the table and the
// tree show the branch switched to, not the one left.
#include "tests/git/ks_git_window_fixture.h"

#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_table_view.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace {

using ks_test::ksWaitFor;
using ks_test::L;

class GitBranchBox : public GitWindow {
protected:
    QStringList tableNames() const { return heldRowNames(*window->table_view->table_model); }
};

TEST_F(GitBranchBox, ASwitchShowsTheNewBranchsFilesAndFolders) {
    const QString wc = repos.newRepo(QStringLiteral("wc"));
    repos.write(wc, QStringLiteral("both.txt"), "1\n");
    repos.write(wc, QStringLiteral("only-main.txt"), "1\n");
    repos.write(wc, QStringLiteral("main-dir/m.txt"), "1\n");
    repos.commitAll(wc, QStringLiteral("main"));
    repos.git(wc, L({"checkout", "-q", "-b", "feature"}));
    repos.git(wc, L({"rm", "-q", "-r", "only-main.txt", "main-dir"}));
    repos.write(wc, QStringLiteral("only-feature.txt"), "1\n");
    repos.write(wc, QStringLiteral("feature-dir/f.txt"), "1\n");
    repos.commitAll(wc, QStringLiteral("feature"));
    repos.git(wc, L({"checkout", "-q", "main"}));
    addGit(QStringLiteral("wc"), wc);
    open();
    select(QStringLiteral("wc"));
    ASSERT_EQ(tableNames(), L({".git", "both.txt", "main-dir", "only-main.txt"}));

    window->branches_ctrl->setCurrentIndex(window->branches_ctrl->findText(QStringLiteral("feature")));
    ASSERT_TRUE(ksWaitFor([&] {
        return repos.gitText(wc, L({"symbolic-ref", "--short", "HEAD"})) == QStringLiteral("feature") &&
               !ksScmOperationRuns(wc);
    }));
    idle();
    EXPECT_EQ(tableNames(), L({".git", "both.txt", "feature-dir", "only-feature.txt"}));
    EXPECT_TRUE(rowOf(QStringLiteral("wc"), QStringLiteral("feature-dir")).isValid());
    EXPECT_FALSE(rowOf(QStringLiteral("wc"), QStringLiteral("main-dir")).isValid());
    EXPECT_EQ(window->branches_ctrl->currentText(), QStringLiteral("feature"));
    EXPECT_EQ(tableShows(), QStringLiteral("wc:."));
}

}  // namespace
