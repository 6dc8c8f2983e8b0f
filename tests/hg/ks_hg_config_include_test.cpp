// A repository whose configuration includes a FIFO, a device or a folder:
// the program's own look at the configuration never waits on it nor reads
// it; hg does with it what hg does (waits for a writer of the FIFO, runs
// out of memory on the device, refuses the folder); and the operation's
// Cancel ends a server that hg's read holds.
#include "tests/hg/ks_hg_window_fixture.h"
#include "tests/support/ks_child_servers.h"
#include "tests/support/ks_fifo_writer.h"

#include "hg/ks_hg_status_view.h"

#include "shell/ks_scm_operation.h"

#include "foundation/ks_cancel.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <thread>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ks_test::ksWaitFor;

bool anotherServerRuns(pid_t than) {
    for (const ks_test::KsChildServer &server : ks_test::hgServersRunning())
        if (server.pid != than)
            return true;
    return false;
}

QList<QByteArray> words(std::initializer_list<const char *> list) {
    QList<QByteArray> out;
    for (const char *w : list)
        out.append(QByteArray(w));
    return out;
}

// Whether a command or the opening of its connection starts the server
// that hg's read of the FIFO holds, the cancel ends it.
TEST(HgConfigInclude, ACancelEndsTheServerThatAFifoItIncludesHolds) {
    for (const bool opening : {false, true}) {
        SCOPED_TRACE(opening ? "opening the connection" : "a command");
        KsHgFixture fx;
        const QString repo = fx.newRepo();
        const QByteArray fifo = QFile::encodeName(fx.root() + QStringLiteral("/held.fifo"));
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        KsHgClient::Options options;
        options.repository = repo;
        options.extra_environ = fx.environment();
        KsHgClient client(options);
        pid_t first = 0;
        if (!opening) {
            ASSERT_EQ(client.run(words({"root"})).exit_code, 0);
            first = client.serverPid();
        }
        fx.write(repo, QStringLiteral(".hg/hgrc"), "%include " + fifo + "\n");

        const auto token = std::make_shared<KsCancelToken>(QStringLiteral("Held start"));
        enum Outcome { running, cancelled, failed, done };
        std::atomic<Outcome> outcome{running};
        std::thread command([&] {
            const KsCancelScope scope(token);
            try {
                if (opening)
                    client.open();
                else
                    client.run(words({"root"}));
                outcome = done;
            } catch (const KsCancelledError &) {
                outcome = cancelled;
            } catch (...) {
                outcome = failed;
            }
        });
        // hg waits for a writer of the FIFO.
        EXPECT_TRUE(ksWaitFor([&] { return anotherServerRuns(first); })) << "no new server: the look waits";
        token->cancel();
        const bool ended = ksWaitFor([&] { return outcome != running; });
        if (!ended) {
            // A writer lets it go on, to end the test.
            const ks_test::KsFifoWriter writer(fifo, {});
            ksWaitFor([&] { return outcome != running; });
        }
        command.join();
        EXPECT_TRUE(ended);
        EXPECT_EQ(outcome.load(), cancelled);
        EXPECT_FALSE(client.isOpen());
        EXPECT_TRUE(ksWaitFor([] { return ks_test::hgServersRunning().empty(); }));
    }
}

// An include through a link that leads nowhere yet: once its target is
// made, in another folder, the next command's server reads it.
TEST(HgConfigInclude, ADanglingLinkMadeRealIsReadByTheNextCommand) {
    const struct {
        const char *what;
        bool relative;
        bool target_folder_exists;
    } cases[] = {
        {"an absolute link", false, true},
        {"a relative link", true, true},
        {"a link into a folder not made yet", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KsHgFixture fx;
        const QString repo = fx.newRepo();
        const QString links = fx.root() + QStringLiteral("/links");
        const QString targets = fx.root() + QStringLiteral("/targets");
        QDir().mkpath(links);
        if (c.target_folder_exists)
            QDir().mkpath(targets);
        const QString target = targets + QStringLiteral("/extra.rc");
        const QString link = links + QStringLiteral("/extra.rc");
        ASSERT_TRUE(QFile::link(c.relative ? QStringLiteral("../targets/extra.rc") : target, link));
        fx.write(repo, QStringLiteral(".hg/hgrc"), "%include " + QFile::encodeName(link) + "\n");
        KsHgClient::Options options;
        options.repository = repo;
        options.extra_environ = fx.environment();
        KsHgClient client(options);
        const QList<QByteArray> ask = words({"config", "ui.username"});
        EXPECT_EQ(client.run(ask).output.trimmed(), QByteArray("Test User <test@example.com>"));

        QDir().mkpath(targets);
        QFile made(target);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("[ui]\nusername = Made Later <later@example.com>\n");
        made.close();
        EXPECT_EQ(client.run(ask).output.trimmed(), QByteArray("Made Later <later@example.com>"));
    }
}

class HgConfigIncludeWindow : public HgWindowBase {
protected:
    void SetUp() override {
        HgWindowBase::SetUp();
        const QString source = hgfx.newRepo(QStringLiteral("source"));
        hgfx.write(source, QStringLiteral("a.txt"), "one\n");
        hgfx.commitAll(source, QStringLiteral("base"));
        repo = hgfx.root() + QStringLiteral("/wc");
        hgfx.hg(hgfx.root(), {QStringLiteral("clone"), QStringLiteral("-q"), source, repo});
        paths = "[paths]\ndefault = " + source.toUtf8() + "\n";
        fifo = QFile::encodeName(hgfx.root() + QStringLiteral("/held.fifo"));
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        folder = QFile::encodeName(hgfx.root() + QStringLiteral("/a-folder"));
        QDir().mkpath(QFile::decodeName(folder));
        // hg reads a device without end until its memory runs out: here,
        // soon.
        const QString wrapper = hgfx.root() + QStringLiteral("/hg");
        QFile script(wrapper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nulimit -v 1500000\nexec '" +
                     QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("hg"))) + "' \"$@\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        ksHgSetProgram(wrapper);
        addHg(QStringLiteral("wc"), repo);
        open();
        saved_top = app->top_window;
        app->top_window = window;
        select(QStringLiteral("wc"));
        window->setFocusIsIn(QStringLiteral("tree"));
    }
    void TearDown() override {
        HgWindowBase::TearDown();
        app->top_window = saved_top;
        ksHgSetProgram({});
    }

    void status() {
        QAction *entry = menuEntry(QStringLiteral("&Hg Information"), QStringLiteral("Status"));
        ASSERT_TRUE(entry && entry->isEnabled());
        entry->trigger();
    }
    bool statusShown() const {
        for (KsHgStatusView *view : ks_test::trackedWindows<KsHgStatusView>())
            if (view->isVisible() && view->windowTitle() == QStringLiteral("Status for wc"))
                return true;
        return false;
    }
    bool loggedWith(const QString &words) const {
        for (const auto &record : logged->records)
            if (record.second.contains(words))
                return true;
        return false;
    }

    QString repo;
    QByteArray paths, fifo, folder;
    QPointer<QWidget> saved_top;
};

// The first Status finds the server of the scan, whose configuration
// changed; the second opens the connection anew.
TEST_F(HgConfigIncludeWindow, StatusWithAFifoIncludedWaitsForHgAndItsCancelEndsIt) {
    hgfx.write(repo, QStringLiteral(".hg/hgrc"), paths + "%include " + fifo + "\n");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const std::vector<ks_test::KsChildServer> before = ks_test::hgServersRunning();
        status();
        // hg itself waits on the FIFO, not the program's look at it.
        const bool hg_waits = ksWaitFor([&] { return anotherServerRuns(before.empty() ? 0 : before.front().pid); });
        EXPECT_TRUE(hg_waits) << "no server started: the look waits on the FIFO";
        ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
        EXPECT_EQ(window->status_operation->text(), QStringLiteral("Status wc"));
        window->status_cancel->click();
        const bool cancelled = ksWaitFor([&] {
            return std::count_if(logged->records.begin(), logged->records.end(), [](const auto &record) {
                       return record.second == QStringLiteral("Cancelled: Status wc");
                   }) == round;
        });
        EXPECT_TRUE(cancelled) << logText();
        EXPECT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(repo); }));
        EXPECT_TRUE(ksWaitFor([] { return ks_test::hgServersRunning().empty(); }));
        EXPECT_FALSE(statusShown());
        if (!cancelled)
            break;
    }

    // With a writer, hg reads what it writes, and Status shows its answers.
    const ks_test::KsFifoWriter writer(fifo, "[ui]\n");
    idle();
    status();
    EXPECT_TRUE(ksWaitFor([&] { return statusShown(); })) << logText();
    idle();
}

// hg's own words for what it cannot read, and the window goes on.
TEST_F(HgConfigIncludeWindow, StatusWithADeviceOrAFolderIncludedEndsWithHgsWords) {
    const struct {
        const char *what;
        QByteArray include;
        QString hg_says;
    } cases[] = {
        {"a device without end", "/dev/zero", QStringLiteral("out of memory")},
        {"a folder", folder, QStringLiteral("(Is a directory)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        hgfx.write(repo, QStringLiteral(".hg/hgrc"), paths + "%include " + c.include + "\n");
        status();
        EXPECT_TRUE(ksWaitFor([&] { return loggedWith(c.hg_says); })) << logText();
        idle();
        EXPECT_FALSE(ksScmOperationRuns(repo));
        EXPECT_FALSE(statusShown());
        // Without the include, Status answers.
        hgfx.write(repo, QStringLiteral(".hg/hgrc"), paths);
        status();
        EXPECT_TRUE(ksWaitFor([&] { return statusShown(); })) << logText();
        idle();
        for (KsHgStatusView *view : ks_test::trackedWindows<KsHgStatusView>())
            view->close();
        idle();
    }
}

}  // namespace
