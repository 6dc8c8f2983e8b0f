// Opens the git log-history window offscreen on a large history and times it
// until the table shows every commit, against the `git log` that the window
// runs, alone, and against plain `git log`; the longest block of the GUI
// thread while the window loads; then the steps of scrolling and of selecting
// a row in the filled table. Each opening runs in a fresh process of its own, so that its
// peak memory is the window's alone.
//
// usage: ks_bench_git_log_history_window [COMMITS [REPO]]
// COMMITS (default 100000) is the size of the history to make (as the history
// benchmark makes it); with REPO, a repository made before is timed instead.

#include "bench/ks_bench_git_repo.h"
#include "bench/ks_bench_window.h"
#include "git/ks_git_history.h"
#include "git/ks_git_log_history_view.h"
#include "git/ks_git_project.h"
#include "git/ks_git_runner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr const char *kOpenOnce = "--open-once";
constexpr int kRuns = 3;
constexpr int kSteps = 200;

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

using ks_bench::median;

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

QMap<QString, QString> gitEnvironment() {
    return {{u"GIT_CONFIG_NOSYSTEM"_s, u"1"_s}, {u"GIT_CONFIG_GLOBAL"_s, u"/dev/null"_s}};
}

template <typename F>
KsTask<void> runAndMark(F routine, std::shared_ptr<bool> done) {
    co_await routine();
    *done = true;
}

// What one opening measured, as the child prints it.
struct Opening {
    double open_ms = 0, longest_block = 0, scroll_median = 0, scroll_p95 = 0, scroll_max = 0;
    double select_median = 0, select_p95 = 0, select_max = 0;
    int rows = 0;
    double peak_mb = 0;
};

// The child: one window, opened, filled, scrolled and clicked through.
int openOnce(int argc, char **argv, const QString &repo) {
    QTemporaryDir &home = ks_bench::offscreenHome();
    auto *app = ks_bench::headlessApp(argv[0]);
    (void)argc;

    KsGitProjectSetup setup;
    setup.extra_environ = gitEnvironment();
    auto project = ksMakeScmProject<GitProject>(nullptr, u"bench"_s, repo, setup);
    project->updateState(u"."_s);

    QElapsedTimer timer;
    timer.start();
    auto *view = new KsGitLogHistoryView(app, u"Commit Log for bench"_s, nullptr);
    view->resize(1200, 800);
    // From the load's start until the window shows the table.
    ks_bench::StallMonitor stalls;
    stalls.start();
    auto done = std::make_shared<bool>(false);
    KsHandler<> handler([view, project, done]() -> KsTask<void> {
        return runAndMark(
            [view, project] { return view->showCommitLogForRepository_Bg(project, KsScmLogHistoryChoice{}); }, done);
    });
    app->wrapWithThreadSwitcher(std::move(handler), u"bench"_s)();
    while (!*done)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    for (int k = 0; k < 100 && !(view->windowHandle() && view->windowHandle()->isExposed()); ++k)
        QApplication::processEvents();
    view->log_table->viewport()->repaint();
    const double open_ms = ms(timer);
    const double longest_block = stalls.stop();
    const int rows = view->log_model->rowCount();

    // A page down per step, then a row selected per step, each drawn.
    QScrollBar *bar = view->log_table->verticalScrollBar();
    std::vector<double> scroll, select;
    for (int k = 0; k < kSteps; ++k) {
        QElapsedTimer t;
        t.start();
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep() * (k % 2 ? 1 : 37)));
        view->log_table->viewport()->repaint();
        QApplication::processEvents();
        scroll.push_back(ms(t));
    }
    for (int k = 0; k < kSteps; ++k) {
        const int row = int((long long)(k + 1) * 7919 % std::max(1, rows));
        QElapsedTimer t;
        t.start();
        view->selectCommitRow(row);
        view->log_table->viewport()->repaint();
        view->changes_table->viewport()->repaint();
        QApplication::processEvents();
        select.push_back(ms(t));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.1f\n", rows, open_ms, longest_block, median(scroll),
                percentile(scroll, 0.95), *std::max_element(scroll.begin(), scroll.end()), median(select),
                percentile(select, 0.95), *std::max_element(select.begin(), select.end()),
                double(usage.ru_maxrss) / 1024.0);
    std::fflush(nullptr);
    home.remove();
    std::_Exit(rows > 0 ? 0 : 1);
}

Opening runChild(const QString &program, const QString &repo) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QString::fromLatin1(kOpenOnce), repo});
    Opening o;
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "the window did not open\n");
        std::exit(1);
    }
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 10) {
        std::fprintf(stderr, "unexpected output of the child\n");
        std::exit(1);
    }
    o.rows = f[0].toInt();
    o.open_ms = f[1].toDouble();
    o.longest_block = f[2].toDouble();
    o.scroll_median = f[3].toDouble();
    o.scroll_p95 = f[4].toDouble();
    o.scroll_max = f[5].toDouble();
    o.select_median = f[6].toDouble();
    o.select_p95 = f[7].toDouble();
    o.select_max = f[8].toDouble();
    o.peak_mb = f[9].toDouble();
    return o;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], kOpenOnce) == 0)
        return openOnce(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir temp;
    const QString repo = ks_bench::historyOfArguments(args, temp);
    if (repo.isEmpty())
        return 1;

    // The git log the window runs, and plain git log, alone.
    KsGitRunner runner(QString(), repo, gitEnvironment());
    const KsGitArgs own_log(QStringList{u"log"_s} + ksGitLogFormatArgs(true) + QStringList{u"HEAD"_s}, QStringList{});
    const KsGitArgs plain_log(QStringList{u"log"_s, u"HEAD"_s}, QStringList{});
    auto gitLog = [&](const KsGitArgs &args) { return ks_bench::timeGitAlone(runner, args); };
    gitLog(own_log);  // warm caches

    std::vector<double> opens, logs, plain_logs, blocks;
    std::vector<Opening> all;
    for (int run = 0; run < kRuns; ++run) {
        logs.push_back(gitLog(own_log));
        plain_logs.push_back(gitLog(plain_log));
        const Opening o = runChild(app.applicationFilePath(), repo);
        opens.push_back(o.open_ms);
        blocks.push_back(o.longest_block);
        all.push_back(o);
        std::printf(
            "run %d: window %.1f ms for %d rows (GUI block %.1f ms), its git log %.1f ms, plain git log %.1f "
            "ms, peak %.1f MB\n",
            run + 1, o.open_ms, o.rows, o.longest_block, logs.back(), plain_logs.back(), o.peak_mb);
    }
    const double a = median(opens), b = median(logs), c = median(plain_logs);
    double peak = 0, scroll_med = 0, scroll_p95 = 0, scroll_max = 0, select_med = 0, select_p95 = 0, select_max = 0;
    for (const Opening &o : all) {
        peak = std::max(peak, o.peak_mb);
        scroll_med = std::max(scroll_med, o.scroll_median);
        scroll_p95 = std::max(scroll_p95, o.scroll_p95);
        scroll_max = std::max(scroll_max, o.scroll_max);
        select_med = std::max(select_med, o.select_median);
        select_p95 = std::max(select_p95, o.select_p95);
        select_max = std::max(select_max, o.select_max);
    }
    std::printf("log-history window on %d commits, until the table shows every commit: %.1f ms (median of %d)\n",
                all.front().rows, a, kRuns);
    std::printf("git log alone (the window's command): %.1f ms (median of %d)\n", b, kRuns);
    std::printf("plain git log: %.1f ms (median of %d)\n", c, kRuns);
    std::printf("ratio to the window's command: %.2f (goal <= 1.2); to plain git log: %.2f\n", a / b, a / c);
    std::printf("longest block of the GUI thread while it loads: median %.1f ms, max %.1f ms (goal < 50)\n",
                median(blocks), ks_bench::maxOf(blocks));
    std::printf("peak memory of the window's process: %.1f MB (goal < 300)\n", peak);
    std::printf("scroll step, %d steps: median %.2f ms, 95%% %.2f ms, max %.2f ms (goal < 16)\n", kSteps, scroll_med,
                scroll_p95, scroll_max);
    std::printf("select step, %d steps: median %.2f ms, 95%% %.2f ms, max %.2f ms (goal < 16)\n", kSteps, select_med,
                select_p95, select_max);
    return 0;
}
