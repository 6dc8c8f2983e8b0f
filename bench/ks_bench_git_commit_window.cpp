// The git commit window over a large working copy, offscreen, as the main
// window opens it: the longest time the GUI thread is blocked (the longest
// gap between two turns of its event loop) while the window opens and shows
// the project, and while a refresh of the main window runs with the window
// open (the rescan on the worker, then the window's table follows it); and
// the GUI-thread time of the window's own table load alone. A refresh
// without the window shows what the main window's own part costs.
//
// usage: ks_bench_git_commit_window [REPO [RUNS]]
// Without REPO, bench/make_git_repo.sh builds 100,000 files in 1,000 folders
// in a temporary folder first (1% modified, 1% untracked); 100 of the
// modified files are staged, so that the window has something to commit.

#include "git/ks_git_commit_dialog.h"
#include "git/ks_git_factory.h"
#include "git/ks_git_project.h"
#include "shell/ks_scm_main_window.h"
#include "shell/ks_scm_table_sortfilter.h"
#include "shell/ks_scm_table_view.h"
#include "bench/ks_bench_window.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_preferences.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

class Bench {
public:
    explicit Bench(KsScmMainWindow *window) : m_window(window) {}

    KsGitCommitDialog *dialog() const { return ks_bench::commitDialog(m_window); }
    // Until the windows have settled over a few turns of the event loop.
    void settle() {
        ks_bench::settle(m_window, 5, [this] {
            KsGitCommitDialog *open = dialog();
            const bool shown = !open || open->table_view->table_model->selectedScmProjectTreeNode();
            return shown && BackgroundWork::callsInFlight() == 0;
        });
    }
    template <typename F>
    double measure(F step) {
        settle();
        m_monitor.start();
        step();
        settle();
        return m_monitor.stop();
    }
    void refresh() { ks_bench::refresh(m_window); }

private:
    KsScmMainWindow *m_window;
    ks_bench::StallMonitor m_monitor;
};

void report(const char *what, const std::vector<double> &ms) {
    std::printf("  %-46s median %7.1f ms, max %7.1f ms; each:", what, ks_bench::median(ms), ks_bench::maxOf(ms));
    for (double v : ms)
        std::printf(" %.1f", v);
    std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir &home = ks_bench::offscreenHome();
    const QStringList args = ks_bench::arguments(argc, argv);
    auto *app = ks_bench::headlessApp(argv[0]);

    QTemporaryDir temp;
    const int runs = std::max(1, args.size() > 2 ? args[2].toInt() : 7);
    const QString repo = ks_bench::givenOrMadeGitRepo(args, temp.path());
    if (repo.isEmpty())
        return 1;
    if (args.size() <= 1) {
        // One modified file of every hundred: the first hundred of them.
        QStringList staged{u"add"_s, u"--"_s};
        for (int d = 0; d < 100; ++d)
            staged << QStringLiteral("d%1/file000.txt").arg(d, 4, 10, QChar(u'0'));
        if (!ks_bench::git(repo, staged)) {
            std::fprintf(stderr, "staging failed\n");
            return 1;
        }
    }

    auto factory = std::make_shared<KsGitFactory>();
    factory->project_environment = ks_bench::gitEnvironment();
    ks_bench::useProjects(app, {factory}, {std::make_shared<Project>(u"big"_s, u"git"_s, repo)});

    auto *window = ks_bench::openMainWindow(app);
    Bench bench(window);
    bench.settle();
    window->setFocusIsIn(u"tree"_s);
    window->updateActionEnabledStates();
    bench.settle();

    std::vector<double> opens, refreshes, loads, bare_refreshes;
    long long rows = 0, shown = 0;
    for (int run = 0; run < runs; ++run) {
        // The main window's own part of a refresh, for comparison.
        bare_refreshes.push_back(bench.measure([&] { bench.refresh(); }));
        QAction *commit = ks_bench::menuEntry(window->menuBar(), u"&Git Actions"_s, u"Commit\u2026"_s);
        if (!commit || !commit->isEnabled()) {
            std::fprintf(stderr, "no enabled Commit entry\n");
            return 1;
        }
        opens.push_back(bench.measure([&] { commit->trigger(); }));
        KsGitCommitDialog *dialog = bench.dialog();
        if (!dialog) {
            std::fprintf(stderr, "the commit window did not open\n");
            return 1;
        }
        refreshes.push_back(bench.measure([&] { bench.refresh(); }));
        bench.settle();
        QElapsedTimer t;
        t.start();
        dialog->updateTableView();
        loads.push_back(double(t.nsecsElapsed()) / 1e6);
        rows = dialog->table_view->table_model->rowCount();
        shown = dialog->table_view->table_sortfilter->rowCount();
        // Closing it deletes it.
        dialog->close();
        bench.settle();
    }
    const auto project = std::dynamic_pointer_cast<GitProject>(window->table_view->selectedScmProject());
    std::printf("the git commit window over %s (%lld paths, %d staged, %d modified), %d runs:\n", qPrintable(repo),
                project ? (long long)project->gitScan()->store->states.size() : 0LL,
                project ? project->numStagedFiles() : 0, project ? project->numModifiedFiles() : 0, runs);
    std::printf("  its table holds %lld rows and shows %lld\n", rows, shown);
    report("a refresh without the window, longest block:", bare_refreshes);
    report("opening the window, longest block:", opens);
    report("a refresh with the window open, longest block:", refreshes);
    report("the window's table load alone (GUI thread):", loads);
    std::printf("  goal: opening and refreshing within 50 ms\n");
    std::fflush(nullptr);
    home.remove();
    temp.remove();
    std::_Exit(0);
}
