#pragma once
// The handlers of the program's own making: the rotating log file and the
// copies on the original standard output.

#include "foundation/ks_log_core.h"

#include <QFile>
#include <QString>

#include <mutex>

// Appends records to a file and rotates it by size before a record would
// make it reach the limit. Size is the file's bytes plus the new line's
// characters (line end included), as the log has always been measured.
// Shared by loggers on any thread, so it holds a lock of its own.
class RotatingFileHandler : public KsLogHandler {
public:
    explicit RotatingFileHandler(QString path, qint64 max_bytes = 102400, int backup_count = 10);
    ~RotatingFileHandler() override;

    const QString &path() const { return m_path; }
    qint64 maxBytes() const { return m_max_bytes; }
    int backupCount() const { return m_backup_count; }
    void doRollover();

    // "ScmKestrum.log", 7 -> "ScmKestrum.7.log".
    static QString copyName(const QString &path, int n);

protected:
    void emitRecord(const KsLogRecord &record) override;

private:
    void openLocked();
    void rolloverLocked();

    QString m_path;
    qint64 m_max_bytes;
    int m_backup_count;
    std::mutex m_mutex;
    QFile m_file;
    bool m_open_reported = false;
    bool m_rotate_reported = false;
    bool m_write_reported = false;
    // After the log file itself could not be moved aside, later records are
    // appended instead: rotating again would push the copies out one by one.
    bool m_rotation_disabled = false;
};

// Writes each formatted record and a line end to the standard output the
// process was started with (or to the descriptor given).
class StdoutLogHandler : public KsLogHandler {
public:
    explicit StdoutLogHandler(int fd = -1);

protected:
    void emitRecord(const KsLogRecord &record) override;

private:
    int m_fd;
    std::mutex m_mutex;
};
