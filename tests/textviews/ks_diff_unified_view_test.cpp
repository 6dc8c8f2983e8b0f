#include "textviews/ks_diff_unified_view.h"

#include "textviews/ks_diff_text_area.h"

#include "foundation/ks_app.h"
#include "foundation/ks_colour_contrast.h"
#include "foundation/ks_config.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_tracked_modeless.h"


#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct LineLook {
    QString text;
    QColor fg;
    QColor bg;
};

// Each line of the view with the colours its text is drawn in (the area
// draws a whole line in one format).
std::vector<LineLook> linesOf(const KsDiffViewText &view) {
    std::vector<LineLook> lines;
    const KsDiffTextArea &area = *view.textArea();
    for (qsizetype i = 0; i < area.lineCount(); ++i) {
        const QTextCharFormat format = area.lineFormat(i);
        lines.push_back({area.lineText(i), format.foreground().color(), format.background().color()});
    }
    return lines;
}

// Restores the preference that forces dark mode
// and the palette: a session started dark has the dark palette; one whose
// mode was changed in the preferences keeps its palette until the restart.
class DarkMode {
public:
    explicit DarkMode(bool on, bool palette = true)
        : m_defaults(ksApp()->prefs->getChildNode(QStringLiteral("projects_defaults"))), m_palette(ksApp()->palette()) {
        m_defaults->setAttr(QStringLiteral("force_dark_mode"), on);
        if (on && palette)
            ksApp()->setDarkPalette();
    }
    ~DarkMode() {
        m_defaults->setAttr(QStringLiteral("force_dark_mode"), false);
        ksApp()->setPalette(m_palette);
    }

private:
    PreferencesNodePtr m_defaults;
    QPalette m_palette;
};

std::unique_ptr<KsDiffViewText> makeView(const QStringList &lines) {
    auto view = std::make_unique<KsDiffViewText>(ksApp(), QStringLiteral("diff of f"));
    view->setUnifiedDiffText(lines);
    return view;
}

}  // namespace

TEST(KsDiffViewText, EachLineTakesTheColourOfItsKind) {
    const QColor header(ks_config::diff_light_colour_header);
    const QColor add(ks_config::diff_light_colour_insert_line);
    const QColor del(ks_config::diff_light_colour_delete_line);
    const QColor normal = ksApp()->palette().color(QPalette::Text);
    const QColor base = ksApp()->palette().color(QPalette::Base);
    ASSERT_FALSE(ksApp()->isDarkMode());

    const QStringList items{u"--- a/f"_s, u"+++ b/f"_s, u"@@ -1,2 +1,2 @@"_s,    u" same"_s,
                            u"-old"_s,    u"+new"_s,    u"diff --git a/f b/f"_s, u"\\ No newline at end of file"_s};
    const std::vector<QColor> expected{del, add, header, normal, del, add, header, header};
    auto view = makeView(items);
    const auto lines = linesOf(*view);
    // Each item is one line; the final line end leaves one empty line.
    ASSERT_EQ(lines.size(), size_t(items.size()) + 1);
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].toStdString());
        EXPECT_EQ(lines[size_t(i)].text, items[i]);
        EXPECT_EQ(lines[size_t(i)].fg, expected[size_t(i)]);
        EXPECT_EQ(lines[size_t(i)].bg, base);
    }
    EXPECT_EQ(lines.back().text, QString());
    EXPECT_TRUE(view->textArea()->isReadOnly());
    // The start of the text is in sight.
    EXPECT_EQ(view->textArea()->firstShownLine(), 0);
    EXPECT_EQ(view->textArea()->firstShownPixel(), 0);
    EXPECT_EQ(view->textFormat(KsDiffViewBase::style_add).font().family(), ksApp()->codeFont().family());
    EXPECT_EQ(view->windowTitle(), u"diff of f"_s);
}

TEST(KsDiffViewText, EmptyAndTrailingEmptyItems) {
    auto empty = makeView({});
    EXPECT_TRUE(empty->textArea()->isEmpty());

    // Tool output ending in LF, split at every LF.
    auto view = makeView({u" a"_s, u""_s});
    EXPECT_EQ(view->textArea()->toPlainText(), u" a\n\n"_s);
    const auto lines = linesOf(*view);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].text, QString());
    EXPECT_EQ(KsDiffViewText::styleOfLine(QString()), KsDiffViewBase::style_header);
}

TEST(KsDiffViewText, DarkModeColours) {
    DarkMode dark(true);
    ASSERT_TRUE(ksApp()->isDarkMode());
    auto view = makeView({u"+new"_s, u"-old"_s, u"@@ -1 +1 @@"_s});
    const auto lines = linesOf(*view);
    EXPECT_EQ(lines[0].fg, QColor(ks_config::diff_dark_colour_insert_line));
    EXPECT_EQ(lines[0].bg, ksApp()->palette().color(QPalette::Base));
    EXPECT_EQ(lines[1].fg, QColor(ks_config::diff_dark_colour_delete_line));
    EXPECT_EQ(lines[2].fg, QColor(ks_config::diff_dark_colour_header));
}

// Dark mode chosen in a light session: the dark colours would be faint on
// the light base; each line still reads.
TEST(KsDiffViewText, LinesReadAfterTheModeWasChangedInTheSession) {
    DarkMode dark(true, false);
    ASSERT_TRUE(ksApp()->isDarkMode());
    auto view = makeView({u"+new"_s, u"-old"_s, u"@@ -1 +1 @@"_s, u" same"_s});
    const auto lines = linesOf(*view);
    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i].text.toStdString());
        EXPECT_GE(ksContrastRatio(lines[i].fg, lines[i].bg), 4.5);
    }
}

TEST(KsDiffViewText, IsTrackedUntilClosed) {
    auto *view = new KsDiffViewText(ksApp(), QStringLiteral("t"));
    const int uid = view->trackedUid();
    EXPECT_TRUE(KsTrackedModeless::allWindows().count(uid));
    view->close();
    EXPECT_FALSE(KsTrackedModeless::allWindows().count(uid));
}
