/*
 * Keeps a process-wide list of the logins in use, each entry marked as keeping or answering, and a
 * per-thread stack of the same logins. The Keeping and Answering guards enter a login in both when
 * made and take it out when destroyed. The stack tells which key belongs to work started on the
 * current thread, while the list leads from a key back to its login on whatever thread a prompt is
 * handled. One mutex guards the list and the stored answers.
 */
#include "git/ks_git_held_login.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

enum class Use { keeping, answering };

struct InUse {
    KsGitHeldLogin *login;
    Use use;
};

std::mutex &heldMutex() {
    static std::mutex m;
    return m;
}
std::vector<InUse> &inUse() {
    static std::vector<InUse> list;
    return list;
}
// The logins this thread keeps or answers, the innermost last.
thread_local std::vector<KsGitHeldLogin *> t_on_this_thread;

std::atomic<quint64> &lastKey() {
    static std::atomic<quint64> last{0};
    return last;
}

void begin(KsGitHeldLogin *login, Use use) {
    t_on_this_thread.push_back(login);
    std::lock_guard lock(heldMutex());
    inUse().push_back({login, use});
}

void end(KsGitHeldLogin *login, Use use) {
    // Searched from the back, so that with nested guards on one login the innermost entry goes.
    // next(it).base() is the forward iterator to the element the reverse iterator points at.
    if (const auto it = std::find(t_on_this_thread.rbegin(), t_on_this_thread.rend(), login);
        it != t_on_this_thread.rend())
        t_on_this_thread.erase(std::next(it).base());
    std::lock_guard lock(heldMutex());
    auto &list = inUse();
    const auto it =
        std::find_if(list.rbegin(), list.rend(), [&](const InUse &u) { return u.login == login && u.use == use; });
    if (it != list.rend())
        list.erase(std::next(it).base());
}

// Under heldMutex.
KsGitHeldLogin *findInUse(const QString &key, Use use) {
    // A git started outside a guard has an empty key and must match no login.
    if (key.isEmpty())
        return nullptr;
    for (const InUse &u : inUse())
        if (u.use == use && u.login->key() == key)
            return u.login;
    return nullptr;
}

}  // namespace

// The count goes up before it is read, so the first key is "1"; no key is empty or shared by two
// logins of a run.
KsGitHeldLogin::KsGitHeldLogin(KsCancelTokenPtr operation)
    : m_operation(std::move(operation)), m_key(QString::number(++lastKey())) {}

KsGitHeldLogin::~KsGitHeldLogin() {
    // Leaving the list and clearing the answers happen under one lock, so a lookup on another
    // thread finds the login whole or not at all.
    std::lock_guard lock(heldMutex());
    std::erase_if(inUse(), [this](const InUse &u) { return u.login == this; });
    // Cleared before the memory is given back (a copy that a reply still
    // holds is its own).
    for (auto &[prompt, answer] : m_answers)
        answer.fill(u'\0');
}

KsGitHeldLogin::Keeping::Keeping(KsGitHeldLogin &login) : m_login(login) { begin(&m_login, Use::keeping); }
KsGitHeldLogin::Keeping::~Keeping() { end(&m_login, Use::keeping); }

KsGitHeldLogin::Answering::Answering(KsGitHeldLogin &login) : m_login(login) { begin(&m_login, Use::answering); }
KsGitHeldLogin::Answering::~Answering() { end(&m_login, Use::answering); }

QString KsGitHeldLogins::keyOnThisThread() {
    return t_on_this_thread.empty() ? QString() : t_on_this_thread.back()->key();
}

std::optional<QString> KsGitHeldLogins::answerFor(const QString &prompt, const QString &key) {
    std::lock_guard lock(heldMutex());
    const KsGitHeldLogin *login = findInUse(key, Use::answering);
    if (!login)
        return std::nullopt;
    const auto found = login->m_answers.find(prompt);
    if (found == login->m_answers.end())
        return std::nullopt;
    return found->second;
}

KsCancelTokenPtr KsGitHeldLogins::lookingFor(const QString &key) {
    std::lock_guard lock(heldMutex());
    const KsGitHeldLogin *login = findInUse(key, Use::answering);
    return login ? login->m_operation : nullptr;
}

void KsGitHeldLogins::keep(const QString &prompt, const QString &answer, const QString &key) {
    std::lock_guard lock(heldMutex());
    // A second answer to the same prompt replaces the first.
    if (KsGitHeldLogin *login = findInUse(key, Use::keeping))
        // A copy of its own, which the end clears.
        login->m_answers[prompt] = QString(answer.constData(), answer.size());
}
