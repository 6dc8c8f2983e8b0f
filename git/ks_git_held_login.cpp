#include "git/ks_git_held_login.h"

#include <algorithm>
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
// The newest last: a look runs after the git it looks for has ended.
std::vector<InUse> &inUse() {
    static std::vector<InUse> list;
    return list;
}

void begin(KsGitHeldLogin *login, Use use) {
    std::lock_guard lock(heldMutex());
    inUse().push_back({login, use});
}

void end(KsGitHeldLogin *login, Use use) {
    std::lock_guard lock(heldMutex());
    auto &list = inUse();
    const auto it =
        std::find_if(list.rbegin(), list.rend(), [&](const InUse &u) { return u.login == login && u.use == use; });
    if (it != list.rend())
        list.erase(std::next(it).base());
}

}  // namespace

KsGitHeldLogin::KsGitHeldLogin(KsCancelTokenPtr operation) : m_operation(std::move(operation)) {}

KsGitHeldLogin::~KsGitHeldLogin() {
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

std::optional<QString> KsGitHeldLogins::answerFor(const QString &prompt) {
    std::lock_guard lock(heldMutex());
    for (auto it = inUse().rbegin(); it != inUse().rend(); ++it) {
        if (it->use != Use::answering)
            continue;
        const auto found = it->login->m_answers.find(prompt);
        if (found != it->login->m_answers.end())
            return found->second;
    }
    return std::nullopt;
}

KsCancelTokenPtr KsGitHeldLogins::lookingFor() {
    std::lock_guard lock(heldMutex());
    for (auto it = inUse().rbegin(); it != inUse().rend(); ++it)
        if (it->use == Use::answering)
            return it->login->m_operation;
    return nullptr;
}

void KsGitHeldLogins::keep(const QString &prompt, const QString &answer) {
    std::lock_guard lock(heldMutex());
    for (auto it = inUse().rbegin(); it != inUse().rend(); ++it)
        if (it->use == Use::keeping) {
            // A copy of its own, which the end clears.
            it->login->m_answers[prompt] = QString(answer.constData(), answer.size());
            return;
        }
}
