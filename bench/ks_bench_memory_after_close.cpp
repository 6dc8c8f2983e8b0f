// Resident memory of the program before a big window opens, with it open and
// loaded, and after it is closed and deleted, offscreen: the git history
// window on a large history, and the side-by-side diff window on two texts
// of 800,000 lines each. "floor" is the figure once the benchmark itself has
// given every freed page back: how near "after" comes to what is still in
// use. Each window opens in a fresh process of its own.
//
// usage: ks_bench_memory_after_close [COMMITS [REPO]]
// COMMITS (default 100000) is the size of the history to make; with REPO, a
// repository made before is used instead.

#include "bench/ks_bench_diff_texts.h"
#include "bench/ks_bench_git_repo.h"
#include "bench/ks_bench_window.h"
#include "git/ks_git_log_history_view.h"
#include "git/ks_git_project.h"
#include "textviews/ks_diff_side_by_side_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr const char *kOnce = "--once";
constexpr int kDiffLines = 800'000;

double residentMb() {
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

template <typename Done>
void spinUntil(Done done, const char *what) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 600'000)
            ks_bench::fail(what);
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Closed, deleted, and then a while for what follows a close.
void closeAndSettle(QWidget *window) {
    QPointer<QWidget> gone(window);
    window->close();
    spinUntil([&] { return gone.isNull(); }, "the window was not deleted");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

double floorMb() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    return residentMb();
}

template <typename F>
KsTask<void> runAndMark(F routine, std::shared_ptr<bool> done) {
    co_await routine();
    *done = true;
}

int once(char *argv0, const QString &which, const QString &repo) {
    QTemporaryDir &home = ks_bench::offscreenHome();
    auto *app = ks_bench::headlessApp(argv0);
    double before = 0, open = 0;
    QWidget *window = nullptr;
    QString what;
    // Kept until the end, as a caller keeps the sides it passed.
    QStringList left, right;
    std::shared_ptr<GitProject> project;
    if (which == u"history") {
        KsGitProjectSetup setup;
        setup.extra_environ = ks_bench::gitEnvironment();
        project = ksMakeScmProject<GitProject>(nullptr, u"bench"_s, repo, setup);
        project->updateState(u"."_s);
        QApplication::processEvents();
        before = residentMb();
        auto *view = new KsGitLogHistoryView(app, u"Commit Log for bench"_s, nullptr);
        view->resize(1200, 800);
        auto done = std::make_shared<bool>(false);
        KsHandler<> handler([view, project, done]() -> KsTask<void> {
            return runAndMark(
                [view, project] { return view->showCommitLogForRepository_Bg(project, KsScmLogHistoryChoice{}); },
                done);
        });
        app->wrapWithThreadSwitcher(std::move(handler), u"bench"_s)();
        spinUntil([&] { return *done; }, "the history did not load");
        what = QString::number(view->log_model->rowCount()) + u" commits"_s;
        window = view;
    } else {
        ks_bench::DiffTexts texts;
        left = texts.lines(kDiffLines);
        right = texts.edited(left);
        QApplication::processEvents();
        before = residentMb();
        auto *view = new DiffSideBySideView(u"bench"_s, left, u"old"_s, right, u"new"_s);
        view->resize(1200, 800);
        view->show();
        spinUntil([&] { return ks_bench::diffWindowLoaded(view); }, "the diff did not load");
        what = QString::number(left.size() + right.size()) + u" lines"_s;
        window = view;
    }
    QApplication::processEvents();
    open = residentMb();
    closeAndSettle(window);
    const double after = residentMb();
    const double floor = floorMb();
    std::printf("%.1f %.1f %.1f %.1f %s\n", before, open, after, floor, qPrintable(what));
    std::fflush(nullptr);
    home.remove();
    std::_Exit(0);
}

void runChild(const QString &program, const char *which, const QString &repo) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QString::fromLatin1(kOnce), QString::fromLatin1(which), repo});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        ks_bench::fail("the window did not open");
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    if (f.size() < 5)
        ks_bench::fail("unexpected output of the child");
    std::printf("%-8s %-22s before %7.1f MB, open %7.1f MB, after its close %7.1f MB (floor %7.1f MB)\n", which,
                f.mid(4).join(' ').constData(), f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble());
    std::fflush(nullptr);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], kOnce) == 0)
        return once(argv[0], QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir temp;
    const QString repo = ks_bench::historyOfArguments(args, temp);
    if (repo.isEmpty())
        return 1;
    runChild(app.applicationFilePath(), "history", repo);
    runChild(app.applicationFilePath(), "diff", repo);
    std::printf("resident memory of the program's process; after: 2 s after the window was deleted (goal: near "
                "before)\n");
    return 0;
}
