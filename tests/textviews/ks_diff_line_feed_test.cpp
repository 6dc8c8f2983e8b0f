// A tool's output through the feed into the window: however the reads cut
// it, the lines are those of the whole output decoded at once; the window
// says it holds every line only once it does, and a read that failed or was
// cancelled is never shown as the whole difference.
#include "textviews/ks_diff_line_feed.h"
#include "textviews/ks_diff_text_area.h"
#include "textviews/ks_diff_unified_view.h"

#include "tests/support/ks_test_util.h"

#include "foundation/ks_app.h"
#include "foundation/ks_cancel.h"
#include "foundation/ks_error.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using ks_test::ksWaitFor;

namespace {

// The feed's text of bytes read in pieces of this size.
QString fedInPieces(const QByteArray &output, qsizetype piece) {
    auto feed = std::make_shared<KsDiffLineFeed>();
    for (qsizetype at = 0; at < output.size(); at += piece)
        feed->addOutput(QByteArrayView(output).sliced(at, std::min(piece, output.size() - at)));
    feed->finish();
    return feed->text();
}

}  // namespace

TEST(KsDiffLineFeed, AnyCutGivesTheWholeOutputDecodedAtOnce) {
    struct Case {
        const char *name;
        QByteArray output;
    } cases[] = {
        {"Latin-1 bytes", "--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n-caf\xe9\n+CAF\xc9 NA\xcfVE\n \xe0 la \xe9t\xe9\n"
                          "+\xc9\xc9\xc9\xc9\xc9\xc9\xc9\xc9\xc9\n+\xe9\n"},
        {"a sequence cut before an LF", "+\xe2\x82\n+\xf0\x9f\x98\n+\xe2\n+next\n"},
        {"CR LF after a Latin-1 byte", "-caf\xe9\r\n+caf\xc9\r\n \xff\r\n\xe9\r\n"},
        {"lone continuation bytes", "+\x80\x80" "a\n\xbf\n+\x80\xbf\x80\xbf\n"},
        {"an overlong form", "+\xc0\xaf\n+\xe0\x80\xaf\n+\xf0\x80\x80\xaf\n+\xc1\xbf\n"},
        {"valid sequences and a byte-order mark after an LF",
         "+\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\n\xef\xbb\xbf+bom\n+e\xcc\x81\n"},
        {"a byte-order mark at the start", "\xef\xbb\xbf+bom\n\xef\xbb\xbf\n"},
        {"no LF at the end, after a Latin-1 byte", "+a\n+caf\xe9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString whole = QString::fromUtf8(c.output);
        // The feed ends its last line.
        if (!whole.endsWith(u'\n'))
            whole += u'\n';
        for (qsizetype piece = 1; piece <= 8; ++piece) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(fedInPieces(c.output, piece), whole);
        }
    }
}

// The view holds every line when it says so; a read that failed keeps its
// lines, and the window says they are only a part.
TEST(KsDiffViewText, SaysItIsLoadedOnlyWithEveryLineAndAPartIsNeverTheWhole) {
    ks_test::sharedWork();
    struct Case {
        const char *name;
        // Throws as the read fails; none for a read that works.
        std::function<void()> failure;
        QString note;
    } cases[] = {
        {"worked", {}, {}},
        {"cancelled", [] { throw KsCancelledError(u"Diff big"_s); },
         u"Only a part of the difference is shown: cancelled"_s},
        {"failed", [] { throw KsError(u"git diff -> exit code 128: fatal: bad object"_s); },
         u"Only a part of the difference is shown: git diff -> exit code 128: fatal: bad object"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto feed = std::make_shared<KsDiffLineFeed>();
        QPointer<KsDiffViewText> view = new KsDiffViewText(ksApp(), u"Diff Project big"_s);
        view->setUnifiedDiffFeed(feed);
        view->show();
        // The read ends before the GUI thread has taken any of its lines.
        const auto read = [&] {
            feed->addOutput("--- a/f\n+++ b/f\n@@ -1 +1 @@\n-old\n");
            if (c.failure)
                c.failure();
            feed->addOutput("+new\n");
        };
        if (c.failure)
            EXPECT_ANY_THROW(feed->fill(read));
        else
            feed->fill(read);
        if (!c.failure) {
            EXPECT_FALSE(view->isLoaded()) << "no line is in the view yet";
            ASSERT_TRUE(ksWaitFor([&] { return view->isLoaded(); }));
            EXPECT_EQ(view->textArea()->toPlainText(), u"--- a/f\n+++ b/f\n@@ -1 +1 @@\n-old\n+new\n"_s);
            EXPECT_EQ(view->windowTitle(), u"Diff Project big"_s);
            EXPECT_EQ(view->partNote(), QString());
        } else {
            ASSERT_TRUE(ksWaitFor([&] { return !view->partNote().isEmpty(); }));
            EXPECT_EQ(view->textArea()->toPlainText(), u"--- a/f\n+++ b/f\n@@ -1 +1 @@\n-old\n"_s);
            EXPECT_FALSE(view->isLoaded());
            EXPECT_EQ(view->partNote(), c.note);
            EXPECT_EQ(view->windowTitle(), u"Diff Project big (incomplete)"_s);
        }
        view->close();
        ASSERT_TRUE(ksWaitFor([&] { return view.isNull(); }));
    }
}
