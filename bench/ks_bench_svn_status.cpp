// The first scan of a large Subversion working copy against Subversion's
// own status of the same tree: wall time, CPU time and peak memory, each
// scan in a process of its own, as the program's first one is.
//
// usage: ks_bench_svn_status [WC [RUNS]]
// Without WC, or when WC does not exist yet (it is then kept, its
// repository beside it), a working copy of 20,000 files in 400 folders is
// checked out and committed first (1% modified, 1% not versioned, a few
// ignored files and empty folders).

#include "bench/ks_bench_svn_repo.h"

#include "svn/ks_svn_project.h"

#include "foundation/ks_preferences.h"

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
constexpr const char *kGoals = "goals: wall at most 1.2, peak memory at most 2";

QString g_config_dir;

// The child: one scan in a fresh process. The scan's own wall and CPU time
// go to the file named.
int scanOnce(const QString &wc, const char *figures) {
    auto record = std::make_shared<Project>(QStringLiteral("bench"), QStringLiteral("svn"), wc);
    auto project = ksMakeScmProject<SvnProject>(nullptr, record, nullptr, KsSvnProjectSetup{g_config_dir});
    const double cpu_before = ks_bench::cpuMs(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    project->updateState(QStringLiteral("."));
    ks_bench::writeScanFigures(figures, double(timer.nsecsElapsed()) / 1e6, ks_bench::cpuMs(RUSAGE_SELF) - cpu_before);
    // The scan stays, as the program's first one does until the next.
    std::fflush(nullptr);
    std::_Exit(project->svnScan()->states.empty() ? 1 : 0);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], kScanOnce) == 0) {
        QCoreApplication app(argc, argv);
        g_config_dir = QString::fromLocal8Bit(argv[3]);
        return scanOnce(QString::fromLocal8Bit(argv[2]), argv[4]);
    }
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QTemporaryDir temp;
    // A configuration of our own for every svn run, the ones timed included.
    g_config_dir = temp.path() + QStringLiteral("/config");
    ks_bench::writeSvnConfig(g_config_dir);

    const QString wc = args.size() > 1 && !args[1].isEmpty() ? QFileInfo(args[1]).absoluteFilePath()
                                                             : temp.path() + QStringLiteral("/wc");
    int runs = args.size() > 2 ? args[2].toInt() : 7;
    if (!QFileInfo::exists(wc)) {
        std::printf("making the working copy in %s ...\n", qPrintable(wc));
        std::fflush(stdout);
        if (!ks_bench::makeSvnWorkingCopy(wc, g_config_dir)) {
            std::fprintf(stderr, "cannot make the working copy\n");
            return 1;
        }
    }
    runs = std::max(runs, 1);

    const std::vector<std::string> env = ks_bench::environment();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string wc_path = wc.toStdString();
    const std::string config = g_config_dir.toStdString();
    const std::string figures = (temp.path() + QStringLiteral("/figures")).toStdString();
    const std::vector<std::string> ours{self, kScanOnce, wc_path, config, figures};
    const std::vector<std::string> theirs{"svn", "status", "-v", "--config-dir", config, wc_path};

    const ks_bench::PairedRounds rounds = ks_bench::runPairedRounds(ours, theirs, nullptr, env, figures, runs);

    auto record = std::make_shared<Project>(QStringLiteral("bench"), QStringLiteral("svn"), wc);
    auto project = ksMakeScmProject<SvnProject>(nullptr, record, nullptr, KsSvnProjectSetup{g_config_dir});
    project->updateState(QStringLiteral("."));
    std::printf("paths scanned: %lld  uncommitted: %d\n", (long long)project->svnScan()->states.size(),
                project->numUncommittedFiles());
    std::printf("medians of %d paired rounds:\n", runs);
    std::printf(" the first scan in a running program (updateState):\n");
    ks_bench::printRatios("updateState:", "svn status -v (process):", rounds.ours_scan, rounds.theirs, kGoals);
    std::printf(" the same in a process of its own, its start-up included:\n");
    ks_bench::printRatios("process with one updateState:", "svn status -v (process):", rounds.ours, rounds.theirs,
                          kGoals);
    return 0;
}
