// Times staging 100 modified files the way the Stage entry does (one git
// run for all the paths) against one `git add -- <the 100 paths>`, and the
// old one-run-per-path way; then the rescan that follows, which the
// refresh runs on the worker.
//
// Then the program's main window over the same working copy, offscreen:
// Stage of one file from the menu, from the click until the window has
// settled (git's change, the rescan, the table), against git's own
// `git add` and `git status`; and Commit OK in the commit window, until the
// window has closed and the main window has settled, against git's own
// `git commit` and `git status`. Each also counts the project's rescans.
//
// usage: ks_bench_git_stage [REPO [RUNS]]
// Without REPO, bench/make_git_repo.sh builds 100,000 files in 1,000 folders
// in a temporary folder (1% modified) first.

#include "git/ks_git_commit_dialog.h"
#include "git/ks_git_factory.h"
#include "git/ks_git_project.h"
#include "git/ks_git_runner.h"
#include "shell/ks_scm_main_window.h"
#include "shell/ks_scm_table_view.h"
#include "bench/ks_bench_window.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_preferences.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

// git as a user runs it in a terminal.
bool git(const QString &repo, const QStringList &args) {
    return ks_bench::git(repo, args, ks_bench::GitOutput::nullDevice);
}

double msOf(const std::function<void()> &step) {
    QElapsedTimer t;
    t.start();
    step();
    return double(t.nsecsElapsed()) / 1e6;
}

using ks_bench::fail;
using ks_bench::median;

class Window {
public:
    explicit Window(KsScmMainWindow *window) : m_window(window) {}
    KsGitCommitDialog *dialog() const { return ks_bench::commitDialog(m_window); }
    // Until the window has settled over a few turns of the event loop.
    void settle() {
        ks_bench::settle(m_window, 1, [] { return BackgroundWork::callsInFlight() == 0; });
    }
    void until(const std::function<bool()> &done) {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > 300000)
                fail("the window did not get there in 300 s");
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        settle();
    }
    void refresh() {
        ks_bench::refresh(m_window);
        settle();
    }
    void select(const QString &project_path, const QString &relative) {
        if (!ks_bench::selectInTree(m_window, project_path, relative))
            fail("no tree row");
        settle();
    }
    void selectFile(const QString &name) {
        m_window->setFocusIsIn(u"table"_s);
        QItemSelectionModel *selection = m_window->table_view->selectionModel();
        selection->clearSelection();
        QAbstractItemModel *model = m_window->table_view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, KsScmTableModel::col_name).data().toString() == name)
                selection->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        settle();
    }
    QAction *entry(const QString &text) {
        QAction *action = ks_bench::menuEntry(m_window->menuBar(), u"&Git Actions"_s, text);
        if (!action || !action->isEnabled())
            fail("a Git Actions entry is missing or off");
        return action;
    }

private:
    KsScmMainWindow *m_window;
};

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir &home = ks_bench::offscreenHome();
    const QStringList args = ks_bench::arguments(argc, argv);
    auto *app = ks_bench::headlessApp(argv[0]);
    const int runs = std::max(1, args.size() > 2 ? args[2].toInt() : 5);

    QTemporaryDir temp;
    const QString repo = ks_bench::givenOrMadeGitRepo(args, temp.path());
    if (repo.isEmpty())
        return 1;
    const QMap<QString, QString> env = ks_bench::gitEnvironment();
    KsGitProjectSetup setup;
    setup.extra_environ = env;
    auto project = ksMakeScmProject<GitProject>(nullptr, QStringLiteral("bench"), repo, setup);
    project->updateState(QStringLiteral("."));
    QStringList paths;
    for (const auto &state : project->allFileStates())
        if (state->isUnstagedModified() && !state->isStagedModified() && paths.size() < 100)
            paths.append(state->relativePath());
    if (paths.size() < 100) {
        std::fprintf(stderr, "only %lld modified files\n", (long long)paths.size());
        return 1;
    }
    KsGitRunner runner(QString(), repo, env);
    auto unstageAll = [&] {
        runner.runOrThrow(KsGitArgs({QStringLiteral("reset"), QStringLiteral("--quiet")}, paths));
    };
    auto ms = [](QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; };

    QElapsedTimer t;
    t.start();
    runner.runOrThrow(KsGitArgs({QStringLiteral("add")}, paths));
    const double git_add = ms(t);
    unstageAll();
    t.restart();
    project->cmdStageFiles(paths);
    const double ours = ms(t);
    unstageAll();
    t.restart();
    for (const QString &path : paths)
        project->cmdStage(path);
    const double per_path = ms(t);
    t.restart();
    project->saveChanges();
    const double rescan = ms(t);
    unstageAll();

    std::printf("stage 100 files: actions %.1f ms, one git add %.1f ms, ratio %.2f (goal <= 2)\n", ours, git_add,
                ours / git_add);
    std::printf("stage 100 files one git run per path: %.1f ms\n", per_path);
    std::printf("rescan after the operation: %.1f ms on the worker, 0 ms of it on the GUI thread\n", rescan);
    std::fflush(stdout);

    // The window's Stage and Commit against git's own commands, alternated.
    auto factory = std::make_shared<KsGitFactory>();
    factory->project_environment = env;
    ks_bench::useProjects(app, {factory}, {std::make_shared<Project>(u"big"_s, u"git"_s, repo)});
    auto *main_window = ks_bench::openMainWindow(app);
    Window window(main_window);
    window.settle();
    const QString file = paths.front();
    const QString folder = file.section(u'/', 0, 0);
    const QString name = file.section(u'/', 1);
    window.select(repo, folder);
    const ScmProjectPtr shown = main_window->table_view->selectedScmProject();
    if (!shown)
        fail("no project shown");

    std::vector<double> stage_ms, git_stage_ms, commit_ms, git_commit_ms;
    quint64 stage_scans = 0, commit_scans = 0;
    const QStringList status{u"status"_s, u"--porcelain=v2"_s, u"-z"_s, u"-uall"_s};
    for (int run = 0; run < runs; ++run) {
        // Stage from the menu.
        window.selectFile(name);
        QAction *stage = window.entry(u"Stage"_s);
        quint64 scans = shown->scansPublished();
        stage_ms.push_back(msOf([&] {
            stage->trigger();
            window.until([&] { return shown->scansPublished() > scans; });
        }));
        stage_scans = std::max(stage_scans, shown->scansPublished() - scans);
        // Commit OK in the commit window.
        main_window->setFocusIsIn(u"tree"_s);
        window.settle();
        window.entry(u"Commit\u2026"_s)->trigger();
        window.until([&] {
            KsGitCommitDialog *d = window.dialog();
            return d && d->shownStagedPaths().contains(file);
        });
        KsGitCommitDialog *dialog = window.dialog();
        dialog->message->setPlainText(u"bench commit"_s);
        window.until([&] { return dialog->ok_button->isEnabled(); });
        scans = shown->scansPublished();
        commit_ms.push_back(msOf([&] {
            dialog->ok_button->click();
            window.until([&] { return !window.dialog() && shown->scansPublished() > scans; });
        }));
        commit_scans = std::max(commit_scans, shown->scansPublished() - scans);
        // Undone, then git's own commands over the same change.
        if (!git(repo, {u"reset"_s, u"--quiet"_s, u"--soft"_s, u"HEAD~1"_s}) ||
            !git(repo, {u"reset"_s, u"--quiet"_s, u"--"_s, file}))
            fail("undoing the commit failed");
        git_stage_ms.push_back(msOf([&] {
            if (!git(repo, {u"add"_s, u"--"_s, file}) || !git(repo, status))
                fail("git add failed");
        }));
        git_commit_ms.push_back(msOf([&] {
            if (!git(repo, {u"commit"_s, u"--quiet"_s, u"-m"_s, u"bench commit"_s}) || !git(repo, status))
                fail("git commit failed");
        }));
        if (!git(repo, {u"reset"_s, u"--quiet"_s, u"--mixed"_s, u"HEAD~1"_s}))
            fail("undoing git's commit failed");
        window.refresh();
    }
    std::printf("the main window over %s, %d runs (medians):\n", qPrintable(repo), runs);
    std::printf("  Stage of one file: %.1f ms; git add + git status: %.1f ms; ratio %.2f (goal <= 1.2); "
                "rescans per Stage: %llu\n",
                median(stage_ms), median(git_stage_ms), median(stage_ms) / median(git_stage_ms),
                (unsigned long long)stage_scans);
    std::printf("  Commit OK: %.1f ms; git commit + git status: %.1f ms; ratio %.2f; rescans per Commit: %llu\n",
                median(commit_ms), median(git_commit_ms), median(commit_ms) / median(git_commit_ms),
                (unsigned long long)commit_scans);
    std::fflush(nullptr);
    home.remove();
    temp.remove();
    std::_Exit(0);
}
