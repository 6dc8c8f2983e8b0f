// The log pane as drawn offscreen, in both modes, set up in the order of the
// start-up: the pane is made under the desktop's palette; in dark mode the
// dark palette comes in and the styles are chosen again right after it.
#include "foundation/ks_app.h"
#include "foundation/ks_log_core.h"
#include "foundation/ks_log_widget.h"
#include "foundation/ks_preferences.h"
#include "tests/support/ks_test_pixels.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(KsLogPaneLook, EachLevelReadsOnItsLineInBothModes) {
    KsApp *app = ksApp();
    ASSERT_NE(app, nullptr);
    ASSERT_NE(app->prefs, nullptr);
    const PreferencesNodePtr defaults = app->prefs->getChildNode(u"projects_defaults"_s);
    ASSERT_NE(defaults, nullptr);
    // The palette belongs to the application and outlives each pane, so the dark pass has to put
    // this copy back or whatever runs next in the process would start dark.
    const QPalette saved = app->palette();
    const struct {
        int level;
        QString text;
    } lines[] = {
        {KsLevel::Error, u"an error line"_s},         {KsLevel::Warning, u"a warning line"_s},
        {KsLevel::Critical, u"a critical line"_s},    {KsLevel::Debug, u"a debug line"_s},
        {KsLevel::InfoHeader, u"a section header"_s}, {KsLevel::Info, u"an information line"_s},
    };
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        {
            // A fresh pane for each mode, so the search further down cannot find a line left by
            // the other pass. It goes out of scope before the palette is put back.
            KsLogTextWidget pane(app);
            pane.resize(700, 400);
            if (dark) {
                // These three steps depend on their order: the styles are picked from the pane's
                // palette, so choosing them before the dark palette is in would give light colours
                // on a dark base.
                defaults->setAttr(u"force_dark_mode"_s, true);
                app->setDarkPalette();
                pane.initStyles();
            }
            WidgetLogHandler handler(app, &pane);
            for (const auto &line : lines)
                handler.handle(KsLogRecord{u"test"_s, line.level, line.text, std::chrono::system_clock::now()});
            pane.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
            // Document positions serve below as pixels of this image. That holds only while the
            // pane is not scrolled, so the lines have to fit in its 400 pixels of height.
            const QImage image = pane.viewport()->grab().toImage();
            QAbstractTextDocumentLayout *layout = pane.document()->documentLayout();
            for (const auto &line : lines) {
                QTextBlock block = pane.document()->begin();
                // Found by its exact text and not by its index, because a section header puts a
                // divider line of its own ahead of its text.
                while (block.isValid() && block.text() != line.text)
                    block = block.next();
                ASSERT_TRUE(block.isValid()) << line.text.toStdString();
                // The line's own band, just wide enough for its text.
                const QRectF box = layout->blockBoundingRect(block);
                const int text_width = pane.fontMetrics().horizontalAdvance(line.text) + 8;
                const QRect area(int(box.left()), int(box.top()), text_width, int(box.height()));
                // The colour that fills most of the area counts as the background, so a line with
                // a band is measured against the band and not against the pane's base.
                const QColor background = ks_test::mostCommonColour(image, area);
                EXPECT_GE(ks_test::bestContrast(image, background, area), 4.5)
                    << line.text.toStdString() << " on " << background.name().toStdString();
            }
        }
        if (dark) {
            defaults->setAttr(u"force_dark_mode"_s, false);
            app->setPalette(saved);
        }
    }
}

}  // namespace
