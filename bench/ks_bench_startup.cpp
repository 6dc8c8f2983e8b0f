// Start-up to the main window shown, against a minimal Qt Widgets program
// (a main window shown) on the same X server: Xvfb is started, the two are
// started alternately, each timed from its start until a top-level window
// of it is viewable on the display, then ended. Prints the medians and
// their ratio, then where one start-up spends its time, read from the
// times of the program's own log lines.
//
// usage: ks_bench_startup [RUNS]

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// After Qt: the X headers define macros that clash with it.
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace {

constexpr const char *kMinimal = "--minimal";

// The X library, loaded at run time.
struct XLib {
    void *handle = nullptr;
    Display *(*openDisplay)(const char *) = nullptr;
    int (*closeDisplay)(Display *) = nullptr;
    Window (*defaultRootWindow)(Display *) = nullptr;
    Status (*queryTree)(Display *, Window, Window *, Window *, Window **, unsigned *) = nullptr;
    Status (*getWindowAttributes)(Display *, Window, XWindowAttributes *) = nullptr;
    int (*free)(void *) = nullptr;

    bool load() {
        handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        return handle && sym(openDisplay, "XOpenDisplay") && sym(closeDisplay, "XCloseDisplay")
               && sym(defaultRootWindow, "XDefaultRootWindow") && sym(queryTree, "XQueryTree")
               && sym(getWindowAttributes, "XGetWindowAttributes") && sym(free, "XFree");
    }
    template <typename F>
    bool sym(F &fn, const char *name) {
        fn = reinterpret_cast<F>(dlsym(handle, name));
        return fn != nullptr;
    }
};

// Whether any top-level window on the display is viewable.
bool windowShown(XLib &x, Display *display) {
    Window root_return = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned count = 0;
    if (!x.queryTree(display, x.defaultRootWindow(display), &root_return, &parent, &children, &count))
        return false;
    bool shown = false;
    for (unsigned k = 0; k < count && !shown; ++k) {
        XWindowAttributes attributes{};
        shown = x.getWindowAttributes(display, children[k], &attributes) && attributes.map_state == IsViewable
                && attributes.width > 1 && attributes.height > 1;
    }
    if (children)
        x.free(children);
    return shown;
}

// The log lines that mark the steps of start-up, and what ends there.
constexpr std::pair<const char *, const char *> kSteps[] = {
    {"INFO startup_dir ", "loading the program and its libraries, Qt, logging"},
    {"INFOHEADER Starting ", "start-up information and the log pane"},
    {"INFO Reading preferences", "background thread and preferences manager"},
    {"INFO desktopFileName ", "preferences, style sheet and the main window"},
};

// Milliseconds since the epoch of a log line "yyyy-MM-dd HH:mm:ss,zzz ...".
qint64 lineTime(const QByteArray &line) {
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(line.left(23)),
                                                 QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    return when.isValid() ? when.toMSecsSinceEpoch() : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from the start of the program until its window shows, or a
// negative number when it never does.
// With `output`, the program's standard output is kept there and `started`
// gets the time it was started, in milliseconds since the epoch.
double timeToWindow(XLib &x, Display *display, const QString &program, const QStringList &args,
                    const QProcessEnvironment &env, const QString &dir, QByteArray *output = nullptr,
                    qint64 *started = nullptr) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!output)
        process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    if (started)
        *started = QDateTime::currentMSecsSinceEpoch();
    timer.start();
    process.start(program, args);
    double shown = -1;
    while (timer.elapsed() < 20000 && process.state() != QProcess::NotRunning) {
        if (windowShown(x, display)) {
            shown = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
        process.waitForFinished(1);
    }
    if (output) {
        // The lines written before the window showed are flushed by now.
        process.waitForReadyRead(200);
        *output = process.readAllStandardOutput();
    }
    process.kill();
    process.waitForFinished(5000);
    // The next program starts on an empty display.
    for (int k = 0; k < 2000 && windowShown(x, display); ++k)
        QThread::msleep(1);
    return shown;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], kMinimal) == 0) {
        QApplication app(argc, argv);
        QMainWindow window;
        window.resize(800, 600);
        window.show();
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 7);
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../scm-kestrum");
    const QString xvfb_program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    XLib x;
    if (xvfb_program.isEmpty() || !x.load()) {
        std::fprintf(stderr, "needs Xvfb and libX11\n");
        return 1;
    }

    QProcess xvfb;
    xvfb.start(xvfb_program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
    QByteArray number;
    for (int k = 0; k < 100 && !number.contains('\n') && xvfb.state() != QProcess::NotRunning; ++k) {
        xvfb.waitForReadyRead(100);
        number += xvfb.readAllStandardOutput();
    }
    const QByteArray display_name = ':' + number.trimmed();
    Display *display = number.contains('\n') ? x.openDisplay(display_name.constData()) : nullptr;
    if (!display) {
        std::fprintf(stderr, "no X server could start\n");
        xvfb.kill();
        xvfb.waitForFinished();
        return 1;
    }

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display_name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    const QString self = QCoreApplication::applicationFilePath();

    // One of each first: the preferences folder is made, caches are warm.
    timeToWindow(x, display, program, {QStringLiteral("--noredirect")}, env, home.path());
    timeToWindow(x, display, self, {QString::fromLatin1(kMinimal)}, env, home.path());
    std::vector<double> ours;
    std::vector<double> minimal;
    for (int run = 0; run < runs; ++run) {
        ours.push_back(timeToWindow(x, display, program, {QStringLiteral("--noredirect")}, env, home.path()));
        minimal.push_back(timeToWindow(x, display, self, {QString::fromLatin1(kMinimal)}, env, home.path()));
        std::printf("run %d: scm-kestrum %7.1f ms, minimal Qt program %7.1f ms\n", run + 1, ours.back(),
                    minimal.back());
        std::fflush(stdout);
    }
    // One more start with the log on standard output, for the split.
    QByteArray log;
    qint64 started = 0;
    const double shown = timeToWindow(x, display, program, {QStringLiteral("--noredirect"), QStringLiteral("--log-stdout")},
                                      env, home.path(), &log, &started);
    x.closeDisplay(display);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    const double a = median(ours);
    const double b = median(minimal);
    std::printf("start-up to the main window shown, medians of %d: scm-kestrum %.1f ms, minimal Qt program %.1f ms\n",
                runs, a, b);
    std::printf("ratio: %.2f (goal at most 1.6)\n", a / b);
    std::printf("where one start-up spends its time (%.1f ms to the window shown; log times are whole ms):\n", shown);
    qint64 previous = started;
    for (const auto &[mark, step] : kSteps) {
        for (const QByteArray &line : log.split('\n'))
            if (line.mid(24).startsWith(mark)) {
                const qint64 at = lineTime(line);
                std::printf("  %-50s %5lld ms\n", step, static_cast<long long>(at - previous));
                previous = at;
                break;
            }
    }
    if (shown > 0)
        std::printf("  %-50s %5.0f ms\n", "showing the main window", double(started) + shown - double(previous));
    return a > 0 && b > 0 ? 0 : 1;
}
