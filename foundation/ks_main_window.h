#pragma once
// The base of every top-level window with menus and tool bars: a completion
// step run from the event loop through the thread switcher, the focus area,
// and menu and tool helpers whose entries carry enablers and checkers that
// one pass re-evaluates.

#include "foundation/ks_app.h"
#include "foundation/ks_error.h"
#include "foundation/ks_task.h"

#include <QAction>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QActionGroup;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTimer;
class QToolBar;

// An enabler or checker: a predicate and the name that keys its answer within
// one update pass, so that one command's entries in menus, tool bars and
// context menus cost one call. Bindings without a name are not shared.
struct KsStateHandler {
    QString name;
    std::function<bool()> fn;
    // The entry changes a working copy: it is off while an operation of the
    // window's project runs.
    bool changes_working_copy = false;

    KsStateHandler() = default;
    KsStateHandler(QString handler_name, std::function<bool()> handler)
        : name(std::move(handler_name)), fn(std::move(handler)) {}
    explicit operator bool() const { return bool(fn); }
};

// The same handler for an entry that changes a working copy.
inline KsStateHandler ksChangesWorkingCopy(KsStateHandler handler) {
    handler.changes_working_copy = true;
    return handler;
}

// The state handler of a method: keyed by the method's name alone.
#define KS_STATE_HANDLER(object, method) \
    KsStateHandler(QStringLiteral(#method), [ks_obj_ = (object)]() -> bool { return ks_obj_->method(); })

using KsStateCache = std::map<QString, bool>;

class KsActionSetStateBase {
public:
    KsActionSetStateBase(QAction *action, KsStateHandler handler);
    virtual ~KsActionSetStateBase() = default;
    void setState(KsStateCache &cache, bool force_disabled);
    virtual void setActionState(bool state) = 0;
    QAction *action() const { return m_action; }
    const KsStateHandler &handler() const { return m_handler; }

protected:
    QPointer<QAction> m_action;
    KsStateHandler m_handler;
};

class KsActionEnabledState : public KsActionSetStateBase {
public:
    using KsActionSetStateBase::KsActionSetStateBase;
    void setActionState(bool state) override;
};

class KsActionCheckedState : public KsActionSetStateBase {
public:
    using KsActionSetStateBase::KsActionSetStateBase;
    void setActionState(bool state) override;
};

class KsActionStateManager {
public:
    KsActionStateManager() = default;
    void addEnabler(QAction *action, KsStateHandler handler);
    void addChecker(QAction *action, KsStateHandler handler);
    // One pass; a request made while a pass runs is dropped. With
    // working_copy_busy, the entries that change a working copy are off.
    void update(bool force_disabled = false, bool working_copy_busy = false);
    bool updateRunning() const { return m_running; }

private:
    std::vector<std::unique_ptr<KsActionSetStateBase>> m_enablers;
    std::vector<std::unique_ptr<KsActionSetStateBase>> m_checkers;
    bool m_running = false;
};

class KsMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // A null app means ksApp(); without any application object the window
    // uses the process's BackgroundWork and no debug switch.
    explicit KsMainWindow(KsApp *app, QWidget *parent = nullptr);
    ~KsMainWindow() override;

    // Where menu and tool icons come from; the application installs its
    // embedded images. The default looks the name up in the Qt resources.
    // Returns the source it replaces.
    using IconSource = std::function<QIcon(const QString &icon_name)>;
    static IconSource setIconSource(IconSource source);
    static QIcon getQIcon(const QString &icon_name);

    KsApp *app = nullptr;
    ThreadSafeLogFacade *log = nullptr;
    KsDebugOption *debugLog = nullptr;
    QSize icon_size{32, 32};

    // The second construction phase, run once from the event loop through
    // the thread switcher; a subclass may hand over between threads in it.
    virtual KsTask<void> completeInit();

    void setFocusIsIn(const QString &name);
    QString focusIsIn() const;
    const QStringList &focusIsInNames() const { return focus_is_in_names; }

    void updateEnableStates(bool force_disabled = false);
    // While true, every pass leaves the entries with enablers disabled (the
    // window's state is not what its entries would act on).
    virtual bool enablersSuspended() const { return false; }
    // While true, the entries that change a working copy are off: an
    // operation of the project the window acts on runs.
    virtual bool workingCopyBusy() const { return false; }
    KsActionStateManager &actionStateManager() { return m_state_manager; }

    virtual void setupMenuBar(QMenuBar *menu_bar);
    virtual void setupToolBar();
    virtual void setupStatusBar(QStatusBar *status_bar);

public slots:
    // Called by the application each time it becomes active.
    virtual void appActiveHandler();

public:
    QAction *_addMenu(QMenu *menu, const QString &name, KsHandler<> handler, KsStateHandler enabler = {},
                      const QString &icon_name = {}, KsStateHandler checker = {}, QActionGroup *group = nullptr,
                      std::optional<QAction::MenuRole> role = std::nullopt);
    // For entries whose handler takes the new checked state.
    QAction *_addMenu(QMenu *menu, const QString &name, KsHandler<bool> handler, KsStateHandler enabler = {},
                      const QString &icon_name = {}, KsStateHandler checker = {}, QActionGroup *group = nullptr,
                      std::optional<QAction::MenuRole> role = std::nullopt);
    QToolBar *_addToolBar(const QString &name, const QString &style = {});
    QAction *_addTool(QToolBar *bar, const QString &name, KsHandler<> handler, KsStateHandler enabler = {},
                      const QString &icon_name = {}, KsStateHandler checker = {});
    QAction *_addTool(QToolBar *bar, const QString &name, KsHandler<bool> handler, KsStateHandler enabler = {},
                      const QString &icon_name = {}, KsStateHandler checker = {});

protected:
    // A subclass with other focus areas sets them in its constructor; the
    // first becomes the current one.
    void setFocusIsInNames(QStringList names);

    template <typename... A>
    std::function<void(A...)> wrapWithThreadSwitcher(KsHandler<A...> handler, const QString &reason) {
        if (app)
            return app->wrapWithThreadSwitcher(std::move(handler), reason);
        BackgroundWork *work = BackgroundWork::instance();
        if (!work)
            throw KsAssertionError(QStringLiteral("no BackgroundWork to run handlers"));
        return work->wrapWithThreadSwitcher(std::move(handler), reason);
    }

private:
    // A handler as connected: it receives the action's checked state.
    using Wrapped = std::optional<std::function<void(bool)>>;
    static Wrapped ignoringState(std::function<void()> fn);
    void runCompleteInit();
    void connectHandler(QAction *action, std::function<void(bool)> wrapped, bool checkable);
    void registerStates(QAction *action, const KsStateHandler &enabler, const KsStateHandler &checker);
    QAction *addMenuEntry(QMenu *menu, const QString &name, Wrapped wrapped, const KsStateHandler &enabler,
                          const QString &icon_name, const KsStateHandler &checker, QActionGroup *group,
                          std::optional<QAction::MenuRole> role);
    QAction *addToolEntry(QToolBar *bar, const QString &name, Wrapped wrapped, const KsStateHandler &enabler,
                          const QString &icon_name, const KsStateHandler &checker);

    QStringList focus_is_in_names{QStringLiteral("tree"), QStringLiteral("table")};
    QString m_focus_is_in;
    KsActionStateManager m_state_manager;
    QTimer *m_init_timer = nullptr;
};
