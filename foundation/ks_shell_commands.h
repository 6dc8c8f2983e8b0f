#pragma once
// Starting outside programs for the user: terminals, file browsers, the
// editor, the desktop opener and meld. One platform module answers the
// common interface; the decisions of all three are portable code, and the
// calls into the operating system sit behind KsLauncher.

#include "foundation/ks_logging.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

struct KsShellSettings {
    QString editor_program;
    QString editor_options;
    QString terminal_program;
    QString terminal_init;
    QString file_browser;
};

// What the operations take from the application.
class KsShellContext {
public:
    virtual ~KsShellContext() = default;
    virtual void log(KsLogLevel level, const QString &msg) = 0;
    virtual KsShellSettings settings() const = 0;
    virtual void addTempFile(const QString &path) = 0;
    virtual QString homeDir() const = 0;
    virtual QString tempDir() const = 0;
    // The program search path (PATH) as the child processes will see it.
    virtual QString searchPath() const = 0;
    virtual QString windowsDir() const { return QStringLiteral("C:\\Windows"); }
};

struct KsLaunchRequest {
    QString program;
    QStringList args;
    QString working_dir;
    QMap<QString, QString> extra_env;  // added to the child's environment only
};

// Process starts. Nothing here changes the program's own environment or
// folder: each child gets them through the start call.
class KsLauncher {
public:
    virtual ~KsLauncher() = default;
    // Detached, stdio on the null device; the outcome is not examined.
    virtual bool startDetached(const KsLaunchRequest &request) = 0;
    // Started at once; `done` is called later on the GUI thread with the exit
    // code and the output. Throws KsError when the program cannot start.
    virtual void runCollect(const KsLaunchRequest &request, std::function<void(int, QByteArray)> done) = 0;
};

// Windows process and shell calls, behind the same seam.
class KsWin32Calls {
public:
    virtual ~KsWin32Calls() = default;
    // CreateProcessW with CREATE_NEW_CONSOLE, around Wow64 redirection; an
    // empty optional on success, else the last error code.
    virtual std::optional<unsigned long> createProcess(const QString &application, const QString &command_line,
                                                       const QString &working_dir) = 0;
    virtual long long shellExecuteOpen(const QString &file, const QString &working_dir) = 0;
    virtual std::optional<QString> systemMessage(unsigned long code) = 0;
};

// A side of a meld comparison: lines, or the path of a file.
using KsDiffSide = std::variant<QStringList, QString>;

class KsShellCommands {
public:
    virtual ~KsShellCommands() = default;
    virtual QStringList getTerminalProgramList(KsShellContext &ctx) = 0;
    virtual QStringList getFileBrowserProgramList() = 0;
    virtual void editFile(KsShellContext &ctx, const QString &working_dir, const QStringList &all_filenames) = 0;
    virtual void shellOpen(KsShellContext &ctx, const QString &working_dir, const QStringList &all_filenames) = 0;
    virtual void commandShell(KsShellContext &ctx, const QString &working_dir) = 0;
    virtual void fileBrowser(KsShellContext &ctx, const QString &working_dir) = 0;
    virtual bool hasMeld(KsShellContext &ctx) = 0;
    virtual void diffMeldFolder(KsShellContext &ctx, const QString &working_dir, const QString &folder) = 0;
    virtual void diffMeldTwoFiles(KsShellContext &ctx, const QString &working_dir, const KsDiffSide &file1,
                                  const QString &header1, const KsDiffSide &file2, const QString &header2) = 0;

protected:
    // The meld path once found; searched again while none is found.
    std::optional<QString> m_meld;
};

// The module of the platform this program was built for, over real processes.
KsShellCommands &ksShellCommands();
// The application's context (preferences, log, temporary files).
KsShellContext &ksShellContext();

std::unique_ptr<KsShellCommands> ksMakeUnixShellCommands(std::shared_ptr<KsLauncher> launcher);
std::unique_ptr<KsShellCommands> ksMakeMacosShellCommands(std::shared_ptr<KsLauncher> launcher);
std::unique_ptr<KsShellCommands> ksMakeWin32ShellCommands(std::shared_ptr<KsWin32Calls> calls);
std::shared_ptr<KsLauncher> ksMakeProcessLauncher();

// Shared rules, exposed for the platform modules and their tests.
namespace ks_shell {
// Words of a text split as a POSIX shell would: quotes and backslashes
// honoured, nothing expanded.
QStringList splitPosixWords(const QString &text);
// A word quoted for a POSIX shell so that every character stands for itself.
QString posixQuote(const QString &word);
// Title of a terminal: the folder's names innermost first (below home when inside it).
QString terminalTitle(const QString &folder, const QString &home);
// Title on Windows: names after the drive or share, innermost first.
QString windowsTitle(const QString &folder);
// A new owner-only file in dir named prefix + random + ending; registered
// for deletion at exit. Throws KsError when it cannot be written.
QString writeTempFile(KsShellContext &ctx, const QString &dir, const QString &prefix, const QString &ending,
                      const QByteArray &content);
// The meld input file of one side, or the side's own path.
QString meldInput(KsShellContext &ctx, const KsDiffSide &side, const QString &prefix, const QString &line_end);
// A regular executable file named `name` in one of the folders of `path`.
std::optional<QString> findOnPath(const QString &name, const QString &path, QChar separator = u':');
// A Windows command line: an element holding a double quote stands as it
// is, every other is quoted so that the child's argument parser gives it
// back unchanged (backslashes before the closing quote are doubled).
QString windowsCommandLine(const QStringList &elements);
QString cmdEscapeTitle(const QString &title);
QString cmdQuotePath(const QString &path);
QString bashEscapeDoubleQuoted(const QString &text);
QString xmlEscapeText(const QString &text);
QString appleScriptString(const QString &text);
}  // namespace ks_shell

// Wires the application's context: the shell and editor preferences and the
// registration of temporary files.
void ksSetShellContextHooks(std::function<KsShellSettings()> settings,
                            std::function<void(const QString &)> addTempFile);
#if defined(_WIN32)
std::shared_ptr<KsWin32Calls> ksMakeWin32Calls();
#endif
