#pragma once
// A tool call of a routine, run on the worker: the routine asks its
// questions on the GUI thread, awaits this for the call, and is back on the
// GUI thread for the result.

#include "shell/ks_main_window_components.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_task.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <utility>

// Runs call on the worker with the operation's cancel token current, and
// comes back to the GUI thread whatever happened: what the call threw is
// thrown there, so the routine's frame (and what it holds) always ends on
// the GUI thread. token: taken on the GUI thread when the operation began;
// a worker step that already has a token of its own keeps it. A call
// ended by the cancel is judged by the operation's after-cancel check
// (ksSettleCancel).
inline KsTask<void> ksScmOnWorker(KsCancelTokenPtr token, std::function<void()> call) {
    std::exception_ptr failure;
    co_await KsScmUiWiring::switchToBackground();
    {
        KsCancelTokenPtr current = ksCurrentCancelToken();
        const KsCancelTokenPtr used = current ? std::move(current) : std::move(token);
        KsCancelScope scope(used);
        try {
            call();
        } catch (const KsCancelledError &) {
            // What the tool left decides: a change that landed goes on as a
            // success.
            try {
                ksSettleCancel(used);
            } catch (...) {
                failure = std::current_exception();
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    co_await KsScmUiWiring::switchToForeground();
    if (failure)
        std::rethrow_exception(failure);
}

// The same under the routine's own token, taken here on the GUI thread.
inline KsTask<void> ksScmOnWorker(std::function<void()> call) {
    // Named, not temporaries of the co_await: the compiler's coroutines do
    // not keep every temporary of an awaited call safely.
    const KsCancelTokenPtr token = ksCurrentCancelToken();
    co_await ksScmOnWorker(token, call);
}

// Whether the window that hosts the actions is still open after a switch:
// the actions go with it. A host without a widget (a stand-in) stays.
class KsScmHostCheck {
public:
    explicit KsScmHostCheck(QWidget *host) : m_host(host), m_had_host(host != nullptr) {}
    bool alive() const { return !m_had_host || m_host; }

private:
    QPointer<QWidget> m_host;
    bool m_had_host;
};
