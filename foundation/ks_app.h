#pragma once
// The application object: runs the start-up, owns the log facade, the debug
// switches, the preference records and their manager, the background work
// and the main window, and offers the thread-switch calls and the look.

#include "foundation/ks_background_thread.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Preferences;
class PreferencesManager;

// What the option loop found on the command line.
struct KsAppOptions {
    bool debug = false;
    QString debug_switches;       // the word after --debug
    bool no_redirect = false;     // --noredirect
    bool log_stdout = false;      // --log-stdout
    std::optional<QString> name;  // --name=..., used by nothing
    QStringList start_dirs;       // each --start-dir folder, in order
    QStringList positional;       // plain words, read by nothing
    QStringList messages;         // lines for standard output
};

// The option loop: examines args[1] until only the program path is left,
// removing what it consumes; option_parse gets each word it does not know.
KsAppOptions ksParseAppOptions(QStringList &args, const std::function<bool(QStringList &)> &option_parse);

// Makes the debug-switch object of the concrete application.
using KsDebugMaker = std::function<std::unique_ptr<KsDebug>(ThreadSafeLogFacade *)>;
template <typename D>
KsDebugMaker ksDebugClass() {
    return [](ThreadSafeLogFacade *log) { return std::make_unique<D>(log); };
}

class KsApp : public QApplication, public KsLogHost {
    Q_OBJECT
public:
    // argc/argv must outlive the object (Qt keeps references to them); Qt
    // sees only argv[0].
    KsApp(QStringList app_name_parts, int &argc, char **argv);
    ~KsApp() override;
    static KsApp *instance();

    // Fields other parts read (GUI thread; log, trace, debug_options from any thread).
    QStringList app_name_parts;
    ThreadSafeLogFacade *log = nullptr;
    ThreadSafeLogFacade *trace = nullptr;
    KsDebug *debug_options = nullptr;
    KsDebugOption *debugLogApp = nullptr;
    Preferences *prefs = nullptr;
    // Lives as long as the process.
    PreferencesManager *prefs_manager = nullptr;
    QPointer<QWidget> main_window;
    QPointer<QWidget> top_window;
    QStringList all_temp_files;
    // Run by cleanup(), in order, before the temporary files go (what
    // empties a registered folder, say).
    std::vector<std::function<void()>> cleanup_steps;
    std::optional<QFont> code_font;
    QString startup_dir;
    // A termination request (SIGTERM) closes the main window: it asks
    // nothing then.
    bool termination_requested = false;
    // When a quit that waits for the recovery of its cancelled operations
    // must end; set by the main window as it begins one.
    std::optional<std::chrono::steady_clock::time_point> quit_deadline;
    // How long that quit waits (a test shortens it).
    std::chrono::milliseconds quit_recovery_limit = ksQuitRecoveryLimit;

    // Thread calls, forwarded to the background work.
    BackgroundWork *backgroundWork() const { return m_bg_work; }
    bool isForegroundThread() const { return m_bg_work->isForegroundThread(); }
    static KsSwitchAwaiter switchToBackground() { return BackgroundWork::switchToBackground(); }
    static KsSwitchAwaiter switchToForeground() { return BackgroundWork::switchToForeground(); }
    void runInForeground(std::function<void()> fn, const QString &fn_name = {}) {
        m_bg_work->runInForeground(std::move(fn), fn_name);
    }
    template <typename... A>
    std::function<void(A...)> deferRunInForeground(std::function<void(A...)> fn, const QString &fn_name = {}) {
        return m_bg_work->deferRunInForeground(std::move(fn), fn_name);
    }
    template <typename... A>
    std::function<void(A...)> wrapWithThreadSwitcher(KsHandler<A...> handler, const QString &reason = {}) {
        return m_bg_work->wrapWithThreadSwitcher(std::move(handler), reason);
    }

    // Look and metrics (GUI thread).
    bool isDarkMode() const override;
    void setDarkPalette();
    // The light palette's faint colours (the placeholder of empty fields,
    // the selection) moved to read, and the frames of controls to show.
    void keepLightPaletteReadable();
    QFont codeFont();
    // Gives a pane the code font and marks it so that the application style
    // sheet's UI font does not replace it.
    void applyCodeFont(QWidget *pane);
    static constexpr const char *code_font_property = "ks_code_font";
    std::pair<int, int> defaultFontEmEx(QChar c = u'm') const;
    QBrush defaultFgBrush() const;
    QBrush defaultBgBrush() const;
    QString defaultFgRgb() const;
    QString defaultBgRgb() const;
    QBrush makeFgBrush(const QString &colour) const override;
    QBrush makeBgBrush(const QString &colour) const override;

    QWidget *logWidget() const;
    void clearLogMessages();

    // Hooks of the concrete application.
    virtual bool optionParse(QStringList &args);
    bool extraDebugEnabled() const override;
    virtual void setupAppDebug();
    virtual PreferencesManager *createPreferencesManager() = 0;
    virtual QWidget *createMainWindow() = 0;
    virtual void writePreferences();

    // What the logging set-up asks.
    QString logName() const override;
    QString logFilePath() const override;
    bool debugEnabled() const override;
    bool traceEnabled() const override;
    bool stdIoRedirected() const override;
    bool logToStdOut() const override;
    // What the option loop found.
    const KsAppOptions &options() const;

    // Deletes the registered temporary files.
    void cleanup();

    bool event(QEvent *event) override;
    // The last-resort boundary: a failure that reaches the event loop.
    bool notify(QObject *receiver, QEvent *event) override;

protected:
    // The start-up sequence; the concrete application calls it at the end of
    // its own constructor, once its hooks can answer. args is the program's
    // own argument list, args[0] the program path.
    void startUp(QStringList args, const KsDebugMaker &debug_class = {}, const QStringList &extra_logger_names = {});

private:
    void logStartupInformation();
    void appStateChanged(Qt::ApplicationState state);

    BackgroundWork *m_bg_work = nullptr;
    struct Private;
    std::unique_ptr<Private> d;
};

// The application object (null before it is made).
inline KsApp *ksApp() { return KsApp::instance(); }
