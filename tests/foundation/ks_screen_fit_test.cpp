// Windows open inside the available area of their screen, whatever size
// their em widths or a saved geometry ask for.
#include "foundation/ks_screen_fit.h"

#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

// A function and not a constant, because the screen can be asked only once the application object
// exists.
QRect availableArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

struct FitCase {
    const char *name;
    // Builds the window unshown. It gets the area when the test runs, so sizes follow the actual
    // screen.
    std::function<std::unique_ptr<QWidget>(const QRect &area)> make;
    // A window that fits already keeps exactly the size it asked for.
    bool keeps_size;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of FitCase;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const FitCase &c, std::ostream *os) { *os << c.name; }

class ScreenFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(ScreenFit, TheShownWindowLiesInsideTheAvailableArea) {
    const QRect area = availableArea();
    std::unique_ptr<QWidget> window = GetParam().make(area);
    // Read before show(), since showing is what may change the size.
    const QSize asked = window->size();
    window->show();
    // Position and frame may settle only once the window system has shown the window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The frame counts the title bar and borders too, while size() below leaves them out.
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << "area " << area.x() << ',' << area.y() << ' ' << area.width() << 'x'
                                      << area.height() << " window " << frame.x() << ',' << frame.y() << ' '
                                      << frame.width() << 'x' << frame.height();
    if (GetParam().keeps_size) {
        EXPECT_EQ(window->size(), asked);
    }
}

std::unique_ptr<QWidget> oversizedMainWindow(const QRect &area) {
    auto window = std::make_unique<QMainWindow>();
    window->resize(area.width() + 500, area.height() + 300);
    return window;
}

// Uses a real saveGeometry() blob, placed beyond the area's lower right corner and twice its size,
// so both position and size must be corrected.
std::unique_ptr<QWidget> restoredFromALargerScreen(const QRect &area) {
    QMainWindow saved;
    saved.setGeometry(area.right() + 200, area.bottom() + 100, area.width() * 2, area.height() * 2);
    const QByteArray geometry = saved.saveGeometry();
    auto window = std::make_unique<QMainWindow>();
    window->restoreGeometry(geometry);
    return window;
}

// Half the area fits, so the window must be moved and not shrunk. In an area of 1000x800 at 0,0 it
// asks for 500x400 at 949,749.
std::unique_ptr<QWidget> partlyOffTheArea(const QRect &area) {
    auto window = std::make_unique<QMainWindow>();
    window->resize(area.width() / 2, area.height() / 2);
    window->move(area.right() - 50, area.bottom() - 50);
    return window;
}

// The rule must hold for dialogs as well as main windows.
std::unique_ptr<QWidget> oversizedDialog(const QRect &area) {
    auto dialog = std::make_unique<QDialog>();
    dialog->resize(area.width() + 100, area.height() + 100);
    return dialog;
}

// The control case: nothing needs correcting, so the size must stay.
std::unique_ptr<QWidget> fittingWindow(const QRect &area) {
    auto window = std::make_unique<QMainWindow>();
    window->resize(area.width() / 2, area.height() / 2);
    window->move(area.topLeft() + QPoint(10, 10));
    return window;
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Windows, ScreenFit,
                         ::testing::Values(FitCase{"OversizedMainWindow", oversizedMainWindow, false},
                                           FitCase{"RestoredFromALargerScreen", restoredFromALargerScreen, false},
                                           FitCase{"PartlyOffTheArea", partlyOffTheArea, true},
                                           FitCase{"OversizedDialog", oversizedDialog, false},
                                           FitCase{"FittingWindow", fittingWindow, true}),
                         [](const ::testing::TestParamInfo<FitCase> &info) { return std::string(info.param.name); });

}  // namespace
