/*
 * Takes lines logged on any thread and has them written by the loggers, normally on the GUI
 * thread. Called there, or while no BackgroundWork exists, deliverTo() writes at once; elsewhere
 * it puts a closure into a numbered queue and posts a foreground call that works the queue off up
 * to that number. As the queue and not the posted call holds the work, ksDeliverPostedLog() can
 * empty it early, and calls that come later find nothing left to do. AppLogging binds the facades
 * to their loggers and remembers the handlers it attached, so that a second set-up or its
 * destructor can take them off.
 */
#include "foundation/ks_logging.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_error.h"
#include "foundation/ks_log_handlers.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

// The entries "a\r\nb\n" and "c" give the lines a, b and c. Without the chop, split() would turn
// the trailing line end into an empty last line. An empty entry still yields one empty line.
QStringList ksLogLinesOfEntries(const QStringList &entries) {
    QStringList lines;
    for (QString entry : entries) {
        if (entry.endsWith(QStringLiteral("\r\n")))
            entry.chop(2);
        else if (entry.endsWith(u'\n'))
            entry.chop(1);
        entry.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        lines << entry.split(u'\n');
    }
    return lines;
}

// The logger is read once, so a setLogger() on another thread cannot split one delivery between
// two loggers.
void ThreadSafeLogFacade::deliver(int level, QStringList lines) { deliverTo(m_logger.load(), level, std::move(lines)); }

void ThreadSafeLogFacade::deliverTo(KsLogger *logger, int level, QStringList lines) {
    if (!logger) {
        // Written by the calling thread, past the queue, so these lines can come out ahead of
        // records that still wait in it.
        for (const QString &line : lines)
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    // One closure holds all the lines, so no other posted record gets between the lines of a
    // report.
    auto run = [logger, level, lines = std::move(lines)]() {
        for (const QString &line : lines)
            logger->log(level, line);
    };
    BackgroundWork *work = BackgroundWork::instance();
    if (!work || work->isForegroundThread()) {
        run();
        return;
    }
    ksPostLogDelivery(std::move(run), QStringLiteral("ThreadSafeLogFacade.log"));
}

namespace {

// What other threads posted for the log, in order. A posted call runs the
// deliveries up to its own; the end of the program runs the rest, which the
// GUI thread would never get to.
struct PostedLog {
    std::mutex mutex;
    // The numbers rise from front to back, as a number is drawn and its entry added under one lock
    // of mutex.
    std::deque<std::pair<quint64, std::function<void()>>> waiting;
    quint64 last = 0;
    // One thread delivers at a time, so that the order holds.
    std::mutex delivering;
};

PostedLog &postedLog() {
    static PostedLog *posted = new PostedLog;  // posted to until the process ends
    return *posted;
}

thread_local bool t_delivering = false;

// Runs the waiting deliveries from the front up to and including number upto. With 1, 2 and 3
// waiting, the call for 2 runs 1 and 2 and leaves 3 to its own call. The bound limits the wait for
// the delivering lock, not the time the deliveries take.
void deliverPosted(quint64 upto, bool bounded) {
    // A delivery that logs on the GUI thread logs at once, never in here.
    if (t_delivering)
        return;
    PostedLog &posted = postedLog();
    // Held across the whole loop: otherwise two threads could take 1 and 2 and finish them in the
    // wrong order. std::mutex is not recursive, so a thread that holds it must not get here again,
    // which the t_delivering test prevents.
    std::unique_lock running(posted.delivering, std::defer_lock);
    if (!bounded) {
        running.lock();
    } else {
        // A GUI thread stuck inside a delivery does not hold up the end.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!running.try_lock()) {
            if (std::chrono::steady_clock::now() > until)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    t_delivering = true;
    for (;;) {
        std::function<void()> deliver;
        {
            // The queue's lock covers just the taking of one entry. The delivery runs after its
            // release, so that it can itself post without a deadlock.
            std::lock_guard lock(posted.mutex);
            if (posted.waiting.empty() || posted.waiting.front().first > upto)
                break;
            deliver = std::move(posted.waiting.front().second);
            posted.waiting.pop_front();
        }
        // A delivery that throws is reported and the loop goes on with the next. Let out of here,
        // the exception would leave t_delivering set, and this thread would deliver nothing more.
        try {
            deliver();
        } catch (...) {
            ksLogProblem(QStringLiteral("Logging error: a posted record was lost"));
        }
    }
    t_delivering = false;
}

bool onGuiThread() {
    BackgroundWork *work = BackgroundWork::instance();
    return !work || work->isForegroundThread();
}

}  // namespace

void ksPostLogDelivery(std::function<void()> deliver, const QString &name) {
    try {
        PostedLog &posted = postedLog();
        quint64 number = 0;
        {
            std::lock_guard lock(posted.mutex);
            number = ++posted.last;
            posted.waiting.emplace_back(number, std::move(deliver));
        }
        // Without a BackgroundWork the entry stays queued until ksDeliverPostedLog() reaches it.
        if (BackgroundWork *work = BackgroundWork::instance())
            work->runInForeground([number] { deliverPosted(number, false); }, name, 1);
    } catch (...) {
        ksLogProblem(QStringLiteral("Logging error: a record could not be posted"));
    }
}

// The largest quint64 lies above the numbers given out, so the whole queue is worked off, entries
// added meanwhile included.
void ksDeliverPostedLog() { deliverPosted(std::numeric_limits<quint64>::max(), !onGuiThread()); }

void ThreadSafeLogFacade::log(KsLogLevel level, const QString &msg) { deliver(int(level), {msg}); }

void ThreadSafeLogFacade::exception(const QString &msg) {
    std::shared_ptr<KsPendingReport> report;
    try {
        report = ksFailureReportLater(std::current_exception());
    } catch (...) {
        deliver(KsLevel::Error, {msg, QStringLiteral("(the failure's report could not be made)")});
        return;
    }
    BackgroundWork *work = BackgroundWork::instance();
    // Symbolised ahead, a report takes a millisecond or so.
    if (!work || !work->isForegroundThread() || report->waitFor(std::chrono::milliseconds(20))) {
        deliver(KsLevel::Error, QStringList{msg} + ksLogLinesOfEntries(report->get()));
        return;
    }
    // Loggers live as long as the process; a facade need not.
    KsLogger *const logger = m_logger.load();
    report->whenReady([logger, msg](const QStringList &entries) {
        deliverTo(logger, KsLevel::Error, QStringList{msg} + ksLogLinesOfEntries(entries));
    });
}

void ThreadSafeLogFacade::stack(const QString &msg) {
    QStringList lines{msg};
    try {
        // ksCurrentStack(0) already leaves out its caller, this function.
        lines << ksLogLinesOfEntries(ksCurrentStack(0));
    } catch (...) {
        lines << QStringLiteral("(the call stack could not be read)");
    }
    deliver(KsLevel::Info, std::move(lines));
}

// Without a logger this does nothing, and the level is not kept for a logger set later; the two
// handler methods below behave alike.
void ThreadSafeLogFacade::setLevel(int level) {
    if (KsLogger *l = logger())
        l->setLevel(level);
}

void ThreadSafeLogFacade::addHandler(const KsLogHandlerPtr &handler) {
    if (KsLogger *l = logger())
        l->addHandler(handler);
}

void ThreadSafeLogFacade::removeHandler(const KsLogHandler *handler) {
    if (KsLogger *l = logger())
        l->removeHandler(handler);
}

ThreadSafeLogFacade &ksLog() {
    static ThreadSafeLogFacade *facade = new ThreadSafeLogFacade;  // outlives every static that logs
    return *facade;
}

AppLogging::AppLogging(KsLogHost *host) : m_host(host) {
    // Before anything replaces standard output.
    ksCaptureOriginalStdio();
}

// The loggers outlive this object, so its handlers are taken off them. The facade is unbound only
// while it still points to this object's main logger; a logger that was bound since then stays.
AppLogging::~AppLogging() {
    for (const auto &[logger, handler] : m_attached)
        logger->removeHandler(handler.get());
    if (m_main && ksLog().logger() == m_main)
        ksLog().setLogger(nullptr);
}

void AppLogging::attach(KsLogger *logger, const KsLogHandlerPtr &handler) {
    logger->addHandler(handler);
    m_attached.emplace_back(logger, handler);
}

void AppLogging::setupLogging(const QStringList &extra_logger_names) {
    // A second set-up replaces the first instead of doubling every record.
    for (const auto &[logger, handler] : m_attached)
        logger->removeHandler(handler.get());
    m_attached.clear();
    // An empty list keeps the names of an earlier call, so a repeated set-up without arguments
    // configures the same extra loggers.
    if (!extra_logger_names.isEmpty())
        m_extra_names = extra_logger_names;
    ksAddLevelName(KsLevel::InfoHeader, QStringLiteral("INFOHEADER"));

    const QString name = m_host->logName();
    m_main = ksGetLogger(name);
    m_trace_logger = ksGetLogger(name + QStringLiteral(".Trace"));
    ksLog().setLogger(m_main);
    m_trace.setLogger(m_trace_logger);

    m_extra.clear();
    for (const QString &extra : m_extra_names) {
        KsLogger *logger = ksGetLogger(extra);
        logger->setLevel(m_host->extraDebugEnabled() ? KsLevel::Debug : KsLevel::Info);
        m_extra.push_back(logger);
    }
    m_main->setLevel(m_host->debugEnabled() ? KsLevel::Debug : KsLevel::Info);
    // Trace lines sent with info() have level 20: a threshold of 20 lets them through, while
    // Critical's 50 holds them back.
    m_trace_logger->setLevel(m_host->traceEnabled() ? KsLevel::Info : KsLevel::Critical);

    // The main and extra loggers share this one handler, so a single object writes the file; the
    // trace logger is not given it here.
    m_file_handler = std::make_shared<RotatingFileHandler>(m_host->logFilePath());
    m_file_handler->setFormatter(KsLogFormatter(ksLogRecordFormat()));
    attach(m_main, m_file_handler);
    for (KsLogger *logger : m_extra)
        attach(logger, m_file_handler);

    if (m_host->logToStdOut()) {
        auto make = [] {
            auto handler = std::make_shared<StdoutLogHandler>();
            handler->setFormatter(KsLogFormatter(ksLogRecordFormat()));
            return handler;
        };
        attach(m_main, make());
        attach(m_trace_logger, make());
        for (KsLogger *logger : m_extra)
            attach(logger, make());
    }

    // Logged last, when levels and handlers are in place; the levels set above decide whether
    // either line appears.
    log()->debug(QStringLiteral("Debug is enabled"));
    m_trace.info(QStringLiteral("Trace enabled"));
}
