// The first scan of a large Mercurial working copy against Mercurial's own
// status of the same tree: wall time, CPU time (user and system, the
// command server included) and peak memory, each scan in a process of its
// own, as the program's first one is.
//
// usage: ks_bench_hg_status [REPO [RUNS]]
// Without REPO, or when REPO does not exist yet (it is then kept), a working
// copy of 20,000 files in 400 folders is made first (1% modified, 1% not
// tracked, a few ignored files and empty folders).

#include "bench/ks_bench_scan.h"

#include "hg/ks_hg_project.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kScanOnce = "--scan-once";
constexpr const char *kGoals = "goals: wall and cpu at most 1.2";

bool hg(const QString &dir, const QStringList &args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("hg"), args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool makeRepository(const QString &repo) {
    QDir().mkpath(repo);
    if (!hg(repo, {QStringLiteral("init")}) || !ks_bench::writeScanFiles(repo) ||
        !ks_bench::writeFile(repo + QStringLiteral("/.hgignore"), "syntax: glob\n*.log\n") ||
        !hg(repo, {QStringLiteral("add"), QStringLiteral("-q")}) ||
        !hg(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("base")}))
        return false;
    return ks_bench::changeScanFiles(repo);
}

// The child: one scan in a fresh process; the command server is ended and
// reaped before the child ends, so that its time counts. The scan's own
// wall time (its server's start included) and CPU time (the server's
// included) go to the file named.
int scanOnce(const QString &repo, const char *figures) {
    KsHgScanPtr scan;
    double wall = 0;
    const double cpu_before = ks_bench::cpuMs(RUSAGE_SELF);
    {
        auto project = ksMakeScmProject<HgProject>(nullptr, QStringLiteral("bench"), repo, KsHgProjectSetup{});
        QElapsedTimer timer;
        timer.start();
        project->updateState(QStringLiteral("."));
        wall = double(timer.nsecsElapsed()) / 1e6;
        scan = project->hgScan();
    }
    // The scan stays, as the program's first one does until the next.
    ks_bench::reapChildren();
    ks_bench::writeScanFigures(figures, wall,
                               ks_bench::cpuMs(RUSAGE_SELF) - cpu_before + ks_bench::cpuMs(RUSAGE_CHILDREN));
    std::fflush(nullptr);
    std::_Exit(scan->states->empty() ? 1 : 0);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], kScanOnce) == 0) {
        QCoreApplication app(argc, argv);
        return scanOnce(QString::fromLocal8Bit(argv[2]), argv[3]);
    }
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QTemporaryDir temp;
    // A configuration of our own for every hg run, the ones timed included.
    const QString home = temp.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    ks_bench::writeFile(home + QStringLiteral("/hgrc"), "[ui]\nusername = Bench <bench@example.com>\n");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("HGRCPATH", QFile::encodeName(home + QStringLiteral("/hgrc")));
    qputenv("HGPLAIN", "1");
    qputenv("HGENCODING", "UTF-8");

    QString repo;
    int runs = args.size() > 2 ? args[2].toInt() : 7;
    repo = args.size() > 1 && !args[1].isEmpty() ? args[1] : temp.path() + QStringLiteral("/repo");
    if (!QFileInfo::exists(repo)) {
        std::printf("making the working copy in %s ...\n", qPrintable(repo));
        std::fflush(stdout);
        if (!makeRepository(repo)) {
            std::fprintf(stderr, "cannot make the working copy\n");
            return 1;
        }
    }
    runs = std::max(runs, 1);

    const std::vector<std::string> env = ks_bench::environment();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string repo_path = repo.toStdString();
    const std::string figures = (temp.path() + QStringLiteral("/figures")).toStdString();
    const std::vector<std::string> ours{self, kScanOnce, repo_path, figures};
    const std::vector<std::string> theirs{"hg", "status", "-A"};

    const ks_bench::PairedRounds rounds =
        ks_bench::runPairedRounds(ours, theirs, repo_path.c_str(), env, figures, runs);

    auto project = ksMakeScmProject<HgProject>(nullptr, QStringLiteral("bench"), repo, KsHgProjectSetup{});
    project->updateState(QStringLiteral("."));
    std::printf("paths scanned: %lld  modified: %d\n", (long long)project->hgScan()->states->size(),
                project->numModifiedFiles());
    std::printf("medians of %d paired rounds:\n", runs);
    std::printf(" the first scan in a running program (updateState, the server's start included):\n");
    ks_bench::printRatios("updateState:", "hg status -A (process):", rounds.ours_scan, rounds.theirs, kGoals);
    std::printf(" the same in a process of its own, its start-up included:\n");
    ks_bench::printRatios("process with one updateState and its server:", "hg status -A (process):", rounds.ours,
                          rounds.theirs, kGoals);
    return 0;
}
