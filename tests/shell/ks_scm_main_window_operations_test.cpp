// The main window's status bar with several operations at once: its Cancel
// and the window's one Esc reach all of them, the label says how many and
// that they are being cancelled, and closing the window while they run asks
// and waits for them.
#include "tests/shell/ks_mainwin_fixture.h"

#include "shell/ks_scm_operation.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QShortcut>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

class MainWindowOperations : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        project(u"alpha"_s, u"git"_s, {u"a.txt"_s});
    }
    void TearDown() override {
        operations.clear();
        app->termination_requested = false;
        MainWindowFixture::TearDown();
    }
    void openAlpha() {
        open();
        select(u"alpha"_s);
    }
    // An operation of the selected project started from the main window.
    KsScmOperation &start(const QString &what) {
        KsMainWindowComponents *wiring = window->uiComponents(u"git"_s);
        operations.push_back(std::make_unique<KsScmOperation>(*wiring, window->table_view->selectedScmProject(), what));
        return *operations.back();
    }
    // A read the program started on its own, as the version reads are.
    KsScmOperation &startSide(const QString &what) {
        KsMainWindowComponents *wiring = window->uiComponents(u"git"_s);
        operations.push_back(std::make_unique<KsScmOperation>(KsScmOperation::Side{}, *wiring, what));
        return *operations.back();
    }
    // The operation's routine has ended.
    void end(size_t index) {
        operations.at(index).reset();
        idle();
    }
    int escapeShortcuts() const {
        int found = 0;
        for (QShortcut *shortcut : window->findChildren<QShortcut *>())
            found += shortcut->key() == QKeySequence(Qt::Key_Escape) ? 1 : 0;
        return found;
    }
    QString label() const { return window->status_operation->text(); }

    std::vector<std::unique_ptr<KsScmOperation>> operations;
};

TEST_F(MainWindowOperations, CancelAndEscEndEveryOperationAndAskAgainWhileTheyRun) {
    struct Case {
        const char *name;
        bool escape;
    } cases[] = {{"Cancel", false}, {"Esc", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openAlpha();
        KsScmOperation &held = start(u"Annotate alpha"_s);
        KsScmOperation &queued = start(u"Diff alpha"_s);
        int forced = 0;
        held.token()->onForceCancel([&forced] { ++forced; });
        EXPECT_EQ(label(), u"Annotate alpha and 1 more"_s);
        EXPECT_TRUE(window->status_cancel->isVisible());
        EXPECT_EQ(escapeShortcuts(), 1);

        auto ask = [&] {
            if (c.escape)
                QTest::keyClick(window, Qt::Key_Escape);
            else
                window->status_cancel->click();
        };
        ask();
        EXPECT_TRUE(held.token()->isCancelled());
        EXPECT_TRUE(queued.token()->isCancelled());
        EXPECT_TRUE(ksWaitFor([&] { return label() == u"Cancelling Annotate alpha…"_s; })) << label().toStdString();
        EXPECT_TRUE(window->status_cancel->isVisible());
        EXPECT_EQ(forced, 0);

        // Still running: asked once more, the tool is made to end.
        ask();
        EXPECT_EQ(forced, 1);
        EXPECT_EQ(held.token()->cancelRequests(), 2);
        EXPECT_EQ(queued.token()->cancelRequests(), 2);

        end(0);
        EXPECT_EQ(label(), u"Cancelling Diff alpha…"_s);
        EXPECT_EQ(escapeShortcuts(), 1);
        end(1);
        EXPECT_FALSE(window->status_cancel->isVisible());
        EXPECT_FALSE(window->status_operation->isVisible());
        EXPECT_EQ(escapeShortcuts(), 0);
        operations.clear();
        closeWindow();
    }
}

// Esc in the filter line clears its text first and cancels nothing; on the
// empty line it is the window's Esc, which cancels what runs.
TEST_F(MainWindowOperations, EscInTheFilterLineClearsItBeforeItCancels) {
    openAlpha();
    KsScmOperation &held = start(u"Annotate alpha"_s);
    QLineEdit *filter = window->filter_text;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    filter->setFocus();
    QTest::keyClicks(filter, u"a.t"_s);
    ASSERT_EQ(filter->text(), u"a.t"_s);

    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_EQ(filter->text(), QString());
    EXPECT_FALSE(held.token()->isCancelled());

    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_TRUE(held.token()->isCancelled());
    end(0);
    closeWindow();
}

// Closing asks while operations run; No keeps them running, Yes (and a
// termination request, which asks nothing) cancels them and closes once
// they have ended, or when the quit's time is up.
TEST_F(MainWindowOperations, ClosingWhileOperationsRunAsksAndWaitsForThemToEnd) {
    struct Case {
        const char *name;
        bool terminate;
        bool yes;
        bool ends;  // the operations end after their cancel
    } cases[] = {
        {"no", false, false, true},
        {"yes", false, true, true},
        {"termination", true, false, true},
        {"a recovery that never ends", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openAlpha();
        KsScmOperation &first = start(u"Pull alpha"_s);
        KsScmOperation &second = start(u"Diff alpha"_s);
        app->termination_requested = c.terminate;
        QStringList asked;
        bool no_is_default = false;
        KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) -> int {
            auto *box = qobject_cast<QMessageBox *>(&dialog);
            if (!box)
                return int(QDialog::Rejected);
            asked << box->text();
            no_is_default = box->defaultButton() == box->button(QMessageBox::No);
            box->button(c.yes ? QMessageBox::Yes : QMessageBox::No)->click();
            return box->result();
        });

        window->close();
        idle();
        if (c.terminate) {
            EXPECT_EQ(asked, QStringList());
        } else {
            EXPECT_EQ(asked, QStringList{u"An operation is running: Pull alpha and 1 more. Cancel it and quit?"_s});
            EXPECT_TRUE(no_is_default);
        }
        const bool quits = c.terminate || c.yes;
        EXPECT_EQ(first.token()->isCancelled(), quits);
        EXPECT_EQ(second.token()->isCancelled(), quits);
        // What their cancel undoes runs with the window still open.
        EXPECT_TRUE(window->isVisible());
        if (!quits) {
            end(0);
            end(1);
            EXPECT_TRUE(window->isVisible());
        } else if (c.ends) {
            end(0);
            EXPECT_TRUE(window->isVisible());
            end(1);
            EXPECT_TRUE(ksWaitFor([&] { return !window->isVisible(); })) << "the quit did not close the window";
            // The close went on as any close does.
            EXPECT_TRUE(app->prefs->last_position);
        } else {
            EXPECT_TRUE(ksWaitFor([&] { return !window->isVisible(); }, 60000)) << "the quit waits for ever";
        }
        app->termination_requested = false;
        operations.clear();
        closeWindow();
    }
}

// The quit asks only about what the user started: a read the program
// started on its own is ended without a question, and is not named in it.
TEST_F(MainWindowOperations, AQuitEndsTheProgramsOwnReadsWithoutAsking) {
    struct Case {
        const char *name;
        bool users_too;
    } cases[] = {{"the read alone", false}, {"the read and a pull", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openAlpha();
        KsScmOperation &read = startSide(u"git --version"_s);
        if (c.users_too)
            start(u"Pull alpha"_s);
        QStringList asked;
        KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) -> int {
            auto *box = qobject_cast<QMessageBox *>(&dialog);
            if (!box)
                return int(QDialog::Rejected);
            asked << box->text();
            box->button(QMessageBox::Yes)->click();
            return box->result();
        });
        EXPECT_EQ(label(), c.users_too ? u"git --version and 1 more"_s : u"git --version"_s);

        window->close();
        idle();
        EXPECT_EQ(asked, c.users_too ? QStringList{u"An operation is running: Pull alpha. Cancel it and quit?"_s}
                                     : QStringList());
        EXPECT_TRUE(read.token()->isCancelled());
        EXPECT_TRUE(window->isVisible());
        operations.clear();
        EXPECT_TRUE(ksWaitFor([&] { return !window->isVisible(); })) << "the quit did not close the window";
        closeWindow();
    }
}

// A cancelled operation that waits on a step says which; the label follows
// the step as the worker names it.
TEST_F(MainWindowOperations, ACancelledOperationSaysWhatItWaitsFor) {
    openAlpha();
    KsScmOperation &push = start(u"Push alpha"_s);
    window->status_cancel->click();
    EXPECT_TRUE(ksWaitFor([&] { return label() == u"Cancelling Push alpha…"_s; })) << label().toStdString();
    {
        const KsRecoveryStep asking(push.token(), u"asking the server what it has"_s, {});
        EXPECT_TRUE(ksWaitFor([&] { return label() == u"Cancelling Push alpha: asking the server what it has…"_s; }))
            << label().toStdString();
    }
    EXPECT_TRUE(ksWaitFor([&] { return label() == u"Cancelling Push alpha…"_s; })) << label().toStdString();
    end(0);
    EXPECT_FALSE(window->status_operation->isVisible());
    closeWindow();
}

}  // namespace
