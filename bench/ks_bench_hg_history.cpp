// Mercurial's Commit History on a working copy of 20,000 files with 54
// changesets, against hg's own log printing the same fields (the records and
// each changeset's changed files): the history's read through the running
// command server, and "hg log" in a process of its own, in alternated rounds.
//
// usage: ks_bench_hg_history [RUNS]

#include "bench/ks_bench_scan.h"

#include "hg/ks_hg_log.h"
#include "hg/ks_hg_project.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kChangesets = 54;

bool hg(const QString &dir, const QStringList &args, QByteArray *output = nullptr) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!output)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("hg"), args);
    const bool ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = p.readAllStandardOutput();
    return ok;
}

bool makeRepository(const QString &repo) {
    QDir().mkpath(repo);
    if (!hg(repo, {QStringLiteral("init")}) || !ks_bench::writeScanFiles(repo) ||
        !hg(repo, {QStringLiteral("add"), QStringLiteral("-q")}) ||
        !hg(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("base")}))
        return false;
    for (int c = 1; c < kChangesets; ++c) {
        for (int n = c; n < ks_bench::kScanTotal; n += 2000)
            if (!ks_bench::writeFile(repo + u'/' + ks_bench::scanFilePath(n), QByteArray::number(c) + "\n"))
                return false;
        if (!hg(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                       QStringLiteral("change %1").arg(c)}))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = std::max(args.size() > 1 ? args[1].toInt() : 7, 1);
    QTemporaryDir temp;
    const QString home = temp.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    ks_bench::writeFile(home + QStringLiteral("/hgrc"), "[ui]\nusername = Bench <bench@example.com>\n");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("HGRCPATH", QFile::encodeName(home + QStringLiteral("/hgrc")));
    qputenv("HGPLAIN", "1");
    qputenv("HGENCODING", "UTF-8");
    const QString repo = temp.path() + QStringLiteral("/repo");
    std::printf("making a working copy of %d files with %d changesets ...\n", ks_bench::kScanTotal, kChangesets);
    std::fflush(stdout);
    if (!makeRepository(repo)) {
        std::fprintf(stderr, "cannot make the working copy\n");
        return 1;
    }
    auto project = ksMakeScmProject<HgProject>(nullptr, QStringLiteral("bench"), repo, KsHgProjectSetup{});
    // The server is running, as it is once the project was scanned.
    size_t records = project->cmdCommitLogForRepository(std::nullopt, std::nullopt, std::nullopt).size();
    const QStringList theirs{QStringLiteral("log"), QStringLiteral("-T"), QString::fromUtf8(ksHgLogWithFilesTemplate())};
    std::vector<double> ours_ms, theirs_ms, ratios;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        records = project->cmdCommitLogForRepository(std::nullopt, std::nullopt, std::nullopt).size();
        ours_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        QByteArray output;
        if (!hg(repo, theirs, &output))
            return 1;
        theirs_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        ratios.push_back(ours_ms.back() / theirs_ms.back());
    }
    std::printf("records: %zu; medians of %d alternated rounds:\n", records, runs);
    std::printf("  %-52s %8.1f ms\n", "Commit History (the records and their files)", ks_bench::median(ours_ms));
    std::printf("  %-52s %8.1f ms\n", "hg log with the same fields (process)", ks_bench::median(theirs_ms));
    std::printf("  ratio %.2f (goal: at most 1.5)\n", ks_bench::median(ratios));
    std::fflush(nullptr);
    std::_Exit(0);
}
