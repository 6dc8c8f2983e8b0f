// git operations that change the working copy while a hook or a filter
// holds git: the window keeps answering, the change lands once git goes on,
// no git runs on the GUI thread, and the status bar's Cancel ends git with
// the working copy as git leaves it on an interrupt.
#include "git/ks_git_commit_dialog.h"
#include "git/ks_git_runner.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_held_tool.h"

#include "shell/ks_scm_operation.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using ks_test::gapBoundOf;
using ks_test::kHoldMs;
using ks_test::longestGapWhileHeld;
using ks_test::pidIn;
using ks_test::processGone;
using ks_test::ksWaitFor;
using ks_test::L;

QString S(const char *text) { return QString::fromUtf8(text); }

class GitHeldOperations : public GitWindow {
protected:
    // One operation held by a hook or a filter of its working copy.
    struct Case {
        const char *name;
        const char *cancelled;  // the line a cancel logs
        // Git writes nothing the test can see before the hold ends.
        bool effect_waits;
        void (GitHeldOperations::*prepare)();
        void (GitHeldOperations::*start)();
        bool (GitHeldOperations::*done)();
        // After a cancel: the same operation again, or the one that shows
        // the next works, and its effect.
        void (GitHeldOperations::*again)();
        bool (GitHeldOperations::*again_done)();
    };
    static const std::vector<Case> &cases() {
        static const std::vector<Case> all = {
            {"Commit OK with a pre-commit hook", "Cancelled: Commit wc", true, &GitHeldOperations::prepareCommit,
             &GitHeldOperations::pressOk, &GitHeldOperations::committed, &GitHeldOperations::commitAgain,
             &GitHeldOperations::committed},
            {"Stage with a clean filter", "Cancelled: Stage wc", true, &GitHeldOperations::prepareFilteredChange,
             &GitHeldOperations::stage, &GitHeldOperations::staged, &GitHeldOperations::stageAgain,
             &GitHeldOperations::staged},
            {"Branch switch with a post-checkout hook", "Cancelled: Switch to branch side", false,
             &GitHeldOperations::prepareSwitch, &GitHeldOperations::switchToSide, &GitHeldOperations::switched,
             &GitHeldOperations::switchBack, &GitHeldOperations::switchedBack},
            {"Revert with a smudge filter", "Cancelled: Revert wc", true, &GitHeldOperations::prepareFilteredChange,
             &GitHeldOperations::revert, &GitHeldOperations::reverted, &GitHeldOperations::revertAgain,
             &GitHeldOperations::reverted},
        };
        return all;
    }

    // A fresh working copy "wc" for the case, shown in the window; with no
    // commit, a brand-new repository.
    void begin(int index, bool with_commit = true) {
        closeWindow();
        commit_window = nullptr;
        app->prefs->all_projects->clear();
        logged->records.clear();
        base = repos.root() + QStringLiteral("/case%1").arg(index);
        QDir().mkpath(base);
        wc = repos.newRepo(QStringLiteral("case%1/wc").arg(index));
        arm = base + QStringLiteral("/arm");
        release = base + QStringLiteral("/release");
        marker = base + QStringLiteral("/held");
        script = base + QStringLiteral("/hold");
        // Holds only while armed, so that scans pass through.
        ASSERT_TRUE(ks_test::writeHoldingScript(script, arm, release, marker));
        if (!with_commit)
            return;
        repos.write(wc, S("a.txt"), "one\n");
        repos.commitAll(wc, S("first"));
    }
    void hook(const char *name) { ASSERT_TRUE(QFile::link(script, wc + QStringLiteral("/.git/hooks/") + S(name))); }
    void show() {
        addGit(S("wc"), wc);
        open();
        select(S("wc"));
    }

    void prepareCommit() {
        hook("pre-commit");
        repos.write(wc, S("a.txt"), "two\n");
        repos.git(wc, L({"add", "a.txt"}));
        show();
        trigger(S("&Git Actions"), S("Commit…"));
        commit_window = dynamic_cast<KsGitCommitDialog *>(app->getSingleton(GitMainWindowActions::commit_key));
        ASSERT_TRUE(commit_window);
        ASSERT_TRUE(ksWaitFor([&] { return commit_window->shownStagedPaths() == L({"a.txt"}); }));
        commit_window->message->setPlainText(S("held commit"));
    }
    void pressOk() {
        ASSERT_TRUE(ksWaitFor([&] { return commit_window->ok_button->isEnabled(); }));
        commit_window->ok_button->click();
    }
    // A brand-new repository has no commit to log until the first lands.
    bool committed() {
        int exit_code = -1;
        const QByteArray subject = repos.git(wc, L({"log", "-1", "--format=%s"}), &exit_code).trimmed();
        return exit_code == 0 && subject == "held commit";
    }
    void commitAgain() {
        // The refused commit kept its window and message.
        ASSERT_EQ(app->getSingleton(GitMainWindowActions::commit_key), commit_window);
        EXPECT_EQ(commit_window->getMessage(), S("held commit"));
        pressOk();
    }

    void prepareFilteredChange() {
        repos.git(wc, {S("config"), S("filter.hold.clean"), script + S(" filter")});
        repos.git(wc, {S("config"), S("filter.hold.smudge"), script + S(" filter")});
        repos.write(wc, S(".gitattributes"), "*.dat filter=hold\n");
        repos.write(wc, S("a.dat"), "one\n");
        repos.commitAll(wc, S("filtered"));
        repos.write(wc, S("a.dat"), "two\n");
        show();
        actions().are_you_sure_revert = [](const QStringList &) { return true; };
    }
    void runEntry(const char *text) {
        selectFiles(L({"a.dat"}));
        QAction *entry = menuEntry(S("&Git Actions"), S(text));
        ASSERT_TRUE(entry && entry->isEnabled()) << text;
        entry->trigger();
    }
    void stage() { runEntry("Stage"); }
    bool staged() { return repos.gitText(wc, L({"diff", "--cached", "--name-only"})) == S("a.dat"); }
    void stageAgain() { stage(); }
    void revert() { runEntry("Revert"); }
    // git removes the file before the filter gives its content.
    bool reverted() {
        QFile f(wc + S("/a.dat"));
        return f.open(QIODevice::ReadOnly) && f.readAll() == QByteArray("one\n");
    }
    void revertAgain() {
        repos.write(wc, S("a.dat"), "two\n");
        ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
        idle();
        revert();
    }

    void prepareSwitch() {
        hook("post-checkout");
        repos.git(wc, L({"branch", "side"}));
        show();
    }
    void switchTo(const char *branch) {
        ASSERT_TRUE(window->branches_ctrl->isEnabled());
        window->branches_ctrl->setCurrentIndex(window->branches_ctrl->findText(S(branch)));
    }
    void switchToSide() { switchTo("side"); }
    QString head() { return repos.gitText(wc, L({"symbolic-ref", "--short", "HEAD"})); }
    // The hook runs after git moved HEAD: the switch is done when its
    // operation has ended.
    bool switched() { return head() == S("side") && !ksScmOperationRuns(wc); }
    void switchBack() { switchTo("main"); }
    bool switchedBack() { return head() == S("main") && !ksScmOperationRuns(wc); }

    void armHold() {
        QFile::remove(marker);
        QFile::remove(release);
        ASSERT_TRUE(QFile(arm).open(QIODevice::WriteOnly));
    }
    int cancelledLines() const {
        int lines = 0;
        for (const auto &r : logged->records)
            lines += r.second.startsWith(S("Cancelled: ")) ? 1 : 0;
        return lines;
    }

    QString base, wc, arm, release, marker, script;
    KsGitCommitDialog *commit_window = nullptr;
};

TEST_F(GitHeldOperations, TheWindowAnswersWhileGitIsHeldAndTheChangeLandsAfter) {
    for (size_t i = 0; i < cases().size(); ++i) {
        const Case &c = cases()[i];
        SCOPED_TRACE(c.name);
        begin(int(i));
        (this->*c.prepare)();
        idle();
        armHold();
        const quint64 gui_before = ksGitProcessesStartedOnGuiThread();
        (this->*c.start)();
        ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "git was not held";
        // Held a while: the window goes on answering, and what the hold
        // keeps back has not happened.
        EXPECT_LT(longestGapWhileHeld(), gapBoundOf(kHoldMs)) << "the window stood still while git was held";
        EXPECT_EQ(ksGitProcessesStartedOnGuiThread(), gui_before);
        EXPECT_TRUE(ksScmOperationRuns(wc));
        if (c.effect_waits) {
            EXPECT_FALSE((this->*c.done)());
        }
        ASSERT_TRUE(QFile(release).open(QIODevice::WriteOnly));
        ASSERT_TRUE(ksWaitFor([&] { return (this->*c.done)(); }));
        idle();
        EXPECT_EQ(ksGitProcessesStartedOnGuiThread(), gui_before);
        EXPECT_EQ(cancelledLines(), 0);
    }
}

TEST_F(GitHeldOperations, CancelEndsEachHeldOperationAndTheNextOneWorks) {
    for (size_t i = 0; i < cases().size(); ++i) {
        const Case &c = cases()[i];
        SCOPED_TRACE(c.name);
        begin(int(i));
        (this->*c.prepare)();
        idle();
        armHold();
        (this->*c.start)();
        ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "git was not held";
        const pid_t held = pidIn(marker);
        EXPECT_TRUE(window->status_cancel->isVisible());
        EXPECT_EQ(window->status_operation->text(), S(c.cancelled).mid(11));

        QElapsedTimer cancel_time;
        cancel_time.start();
        window->status_cancel->click();
        ASSERT_TRUE(ksWaitFor([&] { return logged->has(S(c.cancelled)); }));
        EXPECT_LT(cancel_time.elapsed(), 2000);
        ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "the hold outlived the cancel";
        // The rescan that follows runs the filters too: they pass now.
        ASSERT_TRUE(QFile(release).open(QIODevice::WriteOnly));
        QFile::remove(arm);
        idle();
        EXPECT_FALSE(ksScmOperationRuns(wc));
        EXPECT_EQ(cancelledLines(), 1);
        for (const auto &r : logged->records)
            EXPECT_FALSE(r.second.contains(S("Traceback"))) << s(r.second);
        EXPECT_FALSE(QFile::exists(wc + S("/.git/index.lock")));
        int fsck = -1;
        repos.git(wc, L({"fsck", "--no-progress"}), &fsck);
        EXPECT_EQ(fsck, 0);

        (this->*c.again)();
        ASSERT_TRUE(ksWaitFor([&] { return (this->*c.again_done)(); }));
        idle();
        EXPECT_EQ(cancelledLines(), 1);
    }
}

// Esc in the commit window, from its message editor, cancels the commit that
// window shows; in its filter line Esc first clears the text. The first
// commit of a brand-new repository is cancelled the same way.
TEST_F(GitHeldOperations, EscInTheCommitWindowCancelsItsHeldCommit) {
    const struct {
        const char *name;
        bool with_commit;
    } cases[] = {{"a repository with commits", true}, {"a brand-new repository", false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        begin(int(i), cases[i].with_commit);
        prepareCommit();
        idle();
        armHold();
        pressOk();
        ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "git was not held";
        const pid_t held = pidIn(marker);
        ASSERT_EQ(window->runningOperations().size(), 1u);
        const KsCancelTokenPtr commit = window->runningOperations().front();
        commit_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(commit_window));

        commit_window->filter_text->setFocus();
        QTest::keyClicks(commit_window->filter_text, S("a.t"));
        QTest::keyClick(commit_window->filter_text, Qt::Key_Escape);
        EXPECT_EQ(commit_window->filter_text->text(), QString());
        EXPECT_FALSE(commit->isCancelled()) << "Esc in the filter line cancelled the commit";

        commit_window->message->setFocus();
        QTest::keyClick(commit_window->message, Qt::Key_Escape);
        EXPECT_TRUE(commit->isCancelled()) << "Esc in the commit window left its commit running";
        ASSERT_TRUE(ksWaitFor([&] { return logged->has(S("Cancelled: Commit wc")); }));
        ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "the hold outlived the cancel";
        ASSERT_TRUE(QFile(release).open(QIODevice::WriteOnly));
        QFile::remove(arm);
        idle();
        EXPECT_FALSE(ksScmOperationRuns(wc));
        EXPECT_EQ(cancelledLines(), 1);
        EXPECT_FALSE(QFile::exists(wc + S("/.git/index.lock")));

        // The worker is free, and the window kept its message: OK commits.
        commitAgain();
        ASSERT_TRUE(ksWaitFor([&] { return committed(); }));
        idle();
        EXPECT_EQ(cancelledLines(), 1);
    }
}

}  // namespace
