/*
 * Carries a cancel from the thread that asks for it to the tool call running on a worker. A thread
 * has one current token, swapped in and put back by scopes; tokens of operations are also listed
 * process-wide as weak pointers, so a quit can reach them without keeping them alive. The first
 * cancel runs the normal callbacks and a later one the force callbacks; registering too late runs
 * the callback at once. When a cancelled call has ended, ksSettleCancel asks the operation's check
 * what was left behind, then throws or resumes the token.
 */
#include "foundation/ks_cancel.h"

#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_server_look.h"
#include "foundation/ks_translate.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
thread_local KsCancelTokenPtr t_current;

// Guards the list that operations() returns; hold it for every access to that list.
std::mutex &operationsMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::weak_ptr<KsCancelToken>> &operations() {
    static std::vector<std::weak_ptr<KsCancelToken>> list;
    return list;
}
// The shared pointers keep the tokens alive after the mutex is released, so callers can call into
// them without holding it.
std::vector<KsCancelTokenPtr> liveOperations() {
    std::vector<KsCancelTokenPtr> live;
    std::lock_guard lock(operationsMutex());
    for (const auto &w : operations())
        if (KsCancelTokenPtr t = w.lock())
            live.push_back(std::move(t));
    return live;
}
}  // namespace

void KsCancelToken::cancel() {
    // Counted before the lock is taken, so onForceCancel, which reads the count under the lock,
    // cannot miss a second cancel. Two calls go: count 1, flag turns true, normal callbacks; count
    // 2, flag already true, force callbacks. A third call runs the force callbacks again, as
    // entries stay until they are removed.
    m_requests.fetch_add(1);
    // Run under the lock: removeOnCancel waits for a running callback, so
    // what a callback ends is not destroyed under it.
    if (m_cancelled.exchange(true)) {
        std::lock_guard lock(m_mutex);
        for (auto &entry : m_force_callbacks)
            entry.second();
        return;
    }
    std::lock_guard lock(m_mutex);
    for (auto &entry : m_callbacks)
        entry.second();
}

int KsCancelToken::onForceCancel(std::function<void()> fn) {
    {
        std::lock_guard lock(m_mutex);
        // Tested under the lock that cancel() takes before its loop: fn is either in the map in
        // time for that loop or run below.
        if (m_requests.load() < 2) {
            const int id = m_nextId++;
            m_force_callbacks.emplace(id, std::move(fn));
            return id;
        }
    }
    fn();
    // Ids start at 1, so 0 tells the caller that nothing was registered.
    return 0;
}

void KsCancelToken::setAfterCancel(Check check) {
    std::lock_guard lock(m_mutex);
    m_after_cancel = std::move(check);
}

KsCancelToken::Check KsCancelToken::takeAfterCancel() {
    std::lock_guard lock(m_mutex);
    // Leaves the member empty, so a check that was set once runs at most once.
    return std::exchange(m_after_cancel, {});
}

// A later cancel counts as a first one again and runs the callbacks still registered.
void KsCancelToken::resume() {
    m_cancelled.store(false);
    m_requests.store(0);
}

void KsCancelToken::setRecovery(Recovery recovery) {
    std::lock_guard lock(m_mutex);
    m_recovery = std::move(recovery);
}

KsCancelToken::Recovery KsCancelToken::recovery() const {
    std::lock_guard lock(m_mutex);
    return m_recovery;
}

KsRecoveryStep::KsRecoveryStep(KsCancelTokenPtr token, QString doing, QString finish) : m_token(std::move(token)) {
    if (!m_token)
        return;
    // Keeping the outer step here makes steps nest like a stack, so those on one token must end in
    // reverse order.
    m_outer = m_token->recovery();
    m_token->setRecovery({std::move(doing), std::move(finish)});
}

KsRecoveryStep::~KsRecoveryStep() {
    if (m_token)
        m_token->setRecovery(std::move(m_outer));
}

int KsCancelToken::onCancel(std::function<void()> fn) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_cancelled.load()) {
            const int id = m_nextId++;
            m_callbacks.emplace(id, std::move(fn));
            return id;
        }
    }
    fn();
    return 0;
}

// Both maps draw ids from one counter, so an id is in at most one of them and erasing from both is
// harmless. An unknown id removes nothing.
void KsCancelToken::removeOnCancel(int id) {
    std::lock_guard lock(m_mutex);
    m_callbacks.erase(id);
    m_force_callbacks.erase(id);
}

void KsCancelToken::throwIfCancelled() const {
    if (isCancelled())
        throw KsCancelledError(m_what);
}

KsCancelTokenPtr ksCurrentCancelToken() { return t_current; }

void ksSettleCancel(const KsCancelTokenPtr &token) {
    const QString what = token ? token->what() : QString();
    KsCancelToken::Check check = token ? token->takeAfterCancel() : KsCancelToken::Check();
    // Covers a null token, no check and a check already taken; past this point token is not null,
    // which the resume below relies on.
    if (!check)
        throw KsCancelledError(what);
    KsCancelToken::Outcome outcome = KsCancelToken::Outcome::Unchanged;
    {
        // The inner block ends this scope before the outcome is acted on, so the worker's own
        // token is current again by then.
        const KsCancelScope uncancelled(nullptr);
        outcome = check();
    }
    switch (outcome) {
    case KsCancelToken::Outcome::Unchanged:
        throw KsCancelledError(what);
    case KsCancelToken::Outcome::Settled:
        throw KsCancelSettledError(what);
    case KsCancelToken::Outcome::Landed:
        break;
    }
    ksLog().info(ksFormat(T_("The cancel came too late: %s had already been done"), what));
    token->resume();
}

// Must end on the thread that began it, since the destructor writes that thread's t_current.
KsCancelScope::KsCancelScope(KsCancelTokenPtr token) : m_previous(std::exchange(t_current, std::move(token))) {}

KsCancelScope::~KsCancelScope() { t_current = std::move(m_previous); }

KsOnCancel::KsOnCancel(KsCancelTokenPtr token, std::function<void()> fn) : m_token(std::move(token)) {
    if (m_token)
        m_id = m_token->onCancel(std::move(fn));
}

KsOnCancel::~KsOnCancel() {
    if (m_token && m_id)
        m_token->removeOnCancel(m_id);
}

KsCancelTokenPtr ksExchangeCurrentCancelToken(KsCancelTokenPtr token) {
    return std::exchange(t_current, std::move(token));
}

KsCancelTokenPtr ksMakeOperationToken(QString what) {
    auto token = std::make_shared<KsCancelToken>(std::move(what));
    std::lock_guard lock(operationsMutex());
    auto &list = operations();
    // Dropping ended operations here keeps the list from growing with each new one.
    std::erase_if(list, [](const std::weak_ptr<KsCancelToken> &w) { return w.expired(); });
    list.push_back(token);
    return token;
}

void ksCancelAllOperations() {
    const std::vector<KsCancelTokenPtr> live = liveOperations();
    // Outside the lock: a callback may make a token of its own.
    for (const KsCancelTokenPtr &t : live)
        if (!t->isCancelled())
            t->cancel();
    // A look at a server after a cancel ends too; for the rest a quit is
    // no second Cancel.
    ksEndServerLooks(live);
}

bool ksOperationsRun() {
    std::lock_guard lock(operationsMutex());
    // A copy of the token held anywhere counts as an operation that still runs.
    for (const auto &w : operations())
        if (!w.expired())
            return true;
    return false;
}

void ksLogCutRecoveries() {
    // What the worker logged before (where a stash holds the work) comes
    // first.
    ksDeliverPostedLog();
    static std::mutex reported_mutex;
    // Weak, because a shared pointer kept here would make ksOperationsRun() true for good.
    static std::vector<std::weak_ptr<KsCancelToken>> reported;
    for (const KsCancelTokenPtr &t : liveOperations()) {
        {
            std::lock_guard lock(reported_mutex);
            std::erase_if(reported, [](const std::weak_ptr<KsCancelToken> &w) { return w.expired(); });
            if (std::any_of(reported.begin(), reported.end(),
                            [&t](const std::weak_ptr<KsCancelToken> &w) { return w.lock() == t; }))
                continue;
            reported.push_back(t);
        }
        // One copy for all the tests and the text below, as the worker may change the step
        // meanwhile.
        const KsCancelToken::Recovery recovery = t->recovery();
        if (recovery.doing.isEmpty())
            ksLog().warning(ksFormat(T_("The quit cut %s short before it had ended"), t->what()));
        else if (recovery.finish.isEmpty())
            ksLog().warning(ksFormat(T_("The quit cut %s short while it was %s"), t->what(), recovery.doing));
        else
            ksLog().warning(ksFormat(T_("The quit cut %s short while it was %s; %s finishes it"), t->what(),
                                     recovery.doing, recovery.finish));
    }
}
