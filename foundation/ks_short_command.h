#pragma once
// A short command of a tool (its version), run on the worker: it must not
// hold the worker when the tool does not answer, and the operation it runs
// for may cancel it.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

struct KsShortCommandResult {
    // Why it has no exit code: it could not start, or gave no answer in time.
    std::optional<QString> failure;
    int exit_code = 0;
    QByteArray output;
    QByteArray error_output;
};

// Runs program in a process group of its own. A cancel of this thread's
// current token ends the group and throws KsCancelledError; a command that
// has not ended within limit_ms is ended and reported as a failure
// "<name> did not answer in N s".
KsShortCommandResult ksRunShortCommand(const QString &program, const QStringList &args,
                                       const QProcessEnvironment &environment, int limit_ms,
                                       const QString &name);
