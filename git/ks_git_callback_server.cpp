/*
 * Answers git's callback requests on a thread of its own and builds the environment that leads git
 * to it. The transport passes each request to dispatch(), which picks the registered handler and
 * encodes its result as the reply. An editor handler returns its result directly, while a login
 * request blocks the server thread in askpass() until an answer arrives, possibly from another
 * thread. Both sides of a login meet in one shared slot, where request ids keep late answers apart
 * from current ones. start() must come before the channel's address is used, and the free
 * functions at the end work on one server for the process.
 */
#include "git/ks_git_callback_server.h"

#include "git/ks_git_callback_protocol.h"
#include "git/ks_git_project.h"

#include "foundation/ks_app.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

// The meeting point of askpass() and the replies it hands out. It is held by shared_ptr because a
// handler may keep a reply longer than the server lives. The mutex guards all the fields, and the
// condition wakes the server thread on an answer or on shutdown.
struct KsGitCallbackReply::Slot {
    std::mutex mutex;
    std::condition_variable cond;
    std::uint64_t last_id = 0;
    std::uint64_t waiting_id = 0;  // the askpass request waiting; 0: none
    bool answered = false;
    bool stopping = false;
    int code = ks_git_callback_not_answered;
    QString value;

    // id 0 answers whichever request waits. An answer for a request that no
    // longer waits is dropped, so it can never answer a later prompt.
    void answer(std::uint64_t id, int answer_code, const QString &answer_value) {
        std::lock_guard lock(mutex);
        // The first answer wins, since answered stays set until askpass() has read it. With
        // request 5 waiting, an answer with id 4 is dropped, while id 5 or id 0 is accepted.
        if (waiting_id == 0 || answered || (id != 0 && id != waiting_id))
            return;
        code = answer_code;
        value = answer_value;
        answered = true;
        cond.notify_all();
    }
};

// After send() the slot pointer is null and nothing happens here. If the request has ended in the
// meantime, answer() drops this one because the id no longer matches.
KsGitCallbackReply::~KsGitCallbackReply() {
    if (m_slot)
        m_slot->answer(m_id, ks_git_callback_not_answered, QString());
}

bool KsGitCallbackReply::wanted() const {
    if (!m_slot)
        return false;
    std::lock_guard lock(m_slot->mutex);
    // Ids start at 1, so once askpass() has set waiting_id back to 0 no reply can match it.
    return m_slot->waiting_id == m_id && !m_slot->answered;
}

void KsGitCallbackReply::send(int code, const QString &value) {
    if (!m_slot)
        return;
    m_slot->answer(m_id, code, value);
    // Letting go of the slot makes a second send() and the destructor do nothing.
    m_slot.reset();
}

class KsGitCallbackServer::Log : public KsGitCallbackLog {
public:
    void log(KsGitCallbackLogLevel level, const char *format, const std::vector<KsGitCallbackLogArg> &args) override {
        KsFmtArgs values;
        for (const KsGitCallbackLogArg &arg : args)
            values.push_back(arg.is_number ? ksFmtValue(arg.number) : ksFmtValue(QString::fromUtf8(arg.text)));
        // The format is translated before the values go in, because the catalogue is looked up by
        // the text with its placeholders.
        const QString line = ksFormatList(T_(format), values);
        if (level == KsGitCallbackLogLevel::Error)
            ksLog().error(line);
        else
            ksLog().info(line);
    }
};

class KsGitCallbackServer::Dispatcher : public KsGitCallbackDispatcher {
public:
    explicit Dispatcher(KsGitCallbackServer &server) : m_server(server) {}
    std::string dispatch(const std::string &request) override { return m_server.dispatch(request); }
    // Without this override the base class would drop still_waits, and a login whose program has
    // gone would hold the thread until the time limit.
    std::string dispatchWhile(const std::string &request, const std::function<bool()> &still_waits) override {
        return m_server.dispatch(request, still_waits);
    }

private:
    KsGitCallbackServer &m_server;
};

KsGitCallbackServer::KsGitCallbackServer() : KsGitCallbackServer(Options{}) {}

// The limit is copied into an atomic so that setAskpassLimit() can change it while the server
// thread runs. Reading it from m_options is valid here because that member is declared, and so
// initialised, first.
KsGitCallbackServer::KsGitCallbackServer(Options options)
    : m_options(std::move(options)),
      m_log(std::make_unique<Log>()),
      m_dispatcher(std::make_unique<Dispatcher>(*this)),
      m_reply_slot(std::make_shared<KsGitCallbackReply::Slot>()),
      m_askpass_limit_ms(m_options.askpass_limit.count()) {}

// askpass() reads the limit once, after its handler has returned; a login already being waited for
// keeps its old deadline.
void KsGitCallbackServer::setAskpassLimit(std::chrono::milliseconds limit) { m_askpass_limit_ms = limit.count(); }

KsGitCallbackServer::~KsGitCallbackServer() {
    // The thread exists only if start() succeeded. The transport is told to stop first, so that
    // serve() takes no further work; then the flag releases a login that is still waiting, which
    // would otherwise hold up join() until its limit. The join must finish before the members go,
    // because the thread uses the transport, the dispatcher and the handlers.
    if (m_thread.joinable()) {
        m_transport->stop();
        {
            std::lock_guard lock(m_reply_slot->mutex);
            m_reply_slot->stopping = true;
        }
        m_reply_slot->cond.notify_all();
        m_thread.join();
    }
}

bool KsGitCallbackServer::start() {
    // The transport stays set even when open() fails, so a second start() throws in that case too.
    if (m_transport)
        throw KsError(QStringLiteral("KsGitCallbackServer started twice"));
    KsGitCallbackTransportOptions options;
    options.temp_folder =
        QFile::encodeName(m_options.temp_folder.isEmpty() ? QDir::tempPath() : m_options.temp_folder).toStdString();
    m_transport = ksMakeGitCallbackTransport(*m_log, options);
    if (!m_transport->open())
        return false;
    m_thread = std::thread([this] {
        // An exception that left the thread function would end the whole process. Here it is
        // logged and only the thread ends.
        try {
            m_transport->serve(*m_dispatcher);
        } catch (...) {
            ksLog().exception(QStringLiteral("The git callback server failed"));
        }
    });
    return true;
}

QString KsGitCallbackServer::channel() const {
    return m_transport ? QFile::decodeName(QByteArray::fromStdString(m_transport->address())) : QString();
}

QStringList KsGitCallbackServer::channelPaths() const {
    QStringList out;
    if (m_transport)
        for (const std::string &path : m_transport->pathsToRemove())
            out.append(QFile::decodeName(QByteArray::fromStdString(path)));
    return out;
}

void KsGitCallbackServer::removeLeftovers() {
    if (m_transport)
        m_transport->removeLeftovers();
}

void KsGitCallbackServer::setCallbackCredentialsHandler(KsGitCredentialsHandler handler) {
    // An empty handler is stored as null, which dispatch() treats as none registered. A filled one
    // is shared, so replacing it while a call is running does not destroy the function being
    // called.
    auto held = handler ? std::make_shared<const KsGitCredentialsHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(m_handlers_mutex);
    m_credentials_handler = std::move(held);
}

void KsGitCallbackServer::setCallbackRebaseSequenceHandler(KsGitEditorHandler handler) {
    auto held = handler ? std::make_shared<const KsGitEditorHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(m_handlers_mutex);
    m_sequence_handler = std::move(held);
}

void KsGitCallbackServer::setCallbackRebaseEditorHandler(KsGitEditorHandler handler) {
    auto held = handler ? std::make_shared<const KsGitEditorHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(m_handlers_mutex);
    m_editor_handler = std::move(held);
}

// Id 0 fits whichever login is waiting; with none waiting the answer is dropped.
void KsGitCallbackServer::setReply(int code, const QString &value) { m_reply_slot->answer(0, code, value); }

// Opens the slot for a new request, calls the handler, then blocks until there is an answer, a
// shutdown, a program that has gone, or the time limit. There is a single slot, so two calls must
// not overlap; serving one request at a time ensures that.
std::string KsGitCallbackServer::askpass(const QString &prompt, const QString &login,
                                         const KsGitCredentialsHandler &handler,
                                         const std::function<bool()> &still_waits) {
    KsGitCallbackReply::Slot &slot = *m_reply_slot;
    std::uint64_t id = 0;
    {
        // The slot must be ready before the handler runs, because the handler may answer at once.
        // The lock must also be released by then, since send() takes the same mutex.
        std::lock_guard lock(slot.mutex);
        id = ++slot.last_id;
        slot.waiting_id = id;
        slot.answered = false;
        slot.value.clear();
    }
    {
        // The constructor is private and open to this class as a friend; std::make_shared could
        // not reach it.
        KsGitCallbackReplyPtr reply(new KsGitCallbackReply(m_reply_slot, id, login));
        try {
            handler(prompt, reply);
        } catch (...) {
            ksLog().exception(ksFormat("The git callback handler for %r failed", ks_git_callback_askpass));
            // Sent explicitly because the handler may have stored a copy of the reply before it
            // threw, and that copy would keep the destructor from answering.
            reply->send(ks_git_callback_not_answered, QString());
        }
        // Our reference goes here: a handler that kept none has answered
        // "not answered" by now.
    }
    std::unique_lock lock(slot.mutex);
    const std::chrono::milliseconds limit(m_askpass_limit_ms.load());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A program that has gone (its git was ended) waits for nothing: its
    // login is given up, and an answer that comes later is dropped.
    bool gone = false;
    const auto done = [&] { return slot.answered || slot.stopping; };
    while (!done() && !gone && std::chrono::steady_clock::now() < deadline) {
        // Wakes at once for an answer or a shutdown, otherwise after 100 ms to ask whether the
        // program still waits. With 30 ms left before the deadline, it sleeps only those 30.
        slot.cond.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)),
                             done);
        if (!done() && still_waits) {
            // The check is made without the lock so that an answer can come in meanwhile. If one
            // does, it is still used below, even when the program turns out to have gone.
            lock.unlock();
            gone = !still_waits();
            lock.lock();
        }
    }
    // Only a real timeout is logged, not a shutdown or a program that has gone. The default limit
    // of 600000 ms is shown as 600 seconds.
    if (!done() && !gone)
        ksLog().error(ksFormat(T_("The login prompt got no answer within %d seconds; git is told there is none"),
                               int(limit.count() / 1000)));
    // The answer is copied out before the slot is cleared, all under one lock. From then on
    // wanted() is false and late answers find no request.
    const int code = slot.answered ? slot.code : ks_git_callback_not_answered;
    const std::string value = slot.answered ? slot.value.toStdString() : std::string();
    slot.waiting_id = 0;
    slot.answered = false;
    slot.value.clear();
    return ksGitCallbackEncodeReply(code, value);
}

std::string KsGitCallbackServer::dispatch(const std::string &request, const std::function<bool()> &still_waits) {
    const auto [facility_bytes, parameter_bytes] = ksGitCallbackSplitAtNul(request);
    const QString facility = QString::fromStdString(facility_bytes);
    const QString parameter = QString::fromStdString(parameter_bytes);
    std::shared_ptr<const KsGitCredentialsHandler> credentials;
    std::shared_ptr<const KsGitEditorHandler> editor;
    {
        // Only the pointers are copied under the lock. The handler runs after it is released, so a
        // slow one does not block the setters, and a handler may itself register another.
        std::lock_guard lock(m_handlers_mutex);
        credentials = m_credentials_handler;
        if (facility_bytes == ks_git_callback_sequence_editor)
            editor = m_sequence_handler;
        else if (facility_bytes == ks_git_callback_editor)
            editor = m_editor_handler;
    }
    if (facility_bytes == ks_git_callback_askpass && credentials)
        return askpass(parameter, QString(), *credentials, still_waits);
    if (facility_bytes == ks_git_callback_askpass_for && credentials) {
        // The parameter holds a second pair: "key", NUL, "prompt" gives the login "key" and the
        // prompt "prompt".
        const auto [login, prompt] = ksGitCallbackSplitAtNul(parameter_bytes);
        return askpass(QString::fromStdString(prompt), QString::fromStdString(login), *credentials, still_waits);
    }
    if (editor) {
        // The handler runs on the server thread, so no other request is served until it returns.
        // If it throws, git's program still gets a reply, with the error text as its value.
        try {
            const auto [code, value] = (*editor)(parameter);
            return ksGitCallbackEncodeReply(code, value.toStdString());
        } catch (...) {
            ksLog().exception(ksFormat("The git callback handler for %r failed", facility));
            return ksGitCallbackEncodeReply(ks_git_callback_not_answered,
                                            ksFormat("Error: failed to handle facility %r", facility).toStdString());
        }
    }
    // Reached for an unknown facility and also for a known one that has no handler registered.
    return ksGitCallbackEncodeReply(ks_git_callback_not_answered,
                                    ksFormat("Error: server does not support facility %r", facility).toStdString());
}

QMap<QString, QString> ksGitCallbackEnvironment(const QString &app_dir, const QString &channel,
                                                const QProcessEnvironment &process_env) {
    QString program;
    if constexpr (ks_platform::isWindows()) {
        program = QDir(app_dir).filePath(QStringLiteral("scm-kestrum-git-callback.exe"));
        // A missing .exe is logged only as information, because the .cmd file is tried next; the
        // check below reports an error if that is missing too.
        if (!QFileInfo(program).isFile()) {
            ksLog().info(ksFormat(T_("Cannot find %s"), QDir::toNativeSeparators(program)));
            program = QDir(app_dir).filePath(QStringLiteral("scm_kestrum_git_callback.cmd"));
        }
        program = QDir::toNativeSeparators(program);
    } else {
        program = QDir(app_dir).filePath(QStringLiteral("scm-kestrum-git-callback"));
    }
    if (!QFileInfo(program).isFile()) {
        ksLog().error(ksFormat(T_("Cannot find %s"), program));
        return {};
    }
    QMap<QString, QString> env;
    const QString askpass_name = QStringLiteral("GIT_ASKPASS");
    // Being set is what counts: a GIT_ASKPASS with an empty value is also left alone.
    if (process_env.contains(askpass_name)) {
        ksLog().info(ksFormat(T_("Using user's GIT_ASKPASS program %s"), process_env.value(askpass_name)));
    } else {
        // Git runs its askpass program without a shell, the prompt as the
        // only argument: the bare path, which the program takes as askpass.
        env.insert(askpass_name, program);
        ksLog().info(T_("Using Kestrum's GIT_ASKPASS program"));
    }
    // The editors are run through the shell with the file added.
    const QString quoted = QString::fromStdString(ksGitCallbackShellQuote(program.toStdString()));
    // Quoting keeps a path with spaces in one piece: '/opt/my app/scm-kestrum-git-callback'
    // sequence-editor. The word after it tells the program which facility to ask for.
    env.insert(QStringLiteral("GIT_SEQUENCE_EDITOR"), quoted + QStringLiteral(" sequence-editor"));
    env.insert(QStringLiteral("GIT_EDITOR"), quoted + QStringLiteral(" editor"));
    env.insert(QString::fromLatin1(ks_git_callback_channel_variable), channel);
    ksLog().info(T_("Setup Kestrum's GIT callback program"));
    return env;
}

void ksGitCallbackRemoveAtEnd(KsApp *app, KsGitCallbackServer *server) {
    // The leftovers first: the folder goes only once it is empty.
    app->cleanup_steps.push_back([server] { server->removeLeftovers(); });
    // The paths are read once, now, so the server must already be started; before that the list is
    // empty.
    app->all_temp_files << server->channelPaths();
}

namespace {
// Null until initCallbackServer() has run. The free setters below do nothing before then, so a
// handler registered too early is lost.
KsGitCallbackServer *s_server = nullptr;
}  // namespace

KsGitCallbackServer *ksGitCallbackServer() { return s_server; }

void initCallbackServer(KsApp *app) {
    if (s_server)
        throw KsError(QStringLiteral("Cannot call initCallbackServer twice"));
    // Lives as long as the process; its thread is never stopped.
    s_server = new KsGitCallbackServer;
    if (s_server->start() && app)
        ksGitCallbackRemoveAtEnd(app, s_server);
    // This must follow start(), which creates the transport that channel() asks for its address.
    // The assignment replaces whatever the map held before.
    git_extra_environ() = ksGitCallbackEnvironment(ks_platform::getAppDir(), s_server->channel(),
                                                   QProcessEnvironment::systemEnvironment());
}

void setCallbackCredentialsHandler(KsGitCredentialsHandler handler) {
    if (s_server)
        s_server->setCallbackCredentialsHandler(std::move(handler));
}

void setCallbackRebaseSequenceHandler(KsGitEditorHandler handler) {
    if (s_server)
        s_server->setCallbackRebaseSequenceHandler(std::move(handler));
}

void setCallbackRebaseEditorHandler(KsGitEditorHandler handler) {
    if (s_server)
        s_server->setCallbackRebaseEditorHandler(std::move(handler));
}

void setCallbackReply(int code, const QString &value) {
    if (s_server)
        s_server->setReply(code, value);
}
