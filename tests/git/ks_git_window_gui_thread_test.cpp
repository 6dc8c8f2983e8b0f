// What the git backend asks git for on the GUI thread: nothing for a click,
// a refresh or an enabler pass, which read what the last scan found; and the
// operations after which no rescan follows leave no stale entry behind.
#include "git/ks_git_runner.h"
#include "tests/git/ks_git_window_fixture.h"

#include "shell/ks_scm_operation.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace {

using ks_test::ksWaitFor;
using ks_test::L;

class GitWindowGuiThread : public GitWindow {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        remote = repos.newBareRemote();
        const QString seed = repos.cloneOf(remote, QStringLiteral("seed"));
        repos.write(seed, QStringLiteral("f.txt"), "1\n");
        repos.write(seed, QStringLiteral("sub/g.txt"), "1\n");
        repos.commitAll(seed, QStringLiteral("one"));
        repos.git(seed, L({"push", "-q", "origin", "main"}));
        wc = repos.cloneOf(remote, QStringLiteral("wc"));
        // Ahead of its upstream, and a second branch that tracks nothing.
        repos.write(wc, QStringLiteral("f.txt"), "2\n");
        repos.commitAll(wc, QStringLiteral("two"));
        repos.git(wc, L({"branch", "local-only"}));
        repos.write(wc, QStringLiteral("f.txt"), "3\n");
    }

    bool enabled(const char *menu, const char *text) {
        QAction *entry = menuEntry(QString::fromUtf8(menu), QString::fromUtf8(text));
        EXPECT_TRUE(entry) << text;
        return entry && entry->isEnabled();
    }
    QStringList branchBox() const {
        QStringList items;
        for (int i = 0; i < window->branches_ctrl->count(); ++i)
            items << window->branches_ctrl->itemText(i);
        return items;
    }
    void switchEnded(const QString &branch) {
        ASSERT_TRUE(ksWaitFor([&] {
            return repos.gitText(wc, L({"symbolic-ref", "--short", "HEAD"})) == branch && !ksScmOperationRuns(wc);
        }));
        idle();
    }
    std::string branchBoxText() const { return s(branchBox().join(u',')); }
    QString currentBranch() const { return window->branches_ctrl->currentText(); }
    // The tree has the focus, as after a click on a folder.
    void clickFolder(const QString &name, const QString &relative) {
        window->setFocusIsIn(QStringLiteral("tree"));
        select(name, relative);
    }

    QString remote, wc;
};

TEST_F(GitWindowGuiThread, AClickARefreshAndAnEnablerPassStartNoGitProcess) {
    const QString empty = repos.newRepo(QStringLiteral("empty"));
    repos.write(empty, QStringLiteral("a.txt"), "a\n");
    addGit(QStringLiteral("wc"), wc);
    addGit(QStringLiteral("empty"), empty);
    open();
    clickFolder(QStringLiteral("wc"), QStringLiteral("."));

    const quint64 before = ksGitProcessesStartedOnGuiThread();
    // What each project shows, read from its last scan.
    auto expectWc = [&](const char *when) {
        EXPECT_EQ(branchBoxText(), "local-only,main") << when;
        EXPECT_EQ(currentBranch(), QStringLiteral("main")) << when;
        EXPECT_TRUE(enabled("&Git Actions", "Push")) << when;
        EXPECT_TRUE(enabled("&Git Actions", "Pull")) << when;
        EXPECT_TRUE(enabled("&Git Information", "Diff HEAD vs. Working")) << when;
    };
    expectWc("first click");
    clickFolder(QStringLiteral("wc"), QStringLiteral("sub"));
    expectWc("click on a folder");
    ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
    idle();
    expectWc("refresh");

    // Another project: its own scan, without commits or upstream.
    clickFolder(QStringLiteral("empty"), QStringLiteral("."));
    EXPECT_EQ(branchBoxText(), "main");
    EXPECT_FALSE(enabled("&Git Actions", "Push"));
    EXPECT_FALSE(enabled("&Git Actions", "Pull"));
    EXPECT_FALSE(enabled("&Git Information", "Diff HEAD vs. Working"));

    clickFolder(QStringLiteral("wc"), QStringLiteral("."));
    expectWc("back");
    selectFiles(L({"f.txt"}));
    EXPECT_TRUE(enabled("&Git Actions", "Stage"));
    EXPECT_EQ(ksGitProcessesStartedOnGuiThread(), before);
}

TEST_F(GitWindowGuiThread, ABranchSwitchAndAPushLeaveNoStaleEntry) {
    addGit(QStringLiteral("wc"), wc);
    open();
    clickFolder(QStringLiteral("wc"), QStringLiteral("."));
    ASSERT_TRUE(enabled("&Git Actions", "Pull"));

    // After a branch switch the window shows the branch and its entries.
    window->branches_ctrl->setCurrentIndex(int(branchBox().indexOf(QStringLiteral("local-only"))));
    // git runs on the worker: the switch has ended when its operation has.
    switchEnded(QStringLiteral("local-only"));
    EXPECT_EQ(repos.gitText(wc, L({"symbolic-ref", "--short", "HEAD"})), QStringLiteral("local-only"));
    clickFolder(QStringLiteral("wc"), QStringLiteral("sub"));
    EXPECT_EQ(currentBranch(), QStringLiteral("local-only"));
    EXPECT_FALSE(enabled("&Git Actions", "Pull"));
    EXPECT_FALSE(enabled("&Git Actions", "Push"));

    window->branches_ctrl->setCurrentIndex(int(branchBox().indexOf(QStringLiteral("main"))));
    switchEnded(QStringLiteral("main"));
    clickFolder(QStringLiteral("wc"), QStringLiteral("."));
    EXPECT_EQ(currentBranch(), QStringLiteral("main"));
    ASSERT_TRUE(enabled("&Git Actions", "Push"));

    // Nor a push: after it nothing is left to push.
    trigger(QStringLiteral("&Git Actions"), QStringLiteral("Push"));
    EXPECT_EQ(repos.gitText(remote, L({"log", "-1", "--format=%s", "main"})), QStringLiteral("two"));
    EXPECT_FALSE(enabled("&Git Actions", "Push"));
    EXPECT_TRUE(enabled("&Git Actions", "Pull"));
}

}  // namespace
