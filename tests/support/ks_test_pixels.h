#pragma once
// Colours read back from a widget drawn offscreen: the background of an area
// is the colour most of its pixels have, what is drawn on it the pixel that
// stands out most.

#include "foundation/ks_colour_contrast.h"

#include <QColor>
#include <QImage>
#include <QRect>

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

}  // namespace ks_test
