/*
 * Cuts a top-level window to the available area of its screen and then shifts it so that it lies
 * inside. The filter calls this on each show event of a top-level widget and passes every event
 * on. Resizing comes first, because the shift depends on the final frame size.
 */
#include "foundation/ks_screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

QScreen *screenOf(QWidget *window) {
    // A window given a position (a restored geometry) opens on the screen
    // under it; any other on the one Qt picks.
    if (window->testAttribute(Qt::WA_Moved)) {
        if (QScreen *screen = QGuiApplication::screenAt(window->geometry().center()))
            return screen;
    }
    return window->screen();
}

bool placesItself(const QWidget *window) {
    const Qt::WindowType type = window->windowType();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop;
}

}  // namespace

void ksFitWindowToScreen(QWidget *window) {
    if (!window || !window->isWindow() || placesItself(window))
        return;
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    QScreen *screen = screenOf(window);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame is known once the window has been on screen; before that
    // only the client area can be measured.
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    const QSize decoration(frame.width() - client.width(), frame.height() - client.height());
    // With an area of 1920x1040 and a frame that adds 2x32, the client gets at most 1918x1008. The
    // floor of 1x1 keeps the size valid if the decoration is larger than the area.
    const QSize room = (area.size() - decoration).expandedTo(QSize(1, 1));
    // The minimum size is applied last, so it wins over the room: such a window may stay larger
    // than the screen.
    const QSize fitted = client.size().boundedTo(room).expandedTo(window->minimumSize());
    if (fitted != client.size())
        window->resize(fitted);
    if (!window->testAttribute(Qt::WA_Moved) && !window->isVisible())
        return;
    const QRect now = window->frameGeometry();
    QPoint top_left = now.topLeft();
    // QRect::right() is left + width - 1, hence the + 1. The std::max keeps the upper bound from
    // falling below the lower one, which std::clamp requires; a frame too wide is aligned to the
    // left edge.
    top_left.setX(std::clamp(top_left.x(), area.left(), std::max(area.left(), area.right() + 1 - now.width())));
    top_left.setY(std::clamp(top_left.y(), area.top(), std::max(area.top(), area.bottom() + 1 - now.height())));
    if (top_left != now.topLeft())
        window->move(top_left);
}

bool KsScreenFitFilter::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow())
            ksFitWindowToScreen(widget);
    }
    return QObject::eventFilter(watched, event);
}
