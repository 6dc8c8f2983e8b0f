// The svn commit window after a Check in: a window that closes once its
// revision is in is not loaded again (its table is not rebuilt on the GUI
// thread on its way out); one that stays, after a refusal, follows the
// rescan with its rows built on the worker and shows what svn status says;
// a load that waits behind another job holding the worker shows the newer
// scan once the worker is free, and nothing happens to a window closed
// meanwhile.
#include "tests/svn/ks_svn_window_support.h"

#include "tests/support/ks_shown_state.h"
#include "tests/support/ks_test_util.h"

#include "svn/ks_svn_commit_dialog.h"
#include "svn/ks_svn_register_windows.h"

#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_table_view.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <optional>
#include <thread>

namespace {

using namespace ks_svn_window_test;

class SvnCheckInWindowRefresh : public SvnMainWindow {
protected:
    // a.txt and b.txt changed at r3 beside sub/c.txt, u.txt not versioned;
    // in a new repository (r0) a.txt and b.txt added and u.txt.
    void prepare(bool new_repository = false) {
        if (new_repository) {
            repo.write(S("a.txt"), "one\n");
            repo.write(S("b.txt"), "two\n");
            repo.svn({S("add"), S("-q"), S("a.txt"), S("b.txt")}, repo.wcPath());
        } else {
            repo.commitFile(S("a.txt"), "one\n");
            repo.commitFile(S("b.txt"), "two\n");
            repo.commitFile(S("sub/c.txt"), "three\n");
            repo.write(S("a.txt"), "one changed\n");
            repo.write(S("b.txt"), "two changed\n");
        }
        repo.write(S("u.txt"), "not versioned\n");
        // The real check-in window; the fixture puts the stand-ins back after.
        ksSvnRegisterWindows();
        openOn();
    }
    void TearDown() override {
        if (gate)
            gate->open();
        if (dialog)
            dialog->close();
        idle();
        SvnMainWindow::TearDown();
    }

    // The server refuses every commit.
    void refuseCommits() {
        QFile hook(repo.repoPath() + S("/hooks/pre-commit"));
        ASSERT_TRUE(hook.open(QIODevice::WriteOnly));
        hook.write("#!/bin/sh\necho 'commits are frozen today' >&2\nexit 1\n");
        hook.close();
        ASSERT_TRUE(hook.setPermissions(hook.permissions() | QFileDevice::ExeOwner));
    }
    // Checkin… from the tree, with a.txt alone included and a message.
    void openCommitWindow() {
        window->setFocusIsIn(S("tree"));
        QAction *checkin = menuEntry(S("&Svn Actions"), S("Checkin…"));
        ASSERT_TRUE(checkin);
        ASSERT_TRUE(ksWaitFor([checkin] { return checkin->isEnabled(); }));
        checkin->trigger();
        ASSERT_TRUE(ksWaitFor([this] { return app->hasSingleton(SvnMainWindowActions::commit_key); }));
        dialog = dynamic_cast<KsSvnCommitDialog *>(app->getSingleton(SvnMainWindowActions::commit_key));
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(ksWaitFor([this] { return dialog->getAllCommitIncludedFiles().size() == 2; }));
        idle();
        dialog->removeCommitIncludedFile(S("b.txt"));
        dialog->message->setPlainText(S("Fix a"));
        ASSERT_TRUE(ksWaitFor([this] { return dialog->ok_button->isEnabled(); }));
    }

    // The rows of the window's model (its filter hides some) as svn
    // status -v gives them: every path of the check-in's scan, folders
    // too, with the letters of the latest scan.
    QStringList expectedRows() {
        QStringList out;
        const QString text = QString::fromUtf8(repo.svn({S("status"), S("-v")}));
        for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
            const QString path = line.split(u' ', Qt::SkipEmptyParts).last();
            const QChar letter = line[0];
            out << (letter == u'?' ? S("?") : letter == u' ' ? S("|") : S("|") + letter) + u' ' + path;
        }
        out.sort();
        return out;
    }
    QStringList shownRows() const { return ks_test::shownFileRows(*dialog->table_view->table_model); }
    quint64 rowsBuiltHere() const { return dialog->table_view->table_model->rowsBuiltOnGuiThread(); }

    QPointer<KsSvnCommitDialog> dialog;
    std::shared_ptr<ks_test::Gate> gate;
};

class SvnCheckInWindowClosing : public SvnCheckInWindowRefresh, public testing::WithParamInterface<bool> {};

TEST_P(SvnCheckInWindowClosing, TheWindowClosingAfterItsRevisionIsNotLoadedAgain) {
    const bool new_repository = GetParam();
    prepare(new_repository);
    openCommitWindow();
    if (HasFatalFailure())
        return;
    const quint64 built_here = rowsBuiltHere();
    // What the window's table had built on the GUI thread as it closed.
    auto at_close = std::make_shared<std::optional<quint64>>();
    const std::function<void()> closed = dialog->KsSvnCommitWindow::commitClosed;
    dialog->KsSvnCommitWindow::commitClosed = [this, closed, at_close] {
        *at_close = rowsBuiltHere();
        closed();
    };
    dialog->ok_button->click();
    ASSERT_TRUE(ksWaitFor([&] { return dialog.isNull(); }));
    idle();
    EXPECT_TRUE(logged->has(new_repository ? S("Committed \"Fix a\" as r1") : S("Committed \"Fix a\" as r4")));
    EXPECT_EQ(QString::fromUtf8(repo.svn({S("status")})),
              new_repository ? S("A       b.txt\n?       u.txt\n") : S("M       b.txt\n?       u.txt\n"));
    ASSERT_TRUE(at_close->has_value());
    EXPECT_EQ(**at_close, built_here);
    EXPECT_FALSE(app->hasSingleton(SvnMainWindowActions::commit_key));
    EXPECT_EQ(errors(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Window, SvnCheckInWindowClosing, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "NewRepository" : "ChangedFiles");
                         });

TEST_F(SvnCheckInWindowRefresh, AfterARefusedCheckInItShowsWhatSvnSaysBuiltOnTheWorker) {
    prepare();
    refuseCommits();
    if (HasFatalFailure())
        return;
    openCommitWindow();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(shownRows(), expectedRows());
    const quint64 built_here = rowsBuiltHere();
    dialog->ok_button->click();
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(repo.wcPath()) && dialog->feedback->isVisible(); }));
    idle();
    ASSERT_EQ(app->getSingleton(SvnMainWindowActions::commit_key), dialog.data());
    EXPECT_TRUE(dialog->feedback->text().contains(S("commits are frozen today")));
    EXPECT_EQ(QString::fromUtf8(repo.svn({S("status")})), S("M       a.txt\nM       b.txt\n?       u.txt\n"));
    EXPECT_EQ(shownRows(), expectedRows());
    EXPECT_EQ(rowsBuiltHere(), built_here);
}

class SvnCheckInWindowRefreshHeld : public SvnCheckInWindowRefresh, public testing::WithParamInterface<bool> {};

TEST_P(SvnCheckInWindowRefreshHeld, ALoadBehindAJobHoldingTheWorkerShowsTheNewerScan) {
    const bool closed_meanwhile = GetParam();
    prepare();
    openCommitWindow();
    if (HasFatalFailure())
        return;
    gate = std::make_shared<ks_test::Gate>();
    app->backgroundWork()->runInBackground([held = gate] { held->wait(); });
    // A newer scan of the window's project, as a rescan's scan publishes
    // it; then the window's load, as that rescan's end asks it.
    repo.write(S("b.txt"), "two changed again\n");
    repo.svn({S("add"), S("-q"), S("u.txt")}, repo.wcPath());
    const SvnProjectPtr scanned = dialog->svn_project;
    std::thread scan([scanned] { scanned->updateState(S(".")); });
    scan.join();
    const quint64 built_here = rowsBuiltHere();
    dialog->updateSingleton();
    if (closed_meanwhile)
        dialog->close();

    gate->open();
    ASSERT_TRUE(ksWaitFor([] { return BackgroundWork::callsInFlight() == 0; }));
    idle();
    EXPECT_EQ(errors(), QStringList());
    if (closed_meanwhile) {
        EXPECT_TRUE(ksWaitFor([&] { return dialog.isNull(); }));
        EXPECT_FALSE(app->hasSingleton(SvnMainWindowActions::commit_key));
        return;
    }
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(shownRows(), expectedRows());
    EXPECT_TRUE(shownRows().contains(S("|A u.txt")));
    EXPECT_EQ(rowsBuiltHere(), built_here);
}

INSTANTIATE_TEST_SUITE_P(Window, SvnCheckInWindowRefreshHeld, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "ClosedMeanwhile" : "StaysOpen");
                         });

}  // namespace
