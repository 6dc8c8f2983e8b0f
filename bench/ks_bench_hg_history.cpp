// Mercurial's Commit History on a history of about 2,000 changesets, every
// eighth a merge of a short branch, against hg's own log printing the same
// fields (the records and each changeset's changed files): the history's read
// through the running command server, and "hg log" in a process of its own,
// in alternated rounds; then the log-history window opened offscreen on it,
// with the longest block of the GUI thread while it loads.
//
// usage: ks_bench_hg_history [RUNS [CHANGESETS]]

#include "bench/ks_bench_window.h"

#include "hg/ks_hg_log.h"
#include "hg/ks_hg_log_history_view.h"
#include "hg/ks_hg_project.h"
#include "hg/ks_hg_window_makers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kMergeEvery = 8;  // a run of main, a branch of three, the merge

bool hg(const QString &dir, const QStringList &args, QByteArray *output = nullptr, const QByteArray &input = {}) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!output)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("hg"), args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    const bool ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = p.readAllStandardOutput();
    return ok;
}

// Each changeset adds a file and changes one that every changeset shares; a
// merge's files against its first parent are those its branch added.
bool makeRepository(const QString &repo, int changesets) {
    QDir().mkpath(repo);
    QByteArray dag = "+1 :base\n";
    for (int made = 1; made + kMergeEvery <= changesets; made += kMergeEvery)
        dag += "+4 :main <base +3 :side *main/side :base\n";
    return hg(repo, {QStringLiteral("init")}) &&
           hg(repo, {QStringLiteral("debugbuilddag"), QStringLiteral("-m"), QStringLiteral("-n")}, nullptr, dag) &&
           hg(repo, {QStringLiteral("update"), QStringLiteral("-q"), QStringLiteral("tip")});
}

template <typename F>
KsTask<void> runAndMark(F routine, std::shared_ptr<bool> done) {
    co_await routine();
    *done = true;
}

struct Opening {
    double open_ms = 0;
    double longest_block = 0;
    int rows = 0;
};

Opening openWindow(KsScmApp *app, const std::shared_ptr<HgProject> &project) {
    QElapsedTimer timer;
    timer.start();
    auto *view = new KsHgLogHistoryView(app, QStringLiteral("Commit Log for bench"), nullptr);
    // From the load's start until the window shows the table.
    ks_bench::StallMonitor stalls;
    stalls.start();
    auto done = std::make_shared<bool>(false);
    KsHandler<> handler([view, project, done]() -> KsTask<void> {
        return runAndMark([view, project] { return view->showCommitLogForRepository_Bg(project, {}); }, done);
    });
    app->wrapWithThreadSwitcher(std::move(handler), QStringLiteral("bench"))();
    while (!*done)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int k = 0; k < 100 && !(view->windowHandle() && view->windowHandle()->isExposed()); ++k)
        QApplication::processEvents();
    view->log_table->viewport()->repaint();
    Opening o;
    o.open_ms = double(timer.nsecsElapsed()) / 1e6;
    o.longest_block = stalls.stop();
    o.rows = view->log_model->rowCount();
    view->close();
    delete view;
    return o;
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir &app_home = ks_bench::offscreenHome();
    KsScmApp *app = ks_bench::headlessApp(argv[0]);
    const QStringList args = ks_bench::arguments(argc, argv);
    const int runs = std::max(args.size() > 1 ? args[1].toInt() : 7, 1);
    const int changesets = std::max(args.size() > 2 ? args[2].toInt() : 1930, 2 * kMergeEvery);
    QTemporaryDir temp;
    const QString home = temp.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    ks_bench::writeFile(home + QStringLiteral("/hgrc"), "[ui]\nusername = Bench <bench@example.com>\n");
    qputenv("HGRCPATH", QFile::encodeName(home + QStringLiteral("/hgrc")));
    qputenv("HGPLAIN", "1");
    qputenv("HGENCODING", "UTF-8");
    const QString repo = temp.path() + QStringLiteral("/repo");
    std::printf("making a history of about %d changesets ...\n", changesets);
    std::fflush(stdout);
    if (!makeRepository(repo, changesets))
        ks_bench::fail("cannot make the repository");
    auto project = ksMakeScmProject<HgProject>(nullptr, QStringLiteral("bench"), repo, KsHgProjectSetup{});
    // The server is running, as it is once the project was scanned.
    size_t records = project->cmdCommitLogForRepository(std::nullopt, std::nullopt, std::nullopt).size();
    const QStringList theirs{QStringLiteral("log"), QStringLiteral("-T"),
                             QString::fromUtf8(ksHgLogWithFilesTemplate())};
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
    std::printf("  ratio %.2f (goal: at most 1.1)\n", ks_bench::median(ratios));

    // The window, on the project's own connection as the actions open it.
    std::vector<double> opens, blocks;
    int rows = 0;
    for (int r = 0; r < std::min(runs, 3); ++r) {
        const Opening o = openWindow(app, project);
        opens.push_back(o.open_ms);
        blocks.push_back(o.longest_block);
        rows = o.rows;
    }
    std::printf("log-history window on %d changesets, until the table shows them: %.1f ms (median of %zu)\n", rows,
                ks_bench::median(opens), opens.size());
    std::printf("longest block of the GUI thread while it loads: median %.1f ms, max %.1f ms (goal < 50)\n",
                ks_bench::median(blocks), ks_bench::maxOf(blocks));
    std::fflush(nullptr);
    app_home.remove();
    std::_Exit(0);
}
