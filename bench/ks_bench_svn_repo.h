#pragma once
// The large Subversion working copy of the svn benchmarks, over a file://
// repository beside it: the scan benchmarks' 20,000 files in 400 folders,
// committed, then 1% modified, 1% not versioned, a few ignored files and
// empty folders. Every svn run uses a configuration folder of the
// benchmark's own.

#include "bench/ks_bench_scan.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ks_bench {

// A configuration with no password stores and no servers.
inline bool writeSvnConfig(const QString &config_dir) {
    return QDir().mkpath(config_dir) && writeFile(config_dir + QStringLiteral("/config"), "[auth]\npassword-stores =\n") &&
           writeFile(config_dir + QStringLiteral("/servers"), "[global]\n");
}

// svn in dir with that configuration, quiet; true when it exited with 0.
inline bool svn(const QString &config_dir, const QString &dir, QStringList args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    args << QStringLiteral("--config-dir") << config_dir << QStringLiteral("-q");
    p.start(QStringLiteral("svn"), args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The working copy wc, its repository at wc-repo.
inline bool makeSvnWorkingCopy(const QString &wc, const QString &config_dir) {
    const QString repo = wc + QStringLiteral("-repo");
    QProcess admin;
    admin.start(QStringLiteral("svnadmin"), {QStringLiteral("create"), repo});
    if (!admin.waitForFinished(-1) || admin.exitCode() != 0)
        return false;
    const QString parent = QFileInfo(wc).absolutePath();
    const auto run = [&config_dir](const QString &dir, const QStringList &args) { return svn(config_dir, dir, args); };
    if (!run(parent, {QStringLiteral("checkout"), QStringLiteral("file://") + repo, wc}) || !writeScanFiles(wc) ||
        !run(wc, {QStringLiteral("add"), QStringLiteral("."), QStringLiteral("--force")}) ||
        !run(wc, {QStringLiteral("propset"), QStringLiteral("svn:global-ignores"), QStringLiteral("*.log"),
                  QStringLiteral(".")}) ||
        !run(wc, {QStringLiteral("commit"), QStringLiteral("-m"), QStringLiteral("base")}) ||
        !run(wc, {QStringLiteral("update")}))
        return false;
    return changeScanFiles(wc);
}

}  // namespace ks_bench
