#pragma once
// The log object: the log pane with its handler, the session log, the
// capture of standard output and standard error, and the last-resort
// handler of failures that no boundary caught.

#include "foundation/ks_log_widget.h"
#include "foundation/ks_logging.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <memory>

class KsLog {
public:
    // Makes the pane, empties the session log, points standard input at the
    // null device and, when the host's standard streams are redirected,
    // captures descriptors 1 and 2 and installs the terminate handler;
    // finally attaches the pane's handler to the main logger.
    KsLog(KsLogHost *host, AppLogging *logging);
    // Undoes the capture (for tests; the application never destroys it).
    ~KsLog();
    KsLog(const KsLog &) = delete;
    KsLog &operator=(const KsLog &) = delete;

    void initStyles();
    // Owned here until a window takes it into a layout.
    KsLogTextWidget *logWidget() const;
    void clearLog();
    const std::shared_ptr<WidgetLogHandler> &widgetHandler() const;
    QString sessionLogPath() const;
    bool capturing() const;

    // The sink of captured output, any thread: the chunk goes to the session
    // log at once, stamped, and to the log line by line on the GUI thread.
    void write(const QString &msg);
    // Last-resort handler, any thread. Never throws.
    void excepthook(std::exception_ptr failure) noexcept;
    // As the program ends: the standard streams are given back, and what
    // was printed and not yet read is taken into the log.
    void endCapture();

    static KsLog *instance();
    // For QApplication::notify: runs excepthook when it is in force and
    // tells whether it did (false: let the failure take its default course).
    // The report is written once its frames are named, which the calling
    // thread does not wait for.
    static bool callExcepthook(std::exception_ptr failure) noexcept;
    // std::set_terminate with a handler that runs excepthook, then aborts.
    static void installTerminateHandler();

private:
    struct Shared;
    struct Capture;
    static void writeReport(const std::shared_ptr<Shared> &shared, const QStringList &report);
    void startCapture();
    void stopCapture();

    KsLogHost *m_host;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Capture> m_capture;
};
