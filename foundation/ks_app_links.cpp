#include "foundation/ks_app_links.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextEdit>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>

namespace ks_links {

// ---- platform layer (stand-in) ----

namespace {
QStringList g_name_parts;
QString g_app_dir;
}  // namespace

void setupPlatform(const QStringList &name_parts, const QString &argv0) {
    g_name_parts = name_parts;
    g_app_dir = argv0.contains(u'/') ? QFileInfo(argv0).absolutePath() : QDir::currentPath();
    const QString prefs = preferencesDir();
    if (!QDir().mkpath(prefs))
        throw KsError(ksFormat("cannot create the preferences folder %r", prefs));
}

QString appDir() { return g_app_dir; }

QString preferencesDir() {
    const char *home = std::getenv("HOME");
    if (!home)
        throw KsError(QStringLiteral("HOME is not set"));
    return QFile::decodeName(home) + QStringLiteral("/.") + g_name_parts.join(QString());
}

QString preferencesFilename() { return preferencesDir() + u'/' + g_name_parts.join(QString()) + QStringLiteral(".xml"); }

QString localePath() { return g_app_dir + QStringLiteral("/locale"); }

QString nullDevice() { return QStringLiteral("/dev/null"); }

bool isUnix() { return !isMacOs() && !isWindows(); }

bool isMacOs() {
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

bool isWindows() {
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

QString appIdentifier() { return QStringLiteral("org.kestrum.scm-kestrum"); }

QDateTime localDatetime(const QDateTime &datetime) { return datetime.toTimeZone(QTimeZone::systemTimeZone()); }

QString codeFontFace() { return QStringLiteral("Courier"); }

int codeFontPointSize() { return 12; }

// ---- logging (stand-in: records go to standard error) ----

namespace {
class DroppingFacade : public ThreadSafeLogFacade {
public:
    void log(KsLogLevel, const QString &) override {}
};
}  // namespace

struct AppLogging::Private {
    DroppingFacade trace;
};

AppLogging::AppLogging(KsApp *) : d(std::make_unique<Private>()) {}
AppLogging::~AppLogging() = default;
void AppLogging::setupLogging(const QStringList &) { ksLog().debug(QStringLiteral("Debug is enabled")); }
ThreadSafeLogFacade *AppLogging::log() const { return &ksLog(); }
ThreadSafeLogFacade *AppLogging::trace() const { return &d->trace; }

struct KsLogLink::Private {
    QPointer<QTextEdit> pane;
};

KsLogLink::KsLogLink(KsApp *) : d(std::make_unique<Private>()) {
    d->pane = new QTextEdit;
    d->pane->setReadOnly(true);
}
KsLogLink::~KsLogLink() = default;
QWidget *KsLogLink::logWidget() const { return d->pane; }
void KsLogLink::clearLog() {
    if (d->pane)
        d->pane->clear();
}
void KsLogLink::initStyles() {}
void KsLogLink::excepthook(std::exception_ptr failure) {
    ksLog().error(QStringLiteral("excepthook called"));
    for (const QString &entry : ksFailureReport(failure))
        ksLog().error(entry);
}

void flushLogs() { std::fflush(nullptr); }

// ---- preference records (stand-in: none are read or written) ----

void readPreferences(PreferencesManager *) {}
Preferences *getPreferences(PreferencesManager *) { return nullptr; }
void writePreferences(PreferencesManager *) {}
bool forceDarkMode(const Preferences *) { return false; }
std::optional<std::pair<QString, int>> fontCode(const Preferences *) { return std::nullopt; }
std::optional<std::pair<QString, int>> fontUi(const Preferences *) { return std::nullopt; }

}  // namespace ks_links
