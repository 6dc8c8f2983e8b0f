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

#include <memory>
#include <optional>
#include <utility>

class Preferences;
class PreferencesManager;

class KsApp : public QApplication {
    Q_OBJECT
public:
    // argc/argv must outlive the object (Qt keeps references to them).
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
    PreferencesManager *prefs_manager = nullptr;
    QPointer<QWidget> main_window;
    QPointer<QWidget> top_window;
    QStringList all_temp_files;
    std::optional<QFont> code_font;
    QString startup_dir;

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
    bool isDarkMode() const;
    void setDarkPalette();
    QFont codeFont();
    std::pair<int, int> defaultFontEmEx(QChar c = u'm') const;
    QBrush defaultFgBrush() const;
    QBrush defaultBgBrush() const;
    QString defaultFgRgb() const;
    QString defaultBgRgb() const;
    QBrush makeFgBrush(const QString &colour) const;
    QBrush makeBgBrush(const QString &colour) const;

    QWidget *logWidget() const;
    void clearLogMessages();

    // Hooks of the concrete application.
    virtual bool optionParse(QStringList &args);
    virtual bool extraDebugEnabled() const;
    virtual void setupAppDebug();
    virtual PreferencesManager *createPreferencesManager() = 0;
    virtual QWidget *createMainWindow() = 0;
    virtual void writePreferences();

    bool debugEnabled() const;
    bool traceEnabled() const;
    bool stdIoRedirected() const;
    bool logToStdOut() const;

    // Deletes the registered temporary files.
    void cleanup();

    bool event(QEvent *event) override;
    bool notify(QObject *receiver, QEvent *event) override;

protected:
    // The start-up sequence; the concrete application calls it at the end of
    // its own constructor, once its hooks can answer.
    void startUp(QStringList args);

private:
    BackgroundWork *m_bg_work = nullptr;
    struct Private;
    std::unique_ptr<Private> d;
};

// The application object (null before it is made).
inline KsApp *ksApp() { return KsApp::instance(); }
