// The program's main window over a large git working copy, offscreen: the
// longest time the GUI thread is blocked (the longest gap between two turns
// of its event loop) by a click on a folder of the project, by a click on
// the project from another one (which rescans it), and by a refresh, each
// until the window has settled; and the git processes each starts on the
// GUI thread. Then the same window over a project of one folder that holds
// 100,000 files: a click on that folder, and Preferences › OK while it is
// shown.
//
// usage: ks_bench_git_click [REPO [RUNS]]
// Without REPO, bench/make_git_repo.sh builds 100,000 files in 1,000 folders
// in a temporary folder first; either way the repository gets an upstream
// that it is one commit ahead of, so that every enabler has something to ask.

#include "git/ks_git_factory.h"
#include "git/ks_git_project.h"
#include "git/ks_git_runner.h"
#include "shell/ks_scm_main_window.h"
#include "shell/ks_scm_preferences_dialog.h"
#include "shell/ks_scm_table_view.h"
#include "bench/ks_bench_window.h"

#include "foundation/ks_preferences.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

struct Measured {
    double longest_ms = 0;
    quint64 gui_git = 0;
};

class Bench {
public:
    explicit Bench(KsScmMainWindow *window) : m_window(window) {}

    void settle() { ks_bench::settle(m_window); }
    template <typename F>
    Measured measure(F step) {
        settle();
        const quint64 before = ksGitProcessesStartedOnGuiThread();
        m_monitor.start();
        step();
        settle();
        Measured m;
        m.longest_ms = m_monitor.stop();
        m.gui_git = ksGitProcessesStartedOnGuiThread() - before;
        return m;
    }
    void select(const QString &project_path, const QString &relative) {
        if (!ks_bench::selectInTree(m_window, project_path, relative)) {
            std::fprintf(stderr, "no tree row for %s\n", qPrintable(relative));
            std::exit(1);
        }
    }
    void refresh() { ks_bench::refresh(m_window); }

private:
    KsScmMainWindow *m_window;
    ks_bench::StallMonitor m_monitor;
};

void report(const char *what, const std::vector<Measured> &all) {
    std::vector<double> ms;
    quint64 git = 0;
    for (const Measured &m : all) {
        ms.push_back(m.longest_ms);
        git = std::max(git, m.gui_git);
    }
    std::printf("  %-44s longest block: median %7.1f ms, max %7.1f ms; git processes on the GUI thread: %llu\n", what,
                ks_bench::median(ms), ks_bench::maxOf(ms), (unsigned long long)git);
    std::printf("  %-44s each:", "");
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
    // An upstream one commit behind, named without fetching anything.
    ks_bench::git(repo, {u"remote"_s, u"remove"_s, u"origin"_s});
    if (!ks_bench::git(repo, {u"remote"_s, u"add"_s, u"origin"_s, temp.path() + u"/nowhere.git"_s}) ||
        !ks_bench::git(repo, {u"update-ref"_s, u"refs/remotes/origin/main"_s, u"HEAD"_s}) ||
        !ks_bench::git(repo, {u"branch"_s, u"--quiet"_s, u"--set-upstream-to=origin/main"_s}) ||
        !ks_bench::git(repo, {u"commit"_s, u"--quiet"_s, u"--allow-empty"_s, u"-m"_s, u"ahead"_s})) {
        std::fprintf(stderr, "setting up the upstream failed\n");
        return 1;
    }
    const QString small = temp.path() + u"/small"_s;
    QDir().mkpath(small);
    QFile file(small + u"/a.txt"_s);
    if (!file.open(QIODevice::WriteOnly) || file.write("a\n") != 2)
        return 1;
    file.close();
    if (!ks_bench::git(small, {u"init"_s, u"-q"_s, u"-b"_s, u"main"_s}) ||
        !ks_bench::git(small, {u"add"_s, u"a.txt"_s}) ||
        !ks_bench::git(small, {u"commit"_s, u"-q"_s, u"-m"_s, u"one"_s}))
        return 1;

    const QString wide = temp.path() + u"/wide"_s;
    if (!ks_bench::makeGitRepo(wide, 1, 100000))
        return 1;

    auto factory = std::make_shared<KsGitFactory>();
    factory->project_environment = ks_bench::gitEnvironment();
    ks_bench::useProjects(
        app, {factory},
        {std::make_shared<Project>(u"big"_s, u"git"_s, repo), std::make_shared<Project>(u"small"_s, u"git"_s, small),
         std::make_shared<Project>(u"wide"_s, u"git"_s, wide)});

    QElapsedTimer opened;
    opened.start();
    auto *window = ks_bench::openMainWindow(app);
    Bench bench(window);
    bench.settle();
    std::printf("window open and the first project scanned in %.1f s\n", double(opened.elapsed()) / 1000);
    // The tree has the focus, as after a click in it: every enabler of the
    // tree runs.
    window->setFocusIsIn(u"tree"_s);
    bench.select(repo, u"."_s);
    bench.settle();

    std::vector<Measured> folder_clicks, project_clicks, refreshes;
    for (int run = 0; run < runs; ++run) {
        const QString folder = QStringLiteral("d%1").arg(run * 37 % 1000, 4, 10, QChar(u'0'));
        folder_clicks.push_back(bench.measure([&] { bench.select(repo, folder); }));
        folder_clicks.push_back(bench.measure([&] { bench.select(repo, u"."_s); }));
        bench.measure([&] { bench.select(small, u"."_s); });
        project_clicks.push_back(bench.measure([&] { bench.select(repo, u"."_s); }));
        refreshes.push_back(bench.measure([&] { bench.refresh(); }));
    }
    const auto shown = std::dynamic_pointer_cast<GitProject>(window->table_view->selectedScmProject());
    std::printf("the main window over %s (%lld paths, %d modified), %d runs:\n", qPrintable(repo),
                shown ? (long long)shown->gitScan()->store->states.size() : 0LL, shown ? shown->numModifiedFiles() : 0,
                runs);
    report("a click on a folder of the project:", folder_clicks);
    report("a click on the project (with its rescan):", project_clicks);
    report("a refresh:", refreshes);
    std::printf("  goals: a click under 50 ms, a refresh with no block over 30 ms\n");

    std::vector<Measured> wide_clicks, preferences_oks;
    for (int run = 0; run < runs; ++run) {
        bench.measure([&] { bench.select(wide, u"."_s); });
        wide_clicks.push_back(bench.measure([&] { bench.select(wide, u"d0000"_s); }));
        // What Preferences > OK does once the dialog has been answered.
        auto dialog = std::make_unique<KsScmPreferencesDialog>(window->scm_app, window);
        preferences_oks.push_back(bench.measure([&] {
            dialog->savePreferences();
            window->scm_app->writePreferences();
            dialog.reset();
        }));
    }
    std::printf("the main window over a folder of 100,000 files, %d runs:\n", runs);
    report("a click on the folder:", wide_clicks);
    report("Preferences > OK with the folder shown:", preferences_oks);
    std::printf("  goal: no block over 200 ms\n");
    std::fflush(nullptr);
    // As the program ends: the worker is never stopped.
    home.remove();
    temp.remove();
    std::_Exit(0);
}
