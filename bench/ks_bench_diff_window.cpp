// Opening the side-by-side diff window on two 20,000-line texts with 2% of
// the lines edited at scattered places: building it, then showing it until
// it has been filled (comparison, panes written, folds set and collapsed,
// first change shown) and drawn. Offscreen, on the application object.

#include "textviews/ks_diff_side_by_side_view.h"
#include "bench/ks_bench_diff_texts.h"
#include "bench/ks_bench_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int line_count = 20000;
constexpr int runs = 3;

double msSince(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir &home = ks_bench::offscreenHome();
    ks_bench::headlessApp(argv[0]);
    (void)argc;

    // The generator starts from a fixed seed, so every start of the program compares the same
    // texts; both calls draw from it, so their order matters too.
    ks_bench::DiffTexts texts;
    const QStringList left = texts.lines(line_count);
    // About 400 of the 20,000 lines are picked: roughly 100 dropped, 100 given a new line before
    // them and 200 changed within.
    const QStringList right = texts.edited(left);

    std::vector<double> totals;
    double first_open = 0;
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto *window = new DiffSideBySideView(u"bench"_s, left, u"old"_s, right, u"new"_s);
        const double built = msSince(timer);
        window->show();
        // windowHandle() is null until the native window exists; the cap of 100 turns keeps a
        // window that is never exposed from hanging the run.
        for (int k = 0; k < 100 && !(window->windowHandle() && window->windowHandle()->isExposed()); ++k)
            QApplication::processEvents();
        while (!ks_bench::diffWindowLoaded(window))
            QApplication::processEvents();
        // One more turn, so that repaints posted by the last of the filling count in the total.
        QApplication::processEvents();
        const double total = msSince(timer);
        totals.push_back(total);
        std::printf("run %d: built %8.1f ms, shown and drawn %7.1f ms, open %8.1f ms  (%d and %d lines, %s)\n", run,
                    built, total - built, total, int(left.size()), int(right.size()),
                    qPrintable(window->status_message->text()));
        // The split is in nanoseconds. What it leaves of the building time goes to the window
        // base: 42 ms built with 30 ms of steps gives 12 ms.
        double steps = 0;
        for (const auto &[what, ns] : window->build_split)
            steps += double(ns) / 1e6;
        std::printf("       %-44s %7.1f ms\n", "window base (main window, tracking)", built - steps);
        for (const auto &[what, ns] : window->build_split)
            std::printf("       %-44s %7.1f ms\n", what, double(ns) / 1e6);
        if (run == 1)
            first_open = total;
        window->close();
        // processEvents() leaves deferred deletions pending at this level, so they are delivered
        // by name before the next run's timer starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf(
        "side-by-side window on two 20,000-line files, open to a filled window:\n"
        "  first open in this process %.1f ms (goal under 100 ms); best of %d %.1f ms\n",
        first_open, runs, *std::min_element(totals.begin(), totals.end()));
    // _Exit neither flushes stdio nor runs destructors, hence the flush and the removal by hand.
    std::fflush(nullptr);
    home.remove();
    std::_Exit(0);
}
