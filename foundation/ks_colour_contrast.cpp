/*
 * Measures how well a text colour stands out from its backgrounds and shifts it toward white or
 * black until it does. ksReadableOn judges a colour by its lowest contrast ratio over the
 * backgrounds, and ksReadableOnRows calls it with the palette's two row shades.
 */
#include "foundation/ks_colour_contrast.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// Undoes the sRGB gamma of one channel from 0 to 1, as luminance is a sum of linear light.
double channel(double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); }

QColor mix(const QColor &from, const QColor &to, double share) {
    // A share of 0 gives a and 1 gives b: from 100 to 200, a share of 0.25 gives 125.
    auto part = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    return QColor(part(from.red(), to.red()), part(from.green(), to.green()), part(from.blue(), to.blue()));
}

}  // namespace

double ksRelativeLuminance(const QColor &colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

double ksContrastRatio(const QColor &a, const QColor &b) {
    const double la = ksRelativeLuminance(a);
    const double lb = ksRelativeLuminance(b);
    // White on black gives (1 + 0.05) / (0 + 0.05) = 21, the highest ratio; equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ksReadableOn(const QColor &colour, std::initializer_list<QColor> backgrounds, double ratio) {
    auto worst = [&](const QColor &c) {
        double least = 21.0;
        for (const QColor &bg : backgrounds)
            least = std::min(least, ksContrastRatio(c, bg));
        return least;
    };
    if (backgrounds.size() == 0 || worst(colour) >= ratio)
        return colour;
    double dark_backgrounds = 0;
    for (const QColor &bg : backgrounds)
        dark_backgrounds += ksRelativeLuminance(bg) < 0.18 ? 1 : 0;
    // A tie goes to white: one dark background of two gives 1 * 2 >= 2.
    const QColor target = dark_backgrounds * 2 >= double(backgrounds.size()) ? QColor(Qt::white) : QColor(Qt::black);
    // The smallest share of the target that reaches the ratio, in 1% steps.
    for (int percent = 1; percent <= 100; ++percent) {
        const QColor candidate = mix(colour.toRgb(), target, percent / 100.0);
        if (worst(candidate) >= ratio)
            return candidate;
    }
    // Reached when even the full target misses the ratio.
    return target;
}

QColor ksReadableOnRows(const QColor &colour) {
    const QPalette palette = QGuiApplication::palette();
    return ksReadableOn(colour, {palette.color(QPalette::Base), palette.color(QPalette::AlternateBase)});
}
