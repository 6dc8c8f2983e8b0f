#pragma once
// The program's one log: the thread-safe facade every part logs through, and
// the set-up of the main, trace and extra loggers with their handlers.

#include "foundation/ks_log_core.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QBrush;
class RotatingFileHandler;

enum class KsLogLevel : int { Debug = 10, Info = 20, InfoHeader = 21, Warning = 30, Error = 40, Critical = 50 };

// What the logging needs from the application object.
class KsLogHost {
public:
    virtual ~KsLogHost() = default;
    // "ScmKestrum": the main logger's name (the name parts joined).
    virtual QString logName() const { return QStringLiteral("ScmKestrum"); }
    // The log file, "ScmKestrum.log" in the preferences folder.
    virtual QString logFilePath() const = 0;
    virtual bool debugEnabled() const = 0;
    virtual bool traceEnabled() const = 0;
    virtual bool logToStdOut() const = 0;
    virtual bool stdIoRedirected() const = 0;
    virtual bool extraDebugEnabled() const = 0;
    // GUI thread only.
    virtual bool isDarkMode() const = 0;
    virtual QBrush makeFgBrush(const QString &colour) const = 0;
    virtual QBrush makeBgBrush(const QString &colour) const = 0;
};

// Callable from any thread; records reach the logger's handlers on the GUI
// thread (at once when called there, else posted in order). Without a logger
// (before the logging set-up) the lines go to standard error.
class ThreadSafeLogFacade {
public:
    explicit ThreadSafeLogFacade(KsLogger *logger = nullptr) : m_logger(logger) {}
    ThreadSafeLogFacade(const ThreadSafeLogFacade &) = delete;
    ThreadSafeLogFacade &operator=(const ThreadSafeLogFacade &) = delete;
    virtual ~ThreadSafeLogFacade() = default;

    virtual void log(KsLogLevel level, const QString &msg);
    void infoheader(const QString &msg) { log(KsLogLevel::InfoHeader, msg); }
    void info(const QString &msg) { log(KsLogLevel::Info, msg); }
    void warning(const QString &msg) { log(KsLogLevel::Warning, msg); }
    void error(const QString &msg) { log(KsLogLevel::Error, msg); }
    void critical(const QString &msg) { log(KsLogLevel::Critical, msg); }
    void debug(const QString &msg) { log(KsLogLevel::Debug, msg); }
    // Inside a catch block: msg at error level, then the failure's report,
    // one record per line. The report is made on the symbolising thread;
    // the GUI thread waits for it only briefly, and when it takes longer
    // (its debug information being read the first time) the lines follow
    // once it is made.
    void exception(const QString &msg);
    // msg at info level, then the current call stack, one record per line.
    void stack(const QString &msg);

    // GUI thread only.
    void setLevel(int level);
    void addHandler(const KsLogHandlerPtr &handler);
    // Any thread.
    void removeHandler(const KsLogHandler *handler);

    KsLogger *logger() const { return m_logger.load(); }
    void setLogger(KsLogger *logger) { m_logger.store(logger); }

protected:
    // Logs the lines at one level as one delivery on the GUI thread.
    void deliver(int level, QStringList lines);
    static void deliverTo(KsLogger *logger, int level, QStringList lines);

private:
    std::atomic<KsLogger *> m_logger;
};

// Report or stack entries as record lines: one trailing line end of each
// entry dropped, the rest split at its line ends.
QStringList ksLogLinesOfEntries(const QStringList &entries);

// The main logger's facade (the application's `log`). Usable before the
// logging set-up: records then go to standard error.
ThreadSafeLogFacade &ksLog();

// Hands a delivery of log records (or of captured output) to the GUI thread:
// it runs there at its turn among the calls posted to it, unless
// ksDeliverPostedLog() delivers it first.
void ksPostLogDelivery(std::function<void()> deliver, const QString &name);
// Runs, in the order they were posted, the deliveries not yet run, on the
// calling thread: before the program ends, and before a line that must come
// after them. Off the GUI thread it waits a second at most for a delivery
// that runs there.
void ksDeliverPostedLog();

class AppLogging {
public:
    explicit AppLogging(KsLogHost *host);
    ~AppLogging();
    AppLogging(const AppLogging &) = delete;
    AppLogging &operator=(const AppLogging &) = delete;

    // Once, after the option loop: levels, the log file, the copies on
    // standard output, and the main facade bound to the main logger.
    void setupLogging(const QStringList &extra_logger_names = {});

    ThreadSafeLogFacade *log() const { return &ksLog(); }
    ThreadSafeLogFacade *trace() { return &m_trace; }
    KsLogger *mainLogger() const { return m_main; }
    KsLogger *traceLogger() const { return m_trace_logger; }
    const QStringList &extraLoggerNames() const { return m_extra_names; }
    const std::vector<KsLogger *> &extraLoggers() const { return m_extra; }
    const std::shared_ptr<RotatingFileHandler> &fileHandler() const { return m_file_handler; }
    KsLogHost *host() const { return m_host; }

private:
    void attach(KsLogger *logger, const KsLogHandlerPtr &handler);

    KsLogHost *m_host;
    QStringList m_extra_names;
    KsLogger *m_main = nullptr;
    KsLogger *m_trace_logger = nullptr;
    std::vector<KsLogger *> m_extra;
    ThreadSafeLogFacade m_trace;
    std::shared_ptr<RotatingFileHandler> m_file_handler;
    std::vector<std::pair<KsLogger *, KsLogHandlerPtr>> m_attached;
};
