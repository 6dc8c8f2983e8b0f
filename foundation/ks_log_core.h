#pragma once
// The program's own small logging facility: named loggers in a dotted
// hierarchy with levels and propagation, handlers with a level and a record
// format, and level names. Loggers live for the whole process and may be used
// from any thread.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace KsLevel {
constexpr int NotSet = 0;
constexpr int Debug = 10;
constexpr int Info = 20;
constexpr int InfoHeader = 21;
constexpr int Warning = 30;
constexpr int Error = 40;
constexpr int Critical = 50;
}  // namespace KsLevel

// "INFO" for 20; "Level %d" for a level without a registered name.
QString ksLevelName(int level);
void ksAddLevelName(int level, const QString &name);

struct KsLogRecord {
    QString logger_name;
    int level = KsLevel::NotSet;
    QString message;
    std::chrono::system_clock::time_point created;
};

// Fills "%(asctime)s", "%(levelname)s", "%(levelno)d", "%(name)s" and
// "%(message)s" from a record. asctime is the local time as
// "YYYY-MM-DD HH:MM:SS,mmm".
class KsLogFormatter {
public:
    explicit KsLogFormatter(QString format = QStringLiteral("%(message)s")) : m_format(std::move(format)) {}
    QString format(const KsLogRecord &record) const;
    static QString formatTime(std::chrono::system_clock::time_point when);

private:
    QString m_format;
};

// The record format of the log file and of the standard-output copies.
inline const QString &ksLogRecordFormat() {
    static const QString format = QStringLiteral("%(asctime)s %(levelname)s %(message)s");
    return format;
}

class KsLogHandler {
public:
    KsLogHandler() = default;
    KsLogHandler(const KsLogHandler &) = delete;
    KsLogHandler &operator=(const KsLogHandler &) = delete;
    virtual ~KsLogHandler() = default;

    void setLevel(int level) { m_level.store(level); }
    int level() const { return m_level.load(); }
    // Set before the handler is attached to a logger.
    void setFormatter(KsLogFormatter formatter) { m_formatter = std::move(formatter); }
    QString format(const KsLogRecord &record) const { return m_formatter.format(record); }

    // Applies the handler's level, then emitRecord(); never throws.
    void handle(const KsLogRecord &record) noexcept;

protected:
    virtual void emitRecord(const KsLogRecord &record) = 0;
    // A failure inside emitRecord(): reported once per handler on the
    // original standard error.
    virtual void handleError(const QString &what) noexcept;

private:
    std::atomic<int> m_level{KsLevel::NotSet};
    KsLogFormatter m_formatter;
    std::atomic<bool> m_error_reported{false};
};

using KsLogHandlerPtr = std::shared_ptr<KsLogHandler>;

class KsLogger {
public:
    const QString &name() const { return m_name; }
    void setLevel(int level) { m_level.store(level); }
    int level() const { return m_level.load(); }
    // The first level set along the chain of parents (WARNING at the root).
    int effectiveLevel() const;
    bool isEnabledFor(int level) const { return level >= effectiveLevel(); }
    KsLogger *parent() const { return m_parent.load(); }
    void setPropagate(bool propagate) { m_propagate.store(propagate); }
    bool propagate() const { return m_propagate.load(); }

    // A handler is attached at most once.
    void addHandler(const KsLogHandlerPtr &handler);
    void removeHandler(const KsLogHandler *handler);
    std::vector<KsLogHandlerPtr> handlers() const;

    // Makes a record when the level passes and hands it to the handlers of
    // this logger and, while propagation allows, of its ancestors. Never throws.
    void log(int level, const QString &message) noexcept;
    void debug(const QString &m) noexcept { log(KsLevel::Debug, m); }
    void info(const QString &m) noexcept { log(KsLevel::Info, m); }
    void warning(const QString &m) noexcept { log(KsLevel::Warning, m); }
    void error(const QString &m) noexcept { log(KsLevel::Error, m); }
    void critical(const QString &m) noexcept { log(KsLevel::Critical, m); }

private:
    friend class KsLoggerRegistry;
    KsLogger(QString name, int level, KsLogger *parent) : m_name(std::move(name)), m_level(level), m_parent(parent) {}

    QString m_name;
    std::atomic<int> m_level;
    std::atomic<KsLogger *> m_parent;
    std::atomic<bool> m_propagate{true};
    mutable std::mutex m_mutex;
    std::vector<KsLogHandlerPtr> m_handlers;
};

// The logger of that name, made on first use; "" and "root" give the root.
// "a.b" is a child of "a" whenever "a" exists, whichever was asked for first.
// Safe from any thread; the pointer stays valid for the whole process.
KsLogger *ksGetLogger(const QString &name);
KsLogger *ksRootLogger();

// Descriptors of the standard output and error that the process had before
// anything replaced them. Taken on the first call: call once at the very
// start of main, before standard output is reopened or captured.
void ksCaptureOriginalStdio();
int ksOriginalStdoutFd();
int ksOriginalStderrFd();
// Writes all bytes straight to a descriptor; false on failure.
bool ksWriteFd(int fd, const QByteArray &bytes);
// The logging facility's own complaints go to the original standard error.
void ksLogProblem(const QString &text) noexcept;
