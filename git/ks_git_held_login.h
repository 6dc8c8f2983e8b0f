#pragma once
// The login an operation's git was given, held for the look at the server
// after that operation is cancelled: the look's git asks what the
// operation's git asked, and is answered from memory instead of asking the
// user a second time. The answers live in memory only, for as long as the
// operation's routine keeps the object; they are never logged, written
// down, or handed to a process other than through the callback channel's
// reply.

#include "foundation/ks_cancel.h"

#include <QString>

#include <map>
#include <optional>

class KsGitHeldLogin {
public:
    // operation: the token the look is made for.
    explicit KsGitHeldLogin(KsCancelTokenPtr operation);
    ~KsGitHeldLogin();
    KsGitHeldLogin(const KsGitHeldLogin &) = delete;
    KsGitHeldLogin &operator=(const KsGitHeldLogin &) = delete;

    // On the thread that runs the operation's git, for as long as it runs:
    // the answers given to git's prompts meanwhile are kept.
    class Keeping {
    public:
        explicit Keeping(KsGitHeldLogin &login);
        ~Keeping();
        Keeping(const Keeping &) = delete;
        Keeping &operator=(const Keeping &) = delete;

    private:
        KsGitHeldLogin &m_login;
    };
    // On the thread that looks at the server, for as long as it looks: a
    // prompt that was answered before gets the same answer, and one that
    // was not is the look's to ask the user.
    class Answering {
    public:
        explicit Answering(KsGitHeldLogin &login);
        ~Answering();
        Answering(const Answering &) = delete;
        Answering &operator=(const Answering &) = delete;

    private:
        KsGitHeldLogin &m_login;
    };

private:
    friend class KsGitHeldLogins;
    KsCancelTokenPtr m_operation;
    // prompt -> answer
    std::map<QString, QString> m_answers;
};

// What the prompt answering asks of the logins held now. Any thread.
class KsGitHeldLogins {
public:
    // The answer a look gets for this prompt, if one was given before.
    static std::optional<QString> answerFor(const QString &prompt);
    // The operation whose look asks now, null while none does.
    static KsCancelTokenPtr lookingFor();
    // Keeps the answer given to the prompt while an operation's git runs.
    static void keep(const QString &prompt, const QString &answer);
};
