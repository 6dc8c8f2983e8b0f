// The lines of a unified diff on their way from a tool to the window: any
// cut of the tool's output gives the same lines, characters take the room
// they are drawn in, a long line shows what is in sight, and the window
// takes lines while the read goes on and, closed before its end, cancels it.
#include "textviews/ks_diff_line_feed.h"
#include "textviews/ks_diff_text_area.h"
#include "textviews/ks_diff_unified_view.h"

#include "tests/support/ks_test_util.h"

#include "foundation/ks_app.h"

#include <QFontMetricsF>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using ks_test::ksWaitFor;

namespace {

// Tool output with lines of several scripts, a tab, a CR, an empty line
// and no line end at the end.
QByteArray toolOutput() {
    return QStringLiteral(
               "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n-\u00e4\u00f6\u00fc \u20ac old\n"
               "+\u00e4\u00f6\u00fc \u20ac new \U0001F600\n \tsame\r\n\n+last")
        .toUtf8();
}

}  // namespace

TEST(KsDiffLineFeed, AnyCutOfTheOutputGivesTheSameLines) {
    const QByteArray output = toolOutput();
    // As split at every LF, the empty item after a last LF left out.
    const QStringList expected = QString::fromUtf8(output).split(u'\n');
    for (const qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(7), output.size()}) {
        SCOPED_TRACE(chunk);
        auto feed = std::make_shared<KsDiffLineFeed>();
        for (qsizetype at = 0; at < output.size(); at += chunk)
            feed->addOutput(QByteArrayView(output).sliced(at, std::min(chunk, output.size() - at)));
        EXPECT_EQ(feed->allLines().size(), expected.size() - 1) << "the line without LF waits for the end";
        feed->finish();
        EXPECT_EQ(feed->allLines(), expected);
        EXPECT_EQ(feed->text(), QString::fromUtf8(output) + u'\n');
        EXPECT_TRUE(feed->isEnded());
    }
    // A last LF makes no empty line; a failed read keeps what came.
    auto ended = KsDiffLineFeed::ofText(u"a\nb\n"_s);
    EXPECT_EQ(ended->allLines(), (QStringList{u"a"_s, u"b"_s}));
    auto failed = std::make_shared<KsDiffLineFeed>();
    failed->addOutput("a\nhalf");
    failed->fail();
    EXPECT_EQ(failed->allLines(), QStringList{u"a"_s});
}

// How much room characters take: in the guess of a line's width, and as
// the area places them.
TEST(KsDiffTextArea, CharactersTakeTheRoomTheyAreDrawnIn) {
    struct Columns {
        const char *name;
        QString line;
        qsizetype columns;
    } columns[] = {
        {"a tab to the next stop, a CR none", u"a\tb\r"_s, 9},
        {"wide characters two each", u"\u6f22\u5b57"_s, 4},
        {"a combining mark none", u"e\u0301"_s, 1},
        {"a pair of surrogates once", u"\U0001F600x"_s, 3},
    };
    for (const Columns &c : columns) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KsDiffLineFeed::columnsOf(c.line), c.columns);
    }

    KsDiffTextArea area;
    area.resize(600, 200);
    area.appendSlice(KsDiffLineFeed::ofLines({u"ab\rc"_s, u"a\tb"_s})->slicesFrom(0).front());
    area.show();
    // A CR keeps its place in the line but takes no room.
    EXPECT_EQ(area.pointOf(0, 3).x(), area.pointOf(0, 2).x());
    EXPECT_GT(area.pointOf(0, 4).x(), area.pointOf(0, 3).x());
    // A tab reaches the next stop of eight blanks.
    const qreal stop = 8 * QFontMetricsF(area.textFont()).horizontalAdvance(u' ');
    EXPECT_NEAR(area.pointOf(1, 2).x() - area.pointOf(1, 0).x(), stop, 1);
}

// The window shows what came before the end and what comes after; closed
// before the end, it cancels the read; closed after, nothing.
TEST(KsDiffViewText, TakesTheLinesAsTheyComeAndClosedEndsTheRead) {
    ks_test::sharedWork();
    for (const bool close_early : {true, false}) {
        SCOPED_TRACE(close_early);
        const auto token = std::make_shared<KsCancelToken>(u"Diff"_s);
        const auto feed = std::make_shared<KsDiffLineFeed>(token);
        QPointer<KsDiffViewText> view = new KsDiffViewText(ksApp(), u"diff"_s);
        view->setUnifiedDiffFeed(feed);
        view->show();
        feed->addOutput("--- a/f\n+++ b/f\n-old\n");
        ASSERT_TRUE(ksWaitFor([&] { return view->textArea()->lineCount() == 4; }));
        EXPECT_EQ(view->textArea()->lineText(2), u"-old"_s);
        EXPECT_FALSE(view->isLoaded());
        if (close_early) {
            view->close();
            EXPECT_TRUE(token->isCancelled());
            // What the read still adds goes nowhere.
            feed->addOutput("+new\n");
            feed->finish();
            EXPECT_EQ(feed->lineCount(), 3);
            ASSERT_TRUE(ksWaitFor([&] { return view.isNull(); }));
            continue;
        }
        feed->addOutput("+new\n");
        feed->finish();
        ASSERT_TRUE(ksWaitFor([&] { return view->isLoaded() && view->textArea()->lineCount() == 5; }));
        EXPECT_EQ(view->textArea()->toPlainText(), u"--- a/f\n+++ b/f\n-old\n+new\n"_s);
        EXPECT_EQ(view->textArea()->lineFormat(3).foreground(),
                  view->textFormat(KsDiffViewBase::style_add).foreground());
        view->close();
        EXPECT_FALSE(token->isCancelled());
        ASSERT_TRUE(ksWaitFor([&] { return view.isNull(); }));
    }
}

// A minified file's line of megabytes in the window: scrolled to its far
// end, the end is what is drawn there, and the selection copies it.
TEST(KsDiffViewText, ALongLineScrolledToItsEnd) {
    const QString line = u"+"_s + QString(3'000'000, u'w') + u"end"_s;
    KsDiffViewText view(ksApp(), u"diff"_s);
    view.setUnifiedDiffText({u"@@ -1 +1 @@"_s, line});
    view.show();
    KsDiffTextArea &area = *view.textArea();
    QScrollBar *horizontal = area.horizontalScrollBar();
    ASSERT_GT(horizontal->maximum(), 0);
    horizontal->setValue(horizontal->maximum());
    // The line's last column is inside the viewport.
    const QPointF end = area.pointOf(1, line.size());
    EXPECT_GE(end.x(), 0);
    EXPECT_LE(end.x(), area.viewport()->width());
    EXPECT_FALSE(area.grab().isNull());
    area.selectAll();
    EXPECT_EQ(area.selectedText(), u"@@ -1 +1 @@\n"_s + line + u'\n');
}
