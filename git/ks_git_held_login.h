#pragma once
// The login an operation's git was given, held for the look at the server
// after that operation is cancelled: the look's git asks what the
// operation's git asked, and is answered from memory instead of asking the
// user a second time. The answers live in memory only, for as long as the
// operation's routine keeps the object; they are never logged, written
// down, or handed to a process other than through the callback channel's
// reply.
//
// Each login is the operation's own: the git started on the thread that
// keeps or answers it carries the login's key (KS_GIT_CALLBACK_LOGIN) to
// its prompts, and only a prompt with that key is kept in it or answered
// from it. Another operation's git that asks the same prompt is asked as
// usual.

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

    // What the operation's gits carry to their prompts.
    const QString &key() const { return m_key; }

private:
    friend class KsGitHeldLogins;
    KsCancelTokenPtr m_operation;
    QString m_key;
    // prompt -> answer
    std::map<QString, QString> m_answers;
};

// What the prompt answering asks of the logins held now. Any thread; key
// is what the git that asked carries (empty: none).
class KsGitHeldLogins {
public:
    // The key of the login kept or answered on the calling thread now (the
    // innermost), empty for none: the git started here carries it.
    static QString keyOnThisThread();
    // The answer the look of the login of this key gets for this prompt, if
    // one was given to that operation's git before.
    static std::optional<QString> answerFor(const QString &prompt, const QString &key);
    // The operation whose look the git of this key runs for, null for none.
    static KsCancelTokenPtr lookingFor(const QString &key);
    // Keeps the answer given to the prompt of the git of this key, while
    // that operation's git runs.
    static void keep(const QString &prompt, const QString &answer, const QString &key);
};
