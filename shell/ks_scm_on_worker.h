#pragma once
// A tool call run on the worker from a routine that lives on the GUI
// thread, coming back whatever happens.

#include "shell/ks_main_window_components.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_task.h"

#include <exception>
#include <functional>
#include <utility>

// Runs call on the worker with the operation's cancel token current, and
// comes back to the GUI thread whatever happened: what the call threw is
// thrown there, so the routine's frame (and what it holds) always ends on
// the GUI thread. token: taken on the GUI thread when the operation began;
// a worker step that already has a token of its own keeps it.
inline KsTask<void> ksScmOnWorker(KsCancelTokenPtr token, std::function<void()> call) {
    std::exception_ptr failure;
    co_await KsScmUiWiring::switchToBackground();
    {
        KsCancelTokenPtr current = ksCurrentCancelToken();
        KsCancelScope scope(current ? std::move(current) : std::move(token));
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    co_await KsScmUiWiring::switchToForeground();
    if (failure)
        std::rethrow_exception(failure);
}
