// A fresh program under the main routine, for its handling of SIGTERM while
// a call blocks a thread. Usage: ks_term_probe MODE READY_FILE
//   worker: the worker waits on a child; the GUI loop is free.
//   gui: the GUI thread waits on a child for an operation that can be
//        cancelled.
//   stuck: the GUI thread waits on something that never ends; the worker
//        logs a line meanwhile.
//   close: the worker logs a line while the GUI thread waits for it, then
//        the window closes and the loop ends at once.
//   recovery: the worker waits on a child for an operation whose cancel is
//        followed by a recovery step: it logs where the work is, names the
//        step on the token, creates READY_FILE.recovering, waits for
//        READY_FILE.go (the test makes it), then creates
//        READY_FILE.recovered.
// READY_FILE gets the child's pid (0 for stuck) once the wait has begun.
#include "foundation/ks_app.h"
#include "foundation/ks_cancel.h"
#include "foundation/ks_child_groups.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_main.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_preferences.h"

#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace {

class ProbeApp : public KsApp {
public:
    ProbeApp(int &argc, char **argv, const QStringList &args)
        : KsApp({QStringLiteral("Scm"), QStringLiteral("Kestrum")}, argc, argv) {
        startUp(args);
    }
    PreferencesManager *createPreferencesManager() override {
        return new PreferencesManager(*log, ks_platform::getPreferencesFilename(), Scheme{ksCommonSchemeNodes()});
    }
    QWidget *createMainWindow() override {
        auto *window = new QWidget;
        top_window = window;
        return window;
    }
};

QString g_mode;
QString g_ready;

void ready(qint64 pid) {
    QFile f(g_ready + QStringLiteral(".tmp"));
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray::number(pid));
    f.close();
    f.rename(g_ready);
}

// A child that would run for ten minutes, in a group of its own as the
// tools run; the wait looks at the token as the tool runners do.
void waitOnChild(const KsCancelTokenPtr &token) {
    QProcess child;
    child.setChildProcessModifier([] { ::setsid(); });
    child.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    if (!child.waitForStarted(-1))
        return;
    const pid_t pid = pid_t(child.processId());
    ksChildGroupStarted(pid);
    ready(pid);
    // A wait on a process that has already ended answers false.
    auto ended = [&child](int ms) { return child.waitForFinished(ms) || child.state() == QProcess::NotRunning; };
    while (!ended(50)) {
        if (token && token->isCancelled())
            ksEndChildGroup(pid, [&ended] { return ended(20); });
    }
    ksChildGroupEnded(pid);
}

void touch(const QString &path) { QFile(path).open(QIODevice::WriteOnly); }

// As a routine's call on the worker: the cancel ends the tool, then the
// operation's own check undoes what it had begun, with no token current.
void waitWithRecovery() {
    KsCancelTokenPtr token = ksMakeOperationToken(QStringLiteral("Probe"));
    const std::weak_ptr<KsCancelToken> weak = token;
    token->setAfterCancel([weak] {
        ksLog().info(QStringLiteral("Probe: the work is in the probe's stash"));
        const KsRecoveryStep step(weak.lock(), QStringLiteral("giving the work back"), QStringLiteral("\"probe pop\""));
        touch(g_ready + QStringLiteral(".recovering"));
        while (!QFile::exists(g_ready + QStringLiteral(".go")))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        touch(g_ready + QStringLiteral(".recovered"));
        return KsCancelToken::Outcome::Settled;
    });
    {
        const KsCancelScope scope(token);
        waitOnChild(token);
        try {
            if (token->isCancelled())
                ksSettleCancel(token);
        } catch (const KsCancelledError &) {
        }
    }
    token.reset();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        return 2;
    g_mode = QString::fromLocal8Bit(argv[1]);
    g_ready = QString::fromLocal8Bit(argv[2]);
    // The main routine sees only the program's name.
    int main_argc = 1;
    ks_main::main(
        [](int &app_argc, char **app_argv, const QStringList &args) -> KsApp * {
            auto *app = new ProbeApp(app_argc, app_argv, args.mid(0, 1));
            QTimer::singleShot(0, app, [app] {
                if (g_mode == u"worker") {
                    app->backgroundWork()->runInBackground([] { waitOnChild(nullptr); });
                } else if (g_mode == u"recovery") {
                    app->backgroundWork()->runInBackground([] { waitWithRecovery(); });
                } else if (g_mode == u"gui") {
                    waitOnChild(ksMakeOperationToken(QStringLiteral("Probe")));
                } else if (g_mode == u"close") {
                    std::promise<void> logged;
                    app->backgroundWork()->runInBackground([&logged] {
                        ksLog().info(QStringLiteral("Probe: the worker's last line"));
                        logged.set_value();
                    });
                    logged.get_future().wait();
                    ready(0);
                    app->main_window->close();
                    QCoreApplication::quit();
                } else {
                    app->backgroundWork()->runInBackground([] {
                        ksLog().info(QStringLiteral("Probe: the worker's last line"));
                        ready(0);
                    });
                    std::mutex m;
                    std::condition_variable never;
                    std::unique_lock lock(m);
                    never.wait(lock, [] { return false; });
                }
            });
            return app;
        },
        main_argc, argv);
}
