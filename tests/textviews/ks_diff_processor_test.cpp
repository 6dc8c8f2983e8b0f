/*
 * Checks what a side-by-side comparison leaves in its two panes: the text rows, the line-number
 * rows, the styles, the fold marks and the moves from one change to the next. Most tests let the
 * diff engine drive the processor with two lists of lines; those on long lines and word styles
 * send the processor its events by hand and finish with addEnd() before they read a pane. The
 * processor writes into real editor widgets, and helpers turn their text and style bytes back into
 * strings and lists that can be compared.
 */
#include "textviews/ks_diff_engine.h"
#include "tests/support/ks_test_util.h"
#include "textviews/ks_diff_processor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace Qt::Literals::StringLiterals;

// A pane as the side-by-side view builds it, recording the fold calls.
class TestPane : public DiffPaneText {
public:
    // Both editors are members of the pane and also Qt children of the window. The pane therefore
    // has to go first: a window destroyed before it would delete these members as if they were
    // heap objects.
    explicit TestPane(QWidget *parent) : numbers(parent), body(parent) {}
    KsScintilla &paneTextBody() override { return body; }
    KsScintilla &paneLineNumbers() override { return numbers; }
    // Calls are kept in the order they arrive, so comparing the whole vector also catches a line
    // marked twice, left out or marked out of order.
    void setFoldLine(int line, bool is_fold_line) override { folds.push_back({line, is_fold_line}); }

    KsScintilla numbers;
    KsScintilla body;
    std::vector<std::pair<int, bool>> folds;
};

// Two panes in a shown window.
struct Panes {
    Panes() {
        window.resize(800, 1200);
        auto *layout = new QHBoxLayout(&window);
        left = std::make_unique<TestPane>(&window);
        right = std::make_unique<TestPane>(&window);
        for (TestPane *pane : {left.get(), right.get()}) {
            layout->addWidget(&pane->numbers);
            layout->addWidget(&pane->body);
        }
        window.show();
        processor = std::make_unique<DiffProcessor>(*left, *right);
    }
    // The Difference lives for this one call and reports its findings to the processor, so the
    // panes can be read as soon as compare() returns.
    void compare(const QStringList &a, const QStringList &b) { Difference(*processor).filecompare(a, b); }

    // The order of these members matters because they are destroyed from last to first: the
    // processor before the panes it refers to, and the panes before the window that is their
    // editors' parent.
    QWidget window;
    std::unique_ptr<TestPane> left;
    std::unique_ptr<TestPane> right;
    std::unique_ptr<DiffProcessor> processor;
};

// A line as style runs: "style[+indicator]:text|...".
QString runs(const KsScintilla &ed, int line) {
    // Positions count UTF-8 bytes, and the end lies before the line break. An empty row has start
    // equal to end, so the loop below does not run and the result is empty.
    const long start = ed.positionFromLine(line);
    const long end = ed.getLineEndPosition(line);
    QString out;
    long run_start = start;
    // Two bytes belong to the same run when both their style and their set indicators agree. Style
    // 42 with indicator 10 set gives the key "42+10", and style 32 with none set gives "32".
    auto key = [&](long pos) {
        QString k = QString::number(ed.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos));
        for (int indicator : {8, 9, 10})
            if (ed.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, indicator, pos))
                k += u'+' + QString::number(indicator);
        return k;
    };
    // A run is closed where the key changes or the line ends. The test for the end comes first, so
    // the style of the line break is not read. Both bytes of an "é" carry the same key, so the
    // character stays whole in its run.
    for (long pos = start + 1; pos <= end; ++pos) {
        if (pos == end || key(pos) != key(run_start)) {
            if (!out.isEmpty())
                out += u'|';
            // bytes() returns a closing NUL after the range asked for, and chopped(1) takes it off
            // again.
            out += key(run_start) + u':' + QString::fromUtf8(ed.bytes(int(run_start), int(pos)).chopped(1));
            run_start = pos;
        }
    }
    return out;
}

QStringList paneLines(const KsScintilla &ed) {
    // Each row ends with a line feed, so "a\nb\n" splits into "a", "b" and an empty piece, which
    // removeLast() drops. A gap row in the middle stays in the list as an empty string.
    QStringList out = QString::fromUtf8(ed.bytes(0, int(ed.getLength())).chopped(1)).split(u'\n');
    out.removeLast();
    return out;
}

TEST(DiffProcessor, EqualTexts) {
    Panes p;
    p.compare(ks_test::L({"a", "b", "c"}), ks_test::L({"a", "b", "c"}));
    for (TestPane *pane : {p.left.get(), p.right.get()}) {
        EXPECT_EQ(paneLines(pane->body), ks_test::L({"a", "b", "c"}));
        EXPECT_EQ(paneLines(pane->numbers), ks_test::L({"    1", "    2", "    3"}));
        // Unchanged lines are reported as fold lines, one call for each row on each side.
        EXPECT_EQ(pane->folds, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}, {2, true}}));
        EXPECT_TRUE(pane->body.isReadOnly());
        EXPECT_EQ(runs(pane->body, 0), u"32:a"_s);
    }
    EXPECT_EQ(p.processor->getChangeCount(), 0);
    // Changes are counted from one, so zero means that no change has been visited yet.
    EXPECT_EQ(p.processor->getCurrentChange(), 0);
    // With no change block a move changes nothing.
    p.processor->moveNextChange();
    p.processor->movePrevChange();
    EXPECT_EQ(p.processor->getCurrentChange(), 0);
    EXPECT_EQ(p.processor->processor_left.current_change_marker, -1);
}

TEST(DiffProcessor, GapLinesAndBlocks) {
    Panes p;
    // A plain replace of three old lines by one new line: the new line
    // first, then the three old ones; then one normal line and a deletion.
    p.compare(ks_test::L({"keep", "aaa", "bbb", "ccc", "mid", "gone", "end"}),
              ks_test::L({"keep", "xyz", "mid", "end"}));
    // The block takes four rows, one for the new line and three for the old ones. Each side gets
    // an empty row where only the other has text, which keeps "mid" on row 5 in both panes.
    EXPECT_EQ(paneLines(p.left->body), ks_test::L({"keep", "", "aaa", "bbb", "ccc", "mid", "gone", "end"}));
    EXPECT_EQ(paneLines(p.right->body), ks_test::L({"keep", "xyz", "", "", "", "mid", "", "end"}));
    EXPECT_EQ(paneLines(p.left->numbers),
              ks_test::L({"    1", "     ", "    2", "    3", "    4", "    5", "    6", "    7"}));
    EXPECT_EQ(paneLines(p.right->numbers),
              ks_test::L({"    1", "    2", "     ", "     ", "     ", "    3", "     ", "    4"}));
    EXPECT_EQ(runs(p.right->body, 1), u"40:xyz"_s);
    EXPECT_EQ(runs(p.left->body, 2), u"41:aaa"_s);
    // A block is known by its first row and is the same for both sides: rows 1 to 4 form one
    // block, and the deletion on row 6 is the second.
    const std::vector<int> blocks{1, 6};
    EXPECT_EQ(p.processor->processor_left.changed_lines, blocks);
    EXPECT_EQ(p.processor->processor_right.changed_lines, blocks);
    EXPECT_EQ(p.processor->getChangeCount(), 2);
    const std::vector<std::pair<int, bool>> folds{{0, true},  {1, false}, {2, false}, {3, false},
                                                  {4, false}, {5, true},  {6, false}, {7, true}};
    EXPECT_EQ(p.left->folds, folds);
    EXPECT_EQ(p.right->folds, folds);
}

TEST(DiffProcessor, LineBreaksInsideALineKeepThePanesAligned) {
    Panes p;
    // The length is given because the text holds a NUL, at which a plain C string would end.
    const QString nul = QString::fromUtf8("c\0d", 3);
    p.compare(QStringList{u"a\rb"_s, nul, u"tail"_s}, ks_test::L({"a\rb", "x\ny", "tail"}));
    EXPECT_EQ(paneLines(p.left->body), (QStringList{QString::fromUtf8("a\u240db"), nul, {}, u"tail"_s}));
    EXPECT_EQ(paneLines(p.right->body),
              (QStringList{QString::fromUtf8("a\u240db"), {}, QString::fromUtf8("x\u240ay"), u"tail"_s}));
    // Four rows, plus the empty line the editor counts after the last line break.
    EXPECT_EQ(p.left->body.getLineCount(), 5);
    EXPECT_EQ(p.right->body.getLineCount(), 5);
    EXPECT_EQ(p.left->numbers.getLineCount(), 5);
}

// A line longer than the longest one shown whole takes rows, with blank
// numbers after the first, and the other side keeps in step.
TEST(DiffProcessor, LongLinesTakeRowsOnBothSides) {
    constexpr int row = DiffProcessor::row_length;
    // The expected rows below are built from quarters and halves of a row, and from a longest line
    // that fills whole rows. Other values of the constants would make those sums wrong, so they
    // stop the build here.
    static_assert(DiffProcessor::longest_line > 3 * row && DiffProcessor::longest_line % row == 0 && row % 4 == 0);
    // The rows of a line one longer than the longest shown whole.
    constexpr int full = DiffProcessor::longest_line / row;
    std::vector<int> one_longer(full, row);
    one_longer.push_back(1);
    auto text = [](char16_t c, int n) { return QString(n, QChar(c)); };
    const QString longest = text(u'a', DiffProcessor::longest_line);
    const QString longer = text(u'b', DiffProcessor::longest_line + 1);
    const QString emoji = u"\U0001F600"_s;
    // After row - 1 single units each emoji takes two, so a cut at exactly one row would fall
    // between the halves of the first one. The first row thus ends one unit short; the remaining
    // longest_line units fill the other rows exactly.
    const QString pairs = text(u'c', row - 1) + emoji.repeated(DiffProcessor::longest_line / 2);
    std::vector<int> pair_rows(full + 1, row);
    pair_rows[0] = row - 1;
    auto rows = [](const QString &line, const std::vector<int> &lengths) {
        QStringList out;
        int from = 0;
        for (int n : lengths) {
            out << line.mid(from, n);
            from += n;
        }
        return out;
    };
    // One number, then a blank for each further row; numbers(1) gives the number alone.
    auto numbers = [](int rows) {
        QStringList out{u"    1"_s};
        while (--rows > 0)
            out << u"     "_s;
        return out;
    };
    const QStringList gaps(full + 1, QString());
    const QStringList blanks(full + 1, u"     "_s);
    struct Case {
        const char *what;
        std::function<void(DiffProcessor &)> events;
        QStringList left;
        QStringList right;
        QStringList left_numbers;
        QStringList right_numbers;
        std::vector<int> blocks;
    };
    // A ends halfway into its second row. On the right y fills the other half, one whole row and
    // three quarters of the next, which leaves a quarter for the start of B.
    const QString A = text(u'A', row * 3 / 2), B = text(u'B', DiffProcessor::longest_line + row / 2),
                  x = text(u'x', 10), y = text(u'y', row * 9 / 4);
    // B's rows once it starts a quarter into one.
    QStringList b_rows;
    // The first quarter row of B stands on an earlier row, so these rows start there. Of B's
    // longest_line + row / 2 units, a quarter row is left after the full rows, which makes full +
    // 1 rows here.
    for (int k = 0; k < full; ++k)
        b_rows << B.mid(row / 4 + k * row, row);
    b_rows << B.mid(row / 4 + full * row);
    const Case cases[] = {
        {"as long as shown whole",
         [&](DiffProcessor &d) { d.addNormalLine(longest); },
         {longest},
         {longest},
         numbers(1),
         numbers(1),
         {}},
        {"one longer, equal",
         [&](DiffProcessor &d) { d.addNormalLine(longer); },
         rows(longer, one_longer),
         rows(longer, one_longer),
         numbers(full + 1),
         numbers(full + 1),
         {}},
        {"deleted",
         [&](DiffProcessor &d) { d.addDeletedLine(longer); },
         rows(longer, one_longer),
         gaps,
         numbers(full + 1),
         blanks,
         {0}},
        {"inserted",
         [&](DiffProcessor &d) { d.addInsertedLine(longer); },
         gaps,
         rows(longer, one_longer),
         blanks,
         numbers(full + 1),
         {0}},
        // A row never ends between the two halves of a pair.
        {"surrogate pairs",
         [&](DiffProcessor &d) { d.addNormalLine(pairs); },
         rows(pairs, pair_rows),
         rows(pairs, pair_rows),
         numbers(full + 1),
         numbers(full + 1),
         {}},
        // Text both sides share goes on the same row, and breaks there at
        // the same place; a side's own words break where they fill its row.
        {"changed",
         [&](DiffProcessor &d) {
             d.addChangedLineBegin();
             d.addChangedLineEqual(A);
             d.addChangedLineReplace(x, y);
             d.addChangedLineEqual(B);
             d.addChangedLineEnd();
         },
         QStringList{A.left(row), A.mid(row) + x, {}, B.left(row / 4)} + b_rows,
         QStringList{A.left(row), A.mid(row) + y.left(row / 2), y.mid(row / 2, row),
                     y.mid(row * 3 / 2) + B.left(row / 4)} +
             b_rows,
         numbers(full + 5),
         numbers(full + 5),
         {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Panes p;
        c.events(*p.processor);
        p.processor->addNormalLine(u"after"_s);
        p.processor->addEnd();
        EXPECT_EQ(paneLines(p.left->body), c.left + QStringList{u"after"_s});
        EXPECT_EQ(paneLines(p.right->body), c.right + QStringList{u"after"_s});
        // The next line has the next number of its side.
        auto next = [](const QStringList &numbers) {
            // Rows that are not blank are the numbers already used. A side that had nothing but
            // gaps therefore gives "after" the number 1.
            return ksFormat("%5d", numbers.size() - numbers.count(u"     "_s) + 1);
        };
        EXPECT_EQ(paneLines(p.left->numbers), c.left_numbers + QStringList{next(c.left_numbers)});
        EXPECT_EQ(paneLines(p.right->numbers), c.right_numbers + QStringList{next(c.right_numbers)});
        EXPECT_EQ(p.processor->processor_left.changed_lines, c.blocks);
        // Every row of a line folds as the line does.
        std::vector<std::pair<int, bool>> folds;
        for (int line = 0; line < int(c.left.size()); ++line)
            folds.emplace_back(line, c.blocks.empty());
        folds.emplace_back(int(c.left.size()), true);
        EXPECT_EQ(p.left->folds, folds);
        EXPECT_EQ(p.right->folds, folds);
    }

    // The changed line's words keep their styles and marks across rows.
    Panes p;
    // Index 5 is the "changed" case, the last in the table; a case inserted before it would shift
    // this index.
    cases[5].events(*p.processor);
    p.processor->addEnd();
    EXPECT_EQ(runs(p.left->body, 1), u"32:"_s + A.mid(row) + u"|42+10:"_s + x);
    EXPECT_EQ(runs(p.right->body, 2), u"42+10:"_s + y.mid(row / 2, row));
    EXPECT_EQ(runs(p.right->body, 3), u"42+10:"_s + y.mid(row * 3 / 2) + u"|32:"_s + B.left(row / 4));
}

TEST(DiffProcessor, FirstLineChangedStartsABlockAtLineZero) {
    Panes p;
    p.compare(ks_test::L({"first", "same"}), ks_test::L({"other", "same"}));
    // Row 0 is a valid start of a block and must not be taken for "no block".
    EXPECT_EQ(p.processor->processor_left.changed_lines, std::vector<int>{0});
}

TEST(DiffProcessor, ChangedLineWordStyles) {
    Panes p;
    DiffProcessor &d = *p.processor;
    d.addChangedLineBegin();
    d.addChangedLineEqual(u"int "_s);
    d.addChangedLineReplace(u"x"_s, u"y"_s);
    d.addChangedLineDelete(u" a"_s);
    d.addChangedLineInsert(QString::fromUtf8(" \xc3\xa9"));
    d.addChangedLineEqual(u";"_s);
    d.addChangedLineEnd();
    d.addEnd();
    // Shared text has style 32 on both sides, replaced words 42 with indicator 10. Deleted text,
    // 41 with 9, appears on the left alone, and inserted text, 40 with 8, on the right alone.
    EXPECT_EQ(runs(p.left->body, 0), u"32:int |42+10:x|41+9: a|32:;"_s);
    EXPECT_EQ(runs(p.right->body, 0), QString::fromUtf8("32:int |42+10:y|40+8: \xc3\xa9|32:;"));
    EXPECT_EQ(paneLines(p.left->numbers), ks_test::L({"    1"}));
    EXPECT_EQ(paneLines(p.right->numbers), ks_test::L({"    1"}));
    EXPECT_EQ(p.left->folds, (std::vector<std::pair<int, bool>>{{0, false}}));
    EXPECT_EQ(d.getChangeCount(), 1);
}

TEST(DiffProcessor, NavigationWrapsAndMarksTheLineNumber) {
    Panes p;
    QStringList a;
    // The many lines after the last change leave room to scroll it near the top; in a short text
    // the end would stop the view earlier.
    for (int k = 0; k < 300; ++k)
        a << u"line number "_s + QString::number(k);
    QStringList b = a;
    for (int k : {2, 10, 20})
        b[k] += u" changed"_s;
    p.compare(a, b);
    DiffProcessor &d = *p.processor;
    ASSERT_EQ(d.processor_left.changed_lines, (std::vector<int>{2, 10, 20}));

    auto styleOfNumber = [](const TestPane &pane, int line) {
        return pane.numbers.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pane.numbers.positionFromLine(line));
    };
    struct Step {
        bool next;
        int current;
        int first_visible;
    };
    // The view starts three rows above the change, but not before row 0: row 10 gives 7, row 20
    // gives 17 and row 2 gives 0. The fourth step wraps from the last change to the first, the
    // fifth back again.
    const Step steps[] = {{true, 1, 0}, {true, 2, 7}, {true, 3, 17}, {true, 1, 0}, {false, 3, 17}, {false, 2, 7}};
    int previous_line = -1;
    for (const Step &step : steps) {
        step.next ? d.moveNextChange() : d.movePrevChange();
        EXPECT_EQ(d.getCurrentChange(), step.current);
        // The current change counts from one, the vector from zero.
        const int line = d.processor_left.changed_lines[step.current - 1];
        for (const TestPane *pane : {p.left.get(), p.right.get()}) {
            EXPECT_EQ(pane->body.getFirstVisibleLine(), step.first_visible) << step.current;
            EXPECT_EQ(pane->numbers.getFirstVisibleLine(), step.first_visible) << step.current;
            EXPECT_EQ(pane->body.lineFromPosition(pane->body.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)),
                      line);
            EXPECT_EQ(styleOfNumber(*pane, line), DiffPaneText::style_line_numbers_for_diff) << step.current;
            // The number of the change just left has to return to the normal style, or two numbers
            // would stay marked. There is no such row before the first step.
            if (previous_line >= 0 && previous_line != line) {
                EXPECT_EQ(styleOfNumber(*pane, previous_line), DiffPaneText::style_line_numbers) << step.current;
            }
        }
        previous_line = line;
    }
}

TEST(DiffProcessor, PreviousBeforeAnyMoveIsTheLastBlock) {
    Panes p;
    p.compare(ks_test::L({"a1", "x", "b1", "y", "c1"}), ks_test::L({"a2", "x", "b2", "y", "c2"}));
    ASSERT_EQ(p.processor->getChangeCount(), 3);
    // No change is current yet, so stepping back from zero wraps to the last of the three.
    p.processor->movePrevChange();
    EXPECT_EQ(p.processor->getCurrentChange(), 3);
}

TEST(DiffProcessor, EndLeavesReadOnlyPanesAndFocusOnTheLeft) {
    Panes p;
    p.window.activateWindow();
    // A widget has the focus only in an active window, so the activation has to be handled before
    // the comparison and the focus change after it.
    QApplication::processEvents();
    p.compare(ks_test::L({"a"}), ks_test::L({"b"}));
    QApplication::processEvents();
    for (TestPane *pane : {p.left.get(), p.right.get()}) {
        EXPECT_TRUE(pane->body.isReadOnly());
        // Filling the panes must leave nothing to undo, or an undo could take the shown text away.
        EXPECT_EQ(pane->body.SendScintilla(QsciScintillaBase::SCI_CANUNDO), 0);
    }
    EXPECT_TRUE(p.left->body.hasFocus());
}

}  // namespace
