#include "foundation/ks_short_command.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_cancel.h"
#include "foundation/ks_child_groups.h"
#include "foundation/ks_format.h"

#include <QDeadlineTimer>
#include <QProcess>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

KsShortCommandResult ksRunShortCommand(const QString &program, const QStringList &args,
                                       const QProcessEnvironment &environment, int limit_ms, const QString &name) {
    ksRequireOffGuiThread("ksRunShortCommand");
    const KsCancelTokenPtr token = ksCurrentCancelToken();
    if (token)
        token->throwIfCancelled();
    KsShortCommandResult result;
    QProcess p;
#ifdef Q_OS_UNIX
    // A wrapper script's children go with it when the group is ended.
    p.setChildProcessModifier([] { ::setsid(); });
#endif
    p.setProcessEnvironment(environment);
    p.start(program, args);
    // A start is over once the program is executed or known not to be.
    if (!p.waitForStarted(limit_ms)) {
        result.failure = p.errorString();
        return result;
    }
    const pid_t group = pid_t(p.processId());
    ksChildGroupStarted(group);
    const auto end = [&] {
        ksEndChildGroup(group, [&p] { return p.waitForFinished(20) || p.state() == QProcess::NotRunning; });
        // Killed by now; only a process stuck in the kernel takes longer,
        // and then the process object reaps it.
        p.waitForFinished(1000);
        ksChildGroupEnded(group);
    };
    const QDeadlineTimer deadline(limit_ms);
    while (!p.waitForFinished(50) && p.state() != QProcess::NotRunning) {
        if (token && token->isCancelled()) {
            end();
            throw KsCancelledError(token->what());
        }
        if (deadline.hasExpired()) {
            end();
            result.failure = ksFormat("%s did not answer in %d s", name, limit_ms / 1000);
            result.exit_code = -1;
            result.output = p.readAllStandardOutput();
            result.error_output = p.readAllStandardError();
            return result;
        }
    }
    ksChildGroupEnded(group);
    result.output = p.readAllStandardOutput();
    result.error_output = p.readAllStandardError();
    result.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return result;
}
