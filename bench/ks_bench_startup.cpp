// Start-up against a minimal Qt Widgets program (a main window with a menu
// bar and a tree view) on the same X server: Xvfb is started, the two are
// started alternately, each timed from its start until main() is entered
// (noted by a preloaded probe) and until a top-level window of it is
// viewable on the display; then, once the program has used no CPU for a
// while, its resident memory is read, and it is ended. Prints the medians
// and their ratios, then where one start-up spends its time, read from the
// times of the program's own log lines.
//
// usage: ks_bench_startup [RUNS]

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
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
        return handle && sym(openDisplay, "XOpenDisplay") && sym(closeDisplay, "XCloseDisplay") &&
               sym(defaultRootWindow, "XDefaultRootWindow") && sym(queryTree, "XQueryTree") &&
               sym(getWindowAttributes, "XGetWindowAttributes") && sym(free, "XFree");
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
        shown = x.getWindowAttributes(display, children[k], &attributes) && attributes.map_state == IsViewable &&
                attributes.width > 1 && attributes.height > 1;
    }
    if (children)
        x.free(children);
    return shown;
}

// The log lines that mark the steps of start-up, and what ends there.
constexpr std::pair<const char *, const char *> kSteps[] = {
    {"INFO startup_dir ", "from main(): Qt, the option loop, logging"},
    {"INFOHEADER Starting ", "start-up information and the log pane"},
    {"INFO Reading preferences", "background thread and preferences manager"},
    {"INFO desktopFileName ", "preferences, style sheet and the main window"},
};

// Milliseconds since the epoch of a log line "yyyy-MM-dd HH:mm:ss,zzz ...".
qint64 lineTime(const QByteArray &line) {
    const QDateTime when =
        QDateTime::fromString(QString::fromLatin1(line.left(23)), QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    return when.isValid() ? when.toMSecsSinceEpoch() : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// User and system CPU time of a process, in clock ticks; -1 when gone.
long long cpuTicks(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// A field of /proc/PID/status in kB ("VmRSS"); -1 when missing.
long statusKb(qint64 pid, const QByteArray &name) {
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct Start {
    double to_main = -1;    // ms from the start until main() is entered
    double to_window = -1;  // ms from the start until the window shows
    double rss = -1;        // MB resident once idle
    double rss_anon = -1;   // of which anonymous memory
};

// Starts the program, times it and reads its memory once it is idle.
// With `output`, the program's standard output is kept there and `started`
// gets the time it was started, in milliseconds since the epoch.
Start startOnce(XLib &x, Display *display, const QString &program, const QStringList &args, QProcessEnvironment env,
                const QString &dir, QByteArray *output = nullptr, qint64 *started = nullptr) {
    const QString main_time_file = dir + QStringLiteral("/main-time");
    QFile::remove(main_time_file);
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KS_BENCH_STARTUP_PROBE));
    env.insert(QStringLiteral("KS_BENCH_MAIN_TIME"), main_time_file);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!output)
        process.setStandardOutputFile(QProcess::nullDevice());
    if (started)
        *started = QDateTime::currentMSecsSinceEpoch();
    const qint64 begin = monotonicNs();
    process.start(program, args);
    Start result;
    while (monotonicNs() - begin < 20000000000LL && process.state() != QProcess::NotRunning) {
        if (windowShown(x, display)) {
            result.to_window = double(monotonicNs() - begin) / 1e6;
            break;
        }
        process.waitForFinished(1);
    }
    QFile main_time(main_time_file);
    if (main_time.open(QIODevice::ReadOnly))
        result.to_main = double(main_time.readAll().trimmed().toLongLong() - begin) / 1e6;
    if (result.to_window > 0) {
        // Idle: no CPU time used for half a second.
        const qint64 pid = process.processId();
        long long last = cpuTicks(pid);
        QElapsedTimer quiet;
        quiet.start();
        for (int k = 0; k < 400 && last >= 0 && quiet.elapsed() < 500; ++k) {
            process.waitForFinished(25);
            const long long now = cpuTicks(pid);
            if (now != last)
                quiet.restart();
            last = now;
        }
        result.rss = double(statusKb(pid, "VmRSS")) / 1024.0;
        result.rss_anon = double(statusKb(pid, "RssAnon")) / 1024.0;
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
    return result;
}

std::vector<double> column(const std::vector<Start> &starts, double Start::*field) {
    std::vector<double> values;
    for (const Start &start : starts)
        values.push_back(start.*field);
    return values;
}

void printPair(const char *what, const char *unit, const std::vector<Start> &ours, const std::vector<Start> &minimal,
               double Start::*field, const char *goal) {
    const double a = median(column(ours, field));
    const double b = median(column(minimal, field));
    std::printf("%-28s scm-kestrum %7.1f %s, minimal Qt program %7.1f %s, ratio %.2f%s\n", what, a, unit, b, unit,
                a / b, goal);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], kMinimal) == 0) {
        QApplication app(argc, argv);
        QMainWindow window;
        window.menuBar()
            ->addMenu(QStringLiteral("&File"))
            ->addAction(QStringLiteral("&Quit"), &app, &QApplication::quit);
        window.setCentralWidget(new QTreeView);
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
    xvfb.start(xvfb_program,
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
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
    const QStringList our_args{QStringLiteral("--noredirect")};
    const QStringList minimal_args{QString::fromLatin1(kMinimal)};
    startOnce(x, display, program, our_args, env, home.path());
    startOnce(x, display, self, minimal_args, env, home.path());
    std::vector<Start> ours;
    std::vector<Start> minimal;
    for (int run = 0; run < runs; ++run) {
        ours.push_back(startOnce(x, display, program, our_args, env, home.path()));
        minimal.push_back(startOnce(x, display, self, minimal_args, env, home.path()));
        std::printf(
            "run %d: scm-kestrum main() %6.1f ms, window %7.1f ms, %5.1f MB; "
            "minimal Qt program main() %6.1f ms, window %7.1f ms, %5.1f MB\n",
            run + 1, ours.back().to_main, ours.back().to_window, ours.back().rss, minimal.back().to_main,
            minimal.back().to_window, minimal.back().rss);
        std::fflush(stdout);
    }
    // One more start with the log on standard output, for the split.
    QByteArray log;
    qint64 started = 0;
    const Start split = startOnce(x, display, program, {QStringLiteral("--noredirect"), QStringLiteral("--log-stdout")},
                                  env, home.path(), &log, &started);
    x.closeDisplay(display);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    std::printf("medians of %d runs:\n", runs);
    printPair("exec to main()", "ms", ours, minimal, &Start::to_main, "");
    printPair("exec to the window shown", "ms", ours, minimal, &Start::to_window, " (goal at most 1.3)");
    printPair("idle memory (resident)", "MB", ours, minimal, &Start::rss, " (goal at most 1.3)");
    printPair("  of which anonymous", "MB", ours, minimal, &Start::rss_anon, "");
    std::printf("where one start-up spends its time (%.1f ms to the window shown; log times are whole ms):\n",
                split.to_window);
    if (split.to_main > 0)
        std::printf("  %-50s %5.0f ms\n", "loading the program and its libraries", split.to_main);
    qint64 previous = started + qint64(std::max(0.0, split.to_main));
    for (const auto &[mark, step] : kSteps) {
        for (const QByteArray &line : log.split('\n'))
            if (line.mid(24).startsWith(mark)) {
                const qint64 at = lineTime(line);
                std::printf("  %-50s %5lld ms\n", step, static_cast<long long>(at - previous));
                previous = at;
                break;
            }
    }
    if (split.to_window > 0)
        std::printf("  %-50s %5.0f ms\n", "showing the main window",
                    double(started) + split.to_window - double(previous));
    const bool complete = median(column(ours, &Start::to_window)) > 0 && median(column(minimal, &Start::to_window)) > 0;
    return complete ? 0 : 1;
}
