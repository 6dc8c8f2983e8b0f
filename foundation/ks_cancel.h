#pragma once
// Cancelling an operation that waits on a tool. The one who starts the
// operation holds its token; the tool call running on the worker finds it as
// the thread's current token and ends the tool when it is cancelled.

#include "foundation/ks_error.h"

#include <QString>

#include <atomic>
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
    // Sets the flag and runs the callbacks, once, on the calling thread.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    // Runs fn when the token is cancelled (at once when it already is).
    // The id removes it; a callback must not call back into the token.
    int onCancel(std::function<void()> fn);
    void removeOnCancel(int id);
    // Throws KsCancelledError when cancelled.
    void throwIfCancelled() const;

private:
    QString m_what;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::map<int, std::function<void()>> m_callbacks;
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

// A tool call that ended because its operation was cancelled; the message
// is the operation's what().
KS_DECLARE_ERROR(KsCancelledError, KsError);

// Replaces this thread's current token without a scope (for the thread
// switcher, whose steps restore it); returns the one it replaces.
KsCancelTokenPtr ksExchangeCurrentCancelToken(KsCancelTokenPtr token);

// The token of a new operation, known to ksCancelAllOperations while it
// lives.
KsCancelTokenPtr ksMakeOperationToken(QString what);
// Cancels every operation that runs (the program is asked to end while a
// tool call holds a thread); any thread.
void ksCancelAllOperations();
