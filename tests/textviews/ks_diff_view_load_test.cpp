// The side-by-side window on differences too large to lay out at once: it
// answers while the comparison runs and the panes fill, a close ends the
// comparison, and once loaded the panes hold what the synchronous path
// writes.

#include "textviews/ks_diff_engine.h"
#include "textviews/ks_diff_processor.h"
#include "textviews/ks_diff_side_by_side_load.h"
#include "textviews/ks_diff_side_by_side_panes.h"
#include "textviews/ks_diff_side_by_side_view.h"
#include "foundation/ks_background_thread.h"
#include "tests/support/ks_test_util.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;
using ks_test::ksWaitFor;

// A large load on a machine running many test programs at once.
constexpr int kLoadLimitMs = 180000;

std::size_t pick(std::mt19937 &rng, std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }

// Code-like lines; of every hundred, two are edited: changed within,
// deleted, or with a new line before them.
std::pair<QStringList, QStringList> largeTexts(int count) {
    static const char *const words[] = {"value", "count", "index", "result", "buffer", "offset", "length", "name"};
    std::mt19937 rng(7);
    auto line = [&] {
        QString out(int(pick(rng, 4)) * 4, u' ');
        for (std::size_t t = 0, n = 2 + pick(rng, 4); t < n; ++t)
            out += (t ? u" + "_s : QString()) + QString::fromLatin1(words[pick(rng, std::size(words))]) + u'_' +
                   QString::number(pick(rng, 100));
        return out + u';';
    };
    QStringList left, right;
    for (int k = 0; k < count; ++k) {
        left << line();
        switch (pick(rng, 100)) {
        case 0:
            break;
        case 1:
            right << line() << left.last();
            break;
        case 2:
        case 3:
            right << QString(left.last()).insert(left.last().size() - 1, u" + extra"_s);
            break;
        default:
            right << left.last();
        }
    }
    return {left, right};
}

// A minified script on one line of about 1.4 MB, and the same with twenty
// names changed: short names and keywords of a dozen letters, strings of
// CJK words.
std::pair<QString, QString> minifiedLine() {
    static const char *const keywords[] = {"return", "is", "else", "this", "in", "do", "on", "let", "not", "case"};
    const QString letters = u"etaoinsrhldcu"_s;
    std::mt19937 rng(11);
    std::vector<QString> names;
    for (int k = 0; k < 5000; ++k) {
        QString name;
        for (std::size_t c = 0, n = 1 + pick(rng, 8); c < n; ++c)
            name += letters[int(pick(rng, std::size_t(letters.size())))];
        names.push_back(name);
    }
    QStringList tokens;
    std::vector<int> name_tokens;
    for (qsizetype length = 0; length < 1'400'000;) {
        QString token;
        switch (pick(rng, 8)) {
        case 0:
        case 1:
            token = QString::fromLatin1(keywords[pick(rng, std::size(keywords))]);
            break;
        case 6:
            token = pick(rng, 2) ? u";"_s : u"."_s;
            break;
        case 7:
            token = u"\""_s + QChar(char16_t(0x4e00 + pick(rng, 3000))) + QChar(char16_t(0x4e00 + pick(rng, 3000))) +
                    u"\""_s;
            break;
        default:
            name_tokens.push_back(int(tokens.size()));
            token = names[pick(rng, names.size())];
        }
        tokens << token;
        length += token.size();
    }
    QStringList changed = tokens;
    for (int k = 0; k < 20; ++k)
        changed[name_tokens[pick(rng, name_tokens.size())]] = u"changedName"_s + QString::number(k);
    return {tokens.join(QString()), changed.join(QString())};
}

// A comparison held on its thread after it has handed over `slices`
// slices, and the worker held meanwhile, as an operation would; both go on,
// and the comparisons end, when it goes out of scope.
class HeldComparison {
public:
    explicit HeldComparison(int slices) : m_state(std::make_shared<State>()) {
        // No comparison of an earlier test reads the hook meanwhile.
        EXPECT_TRUE(ksWaitFor([] { return DiffSideBySideLoad::running() == 0; }, kLoadLimitMs));
        DiffSideBySideLoad::slice_hook = [state = m_state, slices] {
            if (++state->handed == slices) {
                state->held = true;
                state->gate.wait();
            }
        };
        ks_test::sharedWork()->runInBackground([state = m_state] { state->worker.wait(); }, u"held operation"_s);
    }
    ~HeldComparison() {
        release();
        m_state->worker.open();
        EXPECT_TRUE(ksWaitFor([] { return DiffSideBySideLoad::running() == 0; }, kLoadLimitMs));
        DiffSideBySideLoad::slice_hook = nullptr;
    }
    HeldComparison(const HeldComparison &) = delete;
    HeldComparison &operator=(const HeldComparison &) = delete;

    bool held() const { return m_state->held; }
    int handed() const { return m_state->handed; }
    void release() { m_state->gate.open(); }

private:
    struct State {
        std::atomic<int> handed{0};
        std::atomic<bool> held{false};
        ks_test::Gate gate;
        ks_test::Gate worker;
    };
    std::shared_ptr<State> m_state;
};

struct Window {
    Window(const QStringList &left, const QStringList &right) {
        window = new DiffSideBySideView(u"diff"_s, left, u"old"_s, right, u"new"_s);
        QObject::connect(window, &DiffSideBySideView::loaded, [this] { loaded = true; });
        window->resize(900, 600);
        window->show();
    }
    ~Window() {
        if (window)
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    DiffBodyText &left() const { return *window->panel_left->ed; }
    DiffBodyText &right() const { return *window->panel_right->ed; }
    std::vector<int> firstLines() const {
        return {left().getFirstVisibleLine(), left().diff_line_numbers->getFirstVisibleLine(),
                right().getFirstVisibleLine(), right().diff_line_numbers->getFirstVisibleLine()};
    }

    QPointer<DiffSideBySideView> window;
    bool loaded = false;
};

void wheel(DiffBodyText &body, int steps) {
    const QPoint at = body.viewport()->rect().center();
    QWheelEvent event(at, body.viewport()->mapToGlobal(at), {}, {0, -120 * steps}, Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(body.viewport(), &event);
}

QByteArray textOf(const KsScintilla &ed) { return ed.bytes(0, int(ed.getLength())).chopped(1); }

QByteArray stylesOf(const KsScintilla &ed, long from, long to) {
    QByteArray styled(2 * (to - from) + 2, '\0');
    ed.SendScintilla(QsciScintillaBase::SCI_GETSTYLEDTEXT, from, to, styled.data());
    QByteArray styles(to - from, '\0');
    for (qsizetype k = 0; k < styles.size(); ++k)
        styles[k] = styled[2 * k + 1];
    return styles;
}

struct Range {
    long start;
    long end;
    bool operator==(const Range &) const = default;
};

// The stretches of text an indicator covers, in order.
std::vector<Range> indicatorRanges(const KsScintilla &ed, int indicator) {
    std::vector<Range> out;
    const long length = ed.getLength();
    for (long pos = 0; pos < length;) {
        long end = ed.SendScintilla(QsciScintillaBase::SCI_INDICATOREND, indicator, pos);
        if (end <= pos)
            end = length;
        if (ed.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, indicator, pos))
            out.push_back({pos, end});
        pos = end;
    }
    return out;
}

std::vector<int> foldLevels(const KsScintilla &ed) {
    std::vector<int> out;
    for (int line = 0; line < ed.getLineCount(); ++line)
        out.push_back(ed.getFoldLevel(line));
    return out;
}

std::vector<int> hiddenLines(const KsScintilla &ed) {
    std::vector<int> out;
    for (int line = 0; line < ed.getLineCount(); ++line)
        if (!ed.SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, line))
            out.push_back(line);
    return out;
}

// A pane as the synchronous path writes it, recording its fold lines.
class ReferencePane : public DiffPaneText {
public:
    explicit ReferencePane(QWidget *parent) : numbers(parent), body(parent) {}
    KsScintilla &paneTextBody() override { return body; }
    KsScintilla &paneLineNumbers() override { return numbers; }
    // Called for each pane line in order.
    void setFoldLine(int, bool is_fold_line) override { folds.push_back(is_fold_line); }

    KsScintilla numbers;
    KsScintilla body;
    std::vector<bool> folds;
};

// The fold levels and the collapsed lines the fold rules give for a pane's
// fold lines: a run of four or more equal lines has a header one level
// above it and keeps its first and last line shown.
void expectedFolds(const std::vector<bool> &folds, std::vector<int> &levels, std::vector<int> &hidden) {
    const int base = QsciScintillaBase::SC_FOLDLEVELBASE;
    levels.assign(folds.size() + 1, base);
    hidden.clear();
    for (std::size_t line = 0; line < folds.size();) {
        if (!folds[line]) {
            ++line;
            continue;
        }
        std::size_t end = line;
        while (end + 1 < folds.size() && folds[end + 1])
            ++end;
        for (std::size_t k = line; k <= end; ++k)
            levels[k] = base + 1;
        if (end - line + 1 >= 4) {
            levels[line] = base | QsciScintillaBase::SC_FOLDLEVELHEADERFLAG;
            for (std::size_t k = line + 1; k < end; ++k)
                hidden.push_back(int(k));
        }
        line = end + 1;
    }
}

class LargeDiff : public testing::Test {
protected:
    static void SetUpTestSuite() { texts = new std::pair<QStringList, QStringList>(largeTexts(300'000)); }
    static void TearDownTestSuite() {
        delete texts;
        texts = nullptr;
    }
    static inline std::pair<QStringList, QStringList> *texts = nullptr;
};

TEST_F(LargeDiff, AnswersWhileItLoadsAndACloseEndsTheComparison) {
    HeldComparison comparison(3);
    Window w(texts->first, texts->second);
    // Three slices are in the panes and the comparison waits: the load
    // cannot end while the window is used.
    ASSERT_TRUE(ksWaitFor([&] { return comparison.held() && w.left().getLineCount() > 3 * 200; }, kLoadLimitMs));
    EXPECT_FALSE(w.window->isLoaded());
    const int first = w.left().getFirstVisibleLine();
    wheel(w.right(), 5);
    QApplication::processEvents();
    EXPECT_NE(w.left().getFirstVisibleLine(), first);
    EXPECT_EQ(std::vector<int>(4, w.right().getFirstVisibleLine()), w.firstLines());
    QTest::keyClicks(&w.left(), u"n"_s);
    EXPECT_TRUE(w.window->status_message->text().startsWith(u"Diff "_s));

    w.window->close();
    EXPECT_TRUE(ksWaitFor([&] { return w.window.isNull(); }));
    EXPECT_FALSE(w.loaded);
    // Let go, the comparison hands over nothing more and ends.
    const int handed = comparison.handed();
    comparison.release();
    EXPECT_TRUE(ksWaitFor([] { return DiffSideBySideLoad::running() == 0; }, kLoadLimitMs));
    EXPECT_EQ(comparison.handed(), handed);
}

TEST_F(LargeDiff, LoadedPanesAreWhatTheSynchronousPathWrites) {
    QWidget host;
    ReferencePane ref_left(&host), ref_right(&host);
    DiffProcessor reference(ref_left, ref_right);
    Difference(reference).filecompare(texts->first, texts->second);
    // As the window opens: at the first change, its number marked.
    reference.moveNextChange();

    Window w(texts->first, texts->second);
    ASSERT_TRUE(ksWaitFor([&] { return w.loaded; }, kLoadLimitMs));
    const int changes = reference.getChangeCount();
    ASSERT_GT(changes, 1000);
    EXPECT_EQ(w.window->status_message->text(), ksFormat("Diff 1 of %d", changes));
    EXPECT_EQ(w.window->processor->processor_left.changed_lines, reference.processor_left.changed_lines);
    EXPECT_EQ(w.window->processor->processor_right.changed_lines, reference.processor_right.changed_lines);

    const std::pair<DiffBodyText *, ReferencePane *> sides[] = {{&w.left(), &ref_left}, {&w.right(), &ref_right}};
    for (const auto &[body, ref] : sides) {
        SCOPED_TRACE(body->name.toStdString());
        const std::pair<const KsScintilla *, const KsScintilla *> editors[] = {
            {body, &ref->body}, {body->diff_line_numbers, &ref->numbers}};
        for (const auto &[shown, written] : editors) {
            ASSERT_TRUE(textOf(*shown) == textOf(*written));
            const long length = written->getLength();
            for (long from = 0; from < length; from += 1 << 20) {
                const long to = std::min(length, from + (1L << 20));
                ASSERT_TRUE(stylesOf(*shown, from, to) == stylesOf(*written, from, to)) << from;
            }
        }
        for (int indicator : {8, 9, 10})
            EXPECT_TRUE(indicatorRanges(*body, indicator) == indicatorRanges(ref->body, indicator)) << indicator;
        std::vector<int> levels, hidden;
        expectedFolds(ref->folds, levels, hidden);
        EXPECT_TRUE(foldLevels(*body) == levels);
        EXPECT_TRUE(foldLevels(*body->diff_line_numbers) == levels);
        EXPECT_TRUE(hiddenLines(*body) == hidden);
        EXPECT_TRUE(hiddenLines(*body->diff_line_numbers) == hidden);
        EXPECT_TRUE(body->isReadOnly());
        EXPECT_EQ(body->SendScintilla(QsciScintillaBase::SCI_CANUNDO), 0);
    }
    // The first change shown, its number marked, everything aligned.
    const int line = reference.processor_left.changed_lines[0];
    EXPECT_EQ(w.window->processor->getCurrentChange(), 1);
    for (const DiffBodyText *body : {&w.left(), &w.right()}) {
        const long shown = body->SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, line);
        EXPECT_GE(shown, body->getFirstVisibleLine());
        EXPECT_LT(shown, body->getFirstVisibleLine() + body->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN));
        const KsScintilla &numbers = *body->diff_line_numbers;
        EXPECT_EQ(numbers.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, numbers.positionFromLine(line)),
                  DiffPaneText::style_line_numbers_for_diff);
    }
    EXPECT_EQ(std::vector<int>(4, w.left().getFirstVisibleLine()), w.firstLines());
}

// The engine's word fragments of a changed line, each side's in order:
// (indicator, text).
class Fragments : public DiffEventSink {
public:
    void addNormalLine(const QString &) override {}
    void addDeletedLine(const QString &) override {}
    void addInsertedLine(const QString &) override {}
    void addChangedLineBegin() override {}
    void addChangedLineReplace(const QString &old_text, const QString &new_text) override {
        left.emplace_back(DiffPaneText::indictor_char_changed, old_text);
        right.emplace_back(DiffPaneText::indictor_char_changed, new_text);
    }
    void addChangedLineDelete(const QString &old_text) override {
        left.emplace_back(DiffPaneText::indictor_char_delete, old_text);
    }
    void addChangedLineInsert(const QString &new_text) override {
        right.emplace_back(DiffPaneText::indictor_char_insert, new_text);
    }
    void addChangedLineEqual(const QString &) override {}
    void addChangedLineEnd() override {}
    void addEnd() override {}

    std::vector<std::pair<int, QString>> left;
    std::vector<std::pair<int, QString>> right;
};

// The marked words of a pane, in order; a mark broken only by the ends of
// rows is one.
std::vector<std::pair<int, QString>> markedWords(const KsScintilla &ed) {
    const QByteArray text = textOf(ed);
    std::vector<std::pair<long, std::pair<int, Range>>> marks;
    for (int indicator : {8, 9, 10})
        for (const Range &r : indicatorRanges(ed, indicator))
            marks.push_back({r.start, {indicator, r}});
    std::sort(marks.begin(), marks.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    std::vector<std::pair<int, QString>> out;
    long last_end = -1;
    int last_indicator = -1;
    for (const auto &[start, mark] : marks) {
        const auto &[indicator, r] = mark;
        const QString words = QString::fromUtf8(text.mid(r.start, r.end - r.start));
        const bool rows_between =
            indicator == last_indicator && text.mid(last_end, r.start - last_end).count('\n') == r.start - last_end;
        if (rows_between)
            out.back().second += words;
        else
            out.emplace_back(indicator, words);
        last_end = r.end;
        last_indicator = indicator;
    }
    return out;
}

TEST(MinifiedDiff, AnswersWhileItLoadsAndMarksTheChangedWords) {
    const auto [old_line, new_line] = minifiedLine();
    Fragments fragments;
    Difference(fragments).filecompare({old_line}, {new_line});
    ASSERT_EQ(fragments.right.size(), 20u);

    HeldComparison comparison(1);
    Window w({old_line}, {new_line});
    ASSERT_TRUE(ksWaitFor([&] { return comparison.held() && w.left().getLineCount() > 100; }, kLoadLimitMs));
    EXPECT_FALSE(w.window->isLoaded());
    // The line comes in parts, the first shown before the rest is laid out.
    EXPECT_LT(w.left().getLineCount(), old_line.size() / DiffProcessor::row_length);
    const int first = w.left().getFirstVisibleLine();
    wheel(w.left(), 5);
    QApplication::processEvents();
    EXPECT_NE(w.left().getFirstVisibleLine(), first);
    EXPECT_EQ(std::vector<int>(4, w.left().getFirstVisibleLine()), w.firstLines());
    comparison.release();
    ASSERT_TRUE(ksWaitFor([&] { return w.loaded; }, kLoadLimitMs));

    EXPECT_EQ(markedWords(w.left()), fragments.left);
    EXPECT_EQ(markedWords(w.right()), fragments.right);
    const std::pair<DiffBodyText *, const QString *> sides[] = {{&w.left(), &old_line}, {&w.right(), &new_line}};
    for (const auto &[body, line] : sides) {
        SCOPED_TRACE(body->name.toStdString());
        // The line in rows short enough to draw, numbered once.
        QByteArray text = textOf(*body);
        EXPECT_EQ(text.replace('\n', QByteArray()), line->toUtf8());
        for (int row = 0; row + 1 < body->getLineCount(); ++row)
            EXPECT_LE(body->lineLength(row) - 1, 3 * (DiffProcessor::row_length + 1)) << row;
        const QStringList numbers = QString::fromUtf8(textOf(*body->diff_line_numbers)).split(u'\n');
        EXPECT_EQ(numbers.first(), u"    1"_s);
        EXPECT_EQ(numbers.count(u"     "_s), numbers.size() - 2);
    }
    EXPECT_EQ(w.left().getLineCount(), w.right().getLineCount());
    EXPECT_EQ(w.window->status_message->text(), u"Diff 1 of 1"_s);
}

// The program quits with a comparison still running: its windows close,
// then the application object and the runner it owns may be gone while the
// comparison's thread goes on. In a child process, as it ends the program.
void quitWhileComparing() {
    const auto [left, right] = largeTexts(20'000);
    // The worker held in a call, as at the end of an operation: not waiting
    // for work, so that the runner can be deleted under it.
    auto worker = std::make_shared<ks_test::Gate>();
    auto busy = std::make_shared<std::atomic<bool>>(false);
    ks_test::sharedWork()->runInBackground(
        [worker, busy] {
            *busy = true;
            worker->wait();
        },
        u"held operation"_s);
    ASSERT_TRUE(ksWaitFor([&] { return busy->load(); }));
    auto comparison = std::make_shared<ks_test::Gate>();
    auto held = std::make_shared<std::atomic<bool>>(false);
    DiffSideBySideLoad::slice_hook = [comparison, held] {
        if (!held->exchange(true))
            comparison->wait();
    };
    auto *window = new DiffSideBySideView(u"diff"_s, left, u"old"_s, right, u"new"_s);
    window->show();
    ASSERT_TRUE(ksWaitFor([&] { return held->load(); }, kLoadLimitMs));
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete BackgroundWork::instance();
    comparison->open();
    ASSERT_TRUE(ksWaitFor([] { return DiffSideBySideLoad::running() == 0; }, kLoadLimitMs));
}

TEST(DiffSideBySideQuit, TheComparisonCallsNothingOnceTheWindowsAreGone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            quitWhileComparing();
            std::_Exit(testing::Test::HasFailure() ? 2 : 0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
