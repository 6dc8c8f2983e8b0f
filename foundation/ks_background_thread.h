#pragma once
// The worker thread, the GUI-thread runner and the thread switcher that runs
// routines step by step across the two.

#include "foundation/ks_cancel.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_task.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// A function and its arguments, bound; its description is for debug lines.
struct MarshalledCall {
    std::function<void()> fn;
    QString fn_name;
    int nargs = 0;
    QString description() const { return ksFormat("<MarshalledCall: fn=%s nargs=%d>", fn_name, nargs); }
    void operator()() const { fn(); }
};
using MarshalledCallPtr = std::shared_ptr<MarshalledCall>;
Q_DECLARE_METATYPE(MarshalledCallPtr)

inline QString ksRepr(const MarshalledCall &call) { return call.description(); }

// Printable form of an argument that has none of its own.
template <typename T>
QString ksArgRepr(const T &value) {
    if constexpr (KsReprable<T>)
        return ksRepr(value);
    else
        return QStringLiteral("<object>");
}
template <typename... A>
QString ksArgsRepr(const A &...args) {
    QStringList parts{ksArgRepr(args)...};
    return QStringLiteral("(") + parts.join(QStringLiteral(", ")) +
           (sizeof...(A) == 1 ? QStringLiteral(",)") : QStringLiteral(")"));
}
// A printable form already made, for %r (so it is not quoted once more).
inline KsFmtValue ksReprAsIs(const QString &repr) {
    KsFmtValue v;
    v.str = repr;
    v.repr = repr;
    return v;
}

// The thread rules as checks. Models, views and the windows' host
// interfaces belong to the GUI thread: a call from the worker is a broken
// rule (KsAssertionError), not a race to find later. Once the GUI thread is
// known, that is, once BackgroundWork exists.
void ksRequireGuiThread(const char *where);
// The other way round: a wait on a tool that may never answer must not
// hold the window.
void ksRequireOffGuiThread(const char *where);
#ifdef NDEBUG
#define KS_ASSERT_GUI_THREAD(where) ((void)0)
#else
#define KS_ASSERT_GUI_THREAD(where) ksRequireGuiThread(where)
#endif

// The one line of an operation that ended by its cancel, at the boundary
// that caught it: a cancel is no failure, so no traceback.
void ksLogCancelled(const KsCancelledError &cancelled);

class BackgroundThread {
public:
    BackgroundThread() = default;
    BackgroundThread(const BackgroundThread &) = delete;
    BackgroundThread &operator=(const BackgroundThread &) = delete;
    // Never blocks; items queued before start() wait for it.
    void addWork(MarshalledCallPtr call);
    void start();
    bool isRunning() const { return m_started.load(); }
    std::thread::id threadId() const { return m_id; }
    KsDebugOption *threading = nullptr;

private:
    void run();
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<MarshalledCallPtr> m_queue;
    std::atomic<bool> m_started{false};
    std::thread::id m_id;
};

class BackgroundWork : public QObject {
    Q_OBJECT
public:
    explicit BackgroundWork(QObject *parent = nullptr);
    ~BackgroundWork() override;
    // The one object made on the GUI thread (null before it is made).
    static BackgroundWork *instance();

    bool isForegroundThread() const;
    void runInBackground(std::function<void()> fn, const QString &fn_name = {}, int nargs = 0);
    void runInForeground(std::function<void()> fn, const QString &fn_name = {}, int nargs = 0);
    void startBackgroundThread();
    bool backgroundThreadStarted() const { return m_thread.isRunning(); }

    // Handovers of a routine.
    static KsSwitchAwaiter switchToBackground() { return {KsStepTarget::Background}; }
    static KsSwitchAwaiter switchToForeground() { return {KsStepTarget::Foreground}; }

    // A callable that posts the call of fn to the GUI thread, from any thread.
    template <typename... A>
    std::function<void(A...)> deferRunInForeground(std::function<void(A...)> fn, const QString &fn_name = {}) {
        return [this, fn = std::move(fn), fn_name](A... args) {
            runInForeground([fn, args...]() { fn(args...); }, fn_name, int(sizeof...(A)));
        };
    }

    // A scheduler for a routine; a plain function unchanged.
    template <typename... A>
    std::function<void(A...)> wrapWithThreadSwitcher(KsHandler<A...> handler, const QString &reason = {});

    // Runs one run of a routine: the first step at once, the others queued.
    void startRoutine(int id, const QString &reason, std::shared_ptr<KsRoutine> routine);

    // Calls queued to either thread and not yet ended (a routine between two
    // steps always has one): zero when no work of ours is in flight.
    static int callsInFlight();

    KsDebugOption *threading() const { return m_threading; }
    void setThreadingOption(KsDebugOption *option);
    static int nextSchedulerId();

signals:
    void foregroundProcessSignal(MarshalledCallPtr call);

private slots:
    void runForegroundCall(MarshalledCallPtr call);

private:
    void queueNextSwitch(int id, const QString &reason, std::shared_ptr<KsRoutine> routine);
    void threadingLog(const QString &msg) const {
        if (m_threading && m_threading->isEnabled())
            (*m_threading)(msg);
    }

    Qt::HANDLE m_foreground;
    BackgroundThread m_thread;
    KsDebugOption *m_threading = nullptr;
};

template <typename... A>
class ThreadSwitchScheduler {
public:
    ThreadSwitchScheduler(BackgroundWork *work, KsHandler<A...> fn, QString reason)
        : m_work(work), m_fn(std::move(fn)), m_reason(std::move(reason)), m_id(BackgroundWork::nextSchedulerId()) {}
    int id() const { return m_id; }
    const QString &reason() const { return m_reason; }

    void operator()(A... args) const {
        KsDebugOption *t = m_work->threading();
        if (t && t->isEnabled())
            (*t)(ksFormat("ThreadSwitchScheduler(%d:%s): start %r( %r, %r )", m_id, m_reason, fnName(),
                          ksReprAsIs(ksArgsRepr(args...)), ksReprAsIs(QStringLiteral("{}"))));
        try {
            std::optional<KsTask<void>> task = m_fn.call(std::forward<A>(args)...);
            if (!task) {
                if (t && t->isEnabled())
                    (*t)(ksFormat("ThreadSwitchScheduler(%d:%s): done %r", m_id, m_reason, fnName()));
                return;
            }
            m_work->startRoutine(m_id, m_reason, std::make_shared<KsRoutine>(std::move(*task)));
        } catch (const KsCancelledError &cancelled) {
            ksLogCancelled(cancelled);
        } catch (...) {
            ksLog().exception(ksFormat("ThreadSwitchScheduler(%d:%s)", m_id, m_reason));
        }
    }

private:
    QString fnName() const { return m_fn.name().isEmpty() ? QStringLiteral("<handler>") : m_fn.name(); }
    BackgroundWork *m_work;
    KsHandler<A...> m_fn;
    QString m_reason;
    int m_id;
};

template <typename... A>
std::function<void(A...)> BackgroundWork::wrapWithThreadSwitcher(KsHandler<A...> handler, const QString &reason) {
    if (!handler.requiresThreadSwitcher()) {
        if (auto p = handler.plain())
            return *p;
        return [](A...) {};
    }
    auto scheduler = std::make_shared<ThreadSwitchScheduler<A...>>(this, std::move(handler), reason);
    return [scheduler](A... args) { (*scheduler)(std::forward<A>(args)...); };
}

// A blocking call into the GUI thread from another thread: returns the
// function's result, or no value when it failed.
template <typename R, typename... A>
class GetReturnFromCallingFunctionOnMainThread {
public:
    GetReturnFromCallingFunctionOnMainThread(BackgroundWork *work, std::function<R(A...)> fn, QString fn_name = {})
        : m_state(std::make_shared<State>()), m_work(work), m_fn(std::move(fn)), m_name(std::move(fn_name)) {}

    std::optional<R> operator()(A... args) {
        if (m_work->isForegroundThread())
            throw KsError(QStringLiteral("GetReturnFromCallingFunctionOnMainThread called on the GUI thread"));
        ksLog().debug(ksFormat("GetReturnFromCallingFunctionOnMainThread calling %s on the GUI thread", m_name));
        std::unique_lock lock(m_state->mutex);
        m_state->finished = false;
        m_state->result.reset();
        auto state = m_state;
        auto fn = m_fn;
        auto name = m_name;
        m_work->runInForeground(
            [state, fn, name, args...]() {
                ksLog().debug(ksFormat("GetReturnFromCallingFunctionOnMainThread calls %s", name));
                std::exception_ptr failure;
                std::optional<R> result;
                try {
                    result.emplace(fn(args...));
                } catch (...) {
                    failure = std::current_exception();
                }
                {
                    std::lock_guard g(state->mutex);
                    state->result = std::move(result);
                    state->finished = true;
                    state->cond.notify_all();
                }
                ksLog().debug(ksFormat("GetReturnFromCallingFunctionOnMainThread %s returns", name));
                if (failure)
                    std::rethrow_exception(failure);
            },
            m_name, int(sizeof...(A)));
        m_state->cond.wait(lock, [this] { return m_state->finished; });
        std::optional<R> result = std::move(m_state->result);
        lock.unlock();
        ksLog().debug(ksFormat("GetReturnFromCallingFunctionOnMainThread %s returned", m_name));
        return result;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cond;
        bool finished = false;
        std::optional<R> result;
    };
    std::shared_ptr<State> m_state;
    BackgroundWork *m_work;
    std::function<R(A...)> m_fn;
    QString m_name;
};
