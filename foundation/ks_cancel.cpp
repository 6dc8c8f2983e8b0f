#include "foundation/ks_cancel.h"

#include <vector>

namespace {
thread_local KsCancelTokenPtr t_current;

std::mutex &operationsMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::weak_ptr<KsCancelToken>> &operations() {
    static std::vector<std::weak_ptr<KsCancelToken>> list;
    return list;
}
}  // namespace

void KsCancelToken::cancel() {
    if (m_cancelled.exchange(true))
        return;
    // Run under the lock: removeOnCancel waits for a running callback, so
    // what a callback ends is not destroyed under it.
    std::lock_guard lock(m_mutex);
    for (auto &entry : m_callbacks)
        entry.second();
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

void KsCancelToken::removeOnCancel(int id) {
    std::lock_guard lock(m_mutex);
    m_callbacks.erase(id);
}

void KsCancelToken::throwIfCancelled() const {
    if (isCancelled())
        throw KsCancelledError(m_what);
}

KsCancelTokenPtr ksCurrentCancelToken() { return t_current; }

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
    std::erase_if(list, [](const std::weak_ptr<KsCancelToken> &w) { return w.expired(); });
    list.push_back(token);
    return token;
}

void ksCancelAllOperations() {
    std::vector<KsCancelTokenPtr> live;
    {
        std::lock_guard lock(operationsMutex());
        for (const auto &w : operations())
            if (KsCancelTokenPtr t = w.lock())
                live.push_back(std::move(t));
    }
    // Outside the lock: a callback may make a token of its own.
    for (const KsCancelTokenPtr &t : live)
        t->cancel();
}
