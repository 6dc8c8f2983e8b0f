#pragma once
// Our client of Mercurial's command server (`hg serve --cmdserver pipe`):
// one server process per connection, spoken to over its standard input and
// output in frames of one channel byte and a 4-byte big-endian length.
//
// A connection belongs to the thread that uses it; it takes no lock. The
// child gets its environment and working folder at spawn time, never
// through the process-wide state.

#include "hg/ks_hg_config_files.h"
#include "hg/ks_hg_config_watch.h"

#include "foundation/ks_error.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

class KsCancelToken;

// The command server could not be started, or did not keep to its protocol.
KS_DECLARE_ERROR(KsHgServerError, KsError);

// Where a run of frames of one output channel ended: the channel's size
// after it.
struct KsHgChunkEnd {
    char channel = 'o';
    qsizetype end = 0;
};

// One line of what a command said, on the o or the e channel.
struct KsHgSaidLine {
    char channel = 'o';
    QByteArray text;
    bool operator==(const KsHgSaidLine &) const = default;
};

// The lines of both channels in the order hg wrote them (without an order,
// the output's, then the error output's): a line stands where its end
// came, and what a channel left unfinished comes last.
std::vector<KsHgSaidLine> ksHgSaidLines(const QByteArray &output, const QByteArray &error_output,
                                        const std::vector<KsHgChunkEnd> &order);

// One Mercurial command that ended with a failing exit code. The arguments
// and both outputs are kept as Mercurial's bytes; the message shows the
// arguments with any password of a URL masked.
class HgCommandError : public KsError {
public:
    HgCommandError(QList<QByteArray> args, int exit_code, QByteArray output, QByteArray error_output,
                   const std::vector<KsHgChunkEnd> &order = {});
    // The same failure under the arguments the caller gave.
    HgCommandError(QList<QByteArray> args, const HgCommandError &other);
    QString typeName() const override { return QStringLiteral("HgCommandError"); }
    const QList<QByteArray> &args() const { return m_args; }
    int exitCode() const { return m_exit_code; }
    const QByteArray &output() const { return m_output; }
    const QByteArray &errorOutput() const { return m_error_output; }
    // The arguments as text for a log line, URLs masked.
    QString commandText() const;
    // Whether the whole lines of each output went to line handlers (and so
    // to the log) while the command ran.
    void setLinesHandled(bool output, bool error_output) {
        m_output_handled = output;
        m_error_output_handled = error_output;
    }
    bool outputHandled() const { return m_output_handled; }
    bool errorOutputHandled() const { return m_error_output_handled; }
    // What hg and its hooks said, both channels in their order, masked.
    const std::vector<KsHgSaidLine> &said() const { return m_said; }

private:
    QList<QByteArray> m_args;
    int m_exit_code;
    QByteArray m_output;
    QByteArray m_error_output;
    std::vector<KsHgSaidLine> m_said;
    bool m_output_handled = false;
    bool m_error_output_handled = false;
};

// Mercurial's text (the connection's encoding is UTF-8); throws KsError on
// bytes that are not UTF-8.
QString ksHgText(const QByteArray &bytes);
// A field of a record (a description, an author, a tag, a branch) whole: a
// leading U+FEFF is kept, and a sequence cut at the end is no UTF-8 either.
QString ksHgFieldText(const QByteArray &bytes);

// The hg program connections start: the Mercurial preference's, else hg on
// the search path. Set once at start-up, before the worker uses it.
void ksHgSetProgram(const QString &preference);
QString ksHgProgram();

// The commands sent to an hg server from the GUI thread so far (it must
// never wait on hg): the tests assert it stays the same.
quint64 ksHgCommandsStartedOnGuiThread();

// What one command gave.
struct KsHgResult {
    int exit_code = 0;
    QByteArray output;
    QByteArray error_output;
    // The order in which the frames of the o and e channels came.
    std::vector<KsHgChunkEnd> order;
};

// Cuts a byte stream into frames; bytes may arrive split anywhere.
class KsHgFrameDecoder {
public:
    struct Frame {
        char channel = 0;
        // For the input channels I and L: the largest reply the server takes.
        quint32 length = 0;
        QByteArray data;
    };
    void feed(const char *data, qsizetype size);
    // The next whole frame; throws KsHgServerError for an unknown required
    // (upper-case) channel.
    std::optional<Frame> next();
    bool empty() const { return m_buffer.size() == m_pos; }

    static QByteArray encode(char channel, const QByteArray &data);

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
};

// Called while a command runs, on the thread that runs it.
struct KsHgHandlers {
    std::function<void(const QByteArray &data)> output;
    std::function<void(const QByteArray &data)> error;
    // (largest reply, the command's output so far) -> the reply bytes.
    std::function<QByteArray(int max_size, const QByteArray &output)> prompt;
    // (direction "<" from the server or ">" to it, channel, data).
    std::function<void(const QString &direction, char channel, const QByteArray &data)> trace;
};

class KsHgClient {
public:
    struct Options {
        QString program;                    // empty: ksHgProgram()
        std::optional<QString> repository;  // none: a server on no repository
        QString encoding = QStringLiteral("UTF-8");
        QMap<QString, QString> extra_environ;
        // How long a command waits for the repository's lock, in seconds;
        // none: Mercurial's own default.
        std::optional<int> lock_wait_seconds;
        // How long the server may stay silent while a command runs before
        // it counts as dead: it is killed and the next command starts a new
        // one. None: no limit.
        std::optional<int> read_limit_ms;
    };
    explicit KsHgClient(Options options);
    ~KsHgClient();
    KsHgClient(const KsHgClient &) = delete;
    KsHgClient &operator=(const KsHgClient &) = delete;

    // Starts the server unless it runs; throws KsHgServerError. While hg
    // reads its configuration (a FIFO it includes may hold it for ever), a
    // cancel of the thread's current token ends the start at once: nothing
    // is done yet that needs its end. That throws KsCancelledError. A start
    // that nothing can cancel (no token: a scan) waits at most
    // held_start_limit_ms when the configuration names a FIFO or a device,
    // which hg may wait on for ever; the error then names that file.
    void open();
    static constexpr int held_start_limit_ms = 10 * 1000;
    bool isOpen() const { return m_pid > 0; }
    // Ends the server unless a command runs on it (a handler of that
    // command may ask for another connection of the same thread): true when
    // none runs now. The next command starts a new one. The owning thread.
    bool closeBetweenCommands();
    // When the connection was last used (a command's start or end, or
    // markUsed), and whether a command runs on it.
    std::chrono::steady_clock::time_point lastUsed() const { return m_last_used; }
    void markUsed() { m_last_used = std::chrono::steady_clock::now(); }
    bool commandRuns() const { return m_commands_running > 0; }
    // How many servers of all connections run now.
    static int serversRunning();
    // The pid of the running server (for tests), or 0.
    pid_t serverPid() const { return m_pid; }
    const QString &encoding() const { return m_server_encoding; }

    KsHgHandlers handlers;

    // Runs one command; any exit code is returned. A server that died is
    // started again first. A cancel of the thread's current token
    // interrupts the command (SIGINT: hg rolls back) and waits for its end,
    // however long a hook keeps it; a second cancel kills the server, and
    // "hg recover" runs at once. Either throws KsCancelledError.
    KsHgResult run(const QList<QByteArray> &args);
    // The exit code the last interrupted command ended with (0: it was
    // done all the same), or none when it was killed or not interrupted.
    std::optional<int> interruptedExitCode() const { return m_interrupted_exit_code; }
    // A line of the running command's output as it may be shown: no URL's
    // login, and no password its arguments name, in any encoding.
    QString masked(const QString &line) const;
    // As run, but an exit code outside `accepted` throws HgCommandError.
    KsHgResult runOrThrow(const QList<QByteArray> &args, std::initializer_list<int> accepted = {0});

    // The environment and argument vector the server is started with.
    QStringList serverArguments() const;

private:
    void close();
    [[noreturn]] void fail(const QString &message);
    KsHgFrameDecoder::Frame readFrame();
    void writeAll(const QByteArray &data);
    void readSome();
    void trace(const QString &direction, char channel, const QByteArray &data) const;
    // While a command of a cancelled operation runs: interrupts it once.
    void checkCancel();
    KsHgResult runOnce(const QList<QByteArray> &args);
    // After the server was killed in a command: hg's journal and locks.
    void recoverAfterKill();

    // What the server read its configuration from, as it was at its start:
    // a new server reads a file that changed since.
    std::vector<KsHgConfigStamp> configStamps() const;
    // At a server's start: the stamps, and their watch.
    void takeConfigStamps();
    // Before a command: a server whose configuration changed is ended.
    // Its files are looked at only when a notification says they may have
    // changed, or once the last look is old (a file system that tells
    // nothing).
    void lookAtConfig();
    // The server's pid is known, or forgotten.
    void serverStarted(pid_t pid);
    pid_t serverForgotten();
    // A variable of the environment the server is started with.
    std::optional<QByteArray> serverVariable(const QByteArray &name) const;
    // What to say of a start held longer than held_start_limit_ms: a FIFO
    // or a device (not the null device) the configuration names; none when
    // it names no such file.
    std::optional<QString> heldStartText() const;

    Options m_options;
    // The program the server was started from.
    QString m_program_path;
    std::vector<KsHgConfigStamp> m_config_stamps;
    std::unique_ptr<KsHgConfigWatch> m_config_watch;
    std::chrono::steady_clock::time_point m_config_looked;
    std::chrono::steady_clock::time_point m_last_used = std::chrono::steady_clock::now();
    int m_commands_running = 0;
    // The server is starting: a cancel kills it. A start that nothing can
    // cancel may be bounded, and then says why it was held.
    bool m_starting = false;
    std::optional<QString> m_held_start;
    pid_t m_pid = 0;
    int m_in = -1;   // the server's standard input
    int m_out = -1;  // its standard output
    int m_err = -1;  // its standard error
    QByteArray m_stderr;
    QString m_server_encoding;
    KsHgFrameDecoder m_decoder;
    // The operation of the running command (null outside one), whether the
    // command was interrupted for its cancel, and whether a second cancel
    // killed its server (set on the thread that cancels).
    std::shared_ptr<KsCancelToken> m_token;
    bool m_interrupted = false;
    int m_force_id = 0;
    std::shared_ptr<std::atomic<bool>> m_killed = std::make_shared<std::atomic<bool>>(false);
    std::optional<int> m_interrupted_exit_code;
    QStringList m_passwords;
};
