// Times a project's history with change lists, read on a thread that is not
// the GUI thread as the window's worker reads it, against the `git log` it runs,
// alone, and against plain `git log`, and an annotation with its commit logs against `git blame`
// alone, on a large repository made here with git fast-import.
//
// usage: ks_bench_git_history [COMMITS [REPO]]
// COMMITS (default 100000) is the size of the history to make; with REPO, a
// repository this program made before is timed instead. The history has about
// 20,000 files, three changed per commit, and a 5,000-line file "blame.txt"
// of which one line is changed by each of 5,000 commits spread over it.

#include "git/ks_git_commit_log_node.h"
#include "git/ks_git_history.h"
#include "git/ks_git_project.h"
#include "git/ks_git_runner.h"

#include "bench/ks_bench_git_repo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using ks_bench::makeRepository;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Runs f on a thread of its own, as the window's worker runs the reads.
template <typename F>
auto onWorker(F f) {
    decltype(f()) result;
    std::thread worker([&] { result = f(); });
    worker.join();
    return result;
}

// CPU time of this process (or of its children that ended), in ms.
double cpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir temp;
    const QString repo = ks_bench::historyOfArguments(args, temp);
    if (repo.isEmpty())
        return 1;

    QMap<QString, QString> env{{QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
                               {QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null")}};
    KsGitProjectSetup setup;
    setup.extra_environ = env;
    auto project = ksMakeScmProject<GitProject>(nullptr, QStringLiteral("bench"), repo, setup);
    KsGitRunner runner(QString(), repo, env);
    const KsGitRunOptions parsed{.scan = false, .parsed = true, .input = {}};
    const KsGitArgs plain_log(
        QStringList{QStringLiteral("log")} + ksGitLogFormatArgs(true) + QStringList{QStringLiteral("HEAD")},
        QStringList{});
    const KsGitArgs plainer_log(QStringList{QStringLiteral("log"), QStringLiteral("HEAD")}, QStringList{});
    auto gitLog = [&](const KsGitArgs &log_args) {
        qint64 bytes = 0;
        int code = runner.runStreamed(
            log_args, parsed, [&](const QByteArray &c) { bytes += c.size(); }, nullptr);
        if (code != 0)
            std::fprintf(stderr, "git log failed\n");
        return bytes;
    };

    // Warm caches for both; the size of what the window reads.
    const qint64 log_bytes = gitLog(plain_log);
    const int runs = 3;
    std::vector<double> ours, theirs, plain, ours_cpu, git_cpu;
    size_t nodes = 0, changes = 0;
    int progress_calls = 0;
    for (int i = 0; i < runs; ++i) {
        theirs.push_back(ks_bench::timeGitAlone(runner, plain_log));
        plain.push_back(ks_bench::timeGitAlone(runner, plainer_log));
        QElapsedTimer t;
        t.start();
        progress_calls = 0;
        const double self_before = cpuMs(RUSAGE_SELF), git_before = cpuMs(RUSAGE_CHILDREN);
        auto log = onWorker([&] { return project->cmdCommitLogForRepository([&](int, int) { ++progress_calls; }); });
        ours.push_back(ms(t));
        ours_cpu.push_back(cpuMs(RUSAGE_SELF) - self_before);
        git_cpu.push_back(cpuMs(RUSAGE_CHILDREN) - git_before);
        nodes = log.size();
        changes = 0;
        for (const auto &n : log)
            changes += n->commitFileChanges().size();
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double a = median(ours), b = median(theirs);
    std::printf("history: %zu commits, %zu changes, %lld bytes of git log output, %d progress reports\n", nodes,
                changes, (long long)log_bytes, progress_calls);
    std::printf("cmdCommitLogForRepository: %.1f ms (median of %d)\n", a, runs);
    std::printf("its git log -z --raw --no-renames --format=..., alone: %.1f ms (median of %d)\n", b, runs);
    std::printf("plain git log: %.1f ms (median of %d)\n", median(plain), runs);
    std::printf("history ratio: %.2f to its own command (goal <= 1.2), %.2f to plain git log\n", a / b,
                a / median(plain));
    std::printf("CPU of the read: %.1f ms in this process beside %.1f ms in git (medians)\n", median(ours_cpu),
                median(git_cpu));
    std::printf("peak memory: %.1f MB (goal < 250)\n", double(usage.ru_maxrss) / 1024.0);

    const KsGitArgs plain_blame({QStringLiteral("blame"), QStringLiteral("--porcelain"), QStringLiteral("HEAD")},
                                {QStringLiteral("blame.txt")});
    runner.runOrThrow(plain_blame, parsed);
    std::vector<double> ours_blame, theirs_blame;
    size_t lines = 0, ids = 0;
    for (int i = 0; i < runs; ++i) {
        theirs_blame.push_back(ks_bench::timeGitAlone(runner, plain_blame));
        QElapsedTimer t;
        t.start();
        auto annotation = onWorker([&] { return project->cmdAnnotationForFile(QStringLiteral("blame.txt")); });
        QSet<QString> wanted;
        for (const AnnotateNode &line : annotation)
            wanted.insert(line.log_id);
        auto logs = onWorker([&] { return project->cmdCommitLogForAnnotateFile(QStringLiteral("blame.txt"), wanted); });
        ours_blame.push_back(ms(t));
        lines = annotation.size();
        ids = size_t(logs.size());
    }
    const double c = median(ours_blame), d = median(theirs_blame);
    std::printf("annotation: %zu lines from %zu commits\n", lines, ids);
    std::printf("cmdAnnotationForFile with its commit logs: %.1f ms (median of %d)\n", c, runs);
    std::printf("git blame --porcelain, alone: %.1f ms (median of %d)\n", d, runs);
    std::printf("blame ratio: %.2f (goal <= 1.2)\n", c / d);
    return 0;
}
