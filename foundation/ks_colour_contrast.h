#pragma once
// Text colours that stay readable on their background: the contrast ratio
// of relative luminances, and a colour moved just far enough toward black
// or white to reach a ratio.

#include <QColor>

#include <initializer_list>

inline constexpr double ks_readable_contrast = 4.5;

double ksRelativeLuminance(const QColor &colour);
double ksContrastRatio(const QColor &a, const QColor &b);

// The colour itself when it has the ratio against every background, else
// the nearest mix of it with black (light backgrounds) or white (dark
// ones) that has it. The backgrounds of one call should be all light or all
// dark, as a table's two row shades are.
QColor ksReadableOn(const QColor &colour, std::initializer_list<QColor> backgrounds,
                    double ratio = ks_readable_contrast);

// A colour for the text of table rows: readable on both row shades (the
// application palette's base and alternate base).
QColor ksReadableOnRows(const QColor &colour);
