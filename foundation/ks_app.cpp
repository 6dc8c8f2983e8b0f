/*
 * Takes the application from construction to cleanup, and catches exceptions that escape event
 * handlers. The constructor does little more than register the instance; startUp() does the rest
 * in an order that matters, as later steps use what earlier ones set. Options are parsed first,
 * then come the log, the debug switches, the preferences, the palette that depends on them, and
 * the main window. The private struct keeps the options, the logging objects and the measured
 * lightness for the query methods.
 */
#include "foundation/ks_app.h"

#include "foundation/ks_config.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_log_session.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_readable_style.h"
#include "foundation/ks_screen_fit.h"

#include <QColor>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMetaEnum>
#include <QPalette>
#include <QProcessEnvironment>
#include <QStyle>

#include <cstdio>
#include <cstdlib>

namespace {
KsApp *g_app = nullptr;

// Qt is given the program path alone.
int &oneWordArgc(int argc) {
    // Static because QApplication keeps a reference to the count for as long as it lives. Five
    // arguments become 1, so Qt does not interpret the program's own options; they are left to
    // ksParseAppOptions().
    static int count = 0;
    count = argc > 0 ? 1 : 0;
    return count;
}

void printLine(const QString &line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Changes the working folder; says so on standard output when it cannot.
void enterFolder(const QString &folder, const char *why) {
    if (QDir::setCurrent(folder))
        return;
    printLine(ksFormat("Error: cannot change to the folder %r given by %s; staying in %r", folder,
                       QString::fromLatin1(why), QDir::currentPath()));
}
}  // namespace

// Consumes args from index 1 on, so the caller's list ends up with the program path and whatever
// was not parsed. Options and positional words may be mixed: "prog a --noredirect b" gives the
// positional words a and b and sets the option.
KsAppOptions ksParseAppOptions(QStringList &args, const std::function<bool(QStringList &)> &option_parse) {
    KsAppOptions opts;
    while (args.size() > 1) {
        const QString word = args.at(1);
        if (word.startsWith(QStringLiteral("-psn_"))) {
            // macOS can add such a process serial number when it launches a program from the
            // Finder; it is dropped.
            args.removeAt(1);
        } else if (word.startsWith(QStringLiteral("--name="))) {
            // 7 is the length of "--name=", so "--name=demo" gives "demo".
            opts.name = word.mid(7);
            args.removeAt(1);
        } else if (word == u"--noredirect") {
            opts.no_redirect = true;
            args.removeAt(1);
        } else if (word == u"--log-stdout") {
            opts.log_stdout = true;
            args.removeAt(1);
        } else if (word == u"--debug" && args.size() > 2) {
            // Reached when a word follows. A "--debug" at the very end falls through to
            // option_parse and, if that refuses it, is reported as unknown; "--start-dir" behaves
            // the same way.
            opts.debug = true;
            opts.debug_switches = args.at(2);
            args.remove(1, 2);
        } else if (word == u"--start-dir" && args.size() > 2) {
            opts.start_dirs << args.at(2);
            args.remove(1, 2);
        } else if (word == u"--") {
            // The "--" itself and everything after it stay in args.
            break;
        } else if (option_parse && option_parse(args)) {
            // option_parse must remove the words it accepted before it returns true, or this loop
            // would meet the same word for ever.
            continue;
        } else if (word.startsWith(QStringLiteral("--"))) {
            // Parsing stops here with the bad word still in args, so options after it have no
            // effect. The message is kept for the caller to print, since no log exists yet.
            opts.messages << ksFormat("Error: unknown option %s", word);
            break;
        } else {
            // Two leading dashes mark an option, so a word such as "-v" lands here as well.
            opts.positional << word;
            args.removeAt(1);
        }
    }
    return opts;
}

// Members are destroyed in reverse order: ks_log is built on a pointer to logging, so logging is
// declared before it and outlives it.
struct KsApp::Private {
    KsAppOptions options;
    bool desktop_dark = false;
    std::unique_ptr<AppLogging> logging;
    std::unique_ptr<KsLog> ks_log;
    std::unique_ptr<KsDebug> debug;
    std::optional<QString> catalogue;
    float fg_lightness = 0;
    float bg_lightness = 0;
};

KsApp::KsApp(QStringList parts, int &argc, char **argv)
    : QApplication(oneWordArgc(argc), argv), app_name_parts(std::move(parts)), d(std::make_unique<Private>()) {
    g_app = this;
    // A filter on the application object sees the events of all objects in the GUI thread, not
    // just the application's own.
    installEventFilter(new KsScreenFitFilter(this));
}

KsApp::~KsApp() {
    // Leaves the pointer alone if a later instance has taken it over.
    if (g_app == this)
        g_app = nullptr;
}

KsApp *KsApp::instance() { return g_app; }

void KsApp::startUp(QStringList args, const KsDebugMaker &debug_class, const QStringList &extra_logger_names) {
    const QString argv0 = args.value(0);
    d->logging = std::make_unique<AppLogging>(this);
    m_bg_work = new BackgroundWork(this);
    top_window = nullptr;
    main_window = nullptr;
    ks_platform::setupPlatform(app_name_parts, argv0);
    // Taken before PWD, HOME or --start-dir can change the current folder.
    startup_dir = QDir::currentPath();
    all_temp_files.clear();
    // A program started from the Finder runs in "/".
    if (ks_platform::isMacOs()) {
        // HOME is tried when PWD is not set, not when the folder in PWD cannot be entered.
        if (const char *pwd = std::getenv("PWD"))
            enterFolder(QFile::decodeName(pwd), "PWD");
        else if (const char *home = std::getenv("HOME"))
            enterFolder(QFile::decodeName(home), "HOME");
    }
    // Before the log exists: its lines go to standard output.
    d->options = ksParseAppOptions(args, [this](QStringList &a) { return optionParse(a); });
    // Folders are entered in turn, and a relative one starts from where the last one led:
    // "--start-dir a --start-dir b" ends in a/b. One that cannot be entered is reported and
    // skipped.
    for (const QString &folder : d->options.start_dirs)
        enterFolder(folder, "--start-dir");
    for (const QString &line : d->options.messages)
        printLine(line);
    QStringList domain_parts;
    for (const QString &part : app_name_parts)
        domain_parts << part.toLower();
    // The parts "My" and "App" give the catalogue domain "my-app".
    const QString domain = domain_parts.join(u'-');
    d->catalogue = ksFindCatalogue(domain, ks_platform::getLocalePath());
    ksInstallTranslation(domain, ks_platform::getLocalePath());
    // debugEnabled(), logToStdOut() and the other queries answer from the parsed options, so the
    // options have to be in place before logging is set up.
    d->logging->setupLogging(extra_logger_names);
    log = d->logging->log();
    trace = d->logging->trace();
    // An empty debug_class is allowed and gives the plain KsDebug.
    d->debug = debug_class ? debug_class(log) : std::make_unique<KsDebug>(log);
    debug_options = d->debug.get();
    if (d->options.debug)
        debug_options->setDebug(d->options.debug_switches);
    // This and the threading option point into the object d->debug owns, so that object must not
    // be replaced while they are in use.
    debugLogApp = &debug_options->debugLogApp;
    m_bg_work->setThreadingOption(&debug_options->debugLogThreading);
    setupAppDebug();
    logStartupInformation();
    // Needs the two figures logStartupInformation() has just measured, from a palette this program
    // has not yet changed. Text at 0.9 on a window at 0.2 means a dark desktop.
    d->desktop_dark = d->fg_lightness > d->bg_lightness;
    prefs = nullptr;
    d->ks_log = std::make_unique<KsLog>(this, d->logging.get());
    m_bg_work->startBackgroundThread();
    log->infoheader(ksFormat(T_("Starting %s"), app_name_parts.join(u' ')));
    prefs_manager = createPreferencesManager();
    log->info(QStringLiteral("Reading preferences"));
    // Preferences that cannot be read do not stop the start: the error is logged and the manager
    // is still asked for its preferences.
    try {
        if (prefs_manager)
            prefs_manager->readPreferences();
    } catch (const KsError &e) {
        log->error(e.message());
    } catch (const std::exception &e) {
        log->error(QString::fromUtf8(e.what()));
    }
    prefs = prefs_manager ? prefs_manager->getPreferences() : nullptr;
    // Has to follow the reading of the preferences, as they can force dark mode on a light
    // desktop.
    if (isDarkMode()) {
        setDarkPalette();
        // The log object was made before the dark palette was set, so its styles are initialised
        // here, after it.
        d->ks_log->initStyles();
    } else {
        keepLightPaletteReadable();
    }
    // Drops any font cached earlier, so the next codeFont() uses the preferences just read.
    code_font.reset();
    main_window = createMainWindow();
    connect(this, &QGuiApplication::applicationStateChanged, this, &KsApp::appStateChanged);
}

void KsApp::logStartupInformation() {
    log->info(ksFormat("startup_dir %s", startup_dir));
    log->info(ksFormat("locale_path %s", ks_platform::getLocalePath()));
    log->info(ksFormat("find %r", d->catalogue));
    log->info(ksFormat("info %r", d->catalogue ? ksCatalogueInfo(*d->catalogue) : KsCatalogueInfo{}));
    QStringList names = QProcessEnvironment::systemEnvironment().keys();
    names.sort();
    // Names alone are logged, so no variable's value ends up in the log.
    for (const QString &name : names)
        log->info(QStringLiteral("Environment ") + name);
    log->info(ksFormat("app_dir %s", ks_platform::getAppDir()));
    log->info(ksFormat("preferences_dir %s", ks_platform::getPreferencesDir()));
    log->info(ksFormat("Qt libraryPaths %r", QCoreApplication::libraryPaths()));
    const QPalette pal = palette();
    d->fg_lightness = pal.color(QPalette::Text).lightnessF();
    d->bg_lightness = pal.color(QPalette::Window).lightnessF();
    log->info(ksFormat("Foreground lightness %r Background lightness %r", d->fg_lightness, d->bg_lightness));
}

const KsAppOptions &KsApp::options() const { return d->options; }
QString KsApp::logName() const { return app_name_parts.join(QString()); }
QString KsApp::logFilePath() const { return ks_platform::getLogFilename(); }
bool KsApp::debugEnabled() const { return d->options.debug; }
// No option sets the trace flag.
bool KsApp::traceEnabled() const { return false; }
bool KsApp::stdIoRedirected() const { return !d->options.no_redirect; }
bool KsApp::logToStdOut() const { return d->options.log_stdout; }

// The default takes no option. An override removes the words it accepts from the list and returns
// true.
bool KsApp::optionParse(QStringList &) { return false; }
bool KsApp::extraDebugEnabled() const { return false; }
void KsApp::setupAppDebug() {}

void KsApp::writePreferences() {
    log->info(QStringLiteral("Writing preferences"));
    if (prefs_manager)
        prefs_manager->writePreferences();
}

// Runs the registered steps first, in their order, and then removes the temporary files. A file
// that is already gone is passed over without a message.
void KsApp::cleanup() {
    for (const std::function<void()> &step : cleanup_steps)
        step();
    for (const QString &name : std::as_const(all_temp_files)) {
        // A folder goes once it is empty: register it after its files.
        const QFileInfo info(name);
        // isDir() follows links, so a link to a folder is singled out and removed as a file,
        // leaving its target alone.
        if (info.isDir() && !info.isSymLink())
            QDir().rmdir(name);
        else
            QFile::remove(name);
    }
}

// A dark desktop decides at once; the preference can force dark mode on but not off. Before the
// preferences are read, the desktop alone counts.
bool KsApp::isDarkMode() const {
    if (d->desktop_dark)
        return true;
    // The SCM shell adds the record; only its attribute is known here.
    const PreferencesNodePtr defaults = prefs ? prefs->getChildNode(QStringLiteral("projects_defaults")) : nullptr;
    if (!defaults)
        return false;
    const std::any force = defaults->getAttr(QStringLiteral("force_dark_mode"));
    // The pointer form of any_cast gives null for an empty value or another type, so a missing
    // attribute means false instead of an exception.
    const bool *on = std::any_cast<bool>(&force);
    return on && *on;
}

void KsApp::setDarkPalette() {
    // The style goes first, because changing it can reset the palette.
    setStyle(new KsReadableStyle(QStringLiteral("Fusion")));
    setPalette(ksDarkPalette());
}

void KsApp::keepLightPaletteReadable() {
    // A proxy is made over a style named by its key; one without a name is
    // left as it is.
    if (const QString name = style()->name(); !name.isEmpty())
        setStyle(new KsReadableStyle(name));
    const QPalette readable = ksReadableLightPalette(palette());
    // An unchanged palette is not set again, which spares the widgets a palette change event.
    if (readable != palette())
        setPalette(readable);
}

// Caches the font on first use; a later change of the preference shows once code_font has been
// reset.
QFont KsApp::codeFont() {
    if (!code_font) {
        const std::shared_ptr<Font> font = prefs ? prefs->font_code : nullptr;
        // Face and size are used together or not at all: if either is missing, both come from the
        // built-in configuration.
        if (font && font->face && font->point_size)
            code_font = QFont(*font->face, *font->point_size);
        else
            code_font = QFont(ks_config::codeFont().face, ks_config::codeFont().point_size);
    }
    return *code_font;
}

void KsApp::applyCodeFont(QWidget *pane) {
    pane->setProperty(code_font_property, true);
    pane->setFont(codeFont());
    // Property selectors of the style sheet are matched when polishing.
    pane->style()->unpolish(pane);
    pane->style()->polish(pane);
}

std::pair<int, int> KsApp::defaultFontEmEx(QChar c) const {
    // Measures the application's font, not the code font: the width of c and the distance between
    // two lines.
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(c), fm.lineSpacing()};
}

QBrush KsApp::defaultFgBrush() const { return palette().brush(QPalette::Text); }
QBrush KsApp::defaultBgBrush() const { return palette().brush(QPalette::Base); }
QString KsApp::defaultFgRgb() const { return palette().color(QPalette::Text).name(QColor::HexRgb); }
QString KsApp::defaultBgRgb() const { return palette().color(QPalette::Base).name(QColor::HexRgb); }

QBrush KsApp::makeFgBrush(const QString &colour) const {
    return colour.isEmpty() ? defaultFgBrush() : QBrush(QColor::fromString(colour));
}

QBrush KsApp::makeBgBrush(const QString &colour) const {
    return colour.isEmpty() ? defaultBgBrush() : QBrush(QColor::fromString(colour));
}

QWidget *KsApp::logWidget() const { return d->ks_log ? d->ks_log->logWidget() : nullptr; }

void KsApp::clearLogMessages() {
    if (d->ks_log)
        d->ks_log->clearLog();
}

bool KsApp::event(QEvent *event) {
    // Events can arrive before startUp() has set the option, hence the check for null. Event types
    // outside Qt's enumeration have no key and are logged as unknown.
    if (debugLogApp && debugLogApp->isEnabled()) {
        const char *name = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
        (*debugLogApp)(ksFormat("Ks_App.event() type() %r  %s", int(event->type()),
                                name ? QString::fromLatin1(name) : QStringLiteral("-unknown-")));
    }
    return QApplication::event(event);
}

// Keeps exceptions from passing through Qt's event loop. The failure is reported, the event counts
// as not handled, and the program goes on.
bool KsApp::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Keeps the exception alive after this handler ends, as the report may be written later.
        const std::exception_ptr failure = std::current_exception();
        // With --noredirect the report goes to standard error.
        if (!KsLog::callExcepthook(failure)) {
            // Written once its frames are named, which this thread does not wait for.
            try {
                ksFailureReportLater(failure)->whenReady([](const QStringList &report) {
                    for (const QString &entry : report)
                        std::fprintf(stderr, "%s\n", entry.toUtf8().constData());
                    std::fflush(stderr);
                });
            } catch (...) {
                // If the full report cannot even be started, a short summary is written at once,
                // so that nothing is thrown out of this handler.
                std::fprintf(stderr, "%s\n", ksFailureSummary(failure).toUtf8().constData());
                std::fflush(stderr);
            }
        }
        return false;
    }
}

void KsApp::appStateChanged(Qt::ApplicationState state) {
    // Other state changes are ignored, and so is activation while there is no main window.
    if (state != Qt::ApplicationActive || !main_window)
        return;
    // The main window offers appActiveHandler() as a slot or invokable.
    if (main_window->metaObject()->indexOfMethod("appActiveHandler()") >= 0)
        QMetaObject::invokeMethod(main_window, "appActiveHandler", Qt::DirectConnection);
}
