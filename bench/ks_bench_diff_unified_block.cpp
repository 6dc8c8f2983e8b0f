// The unified diff window of the git history window's Diff, two commits
// selected, offscreen: the GUI thread's longest block (the longest gap
// between two turns of its event loop) from the click until the whole text
// is shown, the time until the first lines are shown, and the time until the
// whole text is reachable (scrolled to its end and drawn there), against
// `git diff`'s own time for the same two commits. For differences of 10^4,
// 10^5 and 10^6 lines and for a minified file's line of 2.8 MB with twenty
// words changed; then the block of Ctrl+A, Ctrl+C of the whole text, and the
// time a paste in this program takes to get it from the clipboard. Each
// window opens in a fresh process of its own.
//
// usage: ks_bench_diff_unified_block [--compare PROGRAM] [RUNS]
// PROGRAM: this benchmark built from other sources (main's, say): it times
// the same repositories in the same run. RUNS (default 1) windows per size
// and program; the medians are printed. "machine" is the longest lateness of
// a thread of the child's own that only sleeps 5 ms at a time meanwhile: what
// the machine's load alone takes from a thread.

#include "bench/ks_bench_window.h"
#include "git/ks_git_factory.h"
#include "git/ks_git_log_history_view.h"
#include "shell/ks_scm_log_history_options.h"
#include "textviews/ks_diff_unified_view.h"

#include "foundation/ks_dialog.h"

#if __has_include("textviews/ks_diff_text_area.h")
#include "textviews/ks_diff_text_area.h"
#define KS_BENCH_TEXT_AREA 1
#else
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#endif

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr const char *kOnce = "--once";

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// The lines the window shows, its empty last line left out, and whether all
// of them are there.
#ifdef KS_BENCH_TEXT_AREA
constexpr const char *kBuild = "lines in slices, drawn in sight";
qsizetype shownLines(KsDiffViewText *view) { return view->textArea()->lineCount() - 1; }
bool loaded(KsDiffViewText *view) { return view->isLoaded(); }
void scrollToEnd(KsDiffViewText *view) {
    view->textArea()->scrollToEnd();
    view->textArea()->viewport()->repaint();
}
QWidget *textWidget(KsDiffViewText *view) { return view->textArea(); }
#else
constexpr const char *kBuild = "every line inserted in a text edit";
qsizetype shownLines(KsDiffViewText *view) { return view->textEdit()->document()->blockCount() - 1; }
bool loaded(KsDiffViewText *) { return true; }
void scrollToEnd(KsDiffViewText *view) {
    QScrollBar *bar = view->textEdit()->verticalScrollBar();
    bar->setValue(bar->maximum());
    view->textEdit()->viewport()->repaint();
}
QWidget *textWidget(KsDiffViewText *view) { return view->textEdit(); }
#endif

template <typename W>
W *shownWindow() {
    for (const auto &entry : KsTrackedModeless::allWindows())
        if (auto *w = dynamic_cast<W *>(entry.second.data()); w && w->isVisible())
            return w;
    return nullptr;
}

QAction *entryOf(QWidget *window, const QString &text) {
    for (QAction *action : window->findChildren<QAction *>())
        if (action->text() == text && !action->isSeparator())
            return action;
    return nullptr;
}

// The longest lateness of 5 ms sleeps on a thread of its own, until stop().
class MachineLateness {
public:
    MachineLateness()
        : m_thread([this] {
              using clock = std::chrono::steady_clock;
              while (!m_stop) {
                  const auto before = clock::now();
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  const double late = std::chrono::duration<double, std::milli>(clock::now() - before).count() - 5;
                  m_longest = std::max(m_longest.load(), late);
              }
          }) {}
    double stop() {
        m_stop = true;
        m_thread.join();
        return m_longest;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_longest{0};
    std::thread m_thread;
};

template <typename Done>
bool spinUntil(Done done, int limit_ms = 600'000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit_ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The child: one window, from the click on Diff until its text is whole and
// scrolled to its end. Prints the longest block, the first lines' time and
// the whole text's time, in ms.
int once(char *argv0, const QString &repo, qsizetype expected) {
    QTemporaryDir &home = ks_bench::offscreenHome();
    auto *app = ks_bench::headlessApp(argv0);
    auto factory = std::make_shared<KsGitFactory>();
    factory->project_environment = ks_bench::gitEnvironment();
    ks_bench::useProjects(app, {factory}, {std::make_shared<Project>(u"big"_s, u"git"_s, repo)});
    const KsScopedModalRunner options([](QDialog &dialog, const std::function<int()> &) {
        return int(dynamic_cast<KsScmLogHistoryOptions *>(&dialog) ? QDialog::Accepted : QDialog::Rejected);
    });
    KsScmMainWindow *window = ks_bench::openMainWindow(app);
    ks_bench::settle(window);
    window->setFocusIsIn(u"tree"_s);
    if (!ks_bench::selectInTree(window, repo, u"."_s))
        ks_bench::fail("the project is not in the tree");
    ks_bench::settle(window);
    window->updateActionEnabledStates();
    QAction *history = ks_bench::menuEntry(window->menuBar(), u"&Git Information"_s, u"Commit History"_s);
    if (!history || !history->isEnabled())
        ks_bench::fail("no Commit History entry");
    history->trigger();
    KsGitLogHistoryView *view = nullptr;
    if (!spinUntil([&] {
            view = shownWindow<KsGitLogHistoryView>();
            return view && view->log_model->rowCount() >= 2;
        }))
        ks_bench::fail("the history window did not load");
    ks_bench::settle(window);
    view->log_table->selectRow(0);
    view->log_table->selectionModel()->select(view->log_model->index(1, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ks_bench::settle(window);
    QAction *diff = entryOf(view, u"Diff"_s);
    if (!diff || !diff->isEnabled())
        ks_bench::fail("no Diff entry");

    ks_bench::StallMonitor monitor;
    MachineLateness machine;
    monitor.start();
    QElapsedTimer t;
    t.start();
    diff->trigger();
    double first_ms = -1;
    KsDiffViewText *shown = nullptr;
    if (!spinUntil([&] {
            shown = shownWindow<KsDiffViewText>();
            if (!shown)
                return false;
            if (first_ms < 0 && shownLines(shown) > 0)
                first_ms = ms(t);
            return loaded(shown) && shownLines(shown) >= expected;
        }))
        ks_bench::fail("the diff window did not show the whole text");
    scrollToEnd(shown);
    QApplication::processEvents();
    const double whole_ms = ms(t);
    ks_bench::settle(window);
    const double block_ms = monitor.stop();
    const double machine_ms = machine.stop();
    if (shownLines(shown) != expected)
        ks_bench::fail("the window's lines are not git's");

    // Ctrl+A, Ctrl+C as the keys come, and the selection drawn.
    ks_bench::StallMonitor copy_monitor;
    copy_monitor.start();
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_C}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(textWidget(shown), &press);
        QApplication::processEvents();
    }
    shown->repaint();
    QApplication::processEvents();
    const double copy_ms = copy_monitor.stop();
    QElapsedTimer paste;
    paste.start();
    const QString copied = QApplication::clipboard()->text();
    const double paste_ms = ms(paste);
    if (copied.count(u'\n') != expected)
        ks_bench::fail("the copy is not the whole text");
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f\n", block_ms, first_ms, whole_ms, machine_ms, copy_ms, paste_ms);
    std::fflush(nullptr);
    home.remove();
    std::_Exit(0);
}

struct Figures {
    double block_ms = 0, first_ms = 0, whole_ms = 0, machine_ms = 0, copy_ms = 0, paste_ms = 0;
};

Figures runChild(const QString &program, const QString &repo, qsizetype expected, int runs) {
    std::vector<double> blocks, firsts, wholes, machines, copies, pastes;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, {QString::fromLatin1(kOnce), repo, QString::number(expected)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            ks_bench::fail("a window run failed");
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (f.size() != 6)
            ks_bench::fail("unexpected output of a window run");
        blocks.push_back(f[0].toDouble());
        firsts.push_back(f[1].toDouble());
        wholes.push_back(f[2].toDouble());
        machines.push_back(f[3].toDouble());
        copies.push_back(f[4].toDouble());
        pastes.push_back(f[5].toDouble());
    }
    return {ks_bench::median(blocks),   ks_bench::median(firsts), ks_bench::median(wholes),
            ks_bench::median(machines), ks_bench::median(copies), ks_bench::median(pastes)};
}

QString buildOf(const QString &program) {
    QProcess child;
    child.start(program, {u"--build"_s});
    child.waitForFinished(-1);
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

// n lines "<word> <i> <tail>".
QByteArray numberedLines(const char *word, qsizetype n, const char *tail) {
    QByteArray text;
    text.reserve(n * 32);
    for (qsizetype i = 0; i < n; ++i)
        text.append(word).append(' ').append(QByteArray::number(i)).append(' ').append(tail).append('\n');
    return text;
}

QByteArray minifiedLine(bool changed) {
    QByteArray line;
    for (int i = 0; line.size() < 2'800'000; ++i)
        line.append("var v").append(QByteArray::number(i)).append(changed && i % 12'000 == 7 ? "=b+" : "=a+");
    return line;
}

void write(const QString &path, const QByteArray &content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        ks_bench::fail("writing a file failed");
}

// Two commits: a file of 0.3 lines removed, one of 0.7 lines added (too
// unlike to be a rename), a small change among context lines; or, for
// lines 0, the minified line changed.
void makeRepository(const QString &repo, qsizetype lines) {
    QDir().mkpath(repo);
    if (!ks_bench::git(repo, {u"init"_s, u"-q"_s, u"-b"_s, u"main"_s}))
        ks_bench::fail("git init failed");
    const auto commit = [&](const char *message) {
        if (!ks_bench::git(repo, {u"add"_s, u"-A"_s}) ||
            !ks_bench::git(repo, {u"commit"_s, u"-q"_s, u"-m"_s, QString::fromUtf8(message)}))
            ks_bench::fail("git commit failed");
    };
    if (lines == 0) {
        write(repo + u"/min.js"_s, minifiedLine(false) + '\n');
        commit("first");
        write(repo + u"/min.js"_s, minifiedLine(true) + '\n');
        commit("second");
        return;
    }
    write(repo + u"/old.txt"_s, numberedLines("old", lines * 3 / 10, "\xc3\xa4\xc3\xb6\xc3\xbc"));
    write(repo + u"/small.txt"_s, "a\nb\nc\nd\ne\nf\ng\n");
    commit("first");
    QFile::remove(repo + u"/old.txt"_s);
    write(repo + u"/new.txt"_s, numberedLines("new", lines * 7 / 10, "\xe2\x82\xac"));
    write(repo + u"/small.txt"_s, "a\nb\nc\nX\ne\nf\ng\n");
    commit("second");
}

// git diff of the two commits, its output to the null device (median of
// three after one to warm the caches), and its number of lines.
std::pair<double, qsizetype> gitDiff(const QString &repo) {
    const QStringList args{u"diff"_s, u"HEAD~1"_s, u"HEAD"_s};
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> extra = ks_bench::gitEnvironment();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(repo);
    p.start(u"git"_s, args);
    p.waitForFinished(-1);
    const qsizetype lines = p.readAllStandardOutput().count('\n');
    std::vector<double> times;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        if (!ks_bench::git(repo, args, ks_bench::GitOutput::nullDevice))
            ks_bench::fail("git diff failed");
        times.push_back(ms(t));
    }
    return {ks_bench::median(times), lines};
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--build") == 0) {
        std::printf("%s\n", kBuild);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], kOnce) == 0)
        return once(argv[0], QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]).toLongLong());

    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QStringList programs{app.applicationFilePath()};
    if (args.size() >= 2 && args[0] == u"--compare") {
        programs << args[1];
        args = args.mid(2);
    }
    const int runs = args.isEmpty() ? 1 : std::max(1, args[0].toInt());
    QTemporaryDir temp;

    std::printf("the unified diff window of the history window's Diff; %d run(s) each, medians\n", runs);
    for (const QString &program : programs)
        std::printf("  build %s: %s\n", qPrintable(program), qPrintable(buildOf(program)));
    std::printf("\n%-22s %10s  %-36s %9s %9s %9s %7s %9s %9s %9s\n", "difference", "git diff", "build", "block",
                "first", "whole", "whole/", "machine", "copy", "paste");
    std::printf("%-22s %10s  %-36s %9s %9s %9s %7s %9s %9s %9s\n", "", "ms", "", "ms", "ms", "ms", "git", "ms",
                "block ms", "ms");
    const qsizetype sizes[] = {10'000, 100'000, 1'000'000, 0};
    int index = 0;
    for (const qsizetype size : sizes) {
        const QString repo = temp.path() + u"/repo%1"_s.arg(index++);
        makeRepository(repo, size);
        const auto [git_ms, lines] = gitDiff(repo);
        const QString what = size ? QStringLiteral("%1 lines").arg(lines) : u"one line of 2.8 MB"_s;
        for (const QString &program : programs) {
            const Figures f = runChild(program, repo, lines, runs);
            std::printf("%-22s %10.1f  %-36s %9.1f %9.1f %9.1f %7.2f %9.1f %9.1f %9.1f\n", qPrintable(what), git_ms,
                        qPrintable(buildOf(program)), f.block_ms, f.first_ms, f.whole_ms, f.whole_ms / git_ms,
                        f.machine_ms, f.copy_ms, f.paste_ms);
            std::fflush(stdout);
        }
    }
    std::printf(
        "\ngoal: block and copy block under 50 ms at every size; the whole text within twice git diff's "
        "time\n");
    std::fflush(nullptr);
    temp.remove();
    std::_Exit(0);
}
