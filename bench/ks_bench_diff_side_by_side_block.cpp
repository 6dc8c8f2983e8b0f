// The side-by-side diff window opened on large differences, offscreen: the
// longest time the GUI thread's event loop goes without a turn from the
// window's construction until it has every line, folded; how long until the
// whole text can be reached (its last line in the panes, scrolled to),
// against git diff's own time for the same pair of files; and the jump to
// the end itself, the editor's own cost of a move to the end of a long
// text, also once loaded. Texts of 10^4, 10^5 and 10^6 code-like lines with two
// in a hundred edited, and a minified file's one line of 1.4 MB with twenty
// words changed; a translation catalogue of 30,000 entries whose lines run
// from a few words to a few hundred, some to tens of thousands of
// characters, with about 2,000 entries changed. Once loaded, the Next
// difference steps through the changes: the median and the longest step,
// each with its drawing.
//
// usage: ks_bench_diff_side_by_side_block [RUNS] [CASE...]   (CASE: 10000,
// 100000, 1000000, minified, catalogue)

#include "textviews/ks_diff_side_by_side_view.h"
#include "bench/ks_bench_diff_texts.h"
#include "bench/ks_bench_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <tuple>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <unistd.h>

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

// msgid and msgstr lines of a catalogue, as one line each; about one
// entry in fifteen changed in its translation, a few dropped or added.
std::pair<QStringList, QStringList> catalogue(int entries) {
    static const char *const words[] = {"the",     "fitxer", "branca", "commit", "remote", "per",  "de",
                                        "aquesta", "opció",  "no",     "es",     "pot",    "usar", "amb",
                                        "%s",      "\\n",    "git",    "index",  "arbre",  "camí"};
    std::mt19937 rng(5);
    auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    auto sentence = [&](std::size_t length) {
        QString out;
        while (std::size_t(out.size()) < length)
            out += QString::fromUtf8(words[pick(std::size(words))]) + u' ';
        return out;
    };
    auto length = [&] {
        const std::size_t kind = pick(1000);
        if (kind < 2)
            return 20'000 + pick(130'000);
        if (kind < 300)
            return 100 + pick(900);
        return 10 + pick(90);
    };
    QStringList left, right;
    for (int k = 0; k < entries; ++k) {
        const QString ref = u"#: builtin/file_"_s + QString::number(k % 400) + u".c:"_s + QString::number(k);
        const QString id = u"msgid \""_s + sentence(length()) + u'"';
        const QString str = u"msgstr \""_s + sentence(length()) + u'"';
        const std::size_t edit = pick(15);
        left << ref << id << str << QString();
        if (edit == 0 && pick(10) == 0)
            continue;
        right << ref << id;
        if (edit == 0)
            right << QString(str).insert(str.size() / 2, u" canviat "_s);
        else
            right << str;
        if (edit == 1 && pick(10) == 0)
            right << QString() << u"#: new"_s << u"msgid \"new\""_s << u"msgstr \"nou\""_s;
        right << QString();
    }
    return {left, right};
}

struct Figures {
    double longest_block = 0;
    double reachable = 0;
    double loaded = 0;
    double jump = 0;
    double step = 0;
    double longest_step = 0;
    double memory = 0;
    QString counter;
};

// The process's resident memory in MB.
double residentMb() {
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(getpagesize()) / (1 << 20) : 0;
}

Figures openWindow(const Case &c) {
    const double resident = residentMb();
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
    f.memory = residentMb() - resident;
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
    // Back to the first change, then the Next difference step by step.
    window->actionFoldsCollapse();
    QApplication::processEvents();
    std::vector<double> steps;
    for (int k = 0; k < std::min(window->total_change_number, 400); ++k) {
        QElapsedTimer step;
        step.start();
        window->actionDiffNext();
        QApplication::processEvents();
        steps.push_back(double(step.nsecsElapsed()) / 1e6);
    }
    if (!steps.empty()) {
        f.step = ks_bench::median(steps);
        f.longest_step = *std::max_element(steps.begin(), steps.end());
    }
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
        wanted = {u"10000"_s, u"100000"_s, u"1000000"_s, u"minified"_s, u"catalogue"_s};

    QTemporaryDir files;
    std::printf("%-10s %11s %9s %11s %8s %11s %9s %8s %9s %6s  %s\n", "case", "git diff ms", "block ms", "reachable",
                "x git", "loaded ms", "jump ms", "next ms", "next max", "MB", "counter");
    for (const QString &name : wanted) {
        ks_bench::DiffTexts texts;
        Case c{name, {}, {}};
        if (name == u"minified") {
            const auto [a, b] = texts.minified(1'400'000, 20);
            c.left = {a};
            c.right = {b};
        } else if (name == u"catalogue") {
            std::tie(c.left, c.right) = catalogue(30'000);
        } else {
            c.left = texts.lines(name.toInt());
            c.right = texts.edited(c.left);
        }
        const QString a = files.filePath(u"a-"_s + name);
        const QString b = files.filePath(u"b-"_s + name);
        if (!writeLines(a, c.left) || !writeLines(b, c.right))
            ks_bench::fail("cannot write the texts");
        std::vector<double> git, block, reachable, loaded, jump, step, longest_step, memory;
        QString counter;
        for (int run = 0; run < runs; ++run) {
            git.push_back(gitDiffMs(a, b));
            const Figures f = openWindow(c);
            block.push_back(f.longest_block);
            reachable.push_back(f.reachable);
            loaded.push_back(f.loaded);
            jump.push_back(f.jump);
            step.push_back(f.step);
            longest_step.push_back(f.longest_step);
            memory.push_back(f.memory);
            counter = f.counter;
        }
        const double git_ms = ks_bench::median(git);
        const double reach_ms = ks_bench::median(reachable);
        std::printf("%-10s %11.1f %9.1f %11.1f %8.2f %11.1f %9.1f %8.1f %9.1f %6.0f  %s\n", qPrintable(name), git_ms,
                    ks_bench::median(block), reach_ms, reach_ms / git_ms, ks_bench::median(loaded),
                    ks_bench::median(jump), ks_bench::median(step), ks_bench::median(longest_step),
                    ks_bench::median(memory), qPrintable(counter));
        std::fflush(nullptr);
    }
    std::printf(
        "medians of %d runs; block: the longest gap between two turns of the GUI thread's event loop until "
        "the window has loaded (goal under 50 ms); reachable: the whole text in the panes and scrolled to "
        "its end (goal within twice git diff's time); jump: the move to the end and its drawing; next: a Next "
        "difference step and its drawing, the median and the longest of up to 400; MB: the resident memory the "
        "loaded window adds\n",
        runs);
    std::fflush(nullptr);
    home.remove();
    std::_Exit(0);
}
