#pragma once
// The main routine: prepares standard output and the environment, makes the
// concrete application object, shows its main window, runs the event loop,
// cleans up and ends the process.

#include <QByteArray>
#include <QStringList>

#include <functional>

class KsApp;

namespace ks_main {

// Makes the concrete application object from argc/argv (kept alive by the
// caller) and the program's argument list.
using AppMaker = std::function<KsApp *(int &argc, char **argv, const QStringList &args)>;

// The variables through which the runtime locates its libraries; removed so
// that the programs started from the application do not inherit them.
QStringList runtimeSearchVariables();

// Whether the main routine reopens standard output and error (macOS and
// Windows, where a program started from the desktop may have none).
bool reopensStdio();

// Keeps the standard output and error the process started with (the log's
// --log-stdout copies go there), then, when `reopen` holds and --noredirect
// stands nowhere in `args`, reopens both, line-buffered, on the file `target`.
void prepareStdio(const QStringList &args, bool reopen, const QByteArray &target);

// Never returns: after cleanup() the logs are flushed and the process ends
// without running destructors, since the worker thread may still be busy.
[[noreturn]] void main(const AppMaker &make_app, int argc, char **argv);

}  // namespace ks_main
