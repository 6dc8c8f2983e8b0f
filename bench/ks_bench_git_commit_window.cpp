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
#include "git/ks_git_ui_actions.h"
#include "shell/ks_scm_main_window.h"
#include "shell/ks_scm_table_sortfilter.h"
#include "shell/ks_scm_table_view.h"
#include "shell/ks_scm_tree_model.h"
#include "shell/ks_scm_tree_view.h"
#include "tests/support/ks_test_app.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_preferences.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double maxOf(const std::vector<double> &values) { return *std::max_element(values.begin(), values.end()); }

QMap<QString, QString> gitEnvironment() {
    return {{u"GIT_CONFIG_NOSYSTEM"_s, u"1"_s},    {u"GIT_CONFIG_GLOBAL"_s, u"/dev/null"_s},
            {u"GIT_AUTHOR_NAME"_s, u"bench"_s},    {u"GIT_AUTHOR_EMAIL"_s, u"bench@example.com"_s},
            {u"GIT_COMMITTER_NAME"_s, u"bench"_s}, {u"GIT_COMMITTER_EMAIL"_s, u"bench@example.com"_s}};
}

bool git(const QString &repo, const QStringList &args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> extra = gitEnvironment();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(repo);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(u"git"_s, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The longest gap between two turns of the GUI thread's event loop while
// it runs.
class StallMonitor : public QObject {
public:
    StallMonitor() {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { turn(); });
    }
    void start() {
        m_worst = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop() {
        turn();
        m_timer.stop();
        return double(m_worst) / 1e6;
    }

private:
    void turn() {
        const qint64 now = m_clock.nsecsElapsed();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

QAction *menuEntry(QMenuBar *bar, const QString &menu_text, const QString &text) {
    for (QAction *top : bar->actions())
        if (top->menu() && top->text() == menu_text)
            for (QAction *entry : top->menu()->actions())
                if (entry->text() == text)
                    return entry;
    return nullptr;
}

class Bench {
public:
    explicit Bench(KsScmMainWindow *window) : m_window(window) {}

    KsGitCommitDialog *dialog() const {
        if (!m_window->scm_app->hasSingleton(GitMainWindowActions::commit_key))
            return nullptr;
        return dynamic_cast<KsGitCommitDialog *>(m_window->scm_app->getSingleton(GitMainWindowActions::commit_key));
    }
    // Until the windows have settled over a few turns of the event loop.
    void settle() {
        int turns = 0;
        while (turns < 3) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            KsGitCommitDialog *open = dialog();
            const bool shown = !open || open->table_view->table_model->selectedScmProjectTreeNode();
            turns = shown && m_window->workSettled() && BackgroundWork::callsInFlight() == 0 ? turns + 1 : 0;
        }
    }
    template <typename F>
    double measure(F step) {
        settle();
        m_monitor.start();
        step();
        settle();
        return m_monitor.stop();
    }
    void refresh() {
        KsHandler<> handler([this] { return m_window->updateTableView_Bg(std::nullopt); }, u"bench refresh"_s);
        m_window->scm_app->wrapWithThreadSwitcher(std::move(handler), u"bench"_s)();
    }

private:
    KsScmMainWindow *m_window;
    StallMonitor m_monitor;
};

void report(const char *what, const std::vector<double> &ms) {
    std::printf("  %-46s median %7.1f ms, max %7.1f ms; each:", what, median(ms), maxOf(ms));
    for (double v : ms)
        std::printf(" %.1f", v);
    std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
    static QTemporaryDir home(QDir::tempPath() + u"/ks-bench-home-XXXXXX"_s);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    static int app_argc = 1;
    static char *app_argv[] = {argv[0], nullptr};
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    auto *app = new KsHeadlessScmApp(app_argc, app_argv, {args.front(), u"--noredirect"_s});

    QTemporaryDir temp;
    QString repo;
    const int runs = std::max(1, args.size() > 2 ? args[2].toInt() : 7);
    if (args.size() > 1) {
        repo = args[1];
    } else {
        repo = temp.path() + u"/repo"_s;
        std::printf("building the repository in %s ...\n", qPrintable(repo));
        std::fflush(stdout);
        QProcess make;
        make.setProcessChannelMode(QProcess::ForwardedChannels);
        make.start(u"sh"_s, {QStringLiteral(KS_SOURCE_DIR "/bench/make_git_repo.sh"), repo});
        if (!make.waitForFinished(-1) || make.exitCode() != 0) {
            std::fprintf(stderr, "make_git_repo.sh failed\n");
            return 1;
        }
        // One modified file of every hundred: the first hundred of them.
        QStringList staged{u"add"_s, u"--"_s};
        for (int d = 0; d < 100; ++d)
            staged << QStringLiteral("d%1/file000.txt").arg(d, 4, 10, QChar(u'0'));
        if (!git(repo, staged)) {
            std::fprintf(stderr, "staging failed\n");
            return 1;
        }
    }

    auto factory = std::make_shared<KsGitFactory>();
    factory->project_environment = gitEnvironment();
    app->all_factories = {factory};
    app->prefs->all_projects->clear();
    app->prefs->last_position = nullptr;
    app->prefs->addProject(std::make_shared<Project>(u"big"_s, u"git"_s, repo));

    auto *window = new KsScmMainWindow(app);
    window->resize(1200, 800);
    window->show();
    while (window->init_state != KsScmMainWindow::INIT_STATE_COMPLETE)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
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
        QAction *commit = menuEntry(window->menuBar(), u"&Git Actions"_s, u"Commit\u2026"_s);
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
