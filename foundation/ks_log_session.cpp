/*
 * Feeds what is printed on descriptors 1 and 2 into the log. A reader thread drains a pipe into
 * write, which puts each chunk into the session log at once and hands it to the GUI thread, where
 * takeChunk cuts it into lines that are logged as errors. Failures arrive through excepthook or
 * callExcepthook and go to the session log and the logger while the pane's handler is detached.
 * Posted calls hold the shared state weakly, so they do nothing once the KsLog is gone. The
 * capture must end before the session file is closed, because the reader writes to it until it is
 * joined.
 */
#include "foundation/ks_log_session.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

std::atomic<KsLog *> g_instance{nullptr};

// BackgroundWork decides if there is one, otherwise the thread that owns the application object.
// With neither, the answer is false on every thread.
bool onGuiThread() {
    if (BackgroundWork *work = BackgroundWork::instance())
        return work->isForegroundThread();
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Always posted, also from the GUI thread, behind what is already queued;
// the end of the program delivers what is still queued.
void postToGui(std::function<void()> fn) {
    if (BackgroundWork::instance()) {
        ksPostLogDelivery(std::move(fn), QStringLiteral("KsLog"));
        return;
    }
    // With neither BackgroundWork nor an application object there is no queue, and the call is
    // dropped.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

#ifdef _WIN32
int dupFd(int fd) { return _dup(fd); }
int dup2Fd(int from, int to) { return _dup2(from, to); }
int closeFd(int fd) { return _close(fd); }
const char *nullDevice() { return "NUL"; }
int openNull() { return _open(nullDevice(), _O_RDONLY); }
#else
// The copy gets number 3 or higher, so it can never take the place of a standard stream that
// happens to be closed, and programs started later do not inherit it.
int dupFd(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }
// Tries again when a signal interrupts the call. The new descriptor does not carry the
// close-on-exec flag, which is how child processes come to inherit the pipe as 1 and 2.
int dup2Fd(int from, int to) {
    int r;
    do
        r = ::dup2(from, to);
    while (r < 0 && errno == EINTR);
    return r;
}
int closeFd(int fd) { return ::close(fd); }
int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
#endif

[[noreturn]] void ksTerminateHandler() noexcept {
    // A second entry, be it from a failure while reporting or from another thread, goes straight
    // to abort instead of starting another report.
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        // What was logged before the failure comes first.
        ksDeliverPostedLog();
        // Null when terminate was called with no exception in flight, for instance by destroying a
        // thread that is still joinable; a logic_error then stands in for it.
        std::exception_ptr failure = std::current_exception();
        if (!failure)
            failure = std::make_exception_ptr(std::logic_error("terminate called without an active exception"));
        if (KsLog *log = KsLog::instance())
            log->excepthook(failure);
    }
    std::abort();
}

}  // namespace

// Kept apart from KsLog and held by shared_ptr, so that a posted call which has locked its weak
// pointer can finish even if the KsLog goes away meanwhile.
struct KsLog::Shared {
    KsLogger *logger = nullptr;
    QPointer<KsLogTextWidget> widget;
    std::shared_ptr<WidgetLogHandler> handler;

    // The session log: written from any thread, entries never interleave.
    std::mutex session_mutex;
    QFile session;
    bool session_reported = false;

    // Captured text without a line end yet; GUI thread only.
    QString pending;

    // Does nothing when the file is not open. The flush hands each entry to the system before the
    // call returns, so it is not lost in a buffer if the process aborts.
    void sessionWrite(const QString &text) {
        std::lock_guard lock(session_mutex);
        if (!session.isOpen())
            return;
        const QByteArray bytes = text.toLocal8Bit();
        if ((session.write(bytes) != bytes.size() || !session.flush()) && !session_reported) {
            session_reported = true;
            ksLogProblem(
                QStringLiteral("Cannot write session log %1: %2").arg(session.fileName(), session.errorString()));
        }
    }

    // With "ab" pending, the chunk "c\nd\nef" logs "abc" and "d" and leaves "ef" waiting for a
    // later chunk to end the line.
    void takeChunk(const QString &chunk) {
        pending += chunk;
        for (qsizetype end = pending.indexOf(u'\n'); end >= 0; end = pending.indexOf(u'\n')) {
            const QString line = pending.left(end);
            // The line leaves the buffer before it is logged, so it is not logged a second time if
            // logging throws.
            pending.remove(0, end + 1);
            logger->error(line);
        }
    }
};

struct KsLog::Capture {
    int read_fd = -1;
    // Wakes the reader when the capture ends.
    int wake_read = -1;
    int wake_write = -1;
    // Copies of the descriptors 1 and 2 in force before the capture; stopCapture puts them back.
    int saved_out = -1;
    int saved_err = -1;
    std::atomic<bool> stop{false};
    std::thread reader;
    bool terminate_installed = false;
    std::terminate_handler previous_terminate = nullptr;
};

KsLog::KsLog(KsLogHost *host, AppLogging *logging) : m_host(host), m_shared(std::make_shared<Shared>()) {
    // Must come before startCapture, after which 1 and 2 lead into the pipe.
    ksCaptureOriginalStdio();
    m_shared->logger = logging && logging->mainLogger() ? logging->mainLogger() : ksGetLogger(host->logName());

    m_shared->widget = new KsLogTextWidget(host);
    m_shared->handler = std::make_shared<WidgetLogHandler>(host, m_shared->widget.data());

    m_shared->session.setFileName(sessionLogPath());
    if (!m_shared->session.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_shared->session_reported = true;
        ksLogProblem(QStringLiteral("Cannot open session log %1: %2")
                         .arg(m_shared->session.fileName(), m_shared->session.errorString()));
    }

    const int null_fd = openNull();
    // Reading standard input then meets the end of the file at once instead of waiting for input.
    if (null_fd >= 0) {
        dup2Fd(null_fd, 0);
        closeFd(null_fd);
    }

    if (host->stdIoRedirected()) {
        startCapture();
    }
    // startCapture leaves m_capture null when it gets no pipe, and the terminate handler then
    // stays as it was.
    if (m_capture) {
        m_capture->previous_terminate = std::set_terminate(ksTerminateHandler);
        m_capture->terminate_installed = true;
    }
    m_shared->logger->addHandler(m_shared->handler);
    // Published last, so that instance() does not hand out an object that is still being built.
    g_instance.store(this);
}

KsLog::~KsLog() {
    KsLog *self = this;
    // Clears the slot only if it still holds this object; a KsLog made later keeps its place.
    g_instance.compare_exchange_strong(self, nullptr);
    m_shared->logger->removeHandler(m_shared->handler.get());
    // Joins the reader, which may still be writing to the session log, so this has to precede the
    // close below.
    stopCapture();
    // A pane that has been given a parent is deleted by that parent. The QPointer is null if this
    // has already happened.
    if (m_shared->widget && !m_shared->widget->parent())
        delete m_shared->widget.data();
    std::lock_guard lock(m_shared->session_mutex);
    m_shared->session.close();
}

QString KsLog::sessionLogPath() const { return m_host->logFilePath() + QStringLiteral(".session.log"); }
bool KsLog::capturing() const { return m_capture != nullptr; }
void KsLog::initStyles() {
    if (m_shared->widget)
        m_shared->widget->initStyles();
}
KsLogTextWidget *KsLog::logWidget() const { return m_shared->widget.data(); }
void KsLog::clearLog() {
    if (m_shared->widget)
        m_shared->widget->clear();
}
const std::shared_ptr<WidgetLogHandler> &KsLog::widgetHandler() const { return m_shared->handler; }
KsLog *KsLog::instance() { return g_instance.load(); }

void KsLog::write(const QString &msg) {
    // write also runs on the reader thread, where an escaping exception would end the process, so
    // a failure becomes a problem report here.
    try {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The stamp heads the chunk, not each line of it, and a line end is added even if the
        // chunk brings its own: "hi\n" is followed by an empty line.
        m_shared->sessionWrite(stamp + QStringLiteral(": ") + msg + u'\n');
        if (onGuiThread()) {
            m_shared->takeChunk(msg);
            return;
        }
        // The pending text belongs to the GUI thread, so other threads only post the chunk.
        std::weak_ptr<Shared> weak = m_shared;
        postToGui([weak, msg]() {
            if (auto shared = weak.lock())
                shared->takeChunk(msg);
        });
    } catch (...) {
        ksLogProblem(QStringLiteral("Logging error: captured output was lost"));
    }
}

// The report after "excepthook called", to the session log and to the log
// file, not to the pane.
void KsLog::writeReport(const std::shared_ptr<Shared> &shared, const QStringList &report) {
    QString text;
    for (const QString &entry : report)
        text += entry.endsWith(u'\n') ? entry : entry + u'\n';
    shared->sessionWrite(text);

    KsLogger *logger = shared->logger;
    // Detached so that the pane does not show the report; the logger's other handlers still
    // receive it.
    logger->removeHandler(shared->handler.get());
    logger->error(QStringLiteral("excepthook called"));
    for (QString entry : report) {
        // Each entry becomes one record of one line: "a\nb" is logged as "ab".
        entry.remove(u'\n');
        entry.remove(u'\r');
        logger->error(entry);
    }
    // The order of the two posts matters: the handler is attached again first, so the pane does
    // show the hint logged by the second.
    std::weak_ptr<Shared> weak = shared;
    postToGui([weak]() {
        if (auto shared = weak.lock())
            shared->logger->addHandler(shared->handler);
    });
    postToGui([weak]() {
        if (auto shared = weak.lock())
            shared->logger->error(QStringLiteral("Check log for traceback details"));
    });
}

void KsLog::excepthook(std::exception_ptr failure) noexcept {
    try {
        // Written before the report is made, so the session log has this mark even if making the
        // report fails.
        m_shared->sessionWrite(QStringLiteral("excepthook called\n"));
        writeReport(m_shared, ksFailureReport(failure));
    } catch (...) {
        ksLogProblem(QStringLiteral("excepthook failed"));
    }
}

bool KsLog::callExcepthook(std::exception_ptr failure) noexcept {
    KsLog *log = instance();
    // Without a capture the failure is left to the caller.
    if (!log || !log->capturing())
        return false;
    try {
        // Naming the frames may take a second: the GUI thread goes on, and
        // the report is written there once it is made.
        std::weak_ptr<Shared> weak = log->m_shared;
        // The report may be ready only after the KsLog is destroyed, hence the weak pointer
        // instead of the object.
        ksFailureReportLater(std::move(failure))->whenReady([weak](const QStringList &report) {
            postToGui([weak, report]() {
                auto shared = weak.lock();
                if (!shared)
                    return;
                // This runs later from the event queue, where the outer catch no longer applies.
                try {
                    shared->sessionWrite(QStringLiteral("excepthook called\n"));
                    writeReport(shared, report);
                } catch (...) {
                    ksLogProblem(QStringLiteral("excepthook failed"));
                }
            });
        });
    } catch (...) {
        ksLogProblem(QStringLiteral("excepthook failed"));
    }
    // True also when the report could not be started: the failure counts as taken, and the caller
    // must not handle it again.
    return true;
}

void KsLog::installTerminateHandler() { std::set_terminate(ksTerminateHandler); }

// May be called more than once and before the destructor, as stopCapture returns at once when no
// capture is left. Afterwards capturing() is false and callExcepthook declines.
void KsLog::endCapture() { stopCapture(); }

#ifndef _WIN32

void KsLog::startCapture() {
    int fds[2];
    if (::pipe(fds) != 0) {
        ksLogProblem(QStringLiteral("Cannot capture standard output: no pipe"));
        return;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // The C++ streams write through these (they stay synchronised with C's
    // stdio), so these flushes are theirs as well; the program includes no
    // <iostream>, whose set-up of the streams and their locale every start
    // would pay.
    std::fflush(stdout);
    std::fflush(stderr);
    auto capture = std::make_unique<Capture>();
    capture->read_fd = fds[0];
    capture->saved_out = dupFd(1);
    capture->saved_err = dupFd(2);
    int wake[2];
    // If this pipe cannot be made, wake_read stays -1 and the reader looks at the stop flag every
    // 200 ms instead.
    if (::pipe2(wake, O_CLOEXEC) == 0) {
        capture->wake_read = wake[0];
        capture->wake_write = wake[1];
    }
    // Descriptor level, so C, C++ and child processes are all captured.
    dup2Fd(fds[1], 1);
    dup2Fd(fds[1], 2);
    // Descriptors 1 and 2 are now this process's only write ends, so putting the originals back is
    // enough to close its side of the pipe.
    closeFd(fds[1]);
    // A line reaches the session log when it is printed, not at exit.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    // The Capture itself stays where it is when its unique_ptr moves to m_capture, so this pointer
    // holds until stopCapture has joined the thread.
    Capture *c = capture.get();
    capture->reader = std::thread([this, c]() {
        // One decoder serves all reads: it keeps the first bytes of a character cut by the end of
        // the buffer and completes it with the next chunk. A chunk may therefore decode to
        // nothing.
        QStringDecoder decoder(QStringDecoder::System);
        char buf[4096];
        // Once the capture ends, what stands in the pipe is read, within a
        // bound: a child may hold the pipe and go on writing.
        std::optional<std::chrono::steady_clock::time_point> until;
        for (;;) {
            if (!until && c->stop.load())
                until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            if (until && std::chrono::steady_clock::now() > *until)
                break;
            pollfd p[2] = {{c->read_fd, POLLIN, 0}, {c->wake_read, POLLIN, 0}};
            // The wake byte is never read, so once the reader is stopping that pipe is left out;
            // otherwise poll would keep returning because of it.
            const nfds_t count = !until && c->wake_read >= 0 ? 2 : 1;
            // While stopping, poll does not wait and only asks whether something is left. Before
            // that it waits without limit if it can be woken, else 200 ms at a time.
            const int r = ::poll(p, count, until ? 0 : c->wake_read >= 0 ? -1 : 200);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            // Nothing left to read ends a stopping reader; otherwise this was the 200 ms timeout.
            if (r == 0) {
                if (until)
                    break;
                continue;
            }
            // Only the wake pipe has something, so the next round finds the stop flag set. A
            // hang-up still goes on to read, as text may remain in the pipe.
            if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(c->read_fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                break;
            }
            if (n == 0)
                break;
            const QString chunk = decoder.decode(QByteArrayView(buf, n));
            if (!chunk.isEmpty())
                write(chunk);
        }
    });
    m_capture = std::move(capture);
}

void KsLog::stopCapture() {
    if (!m_capture)
        return;
    // Flushed while 1 and 2 still lead into the pipe, so that buffered text is captured too.
    std::fflush(stdout);
    std::fflush(stderr);
    if (m_capture->terminate_installed)
        std::set_terminate(m_capture->previous_terminate);
    dup2Fd(m_capture->saved_out, 1);
    dup2Fd(m_capture->saved_err, 2);
    closeFd(m_capture->saved_out);
    closeFd(m_capture->saved_err);
    // Nothing of this process writes to the pipe now: the reader takes what
    // stands in it and ends.
    m_capture->stop.store(true);
    // The flag is set before the byte is sent, so a reader woken by it is sure to see the flag.
    if (m_capture->wake_write >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_capture->wake_write, &byte, 1);
    }
    if (m_capture->reader.joinable())
        m_capture->reader.join();
    // Closed only after the join, as the reader polls and reads these descriptors until it ends.
    closeFd(m_capture->read_fd);
    for (int fd : {m_capture->wake_read, m_capture->wake_write})
        if (fd >= 0)
            closeFd(fd);
    m_capture.reset();
}

#else

void KsLog::startCapture() {
    int fds[2];
    if (_pipe(fds, 65536, _O_BINARY | _O_NOINHERIT) != 0) {
        ksLogProblem(QStringLiteral("Cannot capture standard output: no pipe"));
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    auto capture = std::make_unique<Capture>();
    capture->read_fd = fds[0];
    capture->saved_out = dupFd(1);
    capture->saved_err = dupFd(2);
    dup2Fd(fds[1], 1);
    dup2Fd(fds[1], 2);
    closeFd(fds[1]);
    // The Windows C runtime treats line buffering as full buffering, so the stream is left
    // unbuffered to let text through as it is printed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    Capture *c = capture.get();
    capture->reader = std::thread([this, c]() {
        QStringDecoder decoder(QStringDecoder::System);
        char buf[4096];
        for (;;) {
            // Blocks until there is text, and returns 0 once the last write end is closed; this
            // loop needs neither the stop flag nor a wake pipe.
            const int n = _read(c->read_fd, buf, sizeof buf);
            if (n <= 0)
                break;
            const QString chunk = decoder.decode(QByteArrayView(buf, n));
            if (!chunk.isEmpty())
                write(chunk);
        }
    });
    m_capture = std::move(capture);
}

void KsLog::stopCapture() {
    if (!m_capture)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    if (m_capture->terminate_installed)
        std::set_terminate(m_capture->previous_terminate);
    // Replacing 1 and 2 closes this process's write ends, which is what lets the reader finish
    // before the join.
    dup2Fd(m_capture->saved_out, 1);
    dup2Fd(m_capture->saved_err, 2);
    closeFd(m_capture->saved_out);
    closeFd(m_capture->saved_err);
    if (m_capture->reader.joinable())
        m_capture->reader.join();
    closeFd(m_capture->read_fd);
    m_capture.reset();
}

#endif
