/*
 * Opens real side-by-side diff windows, works them through key presses, tool bar actions, wheel
 * events and scroll bars, and reads back what the two bodies and their number columns show. Most
 * tests build a pair of texts, hand them to a View, which shows the window and waits for it to
 * load, then act on one pane and check both. Pane lines are counted from 0 and include gap lines,
 * while the "Diff n of m" counter starts at 1. The palette, the dark mode preference and the
 * stored window geometry belong to the whole application, so a test that changes them saves or
 * resets them for the tests that follow.
 */
#include "textviews/ks_diff_side_by_side_panes.h"
#include "textviews/ks_diff_side_by_side_view.h"

#include "foundation/ks_app.h"
#include "foundation/ks_preferences.h"
#include "tests/support/ks_test_pixels.h"
#include "tests/support/ks_test_util.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

// Numbers start at `from`, so by default the text at index k ends in k + 1: numbered("same ", 10)
// runs from "same 1" at index 0 to "same 10" at index 9. Expected pane lines in the tests are
// indexes, one lower than the number in the text.
QStringList numbered(const QString &prefix, int count, int from = 1) {
    QStringList out;
    for (int k = 0; k < count; ++k)
        out << prefix + QString::number(from + k);
    return out;
}

// A window as the diff routing opens it: built, then shown; once it has
// loaded.
struct View {
    // Returns only after the window is exposed and reports itself loaded, since folds, counter and
    // line positions are read straight afterwards. The checks are EXPECT and not ASSERT because a
    // fatal assertion has to return from its function, which a constructor does not allow; a
    // window that never loads is therefore reported and the test goes on.
    View(const QStringList &left, const QStringList &right, QSize size = {900, 600}) {
        window = new DiffSideBySideView(u"diff"_s, left, u"old header"_s, right, u"new header"_s);
        window->resize(size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(ks_test::ksWaitFor([this] { return window->isLoaded(); }));
    }
    // The window is held by a QPointer, which turns null if the window is destroyed earlier, so
    // the close is skipped in that case. Deferred deletions normally wait for an event loop to
    // run; sending them here makes them happen before the next test or the next window.
    ~View() {
        if (window)
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    DiffBodyText &left() const { return *window->panel_left->ed; }
    DiffBodyText &right() const { return *window->panel_right->ed; }
    QString counter() const { return window->status_message->text(); }
    // Finds an action by its exact text on the tool bar. An unknown text records a failure that
    // names it and gives null, so callers pass texts that the tool bar is known to have.
    QAction *tool(const char *text) const {
        for (QAction *action : window->tool_bar_diff->actions())
            if (action->text() == QString::fromUtf8(text))
                return action;
        ADD_FAILURE() << "no tool " << text;
        return nullptr;
    }
    // The first visible line of both bodies and both number columns.
    std::vector<int> firstLines() const {
        // Order: left body, left numbers, right body, right numbers. These are display lines,
        // which leave out folded ones, so equal values mean aligned panes only while the folds of
        // all four agree. Tests compare the vector with four copies of one entry, which checks all
        // of them at once.
        return {left().getFirstVisibleLine(), left().diff_line_numbers->getFirstVisibleLine(),
                right().getFirstVisibleLine(), right().diff_line_numbers->getFirstVisibleLine()};
    }

    QPointer<DiffSideBySideView> window;
};

// Gives document line numbers in rising order, so the result can be compared directly with
// range(). The empty line after the last newline is counted too: ten lines of text give eleven
// lines to look at.
std::vector<int> hiddenLines(const KsScintilla &ed) {
    std::vector<int> out;
    for (int line = 0; line < ed.getLineCount(); ++line)
        if (!ed.SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, line))
            out.push_back(line);
    return out;
}

// Document lines from first to last, inclusive.
std::vector<int> range(int first, int last) {
    std::vector<int> out;
    for (int line = first; line <= last; ++line)
        out.push_back(line);
    return out;
}

// Whether the document line is on screen.
bool inView(const KsScintilla &ed, int line) {
    const long shown = ed.SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, line);
    const long first = ed.getFirstVisibleLine();
    return ed.SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, line) && shown >= first &&
           shown < first + ed.SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
}

// Reads the style of the first character of that line in the body's number column. This is how the
// tests tell the highlighted number of the current change from a plain one.
long numberStyle(const DiffBodyText &body, int line) {
    const KsScintilla &numbers = *body.diff_line_numbers;
    return numbers.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, numbers.positionFromLine(line));
}

QStringList paneLines(const KsScintilla &ed) {
    // The bytes come with a terminating zero, which is chopped off so that it does not end up in
    // the last string.
    QStringList out = QString::fromUtf8(ed.bytes(0, int(ed.getLength())).chopped(1)).split(u'\n');
    // The pane's text ends in a newline, so splitting leaves one empty piece too many: "x\ny\n"
    // gives "x", "y" and "". Only that last piece is dropped; empty gap lines before it stay in
    // the result.
    out.removeLast();
    return out;
}

// Two texts with a changed line at each of the given lines of 0..count-1.
std::pair<QStringList, QStringList> changedAt(int count, std::initializer_list<int> changed) {
    QStringList a = numbered(u"line "_s, count);
    QStringList b = a;
    for (int line : changed)
        b[line] += u" changed"_s;
    return {a, b};
}

// Each case states the counter and the exact hidden lines, so a fold that is missing, too long or
// too short fails the test. For ten equal lines, 0 and 9 stay as the ends of the run and 1 to 8
// are hidden.
TEST(DiffSideBySideView, OpensFoldedAtTheFirstChange) {
    const QStringList ten = numbered(u"same "_s, 10);
    // Changes go in at indexes 0, 5 and 9. That leaves equal runs at 1 to 4, where 2 and 3 are
    // hidden, and at 6 to 8, which stays open because only one line would be left to hide.
    QStringList four_between = {u"a"_s, u"s1"_s, u"s2"_s, u"s3"_s, u"s4"_s, u"b"_s, u"t1"_s, u"t2"_s, u"t3"_s, u"c"_s};
    QStringList four_between_new = four_between;
    for (int line : {0, 5, 9})
        four_between_new[line] += u"!"_s;
    struct Case {
        const char *what;
        QStringList left;
        QStringList right;
        const char *counter;
        std::vector<int> hidden;
    };
    const Case cases[] = {
        {"equal texts fold whole", ten, ten, "Diff 0 of 0", range(1, 8)},
        // Four equal lines fold to their first and last; three do not fold.
        {"runs of four and three", four_between, four_between_new, "Diff 1 of 3", {2, 3}},
        {"against an empty text", numbered(u"old "_s, 100), {}, "Diff 1 of 1", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        View v(c.left, c.right);
        EXPECT_EQ(v.counter(), QString::fromUtf8(c.counter));
        // The number column is a separate editor with folds of its own. If its hidden lines
        // differed from the body's, every number below the first difference would stand beside the
        // wrong line.
        for (const DiffBodyText *body : {&v.left(), &v.right()}) {
            EXPECT_EQ(hiddenLines(*body), c.hidden);
            EXPECT_EQ(hiddenLines(*body->diff_line_numbers), c.hidden);
            // The editor draws a header's plus or minus box only when the
            // next line is a level deeper.
            for (int line = 0; line < body->getLineCount(); ++line) {
                if (body->isFoldHeader(line)) {
                    // The fold level also carries flag bits, among them the one that marks a
                    // header. The mask leaves just the depth, so that the flag cannot decide the
                    // comparison.
                    EXPECT_LT(body->getFoldLevel(line) & QsciScintillaBase::SC_FOLDLEVELNUMBERMASK,
                              body->getFoldLevel(line + 1) & QsciScintillaBase::SC_FOLDLEVELNUMBERMASK);
                }
            }
        }
        EXPECT_EQ(v.window->panel_left->text_file_name->text(), u"old header"_s);
        EXPECT_EQ(v.window->panel_right->text_file_name->text(), u"new header"_s);
        EXPECT_TRUE(v.left().isReadOnly() && v.right().isReadOnly());
    }

    // The empty side holds one gap line with a blank number per old line.
    View v(numbered(u"old "_s, 100), {});
    // One hundred old lines against none give a right pane of the same height, which is what lets
    // both panes scroll line by line together.
    EXPECT_EQ(paneLines(v.right()), QStringList(100, QString()));
    EXPECT_EQ(paneLines(*v.right().diff_line_numbers), QStringList(100, u"     "_s));
    // Numbers are right-aligned in five columns, so 100 is preceded by two spaces. A blank number
    // has the same five columns.
    EXPECT_EQ(paneLines(*v.left().diff_line_numbers).last(), u"  100"_s);
}

// Text, numbers and the highlighted number all in the code font, so that
// lines and their numbers are as high.
TEST(DiffSideBySideView, PanesUseTheCodeFont) {
    View v({u"a"_s}, {u"b"_s});
    const QFont code = ksApp()->codeFont();
    auto font = [](const KsScintilla &ed, int style) {
        // Scintilla writes the font name into a buffer supplied by the caller. It is zeroed first,
        // so that the name read back is terminated.
        char name[256] = {};
        ed.SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, style, name);
        return std::pair{QString::fromUtf8(name), int(ed.SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZE, style))};
    };
    // Family and point size are compared as one pair, so a failure prints both. The size is in
    // whole points on both sides of the comparison.
    const std::pair expected{code.family(), code.pointSize()};
    for (const DiffBodyText *body : {&v.left(), &v.right()}) {
        for (int style : {32, 40, 41, 42})
            EXPECT_EQ(font(*body, style), expected) << style;
        for (int style : {32, 39, 40})
            EXPECT_EQ(font(*body->diff_line_numbers, style), expected) << style;
        EXPECT_EQ(body->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL),
                  body->diff_line_numbers->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
    }
}

// With no change to go to, both keys must leave the counter at zero and the marker at -1, the
// value it has while no change is current. Moving on regardless would index an empty list of
// blocks.
TEST(DiffSideBySideView, EqualTextsIgnoreNavigation) {
    View v(numbered(u"same "_s, 10), numbered(u"same "_s, 10));
    for (const char *key : {"n", "p"}) {
        QTest::keyClicks(&v.left(), QString::fromUtf8(key));
        EXPECT_EQ(v.counter(), u"Diff 0 of 0"_s);
    }
    EXPECT_EQ(v.window->processor->processor_left.current_change_marker, -1);
}

// Goes through the moves as a chain, each step starting from the block where the one before ended.
// It covers wrapping at both ends, capital letters acting as the small ones do, and the tools
// sharing their current block with the keys.
TEST(DiffSideBySideView, NavigationByKeysAndTools) {
    // Five blocks, far enough apart that each move scrolls.
    auto [a, b] = changedAt(400, {40, 120, 200, 280, 360});
    View v(a, b);
    EXPECT_EQ(v.counter(), u"Diff 1 of 5"_s);
    EXPECT_TRUE(v.left().hasFocus());

    struct Step {
        const char *key;   // typed into the left body, or
        const char *tool;  // triggered on the tool bar
        int current;
    };
    // Starting at 1, "p" wraps back to 5 and "n" wraps forward to 1. "N" then goes to 2 and "P"
    // back to 1, before the tools wrap to 5, return to 1 and end at 2. Changing the order of the
    // rows changes the expected numbers.
    const Step steps[] = {
        {"p", nullptr, 5},
        {"n", nullptr, 1},
        {"N", nullptr, 2},
        {"P", nullptr, 1},
        {nullptr, "Previous difference", 5},
        {nullptr, "Next difference", 1},
        {nullptr, "Next difference", 2},
    };
    const std::vector<int> &blocks = v.window->processor->processor_left.changed_lines;
    // Fatal, because the steps below index this list. Each single changed line forms a block of
    // its own, recorded by its pane line.
    ASSERT_EQ(blocks, (std::vector<int>{40, 120, 200, 280, 360}));
    int previous = blocks[0];
    for (const Step &step : steps) {
        if (step.key)
            QTest::keyClicks(&v.left(), QString::fromUtf8(step.key));
        else
            v.tool(step.tool)->trigger();
        SCOPED_TRACE(step.current);
        EXPECT_EQ(v.counter(), ksFormat("Diff %d of 5", step.current));
        const int line = blocks[step.current - 1];
        for (const DiffBodyText *body : {&v.left(), &v.right()}) {
            EXPECT_TRUE(inView(*body, line));
            EXPECT_EQ(numberStyle(*body, line), DiffPaneText::style_line_numbers_for_diff);
            // The number that was highlighted before has to return to the plain style, or several
            // numbers would look current at once. The condition leaves out a step that stays on
            // its block, where the same number must be highlighted.
            if (previous != line) {
                EXPECT_EQ(numberStyle(*body, previous), DiffPaneText::style_line_numbers);
            }
        }
        // The move is typed in the left body or triggered on the tool bar, yet all four editors
        // must end on the same first line.
        EXPECT_EQ(std::vector<int>(4, v.left().getFirstVisibleLine()), v.firstLines());
        previous = line;
    }
    // Other keys are the editor's; the text stays as it was.
    EXPECT_FALSE(v.window->processKeyHandler(u"x"_s));
    const QStringList before = paneLines(v.left());
    QTest::keyClicks(&v.left(), u"xq"_s);
    EXPECT_EQ(paneLines(v.left()), before);
}

// Folding and unfolding come once by key, typed in the right pane, and once by tool. Each time
// both panes must follow, the change must stay on screen and the counter must not move.
TEST(DiffSideBySideView, ExpandAndCollapseKeepTheChangeInView) {
    auto [a, b] = changedAt(300, {150});
    View v(a, b);
    // Lines 0-149 and 151-299 are equal, the last pane line is empty.
    std::vector<int> collapsed = range(1, 148);
    for (int line : range(152, 298))
        collapsed.push_back(line);
    EXPECT_EQ(hiddenLines(v.left()), collapsed);
    struct Step {
        const char *how;
        bool expanded;
    };
    // The length of the text decides how a step is made: a single character is typed as a key, a
    // longer one is looked up as a tool. The steps alternate, so each one really changes the state
    // left by the one before.
    const Step steps[] = {{"+", true}, {"-", false}, {"Expand folds", true}, {"Collapse folds", false}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.how);
        if (QByteArray(step.how).size() == 1)
            QTest::keyClicks(&v.right(), QString::fromUtf8(step.how));
        else
            v.tool(step.how)->trigger();
        for (const DiffBodyText *body : {&v.left(), &v.right()}) {
            EXPECT_EQ(hiddenLines(*body), step.expanded ? std::vector<int>{} : collapsed);
            EXPECT_EQ(hiddenLines(*body->diff_line_numbers), hiddenLines(*body));
            EXPECT_TRUE(inView(*body, 150));
        }
        EXPECT_EQ(std::vector<int>(4, v.left().getFirstVisibleLine()), v.firstLines());
        EXPECT_EQ(v.counter(), u"Diff 1 of 1"_s);
    }
}

TEST(DiffSideBySideView, MarginClickLeavesTheFolds) {
    auto [a, b] = changedAt(30, {15});
    View v(a, b);
    v.tool("Expand folds")->trigger();
    DiffBodyText &body = v.left();
    ASSERT_TRUE(body.isFoldHeader(0));
    const std::vector<int> before = hiddenLines(body);
    const int y = int(body.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, body.positionFromLine(0)));
    int clicks = 0;
    // Counting the clicks that reach margin 1 guards against an empty success: if the click landed
    // elsewhere, the folds would also stay as they were, and the test would prove nothing.
    QObject::connect(&body, &QsciScintilla::marginClicked,
                     [&clicks](int margin, int, Qt::KeyboardModifiers) { clicks += margin == 1; });
    QTest::mouseClick(body.viewport(), Qt::LeftButton, {}, QPoint(7, y + 3));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(hiddenLines(body), before);
    EXPECT_TRUE(body.getFoldExpanded(0));
}

// The key is typed in the left pane and turns the marks on in both; the tool then turns them off
// in both. Key and tool therefore have to work on one common state, since two separate toggles
// would leave the marks on.
TEST(DiffSideBySideView, WhiteSpaceToggleActsOnBothPanes) {
    View v({u"a b"_s}, {u"a  b"_s});
    auto modes = [&v] {
        return std::vector<long>{v.left().SendScintilla(QsciScintillaBase::SCI_GETVIEWWS),
                                 v.right().SendScintilla(QsciScintillaBase::SCI_GETVIEWWS)};
    };
    const std::vector<long> hidden(2, QsciScintillaBase::SCWS_INVISIBLE);
    const std::vector<long> shown(2, QsciScintillaBase::SCWS_VISIBLEALWAYS);
    EXPECT_EQ(modes(), hidden);
    QTest::keyClicks(&v.left(), u"."_s);
    EXPECT_EQ(modes(), shown);
    v.tool("Toggle White Space")->trigger();
    EXPECT_EQ(modes(), hidden);
}

// However a pane is scrolled, the other pane and both number columns show
// the same first line.
TEST(DiffSideBySideView, ScrollingKeepsLinesAndNumbersAligned) {
    auto [a, b] = changedAt(2000, {10, 1990});
    View v(a, b);
    v.tool("Expand folds")->trigger();
    // A height at which the number column, having no horizontal scroll
    // bar, shows one line more than its body.
    auto linesOnScreen = [](const KsScintilla &ed) { return ed.SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN); };
    // A column that shows one line more reaches the end of its text with a first line one lower
    // than its body's, so following the scroll bar's limits alone would misalign them at the
    // bottom. Heights from 600 to 639 are tried until this difference appears.
    for (int height = 600; height < 640 && linesOnScreen(*v.left().diff_line_numbers) == linesOnScreen(v.left());
         ++height) {
        v.window->resize(900, height);
        // The resize has to reach the child editors before the loop condition counts their lines
        // again.
        QApplication::processEvents();
    }
    // If none of the heights gave the difference, the cases below would not cover the end of the
    // text as intended, so the test stops here.
    ASSERT_GT(linesOnScreen(*v.left().diff_line_numbers), linesOnScreen(v.left()));
    struct Case {
        const char *how;
        std::function<void(View &)> scroll;
    };
    auto wheel = [](DiffBodyText &body, int steps) {
        const QPoint at = body.viewport()->rect().center();
        // One notch of a wheel is an angle of 120, and a negative angle scrolls down: 3 steps send
        // -360. The event goes straight to the viewport, as a wheel turned over the text would.
        QWheelEvent event(at, body.viewport()->mapToGlobal(at), {}, {0, -120 * steps}, Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(body.viewport(), &event);
    };
    // A drag of the scroll bar alone, without the caret moving.
    auto drag = [](DiffBodyText &body, int value) {
        QScrollBar *bar = body.verticalScrollBar();
        // Pressing, moving and releasing the slider goes through the scroll bar's own signals. The
        // panes must follow those, as no key or caret movement announces this kind of scroll.
        bar->setSliderDown(true);
        bar->setSliderPosition(value);
        bar->setSliderDown(false);
    };
    // The order counts, as all cases run in one window and each starts where the last one ended.
    // Outside the zoom case the first line must change, so for example the drag to the top needs a
    // view that is not at the top already.
    const Case cases[] = {
        {"wheel in the right pane", [&](View &view) { wheel(view.right(), 3); }},
        {"wheel in the left pane", [&](View &view) { wheel(view.left(), 5); }},
        {"drag of the right scroll bar", [&](View &view) { drag(view.right(), 700); }},
        {"drag of the left scroll bar to the end",
         [&](View &view) { drag(view.left(), view.left().verticalScrollBar()->maximum()); }},
        {"page down in the right pane", [](View &view) { QTest::keyClick(&view.right(), Qt::Key_PageDown); }},
        {"end of text in the left pane",
         [](View &view) { QTest::keyClick(&view.left(), Qt::Key_End, Qt::ControlModifier); }},
        {"drag of the left scroll bar to the top", [&](View &view) { drag(view.left(), 0); }},
        {"zoom in the right pane", [](View &view) { view.right().zoomIn(3); }},
        {"drag after the zoom", [&](View &view) { drag(view.right(), 900); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        const int before = v.left().getFirstVisibleLine();
        c.scroll(v);
        QApplication::processEvents();
        const std::vector<int> lines = v.firstLines();
        // The four values are compared with the first of them rather than with a fixed line,
        // because how far a wheel step or a page goes depends on the editor's settings and height.
        EXPECT_EQ(std::vector<int>(4, lines[0]), lines);
        if (QByteArray(c.how).startsWith("zoom")) {
            for (const DiffBodyText *body : {&v.left(), &v.right()}) {
                // Only the right pane was zoomed, yet both bodies and both number columns must
                // stand at 3. Lines of different heights would no longer sit beside each other
                // even with equal first lines.
                EXPECT_EQ(body->SendScintilla(QsciScintillaBase::SCI_GETZOOM), 3);
                EXPECT_EQ(body->diff_line_numbers->SendScintilla(QsciScintillaBase::SCI_GETZOOM), 3);
                EXPECT_EQ(body->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL),
                          body->diff_line_numbers->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
            }
        } else {
            EXPECT_NE(lines[0], before);
        }
    }
}

TEST(DiffSideBySideView, CurrentLineNumberReadableInLightAndDarkMode) {
    KsApp *app = ksApp();
    ASSERT_NE(app, nullptr);
    const PreferencesNodePtr defaults = app->prefs->getChildNode(u"projects_defaults"_s);
    ASSERT_NE(defaults, nullptr);
    const QPalette saved = app->palette();
    // Scintilla keeps red in the lowest byte and blue in the third, the reverse of the usual web
    // notation, hence the shifts. The channels are made linear before they are weighted, giving 0
    // for black and 1 for white.
    auto luminance = [](int colour) {
        auto channel = [](int value) {
            const double c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour & 0xff) + 0.7152 * channel((colour >> 8) & 0xff) +
               0.0722 * channel((colour >> 16) & 0xff);
    };
    auto contrast = [&](int a, int b) {
        const double la = luminance(a);
        const double lb = luminance(b);
        // The lighter colour always goes on top, so the order of the arguments does not matter.
        // The result runs from 1 for equal colours to 21 for black on white: 1.05 / 0.05.
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) {
            // Palette and preference are both switched before the window is built, so that its
            // styles are set up in the mode under test.
            app->setDarkPalette();
            defaults->setAttr(u"force_dark_mode"_s, true);
        }
        {
            // The inner block ends the window's life before the palette and the preference are put
            // back, so it exists in one mode only.
            auto [a, b] = changedAt(10, {5});
            View v(a, b);
            const KsScintilla &numbers = *v.left().diff_line_numbers;
            auto colour = [&](unsigned int message, int style) { return int(numbers.SendScintilla(message, style)); };
            const int fore = colour(QsciScintillaBase::SCI_STYLEGETFORE, DiffPaneText::style_line_numbers_for_diff);
            const int back = colour(QsciScintillaBase::SCI_STYLEGETBACK, DiffPaneText::style_line_numbers_for_diff);
            const int column_back = colour(QsciScintillaBase::SCI_STYLEGETBACK, DiffPaneText::style_line_numbers);
            EXPECT_GE(contrast(fore, back), 4.5);
            // And it stands out from the other numbers.
            EXPECT_GE(contrast(back, column_back), 3.0);
            EXPECT_EQ(numberStyle(v.left(), 5), DiffPaneText::style_line_numbers_for_diff);
            const QString key = v.window->status_bar_key_field->text();
            // The mode's colour, on the light window just darker to read.
            EXPECT_TRUE(key.contains(dark ? u"#00c000"_s : u"#007f00"_s)) << key.toStdString();
        }
        if (dark) {
            defaults->setAttr(u"force_dark_mode"_s, false);
            app->setPalette(saved);
        }
    }
}

// The window drawn offscreen in both modes: the coloured text of each kind
// of line and of the key reads on its background; the fold margin is of the
// pane's shade and its marks stand out from it.
TEST(DiffSideBySideView, ColoursReadOnTheScreenInBothModes) {
    KsApp *app = ksApp();
    ASSERT_NE(app, nullptr);
    const PreferencesNodePtr defaults = app->prefs->getChildNode(u"projects_defaults"_s);
    ASSERT_NE(defaults, nullptr);
    const QPalette saved = app->palette();
    QStringList left = numbered(u"same "_s, 6);
    QStringList right = left;
    left << u"gone line"_s << u"old words here"_s;
    right << u"new words here"_s << u"added line"_s;
    // The band of a line's text in a body, in its viewport's pixels.
    auto lineArea = [](DiffBodyText &body, const QString &text) {
        for (int line = 0; line < body.getLineCount(); ++line) {
            // The text of a line includes its newline, hence the trimming. The first line that
            // matches is taken, so the texts looked for have to be unique in their pane.
            if (body.text(line).trimmed() != text)
                continue;
            auto send = [&body](unsigned int message, unsigned long w, long l = 0) {
                return int(body.SendScintilla(message, w, l));
            };
            const int start = send(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)line);
            const int end = send(QsciScintillaBase::SCI_GETLINEENDPOSITION, (unsigned long)line);
            // These messages take the position as their second argument and ignore the first. The
            // resulting x and y are viewport pixels, which is why the image measured later is
            // grabbed from the viewport and not from the whole editor.
            const int x0 = send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, start);
            const int x1 = send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, end);
            const int y = send(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, start);
            return QRect(x0, y, x1 - x0, send(QsciScintillaBase::SCI_TEXTHEIGHT, (unsigned long)line));
        }
        ADD_FAILURE() << "no line " << text.toStdString();
        return QRect();
    };
    auto textIn = [](QWidget *widget, const QRect &area) {
        const QImage image = widget->grab().toImage();
        // The background is taken to be the most frequent colour of the area, so the area has to
        // hold more background than text. The contrast is then measured against that colour.
        return ks_test::bestContrast(image, ks_test::mostCommonColour(image, area), area);
    };
    // A word of the key, by the widths of the texts before and up to it.
    auto keyIn = [](QLabel *key, const QString &before, const QString &word) {
        const QImage image = key->grab().toImage();
        const QFontMetrics metrics(key->font());
        const int x0 = key->contentsRect().left() + metrics.horizontalAdvance(before);
        // One pixel is left out at each side of the word, so that the edge of a neighbouring word
        // in another colour is not measured. `before` has to repeat the key's visible text
        // exactly, spaces included, or the area slides onto another word.
        const QRect area(x0 + 1, 0, metrics.horizontalAdvance(word) - 2, image.height());
        return ks_test::bestContrast(image, ks_test::mostCommonColour(image, area), area);
    };
    struct Case {
        const char *name;
        double at_least;
        std::function<double(const View &)> measure;
    };
    // Text has to reach 4.5, while the fold mark, a drawn shape and not something to read, has to
    // reach 3. The cases only look at the window, so their order is free.
    const Case cases[] = {
        {"inserted text", 4.5,
         [&](const View &v) { return textIn(v.right().viewport(), lineArea(v.right(), u"added line"_s)); }},
        {"deleted text", 4.5,
         [&](const View &v) { return textIn(v.left().viewport(), lineArea(v.left(), u"gone line"_s)); }},
        {"changed text", 4.5,
         [&](const View &v) { return textIn(v.left().viewport(), lineArea(v.left(), u"old words here"_s)); }},
        {"key: inserted", 4.5,
         [&](const View &v) { return keyIn(v.window->status_bar_key_field, u"Key: "_s, u"Inserted text"_s); }},
        {"key: deleted", 4.5,
         [&](const View &v) {
             return keyIn(v.window->status_bar_key_field, u"Key: Inserted text "_s, u"Deleted text"_s);
         }},
        {"key: changed", 4.5,
         [&](const View &v) {
             return keyIn(v.window->status_bar_key_field, u"Key: Inserted text Deleted text "_s, u"Changed text"_s);
         }},
        // The collapsed run of equal lines at the top has its mark.
        {"fold mark", 3.0,
         [&](const View &v) {
             const QRect margin(0, 0, v.left().marginWidth(1), lineArea(v.left(), u"same 1"_s).bottom() + 1);
             return textIn(v.left().viewport(), margin);
         }},
    };
    // Sessions started light or dark, and one whose mode was changed to dark
    // in the preferences, its palette still light until the restart.
    const struct {
        bool dark_palette;
        bool dark_preference;
    } sessions[] = {{false, false}, {true, true}, {false, true}};
    for (const auto &session : sessions) {
        SCOPED_TRACE(testing::Message() << "palette " << (session.dark_palette ? "dark" : "light") << ", preference "
                                        << (session.dark_preference ? "dark" : "light"));
        if (session.dark_palette)
            app->setDarkPalette();
        defaults->setAttr(u"force_dark_mode"_s, session.dark_preference);
        {
            // Palette and preference must be set by now, because the colours asked for below are
            // worked out from the same application state that the window is built with.
            const View v(left, right);
            // The colours the window draws with read on their backgrounds.
            const DiffSideBySideColours colours = diffSideBySideColours(app);
            const QColor pane_back = QColor::fromString(colours.normal_back);
            const QColor key_back = v.window->status_bar_key_field->palette().color(QPalette::Window);
            const struct {
                const char *name;
                QString colour;
                QColor background;
            } used[] = {{"inserted text", colours.insert, pane_back},   {"deleted text", colours.delete_, pane_back},
                        {"changed text", colours.change, pane_back},    {"key: inserted", colours.key_insert, key_back},
                        {"key: deleted", colours.key_delete, key_back}, {"key: changed", colours.key_change, key_back}};
            // This checks the chosen colours themselves, before any drawing. When a case fails, it
            // tells a badly chosen colour from one that is lost on the way to the screen.
            for (const auto &u : used)
                EXPECT_GE(ksContrastRatio(QColor::fromString(u.colour), u.background), 4.5)
                    << u.name << ": " << u.colour.toStdString() << " on " << u.background.name().toStdString();
            // And on the screen, drawn with a font of the set-up's whose
            // pixels keep the text's colour.
            const QByteArray mono = ks_test::lookFontFamily(true).toUtf8();
            ASSERT_FALSE(mono.isEmpty()) << "no font at " << ks_test::lookFontFile(true).toStdString();
            // The casts give the list one element type, which the loop needs, as bodies and number
            // columns are of different classes.
            for (KsScintilla *pane : {static_cast<KsScintilla *>(&v.left()), static_cast<KsScintilla *>(&v.right()),
                                      static_cast<KsScintilla *>(v.left().diff_line_numbers),
                                      static_cast<KsScintilla *>(v.right().diff_line_numbers)}) {
                // Smoothed glyphs blend thin strokes into the background, so perhaps no pixel
                // would have the full text colour and the measured contrast would come out too
                // low. Without smoothing a drawn pixel has the colour itself.
                pane->SendScintilla(QsciScintillaBase::SCI_SETFONTQUALITY,
                                    (unsigned long)QsciScintillaBase::SC_EFF_QUALITY_NON_ANTIALIASED);
                for (int style = 0; style <= QsciScintillaBase::STYLE_MAX; ++style)
                    pane->SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, (unsigned long)style, mono.constData());
            }
            // The font must be in place before the cases run, because they locate the words of the
            // key by measuring with the label's current font.
            ks_test::useLookFont(v.window->status_bar_key_field, false);
            for (const Case &c : cases) {
                SCOPED_TRACE(c.name);
                EXPECT_GE(c.measure(v), c.at_least);
            }
            // No strip of another shade beside the text.
            const QImage image = v.left().viewport()->grab().toImage();
            const QColor pane = ks_test::mostCommonColour(image);
            const QColor margin_shade =
                ks_test::mostCommonColour(image, QRect(0, 0, v.left().marginWidth(1), image.height()));
            // Equal shades give a ratio of 1, so the limit allows a slight difference but no
            // visible strip. Over the full height of the margin its background outnumbers the few
            // fold marks, so the marks do not decide its shade.
            EXPECT_LT(ksContrastRatio(margin_shade, pane), 1.5)
                << margin_shade.name().toStdString() << " beside " << pane.name().toStdString();
        }
        defaults->setAttr(u"force_dark_mode"_s, false);
        app->setPalette(saved);
    }
}

// Checks the size right after construction, when it is still the wanted one, and again after
// showing, when the frame has to fit the screen. The stored record is application-wide; its old
// value is kept and put back at the end.
TEST(DiffSideBySideView, GeometryComesFromThePreferencesWhenPresent) {
    KsApp *app = ksApp();
    ASSERT_NE(app, nullptr);
    std::shared_ptr<MainWindow> record = app->prefs->diff_window;
    ASSERT_NE(record, nullptr);
    const std::optional<QByteArray> saved = record->geometry;
    QByteArray stored;
    {
        // A window that is never shown serves to produce a geometry in Qt's own saved form. The
        // record holds it as hexadecimal text, so it is converted the same way here.
        QMainWindow probe;
        probe.setGeometry(120, 80, 640, 420);
        stored = probe.saveGeometry().toHex();
    }
    const auto [em, ex] = app->defaultFontEmEx(u'm');
    struct Case {
        const char *what;
        std::optional<QByteArray> geometry;
        QSize size;
    };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QByteArray larger;
    {
        QMainWindow probe;
        // This one starts near the right edge and is larger than the screen in both directions, so
        // showing it must both move and shrink the window.
        probe.setGeometry(area.right() - 100, area.top() + 40, area.width() + 400, area.height() + 200);
        larger = probe.saveGeometry().toHex();
    }
    // The test screen is narrower than 130 em: the window is cut to it.
    ASSERT_GT(em * 130, area.width());
    // With nothing stored, or with bytes that are no geometry, the size falls back to 130 em by 45
    // ex. A stored one wins even if it is too large, because fitting to the screen comes later.
    const Case cases[] = {
        {"none", std::nullopt, QSize(em * 130, ex * 45)},
        {"saved", stored, QSize(640, 420)},
        {"unreadable", QByteArray("0badc0de"), QSize(em * 130, ex * 45)},
        {"saved on a larger screen", larger, QSize(area.width() + 400, area.height() + 200)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        record->geometry = c.geometry;
        auto *window = new DiffSideBySideView(u"t"_s, {u"a"_s}, {}, {u"b"_s}, {});
        EXPECT_EQ(window->size(), c.size);
        EXPECT_TRUE(KsTrackedModeless::allWindows().count(window->trackedUid()));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // On the screen, with the whole colour key in view.
        EXPECT_TRUE(area.contains(window->frameGeometry()));
        QLabel *key = window->status_bar_key_field;
        // A label narrower than its size hint would cut off part of the key. The line after it
        // maps the label into the window's coordinates, to catch a key that has its full width but
        // is pushed past the edge.
        EXPECT_GE(key->width(), key->sizeHint().width());
        EXPECT_TRUE(window->rect().contains(QRect(key->mapTo(window, QPoint(0, 0)), key->size())));
        // The comparison that follows would catch a window that writes its size back on closing;
        // for the oversized case that would replace the stored size by the reduced one.
        window->close();
        // Closing stores nothing.
        EXPECT_EQ(record->geometry, c.geometry);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    record->geometry = saved;
}

// Words of a long line: letters, a combining accent, CJK characters two
// columns wide; `changed` puts other words in at a few places.
QString longLine(int length, bool changed = false) {
    // With its space, one round of five words takes 6 + 6 + 3 + 9 + 4 = 28 UTF-16 units; the
    // combining accent counts as one though it takes no column. Characters, bytes and columns all
    // differ here, so code that confuses them breaks rows in the wrong place.
    static const QString words[] = {u"value"_s, u"cafe\u0301"_s, u"\u6f22\u5b57"_s, u"index_42"_s, u"(x)"_s};
    QString out;
    // Whole words are added until the length is reached, so the result may be a little longer:
    // 2500 gives 2504. With `changed`, words 50, 147, 244, 341 and 438 are replaced in a line of
    // that length, leaving long equal stretches between the differences.
    for (int k = 0; out.size() < length; ++k)
        out += (changed && k % 97 == 50 ? u"CHANGED"_s : words[k % std::size(words)]) + u' ';
    return out;
}

// A side with long lines unchanged, deleted or inserted and changed,
// beside short lines deleted and inserted.
std::pair<QStringList, QStringList> withLongLines() {
    // Index 1 is equal on both sides, the line of 2600 exists only on the left and the one of 2700
    // only on the right. The pair that differs in a few words is at index 7 on the left and 6 on
    // the right.
    const QStringList left = {u"first"_s, longLine(2500), u"deleted"_s,   u"kept"_s, longLine(2600),
                              QString(),  u"also kept"_s, longLine(2500), u"last"_s};
    const QStringList right = {u"first"_s,
                               longLine(2500),
                               u"kept"_s,
                               u"inserted"_s,
                               QString(),
                               u"also kept"_s,
                               longLine(2500, true),
                               longLine(2700) + u"new"_s,
                               u"last"_s};
    return {left, right};
}

TEST(DiffSideBySideView, CopyGivesThatSidesText) {
    const auto [left, right] = withLongLines();
    View v(left, right);
    const std::pair<DiffBodyText *, const QStringList *> sides[] = {{&v.left(), &left}, {&v.right(), &right}};
    for (const auto &[body, file] : sides) {
        SCOPED_TRACE(body->name.toStdString());
        // Both files have nine lines, so more than 29 pane lines shows that the long ones really
        // were broken into rows. Otherwise there would be no row breaks for copying to remove.
        ASSERT_GT(body->getLineCount(), int(file->size()) + 20);
        // Emptied for each side, so that text left from the other pane or an earlier copy cannot
        // pass as the result.
        QApplication::clipboard()->clear();
        body->setFocus();
        QTest::keyClick(body, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(body, Qt::Key_C, Qt::ControlModifier);
        // The copy must leave out gap lines and join rows back into their line, while real empty
        // lines of the file remain. A single newline ends the last line.
        EXPECT_EQ(QApplication::clipboard()->text(), file->join(u'\n') + u'\n');

        // From the middle of a row of the second line, a long one, to the
        // middle of the row after it.
        auto at = [body](int line, int chars) {
            // Moves by whole characters. Adding to the byte position could land inside the UTF-8
            // form of a wide character and start the selection in the middle of it.
            return body->SendScintilla(QsciScintillaBase::SCI_POSITIONRELATIVE, body->positionFromLine(line), chars);
        };
        const long start = at(3, 5), end = at(4, 2);
        const QString row_end = QString::fromUtf8(body->bytes(int(start), int(body->getLineEndPosition(3))).chopped(1));
        body->SendScintilla(QsciScintillaBase::SCI_SETSEL, start, end);
        QTest::keyClick(body, Qt::Key_C, Qt::ControlModifier);
        const QString copied = QApplication::clipboard()->text();
        // The three checks work together: the text must occur unbroken in the original line, must
        // begin with the rest of the first row, and must not contain the row break. With the start
        // alone, a copy that stopped at the end of the row would also pass.
        EXPECT_TRUE(file->at(1).contains(copied)) << copied.toStdString();
        EXPECT_TRUE(copied.startsWith(row_end)) << copied.toStdString();
        EXPECT_FALSE(copied.contains(u'\n'));
    }
}

// The rows of a long line, wide and combining characters among them, each
// end in sight at the pane's width, in a narrow window as in a wide one.
TEST(DiffSideBySideView, LongLineRowsFitThePane) {
    const auto [left, right] = withLongLines();
    for (const int width : {600, 900, 1600}) {
        SCOPED_TRACE(width);
        View v(left, right, {width, 600});
        for (DiffBodyText *body : {&v.left(), &v.right()}) {
            SCOPED_TRACE(body->name.toStdString());
            // The right edge for text, in viewport pixels. The x of a position just after a row's
            // last character may touch this edge but not pass it.
            const long text_right =
                body->viewport()->width() - body->SendScintilla(QsciScintillaBase::SCI_GETMARGINRIGHT);
            // Positions are given relative to the horizontal scroll, so a view scrolled to the
            // right would make rows that are too long appear to fit.
            ASSERT_EQ(body->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET), 0);
            int rows = 0;
            for (int line : body->row_lines) {
                const long end = body->getLineEndPosition(line);
                EXPECT_LE(body->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, end), text_right) << line;
                ++rows;
            }
            // Requires more than 50 rows, about what two lines of 2500 characters give at 100 per
            // row. Without a minimum the loop above would succeed on a pane whose list of rows is
            // empty.
            EXPECT_GT(rows, 2500 * 2 / 100);
        }
    }
}

}  // namespace
