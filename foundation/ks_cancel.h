#pragma once
// Cancelling an operation that waits on a tool. The one who starts the
// operation holds its token; the tool call running on the worker finds it as
// the thread's current token and ends the tool when it is cancelled.

#include "foundation/ks_error.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class KsCancelToken {
public:
    explicit KsCancelToken(QString what = {}) : m_what(std::move(what)) {}
    KsCancelToken(const KsCancelToken &) = delete;
    KsCancelToken &operator=(const KsCancelToken &) = delete;

    // What runs, for the status bar and the "Cancelled" line.
    const QString &what() const { return m_what; }
    // The first call sets the flag and runs the callbacks, on the calling
    // thread; a later one (a second Cancel) runs the force callbacks, for a
    // tool that was asked to stop and has not yet ended.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    // How many times cancel() was asked while the operation ran.
    int cancelRequests() const { return m_requests.load(); }
    // Runs fn when the token is cancelled (at once when it already is).
    // The id removes it; a callback must not call back into the token.
    int onCancel(std::function<void()> fn);
    // Runs fn on a second cancel (at once when there was one).
    int onForceCancel(std::function<void()> fn);
    void removeOnCancel(int id);
    // Throws KsCancelledError when cancelled.
    void throwIfCancelled() const;

    // What the tool left after a cancel decides what is said of it: the
    // operation gives the check that looks (HEAD, the stash list, tip,
    // revision, locks); it runs on the worker with no token current.
    enum class Outcome {
        Unchanged,  // nothing changed: "Cancelled: %s"
        Landed,     // the change was done: reported as a success
        Settled,    // a half-done step: the check undid it or named it in one warning
    };
    using Check = std::function<Outcome()>;
    void setAfterCancel(Check check);
    Check takeAfterCancel();
    // The cancel came too late: the rest of the operation runs as after a
    // success, its tool calls no longer ended by this token.
    void resume();

    // The recovery step that runs now (giving a stash back, say) and the
    // command that finishes it should a quit cut it short; empty when none
    // runs. Set on the worker, read by the window and the quit.
    struct Recovery {
        QString doing;
        QString finish;
    };
    void setRecovery(Recovery recovery);
    Recovery recovery() const;

private:
    QString m_what;
    std::atomic<bool> m_cancelled{false};
    std::atomic<int> m_requests{0};
    mutable std::mutex m_mutex;
    Recovery m_recovery;
    std::map<int, std::function<void()>> m_callbacks;
    std::map<int, std::function<void()>> m_force_callbacks;
    Check m_after_cancel;
    int m_nextId = 1;
};
using KsCancelTokenPtr = std::shared_ptr<KsCancelToken>;

// The token of the operation this thread runs for (null outside one).
KsCancelTokenPtr ksCurrentCancelToken();

// Makes a token this thread's current one for a scope.
class KsCancelScope {
public:
    explicit KsCancelScope(KsCancelTokenPtr token);
    ~KsCancelScope();
    KsCancelScope(const KsCancelScope &) = delete;
    KsCancelScope &operator=(const KsCancelScope &) = delete;

private:
    KsCancelTokenPtr m_previous;
};

// A cancel callback registered for a scope: removed again at its end, so a
// callback never outlives what it ends.
class KsOnCancel {
public:
    KsOnCancel(KsCancelTokenPtr token, std::function<void()> fn);
    ~KsOnCancel();
    KsOnCancel(const KsOnCancel &) = delete;
    KsOnCancel &operator=(const KsOnCancel &) = delete;

private:
    KsCancelTokenPtr m_token;
    int m_id = 0;
};

// Names a recovery step on a token (none: nothing) for a scope; the step
// it was part of is named again at its end.
class KsRecoveryStep {
public:
    KsRecoveryStep(KsCancelTokenPtr token, QString doing, QString finish);
    ~KsRecoveryStep();
    KsRecoveryStep(const KsRecoveryStep &) = delete;
    KsRecoveryStep &operator=(const KsRecoveryStep &) = delete;

private:
    KsCancelTokenPtr m_token;
    KsCancelToken::Recovery m_outer;
};

// A tool call that ended because its operation was cancelled; the message
// is the operation's what().
KS_DECLARE_ERROR(KsCancelledError, KsError);
// A cancel whose half-done step its check has undone or named: its line is
// written, no "Cancelled" follows.
KS_DECLARE_ERROR(KsCancelSettledError, KsCancelledError);

// On the worker, where a tool call ended by the cancel of token: runs the
// check its operation gave (with no token current, so that its recovery is
// not itself cancelled) and returns only when the change had landed ("The
// cancel came too late: %s had already been done" is logged, the token is
// resumed, the routine goes on as after a success). Otherwise it throws
// KsCancelledError (nothing changed) or KsCancelSettledError.
void ksSettleCancel(const KsCancelTokenPtr &token);

// Replaces this thread's current token without a scope (for the thread
// switcher, whose steps restore it); returns the one it replaces.
KsCancelTokenPtr ksExchangeCurrentCancelToken(KsCancelTokenPtr token);

// The token of a new operation, known to ksCancelAllOperations while it
// lives.
KsCancelTokenPtr ksMakeOperationToken(QString what);
// Cancels every operation that runs and is not cancelled yet (the program
// is asked to end); any thread. A quit is not a second Cancel.
void ksCancelAllOperations();
// Whether an operation's token still lives: its routine, or the recovery
// after its cancel, has not ended.
bool ksOperationsRun();
// How long a quit waits for what the cancel of its operations undoes.
inline constexpr std::chrono::seconds ksQuitRecoveryLimit{15};
// A quit whose time is up: one warning for each operation that still runs,
// naming the recovery cut short and what finishes it; once per operation.
// GUI thread, so that the lines are in the log file before the end.
void ksLogCutRecoveries();
