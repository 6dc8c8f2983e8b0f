#pragma once
// The application object's calls into the logging set-up and the
// preferences manager, gathered in one place. Until those parts are
// in the build, the calls give the least behaviour that lets the program
// start and close; each group is switched to the real part when it lands.

#include "foundation/ks_logging.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

class KsApp;
class QWidget;
class Preferences;
class PreferencesManager;

namespace ks_links {

// Which of the parts are linked (tests skip what needs a missing one).
inline constexpr bool logging_linked = false;
inline constexpr bool prefs_linked = false;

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

// Preference records.
void readPreferences(PreferencesManager *manager);
Preferences *getPreferences(PreferencesManager *manager);
void writePreferences(PreferencesManager *manager);
bool forceDarkMode(const Preferences *prefs);
// Face and point size of a font record, when it has both.
std::optional<std::pair<QString, int>> fontCode(const Preferences *prefs);
std::optional<std::pair<QString, int>> fontUi(const Preferences *prefs);

}  // namespace ks_links
