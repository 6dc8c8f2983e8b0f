#pragma once
// The one place that starts the git program. Every call runs on the thread
// that makes it; the child gets its environment and working folder through
// QProcess, never through the process-wide state.

#include "foundation/ks_error.h"

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

class QProcess;
class KsCancelToken;

// A git command that failed: its command line, exit code and both outputs.
class KsGitCommandError : public KsError {
public:
    KsGitCommandError(QStringList command, int exit_code, QByteArray output, QByteArray error_output);
    QString typeName() const override { return QStringLiteral("KsGitCommandError"); }
    const QStringList &commandLine() const { return m_command; }
    int exitCode() const { return m_exit_code; }
    const QByteArray &output() const { return m_output; }
    const QByteArray &errorOutput() const { return m_error_output; }
    // The error output as text, without surrounding white space.
    QString stdErrText() const;
    // Set by a command that logged its error lines as git printed them, so
    // that a report of the failure does not repeat them.
    bool errorLinesLogged() const { return m_error_lines_logged; }
    KsGitCommandError &setErrorLinesLogged() {
        m_error_lines_logged = true;
        return *this;
    }
    // What the user can do about the failure in the program, said after
    // its report; empty when there is nothing to add.
    const QString &nextStep() const { return m_next_step; }
    void setNextStep(QString text) { m_next_step = std::move(text); }

private:
    QStringList m_command;
    int m_exit_code;
    QByteArray m_output;
    QByteArray m_error_output;
    bool m_error_lines_logged = false;
    QString m_next_step;
};

// The program could not be started at all.
KS_DECLARE_ERROR(KsGitStartError, KsError);
// A folder that is not the top of a git working copy.
KS_DECLARE_ERROR(KsGitRepositoryError, KsError);

// The words of one git command. `args` are options and names (each one taken
// literally as a word); `paths`, when present, follow a "--" so that no path
// can be read as an option, and --literal-pathspecs keeps any from being a
// pattern.
struct KsGitArgs {
    QStringList args;
    std::optional<QStringList> paths;

    KsGitArgs() = default;
    KsGitArgs(QStringList a) : args(std::move(a)) {}
    KsGitArgs(QStringList a, QStringList p) : args(std::move(a)), paths(std::move(p)) {}
};

struct KsGitRunOptions {
    // A status scan: git must not take optional locks on the index.
    bool scan = false;
    // The output is parsed: messages in the C locale, UTF-8.
    bool parsed = false;
    // Written to the child's standard input, which is then closed.
    QByteArray input;
};

struct KsGitResult {
    QStringList command;
    int exit_code = 0;
    QByteArray output;
    QByteArray error_output;
    bool ok() const { return exit_code == 0; }
    // Standard error as trimmed lines without empty ones.
    QStringList errorLines() const;
    QStringList outputLines() const;
};

// A command started and not yet waited for, so that a caller can let git
// work while it does something else on the same thread.
class KsGitPending {
public:
    KsGitPending();
    KsGitPending(KsGitPending &&) noexcept;
    KsGitPending &operator=(KsGitPending &&) noexcept;
    ~KsGitPending();

private:
    friend class KsGitRunner;
    std::unique_ptr<QProcess> m_process;
    QStringList m_command;
    // The operation it runs for (null outside one), and git's process group.
    std::shared_ptr<KsCancelToken> m_token;
    pid_t m_group = 0;
};

class KsGitRunner {
public:
    // program: the git preference's value, or empty for "git" on the
    // search path. extra_env is added to every child's environment.
    KsGitRunner(const QString &program, QString work_dir, QMap<QString, QString> extra_env = {});

    // The program the preference names, else git found on PATH, else "git".
    static QString findProgram(const QString &preference);

    const QString &program() const { return m_program; }
    const QString &workDir() const { return m_work_dir; }
    const QMap<QString, QString> &extraEnvironment() const { return m_extra_env; }
    void addEnvironment(const QMap<QString, QString> &extra);
    // The environment children start from; the process's own by default.
    void setBaseEnvironment(const QProcessEnvironment &base) { m_base_env = base; }

    // The full argument vector after the program name.
    QStringList argv(const KsGitArgs &args) const;
    // The command line as the logs show it: the user information of a URL
    // is masked.
    QStringList commandLine(const KsGitArgs &args) const;
    QProcessEnvironment environment(const KsGitRunOptions &options) const;

    KsGitResult run(const KsGitArgs &args, const KsGitRunOptions &options = {}) const;
    // As run, but a non-zero exit throws KsGitCommandError.
    KsGitResult runOrThrow(const KsGitArgs &args, const KsGitRunOptions &options = {}) const;
    // Hands every chunk of standard output and error to the callbacks as it
    // arrives; returns the exit code.
    int runStreamed(const KsGitArgs &args, const KsGitRunOptions &options,
                    const std::function<void(const QByteArray &)> &on_output,
                    const std::function<void(const QByteArray &)> &on_error) const;

    KsGitPending start(const KsGitArgs &args, const KsGitRunOptions &options = {}) const;
    KsGitResult finish(KsGitPending &pending) const;

    // Throws KsGitRepositoryError unless `git rev-parse --show-toplevel`
    // run in the work folder names the work folder itself.
    void checkWorkingCopy() const;

private:
    QString m_program;
    QString m_work_dir;
    QMap<QString, QString> m_extra_env;
    std::optional<QProcessEnvironment> m_base_env;
};

// The command logger of the git layer: with tracing on, every command line
// (user information masked), its folder and its exit code go to it at debug
// level.
class KsLogger;
QString ksGitCommandLoggerName();
KsLogger *ksGitCommandLogger();
void ksGitSetCommandTracing(bool on);
bool ksGitCommandTracing();

// How many git processes were started on the GUI thread since the program
// began: a click, a refresh and an enabler pass must start none.
quint64 ksGitProcessesStartedOnGuiThread();

// Environment variables that point git at another repository, index or
// configuration; a child never inherits them.
const QStringList &ksGitInheritedVariablesRemoved();
