#pragma once
// The palettes and the style the application runs with, made so that text
// reads on its background and the shapes of controls stand out from theirs.

#include <QPalette>
#include <QProxyStyle>

inline constexpr double ks_shape_contrast = 3.0;

// The dark palette: its named colours in every group, with dimmed text for
// disabled controls and shades for the bevels that are dark, not the light
// palette's white ones.
QPalette ksDarkPalette();

// The given (light) palette with the colours that platforms draw too faintly
// moved just far enough to read: the placeholder of empty fields and the
// selection behind its text.
QPalette ksReadableLightPalette(QPalette palette);

// True when the palette in force is a dark one (light text on a dark window).
bool ksDarkPaletteInForce(const QPalette &palette);

// The base style with the frames of check boxes, radio buttons and buttons,
// and the arrows of tree branches (on a selected row too), in colours that
// stand out from their background.
class KsReadableStyle : public QProxyStyle {
public:
    explicit KsReadableStyle(const QString &base_style_name);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};
