#pragma once
// How every backend tells a failed command in the log: what it wrote to its
// output, a heading naming the command, then its error output, each line a
// record, and what the user can do next. A backend fills in its own texts;
// what it leaves empty is not written.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ThreadSafeLogFacade;

struct KsScmErrorReport {
    // At info level, before the heading.
    QStringList output_lines;
    // At error level.
    std::optional<QString> heading;
    QStringList error_lines;
    // At warning level, last: what the user can do about it in the program.
    QString next_step = {};
};

void ksScmLogErrorReport(ThreadSafeLogFacade &log, const KsScmErrorReport &report);

// A command's output as lines: split at each new line, without the empty
// piece after the last one (none for no output).
QStringList ksScmOutputLines(const QByteArray &bytes);

// The one line for a login the user cancelled, naming the operation: the
// user's own choice, not a failure.
void ksScmLogLoginCancelled(ThreadSafeLogFacade &log, const QString &operation);

// Reads the two sides of a line difference of `path` (relative to its
// project) by `read`, on any thread. A side that is no text, or a working
// file that cannot be read, is no fault of the program: one line in the log
// says so, and the answer is false.
bool ksScmReadDiffSides(const QString &path, const std::function<void()> &read);
