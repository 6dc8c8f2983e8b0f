// The unified diff's text area selects what is drawn where the mouse is, in
// any script and font, lets every line's end be scrolled into sight,
// selects with the keys and clicks of a read-only text view, offers its text
// to a screen reader, and copies a text of any size whole.
#include "textviews/ks_diff_line_feed.h"
#include "textviews/ks_diff_text_area.h"

#include "tests/support/ks_test_util.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Eight characters of one UTF-16 unit each, which a monospaced font usually draws about two
// columns wide, so an x computed from the character count would be too small.
const QString kCjk = u"\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57"_s;

// Only the first slice of the feed is appended, so the lines passed in have to be few enough to
// fit in one.
std::unique_ptr<KsDiffTextArea> areaOf(const QStringList &lines, const QFont &font) {
    auto area = std::make_unique<KsDiffTextArea>();
    area->setTextFont(font);
    area->resize(700, 300);
    area->appendSlice(KsDiffLineFeed::ofLines(lines)->slicesFrom(0).front());
    area->show();
    return area;
}

QFont codeFont() { return QFont(u"DejaVu Sans Mono"_s, 10); }

// The x of each position of a line as a text layout of the font draws it.
struct Drawn {
    // The line is a handle into the layout, so the two are kept together and the layout has to
    // outlive it.
    QTextLayout layout;
    QTextLine line;
    Drawn(const QString &text, const QFont &font) : layout(text, font) {
        layout.beginLayout();
        line = layout.createLine();
        // The width is far beyond that of the test lines, so the text is not wrapped and one line
        // holds all its positions.
        line.setLineWidth(1e6);
        layout.endLayout();
    }
    qreal xOf(qsizetype index) const { return line.cursorToX(int(index)); }
};

// The mouse on the area's viewport, at a time of the event's own.
void mouse(KsDiffTextArea &area, QEvent::Type type, QPointF at, ulong time, Qt::MouseButtons buttons = Qt::LeftButton) {
    // In a release event the button is named as the cause but is no longer among those held down,
    // as Qt reports it for a real mouse.
    QMouseEvent event(type, at, area.viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : buttons, Qt::NoModifier);
    // The time is set by hand, so whether presses count as a double or triple click does not
    // depend on how fast the test runs.
    event.setTimestamp(time);
    QCoreApplication::sendEvent(area.viewport(), &event);
}

void key(KsDiffTextArea &area, QKeySequence::StandardKey standard) {
    // Takes the platform's first binding of the standard key, so the tests name an action and not
    // a fixed key combination; the platform has to have one.
    const QKeyCombination combination = QKeySequence(standard)[0];
    QKeyEvent event(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QCoreApplication::sendEvent(&area, &event);
}

// The middle of a line's row, at a line's x.
QPointF at(const KsDiffTextArea &area, qsizetype line, qreal x) {
    // The row's own origin is added, so x is measured from the start of the line; four pixels down
    // lies within the row and not on its upper edge.
    return {area.pointOf(line, 0).x() + x, area.pointOf(line, 0).y() + 4};
}

}  // namespace

// A drag from just inside a word's first character to just inside its last
// as they are drawn selects the word.
TEST(KsDiffTextArea, ADragOverAWordAsDrawnSelectsTheWord) {
    struct Case {
        const char *name;
        QString before;
        QFont font;
    } cases[] = {
        {"plain ASCII", u"+abcdefgh "_s, codeFont()},
        {"after wide characters", u"+"_s + kCjk + u' ', codeFont()},
        {"after combining marks", u"+e\u0301e\u0301e\u0301e\u0301a\u0308a\u0308a\u0308a\u0308 "_s, codeFont()},
        {"in a proportional font", u"+iiiiiiiiiiiiiiii "_s, QFont(u"DejaVu Sans"_s, 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = c.before + u"word tail"_s;
        auto area = areaOf({u"@@ -1 +1 @@"_s, line}, c.font);
        const Drawn drawn(line, c.font);
        // Counted in UTF-16 units, not in columns: each "e" with its accent is two units but is
        // drawn as one character, and a wide character is one unit but takes more room.
        const qsizetype from = c.before.size();
        const qsizetype to = from + 4;
        // One pixel inside the first letter is nearer to its left edge, and one pixel before the
        // end of the last letter is nearer to its right edge. Rounding to the nearest edge thus
        // gives exactly the four letters.
        mouse(*area, QEvent::MouseButtonPress, at(*area, 1, drawn.xOf(from) + 1), 1000);
        mouse(*area, QEvent::MouseMove, at(*area, 1, drawn.xOf(to) - 1), 1010);
        mouse(*area, QEvent::MouseButtonRelease, at(*area, 1, drawn.xOf(to) - 1), 1020);
        EXPECT_EQ(area->selectedText(), u"word"_s);
    }
}

// Scrolled fully right, a line wider than the guess of its columns ends in
// sight, as drawn.
TEST(KsDiffTextArea, TheEndOfAWideLineCanBeScrolledIntoSight) {
    struct Case {
        const char *name;
        QString line;
        QFont font;
    } cases[] = {
        {"wide characters", u"+"_s + kCjk.repeated(30), codeFont()},
        {"a proportional font's widest letter", u"+"_s + QString(400, u'W'), QFont(u"DejaVu Sans"_s, 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto area = areaOf({u"@@ -1 +1 @@"_s, c.line}, c.font);
        // grab() paints the area at once, without waiting for the event loop. It is called before
        // the maximum is read, so that the line has been drawn by then, and again after scrolling.
        area->grab();
        QScrollBar *horizontal = area->horizontalScrollBar();
        horizontal->setValue(horizontal->maximum());
        area->grab();
        // Scrolled to the right, the line starts at a negative x, and adding its drawn width gives
        // the x of its end. That end has to lie inside the viewport: above zero, so the scrolling
        // did not run past it, and not beyond the right edge.
        const qreal end = area->pointOf(1, 0).x() + Drawn(c.line, c.font).line.naturalTextWidth();
        EXPECT_GT(end, 0);
        EXPECT_LE(end, area->viewport()->width());
    }
}

// Clicks and keys select as in a read-only text view.
TEST(KsDiffTextArea, ClicksAndKeysSelectAsATextView) {
    const QString line = u"+some word here"_s;
    const QStringList lines{line, u"+e\u0301x second"_s, u" third"_s};
    const QFont font = codeFont();
    const Drawn drawn(line, font);
    // Read from the platform, since the area's limit for a triple click is expected to follow the
    // same setting.
    const ulong interval = ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // Inside the "w" of "word".
    const qreal in_word = (drawn.xOf(6) + drawn.xOf(7)) / 2;
    struct Case {
        const char *name;
        std::function<void(KsDiffTextArea &)> act;
        QString selected;
    } cases[] = {
        {"a double click selects the word",
         [&](KsDiffTextArea &a) {
             mouse(a, QEvent::MouseButtonPress, at(a, 0, in_word), 1000);
             mouse(a, QEvent::MouseButtonRelease, at(a, 0, in_word), 1001);
             mouse(a, QEvent::MouseButtonDblClick, at(a, 0, in_word), 1002);
             mouse(a, QEvent::MouseButtonRelease, at(a, 0, in_word), 1003);
         },
         u"word"_s},
        {"a triple click selects the line",
         [&](KsDiffTextArea &a) {
             mouse(a, QEvent::MouseButtonPress, at(a, 0, in_word), 1000);
             mouse(a, QEvent::MouseButtonRelease, at(a, 0, in_word), 1001);
             mouse(a, QEvent::MouseButtonDblClick, at(a, 0, in_word), 1002);
             mouse(a, QEvent::MouseButtonRelease, at(a, 0, in_word), 1003);
             // This press comes two milliseconds after the double click and at the same place, so
             // it counts as the third. The selected line includes its line break.
             mouse(a, QEvent::MouseButtonPress, at(a, 0, in_word), 1004);
             mouse(a, QEvent::MouseButtonRelease, at(a, 0, in_word), 1005);
         },
         line + u'\n'},
        {"a press long after a double click is a click",
         [&](KsDiffTextArea &a) {
             mouse(a, QEvent::MouseButtonPress, at(a, 0, in_word), 1000);
             mouse(a, QEvent::MouseButtonRelease, at(a, 0, in_word), 1001);
             mouse(a, QEvent::MouseButtonDblClick, at(a, 0, in_word), 1002);
             mouse(a, QEvent::MouseButtonRelease, at(a, 0, in_word), 1003);
             // The double click was at 1002, so this press comes two milliseconds more than the
             // interval later. It starts anew as a single click, which drops the selected word.
             mouse(a, QEvent::MouseButtonPress, at(a, 0, in_word), 1004 + interval);
             mouse(a, QEvent::MouseButtonRelease, at(a, 0, in_word), 1005 + interval);
         },
         QString()},
        {"Shift+End from a click selects to the line's end",
         [&](KsDiffTextArea &a) {
             // One pixel into the "w" puts the cursor at position 6, before the word, since "+some
             // " takes positions 0 to 5.
             mouse(a, QEvent::MouseButtonPress, at(a, 0, drawn.xOf(6) + 1), 1000);
             mouse(a, QEvent::MouseButtonRelease, at(a, 0, drawn.xOf(6) + 1), 1001);
             key(a, QKeySequence::SelectEndOfLine);
         },
         u"word here"_s},
        {"Shift+Home then Shift+Down select lines",
         [&](KsDiffTextArea &a) {
             mouse(a, QEvent::MouseButtonPress, at(a, 0, drawn.xOf(6) + 1), 1000);
             mouse(a, QEvent::MouseButtonRelease, at(a, 0, drawn.xOf(6) + 1), 1001);
             // The anchor stays at 6 while the cursor goes to 0 and then down to the start of the
             // second line. The selection turns round the anchor, so "+some " is no longer part of
             // it and the line break is.
             key(a, QKeySequence::SelectStartOfLine);
             key(a, QKeySequence::SelectNextLine);
         },
         u"word here\n"_s},
        {"Shift+Right takes a character with its mark",
         [&](KsDiffTextArea &a) {
             mouse(a, QEvent::MouseButtonPress, at(a, 1, 1), 1000);
             mouse(a, QEvent::MouseButtonRelease, at(a, 1, 1), 1001);
             // The first step takes the "+"; the second takes the "e" together with its combining
             // accent, three UTF-16 units in all. A cursor stopping between the two would split
             // the character.
             key(a, QKeySequence::SelectNextChar);
             key(a, QKeySequence::SelectNextChar);
         },
         u"+e\u0301"_s},
        {"Shift+Ctrl+Right takes a word",
         [&](KsDiffTextArea &a) {
             mouse(a, QEvent::MouseButtonPress, at(a, 0, drawn.xOf(6) + 1), 1000);
             mouse(a, QEvent::MouseButtonRelease, at(a, 0, drawn.xOf(6) + 1), 1001);
             // The step goes to the start of the next word, so the space after the word is
             // selected too.
             key(a, QKeySequence::SelectNextWord);
         },
         u"word "_s},
        {"Shift+PageDown reaches the end", [&](KsDiffTextArea &a) { key(a, QKeySequence::SelectNextPage); },
         lines.join(u'\n') + u'\n'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto area = areaOf(lines, font);
        c.act(*area);
        EXPECT_EQ(area->selectedText(), c.selected);
    }
}

// A screen reader reads the area's text and its selection.
TEST(KsDiffTextArea, OffersItsTextToAccessibility) {
    const QStringList lines{u"@@ -1 +1 @@"_s, u"-\u00e4lt"_s, u"+neu \u6f22"_s};
    auto area = areaOf(lines, codeFont());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(area.get());
    ASSERT_NE(accessible, nullptr);
    EXPECT_TRUE(accessible->state().readOnly);
    QAccessibleTextInterface *text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), area->toPlainText());
    // Offsets run through the whole text and count line breaks: the first line has 11 characters
    // and its break, so the second starts at 12 and ends before 16.
    EXPECT_EQ(text->text(12, 16), u"-\u00e4lt"_s);
    area->selectAll();
    // Both start at -1, so a call that left them unset would fail the checks below.
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, text->characterCount());
    // The third line starts at 17, after the break at 16, so the range up to but not including 20
    // is "+ne".
    text->setSelection(0, 17, 20);
    EXPECT_EQ(area->selectedText(), u"+ne"_s);
}

// Ctrl+A, Ctrl+C of a million lines that came in many slices puts the whole
// text on the clipboard.
TEST(KsDiffTextArea, ACopyOfAMillionLinesIsTheText) {
    QString text;
    text.reserve(20'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        text += (i % 3 ? u"+new "_s : u"-\u00e4lt "_s) + QString::number(i) + u'\n';
    const auto feed = std::make_shared<KsDiffLineFeed>();
    const QByteArray utf8 = text.toUtf8();
    // The odd piece size lets cuts fall at changing places in a line, and possibly between the two
    // bytes of an "ä", which the feed has to join again.
    for (qsizetype at = 0; at < utf8.size(); at += 65'537)
        feed->addOutput(QByteArrayView(utf8).sliced(at, std::min<qsizetype>(65'537, utf8.size() - at)));
    feed->finish();
    KsDiffTextArea area;
    for (const KsDiffLineFeed::SlicePtr &slice : feed->slicesFrom(0))
        area.appendSlice(slice);
    area.show();
    // Emptied first, so a text left from before cannot pass for the copy.
    QApplication::clipboard()->clear();
    key(area, QKeySequence::SelectAll);
    key(area, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), text);
    // A part starts and ends where the selection does.
    area.setSelection(6, 16);
    area.copy();
    // The first line, "-ält 0", has six characters, so position 6 is its line break. Ten
    // characters from there are that break, the whole second line "+new 1" with its own break, and
    // the "-ä" of the third.
    EXPECT_EQ(QApplication::clipboard()->text(), text.mid(6, 10));
}
