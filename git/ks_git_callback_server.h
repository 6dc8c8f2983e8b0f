#pragma once
// The git callback server: a thread of its own that answers the requests of
// the callback program, which git runs as its askpass program, sequence
// editor and editor. One request is served at a time; each facility goes to
// the handler registered for it.

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class KsApp;
class KsGitCallbackTransport;
class KsGitCallbackServer;

// The answer to one askpass request. The first send() counts; a reply that
// is dropped unanswered (a handler that failed, a prompt that never ran, a
// window closed) answers "not answered" itself, so git and the program
// never wait for good.
class KsGitCallbackReply {
public:
    ~KsGitCallbackReply();
    KsGitCallbackReply(const KsGitCallbackReply &) = delete;
    KsGitCallbackReply &operator=(const KsGitCallbackReply &) = delete;
    void send(int code, const QString &value);
    // Whether the request still waits for this answer: false once answered,
    // and once the program that asked has gone or git was told there is
    // none. Whatever asks the user stops asking then. Any thread.
    bool wanted() const;
    // The held login that the git which asked carries, empty for none.
    const QString &login() const { return m_login; }

    struct Slot;

private:
    friend class KsGitCallbackServer;
    KsGitCallbackReply(std::shared_ptr<Slot> slot, std::uint64_t id, QString login)
        : m_slot(std::move(slot)), m_id(id), m_login(std::move(login)) {}
    std::shared_ptr<Slot> m_slot;
    std::uint64_t m_id;
    QString m_login;
};
using KsGitCallbackReplyPtr = std::shared_ptr<KsGitCallbackReply>;

// Called on the server thread with git's prompt. It returns at once and
// keeps the reply until it answers, from any thread.
using KsGitCredentialsHandler = std::function<void(const QString &prompt, KsGitCallbackReplyPtr reply)>;
// Called on the server thread with the file to edit; rewrites it and
// answers (code, value).
using KsGitEditorHandler = std::function<std::pair<int, QString>(const QString &filename)>;

class KsGitCallbackServer {
public:
    struct Options {
        // Where the POSIX channel's folder is made (empty: the system's
        // temporary folder).
        QString temp_folder;
        // How long a login prompt may stay unanswered before git is told
        // that there is no answer: nothing may wait for good.
        std::chrono::milliseconds askpass_limit = std::chrono::minutes(10);
    };
    KsGitCallbackServer();
    explicit KsGitCallbackServer(Options options);
    // Stops the thread and removes the channel.
    ~KsGitCallbackServer();
    KsGitCallbackServer(const KsGitCallbackServer &) = delete;
    KsGitCallbackServer &operator=(const KsGitCallbackServer &) = delete;

    // Makes the channel and starts the thread; false (logged) when the
    // channel cannot be made: the thread then serves nothing.
    bool start();
    // What the callback program finds the channel by (empty before start).
    QString channel() const;
    // What to remove when the application ends.
    QStringList channelPaths() const;
    // Removes what callback programs left in the channel (a program ended
    // by a signal leaves its reply FIFO); run before the channel's paths
    // go. Any thread.
    void removeLeftovers();

    void setCallbackCredentialsHandler(KsGitCredentialsHandler handler);
    void setCallbackRebaseSequenceHandler(KsGitEditorHandler handler);
    void setCallbackRebaseEditorHandler(KsGitEditorHandler handler);
    // Answers the askpass request that is waiting, if any.
    void setReply(int code, const QString &value);
    void setAskpassLimit(std::chrono::milliseconds limit);

    // The server thread's work: one request message in, one reply
    // message out. still_waits, when given, tells whether the program that
    // asked still waits; a login it no longer waits for is given up.
    std::string dispatch(const std::string &request, const std::function<bool()> &still_waits = {});

private:
    class Dispatcher;
    class Log;
    std::string askpass(const QString &prompt, const QString &login, const KsGitCredentialsHandler &handler,
                        const std::function<bool()> &still_waits);

    Options m_options;
    std::unique_ptr<Log> m_log;
    std::unique_ptr<Dispatcher> m_dispatcher;
    std::unique_ptr<KsGitCallbackTransport> m_transport;
    std::thread m_thread;

    mutable std::mutex m_handlers_mutex;
    std::shared_ptr<const KsGitCredentialsHandler> m_credentials_handler;
    std::shared_ptr<const KsGitEditorHandler> m_sequence_handler;
    std::shared_ptr<const KsGitEditorHandler> m_editor_handler;

    std::shared_ptr<KsGitCallbackReply::Slot> m_reply_slot;
    std::atomic<std::chrono::milliseconds::rep> m_askpass_limit_ms;
};

// The environment that points git at the callback program in app_dir for
// the channel, logging what it chose. Empty when the program is missing.
// A GIT_ASKPASS of the user's own (in process_env) is kept.
QMap<QString, QString> ksGitCallbackEnvironment(const QString &app_dir, const QString &channel,
                                                const QProcessEnvironment &process_env);

// Has the application remove the server's channel when it ends; the
// server must live as long as the application.
void ksGitCallbackRemoveAtEnd(KsApp *app, KsGitCallbackServer *server);

// The process's callback server, once initCallbackServer has run.
KsGitCallbackServer *ksGitCallbackServer();

// GUI thread, once: makes and starts the process's server and fills
// git_extra_environ.
void initCallbackServer(KsApp *app);
void setCallbackCredentialsHandler(KsGitCredentialsHandler handler);
void setCallbackRebaseSequenceHandler(KsGitEditorHandler handler);
void setCallbackRebaseEditorHandler(KsGitEditorHandler handler);
void setCallbackReply(int code, const QString &value);
