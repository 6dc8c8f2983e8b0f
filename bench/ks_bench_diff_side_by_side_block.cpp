// The side-by-side diff window opened on large differences, offscreen: the
// longest time the GUI thread's event loop goes without a turn from the
// window's construction until it has every line, folded; how long until the
// whole text can be reached (its last line in the panes, scrolled to),
// against git diff's own time for the same pair of files; and the jump to
// the end itself, the editor's own cost of a move to the end of a long
// text, also once loaded. Texts of 10^4, 10^5 and 10^6 code-like lines with two
// in a hundred edited, and a minified file's one line of 1.4 MB with twenty
// words changed. Builds against a window that fills while it is built, too,
// to compare.
//
// usage: ks_bench_diff_side_by_side_block [RUNS] [CASE...]   (CASE: 10000,
// 100000, 1000000, minified)

#include "textviews/ks_diff_side_by_side_view.h"
#include "bench/ks_bench_diff_texts.h"
#include "bench/ks_bench_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

struct Case {
    QString name;
    QStringList left;
    QStringList right;
};

bool writeLines(const QString &path, const QStringList &lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const QString &line : lines) {
        f.write(line.toUtf8());
        f.write("\n");
    }
    return true;
}

// git's own comparison of the two files, its output to the null device.
double gitDiffMs(const QString &a, const QString &b) {
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(u"git"_s, {u"diff"_s, u"--no-index"_s, u"--no-color"_s, u"--no-ext-diff"_s, a, b});
    // 1: the files differ.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 1)
        ks_bench::fail("git diff --no-index failed");
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Figures {
    double longest_block = 0;
    double reachable = 0;
    double loaded = 0;
    double jump = 0;
    QString counter;
};

Figures openWindow(const Case &c) {
    ks_bench::StallMonitor monitor;
    QElapsedTimer clock;
    monitor.start();
    clock.start();
    auto *window = new DiffSideBySideView(u"bench"_s, c.left, u"old"_s, c.right, u"new"_s);
    window->resize(1200, 800);
    window->show();
    // The pane lines written by each turn, to tell when the last came.
    std::vector<std::pair<double, int>> lines;
    while (!ks_bench::diffWindowLoaded(window)) {
        QApplication::processEvents();
        lines.emplace_back(double(clock.nsecsElapsed()) / 1e6, window->panel_left->ed->getLineCount());
    }
    QApplication::processEvents();
    Figures f;
    f.longest_block = monitor.stop();
    f.loaded = double(clock.nsecsElapsed()) / 1e6;
    const int all = window->panel_left->ed->getLineCount();
    double text_in = f.loaded;
    for (const auto &[at, count] : lines)
        if (count == all) {
            text_in = at;
            break;
        }
    // Then to the end, until it is drawn there.
    QElapsedTimer scroll;
    scroll.start();
    window->panel_left->ed->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QApplication::processEvents();
    QApplication::processEvents();
    f.jump = double(scroll.nsecsElapsed()) / 1e6;
    f.reachable = text_in + f.jump;
    f.counter = window->status_message->text();
    window->close();
    delete window;
    return f;
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir &home = ks_bench::offscreenHome();
    ks_bench::headlessApp(argv[0]);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QStringList wanted;
    for (int k = 2; k < argc; ++k)
        wanted << QString::fromLocal8Bit(argv[k]);
    if (wanted.isEmpty())
        wanted = {u"10000"_s, u"100000"_s, u"1000000"_s, u"minified"_s};

    QTemporaryDir files;
    std::printf("%-10s %11s %9s %11s %8s %11s %9s  %s\n", "case", "git diff ms", "block ms", "reachable", "x git",
                "loaded ms", "jump ms", "counter");
    for (const QString &name : wanted) {
        ks_bench::DiffTexts texts;
        Case c{name, {}, {}};
        if (name == u"minified") {
            const auto [a, b] = texts.minified(1'400'000, 20);
            c.left = {a};
            c.right = {b};
        } else {
            c.left = texts.lines(name.toInt());
            c.right = texts.edited(c.left);
        }
        const QString a = files.filePath(u"a-"_s + name);
        const QString b = files.filePath(u"b-"_s + name);
        if (!writeLines(a, c.left) || !writeLines(b, c.right))
            ks_bench::fail("cannot write the texts");
        std::vector<double> git, block, reachable, loaded, jump;
        QString counter;
        for (int run = 0; run < runs; ++run) {
            git.push_back(gitDiffMs(a, b));
            const Figures f = openWindow(c);
            block.push_back(f.longest_block);
            reachable.push_back(f.reachable);
            loaded.push_back(f.loaded);
            jump.push_back(f.jump);
            counter = f.counter;
        }
        const double git_ms = ks_bench::median(git);
        const double reach_ms = ks_bench::median(reachable);
        std::printf("%-10s %11.1f %9.1f %11.1f %8.2f %11.1f %9.1f  %s\n", qPrintable(name), git_ms,
                    ks_bench::median(block), reach_ms, reach_ms / git_ms, ks_bench::median(loaded),
                    ks_bench::median(jump), qPrintable(counter));
        std::fflush(nullptr);
    }
    std::printf(
        "medians of %d runs; block: the longest gap between two turns of the GUI thread's event loop until "
        "the window has loaded (goal under 50 ms); reachable: the whole text in the panes and scrolled to "
        "its end (goal within twice git diff's time); jump: the move to the end and its drawing\n",
        runs);
    std::fflush(nullptr);
    home.remove();
    std::_Exit(0);
}
