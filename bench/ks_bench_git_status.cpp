// Times a full rescan of a large git working copy against git's own status
// of the same tree.
//
// usage: ks_bench_git_status [REPO [RUNS]]
// Without REPO, bench/make_git_repo.sh builds 100,000 files in 1,000 folders
// in a temporary folder (1% modified, 1% untracked) first.

#include "git/ks_git_project.h"
#include "git/ks_git_runner.h"
#include "git/ks_git_scan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QTemporaryDir temp;
    QString repo;
    int runs = args.size() > 2 ? args[2].toInt() : 7;
    if (args.size() > 1) {
        repo = args[1];
    } else {
        repo = temp.path() + QStringLiteral("/repo");
        std::printf("building the repository in %s ...\n", qPrintable(repo));
        std::fflush(stdout);
        QProcess make;
        make.setProcessChannelMode(QProcess::ForwardedChannels);
        make.start(QStringLiteral("sh"), {QStringLiteral(KS_SOURCE_DIR "/bench/make_git_repo.sh"), repo});
        if (!make.waitForFinished(-1) || make.exitCode() != 0) {
            std::fprintf(stderr, "make_git_repo.sh failed\n");
            return 1;
        }
    }
    runs = std::max(runs, 1);

    QMap<QString, QString> env{{QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
                               {QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null")}};
    KsGitProjectSetup setup;
    setup.extra_environ = env;
    auto project_ptr = ksMakeScmProject<GitProject>(nullptr, QStringLiteral("bench"), repo, setup);
    GitProject &project = *project_ptr;
    KsGitRunner runner(QString(), repo, env);
    KsGitRunOptions scan{.scan = true, .parsed = true, .input = {}};

    // One of each first, so both start with warm caches.
    project.updateState(QStringLiteral("."));
    runner.runOrThrow(KsGitArgs(ksGitStatusArgs()), scan);

    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        project.updateState(QStringLiteral("."));
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        KsGitResult r = runner.runOrThrow(
            KsGitArgs({QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("-z"),
                       QStringLiteral("-uall")}),
            scan);
        theirs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    auto snap = project.gitScan();
    double a = median(ours), b = median(theirs);
    std::printf("paths scanned: %lld  staged: %d  modified: %d\n", (long long)snap->store->states.size(),
                snap->num_staged, snap->num_modified);
    std::printf("updateState: %.1f ms (median of %d)\n", a, runs);
    std::printf("git status --porcelain=v2 -z -uall: %.1f ms (median of %d)\n", b, runs);
    std::printf("ratio: %.2f (goal <= 1.5)\n", a / b);
    return 0;
}
