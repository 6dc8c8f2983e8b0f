// Subversion against an svnserve that has stopped answering (behind a proxy
// that goes silent): the library's requests wait on the worker while the
// window answers, and a cancel ends them, leaving no working-copy lock.
#include "tests/svn/ks_svn_window_support.h"

#include "tests/support/ks_held_tool.h"
#include "tests/support/ks_silent_proxy.h"

#include "svn/ks_svn_annotate.h"
#include "svn/ks_svn_commit_dialog.h"
#include "svn/ks_svn_register_windows.h"
#include "svn/ks_svn_log_history_view.h"
#include "svn/ks_svn_login_dialog.h"

#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_table_view.h"
#include "shell/ks_scm_wizard.h"
#include "shell/ks_scm_wizard_add.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_task.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>

#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// A listening socket on 127.0.0.1 that never accepts, its queue filled by
// connections of its own: the kernel drops every further connect's SYN, so
// a client's connect() waits for minutes.
class FullListenQueue {
public:
    FullListenQueue() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_listen, 0) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length))
            return;
        // A backlog of 0 holds one connection; a few more make sure.
        for (int i = 0; i < 4; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            (void)::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_fillers.push_back(filler);
        }
        m_port = ntohs(address.sin_port);
    }
    ~FullListenQueue() {
        for (int fd : m_fillers)
            ::close(fd);
        if (m_listen >= 0)
            ::close(m_listen);
    }
    FullListenQueue(const FullListenQueue &) = delete;
    FullListenQueue &operator=(const FullListenQueue &) = delete;
    // 0 when the socket could not listen.
    int port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

// Whether the thread blocks in connect().
bool inConnect(long thread_id) {
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(thread_id));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll().split(' ').value(0).toLong() == SYS_connect;
}

// The threads of the process that block in connect().
int threadsInConnect() {
    int n = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        n += inConnect(task.toLong());
    return n;
}

TEST(SvnSilentServerClient, ACancelEndsAConnectTheServerNeverAnswers) {
    ks_test::SvnRepoFixture repo;
    FullListenQueue server;
    ASSERT_NE(server.port(), 0);
    const KsSvnPath url = ksSvnCanonical(QStringLiteral("svn://127.0.0.1:%1/repo/a.txt").arg(server.port()));
    // The thread may outlive a failed test: what it uses is shared with it.
    struct Run {
        std::unique_ptr<KsSvnClient> client;
        KsCancelTokenPtr token = std::make_shared<KsCancelToken>(S("cat"));
        std::atomic<long> thread_id{0};
        std::atomic<bool> ended{false}, cancelled{false};
        QString failure;
    };
    auto run = std::make_shared<Run>();
    run->client = ksSvnMakeClient({}, repo.configDir());
    std::thread worker([run, url] {
        run->thread_id = long(::syscall(SYS_gettid));
        KsCancelScope scope(run->token);
        try {
            run->client->cat(url, KsSvnRevision::head());
        } catch (const KsCancelledError &e) {
            run->cancelled = e.message() == u"cat";
        } catch (const KsSvnError &e) {
            run->failure = e.message();
        } catch (...) {
            run->failure = S("another failure");
        }
        run->ended = true;
    });
    ASSERT_TRUE(ksWaitFor([&] { return run->thread_id && inConnect(run->thread_id); })) << s(run->failure);
    QElapsedTimer cancelling;
    cancelling.start();
    run->token->cancel();
    const bool ended = ksWaitFor([&] { return run->ended.load(); });
    if (!ended) {
        worker.detach();
        FAIL() << "the cancel did not end the connect";
    }
    worker.join();
    EXPECT_LT(cancelling.elapsed(), 2000);
    EXPECT_TRUE(run->cancelled) << s(run->failure);
}

// The main window on a working copy checked out through the proxy.
class SvnSilentServer : public SvnMainWindow {
protected:
    void SetUp() override {
        SvnMainWindow::SetUp();
        repo.commitFile(S("a.txt"), "one\n", S("r1"));
        repo.commitFile(S("a.txt"), "two\n", S("r2"));
        repo.commitFile(S("sub/b.txt"), "b\n", S("r3"));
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
        ksSvnWindows().info_dialog = [this](KsScmApp *, QWidget *, const QString &path, const QString &,
                                            const KsSvnInfo &) { informed << path; };
        ksSvnWindows().log_history_view = [this](KsScmApp *, const QString &) -> KsSvnLogHistoryWindow * {
            histories.push_back(std::make_unique<FakeHistoryWindow>());
            return histories.back().get();
        };
        ksSvnWindows().properties_dialog = [this](KsScmApp *, QWidget *, const QString &path,
                                                  const QMap<QString, QByteArray> &, bool) {
            asked_properties << path;
            EXPECT_FALSE(ksScmOperationRuns(served)) << "the properties dialog opened within the operation";
            // The worker is busy when the dialog's answer is applied.
            if (const auto gate = std::exchange(dialog_gate, nullptr))
                app->backgroundWork()->runInBackground([gate] { gate->wait(); });
            return property_change;
        };
    }
    void TearDown() override {
        delete history.data();
        histories.clear();
        for (KsSvnAnnotateView *view : annotations())
            delete view;
        SvnMainWindow::TearDown();
        proxy.reset();
        server.reset();
    }

    bool servedHasLock() { return hasLock(repo.svn({S("status")}, served)); }
    QList<KsSvnAnnotateView *> annotations() const {
        QList<KsSvnAnnotateView *> views;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *view = qobject_cast<KsSvnAnnotateView *>(w))
                views << view;
        return views;
    }
    // The working copy's a.txt has the property that the dialog sets.
    bool marked() {
        const QByteArray listed = repo.svn({S("proplist"), S("-v"), S("a.txt")}, served);
        return listed.contains("ks:mark") && listed.contains("held");
    }
    void expectNoTraceback() {
        for (const auto &[level, message] : logged->records)
            EXPECT_FALSE(message.contains(S("Traceback"))) << s(message);
    }
    int countLogged(const QString &message) const {
        int n = 0;
        for (const auto &[level, text] : logged->records)
            n += text == message;
        return n;
    }

    // The project's history window on a.txt, as its history entry opens it.
    KsSvnLogHistoryView *historyWindow() {
        if (!history) {
            history = new KsSvnLogHistoryView(app, S("Commit Log for svnp:a.txt"));
            history->showCommitLogForFile(project(), S("a.txt"), project()->cmdCommitLogForFile(S("a.txt")));
            history->show();
        }
        return history;
    }
    void selectCommits(const std::vector<int> &rows) {
        KsSvnLogHistoryView *view = historyWindow();
        view->log_table->clearSelection();
        for (int row : rows)
            view->log_table->selectionModel()->select(view->log_model->index(row, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QAction *historyDiff() {
        for (QToolBar *bar : historyWindow()->findChildren<QToolBar *>())
            if (bar->windowTitle() == S("svn info"))
                for (QAction *action : bar->actions())
                    if (action->text() == S("Diff"))
                        return action;
        return nullptr;
    }

public:
    // What holds the read: the server that went silent, or, for a read of
    // the working copy alone, the worker busy with an earlier job, either
    // from the start or from the properties dialog on (the change it
    // applies waits).
    enum class Hold { server, worker, dialog };
    // What the read shows once it has its answer.
    enum class Shows { diff, information, history, annotation, properties, property_set };
    // The cases of the reads: what to select, the window's own entry, what
    // holds it, and what it shows once it has its answer.
    struct Case {
        const char *name;
        std::function<void(SvnSilentServer &)> select;
        std::function<QAction *(SvnSilentServer &)> entry;
        Hold hold;
        const char *what;
        Shows shows;
        // A diff's or an annotation's title, or the path an information
        // window, a history or a properties dialog shows.
        const char *shown;
        bool escape = false;
        // The dialogs that it asks before the hold.
        int asked = 0;
    };
    static const std::vector<Case> &cases() {
        static const auto main_entry = [](const char *text) {
            return [text](SvnSilentServer &t) { return t.menuEntry(S("&Svn Information"), S(text)); };
        };
        static const auto table = [](SvnSilentServer &t) {
            t.select(S("svnp"));
            t.selectRows({S("a.txt")});
            t.window->setFocusIsIn(S("table"));
        };
        // The focus first: the selection's enabler pass then reads the tree.
        static const auto tree = [](SvnSilentServer &t) {
            t.window->setFocusIsIn(S("tree"));
            t.select(S("svnp"), S("sub"));
            t.select(S("svnp"));
        };
        // The history's options are taken as they are; no operation shows
        // while the dialog is open.
        static const auto accept = [](SvnSilentServer &t) {
            t.answer = [&t](QDialog &) {
                EXPECT_FALSE(ksScmOperationRuns(t.served)) << "the options dialog opened within the operation";
                return int(QDialog::Accepted);
            };
        };
        static const auto accepting = [](auto then) {
            return [then](SvnSilentServer &t) {
                accept(t);
                then(t);
            };
        };
        // The project's tags are the served root's copies: finding them asks
        // the server before the options dialog.
        static const auto with_tags = [](SvnSilentServer &t) {
            t.record->tags_url = QStringLiteral("svn://127.0.0.1:%1/repo").arg(t.proxy->port());
            accept(t);
            table(t);
        };
        static const auto marking = [](SvnSilentServer &t) {
            t.property_change = std::vector<KsSvnPropertyChange>{{true, S("ks:mark"), "held"}};
            table(t);
        };
        static const std::vector<Case> all = {
            {"FileDiff", table, main_entry("Diff HEAD vs. Working"), Hold::server, "Diff svnp", Shows::diff,
             "Diff HEAD vs. Working a.txt"},
            {"FileDiffByEscape", table, main_entry("Diff HEAD vs. Working"), Hold::server, "Diff svnp", Shows::diff,
             "Diff HEAD vs. Working a.txt", true},
            {"FolderDiff", tree, main_entry("Diff HEAD vs. Working"), Hold::server, "Diff svnp", Shows::diff,
             "Diff Head vs. Working from ."},
            {"HistoryDiffOfTwoRevisions",
             [](SvnSilentServer &t) {
                 t.selectCommits({0, 1});
                 t.historyWindow()->setFocusIsIn(S("commits"));
             },
             [](SvnSilentServer &t) { return t.historyDiff(); }, Hold::server, "Diff svnp", Shows::diff, "Diff a.txt"},
            {"HistoryDiffOfAChangedFile",
             [](SvnSilentServer &t) {
                 t.selectCommits({0});
                 KsSvnLogHistoryView *view = t.historyWindow();
                 view->changes_table->selectionModel()->select(
                     view->changes_model->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                 view->setFocusIsIn(S("changes"));
             },
             [](SvnSilentServer &t) { return t.historyDiff(); }, Hold::server, "Diff svnp", Shows::diff, "Diff /a.txt"},
            {"TreeInformation", tree, main_entry("Information"), Hold::worker, "Information svnp", Shows::information,
             "."},
            {"TableInformation", table, main_entry("Information"), Hold::worker, "Information svnp", Shows::information,
             "a.txt"},
            {"TreeHistory", accepting(tree), main_entry("Log History"), Hold::server, "History svnp", Shows::history,
             ".", false, 1},
            {"TableHistory", accepting(table), main_entry("Log History"), Hold::server, "History svnp", Shows::history,
             "a.txt", false, 1},
            {"TableHistoryTags", with_tags, main_entry("Log History"), Hold::server, "History svnp", Shows::history,
             "a.txt"},
            {"Annotate", table, main_entry("Annotate"), Hold::server, "Annotate svnp", Shows::annotation,
             "Annotation of a.txt"},
            {"TreeProperties", tree, main_entry("Properties"), Hold::worker, "Properties svnp", Shows::properties, "."},
            {"TableProperties", table, main_entry("Properties"), Hold::worker, "Properties svnp", Shows::properties,
             "a.txt"},
            {"TablePropertySet", marking, main_entry("Properties"), Hold::dialog, "Properties svnp",
             Shows::property_set, "a.txt"},
        };
        return all;
    }
    // Whether the read has shown its answer.
    bool shown(const Case &c) {
        switch (c.shows) {
        case Shows::diff:
            return diffs.size() == 1 && diffs[0].title == S(c.shown);
        case Shows::information:
            return informed == QStringList{S(c.shown)};
        case Shows::history:
            return histories.size() == 1 && histories[0]->filled == 1 && histories[0]->filename == S(c.shown);
        case Shows::annotation: {
            const QList<KsSvnAnnotateView *> views = annotations();
            return views.size() == 1 && views[0]->windowTitle() == S(c.shown);
        }
        case Shows::properties:
            return asked_properties == QStringList{S(c.shown)};
        case Shows::property_set:
            return marked();
        }
        return false;
    }

protected:
    std::unique_ptr<ks_test::SvnServeFixture> server;
    std::unique_ptr<ks_test::SilentProxy> proxy;
    QString served;
    QPointer<KsSvnLogHistoryView> history;
    QStringList informed;
    std::vector<std::unique_ptr<FakeHistoryWindow>> histories;
    QStringList asked_properties;
    std::optional<std::vector<KsSvnPropertyChange>> property_change;
    std::shared_ptr<ks_test::Gate> dialog_gate;
};

class SvnSilentServerRead : public SvnSilentServer, public ::testing::WithParamInterface<size_t> {};

TEST_P(SvnSilentServerRead, TheStatusBarShowsTheHeldReadAndItsCancelEndsIt) {
    const Case &c = cases()[GetParam()];
    c.select(*this);
    QAction *entry = c.entry(*this);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); }));
    auto gate = std::make_shared<ks_test::Gate>();
    // A failed check must not leave the worker held for the next test.
    const std::unique_ptr<ks_test::Gate, void (*)(ks_test::Gate *)> opened_at_end(gate.get(),
                                                                                  [](ks_test::Gate *g) { g->open(); });
    switch (c.hold) {
    case Hold::server:
        proxy->goSilent();
        break;
    case Hold::worker:
        app->backgroundWork()->runInBackground([gate] { gate->wait(); });
        break;
    case Hold::dialog:
        dialog_gate = gate;
        break;
    }
    logged->records.clear();
    dialogs.clear();
    const quint64 calls_before = ksSvnCallsMadeOnGuiThread();
    entry->trigger();
    if (c.hold == Hold::server) {
        ASSERT_TRUE(ksWaitFor([&] { return proxy->silentConnections() >= 1; }));
    }
    ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
    EXPECT_EQ(window->status_operation->text(), S(c.what));
    EXPECT_TRUE(ksScmOperationRuns(served));
    // Nothing that changes the working copy starts behind it.
    EXPECT_TRUE(ksWaitFor([&] { return !menuEntry(S("&Svn Actions"), S("Update"))->isEnabled(); }));
    {
        // What the start of the operation posted (the windows' enabler
        // passes) runs first: it is work, not a wait on the library.
        GapMeter settling;
        ASSERT_TRUE(ksWaitFor([&] { return settling.ticks() >= 5; }));
    }
    EXPECT_LT(ks_test::longestGapWhileHeld(), ks_test::gapBoundOf(ks_test::kHoldMs))
        << "the window stood still while the read waited";
    EXPECT_EQ(ksSvnCallsMadeOnGuiThread(), calls_before);

    QElapsedTimer cancelling;
    cancelling.start();
    if (c.escape)
        QTest::keyClick(window, Qt::Key_Escape);
    else
        window->status_cancel->click();
    // A read held behind the worker ends once the worker comes to it.
    gate->open();
    const QString cancelled = S("Cancelled: ") + S(c.what);
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(cancelled); }));
    EXPECT_LT(cancelling.elapsed(), 2000);
    idle();
    EXPECT_EQ(countLogged(cancelled), 1);
    EXPECT_FALSE(window->status_cancel->isVisible());
    EXPECT_FALSE(ksScmOperationRuns(served));
    EXPECT_TRUE(diffs.empty());
    EXPECT_TRUE(informed.isEmpty());
    EXPECT_TRUE(histories.empty());
    EXPECT_TRUE(annotations().isEmpty());
    EXPECT_FALSE(shown(c));
    EXPECT_EQ(dialogs.size(), c.asked) << s(dialogs.join(u' '));
    expectNoTraceback();
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
    EXPECT_FALSE(servedHasLock());

    // The next one has its answer.
    proxy->forwardAgain();
    c.select(*this);
    entry = c.entry(*this);
    ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); }));
    entry->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return shown(c); })) << s(errors().join(u'\n'));
    idle();
    EXPECT_FALSE(ksScmOperationRuns(served));
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(Entries, SvnSilentServerRead, ::testing::Range(size_t(0), SvnSilentServer::cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::string(SvnSilentServer::cases()[info.param].name);
                         });

// A diff whose connection the server drops is an ordinary failure: the
// library's words in one line, no traceback, no window.
class SvnDroppedServerDiff : public SvnSilentServer {};

TEST_F(SvnDroppedServerDiff, IsLoggedInTheLibrarysWords) {
    for (const char *name : {"FileDiff", "FolderDiff"}) {
        const Case *found = nullptr;
        for (const Case &c : cases())
            if (std::string(c.name) == name)
                found = &c;
        ASSERT_NE(found, nullptr) << name;
        const Case &c = *found;
        c.select(*this);
        QAction *entry = c.entry(*this);
        ASSERT_NE(entry, nullptr) << name;
        ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); })) << name;
        // Silent for a moment, then every held connection is closed.
        proxy->goSilent(500);
        logged->records.clear();
        diffs.clear();
        entry->trigger();
        ASSERT_TRUE(ksWaitFor([&] { return !errors().isEmpty() && !ksScmOperationRuns(served); }, 60000)) << name;
        idle();
        const QStringList said = errors();
        EXPECT_FALSE(said.isEmpty()) << name;
        for (const QString &line : said) {
            EXPECT_FALSE(line.contains(S("foregroundProcess function failed"))) << name << ": " << s(line);
            EXPECT_FALSE(line.contains(S("Traceback"))) << name << ": " << s(line);
        }
        expectNoTraceback();
        EXPECT_TRUE(diffs.empty()) << name;
        proxy->forwardAgain();
    }
}

// The checkout and the check-in wait on the server in the middle of work
// that writes the working copy: the status bar's Cancel ends them, leaves
// no lock and no half project, and the next try works.
class SvnSilentServerWrite : public SvnSilentServer {
protected:
    // A routine started as an entry starts it; its end is marked.
    std::shared_ptr<bool> start(std::function<KsTask<void>()> make) {
        auto done = std::make_shared<bool>(false);
        KsHandler<> handler([make, done] { return ksRunAndMark(make, done); });
        app->wrapWithThreadSwitcher(std::move(handler), S("test"))();
        return done;
    }
    // The held operation shows as what; its Cancel ends it in time, with
    // one line and no failure.
    // held: the operation waits on the server (by default: the proxy holds
    // a silent connection).
    void cancelThroughTheStatusBar(const QString &what, const std::function<bool()> &held = {}) {
        if (held) {
            ASSERT_TRUE(ksWaitFor(held));
        } else {
            ASSERT_TRUE(ksWaitFor([&] { return proxy->silentConnections() >= 1; }));
        }
        ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
        EXPECT_EQ(window->status_operation->text(), what);
        QElapsedTimer cancelling;
        cancelling.start();
        window->status_cancel->click();
        const QString cancelled = S("Cancelled: ") + what;
        ASSERT_TRUE(ksWaitFor([&] { return logged->has(cancelled); }));
        EXPECT_LT(cancelling.elapsed(), 2000);
        idle();
        EXPECT_EQ(countLogged(cancelled), 1);
        EXPECT_FALSE(window->status_cancel->isVisible());
        expectNoTraceback();
        EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
    }
};

// A server that went silent, and one that never answers the connect.
class SvnSilentServerCheckout : public SvnSilentServerWrite, public ::testing::WithParamInterface<bool> {};

TEST_P(SvnSilentServerCheckout, ACancelledCheckoutRegistersNoProjectAndKeepsTheFolder) {
    const bool never_connects = GetParam();
    FullListenQueue full;
    ASSERT_NE(full.port(), 0);
    const QString target = repo.root() + S("/fetched");
    ASSERT_TRUE(QDir().mkpath(target));
    QFile mine(target + S("/mine.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("the user's\n");
    mine.close();
    const QString served_url = QStringLiteral("svn://127.0.0.1:%1/repo").arg(proxy->port());
    KsScmAddProjectRequest request{
        KsScmAddProjectWizard::action_clone,
        S("svn"),
        S("fetched"),
        target,
        never_connects ? QStringLiteral("svn://127.0.0.1:%1/repo").arg(full.port()) : served_url,
        nullptr};
    if (!never_connects)
        proxy->goSilent();
    auto added = std::make_shared<bool>(true);
    const int connecting = threadsInConnect();
    auto done = start([this, request, added] { return cloneProject(app, window, request, added.get()); });
    std::function<bool()> held;
    if (never_connects)
        held = [connecting] { return threadsInConnect() > connecting; };
    cancelThroughTheStatusBar(S("Checkout fetched"), held);
    ASSERT_TRUE(ksWaitFor([&] { return *done; }));
    idle();
    EXPECT_FALSE(*added);
    EXPECT_EQ(app->prefs->getProjectByPath(target), nullptr);
    EXPECT_TRUE(QFile::exists(target + S("/mine.txt")));
    // The cancel came while the library waited for the connect or the
    // server's greeting: the folder is as the user left it, with no working copy to unlock.
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{S("mine.txt")});

    proxy->forwardAgain();
    request.url = served_url;
    done = start([this, request, added] { return cloneProject(app, window, request, added.get()); });
    ASSERT_TRUE(ksWaitFor([&] { return *done; }));
    idle();
    EXPECT_TRUE(*added);
    EXPECT_NE(app->prefs->getProjectByPath(target), nullptr);
    QFile fetched(target + S("/a.txt"));
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), QByteArray("two\n"));
    EXPECT_TRUE(QFile::exists(target + S("/mine.txt")));
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(Servers, SvnSilentServerCheckout, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "NeverConnects" : "GoesSilent");
                         });

TEST_F(SvnSilentServerWrite, ACancelledCheckInKeepsTheWindowAndTheChange) {
    std::unique_ptr<FakeCommitWindow> commit;
    ksSvnWindows().commit_window = [&](KsScmApp *, std::shared_ptr<SvnProject> p) -> KsSvnCommitWindow * {
        commit = std::make_unique<FakeCommitWindow>();
        commit->svn_project = std::move(p);
        return commit.get();
    };
    // The selection's enabler pass sees the stand-in.
    select(S("svnp"), S("sub"));
    select(S("svnp"));
    QAction *entry = menuEntry(S("&Svn Actions"), S("Checkin\u2026"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); }));
    entry->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return commit && commit->shown == 1; }));
    idle();
    commit->message = S("held");
    commit->included = {S("a.txt")};
    proxy->goSilent();
    logged->records.clear();
    commit->commitAccepted();
    cancelThroughTheStatusBar(S("Check in svnp"));
    EXPECT_FALSE(commit->running);
    EXPECT_EQ(commit->closed, 0);
    EXPECT_FALSE(servedHasLock());
    EXPECT_EQ(svnStatus(S("a.txt"), served), S("M"));

    // The same window's OK commits once the server answers again.
    proxy->forwardAgain();
    commit->commitAccepted();
    ASSERT_TRUE(ksWaitFor([&] { return commit->closed == 1; })) << s(errors().join(u'\n'));
    idle();
    EXPECT_TRUE(logged->has(S("Committed \"held\" as r4")));
    EXPECT_EQ(svnStatus(S("a.txt"), served), S(""));
    EXPECT_FALSE(servedHasLock());
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

// Esc in the check-in window, from its message editor, cancels the check-in
// that waits on a silent server; the worker is free again, and the same
// window's OK checks in once the server answers.
TEST_F(SvnSilentServerWrite, EscInTheCheckInWindowCancelsItsCheckIn) {
    // The real check-in window; the fixture puts the stand-ins back after.
    ksSvnRegisterWindows();
    select(S("svnp"), S("sub"));
    select(S("svnp"));
    QAction *entry = menuEntry(S("&Svn Actions"), S("Checkin\u2026"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); }));
    entry->trigger();
    QPointer<KsSvnCommitDialog> commit;
    ASSERT_TRUE(ksWaitFor([&] {
        if (app->hasSingleton(SvnMainWindowActions::commit_key))
            commit = dynamic_cast<KsSvnCommitDialog *>(app->getSingleton(SvnMainWindowActions::commit_key));
        return commit && commit->getAllCommitIncludedFiles() == QStringList{S("a.txt")};
    }));
    idle();
    commit->message->setPlainText(S("held"));
    proxy->goSilent();
    logged->records.clear();
    ASSERT_TRUE(ksWaitFor([&] { return commit->ok_button->isEnabled(); }));
    const quint64 built_here = commit->table_view->table_model->rowsBuiltOnGuiThread();
    commit->ok_button->click();
    ASSERT_TRUE(ksWaitFor([&] { return proxy->silentConnections() >= 1; }));
    ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));

    commit->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(commit));
    commit->message->setFocus();
    QTest::keyClick(commit->message, Qt::Key_Escape);
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(S("Cancelled: Check in svnp")); }));
    idle();
    EXPECT_FALSE(window->status_cancel->isVisible());
    ASSERT_TRUE(commit) << "the cancel closed the window";
    EXPECT_EQ(app->getSingleton(SvnMainWindowActions::commit_key), commit.data());
    EXPECT_FALSE(servedHasLock());
    EXPECT_EQ(svnStatus(S("a.txt"), served), S("M"));
    // The window that stays follows the rescan with its rows built on the
    // worker.
    EXPECT_EQ(commit->table_view->table_model->rowsBuiltOnGuiThread(), built_here);
    expectNoTraceback();

    proxy->forwardAgain();
    ASSERT_TRUE(ksWaitFor([&] { return commit && commit->ok_button->isEnabled(); }));
    commit->ok_button->click();
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(S("Committed \"held\" as r4")); })) << s(errors().join(u'\n'));
    idle();
    EXPECT_EQ(svnStatus(S("a.txt"), served), S(""));
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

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
    const quint64 calls_before = ksSvnCallsMadeOnGuiThread();
    entry->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return proxy->silentConnections() >= 1; }));
    EXPECT_TRUE(window->status_cancel->isVisible());
    EXPECT_EQ(window->status_operation->text(), S(c.what));
    // Nothing else that changes the working copy starts behind it.
    ASSERT_TRUE(ksWaitFor([&] { return !menuEntry(S("&Svn Actions"), S("Cleanup"))->isEnabled(); }));
    EXPECT_FALSE(menuEntry(S("&Svn Actions"), S("Update"))->isEnabled());
    EXPECT_LT(ks_test::longestGapWhileHeld(), ks_test::gapBoundOf(ks_test::kHoldMs))
        << "the window stood still while the operation waited";
    EXPECT_EQ(ksSvnCallsMadeOnGuiThread(), calls_before);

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
