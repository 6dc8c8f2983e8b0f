// Difference engine timings on generated code-like texts, and the same
// comparisons made by Python's difflib in a child process (the script
// bench/ks_bench_diff_reference.py) for the ratio; both event streams are
// checked to be the same.
//
// usage: ks_bench_diff [LABEL-PART]
#include "textviews/ks_diff_engine.h"
#include "textviews/ks_diff_pairing.h"
#include "textviews/ks_diff_processor.h"
#include "textviews/ks_sequence_matcher.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>

namespace {

using namespace Qt::Literals::StringLiterals;

// Both tables are picked from by index over their whole length, so adding or removing an entry
// changes the texts that a given seed produces, and with them the event counts.
const char *const kWords[] = {
    "value",   "count",  "index",  "result", "buffer", "offset", "length", "name",  "path",  "item",  "node",  "parent",
    "child",   "state",  "flags",  "size",   "width",  "height", "left",   "right", "first", "last",  "begin", "end",
    "compute", "update", "append", "remove", "insert", "find",   "read",   "write", "open",  "close", "parse", "format",
};
const char *const kOps[] = {" = ", " + ", " - ", " * ", " == ", " != ", " < ", ", ", "->", "."};

// One seeded engine feeds each draw, so the texts depend on the seed and on the order of calls. A
// call put between two others shifts what the later ones return.
class Generator {
public:
    explicit Generator(unsigned seed) : m_rng(seed) {}

    // Builds an indent of 0 to 16 spaces, then 2 to 7 words joined by operators, then an ending.
    // The result is never empty and its last character is a semicolon, which rewrite() relies on
    // when it inserts before that character.
    QString line() {
        QString out(QString(int(pick(5)) * 4, u' '));
        const int tokens = 2 + int(pick(6));
        for (int t = 0; t < tokens; ++t) {
            if (t > 0)
                out += QString::fromLatin1(kOps[pick(std::size(kOps))]);
            out += word();
        }
        out += pick(3) == 0 ? u"();"_s : u";"_s;
        return out;
    }

    // The same line with one or two tokens renamed or renumbered.
    QString rewrite(const QString &line) {
        // The line must hold at least one character, because the insertion below goes to size() -
        // 1. Lines from line() end in a semicolon, and sourceLines() drops blank ones.
        QString out = line;
        const int edits = 1 + int(pick(2));
        for (int e = 0; e < edits; ++e) {
            const QString w = QString::fromLatin1(kWords[pick(std::size(kWords))]);
            // This finds the first occurrence, also inside a longer name: replacing "index" by
            // "count_7" turns "index_12;" into "count_7_12;". The second draw happens only when
            // the word was found, so the number of draws depends on the text.
            const qsizetype at = out.indexOf(w);
            if (at >= 0 && pick(2) == 0)
                out.replace(at, w.size(), word());
            else
                out.insert(out.size() - 1, u" + "_s + word());
        }
        return out;
    }

    // Gives a number from 0 to n - 1, fit to index a table of n entries. n must be at least 1,
    // since n - 1 wraps round for zero.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng); }

private:
    // One word in three on average gets a suffix from _0 to _999, so that names repeat often
    // without being all the same.
    QString word() {
        QString w = QString::fromLatin1(kWords[pick(std::size(kWords))]);
        if (pick(3) == 0)
            w += u'_' + QString::number(pick(1000));
        return w;
    }

    std::mt19937 m_rng;
};

// Counts the events and folds their texts into a digest.
class CountingSink : public DiffEventSink {
public:
    long events = 0;
    long changed = 0;
    std::size_t digest = 0;
    void note(char tag, const QString &text = QString()) {
        ++events;
        // Multiplying before the XOR makes the order of events matter, and the tag serves as the
        // hash seed, so the same text counts differently as a deleted and as an inserted line.
        digest = (digest * 1000003u) ^ qHash(text, std::size_t(tag));
    }
    void addNormalLine(const QString &line) override { note('n', line); }
    void addDeletedLine(const QString &line) override { note('-', line); }
    void addInsertedLine(const QString &line) override { note('+', line); }
    void addChangedLineBegin() override {
        ++changed;
        note('<');
    }
    void addChangedLineReplace(const QString &o, const QString &n) override {
        // Only the old text goes through note(), so a replacement counts as one event. The new
        // text is folded in directly, with a seed of its own.
        note('r', o);
        digest = (digest * 1000003u) ^ qHash(n, std::size_t('R'));
    }
    void addChangedLineDelete(const QString &o) override { note('d', o); }
    void addChangedLineInsert(const QString &n) override { note('i', n); }
    void addChangedLineEqual(const QString &t) override { note('=', t); }
    void addChangedLineEnd() override { note('>'); }
    void addEnd() override { note('$'); }
};

// Counts only, as the reference script's timed runs do.
class TallySink : public DiffEventSink {
public:
    // Begin and end markers count as events too: a changed line with one equal and one replaced
    // part adds four events, and one to `changed`. Both totals are compared with those the
    // reference script reports.
    long events = 0;
    long changed = 0;
    void addNormalLine(const QString &) override { ++events; }
    void addDeletedLine(const QString &) override { ++events; }
    void addInsertedLine(const QString &) override { ++events; }
    void addChangedLineBegin() override {
        ++events;
        ++changed;
    }
    void addChangedLineReplace(const QString &, const QString &) override { ++events; }
    void addChangedLineDelete(const QString &) override { ++events; }
    void addChangedLineInsert(const QString &) override { ++events; }
    void addChangedLineEqual(const QString &) override { ++events; }
    void addChangedLineEnd() override { ++events; }
    void addEnd() override { ++events; }
};

// The stream as the reference script serialises it: tag, text, NUL.
class DigestSink : public DiffEventSink {
public:
    QCryptographicHash hash{QCryptographicHash::Sha1};
    void note(char tag, const QString &text = QString()) {
        hash.addData(QByteArrayView(&tag, 1));
        hash.addData(text.toUtf8());
        // The closing NUL keeps one record's text from running into the next record's tag. The
        // length is given because a view made from the literal alone would stop at the NUL and be
        // empty.
        hash.addData(QByteArrayView("\0", 1));
    }
    void addNormalLine(const QString &line) override { note('n', line); }
    void addDeletedLine(const QString &line) override { note('-', line); }
    void addInsertedLine(const QString &line) override { note('+', line); }
    void addChangedLineBegin() override { note('<'); }
    // The character U+0001 marks where the old text ends. Without it, "ab" replaced by "c" and "a"
    // replaced by "bc" would hash alike.
    void addChangedLineReplace(const QString &o, const QString &n) override { note('r', o + QChar(1) + n); }
    void addChangedLineDelete(const QString &o) override { note('d', o); }
    void addChangedLineInsert(const QString &n) override { note('i', n); }
    void addChangedLineEqual(const QString &t) override { note('=', t); }
    void addChangedLineEnd() override { note('>'); }
    void addEnd() override { note('$'); }
};

// CPU time of the calling thread alone, so time spent waiting or preempted is left out, as is work
// done by other threads. 2 s and 500,000 ns give 2000.5 ms.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Returns the mean over the runs, unlike benchAgainstReference(), which keeps the best one.
// Whatever fn does, setup included, is timed, and repeat must be at least 1 because it divides the
// total.
double millis(const std::function<void()> &fn, int repeat = 1) {
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < repeat; ++k)
        fn();
    return double(timer.nsecsElapsed()) / 1e6 / repeat;
}

QStringList generate(Generator &gen, int n) {
    QStringList out;
    out.reserve(n);
    for (int k = 0; k < n; ++k)
        out << gen.line();
    return out;
}

// Edits `percent` of the lines: most rewritten, some deleted, some new.
QStringList scatterEdits(Generator &gen, const QStringList &from, double percent, bool regular) {
    QStringList out;
    out.reserve(from.size());
    // The distance between edits in the regular case: 2.0 percent gives 50, 0.5 gives 200. The
    // percentage must be above 0 and at most 100, or the remainder below would have no usable
    // divisor.
    const int every = int(100.0 / percent);
    for (qsizetype k = 0; k < from.size(); ++k) {
        const bool edit = regular ? k % every == every / 2 : gen.pick(10000) < std::size_t(percent * 100);
        if (!edit) {
            out << from[k];
            continue;
        }
        switch (gen.pick(6)) {
        // Leaving without output deletes the line. Of 200 edits about 33 end here, about 33 put a
        // new line before the old one, and the remaining two thirds rewrite it.
        case 0:
            break;
        case 1:
            out << gen.line() << from[k];
            break;
        default:
            out << gen.rewrite(from[k]);
        }
    }
    return out;
}

// Only the figures whose label holds this text (from the command line).
const char *g_only = nullptr;
// With no filter each label passes. Otherwise the label must contain the given text, with upper
// and lower case told apart.
bool wanted(const char *label) { return !g_only || std::strstr(label, g_only); }

struct Reference {
    // Stays false until the child has ended normally and its five fields have been read, so an
    // early return from runReference() cannot pass for a measurement.
    bool ok = false;
    double cpu_ms = 0;
    double wall_ms = 0;
    long events = 0;
    long changed = 0;
    QByteArray digest;
};

// The same comparison by the reference script, timed inside the child so
// that the interpreter's start and the reading of the input do not count.
Reference runReference(const QStringList &left, const QStringList &right, int repeat) {
    Reference out;
    // The directory is deleted with this object on return, so it must live until the child has
    // finished reading.
    QTemporaryDir dir;
    QFile input(dir.filePath(u"input.txt"_s));
    if (!input.open(QIODevice::WriteOnly))
        return out;
    // The first line holds the two line counts, such as "10000 9983", and then come the left lines
    // followed by the right ones. The counts are what tells the two sides apart, so a line must
    // not contain a line feed of its own.
    input.write(QByteArray::number(left.size()) + ' ' + QByteArray::number(right.size()) + '\n');
    for (const QStringList *side : {&left, &right})
        for (const QString &line : *side)
            input.write(line.toUtf8() + '\n');
    // Closing writes out buffered data, so that the child started next sees the complete input.
    input.close();
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(u"/usr/bin/python3"_s, {QStringLiteral(KS_SOURCE_DIR "/bench/ks_bench_diff_reference.py"),
                                         input.fileName(), QString::number(repeat)});
    // There is no time limit, as the reference may take long on the large texts. A python3 that
    // cannot be started also ends up here, since the wait then returns false.
    if (!python.waitForFinished(-1) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return out;
    // The child prints CPU ms, wall ms, events, changed lines and digest, separated by single
    // spaces. Another number of fields counts as a failed run.
    const QList<QByteArray> fields = python.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 5)
        return out;
    out.cpu_ms = fields[0].toDouble();
    out.wall_ms = fields[1].toDouble();
    out.events = fields[2].toLong();
    out.changed = fields[3].toLong();
    out.digest = fields[4];
    out.ok = true;
    return out;
}

// One figure of the ratio table: best CPU and wall time of the engine over
// `repeat` runs against the reference's best of `reference_repeat`.
void benchAgainstReference(const char *label, const QStringList &left, const QStringList &right, int repeat,
                           int reference_repeat, double goal) {
    if (!wanted(label))
        return;
    TallySink sink;
    // Larger than any real time, so the first run always replaces it.
    double best_cpu = 1e300;
    double best_wall = 1e300;
    for (int k = 0; k < repeat; ++k) {
        // A fresh sink for each run keeps the totals those of a single comparison. It is made
        // before the clocks are read and so is not timed.
        sink = TallySink();
        const double cpu = threadCpuMs();
        QElapsedTimer timer;
        timer.start();
        Difference(sink).filecompare(left, right);
        best_wall = std::min(best_wall, double(timer.nsecsElapsed()) / 1e6);
        best_cpu = std::min(best_cpu, threadCpuMs() - cpu);
    }
    // The digest comes from an extra run outside the timing, because encoding to UTF-8 and hashing
    // would otherwise be charged to the engine.
    DigestSink digest;
    Difference(digest).filecompare(left, right);
    const QByteArray ours = digest.hash.result().toHex();
    std::printf("%s\n  engine %9.2f ms cpu (%.2f ms wall), %ld events, %ld changed lines\n", label, best_cpu, best_wall,
                sink.events, sink.changed);
    // Shows the engine's figures before the wait for the child, which can be long, and ahead of
    // any error text the child sends to the shared error channel.
    std::fflush(stdout);
    const Reference ref = runReference(left, right, reference_repeat);
    if (!ref.ok) {
        std::printf("  difflib: the reference script did not run (python3 needed)\n");
        return;
    }
    // The digest covers tags, texts and their order. The counts come from the timed runs, so they
    // also tie those runs to the stream that was hashed.
    const bool same = ref.digest == ours && ref.events == sink.events && ref.changed == sink.changed;
    std::printf("  difflib %9.2f ms cpu (%.2f ms wall), %ld events, %ld changed lines\n", ref.cpu_ms, ref.wall_ms,
                ref.events, ref.changed);
    // The lower bound of 1e-6 ms avoids a division by zero when a time measures as nothing. 400 ms
    // against 5 ms prints as 80.0x; the goal is only printed beside it.
    std::printf("  ratio: %.1fx faster by cpu, %.1fx by wall (goal at least %.0fx); same events: %s\n",
                ref.cpu_ms / std::max(best_cpu, 1e-6), ref.wall_ms / std::max(best_wall, 1e-6), goal,
                same ? "yes" : "NO");
    std::fflush(stdout);
}

// Lines of this program's own sources, without blank ones, in a fixed order.
QStringList sourceLines(int count) {
    QStringList files;
    for (const char *folder : {"foundation", "textviews", "shell", "git"}) {
        QDirIterator it(QStringLiteral(KS_SOURCE_DIR "/") + QLatin1String(folder), {u"*.cpp"_s}, QDir::Files);
        while (it.hasNext())
            files << it.next();
    }
    // The directory iterator promises no order, so without sorting the chosen lines could differ
    // between machines.
    std::sort(files.begin(), files.end());
    QStringList out;
    for (const QString &name : files) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // The trimmed copy serves only the test for blank lines; the line kept below retains
            // its indentation. The empty piece after a file's last line feed is dropped by the
            // same test.
            const QString text = QString::fromUtf8(line).trimmed();
            if (text.isEmpty())
                continue;
            out << QString::fromUtf8(line).remove(u'\r');
            // Tested after each append, so it returns exactly `count` lines, or falls through to
            // the shorter list when the sources run out. A count of zero would never match and
            // would return all of them.
            if (out.size() == count)
                return out;
        }
    }
    return out;
}

void benchCompare(const char *label, const QStringList &left, const QStringList &right, int repeat) {
    if (!wanted(label))
        return;
    CountingSink sink;
    const double ms = millis(
        [&] {
            // Reset inside the timed function, since the counts would otherwise add up over the
            // repeats: 20 runs would print 20 times the events.
            sink = CountingSink();
            Difference(sink).filecompare(left, right);
        },
        repeat);
    std::printf("%-58s %9.2f ms  (%ld events, %ld changed lines)\n", label, ms, sink.events, sink.changed);
}

void benchBlock(const char *label, const QStringList &left, const QStringList &right, bool check) {
    // Figures whose label lacks the word, such as "  the same with 200 lines", also run when the
    // filter is "block" or a part of it.
    if (!wanted(label) && !(g_only && std::strstr("block", g_only)))
        return;
    CountingSink sink;
    const double ms = millis([&] { Difference(sink).filecompare(left, right); });
    std::printf("%-58s %9.2f ms  (%ld events, %ld changed lines)\n", label, ms, sink.events, sink.changed);
    if (!check)
        return;
    // Covers both lists whole, so the two pairing functions below are timed on identical input
    // without the rest of the comparison.
    const KsPairingBlock block = ksMakePairingBlock(left, 0, int(left.size()), right, 0, int(right.size()));
    std::vector<KsSynchPair> fast;
    std::vector<KsSynchPair> scanned;
    // The two results are compared as vectors, so they must agree in the order of the pairs as
    // well as in the pairs themselves.
    const double fast_ms = millis([&] { fast = ksFindSynchPairs(block); });
    const double scan_ms = millis([&] { scanned = ksFindSynchPairsByScan(block); });
    std::printf("%-58s %9.2f ms  pairing by ordering, %.2f ms by rescanning: %s\n",
                "  same synch pairs as the rectangle scan:", fast_ms, scan_ms, fast == scanned ? "yes" : "NO");
}

// The Python standard library's own modules, found at run time: the
// top-level files first, then those of the packages, each group in name
// order. Empty when no such library is installed.
QStringList pythonSourceFiles() {
    QStringList folders = QDir(u"/usr/lib"_s).entryList({u"python3.*"_s}, QDir::Dirs, QDir::Name);
    // A python3.* folder counts only when it contains os.py, which leaves out folders that hold no
    // standard library.
    folders.erase(
        std::remove_if(folders.begin(), folders.end(),
                       [](const QString &name) { return !QFile::exists(u"/usr/lib/"_s + name + u"/os.py"_s); }),
        folders.end());
    if (folders.isEmpty())
        return {};
    const QString root = u"/usr/lib/"_s + folders.last();
    QStringList top = QDir(root).entryList({u"*.py"_s}, QDir::Files, QDir::Name);
    for (QString &name : top)
        name = root + u'/' + name;
    QStringList nested;
    QDirIterator it(root, {u"*.py"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The recursive walk meets the top-level files again, and those are already in `top`. A
        // path relative to the root, such as "json/decoder.py", has a slash only when it lies in a
        // subfolder.
        if (path.mid(root.size() + 1).contains(u'/'))
            nested << path;
    }
    std::sort(nested.begin(), nested.end());
    return top + nested;
}

// `count` lines of that source (fewer when it has fewer), without their
// line ends; with `non_blank`, the blank ones are left out.
QStringList pythonSourceLines(int count, bool non_blank) {
    QStringList out;
    for (const QString &name : pythonSourceFiles()) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray text = file.readAll();
        // Drops just one line feed, so that "a\nb\n" gives two lines and not a third, empty one.
        // Blank lines before the end of the file are kept.
        if (text.endsWith('\n'))
            text.chop(1);
        for (const QByteArray &line : text.split('\n')) {
            const QString decoded = QString::fromUtf8(line).remove(u'\r');
            if (non_blank && decoded.trimmed().isEmpty())
                continue;
            out << decoded;
            if (out.size() == count)
                return out;
        }
    }
    return out;
}

// Small edits within a line, as a hand makes them: a few characters
// deleted, a short word put in, or one character replaced, also by
// letters outside ASCII, a CJK character, an emoji or a tab.
class CharacterEdits {
public:
    explicit CharacterEdits(unsigned seed) : m_rng(seed) {}

    QString edit(const QString &line) {
        // In UTF-32 one element is one code point, so an edit cannot cut a character like U+1F600
        // in half, which takes two units in a QString.
        std::u32string text = line.toStdU32String();
        const int edits = 1 + int(pick(3));
        for (int e = 0; e < edits; ++e) {
            switch (pick(3)) {
            case 0:
                if (!text.empty()) {
                    const std::size_t at = pick(text.size());
                    // Erases one to three characters but never past the end: at position 5 of 6
                    // only one is left to take.
                    text.erase(at, std::min<std::size_t>(1 + pick(3), text.size() - at));
                }
                break;
            case 1: {
                static const char32_t *const words[] = {U"tmp", U"self", U"new", U"x", U"data", U"not ", U"None"};
                // One more position than there are characters allows insertion at the end, and
                // also makes this work on an empty line.
                text.insert(pick(text.size() + 1), words[pick(std::size(words))]);
                break;
            }
            default: {
                static const char32_t replacements[] = {U'q', U'Z',      U'7',      U' ',          U'_', U'.',
                                                        U';', U'\u00e9', U'\u5b57', U'\U0001F600', U'\t'};
                const char32_t by = replacements[pick(std::size(replacements))];
                // An empty line, or one emptied by an earlier edit in this loop, has no character
                // to replace, and pick() must not be called with zero.
                if (text.empty())
                    text.push_back(by);
                else
                    text[pick(text.size())] = by;
            }
            }
        }
        return QString::fromStdU32String(text);
    }

    // Edits `percent` of the lines: most edited as above, some removed,
    // some with a line from elsewhere put before them.
    QStringList scatter(const QStringList &from, double percent) {
        QStringList out;
        out.reserve(from.size() + from.size() / 50);
        for (qsizetype k = 0; k < from.size(); ++k) {
            // The kept lines are tested first here: at 2 percent, draws from 200 to 9999 copy the
            // line unchanged.
            if (pick(10000) >= std::size_t(percent * 100)) {
                out << from[k];
                continue;
            }
            switch (pick(6)) {
            case 0:
                break;
            case 1:
                // The added line is a copy of one elsewhere in the same text, so the matcher meets
                // an insertion whose content also occurs in other places.
                out << from[qsizetype(pick(std::size_t(from.size())))] << from[k];
                break;
            default:
                out << edit(from[k]);
            }
        }
        return out;
    }

    // Unlike scatter(), this neither drops nor adds lines, so line k of the result is always the
    // edited form of line k of the input.
    QStringList every(const QStringList &from) {
        QStringList out;
        out.reserve(from.size());
        for (const QString &line : from)
            out << edit(line);
        return out;
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng); }

    std::mt19937 m_rng;
};

class Pane : public DiffPaneText {
public:
    KsScintilla body;
    KsScintilla numbers;
    KsScintilla &paneTextBody() override { return body; }
    KsScintilla &paneLineNumbers() override { return numbers; }
    // Folding requests are ignored, so the pane figure covers the comparison and the writing of
    // text, not folding.
    void setFoldLine(int, bool) override {}
};

void benchPanes(const char *label, const QStringList &left, const QStringList &right) {
    if (!wanted(label))
        return;
    Pane pane_left;
    Pane pane_right;
    DiffProcessor processor(pane_left, pane_right);
    // The editors and the processor are built before the clock starts; the time takes in the
    // engine and the processor's handling of its events together.
    const double ms = millis([&] { Difference(processor).filecompare(left, right); });
    std::printf("%-58s %9.2f ms  (%d pane lines, %d change blocks)\n", label, ms, pane_left.body.getLineCount() - 1,
                processor.getChangeCount());
}

}  // namespace

int main(int argc, char **argv) {
    // Must come before the QApplication, which picks its platform plugin when constructed. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        g_only = argv[1];
    // The generated texts are drawn from this one sequence whether or not a filter skips their
    // figures, so a filtered run times the same inputs as a full one.
    Generator gen(2024);

    const QStringList base10k = generate(gen, 10000);
    const QStringList edited10k = scatterEdits(gen, base10k, 2.0, false);
    {
        std::printf("Against Python's difflib, same inputs, same events:\n");
        benchAgainstReference("10,000-line file, 2% scattered edits", base10k, edited10k, 50, 5, 50);
        const QStringList source = sourceLines(2000);
        QStringList rewritten;
        // A generator of its own, so that the number of source lines found does not shift the
        // texts drawn from `gen` further down.
        Generator rewriter(7);
        for (const QString &line : source)
            rewritten << rewriter.rewrite(line);
        benchAgainstReference("2,000-line block of real source lines, each slightly rewritten", source, rewritten, 5, 1,
                              20);
        const QStringList python10k = pythonSourceLines(10000, false);
        // The labels state the number of lines, so a shorter text is not measured under them.
        if (python10k.size() < 10000) {
            std::printf("Python's standard library was not found: its source is not compared\n");
        } else {
            CharacterEdits edits(11);
            // Hides the outer list of the same name inside this branch only; the figures after it
            // use the generated text again.
            const QStringList edited10k = edits.scatter(python10k, 2.0);
            benchAgainstReference("10,000 lines of Python source, 2% edited by characters", python10k, edited10k, 50, 5,
                                  30);
            // Takes its list by value, leaving the caller's lines without ends. These texts go to
            // benchCompare() alone, as embedded line feeds would break the one-line-per-entry
            // input of the reference script.
            auto withEnds = [](QStringList lines) {
                for (QString &line : lines)
                    line += u"\r\n"_s;
                return lines;
            };
            benchCompare("10,000 lines of Python source with CR LF line ends, the same edits", withEnds(python10k),
                         withEnds(edited10k), 50);
            const QStringList python_block = pythonSourceLines(2000, true);
            benchAgainstReference("2,000 non-blank lines of Python source, each edited by characters", python_block,
                                  edits.every(python_block), 5, 1, 20);
            const QStringList python200k = pythonSourceLines(200000, false);
            // The reader stops at the requested count, so equality means that enough source was
            // found.
            if (python200k.size() == 200000)
                benchAgainstReference("200,000 lines of Python source, 1% edited by characters", python200k,
                                      edits.scatter(python200k, 1.0), 5, 1, 100);
        }
        std::printf("\n");
    }
    benchCompare("10,000 lines, 2% edited at random places", base10k, edited10k, 20);
    benchCompare("10,000 lines, 2% edited every 50 lines", base10k, scatterEdits(gen, base10k, 2.0, true), 20);

    QStringList block_left = generate(gen, 2000);
    QStringList block_right;
    for (const QString &line : block_left)
        block_right << gen.rewrite(line);
    benchBlock("2,000-line block, every line rewritten", block_left, block_right, true);

    // All lines alike: every pair is similar, so the cheap bounds rarely
    // dismiss a pair.
    QStringList alike_left;
    QStringList alike_right;
    for (int k = 0; k < 2000; ++k) {
        alike_left << u"    table[%1] = value[%1] + offset;"_s.arg(k);
        alike_right << u"    table[%1] = value[%1] + offset * 2;"_s.arg(k);
    }
    benchBlock("2,000-line block of alike lines, every line rewritten", alike_left, alike_right, true);

    // Every pair alike to the same degree: each rectangle's pick is its
    // top-left pair, so rescanning the rectangles takes cubic time.
    auto uniform = [](int n, QStringList &left, QStringList &right) {
        for (int k = 0; k < n; ++k) {
            // The last character differs from line to line, and the right side starts 5000 code
            // points further on, so up to 5000 lines no character is shared between the sides. Any
            // left and right line then differ in the same two places, the digit and the last
            // character.
            left << u"    count = count + 1; // "_s + QChar(char16_t(0x4e00 + k));
            right << u"    count = count + 2; // "_s + QChar(char16_t(0x4e00 + 5000 + k));
        }
    };
    QStringList uniform_left;
    QStringList uniform_right;
    uniform(2000, uniform_left, uniform_right);
    // The rescan is left out at this size because of its cubic time; the runs with 200 and 400
    // lines make the check instead.
    benchBlock("2,000-line block, all pairs equally alike", uniform_left, uniform_right, false);
    for (int n : {200, 400}) {
        QStringList left;
        QStringList right;
        uniform(n, left, right);
        // Kept in a named string because c_str() has to stay valid throughout the call.
        const std::string label = "  the same with " + std::to_string(n) + " lines";
        benchBlock(label.c_str(), left, right, true);
    }

    const QStringList base20k = generate(gen, 20000);
    benchPanes("20,000 lines, 2% edited, written into two pane editors", base20k,
               scatterEdits(gen, base20k, 2.0, false));

    const QStringList base200k = generate(gen, 200000);
    benchCompare("200,000 lines, 0.5% edited at random places", base200k, scatterEdits(gen, base200k, 0.5, false), 3);
    benchCompare("200,000 lines, 2% edited every 50 lines", base200k, scatterEdits(gen, base200k, 2.0, true), 3);
    return 0;
}
