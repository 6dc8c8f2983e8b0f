/*
 * Appends formatted records to a log file that is rotated by size into numbered copies, and writes
 * records to a file descriptor. Each record is formatted before the handler's mutex is taken;
 * under the lock the file handler rotates if needed, writes and flushes. Methods ending in Locked
 * expect the caller to hold that mutex, which one thread must not take twice. Trouble with the
 * file is reported once per handler and kind, while a failed write to the descriptor throws.
 */
#include "foundation/ks_log_handlers.h"

#include <stdexcept>

namespace {

// Characters as the user sees them: a surrogate pair counts once.
qint64 characterCount(const QString &text) {
    qint64 n = 0;
    const qsizetype len = text.size();
    for (qsizetype i = 0; i < len; ++i) {
        // A surrogate without its partner counts as one. The letter "a", one surrogate pair and a
        // line end are 4 code units but count as 3.
        if (text.at(i).isHighSurrogate() && i + 1 < len && text.at(i + 1).isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

}  // namespace

RotatingFileHandler::RotatingFileHandler(QString path, qint64 max_bytes, int backup_count)
    : m_path(std::move(path)), m_max_bytes(max_bytes), m_backup_count(backup_count) {
    std::lock_guard lock(m_mutex);
    openLocked();
}

RotatingFileHandler::~RotatingFileHandler() = default;

// "a/b.log" with 3 gives "a/b.3.log". Where no extension is found the number goes last: ".log"
// gives ".log.3", and the dot in "v1.2/log" lies before the slash, so that gives "v1.2/log.3".
QString RotatingFileHandler::copyName(const QString &path, int n) {
    const qsizetype slash = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    qsizetype dot = path.lastIndexOf(u'.');
    // A dot that only starts the file name (".log") is no extension.
    if (dot <= slash + 1) {
        dot = -1;
    } else {
        qsizetype first = slash + 1;
        while (first < dot && path.at(first) == u'.')
            ++first;
        if (first == dot)
            dot = -1;
    }
    const QString root = dot < 0 ? path : path.left(dot);
    const QString ext = dot < 0 ? QString() : path.mid(dot);
    return root + u'.' + QString::number(n) + ext;
}

void RotatingFileHandler::openLocked() {
    m_file.setFileName(m_path);
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (!m_open_reported) {
        m_open_reported = true;
        ksLogProblem(QStringLiteral("Cannot open log file %1: %2").arg(m_path, m_file.errorString()));
    }
}

void RotatingFileHandler::doRollover() {
    std::lock_guard lock(m_mutex);
    rolloverLocked();
}

void RotatingFileHandler::rolloverLocked() {
    m_file.close();
    QStringList failures;
    // With no log file there is nothing to move aside; shifting the copies
    // anyway would lose one of them for nothing.
    if (!m_rotation_disabled && m_backup_count > 0 && QFile::exists(m_path)) {
        // Goes from the oldest copy down so that each target is free: with 3 copies, 2 moves to 3,
        // then 1 to 2, and the former 3 is lost.
        for (int n = m_backup_count - 1; n >= 1; --n) {
            const QString src = copyName(m_path, n);
            const QString dst = copyName(m_path, n + 1);
            if (!QFile::exists(src))
                continue;
            // QFile::rename does not replace an existing file.
            if (QFile::exists(dst))
                QFile::remove(dst);
            QFile from(src);
            if (!from.rename(dst))
                failures << QStringLiteral("%1: %2").arg(src, from.errorString());
        }
        const QString first = copyName(m_path, 1);
        if (QFile::exists(first))
            QFile::remove(first);
        QFile log(m_path);
        if (!log.rename(first)) {
            failures << QStringLiteral("%1: %2").arg(m_path, log.errorString());
            m_rotation_disabled = true;
        }
    }
    if (!failures.isEmpty() && !m_rotate_reported) {
        m_rotate_reported = true;
        ksLogProblem(QStringLiteral("Cannot rotate log file %1 (%2)").arg(m_path, failures.join(QStringLiteral("; "))));
    }
    // The file is opened for appending, so if nothing was moved aside it simply goes on growing.
    openLocked();
}

void RotatingFileHandler::emitRecord(const KsLogRecord &record) {
    const QString line = format(record) + u'\n';
    std::lock_guard lock(m_mutex);
    // A file that could not be opened is tried again with each record; a record that finds it
    // still closed is dropped.
    if (!m_file.isOpen()) {
        rolloverLocked();
    } else if (m_max_bytes > 0 && !m_rotation_disabled) {
        const qint64 size = m_file.size();
        // With a limit of 100 and 95 bytes in the file, a line of 5 characters rotates first,
        // while one of 4 is still appended.
        if (size < 0 || size + characterCount(line) >= m_max_bytes)
            rolloverLocked();
    }
    if (!m_file.isOpen())
        return;
    const QByteArray bytes = line.toUtf8();
    if ((m_file.write(bytes) != bytes.size() || !m_file.flush()) && !m_write_reported) {
        m_write_reported = true;
        ksLogProblem(QStringLiteral("Cannot write log file %1: %2").arg(m_path, m_file.errorString()));
    }
}

StdoutLogHandler::StdoutLogHandler(int fd) : m_fd(fd < 0 ? ksOriginalStdoutFd() : fd) {}

void StdoutLogHandler::emitRecord(const KsLogRecord &record) {
    const QByteArray bytes = (format(record) + u'\n').toLocal8Bit();
    std::lock_guard lock(m_mutex);
    if (!ksWriteFd(m_fd, bytes))
        throw std::runtime_error("cannot write to standard output");
}
