// A checkout that the server leaves waiting once the library has made the
// working copy's folder, ended by the status bar's Cancel or by a quit: the
// folder is as it was, no project is added, and the same checkout works
// again on the worker.
#include "tests/svn/ks_svn_window_support.h"

#include "tests/support/ks_silent_proxy.h"

#include "shell/ks_scm_wizard.h"
#include "shell/ks_scm_wizard_add.h"

#include "foundation/ks_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <memory>

namespace {

using namespace ks_svn_window_test;

struct StalledCheckoutCase {
    // Becomes the last part of the test's name, so gtest needs it unique among the cases and made
    // of letters, digits or underscores.
    const char *name;
    // The folder exists, empty, before the checkout.
    bool folder_existed;
    // Ended by Confirm Exit › Yes instead of the status bar's Cancel.
    bool by_quit;
    // A repository with no commit yet.
    bool repository_empty = false;
};

// Puts a proxy between the checkout and a running svn server, so that a test can stop the answers
// partway and let them flow again later without restarting the server.
class SvnStalledCheckout : public SvnMainWindow, public ::testing::WithParamInterface<StalledCheckoutCase> {
protected:
    void SetUp() override {
        SvnMainWindow::SetUp();
        if (!GetParam().repository_empty) {
            repo.commitFile(S("a.txt"), "one\n", S("r1"));
            repo.commitFile(S("sub/b.txt"), "b\n", S("r2"));
        }
        // The server comes first because the proxy is built from its port.
        server = std::make_unique<ks_test::SvnServeFixture>(repo, ks_test::SvnServeFixture::Access::anonymous);
        ASSERT_TRUE(server->running());
        proxy = std::make_unique<ks_test::SilentProxy>(server->port());
        ASSERT_NE(proxy->port(), 0);
        // Presses Yes on a message box that offers it, which is how the quit case gets past
        // Confirm Exit; other dialogs are rejected.
        answer = [](QDialog &dialog) {
            auto *box = qobject_cast<QMessageBox *>(&dialog);
            if (!box || !box->button(QMessageBox::Yes))
                return int(QDialog::Rejected);
            box->button(QMessageBox::Yes)->click();
            return box->result();
        };
        openOn();
    }
    // The base fixture ends while proxy and server still stand; the proxy then goes before the
    // server it forwards to.
    void TearDown() override {
        SvnMainWindow::TearDown();
        proxy.reset();
        server.reset();
    }
    // Starts cloneProject and returns a fresh flag that turns true once the task has ended.
    // cloneProject writes its outcome through a raw pointer, so the closures hold shared copies of
    // added and the bool does not hang on the test's local alone.
    std::shared_ptr<bool> startCheckout(const KsScmAddProjectRequest &request, std::shared_ptr<bool> added) {
        auto done = std::make_shared<bool>(false);
        // Local copies let the closures capture the two pointers instead of the fixture.
        KsScmApp *a = app;
        KsScmMainWindow *host = window;
        KsHandler<> handler([a, host, request, added, done] {
            const std::function<KsTask<void>()> make = [a, host, request, added] {
                return cloneProject(a, host, request, added.get());
            };
            return ksRunAndMark(make, done);
        });
        app->wrapWithThreadSwitcher(std::move(handler), S("test"))();
        return done;
    }
    // Hidden entries count, since a leftover .svn would otherwise make the folder look empty.
    QStringList entries(const QString &folder) const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<ks_test::SvnServeFixture> server;
    std::unique_ptr<ks_test::SilentProxy> proxy;
};

TEST_P(SvnStalledCheckout, LeavesTheFolderAsItWasAndTheSameCheckoutWorksAgain) {
    const StalledCheckoutCase &c = GetParam();
    const QString target = repo.root() + S("/fetched");
    if (c.folder_existed) {
        ASSERT_TRUE(QDir().mkpath(target));
    }
    const KsScmAddProjectRequest request{KsScmAddProjectWizard::action_clone,
                                         S("svn"),
                                         S("fetched"),
                                         target,
                                         QStringLiteral("svn://127.0.0.1:%1/repo").arg(proxy->port()),
                                         nullptr};
    // The server stops answering the first request made after the library
    // has written the working copy's database.
    proxy->goSilentOnceExists((target + S("/.svn/wc.db")).toStdString());
    // Starts as true, so the later check for false shows that the cancelled checkout cleared it.
    auto added = std::make_shared<bool>(true);
    auto done = startCheckout(request, added);
    // Waiting for the silent connection before ending the checkout makes sure that there is a
    // half-made working copy to undo, which the database file then confirms.
    ASSERT_TRUE(ksWaitFor([&] { return proxy->silentConnections() >= 1; })) << s(errors().join(u'\n'));
    ASSERT_TRUE(QFile::exists(target + S("/.svn/wc.db")));
    ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
    EXPECT_EQ(window->status_operation->text(), S("Checkout fetched"));
    if (c.by_quit) {
        window->close();
        ASSERT_TRUE(ksWaitFor([&] { return !window->isVisible(); })) << "the quit did not close the window";
    } else {
        window->status_cancel->click();
    }
    ASSERT_TRUE(ksWaitFor([&] { return *done; })) << "the cancel did not end the checkout";
    idle();
    EXPECT_TRUE(logged->has(S("Cancelled: Checkout fetched")));
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
    EXPECT_FALSE(*added);
    EXPECT_EQ(app->prefs->getProjectByPath(target), nullptr);
    // A folder that was there before must remain, without even a .svn; one that the checkout made
    // must be gone.
    if (c.folder_existed) {
        EXPECT_TRUE(QFileInfo(target).isDir());
        EXPECT_EQ(entries(target), QStringList());
    } else {
        EXPECT_FALSE(QFileInfo::exists(target)) << s(entries(target).join(u' '));
    }
    // The quit has closed the window, so the second checkout is left to the Cancel cases.
    if (c.by_quit)
        return;

    // The same name again, on the worker the cancel freed.
    proxy->forwardAgain();
    logged->records.clear();
    // The new flag matters: the old one is already true and would end the wait at once.
    done = startCheckout(request, added);
    ASSERT_TRUE(ksWaitFor([&] { return *done; }));
    idle();
    EXPECT_TRUE(*added) << s(errors().join(u'\n'));
    EXPECT_NE(app->prefs->getProjectByPath(target), nullptr);
    // At r0 there are no files to fetch, so .svn is the sole entry.
    if (c.repository_empty) {
        EXPECT_EQ(entries(target), QStringList{S(".svn")});
    } else {
        // Added in r2 inside a subfolder, so its content shows that the checkout went below the
        // top folder and reached the latest revision.
        QFile fetched(target + S("/sub/b.txt"));
        ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
        EXPECT_EQ(fetched.readAll(), QByteArray("b\n"));
    }
    // svn status prints nothing for a complete, unchanged working copy; an interrupted one would
    // list entries marked "!".
    EXPECT_EQ(svnStatus(S("."), target), S(""));
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

// The fourth case sets the last field too: a new folder, ended by Cancel, from a repository still
// at r0.
INSTANTIATE_TEST_SUITE_P(Ends, SvnStalledCheckout,
                         ::testing::Values(StalledCheckoutCase{"CancelIntoANewFolder", false, false},
                                           StalledCheckoutCase{"CancelIntoAnEmptyFolder", true, false},
                                           StalledCheckoutCase{"QuitDuringACheckoutIntoANewFolder", false, true},
                                           StalledCheckoutCase{"CancelOfARepositoryWithNoCommit", false, false, true}),
                         [](const ::testing::TestParamInfo<StalledCheckoutCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
