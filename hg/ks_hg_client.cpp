#include "hg/ks_hg_client.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_checked_number.h"
#include "foundation/ks_child_groups.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"
#include "foundation/ks_url_mask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray be32(quint32 value) {
    QByteArray out(4, '\0');
    out[0] = char((value >> 24) & 0xff);
    out[1] = char((value >> 16) & 0xff);
    out[2] = char((value >> 8) & 0xff);
    out[3] = char(value & 0xff);
    return out;
}

quint32 readBe32(const char *p) {
    auto b = [p](int i) { return quint32(static_cast<unsigned char>(p[i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

constexpr quint32 kLargestFrame = quint32(1) << 30;

bool isInputChannel(char channel) { return channel == 'I' || channel == 'L'; }

bool isKnownDataChannel(char channel) { return channel == 'o' || channel == 'e' || channel == 'd' || channel == 'r'; }

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

std::mutex &programMutex() {
    static std::mutex m;
    return m;
}

QString &programSetting() {
    static QString program;
    return program;
}

}  // namespace

namespace {

QStringList passwordsOf(const QList<QByteArray> &args) {
    QStringList texts;
    for (const QByteArray &a : args)
        texts.append(QString::fromUtf8(a));
    return ksUrlPasswords(texts);
}

// Mercurial names a URL as it was given, or with its "@" as "%40".
QString maskedOutput(const QByteArray &text, const QList<QByteArray> &args) {
    return ksMaskUrls(ksMaskPasswords(QString::fromUtf8(text), passwordsOf(args)));
}

}  // namespace

std::vector<KsHgSaidLine> ksHgSaidLines(const QByteArray &output, const QByteArray &error_output,
                                        const std::vector<KsHgChunkEnd> &order) {
    const QByteArray *bytes[2] = {&output, &error_output};
    const char channels[2] = {'o', 'e'};
    // Per channel: where its unfinished line starts.
    qsizetype start[2] = {0, 0};
    std::vector<KsHgSaidLine> lines;
    const auto linesUpTo = [&](int c, qsizetype end) {
        end = std::min(end, bytes[c]->size());
        qsizetype nl;
        while (start[c] < end && (nl = bytes[c]->indexOf('\n', start[c])) >= 0 && nl < end) {
            lines.push_back({channels[c], bytes[c]->mid(start[c], nl - start[c])});
            start[c] = nl + 1;
        }
    };
    // A line stands where its end came.
    for (const KsHgChunkEnd &run : order)
        linesUpTo(run.channel == 'e' ? 1 : 0, run.end);
    // What the order did not cover, and the unfinished lines.
    for (int c : {0, 1}) {
        linesUpTo(c, bytes[c]->size());
        if (start[c] < bytes[c]->size())
            lines.push_back({channels[c], bytes[c]->mid(start[c])});
    }
    return lines;
}

HgCommandError::HgCommandError(QList<QByteArray> args, int exit_code, QByteArray output, QByteArray error_output,
                               const std::vector<KsHgChunkEnd> &order)
    : KsError(ksFormat(
          "hg %s -> exit code %d: %s",
          [&] {
              QStringList words;
              for (const QByteArray &a : args)
                  words.append(ksMaskUrls(QString::fromUtf8(a)));
              return words.join(u' ');
          }(),
          exit_code, maskedOutput(error_output, args).trimmed())),
      m_args(std::move(args)),
      m_exit_code(exit_code),
      m_output(maskedOutput(output, m_args).toUtf8()),
      m_error_output(maskedOutput(error_output, m_args).toUtf8()) {
    // Masked line by line: a URL never spans two lines, while it may span
    // two frames.
    for (KsHgSaidLine &line : ksHgSaidLines(output, error_output, order))
        m_said.push_back({line.channel, maskedOutput(line.text, m_args).toUtf8()});
}

HgCommandError::HgCommandError(QList<QByteArray> args, const HgCommandError &other)
    : HgCommandError(std::move(args), other.m_exit_code, other.m_output, other.m_error_output) {
    m_said = other.m_said;
    m_output_handled = other.m_output_handled;
    m_error_output_handled = other.m_error_output_handled;
}

QString HgCommandError::commandText() const {
    QStringList words;
    for (const QByteArray &a : m_args)
        words.append(ksMaskUrls(QString::fromUtf8(a)));
    return words.join(u' ');
}

QString ksHgText(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw KsError(ksFormat("hg sent text that is not UTF-8: %r", bytes.left(80)));
    return text;
}

QString ksHgFieldText(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw KsError(ksFormat("hg sent text that is not UTF-8: %r", bytes.left(80)));
    return text;
}

void ksHgSetProgram(const QString &preference) {
    std::lock_guard lock(programMutex());
    programSetting() = preference;
}

QString ksHgProgram() {
    QString preference;
    {
        std::lock_guard lock(programMutex());
        preference = programSetting();
    }
    if (!preference.isEmpty())
        return preference;
    QString found = QStandardPaths::findExecutable(QStringLiteral("hg"));
    return found.isEmpty() ? QStringLiteral("hg") : found;
}

// Frames.

void KsHgFrameDecoder::feed(const char *data, qsizetype size) {
    if (m_pos > 0 && m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    m_buffer.append(data, size);
}

std::optional<KsHgFrameDecoder::Frame> KsHgFrameDecoder::next() {
    const qsizetype available = m_buffer.size() - m_pos;
    if (available < 5)
        return std::nullopt;
    const char *p = m_buffer.constData() + m_pos;
    Frame frame;
    frame.channel = p[0];
    frame.length = readBe32(p + 1);
    if (isInputChannel(frame.channel)) {
        m_pos += 5;
        return frame;
    }
    if (!isKnownDataChannel(frame.channel) && frame.channel >= 'A' && frame.channel <= 'Z')
        throw KsHgServerError(ksFormat("unexpected required channel %r from the command server",
                                       QString(QChar::fromLatin1(frame.channel))));
    // A length no output of ours reaches: the stream is not frames (a text
    // written to the server's standard output), and waiting for that many
    // bytes would never end.
    if (frame.length > kLargestFrame)
        throw KsHgServerError(ksFormat("the command server sent a frame of %d bytes on channel %r",
                                       qint64(frame.length), QString(QChar::fromLatin1(frame.channel))));
    if (available - 5 < qsizetype(frame.length))
        return std::nullopt;
    frame.data = QByteArray(p + 5, qsizetype(frame.length));
    m_pos += 5 + qsizetype(frame.length);
    // Keep the buffer from growing without end over a long command.
    if (m_pos > 65536) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    return frame;
}

QByteArray KsHgFrameDecoder::encode(char channel, const QByteArray &data) {
    return QByteArray(1, channel) + be32(quint32(data.size())) + data;
}

// The connection.

KsHgClient::KsHgClient(Options options) : m_options(std::move(options)) {}

KsHgClient::~KsHgClient() { close(); }

QStringList KsHgClient::serverArguments() const {
    QStringList args{QStringLiteral("serve"), QStringLiteral("--cmdserver"), QStringLiteral("pipe")};
    if (m_options.repository)
        args << QStringLiteral("-R") << *m_options.repository;
    args << QStringLiteral("--config") << QStringLiteral("ui.interactive=True");
    if (m_options.lock_wait_seconds)
        args << QStringLiteral("--config") << ksFormat("ui.timeout=%d", *m_options.lock_wait_seconds);
    return args;
}

void KsHgClient::open() {
    if (isOpen())
        return;
    // A cancelled operation starts no server.
    if (const KsCancelTokenPtr token = m_token ? m_token : ksCurrentCancelToken())
        token->throwIfCancelled();
    const QString program = m_options.program.isEmpty() ? ksHgProgram() : m_options.program;
    QString resolved = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    if (resolved.isEmpty())
        throw KsHgServerError(ksFormat("cannot start %s - the program is not on the search path", program));
    m_program_path = resolved;
    takeConfigStamps();
    const QString work_dir = m_options.repository ? *m_options.repository : QDir::rootPath();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("HGPLAINEXCEPT"));
    env.insert(QStringLiteral("HGPLAIN"), QStringLiteral("1"));
    env.insert(QStringLiteral("HGENCODING"), m_options.encoding);
    for (auto it = m_options.extra_environ.begin(); it != m_options.extra_environ.end(); ++it)
        env.insert(it.key(), it.value());

    std::vector<QByteArray> arg_bytes{QFile::encodeName(resolved)};
    for (const QString &a : serverArguments())
        arg_bytes.push_back(QFile::encodeName(a));
    std::vector<QByteArray> env_bytes;
    for (const QString &name : env.keys())
        env_bytes.push_back(QFile::encodeName(name) + '=' + QFile::encodeName(env.value(name)));
    std::vector<char *> argv;
    for (QByteArray &a : arg_bytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (QByteArray &e : env_bytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Standard input is a socket so that a write to a server that died
    // fails with EPIPE instead of raising SIGPIPE.
    int in_pair[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    auto closeAll = [&] {
        for (int fd : {in_pair[0], in_pair[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd >= 0)
                ::close(fd);
    };
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
        ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        QString why = errnoText();
        closeAll();
        throw KsHgServerError(ksFormat("cannot start %s - %s", program, why));
    }
#ifdef SO_NOSIGPIPE
    int one = 1;
    ::setsockopt(in_pair[0], SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    ::shutdown(in_pair[1], SHUT_WR);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    const QByteArray dir_bytes = QFile::encodeName(work_dir);
    posix_spawn_file_actions_addchdir_np(&actions, dir_bytes.constData());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    // A cancel interrupts the command with SIGINT.
    sigaddset(&default_signals, SIGINT);
    posix_spawnattr_setsigmask(&attr, &no_signals);
    posix_spawnattr_setsigdefault(&attr, &default_signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    // A session of its own: the server's hooks and helpers end with it, and
    // none of them can stop on reading our terminal.
    flags |= POSIX_SPAWN_SETSID;
#endif
    posix_spawnattr_setflags(&attr, flags);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in_pair[1]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(in_pair[0]);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw KsHgServerError(
            ksFormat("cannot start %s in %s - %s", program, work_dir, QString::fromLocal8Bit(std::strerror(rc))));
    }
    serverStarted(pid);
    m_in = in_pair[0];
    m_out = out_pipe[0];
    m_err = err_pipe[0];
    m_stderr.clear();
    m_decoder = KsHgFrameDecoder();

    // The start is the operation's too when it opens the connection itself.
    struct Starting {
        KsHgClient &client;
        bool own_token;
        ~Starting() {
            client.m_starting = false;
            client.m_held_start.reset();
            if (own_token) {
                client.m_token.reset();
                client.m_interrupted = false;
            }
        }
    } starting{*this, !m_token};
    if (starting.own_token)
        m_token = ksCurrentCancelToken();
    // No Cancel reaches a start without a token: a file hg may wait on
    // must not hold this thread, and every project's work behind it.
    if (!m_token)
        m_held_start = heldStartText();
    m_starting = true;
    KsHgFrameDecoder::Frame hello = readFrame();
    m_starting = false;
    trace(QStringLiteral("<"), hello.channel, hello.data);
    if (hello.channel != 'o')
        fail(QStringLiteral("the command server's greeting came on the wrong channel"));
    bool runcommand = false;
    m_server_encoding.clear();
    for (const QByteArray &line : hello.data.split('\n')) {
        if (line.startsWith("capabilities:"))
            runcommand = line.mid(13).split(' ').contains("runcommand");
        else if (line.startsWith("encoding:"))
            m_server_encoding = QString::fromUtf8(line.mid(9).trimmed());
    }
    if (!runcommand)
        fail(QStringLiteral("the command server does not offer runcommand"));
}

void KsHgClient::close() {
    for (int *fd : {&m_in, &m_out, &m_err}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_config_watch.reset();
    if (m_pid <= 0)
        return;
    const pid_t pid = serverForgotten();
    pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) {
        ksChildGroupEnded(pid);
        return;
    }
    // With its input closed the server ends by itself, in a moment; no
    // caller waits for that moment, least of all the GUI thread.
    std::thread([pid] {
        for (int i = 0; i < 500; ++i) {
            const pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
            if (ended == pid || (ended < 0 && errno != EINTR)) {
                ksChildGroupEnded(pid);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ksChildGroupEnded(pid);
    }).detach();
}

void KsHgClient::fail(const QString &message) {
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
    // The server that ends on our interrupt ends the cancelled command.
    if (m_interrupted) {
        close();
        throw KsCancelledError(m_token ? m_token->what() : QString());
    }
    // What the server said on its own standard error, if anything.
    if (m_err >= 0) {
        char buf[4096];
        for (int i = 0; i < 64; ++i) {
            pollfd p{m_err, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                break;
            ssize_t n = ::read(m_err, buf, sizeof buf);
            if (n <= 0)
                break;
            m_stderr.append(buf, n);
        }
    }
    QString detail = QString::fromUtf8(m_stderr).trimmed();
    close();
    throw KsHgServerError(masked(detail.isEmpty() ? message : message + QStringLiteral(" - ") + detail));
}

void KsHgClient::checkCancel() {
    if (m_interrupted || !m_token || !m_token->isCancelled() || m_pid <= 0)
        return;
    if (m_starting) {
        // hg only reads its configuration: its end leaves nothing to undo.
        if (::kill(-m_pid, SIGKILL) != 0)
            ::kill(m_pid, SIGKILL);
        m_interrupted = true;
        return;
    }
    // hg rolls its transaction back and ends the command with a result; the
    // server stays for the next one. The hooks and helpers of the command
    // (its session's group) get the interrupt too: hg stops waiting for a
    // hook that ends on it. One that does not is waited for: a kill inside
    // the transaction would leave its journal and locks. Only a second
    // cancel kills the group.
    if (::kill(-m_pid, SIGINT) != 0)
        ::kill(m_pid, SIGINT);
    m_interrupted = true;
    // The server stays unreaped until this thread waits for it, so its
    // group id names no other process meanwhile.
    const pid_t group = m_pid;
    const std::shared_ptr<std::atomic<bool>> killed = m_killed;
    m_force_id = m_token->onForceCancel([group, killed] {
        killed->store(true);
        ::kill(-group, SIGKILL);
    });
}

void KsHgClient::recoverAfterKill() {
    if (!m_options.repository)
        return;
    // Not under the cancelled token: the recovery is not cancellable.
    const KsCancelScope uncancelled(nullptr);
    QString said;
    try {
        const KsHgResult r = runOnce({QByteArrayLiteral("recover")});
        said = QString::fromUtf8(r.exit_code == 0 ? r.output : r.error_output).trimmed().section(u'\n', 0, 0);
        // The locks of the killed command are stale: taking them once
        // removes them.
        runOnce({QByteArrayLiteral("debuglocks")});
    } catch (const KsError &error) {
        said = error.message();
    }
    ksLog().warning(ksFormat(T_("hg did not end on the cancel and was killed; \"hg recover\" ran in %s: %s"),
                             *m_options.repository, said));
}

void KsHgClient::readSome() {
    using Clock = std::chrono::steady_clock;
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    const bool held_start = m_starting && m_held_start;
    const int limit = held_start ? held_start_limit_ms : m_options.read_limit_ms.value_or(-1);
    const auto silent_since = Clock::now();
    int n = 0;
    while (true) {
        checkCancel();
        // Short waits while a command of an operation runs, so that its
        // cancel is seen while the server is silent.
        int wait = limit;
        if (m_token) {
            const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - silent_since);
            wait = limit < 0 ? 100 : int(std::clamp<qint64>(limit - silent.count(), 0, 100));
        }
        n = ::poll(fds, m_err >= 0 ? 2 : 1, wait);
        if (n != 0)
            break;
        if (limit >= 0 && Clock::now() - silent_since >= std::chrono::milliseconds(limit))
            break;
    }
    if (n == 0 && held_start)
        fail(*m_held_start);
    if (n == 0)
        fail(ksFormat("the command server sent nothing for %d seconds and counts as dead", limit / 1000));
    if (n < 0) {
        if (errno == EINTR)
            return;
        fail(ksFormat("cannot read from the command server - %s", errnoText()));
    }
    char buf[65536];
    if (m_err >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
        ssize_t got = ::read(m_err, buf, sizeof buf);
        if (got > 0) {
            m_stderr.append(buf, got);
            if (m_stderr.size() > 65536)
                m_stderr.remove(0, m_stderr.size() - 65536);
        } else if (got == 0) {
            ::close(m_err);
            m_err = -1;
        }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t got = ::read(m_out, buf, sizeof buf);
        if (got > 0)
            m_decoder.feed(buf, got);
        else if (got == 0)
            fail(QStringLiteral("the command server ended"));
        else if (errno != EINTR && errno != EAGAIN)
            fail(ksFormat("cannot read from the command server - %s", errnoText()));
    }
}

KsHgFrameDecoder::Frame KsHgClient::readFrame() {
    while (true) {
        std::optional<KsHgFrameDecoder::Frame> frame;
        try {
            frame = m_decoder.next();
        } catch (const KsHgServerError &e) {
            fail(e.message());
        }
        if (frame)
            return *frame;
        readSome();
    }
}

void KsHgClient::writeAll(const QByteArray &data) {
    qsizetype done = 0;
    while (done < data.size()) {
#ifdef MSG_NOSIGNAL
        ssize_t n = ::send(m_in, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
#else
        ssize_t n = ::send(m_in, data.constData() + done, size_t(data.size() - done), 0);
#endif
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(ksFormat("cannot write to the command server - %s", errnoText()));
        }
        done += n;
    }
}

void KsHgClient::trace(const QString &direction, char channel, const QByteArray &data) const {
    if (handlers.trace)
        handlers.trace(direction, channel, data);
}

namespace {
std::atomic<quint64> &guiThreadCommands() {
    static std::atomic<quint64> count{0};
    return count;
}
}  // namespace

quint64 ksHgCommandsStartedOnGuiThread() { return guiThreadCommands().load(); }

QString KsHgClient::masked(const QString &line) const { return ksMaskUrls(ksMaskPasswords(line, m_passwords)); }

namespace {
std::atomic<int> g_servers_running{0};
}  // namespace

int KsHgClient::serversRunning() { return g_servers_running.load(); }

void KsHgClient::serverStarted(pid_t pid) {
    m_pid = pid;
    ksChildGroupStarted(pid);
    ++g_servers_running;
}

pid_t KsHgClient::serverForgotten() {
    const pid_t pid = std::exchange(m_pid, 0);
    if (pid > 0)
        --g_servers_running;
    return pid;
}

bool KsHgClient::closeBetweenCommands() {
    if (commandRuns())
        return false;
    close();
    return true;
}

KsHgResult KsHgClient::run(const QList<QByteArray> &args) {
    if (const QCoreApplication *app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
        ++guiThreadCommands();
    m_interrupted_exit_code.reset();
    m_killed->store(false);
    struct Running {
        KsHgClient &client;
        explicit Running(KsHgClient &c) : client(c) {
            ++client.m_commands_running;
            client.markUsed();
        }
        ~Running() {
            --client.m_commands_running;
            client.markUsed();
        }
    } running(*this);
    try {
        return runOnce(args);
    } catch (const KsCancelledError &) {
        if (m_killed->exchange(false))
            recoverAfterKill();
        throw;
    }
}

KsHgResult KsHgClient::runOnce(const QList<QByteArray> &args) {
    // A server that ended since the last command is started again.
    if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        ksChildGroupEnded(serverForgotten());
        close();
    }
    // The server reads its configuration once: a user who set it right
    // after a refusal gets a server that knows.
    if (isOpen())
        lookAtConfig();
    m_token = ksCurrentCancelToken();
    m_interrupted = false;
    {
        // hg names a URL it was given in its own form ("%40" for an "@").
        m_passwords = passwordsOf(args);
    }
    // A cancelled operation starts nothing more.
    if (m_token)
        m_token->throwIfCancelled();
    struct EndCommand {
        KsHgClient &client;
        ~EndCommand() {
            if (client.m_token && client.m_force_id)
                client.m_token->removeOnCancel(client.m_force_id);
            client.m_force_id = 0;
            client.m_token.reset();
            client.m_interrupted = false;
        }
    } end_command{*this};
    open();
    QByteArray joined = args.join('\0');
    {
        QList<QByteArray> masked;
        for (const QByteArray &a : args)
            masked.append(ksMaskUrls(QString::fromUtf8(a)).toUtf8());
        trace(QStringLiteral(">"), 'c', masked.join('\0'));
    }
    writeAll(QByteArrayLiteral("runcommand\n") + be32(quint32(joined.size())) + joined);

    KsHgResult result;
    // A handler that fails must not leave the server in the middle of a
    // command: the command is run to its end, then the failure passes on.
    std::exception_ptr failure;
    auto guarded = [&](auto &&fn) {
        if (failure)
            return;
        try {
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    while (true) {
        KsHgFrameDecoder::Frame frame = readFrame();
        if (isInputChannel(frame.channel)) {
            trace(QStringLiteral("<"), frame.channel, QByteArray::number(frame.length));
            QByteArray reply;
            // An interrupted command gets no answers, only its end.
            if (handlers.prompt && !m_interrupted)
                guarded([&] {
                    reply = handlers.prompt(ksCheckedCast<int>(frame.length).value_or(std::numeric_limits<int>::max()),
                                            result.output);
                });
            if (reply.size() > qsizetype(frame.length))
                reply.truncate(qsizetype(frame.length));
            trace(QStringLiteral(">"), frame.channel, reply);
            writeAll(be32(quint32(reply.size())) + reply);
            continue;
        }
        if (handlers.trace)
            trace(QStringLiteral("<"), frame.channel,
                  frame.channel == 'o' || frame.channel == 'e' ? masked(QString::fromUtf8(frame.data)).toUtf8()
                                                               : frame.data);
        if (frame.channel == 'o' || frame.channel == 'e') {
            const qsizetype end =
                (frame.channel == 'o' ? result.output : result.error_output).size() + frame.data.size();
            if (!result.order.empty() && result.order.back().channel == frame.channel)
                result.order.back().end = end;
            else
                result.order.push_back({frame.channel, end});
        }
        switch (frame.channel) {
        case 'o':
            result.output += frame.data;
            // What hg says about our interrupt is no news to the user.
            if (handlers.output && !m_interrupted)
                guarded([&] { handlers.output(frame.data); });
            break;
        case 'e':
            result.error_output += frame.data;
            if (handlers.error && !m_interrupted)
                guarded([&] { handlers.error(frame.data); });
            break;
        case 'r':
            if (frame.data.size() != 4)
                fail(QStringLiteral("the command server sent a malformed result"));
            result.exit_code = int(qint32(readBe32(frame.data.constData())));
            // What the interrupted command did is for the operation's check
            // to judge (exit code 0: it was done all the same).
            if (m_interrupted) {
                m_interrupted_exit_code = result.exit_code;
                throw KsCancelledError(m_token ? m_token->what() : QString());
            }
            // The name may be set since where no stamp shows it (a shared
            // repository's source): the next command asks a new server.
            if (result.exit_code != 0 && result.error_output.contains("no username supplied"))
                close();
            if (failure)
                std::rethrow_exception(failure);
            return result;
        default:
            // 'd' and optional channels we do not know.
            break;
        }
    }
}

KsHgResult KsHgClient::runOrThrow(const QList<QByteArray> &args, std::initializer_list<int> accepted) {
    KsHgResult result = run(args);
    for (int code : accepted)
        if (result.exit_code == code)
            return result;
    throw HgCommandError(args, result.exit_code, result.output, result.error_output, result.order);
}
