// Subversion against an svnserve that has stopped answering (behind a proxy
// that goes silent): the library's requests wait on the worker while the
// window answers, and a cancel ends them, leaving no working-copy lock.
#include "tests/svn/ks_svn_window_support.h"

#include "tests/support/ks_held_tool.h"
#include "tests/support/ks_silent_proxy.h"

#include "svn/ks_svn_login_dialog.h"

#include "shell/ks_scm_operation.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <QTimer>

#include <thread>

namespace {

using namespace ks_svn_window_test;
using ks_test::GapMeter;

// The working copy has a lock (the third column of svn status).
bool hasLock(const QByteArray &status) {
    for (const QByteArray &line : status.split('\n'))
        if (line.size() > 2 && line[2] == 'L')
            return true;
    return false;
}

TEST(SvnSilentServerClient, ACancelEndsARequestThatWaitsOnTheServer) {
    ks_test::SvnRepoFixture repo;
    repo.commitFile(S("a.txt"), "one\n");
    ks_test::SvnServeFixture server(repo, ks_test::SvnServeFixture::Access::anonymous);
    ASSERT_TRUE(server.running());
    ks_test::SilentProxy proxy(server.port());
    ASSERT_NE(proxy.port(), 0);
    const KsSvnPath url = ksSvnCanonical(QStringLiteral("svn://127.0.0.1:%1/repo/a.txt").arg(proxy.port()));
    auto client = ksSvnMakeClient({}, repo.configDir());
    EXPECT_EQ(client->cat(url, KsSvnRevision::head()), QByteArray("one\n"));

    // A token cancelled before the call: the library is not asked.
    proxy.goSilent();
    {
        auto token = std::make_shared<KsCancelToken>(S("cat"));
        token->cancel();
        KsCancelScope scope(token);
        EXPECT_THROW(client->cat(url, KsSvnRevision::head()), KsCancelledError);
        EXPECT_EQ(proxy.silentConnections(), 0);
    }

    // The read of the greeting never ends by itself; the cancel ends it.
    auto token = std::make_shared<KsCancelToken>(S("cat"));
    std::atomic<bool> ended{false}, cancelled{false};
    std::thread worker([&] {
        KsCancelScope scope(token);
        try {
            client->cat(url, KsSvnRevision::head());
        } catch (const KsCancelledError &e) {
            cancelled = e.message() == u"cat";
        } catch (...) {
        }
        ended = true;
    });
    EXPECT_TRUE(ks_test::ksWaitFor([&] { return proxy.silentConnections() == 1; }));
    EXPECT_FALSE(ended);
    QElapsedTimer cancelling;
    cancelling.start();
    token->cancel();
    EXPECT_TRUE(ks_test::ksWaitFor([&] { return ended.load(); }));
    EXPECT_LT(cancelling.elapsed(), 2000);
    worker.join();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(ks_test::ksWaitFor([&] { return proxy.silentConnections() == 0; }))
        << "the connection of the cancelled call stays open";

    // The same client works once the server answers again.
    proxy.forwardAgain();
    EXPECT_EQ(client->cat(url, KsSvnRevision::head()), QByteArray("one\n"));
}

// The main window on a working copy checked out through the proxy.
class SvnSilentServer : public SvnMainWindow {
protected:
    void SetUp() override {
        SvnMainWindow::SetUp();
        repo.commitFile(S("a.txt"), "one\n", S("r1"));
        repo.commitFile(S("a.txt"), "two\n", S("r2"));
        server = std::make_unique<ks_test::SvnServeFixture>(repo, ks_test::SvnServeFixture::Access::anonymous);
        ASSERT_TRUE(server->running());
        proxy = std::make_unique<ks_test::SilentProxy>(server->port());
        ASSERT_NE(proxy->port(), 0);
        served = repo.root() + S("/served");
        repo.svn({S("checkout"), QStringLiteral("svn://127.0.0.1:%1/repo").arg(proxy->port()), served}, repo.root());
        QFile file(served + S("/a.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("three\n");
        file.close();
        openOn(served);
        app->prefs->view->diff_style = S("side-by-side");
    }
    void TearDown() override {
        history_actions.reset();
        SvnMainWindow::TearDown();
        proxy.reset();
        server.reset();
    }

    struct Outcome {
        bool ended = false;
        bool cancelled = false;
    };
    static KsTask<void> runToOutcome(std::function<KsTask<void>()> make, std::shared_ptr<Outcome> outcome,
                                     KsCancelTokenPtr token) {
        // As an operation does: the token is the run's, in every step.
        ksSetRunCancelToken(std::move(token));
        try {
            co_await make();
        } catch (const KsCancelledError &) {
            outcome->cancelled = true;
        }
        outcome->ended = true;
    }
    // Starts the routine as the status bar's operation would: with its token
    // the run's from the first step on.
    std::shared_ptr<Outcome> startWith(const KsCancelTokenPtr &token, std::function<KsTask<void>()> make) {
        auto outcome = std::make_shared<Outcome>();
        KsHandler<> handler([make, outcome, token] { return runToOutcome(make, outcome, token); });
        app->wrapWithThreadSwitcher(std::move(handler), S("test"))();
        return outcome;
    }
    bool servedHasLock() { return hasLock(repo.svn({S("status")}, served)); }

public:
    // The cases of the window: what to select, the entry's routine, and the
    // title of the diff it shows once it has its answer.
    struct Case {
        const char *name;
        std::function<void(SvnSilentServer &)> select;
        std::function<KsTask<void>(SvnSilentServer &)> start;
        const char *title;
    };
    static const std::vector<Case> &cases() {
        static const std::vector<Case> all = {
            {"FileDiff",
             [](SvnSilentServer &t) {
                 t.select(S("svnp"));
                 t.selectRows({S("a.txt")});
                 EXPECT_TRUE(t.actions().enablerTableSvnDiffHeadVsWorking());
             },
             [](SvnSilentServer &t) { return t.actions().tableActionSvnDiffHeadVsWorking(); },
             "Diff HEAD vs. Working a.txt"},
            {"FolderDiff",
             [](SvnSilentServer &t) {
                 t.select(S("svnp"));
                 t.window->setFocusIsIn(S("tree"));
                 EXPECT_TRUE(t.actions().enablerTreeTableSvnDiffHeadVsWorking());
             },
             [](SvnSilentServer &t) { return t.actions().treeTableActionSvnDiffHeadVsWorking(); },
             "Diff Head vs. Working from ."},
            {"HistoryDiff",
             [](SvnSilentServer &t) {
                 t.history.showCommitLogForFile(t.project(), S("a.txt"), t.project()->cmdCommitLogForFile(S("a.txt")));
                 t.history.commits = {0, 1};
                 t.history_actions = t.actionsFor(&t.history, false);
                 EXPECT_TRUE(t.history_actions->enablerTableSvnDiffLogHistory());
             },
             [](SvnSilentServer &t) { return t.history_actions->tableActionSvnDiffLogHistory_Bg(); }, "Diff a.txt"},
        };
        return all;
    }

protected:
    std::unique_ptr<ks_test::SvnServeFixture> server;
    std::unique_ptr<ks_test::SilentProxy> proxy;
    QString served;
    FakeHistoryWindow history;
    std::unique_ptr<SvnMainWindowActions> history_actions;
};

class SvnSilentServerDiff : public SvnSilentServer, public ::testing::WithParamInterface<size_t> {};

TEST_P(SvnSilentServerDiff, TheWindowAnswersWhileTheDiffWaitsAndCancelEndsIt) {
    const Case &c = cases()[GetParam()];
    c.select(*this);
    proxy->goSilent();
    auto token = std::make_shared<KsCancelToken>(S(c.name));
    auto outcome = startWith(token, [this, &c] { return c.start(*this); });
    ASSERT_TRUE(ksWaitFor([&] { return proxy->silentConnections() >= 1; }));
    GapMeter meter;
    ASSERT_TRUE(ksWaitFor([&] { return meter.ticks() >= 20; }));
    meter.stop();
    EXPECT_LT(meter.longest(), meter.bound()) << "the window stood still while the diff waited";
    EXPECT_FALSE(outcome->ended);

    QElapsedTimer cancelling;
    cancelling.start();
    token->cancel();
    ASSERT_TRUE(ksWaitFor([&] { return outcome->ended; }));
    EXPECT_LT(cancelling.elapsed(), 2000);
    EXPECT_TRUE(outcome->cancelled);
    EXPECT_TRUE(diffs.empty());
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
    EXPECT_FALSE(servedHasLock());

    // The next one has its answer.
    proxy->forwardAgain();
    EXPECT_TRUE(run([this, &c] { return c.start(*this); }));
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_EQ(diffs[0].title, S(c.title));
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(Entries, SvnSilentServerDiff, ::testing::Range(size_t(0), size_t(3)),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::string(SvnSilentServer::cases()[info.param].name);
                         });

// The operations that wait on the server, started from their entries: the
// status bar shows them with its Cancel, which ends them.
class SvnSilentServerOperation : public SvnSilentServer, public ::testing::WithParamInterface<size_t> {
public:
    struct OperationCase {
        const char *name;
        std::function<void(SvnSilentServerOperation &)> select;
        const char *menu_entry;
        // The status bar's text, and the one of the "Cancelled" line.
        const char *what;
        // The operation has had its effect on the served working copy.
        std::function<bool(SvnSilentServerOperation &)> done;
    };
    static const std::vector<OperationCase> &operationCases() {
        static const std::vector<OperationCase> all = {
            {"Update",
             [](SvnSilentServerOperation &t) {
                 t.select(S("svnp"));
                 t.window->setFocusIsIn(S("tree"));
             },
             "Update", "Update svnp",
             [](SvnSilentServerOperation &t) { return QFile::exists(t.served + S("/b.txt")); }},
            {"Lock",
             [](SvnSilentServerOperation &t) {
                 // A lock needs a user: the server asks for a login.
                 t.answer = [](QDialog &dialog) {
                     if (auto *login = qobject_cast<KsSvnGetLoginDialog *>(&dialog)) {
                         login->username->setText(S("alice"));
                         login->password->setText(S("right-password"));
                     }
                     return int(QDialog::Accepted);
                 };
                 t.select(S("svnp"));
                 t.selectRows({S("a.txt")});
             },
             "Lock\u2026", "Locking a.txt\u2026",
             [](SvnSilentServerOperation &t) {
                 // The lock token's column of the status.
                 const QByteArray status = t.repo.svn({S("status"), S("a.txt")}, t.served);
                 return status.size() > 5 && status[5] == 'K';
             }},
        };
        return all;
    }
};

TEST_P(SvnSilentServerOperation, TheWindowAnswersAndTheStatusBarsCancelEndsIt) {
    const OperationCase &c = operationCases()[GetParam()];
    repo.commitFile(S("b.txt"), "new\n");
    c.select(*this);
    QAction *entry = menuEntry(S("&Svn Actions"), S(c.menu_entry));
    ASSERT_TRUE(entry && entry->isEnabled());
    proxy->goSilent();
    entry->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return proxy->silentConnections() >= 1; }));
    EXPECT_TRUE(window->status_cancel->isVisible());
    EXPECT_EQ(window->status_operation->text(), S(c.what));
    // Nothing else that changes the working copy starts behind it.
    ASSERT_TRUE(ksWaitFor([&] { return !menuEntry(S("&Svn Actions"), S("Cleanup"))->isEnabled(); }));
    EXPECT_FALSE(menuEntry(S("&Svn Actions"), S("Update"))->isEnabled());
    GapMeter meter;
    ASSERT_TRUE(ksWaitFor([&] { return meter.ticks() >= 20; }));
    meter.stop();
    EXPECT_LT(meter.longest(), meter.bound()) << "the window stood still while the operation waited";

    QElapsedTimer cancelling;
    cancelling.start();
    window->status_cancel->click();
    const QString cancelled = S("Cancelled: ") + S(c.what);
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(cancelled); }));
    EXPECT_LT(cancelling.elapsed(), 2000);
    idle();
    EXPECT_FALSE(window->status_cancel->isVisible());
    EXPECT_FALSE(ksScmOperationRuns(served));
    EXPECT_FALSE(servedHasLock());
    EXPECT_FALSE(c.done(*this));
    for (const auto &[level, message] : logged->records)
        EXPECT_FALSE(message.contains(S("Traceback"))) << s(message);
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));

    // The next one works once the server answers again.
    proxy->forwardAgain();
    c.select(*this);
    entry = menuEntry(S("&Svn Actions"), S(c.menu_entry));
    ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); }));
    entry->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return c.done(*this); })) << s(errors().join(u'\n'));
    idle();
    EXPECT_FALSE(servedHasLock());
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(Entries, SvnSilentServerOperation, ::testing::Range(size_t(0), size_t(2)),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::string(SvnSilentServerOperation::operationCases()[info.param].name);
                         });

}  // namespace
