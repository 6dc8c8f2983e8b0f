#include "foundation/ks_task.h"

namespace {
thread_local KsRunState *t_run = nullptr;
}  // namespace

KsRunState *ksCurrentRun() { return t_run; }

KsRunState *ksExchangeCurrentRun(KsRunState *run) { return std::exchange(t_run, run); }

KsCancelTokenPtr ksSetRunCancelToken(KsCancelTokenPtr token) {
    KsRunState *run = t_run;
    if (!run)
        return nullptr;
    KsCancelTokenPtr previous = std::exchange(run->cancel_token, token);
    // The step's scope puts the thread's previous token back at its end.
    ksExchangeCurrentCancelToken(std::move(token));
    return previous;
}
