#pragma once
// Resumable routines. A handler that is a routine returns KsTask<T>; it runs
// nothing until a thread switcher (or an outer routine) starts it. Inside,
// `co_await app->switchToBackground()` / `switchToForeground()` end a step
// and `T v = co_await nested(...)` delegates to a nested routine, whose
// handovers are the outer routine's own.
//
// g++ 12 destroys a temporary made by aggregate initialisation inside a
// co_await expression twice; a lambda is one. A lambda (or a braced
// aggregate) whose captures or members have destructors, a shared_ptr or a
// QString, is named before the co_await and passed by name, never written
// inline in it: its captures would be released twice.

#include "foundation/ks_cancel.h"
#include "foundation/ks_error.h"

#include <QString>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

enum class KsStepTarget { None, Background, Foreground };

// Shared by every routine of one run: where the next step goes and which
// coroutine (the innermost one) resumes it.
struct KsRunState {
    KsStepTarget next = KsStepTarget::None;
    std::coroutine_handle<> resumePoint;
    // The token of the operation the run does: each of its steps has it as
    // its thread's current token, so a tool call on the worker finds it.
    KsCancelTokenPtr cancel_token;
};

// The run whose step this thread runs (null outside one).
KsRunState *ksCurrentRun();
KsRunState *ksExchangeCurrentRun(KsRunState *run);

// Gives the run of the step that calls it an operation's token (from now on,
// in this step and the run's later ones) and returns the token it replaces.
// Outside a run it does nothing and returns null.
KsCancelTokenPtr ksSetRunCancelToken(KsCancelTokenPtr token);

// A step of a run: the run and its token are the thread's for the scope.
class KsRunStepScope {
public:
    explicit KsRunStepScope(KsRunState *run)
        : m_previous_run(ksExchangeCurrentRun(run)),
          m_previous_token(ksExchangeCurrentCancelToken(run->cancel_token)) {}
    ~KsRunStepScope() {
        ksExchangeCurrentCancelToken(std::move(m_previous_token));
        ksExchangeCurrentRun(m_previous_run);
    }
    KsRunStepScope(const KsRunStepScope &) = delete;
    KsRunStepScope &operator=(const KsRunStepScope &) = delete;

private:
    KsRunState *m_previous_run;
    KsCancelTokenPtr m_previous_token;
};

struct KsPromiseBase {
    KsRunState *run = nullptr;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() {
        // The outermost routine lets the failure leave resume(), so the
        // boundary that ran the step logs it; nested ones hand it to the
        // routine that awaits them.
        if (!continuation)
            throw;
        error = std::current_exception();
    }
};

KS_DECLARE_ERROR(KsSwitchError, KsError);

// The handover that ends a step. Made by switchToBackground() and
// switchToForeground().
struct KsSwitchAwaiter {
    KsStepTarget target;
    bool await_ready() const noexcept { return false; }
    template <typename P>
    requires std::is_base_of_v<KsPromiseBase, P>
    void await_suspend(std::coroutine_handle<P> h) const {
        KsRunState *run = h.promise().run;
        if (!run)
            throw KsSwitchError(QStringLiteral("thread switch requested by a routine that no thread switcher runs"));
        run->next = target;
        run->resumePoint = h;
    }
    void await_resume() const noexcept {}
};

template <typename T = void>
class [[nodiscard]] KsTask {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) const noexcept {
            if (auto c = h.promise().continuation)
                return c;
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };

    struct PromiseValue : KsPromiseBase {
        std::optional<T> value;
        template <typename U>
        void return_value(U &&v) {
            value.emplace(std::forward<U>(v));
        }
    };
    struct PromiseVoid : KsPromiseBase {
        void return_void() noexcept {}
    };

    struct promise_type : std::conditional_t<std::is_void_v<T>, PromiseVoid, PromiseValue> {
        KsTask get_return_object() { return KsTask(Handle::from_promise(*this)); }
        FinalAwaiter final_suspend() noexcept { return {}; }
    };

    KsTask() = default;
    KsTask(KsTask &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    KsTask &operator=(KsTask &&other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    KsTask(const KsTask &) = delete;
    KsTask &operator=(const KsTask &) = delete;
    ~KsTask() { reset(); }

    bool valid() const { return bool(m_handle); }
    bool done() const { return !m_handle || m_handle.done(); }

    // Delegation from an outer routine.
    bool await_ready() const noexcept { return false; }
    template <typename P>
    requires std::is_base_of_v<KsPromiseBase, P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> outer)
    noexcept {
        m_handle.promise().continuation = outer;
        m_handle.promise().run = outer.promise().run;
        return m_handle;
    }
    T await_resume() {
        auto &p = m_handle.promise();
        if (p.error)
            std::rethrow_exception(p.error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*p.value);
    }

    Handle release() { return std::exchange(m_handle, {}); }

private:
    explicit KsTask(Handle h) : m_handle(h) {}
    void reset() {
        if (m_handle)
            m_handle.destroy();
        m_handle = {};
    }
    Handle m_handle;
};

// One run of a routine, owned by whoever drives it. Destroying it destroys
// every frame of the run (RAII guards in the routine are released).
class KsRoutine {
public:
    template <typename T>
    explicit KsRoutine(KsTask<T> task) {
        auto h = task.release();
        h.promise().run = &m_state;
        m_root = h;
        m_state.resumePoint = h;
    }
    KsRoutine(const KsRoutine &) = delete;
    KsRoutine &operator=(const KsRoutine &) = delete;
    ~KsRoutine() {
        if (m_root)
            m_root.destroy();
    }

    // Runs the routine up to its next handover or its end and tells which:
    // None when it has ended. A failure leaves this call; the run is then over.
    KsStepTarget step() {
        if (!m_root || m_root.done())
            return KsStepTarget::None;
        m_state.next = KsStepTarget::None;
        auto point = std::exchange(m_state.resumePoint, {});
        const KsRunStepScope scope(&m_state);
        try {
            point.resume();
        } catch (...) {
            m_failed = true;
            throw;
        }
        if (m_root.done())
            return KsStepTarget::None;
        return m_state.next;
    }
    bool done() const { return m_failed || !m_root || m_root.done(); }

private:
    std::coroutine_handle<> m_root;
    KsRunState m_state;
    bool m_failed = false;
};

// A handler: a plain function or a routine function. A plain function may
// still carry the thread-switcher mark (it then simply runs to its end).
template <typename... Args>
class KsHandler {
public:
    using Plain = std::function<void(Args...)>;
    using Routine = std::function<KsTask<void>(Args...)>;

    KsHandler() = default;
    template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, KsHandler> && std::is_invocable_v<F &, Args...>)
        KsHandler(F f, QString name = {})
        : m_name(std::move(name)) {
        using R = std::invoke_result_t<F &, Args...>;
        if constexpr (std::is_same_v<R, KsTask<void>>)
            m_fn = Routine(std::move(f));
        else
            m_fn = Plain([f = std::move(f)](Args... args) mutable { (void)f(std::forward<Args>(args)...); });
    }

    explicit operator bool() const { return !std::holds_alternative<std::monostate>(m_fn); }
    bool isRoutine() const { return std::holds_alternative<Routine>(m_fn); }
    bool requiresThreadSwitcher() const { return isRoutine() || m_marked; }
    // The mark for a plain function that asks for a thread switcher.
    KsHandler &markThreadSwitcher() {
        m_marked = true;
        return *this;
    }
    const Plain *plain() const { return std::get_if<Plain>(&m_fn); }
    const Routine *routine() const { return std::get_if<Routine>(&m_fn); }
    const QString &name() const { return m_name; }
    KsHandler &setName(QString name) {
        m_name = std::move(name);
        return *this;
    }

    // Calls a plain function; for a routine, returns its task unstarted.
    std::optional<KsTask<void>> call(Args... args) const {
        if (auto r = routine())
            return (*r)(std::forward<Args>(args)...);
        if (auto p = plain())
            (*p)(std::forward<Args>(args)...);
        return std::nullopt;
    }

private:
    std::variant<std::monostate, Plain, Routine> m_fn;
    QString m_name;
    bool m_marked = false;
};

template <typename... Args>
bool requiresThreadSwitcher(const KsHandler<Args...> &h) {
    return h.requiresThreadSwitcher();
}

// Delegate to a routine, call a plain function: the one rule for every place
// that runs a handler which may be either.
template <typename... Args>
KsTask<void> ksDelegate(KsHandler<Args...> handler, Args... args) {
    if (auto r = handler.routine())
        co_await (*r)(args...);
    else if (auto p = handler.plain())
        (*p)(args...);
}

// Marks a plain function as asking for a thread switcher.
template <typename... Args, typename F>
KsHandler<Args...> thread_switcher(F f, QString name = {}) {
    KsHandler<Args...> h(std::move(f), std::move(name));
    h.markThreadSwitcher();
    return h;
}
