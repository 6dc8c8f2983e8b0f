#include "svn/ks_svn_client.h"
#include "svn/ks_svn_library.h"

#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <svn_auth.h>
#include <svn_config.h>
#include <svn_dirent_uri.h>
#include <svn_dso.h>
#include <svn_path.h>
#include <svn_pools.h>
#include <svn_utf.h>
#include <svn_version.h>

#include <apr_general.h>

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

apr_pool_t *g_process_pool = nullptr;

// The library's own test (svn_path_is_url) wants a pool-free C string.
bool looksLikeUrl(const QByteArray &utf8) { return svn_path_is_url(utf8.constData()); }

}  // namespace

namespace {

void initialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (apr_initialize() != APR_SUCCESS)
            throw KsSvnError(QStringLiteral("Cannot initialise APR"), {});
        if (svn_error_t *err = svn_dso_initialize2())
            ks_svn::throwError(err);
        g_process_pool = svn_pool_create(nullptr);
        // Paths and messages in and out of the library are UTF-8.
        svn_utf_initialize2(FALSE, g_process_pool);
        // A broken assertion inside the library becomes an error of the
        // request instead of ending the process.
        svn_error_set_malfunction_handler(svn_error_raise_on_malfunction);
    });
}

}  // namespace

// Errors.

namespace ks_svn {

KsSvnError errorFrom(svn_error_t *err) {
    std::vector<std::pair<QString, int>> details;
    for (svn_error_t *e = svn_error_purge_tracing(err); e; e = e->child) {
        char buf[512];
        const char *msg = e->message ? e->message : svn_strerror(e->apr_err, buf, sizeof buf);
        details.emplace_back(QString::fromUtf8(msg), int(e->apr_err));
    }
    svn_error_clear(err);
    QString main = details.empty() ? QStringLiteral("Unknown Subversion error") : details.front().first;
    return KsSvnError(main, std::move(details));
}

void throwError(svn_error_t *err) { throw errorFrom(err); }

}  // namespace ks_svn

// Canonical paths and URLs.

namespace {

std::pair<QByteArray, bool> canonicalText(const QString &path_or_url) {
    initialiseLibrary();
    if (path_or_url.isEmpty())
        throw KsSvnError(QStringLiteral("Empty path"), {});
    if (path_or_url.contains(QChar(0)))
        throw KsSvnError(ksFormat("Path holds a NUL character: %r", path_or_url), {});
    ks_svn::Pool pool(g_process_pool);
    QByteArray utf8 = path_or_url.toUtf8();
    if (looksLikeUrl(utf8)) {
        // As typed by a person: non-ASCII characters and blanks escaped,
        // existing escapes kept.
        const char *uri = svn_path_uri_autoescape(svn_path_uri_from_iri(utf8.constData(), pool), pool);
        const char *canonical = nullptr;
        if (svn_error_t *err = svn_uri_canonicalize_safe(&canonical, nullptr, uri, pool, pool))
            ks_svn::throwError(err);
        return {QByteArray(canonical), true};
    }
    QString absolute = QDir::cleanPath(QFileInfo(path_or_url).absoluteFilePath());
    QByteArray native = QDir::fromNativeSeparators(absolute).toUtf8();
    const char *internal = nullptr;
    if (svn_error_t *err = svn_dirent_internal_style_safe(&internal, nullptr, native.constData(), pool, pool))
        ks_svn::throwError(err);
    const char *canonical = nullptr;
    if (svn_error_t *err = svn_dirent_canonicalize_safe(&canonical, nullptr, internal, pool, pool))
        ks_svn::throwError(err);
    return {QByteArray(canonical), false};
}

QByteArray urlWithComponents(const QByteArray &url, const QString &relpath) {
    initialiseLibrary();
    ks_svn::Pool pool(g_process_pool);
    const char *joined = url.constData();
    for (const QString &part : relpath.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        joined = svn_path_url_add_component2(joined, part.toUtf8().constData(), pool);
    }
    return QByteArray(joined);
}

QString urlDecodedText(const QString &url) {
    initialiseLibrary();
    ks_svn::Pool pool(g_process_pool);
    return QString::fromUtf8(svn_path_uri_decode(url.toUtf8().constData(), pool));
}

}  // namespace

// The client.

namespace {

// The answer to the library's question whether a password may be written to
// disk in plain text: never.
svn_error_t *refusePlaintext(svn_boolean_t *may_save_plaintext, const char *, void *, apr_pool_t *) {
    *may_save_plaintext = FALSE;
    return SVN_NO_ERROR;
}

void forbidPlaintextInSection(svn_config_t *servers, const char *section) {
    svn_config_set(servers, section, SVN_CONFIG_OPTION_STORE_PLAINTEXT_PASSWORDS, "no");
    svn_config_set(servers, section, SVN_CONFIG_OPTION_STORE_SSL_CLIENT_CERT_PP_PLAINTEXT, "no");
}

// Every server group may set its own value; [groups] itself only names them.
svn_boolean_t forbidPlaintextInGroup(const char *name, void *baton, apr_pool_t *) {
    if (std::strcmp(name, SVN_CONFIG_SECTION_GROUPS) != 0)
        forbidPlaintextInSection(static_cast<svn_config_t *>(baton), name);
    return TRUE;
}

}  // namespace

namespace ks_svn {

svn_error_t *callbackFailure(const char *what) {
    QString message;
    try {
        throw;
    } catch (const KsError &e) {
        message = e.message();
    } catch (const std::exception &e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("unknown failure");
    }
    try {
        ksLog().exception(ksFormat("Subversion %s callback failed", what));
    } catch (...) {
    }
    return svn_error_createf(SVN_ERR_BASE, nullptr, "%s callback failed: %s", what, message.toUtf8().constData());
}

}  // namespace ks_svn

namespace {

svn_error_t *simplePrompt(svn_auth_cred_simple_t **cred, void *baton, const char *realm, const char *username,
                          svn_boolean_t may_save, apr_pool_t *pool) {
    auto *d = static_cast<ks_svn::ClientState *>(baton);
    try {
        const QString realm_text = QString::fromUtf8(realm ? realm : "");
        QString proposed = QString::fromUtf8(username ? username : "");
        // Asked again within one request: the last answer was refused. The
        // library proposes no name then; the one typed is kept.
        const bool refused = d->last_login && d->last_login->first == realm_text;
        if (refused && proposed.isEmpty())
            proposed = d->last_login->second;
        KsSvnLoginAnswer answer;
        if (d->callbacks.login)
            answer = d->callbacks.login(realm_text, proposed, bool(may_save), refused);
        if (!answer.ok) {
            // A cancelled login ends the request at once, with one clear
            // reason instead of the library's authentication failures.
            *cred = nullptr;
            return svn_error_createf(SVN_ERR_CANCELLED, nullptr, "Login cancelled: %s", d->operation);
        }
        d->last_login.emplace(realm_text, answer.username);
        auto *c = static_cast<svn_auth_cred_simple_t *>(apr_pcalloc(pool, sizeof(svn_auth_cred_simple_t)));
        c->username = apr_pstrdup(pool, answer.username.toUtf8().constData());
        QByteArray password = answer.password.toUtf8();
        c->password = apr_pstrdup(pool, password.constData());
        password.fill('\0');
        c->may_save = (answer.save && may_save) ? TRUE : FALSE;
        *cred = c;
        return SVN_NO_ERROR;
    } catch (...) {
        return ks_svn::callbackFailure("login");
    }
}

svn_error_t *trustPrompt(svn_auth_cred_ssl_server_trust_t **cred, void *baton, const char *realm, apr_uint32_t failures,
                         const svn_auth_ssl_server_cert_info_t *cert, svn_boolean_t may_save, apr_pool_t *pool) {
    auto *d = static_cast<ks_svn::ClientState *>(baton);
    try {
        KsSvnTrustInfo info;
        auto text = [](const char *s) { return QString::fromUtf8(s ? s : ""); };
        info.hostname = text(cert->hostname);
        info.finger_print = text(cert->fingerprint);
        info.valid_from = text(cert->valid_from);
        info.valid_until = text(cert->valid_until);
        info.issuer_dname = text(cert->issuer_dname);
        info.realm = text(realm);
        info.failures = failures;
        KsSvnTrustAnswer answer;
        if (d->callbacks.trust)
            answer = d->callbacks.trust(info);
        if (!answer.ok) {
            *cred = nullptr;
            return SVN_NO_ERROR;
        }
        auto *c = static_cast<svn_auth_cred_ssl_server_trust_t *>(
            apr_pcalloc(pool, sizeof(svn_auth_cred_ssl_server_trust_t)));
        c->accepted_failures = answer.accepted_failures;
        c->may_save = (answer.save && may_save) ? TRUE : FALSE;
        *cred = c;
        return SVN_NO_ERROR;
    } catch (...) {
        return ks_svn::callbackFailure("certificate trust");
    }
}

// A provider of the library's own, passed through: the user name of the
// credentials it hands out is kept by realm.
struct NotingProvider {
    svn_auth_provider_t vtable;
    const svn_auth_provider_t *inner;
    void *inner_baton;
    ks_svn::ClientState *d;
};

void noteUser(const NotingProvider *p, const char *realm, void *credentials) {
    if (!credentials || !realm)
        return;
    const char *user = nullptr;
    if (std::strcmp(p->vtable.cred_kind, SVN_AUTH_CRED_SIMPLE) == 0)
        user = static_cast<svn_auth_cred_simple_t *>(credentials)->username;
    else if (std::strcmp(p->vtable.cred_kind, SVN_AUTH_CRED_USERNAME) == 0)
        user = static_cast<svn_auth_cred_username_t *>(credentials)->username;
    if (!user)
        return;
    try {
        p->d->users[QString::fromUtf8(realm)] = QString::fromUtf8(user);
    } catch (...) {
    }
}

svn_error_t *notingFirst(void **credentials, void **iter_baton, void *provider_baton, apr_hash_t *parameters,
                         const char *realmstring, apr_pool_t *pool) {
    const auto *p = static_cast<const NotingProvider *>(provider_baton);
    SVN_ERR(p->inner->first_credentials(credentials, iter_baton, p->inner_baton, parameters, realmstring, pool));
    noteUser(p, realmstring, *credentials);
    return SVN_NO_ERROR;
}

svn_error_t *notingNext(void **credentials, void *iter_baton, void *provider_baton, apr_hash_t *parameters,
                        const char *realmstring, apr_pool_t *pool) {
    const auto *p = static_cast<const NotingProvider *>(provider_baton);
    SVN_ERR(p->inner->next_credentials(credentials, iter_baton, p->inner_baton, parameters, realmstring, pool));
    noteUser(p, realmstring, *credentials);
    return SVN_NO_ERROR;
}

svn_error_t *notingSave(svn_boolean_t *saved, void *credentials, void *provider_baton, apr_hash_t *parameters,
                        const char *realmstring, apr_pool_t *pool) {
    const auto *p = static_cast<const NotingProvider *>(provider_baton);
    return p->inner->save_credentials(saved, credentials, p->inner_baton, parameters, realmstring, pool);
}

void noteUsersOf(apr_array_header_t *providers, ks_svn::ClientState *d, apr_pool_t *pool) {
    for (int i = 0; i < providers->nelts; ++i) {
        auto *&object = APR_ARRAY_IDX(providers, i, svn_auth_provider_object_t *);
        if (!object || !object->vtable)
            continue;
        auto *p = static_cast<NotingProvider *>(apr_pcalloc(pool, sizeof(NotingProvider)));
        p->vtable = *object->vtable;
        p->inner = object->vtable;
        p->inner_baton = object->provider_baton;
        p->d = d;
        p->vtable.first_credentials = p->inner->first_credentials ? notingFirst : nullptr;
        p->vtable.next_credentials = p->inner->next_credentials ? notingNext : nullptr;
        p->vtable.save_credentials = p->inner->save_credentials ? notingSave : nullptr;
        auto *wrapped =
            static_cast<svn_auth_provider_object_t *>(apr_pcalloc(pool, sizeof(svn_auth_provider_object_t)));
        wrapped->vtable = &p->vtable;
        wrapped->provider_baton = p;
        object = wrapped;
    }
}

std::optional<KsSvnLock> lockFrom(const svn_lock_t *lock) {
    if (!lock)
        return std::nullopt;
    KsSvnLock l;
    auto text = [](const char *s) { return QString::fromUtf8(s ? s : ""); };
    l.path = text(lock->path);
    l.token = text(lock->token);
    l.owner = text(lock->owner);
    l.comment = text(lock->comment);
    l.creation_date = double(lock->creation_date) / 1e6;
    l.expiration_date = double(lock->expiration_date) / 1e6;
    return l;
}

void notifyThunk(void *baton, const svn_wc_notify_t *notify, apr_pool_t *) {
    auto *d = static_cast<ks_svn::ClientState *>(baton);
    // Copied out before the library reuses the record.
    try {
        KsSvnNotification n;
        n.path = QString::fromUtf8(notify->path ? notify->path : "");
        n.action = int(notify->action);
        n.content_state = int(notify->content_state);
        n.prop_state = int(notify->prop_state);
        n.kind = ks_svn::nodeKind(notify->kind);
        n.revision = long(notify->revision);
        for (svn_error_t *e = svn_error_purge_tracing(notify->err); e; e = e->child)
            if (e->message)
                n.error_messages << QString::fromUtf8(e->message);
        n.lock = lockFrom(notify->lock);
        if (notify->action == svn_wc_notify_commit_finalizing)
            d->commit_finalizing = true;
        if (notify->action == svn_wc_notify_failed_lock || notify->action == svn_wc_notify_failed_unlock) {
            // A refusal that the cancel brought about is the cancel's to tell.
            if (d->token && d->token->isCancelled())
                return;
            d->failed_locks << (n.error_messages.isEmpty() ? n.path : n.error_messages.join(QStringLiteral("; ")));
        }
        if (d->callbacks.notify)
            d->callbacks.notify(n);
    } catch (...) {
        // The library has no way to hear of it: the callback just logs.
        try {
            ksLog().exception(QStringLiteral("Subversion notify callback failed"));
        } catch (...) {
        }
    }
}

}  // namespace

namespace ks_svn {

KsSvnNodeKind nodeKind(int kind) {
    switch (svn_node_kind_t(kind)) {
    case svn_node_none:
        return KsSvnNodeKind::None;
    case svn_node_file:
        return KsSvnNodeKind::File;
    case svn_node_dir:
        return KsSvnNodeKind::Dir;
    case svn_node_symlink:
        return KsSvnNodeKind::Symlink;
    case svn_node_unknown:
        break;
    }
    return KsSvnNodeKind::Unknown;
}

std::optional<KsSvnLock> copyLock(const svn_lock_t *lock) { return lockFrom(lock); }

}  // namespace ks_svn

namespace {

// The library asks between two pieces of work, never inside a read.
svn_error_t *cancelThunk(void *baton) {
    auto *d = static_cast<ks_svn::ClientState *>(baton);
    if (d->token && d->token->isCancelled())
        return svn_error_create(SVN_ERR_CANCELLED, nullptr, "Cancelled");
    return SVN_NO_ERROR;
}

long currentThreadId() {
#ifdef __linux__
    return long(::syscall(SYS_gettid));
#else
    return 0;
#endif
}

#ifdef __linux__
// svn:// reads its socket with no timeout and asks the cancel function only
// between reads: against a server that has gone silent the read never ends.
// Shutting down the socket the call's own thread is blocked reading ends it
// with a closed connection, which the cancelled token turns into a cancel.
// The same holds for a connect to a server whose listen queue is full: its
// SYNs are dropped and connect() waits for minutes. A signal would not do:
// the library retries a connect that EINTR interrupted, while a shutdown
// aborts the attempt for good.
bool isBlockingSocketCall(long number) {
    return number == SYS_read || number == SYS_readv || number == SYS_recvfrom || number == SYS_recvmsg ||
           number == SYS_connect;
}

void shutDownBlockedSocket(long thread_id) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/syscall", thread_id);
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return;
    char text[256] = {};
    const ssize_t got = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (got <= 0)
        return;
    // "number arg1 arg2 ...", or "running", or "-1 ..." outside a call.
    char *end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text || !isBlockingSocketCall(number))
        return;
    const long fd = long(std::strtoull(end, nullptr, 16));
    struct stat info {};
    if (fd < 0 || ::fstat(int(fd), &info) != 0 || !S_ISSOCK(info.st_mode))
        return;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int type = 0;
    socklen_t type_length = sizeof type;
    if (::getsockname(int(fd), reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6) ||
        ::getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &type_length) != 0 || type != SOCK_STREAM)
        return;
    ::shutdown(int(fd), SHUT_RDWR);
}

// A file:// request runs the repository's hooks as children of this process
// and waits for them in waitpid, never asking the cancel function: ending
// the hook, and what it started, ends the wait, and the repository goes on
// as after a hook that failed.
bool isHookCommand(const QByteArray &cmdline) {
    static const char *const names[] = {"start-commit", "pre-commit",         "post-commit",
                                        "pre-lock",     "post-lock",          "pre-unlock",
                                        "post-unlock",  "pre-revprop-change", "post-revprop-change"};
    for (const QByteArray &arg : cmdline.split('\0')) {
        const qsizetype slash = arg.lastIndexOf('/');
        if (slash < 0 || !arg.left(slash).endsWith("/hooks"))
            continue;
        const QByteArray name = arg.mid(slash + 1);
        for (const char *hook : names)
            if (name == hook)
                return true;
    }
    return false;
}

QByteArray procFile(long pid, const char *name) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/%s", pid, name);
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return {};
    QByteArray text;
    char buf[4096];
    ssize_t got = 0;
    while ((got = ::read(file, buf, sizeof buf)) > 0 && text.size() < 65536)
        text.append(buf, qsizetype(got));
    ::close(file);
    return text;
}

void endHeldHooks(int signal_number) {
    // Every process's parent, to find what a hook started.
    std::vector<std::pair<long, long>> parents;
    if (DIR *proc = ::opendir("/proc")) {
        while (dirent *entry = ::readdir(proc)) {
            char *end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end)
                continue;
            const QByteArray stat = procFile(pid, "stat");
            // "pid (name) state ppid ...": the name may hold blanks.
            const qsizetype close = stat.lastIndexOf(')');
            if (close < 0)
                continue;
            const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
            if (fields.size() > 1)
                parents.emplace_back(pid, fields[1].toLong());
        }
        ::closedir(proc);
    }
    const long self = long(::getpid());
    std::vector<long> ended;
    for (const auto &[pid, parent] : parents)
        if (parent == self && isHookCommand(procFile(pid, "cmdline")))
            ended.push_back(pid);
    // What the hooks started first, then the hooks: the library's wait ends
    // when the hook's own process does.
    for (size_t i = 0; i < ended.size(); ++i)
        for (const auto &[pid, parent] : parents)
            if (parent == ended[i])
                ended.push_back(pid);
    for (auto it = ended.rbegin(); it != ended.rend(); ++it)
        ::kill(pid_t(*it), signal_number);
}
#endif

// Runs on the cancelling thread. The blocked thread may be just about to
// read, so it keeps looking until the call has ended.
void wakeBlockedCall(std::shared_ptr<ks_svn::ClientState::Blocked> blocked) {
#ifdef __linux__
    if (!blocked->thread_id)
        return;
    std::thread([blocked] {
        // A hook that outlasts its SIGTERM for a few seconds is killed.
        for (int round = 0; !blocked->ended.load(); ++round) {
            shutDownBlockedSocket(blocked->thread_id);
            if (round % 5 == 0)
                endHeldHooks(round < 150 ? SIGTERM : SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }).detach();
#else
    (void)blocked;
#endif
}

std::atomic<quint64> &guiThreadCalls() {
    static std::atomic<quint64> count{0};
    return count;
}

}  // namespace

quint64 ksSvnCallsMadeOnGuiThread() { return guiThreadCalls().load(); }

KsSvnLibraryClient::Private::Call::Call(KsSvnLibraryClient::Private &state, const char *operation) : m_state(state) {
    if (const QCoreApplication *app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
        ++guiThreadCalls();
    if (state.busy)
        throw KsSvnError(QStringLiteral("The Subversion client is busy with another request"), {});
    KsCancelTokenPtr token = ksCurrentCancelToken();
    if (token)
        token->throwIfCancelled();
    state.busy = true;
    state.failed_locks.clear();
    state.operation = operation;
    state.last_login.reset();
    state.token = token;
    pool = svn_pool_create(state.pool);
    if (token) {
        m_blocked = std::make_shared<Blocked>();
        m_blocked->thread_id = currentThreadId();
        m_on_cancel.emplace(token, [blocked = m_blocked] { wakeBlockedCall(blocked); });
    }
}

KsSvnLibraryClient::Private::Call::~Call() {
    // Removing the callback waits for one that runs: no waker starts later.
    m_on_cancel.reset();
    if (m_blocked)
        m_blocked->ended.store(true);
    svn_pool_destroy(pool);
    m_state.busy = false;
    m_state.token.reset();
    m_state.ctx->log_msg_func3 = nullptr;
    m_state.ctx->log_msg_baton3 = nullptr;
}

void KsSvnLibraryClient::Private::Call::check(svn_error_t *err) {
    if (!err)
        return;
    // Whatever the library made of it (a cancel, a connection shut down
    // under it), a call of a cancelled token was cancelled.
    if (KsCancelTokenPtr token = ksCurrentCancelToken(); token && token->isCancelled()) {
        svn_error_clear(err);
        throw KsCancelledError(token->what());
    }
    ks_svn::throwError(err);
}

KsSvnLibraryClient::KsSvnLibraryClient(KsSvnCallbacks callbacks, const QString &config_dir)
    : d(std::make_unique<Private>()) {
    initialiseLibrary();
    d->callbacks = std::move(callbacks);
    d->pool = svn_pool_create(nullptr);
    apr_pool_t *pool = d->pool;
    const char *cfg_dir =
        config_dir.isEmpty() ? nullptr : apr_pstrdup(pool, QDir::toNativeSeparators(config_dir).toUtf8().constData());
    auto check = [this](svn_error_t *err) {
        if (err) {
            svn_pool_destroy(d->pool);
            d->pool = nullptr;
            ks_svn::throwError(err);
        }
    };
    check(svn_config_ensure(cfg_dir, pool));
    apr_hash_t *cfg_hash = nullptr;
    check(svn_config_get_config(&cfg_hash, cfg_dir, pool));
    svn_config_t *servers =
        static_cast<svn_config_t *>(apr_hash_get(cfg_hash, SVN_CONFIG_CATEGORY_SERVERS, APR_HASH_KEY_STRING));
    if (servers) {
        forbidPlaintextInSection(servers, SVN_CONFIG_SECTION_GLOBAL);
        svn_config_enumerate_sections2(servers, forbidPlaintextInGroup, servers, pool);
    }
    svn_config_t *config =
        static_cast<svn_config_t *>(apr_hash_get(cfg_hash, SVN_CONFIG_CATEGORY_CONFIG, APR_HASH_KEY_STRING));
    check(svn_client_create_context2(&d->ctx, cfg_hash, pool));

    apr_array_header_t *providers = nullptr;
    check(svn_auth_get_platform_specific_client_providers(&providers, config, pool));
    svn_auth_provider_object_t *provider = nullptr;
    svn_auth_get_simple_provider2(&provider, refusePlaintext, nullptr, pool);
    APR_ARRAY_PUSH(providers, svn_auth_provider_object_t *) = provider;
    svn_auth_get_username_provider(&provider, pool);
    APR_ARRAY_PUSH(providers, svn_auth_provider_object_t *) = provider;
    svn_auth_get_ssl_server_trust_file_provider(&provider, pool);
    APR_ARRAY_PUSH(providers, svn_auth_provider_object_t *) = provider;
    svn_auth_get_ssl_client_cert_file_provider(&provider, pool);
    APR_ARRAY_PUSH(providers, svn_auth_provider_object_t *) = provider;
    svn_auth_get_ssl_client_cert_pw_file_provider2(&provider, refusePlaintext, nullptr, pool);
    APR_ARRAY_PUSH(providers, svn_auth_provider_object_t *) = provider;
    svn_auth_get_simple_prompt_provider(&provider, simplePrompt, d.get(), 3, pool);
    APR_ARRAY_PUSH(providers, svn_auth_provider_object_t *) = provider;
    svn_auth_get_ssl_server_trust_prompt_provider(&provider, trustPrompt, d.get(), pool);
    APR_ARRAY_PUSH(providers, svn_auth_provider_object_t *) = provider;
    noteUsersOf(providers, d.get(), pool);
    svn_auth_baton_t *ab = nullptr;
    svn_auth_open(&ab, providers, pool);
    if (cfg_dir)
        svn_auth_set_parameter(ab, SVN_AUTH_PARAM_CONFIG_DIR, cfg_dir);
    d->ctx->auth_baton = ab;
    d->ctx->notify_func2 = notifyThunk;
    d->ctx->notify_baton2 = d.get();
    d->ctx->cancel_func = cancelThunk;
    d->ctx->cancel_baton = d.get();
    d->ctx->client_name = "ScmKestrum";
}

KsSvnLibraryClient::~KsSvnLibraryClient() {
    if (d && d->pool)
        svn_pool_destroy(d->pool);
}

// The module's entry.

namespace {

class Library final : public KsSvnLibrary {
public:
    void initialise() override { initialiseLibrary(); }
    std::unique_ptr<KsSvnClient> makeClient(KsSvnCallbacks callbacks, const QString &config_dir) override {
        return std::make_unique<KsSvnLibraryClient>(std::move(callbacks), config_dir);
    }
    std::pair<QByteArray, bool> canonical(const QString &path_or_url) override { return canonicalText(path_or_url); }
    QByteArray urlAddComponents(const QByteArray &url, const QString &relpath) override {
        return urlWithComponents(url, relpath);
    }
    QString urlDecoded(const QString &url) override { return urlDecodedText(url); }
    bool isUrl(const QString &text) override { return looksLikeUrl(text.toUtf8()); }
    std::tuple<int, int, int, QString> version() override {
        const svn_version_t *v = svn_client_version();
        return {v->major, v->minor, v->patch, QString::fromUtf8(v->tag)};
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) KsSvnLibrary *ks_svn_library_entry() {
    static Library library;
    return &library;
}
