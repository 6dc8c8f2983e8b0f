#include "git/ks_git_runner.h"

#include "git/ks_git_callback_protocol.h"
#include "git/ks_git_gui_prompts.h"
#include "git/ks_git_held_login.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_child_groups.h"
#include "foundation/ks_format.h"
#include "foundation/ks_log_core.h"
#include "foundation/ks_url_mask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <unistd.h>
#endif

KsGitCommandError::KsGitCommandError(QStringList command, int exit_code, QByteArray output, QByteArray error_output)
    : KsError(ksFormat("%s -> exit code %d: %s", command.join(u' '), exit_code,
                       ksMaskUrls(QString::fromUtf8(error_output).trimmed()))),
      m_command(std::move(command)),
      m_exit_code(exit_code),
      m_output(std::move(output)),
      // git names the URL it failed on as it was given.
      m_error_output(ksMaskUrls(QString::fromUtf8(error_output)).toUtf8()) {}

QString KsGitCommandError::stdErrText() const { return QString::fromUtf8(m_error_output).trimmed(); }

// These lines are for the log: git names a URL as it was given.
static QStringList trimmedLines(const QByteArray &bytes) {
    QStringList out;
    for (const QString &line : ksMaskUrls(QString::fromUtf8(bytes)).split(u'\n')) {
        QString t = line.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

QStringList KsGitResult::errorLines() const { return trimmedLines(error_output); }
QStringList KsGitResult::outputLines() const { return trimmedLines(output); }

KsGitPending::KsGitPending() = default;
KsGitPending::KsGitPending(KsGitPending &&) noexcept = default;
KsGitPending &KsGitPending::operator=(KsGitPending &&) noexcept = default;
KsGitPending::~KsGitPending() {
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // The hooks and helpers git started go with it.
        ksEndChildGroup(
            pid_t(m_process->processId()), [] { return false; }, std::chrono::milliseconds(0));
        m_process->waitForFinished(-1);
    }
    if (m_group)
        ksChildGroupEnded(m_group);
}

const QStringList &ksGitInheritedVariablesRemoved() {
    static const QStringList names{
        QStringLiteral("GIT_DIR"),
        QStringLiteral("GIT_WORK_TREE"),
        QStringLiteral("GIT_INDEX_FILE"),
        QStringLiteral("GIT_OBJECT_DIRECTORY"),
        QStringLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"),
        QStringLiteral("GIT_NAMESPACE"),
        QStringLiteral("GIT_CEILING_DIRECTORIES"),
        QStringLiteral("GIT_COMMON_DIR"),
        QStringLiteral("GIT_PREFIX"),
        QStringLiteral("GIT_DISCOVERY_ACROSS_FILESYSTEM"),
        QStringLiteral("GIT_QUARANTINE_PATH"),
        QStringLiteral("GIT_SHALLOW_FILE"),
        QStringLiteral("GIT_GRAFT_FILE"),
        QStringLiteral("GIT_REPLACE_REF_BASE"),
        QStringLiteral("GIT_NO_REPLACE_OBJECTS"),
        QStringLiteral("GIT_CONFIG"),
        QStringLiteral("GIT_CONFIG_PARAMETERS"),
        QStringLiteral("GIT_CONFIG_COUNT"),
        // These change what a path given to git means.
        QStringLiteral("GIT_LITERAL_PATHSPECS"),
        QStringLiteral("GIT_GLOB_PATHSPECS"),
        QStringLiteral("GIT_NOGLOB_PATHSPECS"),
        QStringLiteral("GIT_ICASE_PATHSPECS"),
        QStringLiteral("GIT_EXTERNAL_DIFF"),
        QStringLiteral("GIT_DIFF_OPTS"),
    };
    return names;
}

KsGitRunner::KsGitRunner(const QString &program, QString work_dir, QMap<QString, QString> extra_env)
    : m_program(findProgram(program)), m_work_dir(std::move(work_dir)), m_extra_env(std::move(extra_env)) {}

QString KsGitRunner::findProgram(const QString &preference) {
    if (!preference.isEmpty())
        return preference;
    QString found = QStandardPaths::findExecutable(QStringLiteral("git"));
    return found.isEmpty() ? QStringLiteral("git") : found;
}

void KsGitRunner::addEnvironment(const QMap<QString, QString> &extra) {
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m_extra_env.insert(it.key(), it.value());
}

QStringList KsGitRunner::argv(const KsGitArgs &args) const {
    QStringList out{QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("-c"),
                    QStringLiteral("color.ui=false"), QStringLiteral("--literal-pathspecs")};
    out += args.args;
    if (args.paths) {
        out.append(QStringLiteral("--"));
        out += *args.paths;
    }
    return out;
}

QStringList KsGitRunner::commandLine(const KsGitArgs &args) const {
    QStringList out{m_program};
    for (const QString &word : argv(args))
        out.append(ksMaskUrls(word));
    return out;
}

QProcessEnvironment KsGitRunner::environment(const KsGitRunOptions &options) const {
    QProcessEnvironment env = m_base_env ? *m_base_env : QProcessEnvironment::systemEnvironment();
    for (const QString &name : ksGitInheritedVariablesRemoved())
        env.remove(name);
    for (const QString &name : env.keys())
        if (name.startsWith(QLatin1String("GIT_CONFIG_KEY_")) || name.startsWith(QLatin1String("GIT_CONFIG_VALUE_")))
            env.remove(name);
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    // No terminal reads git's output: a terminal's codes (the clearing of a
    // progress line) would reach the log as they are.
    env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    if (options.scan)
        env.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    if (options.parsed)
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (auto it = m_extra_env.begin(); it != m_extra_env.end(); ++it)
        env.insert(it.key(), it.value());
    // A prompt of this git is answered from, and kept in, the login of the
    // operation it runs for, never another's.
    const QString login_name = QString::fromLatin1(ks_git_callback_login_variable);
    if (const QString login = KsGitHeldLogins::keyOnThisThread(); !login.isEmpty())
        env.insert(login_name, login);
    else
        env.remove(login_name);
    return env;
}

namespace {
std::atomic<bool> &commandTracing() {
    static std::atomic<bool> on{false};
    return on;
}
std::atomic<quint64> &guiThreadStarts() {
    static std::atomic<quint64> count{0};
    return count;
}
}  // namespace

quint64 ksGitProcessesStartedOnGuiThread() { return guiThreadStarts().load(); }

QString ksGitCommandLoggerName() { return QStringLiteral("git.cmd"); }
KsLogger *ksGitCommandLogger() { return ksGetLogger(ksGitCommandLoggerName()); }
void ksGitSetCommandTracing(bool on) { commandTracing() = on; }
bool ksGitCommandTracing() { return commandTracing().load(); }

KsGitPending KsGitRunner::start(const KsGitArgs &args, const KsGitRunOptions &options) const {
    KsGitPending pending;
    pending.m_command = commandLine(args);
    if (ksGitCommandTracing())
        ksGitCommandLogger()->debug(ksFormat("Popen(%r, cwd=%r)", pending.m_command, m_work_dir));
    if (const QCoreApplication *app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
        ++guiThreadStarts();
    const KsCancelTokenPtr token = ksCurrentCancelToken();
    // A cancelled operation starts nothing more.
    if (token)
        token->throwIfCancelled();
    pending.m_token = token;
    pending.m_process = std::make_unique<QProcess>();
    QProcess &p = *pending.m_process;
#ifdef Q_OS_UNIX
    // A session of its own: a cancel ends git with its hooks, filters and
    // helpers, and none of them can stop on reading our terminal.
    p.setChildProcessModifier([] { ::setsid(); });
#endif
    p.setProgram(m_program);
    p.setArguments(argv(args));
    p.setWorkingDirectory(m_work_dir);
    p.setProcessEnvironment(environment(options));
    p.start(QIODevice::ReadWrite);
    if (!p.waitForStarted(-1))
        throw KsGitStartError(ksFormat("cannot start %s - %s", m_program, p.errorString()));
    pending.m_group = pid_t(p.processId());
    ksChildGroupStarted(pending.m_group);
    if (!options.input.isEmpty())
        p.write(options.input);
    p.closeWriteChannel();
    return pending;
}

namespace {

// A streamed read that drained less than this waits a moment for more.
constexpr qsizetype kGatherBelow = 32 * 1024;

#ifdef Q_OS_UNIX
// Whether a process of the group still runs; one that ended and waits to
// be reaped (by a parent that may never do so) does not count.
bool groupRuns(pid_t group) {
    if (group <= 0 || ::kill(-group, 0) != 0)
        return false;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (pids.isEmpty())
        return true;
    for (const QString &pid : pids) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the name: state, parent, group.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLong() == long(group) && fields[0] != "Z")
            return true;
    }
    return false;
}
#endif

// A cancel of the operation ends git and all it started; the caller then
// throws.
bool endIfCancelled(QProcess &p, const KsCancelTokenPtr &token) {
    if (!token || !token->isCancelled())
        return false;
    const pid_t group = pid_t(p.processId());
    ksEndChildGroup(group, [&p] { return p.waitForFinished(20) || p.state() == QProcess::NotRunning; });
    p.waitForFinished(-1);
#ifdef Q_OS_UNIX
    // A git that git started (the reset of a stash) may outlive it by a
    // moment, holding the index lock: what looks at the working copy after
    // the cancel waits until the whole group has gone.
    using clock = std::chrono::steady_clock;
    const auto kill_at = clock::now() + std::chrono::seconds(5);
    const auto give_up = kill_at + std::chrono::seconds(5);
    bool killed = false;
    while (groupRuns(group) && clock::now() < give_up) {
        if (!killed && clock::now() >= kill_at) {
            ::kill(-group, SIGKILL);
            killed = true;
        }
        ::usleep(10000);
    }
#endif
    return true;
}

// On the GUI thread, a git that asks for a login through the callback
// program waits for this very thread: the wait answers those prompts. Any
// thread looks at the operation's cancel between two short waits.
void waitUntilFinished(QProcess &p, const KsCancelTokenPtr &token) {
    const bool on_gui_thread = ksGitOnGuiThread();
    while (!p.waitForFinished(on_gui_thread ? 20 : 50) && p.state() != QProcess::NotRunning) {
        if (endIfCancelled(p, token))
            throw KsCancelledError(token->what());
        if (on_gui_thread)
            ksGitAnswerWaitingPrompts();
    }
}

}  // namespace

KsGitResult KsGitRunner::finish(KsGitPending &pending) const {
    QProcess &p = *pending.m_process;
    KsGitResult result;
    result.command = pending.m_command;
    // waitForFinished keeps draining both pipes, so a large output never
    // stalls the child.
    waitUntilFinished(p, pending.m_token);
    result.output = p.readAllStandardOutput();
    result.error_output = p.readAllStandardError();
    if (p.exitStatus() == QProcess::CrashExit) {
        result.exit_code = -1;
        if (result.error_output.isEmpty())
            result.error_output = p.errorString().toUtf8();
    } else {
        result.exit_code = p.exitCode();
    }
    ksChildGroupEnded(std::exchange(pending.m_group, 0));
    pending.m_process.reset();
    if (ksGitCommandTracing())
        ksGitCommandLogger()->debug(ksFormat("%r -> exit code %d", result.command, result.exit_code));
    return result;
}

KsGitResult KsGitRunner::run(const KsGitArgs &args, const KsGitRunOptions &options) const {
    KsGitPending pending = start(args, options);
    return finish(pending);
}

KsGitResult KsGitRunner::runOrThrow(const KsGitArgs &args, const KsGitRunOptions &options) const {
    KsGitResult result = run(args, options);
    if (!result.ok())
        throw KsGitCommandError(result.command, result.exit_code, result.output, result.error_output);
    return result;
}

int KsGitRunner::runStreamed(const KsGitArgs &args, const KsGitRunOptions &options,
                             const std::function<void(const QByteArray &)> &on_output,
                             const std::function<void(const QByteArray &)> &on_error) const {
    KsGitPending pending = start(args, options);
    QProcess &p = *pending.m_process;
    qsizetype drained = 0;
    auto drain = [&] {
        QByteArray out = p.readAllStandardOutput();
        drained = out.size();
        if (!out.isEmpty() && on_output)
            on_output(out);
        QByteArray err = p.readAllStandardError();
        if (!err.isEmpty() && on_error)
            on_error(err);
    };
    const bool on_gui_thread = ksGitOnGuiThread();
    while (p.state() != QProcess::NotRunning) {
        // git writes a few kilobytes at a time: while it writes slower than
        // this thread reads, a millisecond lets more of it gather, so that
        // a long output wakes this thread a few thousand times, not tens of
        // thousands. A large read means it writes fast: no wait then.
        if (!on_gui_thread && drained > 0 && drained < kGatherBelow)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        p.waitForReadyRead(50);
        drain();
        if (endIfCancelled(p, pending.m_token))
            throw KsCancelledError(pending.m_token->what());
        if (on_gui_thread)
            ksGitAnswerWaitingPrompts();
    }
    waitUntilFinished(p, pending.m_token);
    drain();
    int code = p.exitStatus() == QProcess::CrashExit ? -1 : p.exitCode();
    ksChildGroupEnded(std::exchange(pending.m_group, 0));
    pending.m_process.reset();
    return code;
}

void KsGitRunner::checkWorkingCopy() const {
    KsGitResult result = run(KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")}),
                             KsGitRunOptions{.scan = true, .parsed = true, .input = {}});
    if (!result.ok())
        throw KsGitRepositoryError(ksFormat("%s is not a git working copy - %s", m_work_dir,
                                            QString::fromUtf8(result.error_output).trimmed()));
    QString top = QString::fromUtf8(result.output);
    while (top.endsWith(u'\n') || top.endsWith(u'\r'))
        top.chop(1);
    QString mine = QFileInfo(m_work_dir).canonicalFilePath();
    QString theirs = QFileInfo(top).canonicalFilePath();
    if (mine.isEmpty() || theirs != mine)
        throw KsGitRepositoryError(
            ksFormat("%s is not the top folder of a git working copy (git names %s)", m_work_dir, top));
}
