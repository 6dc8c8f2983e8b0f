#pragma once
// What the benchmarks that drive the program's windows offscreen share: the
// start of the program, git with the benchmarks' identity, and the main
// window's opening, settling, menus and refresh.

#include "bench/ks_bench_scan.h"  // median, the large git working copy
#include "git/ks_git_commit_dialog.h"
#include "git/ks_git_ui_actions.h"
#include "shell/ks_scm_main_window.h"
#include "shell/ks_scm_tree_model.h"
#include "shell/ks_scm_tree_view.h"
#include "tests/support/ks_test_app.h"

#include "foundation/ks_preferences.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace ks_bench {

inline double maxOf(const std::vector<double> &values) { return *std::max_element(values.begin(), values.end()); }

// One line of times in milliseconds: their median, their largest, and each.
inline void reportTimes(const char *what, const std::vector<double> &ms) {
    std::printf("  %-52s median %7.1f ms, max %7.1f ms; each:", what, median(ms), maxOf(ms));
    for (double v : ms)
        std::printf(" %.1f", v);
    std::printf("\n");
}

[[noreturn]] inline void fail(const char *what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(nullptr);
    std::_Exit(1);
}

// Windows offscreen, and the program's settings in a home of their own that
// the caller removes before it exits (static: the program ends with _Exit).
inline QTemporaryDir &offscreenHome() {
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/ks-bench-home-XXXXXX"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    return home;
}

// The application object, given none of the benchmark's own arguments.
inline KsHeadlessScmApp *headlessApp(char *argv0) {
    static int app_argc = 1;
    static char *app_argv[] = {argv0, nullptr};
    return new KsHeadlessScmApp(app_argc, app_argv, {QString::fromLocal8Bit(argv0), QStringLiteral("--noredirect")});
}

inline QStringList arguments(int argc, char **argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

// No user or system configuration, and a fixed author for the commits.
inline QMap<QString, QString> gitEnvironment() {
    return {{QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
            {QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null")},
            {QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("bench")},
            {QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("bench@example.com")},
            {QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("bench")},
            {QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("bench@example.com")}};
}

// Where git's standard output goes: read into the process object and
// dropped, or straight to the null device as in a terminal whose output
// nobody reads (what a timed run of git's own commands wants).
enum class GitOutput { read, nullDevice };

// git in repo, its errors on ours; true when it exited with 0.
inline bool git(const QString &repo, const QStringList &args, GitOutput output = GitOutput::read) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> extra = gitEnvironment();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(repo);
    if (output == GitOutput::nullDevice)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("git"), args);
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

// The entry text of the menu menu_text of bar, or null.
inline QAction *menuEntry(QMenuBar *bar, const QString &menu_text, const QString &text) {
    for (QAction *top : bar->actions())
        if (top->menu() && top->text() == menu_text)
            for (QAction *entry : top->menu()->actions())
                if (entry->text() == text)
                    return entry;
    return nullptr;
}

// The program with these backends and these projects only, and no window
// position of an earlier run.
inline void useProjects(KsScmApp *app, KsScmFactories factories,
                        const std::vector<std::shared_ptr<Project>> &projects) {
    app->all_factories = std::move(factories);
    app->prefs->all_projects->clear();
    app->prefs->last_position = nullptr;
    for (const auto &project : projects)
        app->prefs->addProject(project);
}

// The main window at the benchmarks' size, shown, once its start has
// completed.
inline KsScmMainWindow *openMainWindow(KsScmApp *app) {
    auto *window = new KsScmMainWindow(app);
    window->resize(1200, 800);
    window->show();
    while (window->init_state != KsScmMainWindow::INIT_STATE_COMPLETE)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return window;
}

// Until the window's work has settled, and also() holds, over a few turns
// of the event loop, each waiting up to wait_ms for events: as the window
// tests wait.
template <typename Also>
void settle(KsScmMainWindow *window, int wait_ms, Also also) {
    int turns = 0;
    while (turns < 3) {
        QApplication::processEvents(QEventLoop::AllEvents, wait_ms);
        const bool other = also();
        turns = other && window->workSettled() ? turns + 1 : 0;
    }
}

inline void settle(KsScmMainWindow *window) {
    settle(window, 5, [] { return true; });
}

// A refresh of the window's table, run through the thread switcher.
inline void refresh(KsScmMainWindow *window) {
    KsHandler<> handler([window] { return window->updateTableView_Bg(std::nullopt); }, QStringLiteral("bench refresh"));
    window->scm_app->wrapWithThreadSwitcher(std::move(handler), QStringLiteral("bench"))();
}

// Selects the folder relative of the project at project_path in the tree;
// false if the tree has no such row.
inline bool selectInTree(KsScmMainWindow *window, const QString &project_path, const QString &relative) {
    const QModelIndex index = window->tree_model->indexFromFavorite(project_path, relative);
    if (!index.isValid())
        return false;
    window->tree_view->setCurrentIndex(window->tree_sortfilter->mapFromSource(index));
    return true;
}

// The open git commit window, or null.
inline KsGitCommitDialog *commitDialog(KsScmMainWindow *window) {
    if (!window->scm_app->hasSingleton(GitMainWindowActions::commit_key))
        return nullptr;
    return dynamic_cast<KsGitCommitDialog *>(window->scm_app->getSingleton(GitMainWindowActions::commit_key));
}

}  // namespace ks_bench
