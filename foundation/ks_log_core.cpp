/*
 * Routes log records from named loggers up a chain of ancestors to their handlers, and writes raw
 * bytes to descriptors. A logger tests the level once, builds one record and offers it to the
 * handlers along the chain; each handler filters again by its own level. Failures are reported
 * straight to the original standard error, past the loggers, so that a broken handler cannot set
 * off more logging. The level names, the registry and each logger's handler list have locks of
 * their own.
 */
#include "foundation/ks_log_core.h"

#include "foundation/ks_format.h"

#include <QDateTime>

#include <cerrno>
#include <map>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

std::mutex &levelNamesMutex() {
    static std::mutex m;
    return m;
}

// Callers must hold levelNamesMutex() for as long as they use the returned reference.
std::map<int, QString> &levelNames() {
    static std::map<int, QString> names{
        {KsLevel::NotSet, QStringLiteral("NOTSET")}, {KsLevel::Debug, QStringLiteral("DEBUG")},
        {KsLevel::Info, QStringLiteral("INFO")},     {KsLevel::Warning, QStringLiteral("WARNING")},
        {KsLevel::Error, QStringLiteral("ERROR")},   {KsLevel::Critical, QStringLiteral("CRITICAL")},
    };
    return names;
}

}  // namespace

QString ksLevelName(int level) {
    std::lock_guard lock(levelNamesMutex());
    // find() rather than [], which would enter an empty name for an unknown level.
    auto it = levelNames().find(level);
    if (it != levelNames().end())
        return it->second;
    return QStringLiteral("Level %1").arg(level);
}

void ksAddLevelName(int level, const QString &name) {
    std::lock_guard lock(levelNamesMutex());
    levelNames()[level] = name;
}

QString KsLogFormatter::formatTime(std::chrono::system_clock::time_point when) {
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
}

// The message goes in as a value, not as part of the format, so percent signs in it are left
// alone. The time is worked out only when the format asks for it.
QString KsLogFormatter::format(const KsLogRecord &record) const {
    KsFmtNamed named;
    named[QStringLiteral("message")] = ksFmtValue(record.message);
    named[QStringLiteral("levelname")] = ksFmtValue(ksLevelName(record.level));
    named[QStringLiteral("levelno")] = ksFmtValue(record.level);
    named[QStringLiteral("name")] = ksFmtValue(record.logger_name);
    if (m_format.contains(QStringLiteral("%(asctime)")))
        named[QStringLiteral("asctime")] = ksFmtValue(formatTime(record.created));
    return ksFormatNamed(m_format, named);
}

void KsLogHandler::handle(const KsLogRecord &record) noexcept {
    if (record.level < level())
        return;
    try {
        emitRecord(record);
    } catch (const std::exception &e) {
        handleError(QString::fromUtf8(e.what()));
    } catch (...) {
        handleError(QStringLiteral("unknown failure"));
    }
}

void KsLogHandler::handleError(const QString &what) noexcept {
    // exchange() returns the old value, so when several threads fail at once just one of them
    // reports.
    if (!m_error_reported.exchange(true))
        ksLogProblem(QStringLiteral("Logging error: %1").arg(what));
}

// ---------------------------------------------------------------------------

class KsLoggerRegistry {
public:
    static KsLoggerRegistry &instance() {
        static KsLoggerRegistry *registry = new KsLoggerRegistry;  // never destroyed: loggers outlive statics
        return *registry;
    }

    KsLogger *root() { return m_root; }

    // The lock covers both search and insertion, so two threads asking for a new name get the same
    // logger. The root is not in the map and needs no lock.
    KsLogger *get(const QString &name) {
        if (name.isEmpty() || name == QStringLiteral("root"))
            return m_root;
        std::lock_guard lock(m_mutex);
        auto it = m_loggers.find(name);
        if (it != m_loggers.end())
            return it->second;
        // The nearest existing ancestor by dotted prefix.
        KsLogger *parent = m_root;
        // "a.b.c" tries "a.b", then "a". Stopping at dot 0 keeps dot - 1 from becoming -1, which
        // lastIndexOf() takes as the last character.
        for (qsizetype dot = name.lastIndexOf(u'.'); dot > 0; dot = name.lastIndexOf(u'.', dot - 1)) {
            auto p = m_loggers.find(name.left(dot));
            if (p != m_loggers.end()) {
                parent = p->second;
                break;
            }
        }
        auto *logger = new KsLogger(name, KsLevel::NotSet, parent);
        // Descendants made earlier now hang below the new logger.
        const QString prefix = name + u'.';
        for (auto &[other_name, other] : m_loggers) {
            if (!other_name.startsWith(prefix))
                continue;
            // Only a logger whose parent lies above the new one is moved. When "a.b" is added,
            // "a.b.c" below "a" moves, but "a.b.c.d" below "a.b.c" stays. The new logger already
            // has its own parent, so a thread walking up meanwhile finds a whole chain.
            KsLogger *old_parent = other->parent();
            if (old_parent == m_root || prefix.startsWith(old_parent->name() + u'.'))
                other->m_parent.store(logger);
        }
        m_loggers.emplace(name, logger);
        return logger;
    }

private:
    KsLoggerRegistry() : m_root(new KsLogger(QStringLiteral("root"), KsLevel::Warning, nullptr)) {}
    std::mutex m_mutex;
    KsLogger *m_root;
    std::map<QString, KsLogger *> m_loggers;
};

KsLogger *ksGetLogger(const QString &name) { return KsLoggerRegistry::instance().get(name); }
KsLogger *ksRootLogger() { return KsLoggerRegistry::instance().root(); }

// NotSet means "ask the parent". It is returned only when the root is NotSet too, and then every
// level from 0 up passes.
int KsLogger::effectiveLevel() const {
    for (const KsLogger *l = this; l; l = l->parent()) {
        const int lv = l->level();
        if (lv != KsLevel::NotSet)
            return lv;
    }
    return KsLevel::NotSet;
}

void KsLogger::addHandler(const KsLogHandlerPtr &handler) {
    if (!handler)
        return;
    std::lock_guard lock(m_mutex);
    for (const auto &h : m_handlers)
        if (h == handler)
            return;
    m_handlers.push_back(handler);
}

// Drops only this logger's share of the handler; a log() call under way still holds its own copy
// and may deliver one more record.
void KsLogger::removeHandler(const KsLogHandler *handler) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_handlers, [handler](const KsLogHandlerPtr &h) { return h.get() == handler; });
}

std::vector<KsLogHandlerPtr> KsLogger::handlers() const {
    std::lock_guard lock(m_mutex);
    return m_handlers;
}

// Only the level of the logger called decides; ancestors add their handlers, not their levels. A
// handler attached to two loggers of the chain gets the record twice.
void KsLogger::log(int level, const QString &message) noexcept {
    try {
        if (!isEnabledFor(level))
            return;
        KsLogRecord record{m_name, level, message, std::chrono::system_clock::now()};
        for (KsLogger *l = this; l; l = l->parent()) {
            // A copy, so that handlers may log or detach themselves meanwhile.
            for (const auto &h : l->handlers())
                h->handle(record);
            // Tested after the logger's own handlers have run, so switching propagation off
            // silences only the ancestors.
            if (!l->propagate())
                break;
        }
    } catch (...) {
        ksLogProblem(QStringLiteral("Logging error: a record of %1 was lost").arg(m_name));
    }
}

// ---------------------------------------------------------------------------

namespace {

// Duplicates keep pointing at the original streams when descriptors 1 and 2 are later redirected.
// There is no destructor, so they stay open until the process ends.
struct OriginalStdio {
    int out = -1;
    int err = -1;
    OriginalStdio() {
#ifdef _WIN32
        out = _dup(1);
        err = _dup(2);
#else
        // Close-on-exec: children must not inherit a second copy of them.
        out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
        // The 3 is the lowest number allowed, which keeps the copy off the standard descriptors
        // even if one of them is closed.
        err = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
#endif
        // If duplicating failed, the plain descriptor is used, which does follow later
        // redirection.
        if (out < 0)
            out = 1;
        if (err < 0)
            err = 2;
    }
};

OriginalStdio &originalStdio() {
    static OriginalStdio stdio;
    return stdio;
}

}  // namespace

void ksCaptureOriginalStdio() { (void)originalStdio(); }
int ksOriginalStdoutFd() { return originalStdio().out; }
int ksOriginalStderrFd() { return originalStdio().err; }

// A write may take only part of the bytes, so the loop moves on by what was accepted; an
// interrupted call is repeated from the same place.
bool ksWriteFd(int fd, const QByteArray &bytes) {
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
#ifndef _WIN32
    // A reader that went away must not end the process: the signal is held
    // back on this thread for the write and a pending one is taken back.
    sigset_t pipe_set;
    sigset_t old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    // If the caller had blocked SIGPIPE already, a pending one may be its own and must be left for
    // it.
    const bool was_blocked = sigismember(&old_set, SIGPIPE) == 1;
#endif
    bool ok = true;
    while (left > 0) {
#ifdef _WIN32
        const int n = _write(fd, p, unsigned(left));
#else
        const ssize_t n = ::write(fd, p, size_t(left));
#endif
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
#ifndef _WIN32
    // errno still comes from the failed write, so no other call may be put in between. The pending
    // signal has to be taken before the old mask returns, or it would be delivered at that moment.
    // The zero timeout keeps this from waiting when none is pending.
    if (!ok && errno == EPIPE && !was_blocked) {
        const timespec zero{0, 0};
        sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
#endif
    return ok;
}

// The last resort for failures: a failed write or an exception here is dropped, as there is
// nowhere left to report it.
void ksLogProblem(const QString &text) noexcept {
    try {
        ksWriteFd(ksOriginalStderrFd(), (text + u'\n').toLocal8Bit());
    } catch (...) {
    }
}
