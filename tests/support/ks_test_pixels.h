#pragma once
// Colours read back from a widget drawn offscreen: the background of an area
// is the colour most of its pixels have, what is drawn on it the pixel that
// stands out most.

#include "foundation/ks_colour_contrast.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <map>

namespace ks_test {

inline QColor mostCommonColour(const QImage &image, QRect area = {}) {
    area = area.isNull() ? image.rect() : area.intersected(image.rect());
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    if (counts.empty())
        return {};
    return QColor::fromRgb(
        std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first);
}

// The highest contrast of a pixel of the area against the background.
inline double bestContrast(const QImage &image, const QColor &background, QRect area = {}) {
    area = area.isNull() ? image.rect() : area.intersected(image.rect());
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, ksContrastRatio(image.pixelColor(x, y), background));
    return best;
}

// The font a look test draws with, whatever fonts the machine has: the
// set-up installs it (fonts-dejavu-core) and it is loaded by its file. Without
// anti-aliasing, the pixels of a glyph have the text's own colour, so what
// is read back does not depend on how thin the strokes are. Empty when the
// file is missing.
inline QString lookFontFile(bool monospace) {
    return monospace ? QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")
                     : QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}
inline QString lookFontFamily(bool monospace) {
    const int id = QFontDatabase::addApplicationFont(lookFontFile(monospace));
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    return families.value(0);
}
inline QFont lookFont(bool monospace, const QFont &like = {}) {
    QFont font = like;
    font.setFamilies({lookFontFamily(monospace)});
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}
// Draws the widget and its children with the look font.
inline void useLookFont(QWidget *widget, bool monospace) {
    widget->setFont(lookFont(monospace, widget->font()));
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->setFont(lookFont(monospace, child->font()));
}

}  // namespace ks_test
