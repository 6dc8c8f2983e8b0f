/*
 * Builds a main window's menu and toolbar actions and keeps their enabled and checked states
 * current. The _addMenu() and _addTool() overloads wrap a handler with the thread switcher,
 * connect it to the new action and register its enabler and checker; updateEnableStates() later
 * has the state manager evaluate these and set the actions. The states are therefore only as fresh
 * as the last such call. The window also runs an initialisation step from the event loop after
 * construction, and keeps the name of the area that has the focus, which has to come from a fixed
 * list.
 */
#include "foundation/ks_main_window.h"

#include "foundation/ks_format.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <utility>

namespace {
// One source shared by all main windows, created on first use and empty until setIconSource()
// fills it.
KsMainWindow::IconSource &iconSource() {
    static KsMainWindow::IconSource source;
    return source;
}

// Resets the re-entry flag also when a handler fails.
struct FlagGuard {
    bool &flag;
    explicit FlagGuard(bool &f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};
}  // namespace

KsActionSetStateBase::KsActionSetStateBase(QAction *action, KsStateHandler handler)
    : m_action(action), m_handler(std::move(handler)) {}

// A named handler is evaluated once per cache: if three bindings share a name, the first calls its
// function and the other two reuse the result. Handlers with the same name must therefore stand
// for the same condition. An unnamed one is evaluated for each binding. When forced, the handler
// is not called at all and the state is false.
void KsActionSetStateBase::setState(KsStateCache &cache, bool force_disabled) {
    bool state = false;
    if (!force_disabled) {
        if (m_handler.name.isEmpty()) {
            state = m_handler.fn();
        } else {
            auto it = cache.find(m_handler.name);
            if (it == cache.end())
                it = cache.emplace(m_handler.name, m_handler.fn()).first;
            state = it->second;
        }
    }
    // The action may have gone with a context menu that was rebuilt.
    if (m_action)
        setActionState(state);
}

void KsActionEnabledState::setActionState(bool state) { m_action->setEnabled(state); }

// In Qt, setChecked() emits toggled() when the state changes, so a handler connected to that
// signal also runs when an update changes the check mark, not just on a click.
void KsActionCheckedState::setActionState(bool state) { m_action->setChecked(state); }

void KsActionStateManager::addEnabler(QAction *action, KsStateHandler handler) {
    m_enablers.push_back(std::make_unique<KsActionEnabledState>(action, std::move(handler)));
}

void KsActionStateManager::addChecker(QAction *action, KsStateHandler handler) {
    m_checkers.push_back(std::make_unique<KsActionCheckedState>(action, std::move(handler)));
}

void KsActionStateManager::update(bool force_disabled, bool working_copy_busy) {
    // A handler run by this pass may ask for an update itself. That nested request is dropped, not
    // queued, so changes it makes may show only at the next update.
    if (m_running)
        return;
    FlagGuard guard(m_running);
    // Lives for one pass and serves enablers and checkers alike, so conditions are evaluated
    // afresh at the next update.
    KsStateCache cache;
    for (auto &binding : m_enablers)
        binding->setState(cache, force_disabled || (working_copy_busy && binding->handler().changes_working_copy));
    // Checkers are never forced.
    for (auto &binding : m_checkers)
        binding->setState(cache, false);
}

// Works without an application object too: the log then falls back to the main facade. With no
// focus names, value(0) gives an empty string.
KsMainWindow::KsMainWindow(KsApp *app_, QWidget *parent) : QMainWindow(parent), app(app_ ? app_ : ksApp()) {
    log = app && app->log ? app->log : &ksLog();
    if (app && app->debug_options)
        debugLog = &app->debug_options->debugLogMainWindow;
    m_focus_is_in = focus_is_in_names.value(0);
    // Runs once every constructor of the class chain has finished.
    m_init_timer = new QTimer(this);
    m_init_timer->setSingleShot(true);
    m_init_timer->setInterval(0);
    connect(m_init_timer, &QTimer::timeout, this, &KsMainWindow::runCompleteInit);
    m_init_timer->start();
}

KsMainWindow::~KsMainWindow() = default;

// Hands back the previous source, so that a caller can restore it later.
KsMainWindow::IconSource KsMainWindow::setIconSource(IconSource source) {
    return std::exchange(iconSource(), std::move(source));
}

QIcon KsMainWindow::getQIcon(const QString &icon_name) {
    if (const auto &source = iconSource())
        return source(icon_name);
    // Without a source the name is a path in the Qt resources: "toolbar_images/blank.png" becomes
    // ":/toolbar_images/blank.png".
    return QIcon(QStringLiteral(":/") + icon_name);
}

void KsMainWindow::runCompleteInit() {
    // This runs inside the timer's own timeout signal, so the timer is deleted later, from the
    // event loop, and not under its caller.
    m_init_timer->deleteLater();
    m_init_timer = nullptr;
    KsHandler<> handler([this]() -> KsTask<void> { return completeInit(); }, QStringLiteral("completeInit"));
    wrapWithThreadSwitcher(std::move(handler), QStringLiteral("main_window.completeInit"))();
}

// Nothing to do by default; co_return makes this a coroutine, so the caller still gets a task it
// can run.
KsTask<void> KsMainWindow::completeInit() { co_return; }

// A new list resets the focus to its first name, as the old one may not be in it.
void KsMainWindow::setFocusIsInNames(QStringList names) {
    focus_is_in_names = std::move(names);
    m_focus_is_in = focus_is_in_names.value(0);
}

// An unknown name throws before anything changes, so the previous focus stays.
void KsMainWindow::setFocusIsIn(const QString &name) {
    if (!focus_is_in_names.contains(name))
        throw KsAssertionError(ksFormat("setFocusIsIn(%r) not one of %r", name, focus_is_in_names));
    m_focus_is_in = name;
}

// Checks again on reading, as the list may have changed since the name was set. With an empty list
// this throws.
QString KsMainWindow::focusIsIn() const {
    if (!focus_is_in_names.contains(m_focus_is_in))
        throw KsAssertionError(ksFormat("focusIsIn %r not one of %r", m_focus_is_in, focus_is_in_names));
    return m_focus_is_in;
}

// Suspended enablers act like force_disabled and switch off every action that has an enabler,
// whereas a busy working copy affects only some of them.
void KsMainWindow::updateEnableStates(bool force_disabled) {
    KS_ASSERT_GUI_THREAD("KsMainWindow::updateEnableStates");
    m_state_manager.update(force_disabled || enablersSuspended(), workingCopyBusy());
}

void KsMainWindow::setupMenuBar(QMenuBar *) {}
void KsMainWindow::setupToolBar() {}
void KsMainWindow::setupStatusBar(QStatusBar *) {}
void KsMainWindow::appActiveHandler() {}

// toggled() reports each change of the check mark, including one made by the program or by an
// exclusive action group; triggered() comes from an activation such as a click and not from
// setChecked().
void KsMainWindow::connectHandler(QAction *action, std::function<void(bool)> wrapped, bool checkable) {
    if (checkable)
        connect(action, &QAction::toggled, this, std::move(wrapped));
    else
        connect(action, &QAction::triggered, this, std::move(wrapped));
}

// An action without an enabler is never touched by updates and stays enabled. One with a checker
// has to be made checkable, or its check mark would not show.
void KsMainWindow::registerStates(QAction *action, const KsStateHandler &enabler, const KsStateHandler &checker) {
    if (enabler)
        m_state_manager.addEnabler(action, enabler);
    if (checker) {
        action->setCheckable(true);
        m_state_manager.addChecker(action, checker);
    }
}

// Fits a handler without parameters to the bool that both signals carry, by dropping the value.
KsMainWindow::Wrapped KsMainWindow::ignoringState(std::function<void()> fn) {
    return [fn = std::move(fn)](bool) { fn(); };
}

QAction *KsMainWindow::addMenuEntry(QMenu *menu, const QString &name, Wrapped wrapped, const KsStateHandler &enabler,
                                    const QString &icon_name, const KsStateHandler &checker, QActionGroup *group,
                                    std::optional<QAction::MenuRole> role) {
    // Every entry has an icon, so that the texts line up; but a checkable one
    // without an icon of its own gets none, as the styles draw a checked
    // entry's icon in place of its check mark, and a blank icon would leave
    // the mark out. Check marks take the icons' column, so texts still line up.
    QAction *action = nullptr;
    if (icon_name.isEmpty() && checker)
        action = menu->addAction(name);
    else
        action = menu->addAction(getQIcon(icon_name.isEmpty() ? QStringLiteral("toolbar_images/blank.png") : icon_name),
                                 name);
    if (wrapped)
        connectHandler(action, std::move(*wrapped), bool(checker));
    if (role)
        action->setMenuRole(*role);
    registerStates(action, enabler, checker);
    // In an exclusive group, checking one entry unchecks the former one, whose toggled() then runs
    // its handler with false.
    if (group)
        group->addAction(action);
    return action;
}

QAction *KsMainWindow::_addMenu(QMenu *menu, const QString &name, KsHandler<> handler, KsStateHandler enabler,
                                const QString &icon_name, KsStateHandler checker, QActionGroup *group,
                                std::optional<QAction::MenuRole> role) {
    // Stays empty without a handler: the entry is then added with its states but connected to
    // nothing.
    Wrapped wrapped;
    if (handler)
        wrapped = ignoringState(wrapWithThreadSwitcher(std::move(handler), ksFormat("menu: %s", name)));
    return addMenuEntry(menu, name, std::move(wrapped), enabler, icon_name, checker, group, role);
}

QAction *KsMainWindow::_addMenu(QMenu *menu, const QString &name, KsHandler<bool> handler, KsStateHandler enabler,
                                const QString &icon_name, KsStateHandler checker, QActionGroup *group,
                                std::optional<QAction::MenuRole> role) {
    // Unlike the overload above, the handler receives the signal's bool, which for an entry with a
    // checker is the new check state.
    Wrapped wrapped;
    if (handler)
        wrapped = wrapWithThreadSwitcher(std::move(handler), ksFormat("menu: %s", name));
    return addMenuEntry(menu, name, std::move(wrapped), enabler, icon_name, checker, group, role);
}

QToolBar *KsMainWindow::_addToolBar(const QString &name, const QString &style) {
    QToolBar *bar = addToolBar(name);
    bar->setIconSize(icon_size);
    // The style is the bare declarations: "padding: 2px" becomes "QToolButton{padding: 2px}" and
    // so applies to the bar's buttons alone.
    if (!style.isEmpty())
        bar->setStyleSheet(ksFormat("QToolButton{%s}", style));
    return bar;
}

QAction *KsMainWindow::addToolEntry(QToolBar *bar, const QString &name, Wrapped wrapped, const KsStateHandler &enabler,
                                    const QString &icon_name, const KsStateHandler &checker) {
    // A tool without an icon shows its text; no blank image is put in, as there is no column of
    // texts to line up.
    QAction *action = icon_name.isEmpty() ? bar->addAction(name) : bar->addAction(getQIcon(icon_name), name);
    if (wrapped)
        connectHandler(action, std::move(*wrapped), bool(checker));
    registerStates(action, enabler, checker);
    return action;
}

QAction *KsMainWindow::_addTool(QToolBar *bar, const QString &name, KsHandler<> handler, KsStateHandler enabler,
                                const QString &icon_name, KsStateHandler checker) {
    // The name given to the thread switcher starts with "toolbar:", which tells this call from a
    // menu entry of the same name.
    Wrapped wrapped;
    if (handler)
        wrapped = ignoringState(wrapWithThreadSwitcher(std::move(handler), ksFormat("toolbar: %s", name)));
    return addToolEntry(bar, name, std::move(wrapped), enabler, icon_name, checker);
}

QAction *KsMainWindow::_addTool(QToolBar *bar, const QString &name, KsHandler<bool> handler, KsStateHandler enabler,
                                const QString &icon_name, KsStateHandler checker) {
    Wrapped wrapped;
    if (handler)
        wrapped = wrapWithThreadSwitcher(std::move(handler), ksFormat("toolbar: %s", name));
    return addToolEntry(bar, name, std::move(wrapped), enabler, icon_name, checker);
}
