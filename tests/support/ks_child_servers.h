#pragma once
// The hg command servers this process started that still run, read from
// /proc: each child whose command line holds "serve" and "--cmdserver" and
// that is no zombie; and their resident memory.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace ks_test {

struct KsChildServer {
    pid_t pid = 0;
    qint64 rss_kb = 0;
};

inline std::vector<KsChildServer> hgServersRunning() {
    std::vector<KsChildServer> servers;
    const QString me = QString::number(::getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold anything.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[0] == "Z" || fields[0] == "X" || fields[1] != me.toLatin1())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (!args.contains("serve") || !args.contains("--cmdserver"))
            continue;
        KsChildServer server{pid, 0};
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &l : status.readAll().split('\n'))
                if (l.startsWith("VmRSS:"))
                    server.rss_kb = l.mid(6).trimmed().split(' ').value(0).toLongLong();
        servers.push_back(server);
    }
    return servers;
}

}  // namespace ks_test
