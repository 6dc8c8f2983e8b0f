#include "shell/ks_scm_operation.h"

#include "shell/ks_main_window_components.h"

#include "foundation/ks_app.h"
#include "foundation/ks_background_thread.h"
#include "foundation/ks_task.h"

#include <QDir>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QShortcut>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace {

std::map<QString, int> &running() {
    static std::map<QString, int> paths;
    return paths;
}

std::set<const KsCancelToken *> &sideTokens() {
    static std::set<const KsCancelToken *> tokens;
    return tokens;
}

// The arguments live in the routine's frame, not in a handler that goes
// before the routine ends.
KsTask<void> rescan_Bg(KsScmTopWindow *window, QPointer<QObject> alive, ScmProjectPtr project) {
    if (alive)
        co_await window->rescanProject_Bg(std::move(project));
}

// One Esc per window, however many operations it started: two shortcuts of
// the same key would be ambiguous and fire neither. It cancels every
// operation of the window, the one that runs and those queued behind it.
class OperationEscape : public QShortcut {
public:
    explicit OperationEscape(QWidget *window) : QShortcut(QKeySequence(Qt::Key_Escape), window) {
        setObjectName(objectNameOf());
        setContext(Qt::WindowShortcut);
        connect(this, &QShortcut::activated, this, [this] {
            const std::vector<KsCancelTokenPtr> cancelled = tokens;
            for (const KsCancelTokenPtr &token : cancelled)
                token->cancel();
        });
    }
    static QString objectNameOf() { return QStringLiteral("ks_operation_escape"); }
    static OperationEscape *of(QWidget *window) {
        for (QShortcut *shortcut : window->findChildren<QShortcut *>(objectNameOf(), Qt::FindDirectChildrenOnly))
            if (auto *escape = dynamic_cast<OperationEscape *>(shortcut))
                return escape;
        return new OperationEscape(window);
    }

    std::vector<KsCancelTokenPtr> tokens;
};

}  // namespace

struct KsScmOperation::State {
    KsCancelTokenPtr token;
    KsCancelTokenPtr previous_token;
    ScmProjectPtr project;
    QString path;
    KsScmTopWindow *top = nullptr;
    QPointer<QObject> top_alive;
    KsScmHostWindow *host = nullptr;
    QPointer<QObject> host_alive;
    // What it did is rescanned at its end: none for one that only reads.
    bool rescans = true;
    bool ended = false;
    // The Esc of the window that started it, and of the one that shows it.
    std::vector<QPointer<OperationEscape>> escapes;

    // The host's entries, and the top window's when another window (a
    // history or commit window) started it: they act on the same project.
    void updateEntries() const {
        if (host && host_alive)
            host->updateActionEnabledStates();
        // Nothing of a window that is gone is read, not even its type.
        if (!top || !top_alive)
            return;
        auto *top_host = dynamic_cast<KsScmHostWindow *>(top);
        if (top_host && top_host != host)
            top_host->updateActionEnabledStates();
    }

    // Out of the status bar, its Esc and the running set; the entries follow.
    // True when a rescan of its project is to follow.
    bool end() {
        KS_ASSERT_GUI_THREAD("KsScmOperation end");
        ended = true;
        if (auto it = running().find(path); it != running().end() && --it->second <= 0)
            running().erase(it);
        sideTokens().erase(token.get());
        for (const QPointer<OperationEscape> &escape : escapes) {
            if (!escape)
                continue;
            std::erase(escape->tokens, token);
            if (escape->tokens.empty())
                delete escape.data();
        }
        if (top && top_alive)
            top->operationEnded(token);
        updateEntries();
        return rescans && project && top && top_alive;
    }

    // From the event loop, after the routine: what the tool left is shown,
    // whatever the routine did after.
    void postRescan() const {
        KsApp *app = ksApp();
        if (!app)
            return;
        KsScmTopWindow *const window = top;
        const QPointer<QObject> window_alive = top_alive;
        const ScmProjectPtr rescanned = project;
        KsHandler<> handler([window, window_alive, rescanned] { return rescan_Bg(window, window_alive, rescanned); },
                            QStringLiteral("rescanProject_Bg"));
        // Queued, not started here: a routine ended by its failure is still
        // unwinding, and the failure's line (a cancel's "Cancelled") comes
        // before the rescan.
        std::function<void()> start =
            app->wrapWithThreadSwitcher(std::move(handler), QStringLiteral("operation's end"));
        QMetaObject::invokeMethod(app, std::move(start), Qt::QueuedConnection);
    }
};

KsScmOperation::KsScmOperation(const KsScmUiWiring &wiring, const ScmProjectPtr &project, QString what,
                               QWidget *shown_in)
    : m_state(std::make_shared<State>()) {
    KS_ASSERT_GUI_THREAD("KsScmOperation");
    State &s = *m_state;
    s.token = ksMakeOperationToken(std::move(what));
    s.previous_token = ksSetRunCancelToken(s.token);
    s.project = project;
    s.path = project ? QDir::cleanPath(project->projectPath()) : QString();
    ++running()[s.path];
    s.top = wiring.top_window;
    s.top_alive = dynamic_cast<QObject *>(wiring.top_window);
    s.host = wiring.main_window;
    const auto addEscape = [&s](QWidget *window) {
        OperationEscape *escape = OperationEscape::of(window);
        if (std::find(s.escapes.begin(), s.escapes.end(), escape) != s.escapes.end())
            return;
        s.escapes.emplace_back(escape);
        escape->tokens.push_back(s.token);
    };
    if (KsMainWindow *window = wiring.main_window ? wiring.main_window->hostMainWindow() : nullptr) {
        s.host_alive = window;
        addEscape(window);
    }
    if (shown_in)
        addEscape(shown_in->window());
    if (s.top && s.top_alive)
        s.top->operationStarted(s.token);
    s.updateEntries();
}

KsScmOperation::KsScmOperation(ReadsOnly, const KsScmUiWiring &wiring, const ScmProjectPtr &project, QString what,
                               QWidget *shown_in)
    : KsScmOperation(wiring, project, std::move(what), shown_in) {
    m_state->rescans = false;
}

KsScmOperation::KsScmOperation(Side, const KsScmUiWiring &wiring, QString what)
    : KsScmOperation(wiring, nullptr, std::move(what)) {
    m_state->rescans = false;
    sideTokens().insert(m_state->token.get());
}

bool ksScmIsSideOperation(const KsCancelTokenPtr &token) {
    KS_ASSERT_GUI_THREAD("ksScmIsSideOperation");
    return token && sideTokens().contains(token.get());
}

KsScmOperation::~KsScmOperation() {
    if (!m_state)
        return;
    // Within the run the routine goes on without the operation's token.
    if (ksCurrentRun() && !m_state->ended)
        ksSetRunCancelToken(m_state->previous_token);
    std::shared_ptr<State> state = std::move(m_state);
    if (state->ended)
        return;
    const auto end = [state] {
        if (!state->ended && state->end())
            state->postRescan();
    };
    BackgroundWork *work = BackgroundWork::instance();
    try {
        if (!work || work->isForegroundThread())
            end();
        else
            work->runInForeground(end, QStringLiteral("KsScmOperation end"));
    } catch (...) {
        ksLog().exception(QStringLiteral("ending an operation failed"));
    }
}

KsTask<void> KsScmOperation::end_Bg() {
    KS_ASSERT_GUI_THREAD("KsScmOperation::end_Bg");
    // The frame of the routine may go before this one does.
    const std::shared_ptr<State> state = m_state;
    if (!state || state->ended)
        co_return;
    if (ksCurrentRun())
        ksSetRunCancelToken(state->previous_token);
    if (!state->end())
        co_return;
    // Under no operation's token: a Cancel now has nothing to cut.
    co_await state->top->rescanProject_Bg(state->project);
}

KsTask<std::exception_ptr> KsScmOperation::end_Bg(std::exception_ptr failure) {
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const KsCancelSettledError &) {
        } catch (const KsCancelledError &cancelled) {
            ksLogCancelled(cancelled);
            failure = std::make_exception_ptr(KsCancelSettledError(cancelled.message()));
        } catch (...) {
        }
    }
    co_await end_Bg();
    co_return failure;
}

const KsCancelTokenPtr &KsScmOperation::token() const { return m_state->token; }

void KsScmOperation::setAfterCancel(KsCancelToken::Check check) const { m_state->token->setAfterCancel(std::move(check)); }

bool ksScmOperationRuns(const QString &project_path) { return running().contains(QDir::cleanPath(project_path)); }

namespace {

class EscapeClears : public QObject {
public:
    explicit EscapeClears(QLineEdit *edit) : QObject(edit), m_edit(edit) { edit->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != m_edit || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || m_edit->isReadOnly() ||
            m_edit->text().isEmpty())
            return false;
        // Taken here, the key reaches the line edit instead of the window's
        // shortcut.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        m_edit->clear();
        return true;
    }

private:
    QLineEdit *m_edit;
};

}  // namespace

void ksEscapeClears(QLineEdit *edit) { new EscapeClears(edit); }

KsScmAddOperations::Add &KsScmAddOperations::begin(const KsScmUiWiring &wiring, const QString &what) {
    const KsRunState *run = ksCurrentRun();
    // One left by a routine that went before its last step goes first: its
    // end must not touch the new operation's token.
    m_adds.erase(run);
    Add &add = m_adds[run];
    add.operation = std::make_unique<KsScmOperation>(wiring, nullptr, what);
    return add;
}

void KsScmAddOperations::end() {
    // Taken out first: the operation's end may start a rescan.
    auto it = m_adds.find(ksCurrentRun());
    if (it == m_adds.end())
        return;
    Add ended = std::move(it->second);
    m_adds.erase(it);
}

std::optional<QString> KsScmAddOperations::passwordFor(const QString &url) const {
    for (const auto &[run, add] : m_adds)
        if (add.login && add.login->first == url)
            return add.login->second;
    return std::nullopt;
}
