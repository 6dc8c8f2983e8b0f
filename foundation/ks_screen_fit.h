#pragma once
// Keeps every window the program opens on the screen it opens on: a size
// from em widths or from a saved geometry of a larger screen is cut to the
// screen's available area, and a window placed partly outside it is moved
// in. Menus, tool tips and other popups place themselves.

#include <QObject>

class QWidget;

void ksFitWindowToScreen(QWidget *window);

// Fits each top-level widget as it is shown; the application installs one.
class KsScreenFitFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
