#pragma once
// The application object's calls into the logging set-up, gathered in one
// place. Until the logging is in the build they give the least behaviour
// that lets the program start and close.

#include "foundation/ks_logging.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <memory>

class KsApp;
class QWidget;

namespace ks_links {

// Which of the parts are linked (tests skip what needs a missing one).
inline constexpr bool logging_linked = false;

// Logging set-up, log pane and capture.
class AppLogging {
public:
    explicit AppLogging(KsApp *app);
    ~AppLogging();
    void setupLogging(const QStringList &extra_logger_names);
    ThreadSafeLogFacade *log() const;
    ThreadSafeLogFacade *trace() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

class KsLogLink {
public:
    explicit KsLogLink(KsApp *app);
    ~KsLogLink();
    QWidget *logWidget() const;
    void clearLog();
    void initStyles();
    // The last-resort handler of a failure that nothing else caught.
    void excepthook(std::exception_ptr failure);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Makes the log files hold everything logged so far.
void flushLogs();

}  // namespace ks_links
