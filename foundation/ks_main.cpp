#include "foundation/ks_main.h"

#include "foundation/ks_app.h"
#include "foundation/ks_cancel.h"
#include "foundation/ks_child_groups.h"
#include "foundation/ks_error.h"
#include "foundation/ks_log_core.h"
#include "foundation/ks_log_session.h"
#include "foundation/ks_platform.h"

#include <QByteArray>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#ifdef Q_OS_WIN
#include <io.h>
#endif
#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

// Every line logged before the end reaches the log file: what stands in the
// C streams and in the capture's pipe, and the records that other threads
// posted to the GUI thread and it has not yet written.
[[noreturn]] void leave(int status) {
    static std::atomic<bool> leaving{false};
    // The watcher's bound and the GUI thread's end may meet: the first ends
    // the process.
    if (leaving.exchange(true))
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    std::fflush(nullptr);
    if (KsLog *log = KsLog::instance())
        log->endCapture();
    ksDeliverPostedLog();
    std::_Exit(status);
}

#ifdef Q_OS_UNIX
int g_term_pipe[2] = {-1, -1};

extern "C" void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_term_pipe[1], &byte, 1);
}

// A termination request (logout, kill) closes the main window as the user
// would, so that the preferences are written. Installed before anything
// else so that an early request waits in the pipe for the event loop.
void installTerminationHandler() {
    if (::pipe(g_term_pipe) != 0)
        return;
    for (int fd : g_term_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

// How long the GUI loop has to answer a termination request before the
// running operation is cancelled and its tool ended, and how long after that
// before the process ends without it.
constexpr auto kGuiAnswerTime = std::chrono::milliseconds(2000);
constexpr auto kAfterCancelTime = std::chrono::milliseconds(2000);

// The pipe is read by a thread of its own: the GUI loop may be waiting on a
// tool call, and would never get to a request it reads itself.
void watchTermination(KsApp *app) {
    if (g_term_pipe[0] < 0)
        return;
    const QPointer<KsApp> guarded(app);
    std::thread([guarded] {
        for (;;) {
            pollfd p{g_term_pipe[0], POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR)
                return;
            char buf[16];
            bool requested = false;
            while (::read(g_term_pipe[0], buf, sizeof buf) > 0)
                requested = true;
            if (!requested || !guarded)
                continue;
            auto answered = std::make_shared<std::atomic<bool>>(false);
            QMetaObject::invokeMethod(
                guarded,
                [guarded, answered] {
                    answered->store(true);
                    if (!guarded || !guarded->main_window || guarded->termination_requested)
                        return;
                    guarded->termination_requested = true;
                    if (guarded->main_window->close()) {
                        QCoreApplication::quit();
                        return;
                    }
                    // The window waits for its cancelled operations to
                    // undo what they had begun; the loop ends once it has
                    // closed.
                    auto *poll = new QTimer(guarded);
                    QObject::connect(poll, &QTimer::timeout, guarded, [guarded] {
                        if (guarded && (!guarded->main_window || !guarded->main_window->isVisible()))
                            QCoreApplication::quit();
                    });
                    poll->start(100);
                },
                Qt::QueuedConnection);
            auto waitForAnswer = [&answered](std::chrono::milliseconds limit) {
                const auto until = std::chrono::steady_clock::now() + limit;
                while (!answered->load() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return answered->load();
            };
            if (waitForAnswer(kGuiAnswerTime))
                continue;
            // The GUI loop waits on a call: end what it waits for.
            std::fprintf(stderr, "Terminating: the window does not answer, the running tools are ended\n");
            ksCancelAllOperations();
            ksTerminateChildGroups();
            if (waitForAnswer(kAfterCancelTime))
                continue;
            leave(128 + SIGTERM);
        }
    }).detach();
}
#endif

// Operations that outlive the event loop (a quit while they run) are
// cancelled, and what their cancel undoes (a stash given back, a rebase
// aborted) runs to its end before the process ends, within the quit's time.
// Their last steps come back to the GUI thread: its events are served.
void finishOperations(KsApp *app) {
    if (!ksOperationsRun())
        return;
    ksCancelAllOperations();
    const auto deadline = app->quit_deadline.value_or(std::chrono::steady_clock::now() + ksQuitRecoveryLimit);
    while (ksOperationsRun() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ksOperationsRun())
        return;
    ksLogCutRecoveries();
}

// KS_STDOUT_LOG, else the null device.
QByteArray stdioTarget() {
    const char *target = std::getenv("KS_STDOUT_LOG");
    return target ? QByteArray(target) : QFile::encodeName(ks_platform::getNullDevice());
}

}  // namespace

namespace ks_main {

bool reopensStdio() {
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
    return true;
#else
    return false;
#endif
}

void prepareStdio(const QStringList &args, bool reopen, const QByteArray &target) {
    // First, so that --log-stdout copies go where the process's output went,
    // not to the file opened below.
    ksCaptureOriginalStdio();
    if (!reopen || args.contains(QStringLiteral("--noredirect")))
        return;
    if (std::freopen(target.constData(), "w", stdout)) {
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
#ifdef Q_OS_WIN
        _dup2(_fileno(stdout), _fileno(stderr));
#else
        ::dup2(fileno(stdout), fileno(stderr));
#endif
    }
}

QStringList runtimeSearchVariables() {
#if defined(Q_OS_MACOS)
    return {QStringLiteral("DYLD_LIBRARY_PATH"), QStringLiteral("DYLD_FALLBACK_LIBRARY_PATH"),
            QStringLiteral("DYLD_FRAMEWORK_PATH"), QStringLiteral("DYLD_FALLBACK_FRAMEWORK_PATH")};
#elif defined(Q_OS_WIN)
    // Windows finds libraries on PATH, which the tools need as well.
    return {};
#else
    return {QStringLiteral("LD_LIBRARY_PATH")};
#endif
}

void main(const AppMaker &make_app, int argc, char **argv) {
#ifdef Q_OS_UNIX
    installTerminationHandler();
#endif
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    // 1, 2
    prepareStdio(args, reopensStdio(), stdioTarget());
    // The loader has already used them for this process.
    for (const QString &name : runtimeSearchVariables())
        qunsetenv(name.toLatin1().constData());

    // 3
    KsApp *app = nullptr;
    try {
        app = make_app(argc, argv, args);
    } catch (...) {
        std::fprintf(stderr, "Start-up failed\n");
        for (const QString &entry : ksCurrentFailureReport())
            std::fprintf(stderr, "%s\n", entry.toUtf8().constData());
        leave(1);
    }
    if (!app || !app->main_window) {
        std::fprintf(stderr, "Start-up failed: no main window\n");
        leave(1);
    }
#ifdef Q_OS_UNIX
    watchTermination(app);
#endif
    // 4, 5, 6
    app->main_window->show();
    const int status = app->exec();
    finishOperations(app);
    app->cleanup();
    // The tools run in groups of their own and would outlive the program.
    ksTerminateChildGroups();
    leave(status);
}

}  // namespace ks_main
