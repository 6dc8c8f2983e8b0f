#include "foundation/ks_readable_style.h"

#include "foundation/ks_colour_contrast.h"

#include <QStyleFactory>
#include <QStyleOption>

#include <cmath>
#include <functional>

namespace {

QColor mix(const QColor &from, const QColor &to, double share) {
    auto part = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    return QColor(part(from.red(), to.red()), part(from.green(), to.green()), part(from.blue(), to.blue()));
}

// Fusion draws these frames in a shade of the window colour, too close to
// the window in both modes. The window colour handed to the base style is
// moved until the frame it makes stands out from the real background; the
// frame is drawn smoothed, paler than its colour, so the colour aims higher
// than the shape's goal.
QColor windowForFrame(const QColor &background, const std::function<QColor(const QColor &)> &frame_of) {
    constexpr double frame_contrast = 4.5;
    const QColor target = ksRelativeLuminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    for (int percent = 0; percent <= 100; ++percent) {
        const QColor candidate = mix(background.toRgb(), target, percent / 100.0);
        if (ksContrastRatio(frame_of(candidate), background) >= frame_contrast)
            return candidate;
    }
    return target;
}

QColor radioFrame(const QColor &window) { return window.darker(150); }
QColor checkBoxFrame(const QColor &window) { return window.darker(140).lighter(110); }
QColor buttonOutline(const QColor &window) { return window.darker(140); }

// The base style draws a branch arrow in the window text colour, partly
// transparent: on a selected row, or in a palette whose window text is not
// the view's text, it fades into the row. The colour handed to it is the
// text colour of the row's background, moved until what is drawn of it
// stands out.
QColor arrowColour(const QColor &text, const QColor &background) {
    constexpr double arrow_alpha = 160.0 / 255.0;
    constexpr double arrow_contrast = 4.5;
    auto drawn = [&](const QColor &c) {
        auto part = [](int fg, int bg) { return int(std::lround(fg * arrow_alpha + bg * (1.0 - arrow_alpha))); };
        return QColor(part(c.red(), background.red()), part(c.green(), background.green()),
                      part(c.blue(), background.blue()));
    };
    const QColor target = ksRelativeLuminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    for (int percent = 0; percent <= 100; ++percent) {
        const QColor candidate = mix(text.toRgb(), target, percent / 100.0);
        if (ksContrastRatio(drawn(candidate), background) >= arrow_contrast)
            return candidate;
    }
    return target;
}

QPalette::ColorGroup groupOf(const QStyleOption &option) {
    if (!(option.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
}

template <typename Option>
bool drawWithFrameWindow(const QStyle *base, QStyle::PrimitiveElement element, const QStyleOption *option,
                         QPainter *painter, const QWidget *widget, QPalette::ColorRole background_role,
                         const std::function<QColor(const QColor &)> &frame_of) {
    const auto *typed = qstyleoption_cast<const Option *>(option);
    if (!typed)
        return false;
    Option copy(*typed);
    const QColor background = copy.palette.color(background_role);
    copy.palette.setColor(QPalette::Window, windowForFrame(background, frame_of));
    base->drawPrimitive(element, &copy, painter, widget);
    return true;
}

}  // namespace

QPalette ksDarkPalette() {
    const QColor window(53, 53, 53);
    const QColor link(42, 130, 218);
    QPalette pal;
    pal.setColor(QPalette::Window, window);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Base, QColor(25, 25, 25));
    pal.setColor(QPalette::AlternateBase, window);
    pal.setColor(QPalette::ToolTipBase, Qt::white);
    pal.setColor(QPalette::ToolTipText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::Button, window);
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::BrightText, Qt::red);
    pal.setColor(QPalette::Link, link);
    pal.setColor(QPalette::Highlight, link);
    pal.setColor(QPalette::HighlightedText, Qt::black);
    // Else the platform's own, dark on dark: a grey between text and base
    // that still reads on the base.
    pal.setColor(QPalette::PlaceholderText, ksReadableOn(QColor(160, 160, 160), {pal.color(QPalette::Base)}));
    // The bevels of frames and margins; left alone they are the light
    // palette's, white lines and strips on the dark window.
    pal.setColor(QPalette::Light, window.lighter(150));
    pal.setColor(QPalette::Midlight, window.lighter(125));
    pal.setColor(QPalette::Mid, window.darker(150));
    pal.setColor(QPalette::Dark, window.darker(200));
    pal.setColor(QPalette::Shadow, Qt::black);
    // A disabled control must look disabled: its text a grey well below the
    // white of enabled ones.
    const QColor disabled_text(128, 128, 128);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, disabled_text);
    return pal;
}

QPalette ksReadableLightPalette(QPalette pal) {
    // Platforms draw the placeholder as the text colour half transparent,
    // too faint on white: the colour as drawn, darkened where it needs to be.
    const QColor base = pal.color(QPalette::Base);
    const QColor shown = pal.color(QPalette::PlaceholderText);
    const double alpha = shown.alphaF();
    auto blend = [alpha](int fg, int bg) { return int(std::lround(fg * alpha + bg * (1.0 - alpha))); };
    const QColor drawn(blend(shown.red(), base.red()), blend(shown.green(), base.green()),
                       blend(shown.blue(), base.blue()));
    const QColor readable = ksReadableOn(drawn, {base});
    if (readable != drawn)
        pal.setColor(QPalette::PlaceholderText, readable);
    // The selection is a background: it moves, its text keeps its colour.
    // Light text on it is drawn smoothed, never quite as light as its
    // colour: the selection aims above the text's goal.
    constexpr double selection_contrast = 5.5;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor text = pal.color(group, QPalette::HighlightedText);
        const QColor selection = pal.color(group, QPalette::Highlight);
        const QColor readable_selection = ksReadableOn(selection, {text}, selection_contrast);
        if (readable_selection != selection)
            pal.setColor(group, QPalette::Highlight, readable_selection);
    }
    return pal;
}

bool ksDarkPaletteInForce(const QPalette &palette) {
    return ksRelativeLuminance(palette.color(QPalette::WindowText)) >
           ksRelativeLuminance(palette.color(QPalette::Window));
}

KsReadableStyle::KsReadableStyle(const QString &base_style_name) : QProxyStyle(base_style_name) {}

void KsReadableStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                    const QWidget *widget) const {
    const QStyle *base = baseStyle();
    if (option && base->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0) {
        if (element == PE_IndicatorCheckBox &&
            drawWithFrameWindow<QStyleOptionButton>(base, element, option, painter, widget, QPalette::Window,
                                                    checkBoxFrame))
            return;
        if (element == PE_IndicatorRadioButton &&
            drawWithFrameWindow<QStyleOptionButton>(base, element, option, painter, widget, QPalette::Window,
                                                    radioFrame))
            return;
        // Push buttons, and tool buttons, which the base style draws as
        // push buttons (the status bar's Cancel); a disabled one keeps its
        // faint outline, as it should look disabled.
        if (element == PE_PanelButtonCommand && (option->state & State_Enabled) &&
            (drawWithFrameWindow<QStyleOptionButton>(base, element, option, painter, widget, QPalette::Window,
                                                     buttonOutline) ||
             drawWithFrameWindow<QStyleOptionToolButton>(base, element, option, painter, widget, QPalette::Window,
                                                         buttonOutline) ||
             drawWithFrameWindow<QStyleOption>(base, element, option, painter, widget, QPalette::Window,
                                               buttonOutline)))
            return;
        if (element == PE_IndicatorBranch && (option->state & State_Children)) {
            QStyleOption copy(*option);
            const QPalette::ColorGroup group = groupOf(copy);
            const bool selected = option->state & State_Selected;
            const QColor background = copy.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
            const QColor text = copy.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
            copy.palette.setColor(group, QPalette::WindowText, arrowColour(text, background));
            base->drawPrimitive(element, &copy, painter, widget);
            return;
        }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
