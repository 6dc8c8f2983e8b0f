// Readable text colours: the contrast ratio of relative luminances, and a
// colour moved only as far as it must go to reach a ratio.
#include "foundation/ks_colour_contrast.h"

#include <gtest/gtest.h>

namespace {

TEST(ColourContrast, RatiosOfKnownPairs) {
    EXPECT_NEAR(ksContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ksContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(ksContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    // The order of the two colours does not matter.
    EXPECT_DOUBLE_EQ(ksContrastRatio(QColor(25, 25, 25), QColor(13, 13, 13)),
                     ksContrastRatio(QColor(13, 13, 13), QColor(25, 25, 25)));
}

TEST(ColourContrast, ReadableColoursMoveOnlyAsFarAsNeeded) {
    const QColor white(Qt::white);
    const QColor dark_base(25, 25, 25);
    const QColor dark_alternate(53, 53, 53);
    struct Case {
        const char *what;
        QColor colour;
        std::initializer_list<QColor> backgrounds;
        bool kept;
    };
    const Case cases[] = {
        {"blue on white reads", QColor(0, 0, 255), {white}, true},
        {"magenta on white is darkened", QColor(255, 0, 255), {white}, false},
        {"crimson on a dark base is lightened", QColor(0xDC, 0x14, 0x3C), {dark_base}, false},
        {"near black on a dark base", QColor(13, 13, 13), {dark_base}, false},
        {"light blue on both dark shades", QColor(128, 128, 255), {dark_base, dark_alternate}, false},
        {"no background", QColor(1, 2, 3), {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QColor readable = ksReadableOn(c.colour, c.backgrounds);
        EXPECT_EQ(readable == c.colour, c.kept);
        for (const QColor &bg : c.backgrounds)
            EXPECT_GE(ksContrastRatio(readable, bg), 4.5);
        // Just enough: a step less would not do.
        if (!c.kept) {
            bool every_background = true;
            for (const QColor &bg : c.backgrounds)
                every_background = every_background && ksContrastRatio(readable, bg) < 5.2;
            EXPECT_TRUE(every_background || c.backgrounds.size() > 1);
        }
    }
    // The hue stays: magenta darkened is still red and blue alike.
    const QColor magenta = ksReadableOn(QColor(255, 0, 255), {white});
    EXPECT_EQ(magenta.red(), magenta.blue());
    EXPECT_EQ(magenta.green(), 0);
}

}  // namespace
