/*
 * Compares the icons that ks_icons hands out with icons built directly from the same images, so a
 * difference in drawing shows without stored reference pictures. Images are judged by their size,
 * by how many of their pixels are drawn and by being distinct; icons by their pixmaps, their
 * offered sizes and what they paint. The disabled look depends on the application's palette, which
 * one case replaces and puts back. Names that are not known must throw.
 */
#include "shell/ks_icons.h"

#include "foundation/ks_error.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QSet>

#include <string>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Counts a pixel as soon as its alpha is above zero, so a faint edge pixel weighs as much as a
// solid one. A null image has no rows and gives 0.
int opaquePixels(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

TEST(KsIcons, EveryImageIsDrawnAtItsSize) {
    const QStringList names = ks_icons::imageNames();
    // An exact count, so adding or removing an image needs a change here. It also ends the test
    // before first() could be called on an empty list.
    ASSERT_EQ(names.size(), 25);
    EXPECT_EQ(names.first(), u"ks.png"_s);
    const std::pair<QString, int> sizes[] = {
        {u"ks.png"_s, 512},
        {u"toolbar_images/blank.png"_s, 32},
        {u"toolbar_images/lock.png"_s, 32},
        {u"toolbar_images/unlock.png"_s, 32},
        {u"toolbar_images/commit.png"_s, 256},
        {u"toolbar_images/push.png"_s, 256},
        {u"toolbar_images/pull.png"_s, 256},
        {u"toolbar_images/add.png"_s, 64},
    };
    for (const auto &[name, pixels] : sizes)
        EXPECT_EQ(ks_icons::getQImage(name).size(), QSize(pixels, pixels)) << name.toStdString();

    QSet<QByteArray> drawings;
    for (const QString &name : names) {
        const QImage image = ks_icons::getQImage(name);
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        // The bound below is a tenth of the area in whole numbers: a 32 by 32 image needs more
        // than 102 drawn pixels, a 256 by 256 one more than 6553.
        const int opaque = opaquePixels(image);
        if (name == u"toolbar_images/blank.png"_s)
            EXPECT_EQ(opaque, 0);
        else
            EXPECT_GT(opaque, image.width() * image.height() / 10) << name.toStdString();
        // No two names share one drawing.
        const QByteArray bits(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
        EXPECT_FALSE(drawings.contains(bits)) << name.toStdString();
        // The byte array holds its own copy of the pixels, so the set stays valid after this image
        // is gone.
        drawings.insert(bits);
        EXPECT_FALSE(ks_icons::getQPixmap(name).isNull());
        EXPECT_FALSE(ks_icons::getQIcon(name).isNull());
    }
}

// An icon draws its image only when shown; what it shows must be what an
// icon made from the drawn image shows, at every size the windows ask for.
TEST(KsIcons, IconShowsItsImageAtEverySize) {
    // 1000 by 1000 is more than any of the three images has, and 40 by 20 is not square, so
    // requests that cannot be met exactly are compared too.
    const QSize sizes[] = {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {1000, 1000}, {40, 20}};
    for (const QString &name : {u"ks.png"_s, u"toolbar_images/commit.png"_s, u"toolbar_images/lock.png"_s}) {
        const QIcon shown = ks_icons::getQIcon(name);
        const QIcon drawn(ks_icons::getQPixmap(name));
        // Copied before the icon has drawn anything, so the copy must be able to draw for itself
        // later.
        const QIcon copy = shown;
        for (const QSize &size : sizes)
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
                const std::string what = name.toStdString() + " " + std::to_string(size.width()) + "x" +
                                         std::to_string(size.height()) + " mode " + std::to_string(int(mode));
                EXPECT_EQ(shown.actualSize(size, mode), drawn.actualSize(size, mode)) << what;
                EXPECT_EQ(shown.pixmap(size, mode).toImage(), drawn.pixmap(size, mode).toImage()) << what;
                // The 2.0 is the device pixel ratio: a request for 16 by 16 asks for up to 32 by
                // 32 real pixels.
                EXPECT_EQ(copy.pixmap(size, 2.0, mode).toImage(), drawn.pixmap(size, 2.0, mode).toImage()) << what;
            }
        EXPECT_EQ(shown.availableSizes(), drawn.availableSizes()) << name.toStdString();
        QImage painted(48, 48, QImage::Format_ARGB32_Premultiplied);
        QImage expected = painted;
        // A new QImage has undefined pixels, so both are cleared first; otherwise the parts that
        // are not painted could differ by chance. The target is 40 by 40 at (4, 4), which leaves a
        // border of 4 pixels where stray painting would show.
        painted.fill(Qt::transparent);
        expected.fill(Qt::transparent);
        {
            // Both painters end with this block, before the images are compared.
            QPainter a(&painted);
            shown.paint(&a, QRect(4, 4, 40, 40), Qt::AlignCenter, QIcon::Disabled);
            QPainter b(&expected);
            drawn.paint(&b, QRect(4, 4, 40, 40), Qt::AlignCenter, QIcon::Disabled);
        }
        EXPECT_EQ(painted, expected) << name.toStdString();
    }
}

// An icon keeps the pixmaps it was asked for, not its image; a disabled one
// is drawn from the palette, and a new palette draws it again.
TEST(KsIcons, DisabledIconFollowsANewPalette) {
    const QString name = u"toolbar_images/commit.png"_s;
    const QIcon shown = ks_icons::getQIcon(name);
    const QPalette before = QGuiApplication::palette();
    // Asked for under the old palette first, so that the icon already has a pixmap for this size
    // and mode when the palette changes. Without this the second request could not show that an
    // old pixmap is given up.
    const QImage first = shown.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
    EXPECT_EQ(first, QIcon(ks_icons::getQPixmap(name)).pixmap(QSize(24, 24), QIcon::Disabled).toImage());
    QPalette other = before;
    other.setColor(QPalette::Disabled, QPalette::Window, QColor(0x20, 0x80, 0x20));
    other.setColor(QPalette::Disabled, QPalette::Base, QColor(0x20, 0x80, 0x20));
    QGuiApplication::setPalette(other);
    const QImage again = shown.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
    // Made by a new icon while the new palette is still set; after the next line it would be drawn
    // in the old colours.
    const QImage expected = QIcon(ks_icons::getQPixmap(name)).pixmap(QSize(24, 24), QIcon::Disabled).toImage();
    QGuiApplication::setPalette(before);
    EXPECT_EQ(again, expected);
    EXPECT_NE(again, first) << "the new palette does not change the disabled icon: the case shows nothing";
}

// The window icon comes ready-made at the sizes window managers use, each
// the program's drawing, none of them scaled from another.
TEST(KsIcons, WindowIconHasEverySizeBuiltIn) {
    const QIcon icon = ks_icons::getAppIcon();
    const QList<QSize> sides{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
    EXPECT_EQ(icon.availableSizes(), sides);
    const QImage large = ks_icons::getQImage(u"ks.png"_s);
    // Shares of the area are compared because the sizes differ. If the large image were 0.80
    // drawn, a 16 by 16 one could have from 167 to 243 of its 256 pixels drawn.
    const double large_share = double(opaquePixels(large)) / (large.width() * large.height());
    for (const QSize &side : sides) {
        const QImage image = icon.pixmap(side).toImage();
        ASSERT_EQ(image.size(), side);
        // As much of it is drawn as of the large image.
        const double share = double(opaquePixels(image)) / (side.width() * side.height());
        EXPECT_NEAR(share, large_share, 0.15) << side.width();
    }
}

// Asking for the icon must throw by itself, although an icon draws its image later: nothing is
// painted here.
TEST(KsIcons, UnknownNameFails) {
    EXPECT_THROW(ks_icons::getQImage(u"toolbar_images/nothing.png"_s), KsError);
    EXPECT_THROW(ks_icons::getQIcon(u"add.png"_s), KsError);  // the folder part is part of the name
}

}  // namespace
