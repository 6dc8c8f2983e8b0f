// A full rescan of a large git working copy against git's own status of the
// same tree: wall time, CPU time (user and system, all threads, the git runs
// of the rescan included) and peak memory, each rescan in a process of its
// own so that its figures are its own.
//
// usage: ks_bench_git_status [REPO [RUNS]]
// Without REPO, bench/make_git_repo.sh builds 100,000 files in 1,000 folders
// in a temporary folder (1% modified, 1% untracked) first.

#include "git/ks_git_project.h"
#include "git/ks_git_runner.h"
#include "git/ks_git_scan.h"
#include "bench/ks_bench_scan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace {

constexpr const char *kScanOnce = "--scan-once";
constexpr const char *kRescan = "--rescan";

using ks_bench::cpuMs;
using ks_bench::median;
using ks_bench::Usage;

// Runs argv with the git configuration kept out of the way.
Usage runChild(const std::vector<std::string> &argv, const char *dir) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "GIT_", 4) != 0)
            env.emplace_back(*e);
    env.emplace_back("GIT_CONFIG_NOSYSTEM=1");
    env.emplace_back("GIT_CONFIG_GLOBAL=/dev/null");
    env.emplace_back("GIT_OPTIONAL_LOCKS=0");
    return ks_bench::runChild(argv, dir, env);
}

// The child: one rescan in a fresh process, as the program's first one.
int scanOnce(const QString &repo) {
    auto project = ksMakeScmProject<GitProject>(nullptr, QStringLiteral("bench"), repo, KsGitProjectSetup{});
    project->updateState(QStringLiteral("."));
    const auto scan = project->gitScan();
    std::fprintf(stderr, "%lld paths\n", (long long)scan->store->states.size());
    std::fflush(nullptr);
    std::_Exit(scan->store->states.empty() ? 1 : 0);
}

// The child: a rescan in a program that has already scanned once, as the
// program's own rescans are; its CPU time (its git runs included) goes to
// the file named.
int rescan(const QString &repo, const char *out_file) {
    auto project = ksMakeScmProject<GitProject>(nullptr, QStringLiteral("bench"), repo, KsGitProjectSetup{});
    project->updateState(QStringLiteral("."));
    const double before = cpuMs(RUSAGE_SELF) + cpuMs(RUSAGE_CHILDREN);
    project->updateState(QStringLiteral("."));
    const double cpu = cpuMs(RUSAGE_SELF) + cpuMs(RUSAGE_CHILDREN) - before;
    FILE *out = std::fopen(out_file, "w");
    if (!out)
        std::_Exit(1);
    std::fprintf(out, "%f\n", cpu);
    std::fclose(out);
    std::_Exit(project->gitScan()->store->states.empty() ? 1 : 0);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], kScanOnce) == 0) {
        QCoreApplication app(argc, argv);
        return scanOnce(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && std::strcmp(argv[1], kRescan) == 0) {
        QCoreApplication app(argc, argv);
        return rescan(QString::fromLocal8Bit(argv[2]), argv[3]);
    }
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QTemporaryDir temp;
    int runs = args.size() > 2 ? args[2].toInt() : 7;
    const QString repo = ks_bench::givenOrMadeGitRepo(args, temp.path());
    if (repo.isEmpty())
        return 1;
    runs = std::max(runs, 1);

    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string repo_path = repo.toStdString();
    std::vector<std::string> ours{self, kScanOnce, repo_path};
    std::vector<std::string> theirs{"git"};
    for (const char *a : {"status", "--porcelain=v2", "-z", "-uall"})
        theirs.emplace_back(a);

    // One of each first, so both start with warm caches; then alternately.
    runChild(ours, nullptr);
    runChild(theirs, repo_path.c_str());
    std::vector<double> wall_a, cpu_a, peak_a, wall_b, cpu_b, peak_b;
    for (int i = 0; i < runs; ++i) {
        const Usage a = runChild(ours, nullptr);
        const Usage b = runChild(theirs, repo_path.c_str());
        wall_a.push_back(a.wall_ms);
        cpu_a.push_back(a.cpu_ms);
        peak_a.push_back(a.peak_mb);
        wall_b.push_back(b.wall_ms);
        cpu_b.push_back(b.cpu_ms);
        peak_b.push_back(b.peak_mb);
    }

    // Rescans in a running program, against git status's CPU time.
    const std::string cpu_file = (temp.isValid() ? temp.path() : QStringLiteral("/tmp")).toStdString() +
                                 "/ks_bench_rescan_cpu." + std::to_string(QCoreApplication::applicationPid());
    std::vector<double> rescan_cpu;
    for (int i = 0; i < runs; ++i) {
        runChild({self, kRescan, repo_path, cpu_file}, nullptr);
        QFile f(QString::fromStdString(cpu_file));
        if (f.open(QIODevice::ReadOnly))
            rescan_cpu.push_back(f.readAll().trimmed().toDouble());
    }
    QFile::remove(QString::fromStdString(cpu_file));

    // The scan in this process, for its counts.
    KsGitProjectSetup setup;
    setup.extra_environ = {{QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
                           {QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null")}};
    auto project = ksMakeScmProject<GitProject>(nullptr, QStringLiteral("bench"), repo, setup);
    project->updateState(QStringLiteral("."));
    auto snap = project->gitScan();
    std::printf("paths scanned: %lld  staged: %d  modified: %d\n", (long long)snap->store->states.size(),
                snap->num_staged, snap->num_modified);
    std::printf("medians of %d runs, each in a process of its own:\n", runs);
    std::printf("  updateState (process, with its git runs): %8.1f ms wall  %8.1f ms cpu  %6.1f MB peak\n",
                median(wall_a), median(cpu_a), median(peak_a));
    std::printf("  git status --porcelain=v2 -z -uall:       %8.1f ms wall  %8.1f ms cpu  %6.1f MB peak\n",
                median(wall_b), median(cpu_b), median(peak_b));
    std::printf("  ratios: wall %.2f, cpu %.2f (goal at most 1.2), peak memory %.2f (goal at most 2)\n",
                median(wall_a) / median(wall_b), median(cpu_a) / median(cpu_b), median(peak_a) / median(peak_b));
    if (!rescan_cpu.empty())
        std::printf(
            "  a rescan in a running program (no start-up, no repository check): %8.1f ms cpu, "
            "%.2f of git status\n",
            median(rescan_cpu), median(rescan_cpu) / median(cpu_b));
    return 0;
}
