// The Windows module. Its decisions are portable code (tested on every
// platform); the system calls sit behind KsWin32Calls.
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_shell_commands.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringConverter>

#if defined(_WIN32)
#include "foundation/ks_win32_process.h"
#endif

namespace {

using namespace ks_shell;

// Texts for failure codes of ShellExecute. A null result means there is no text here and makes
// shellOpen ask the system for a message. Code 31 is absent because shellOpen deals with it before
// calling this. The texts come back untranslated; the caller passes them through T_.
const char *seErrorText(long long code) {
    switch (code) {
    case 5:
        return U_("The operating system denied access to the specified file.");
    case 8:
        return U_("There is not enough memory or free resources to complete the operation.");
    case 26:
        return U_("A sharing violation occurred.");
    case 27:
        return U_("The file name association is incomplete or invalid.");
    case 28:
        return U_("The DDE transaction cannot be completed because the request timed out.");
    case 29:
        return U_("The DDE transaction failed.");
    case 30:
        return U_("The DDE transaction cannot be completed because other DDE transactions are being processed.");
    case 32:
        return U_("The specified dynamic-link library is not found.");
    default:
        return nullptr;
    }
}

QString joinPath(const QString &dir, const QString &name) {
    if (dir.endsWith(u'\\') || dir.endsWith(u'/'))
        return dir + name;
    // Keep the separator the folder already uses (both are valid on Windows).
    const QChar sep = (!dir.contains(u'\\') && dir.contains(u'/')) ? QChar(u'/') : QChar(u'\\');
    return dir + sep + name;
}

// Apart from shellOpen, every start ends in createProcess, which prepares the folder, builds the
// command line and logs the outcome. Failures of the system calls are logged and not thrown;
// failing to write a start file throws KsError. m_written carries knowledge from one bash start to
// the next, so the object should live as long as shells are being opened.
class Win32ShellCommands : public KsShellCommands {
public:
    explicit Win32ShellCommands(std::shared_ptr<KsWin32Calls> calls) : m_calls(std::move(calls)) {}

    // Lists only what the search path really holds, with the Windows separator between folders.
    // The names are returned without their ending because commandShell compares the plain names
    // and adds .exe again.
    QStringList getTerminalProgramList(KsShellContext &ctx) override {
        QStringList found;
        for (const QString &name : {QStringLiteral("cmd"), QStringLiteral("powershell"), QStringLiteral("bash")})
            if (findOnPath(name + QStringLiteral(".exe"), ctx.searchPath(), u';'))
                found << name;
        return found;
    }
    QStringList getFileBrowserProgramList() override { return {QStringLiteral("Explorer")}; }

    void editFile(KsShellContext &ctx, const QString &working_dir, const QStringList &all_filenames) override {
        ctx.log(KsLogLevel::InfoHeader, ksFormat(T_("Edit %s"), all_filenames.join(u' ')));
        const KsShellSettings s = ctx.settings();
        QStringList command;
        if (!s.editor_program.isEmpty()) {
            // The program has to be the first element: createProcess passes element 0 as the
            // application and the whole list as the command line.
            command << s.editor_program;
            if (!s.editor_options.isEmpty())
                command << s.editor_options;
        } else {
            // A full path below the Windows folder, so the default editor does not depend on the
            // search path.
            command << joinPath(ctx.windowsDir(), QStringLiteral("notepad.exe"));
        }
        command << all_filenames;
        createProcess(ctx, command, working_dir);
    }

    void shellOpen(KsShellContext &ctx, const QString &working_dir, const QStringList &all_filenames) override {
        ctx.log(KsLogLevel::InfoHeader, ksFormat(T_("Open %s"), all_filenames.join(u' ')));
        for (const QString &file : all_filenames) {
            // ShellExecute reports success with a value above 32, anything else is an error code.
            // Each file is handled on its own, so one failure does not keep the others from
            // opening.
            const long long rc = m_calls->shellExecuteOpen(file, working_dir);
            if (rc > 32)
                continue;
            // 31 means that no application is associated with the file type, which the user can
            // correct, so this message asks about it.
            if (rc == 31) {
                ctx.log(
                    KsLogLevel::Error,
                    ksFormat(T_("Unable to shell open %s\nIs an application associated with this file type?"), file));
                continue;
            }
            const char *text = seErrorText(rc);
            // The table goes first and the system's text is the fallback. Code 2, for example, has
            // no entry in the table, so errorMessage(2) supplies the reason.
            const QString reason = text ? T_(text) : errorMessage(static_cast<unsigned long>(rc));
            ctx.log(KsLogLevel::Error, ksFormatNamed(T_("Unable to shell open %(filename)s - %(error)s"),
                                                     {{QStringLiteral("filename"), ksFmtValue(file)},
                                                      {QStringLiteral("error"), ksFmtValue(reason)}}));
        }
    }

    void commandShell(KsShellContext &ctx, const QString &working_dir) override {
        ctx.log(KsLogLevel::InfoHeader, ksFormat("Shell in %s", working_dir));
        const KsShellSettings s = ctx.settings();
        const QString name = s.terminal_program;
        // The setting holds the bare name: bash is looked up as bash.exe.
        const auto program = findOnPath(name + QStringLiteral(".exe"), ctx.searchPath(), u';');
        if (!program) {
            // Nothing is started after this: a start without a program path cannot succeed.
            ctx.log(KsLogLevel::Error, ksFormat(T_("Cannot find %s.exe"), name));
            return;
        }
        const QString title = windowsTitle(working_dir);
        if (name == QStringLiteral("cmd")) {
            QString text;
            // The leading @ keeps cmd from echoing the line itself.
            text += QStringLiteral("@title ") + cmdEscapeTitle(title) + QStringLiteral("\r\n");
            // Without /d, cd would not switch drives, and a folder on D: would not be entered from
            // a prompt on C:.
            text += QStringLiteral("@cd /d ") + cmdQuotePath(working_dir) + QStringLiteral("\r\n");
            text += QStringLiteral("@echo on\r\n");
            // If the init file is a batch file, call makes control come back to this script
            // afterwards.
            if (!s.terminal_init.isEmpty())
                text += QStringLiteral("call ") + cmdQuotePath(s.terminal_init) + QStringLiteral("\r\n");
            const QString path =
                writeTempFile(ctx, ctx.tempDir(), QStringLiteral("tmp-ks-shell"), QStringLiteral(".cmd"), encode(text));
            // /k runs the script and then leaves the prompt open, where /c would close the window.
            createProcess(ctx, {*program, QStringLiteral("/k"), path}, working_dir);
        } else if (name == QStringLiteral("powershell")) {
            // No start file is written for PowerShell; the shell opens in the right folder through
            // the working directory of the process.
            createProcess(ctx, {*program, QStringLiteral("-NoExit")}, working_dir);
        } else if (name == QStringLiteral("bash")) {
            // The start file lies in the working folder itself, so it can be handed to bash by its
            // bare name and no drive path has to be put into the form bash expects.
            const QString file_name = bashStartFileName(working_dir);
            if (file_name.isEmpty()) {
                ctx.log(KsLogLevel::Error, ksFormat(T_("Cannot write a start file in %s"), working_dir));
                return;
            }
            QString text;
            // The terminal escape sequence that sets the window title: ESC ] 0 ; then the title,
            // ended by BEL. echo -e turns the octal codes into those characters.
            text += QStringLiteral("echo -e \"\\033]0;") + bashEscapeDoubleQuoted(title) + QStringLiteral("\\007\"\n");
            // bash reads the file given by --rcfile in place of ~/.bashrc, so the user's own file
            // has to be loaded from here.
            text += QStringLiteral("if [ -e \"$HOME/.bashrc\" ]\nthen\n    . $HOME/.bashrc\nfi\n");
            // The start file removes itself once bash has begun to read it. This stands before the
            // init file because the name is relative, and an init file that changes the folder
            // would make rm miss it.
            text += QStringLiteral("rm -f ") + posixQuote(file_name) + u'\n';
            if (!s.terminal_init.isEmpty())
                text += QStringLiteral(". ") + posixQuote(s.terminal_init) + u'\n';
            const QString path = joinPath(working_dir, file_name);
            // Truncating is acceptable because bashStartFileName returned either an unused name or
            // that of a file written by this object.
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(encode(text)) < 0)
                throw KsError(ksFormat("Cannot write %s - %s", path, file.errorString()));
            // Closing flushes the content, which must be complete on disk before bash opens the
            // file.
            file.close();
            // Recorded so that the next shell in this folder may overwrite the fixed name. The
            // registration on the next line covers a bash that never reaches its own rm.
            m_written.insert(path);
            ctx.addTempFile(path);
            createProcess(ctx, {*program, QStringLiteral("--rcfile"), file_name}, working_dir);
        } else {
            // Reached when the program exists on the search path but is none of the three shells
            // handled above.
            ctx.log(KsLogLevel::Error, ksFormat(T_("Unknown shell %r"), name));
        }
    }

    void fileBrowser(KsShellContext &ctx, const QString &working_dir) override {
        ctx.log(KsLogLevel::InfoHeader, ksFormat("Browse files in %s", working_dir));
        // The second element contains double quotes, so windowsCommandLine leaves it as written
        // and Explorer sees /e,/root,"C:\w". Quoting the element as a whole would put the switches
        // inside the quotes.
        createProcess(ctx,
                      {joinPath(ctx.windowsDir(), QStringLiteral("explorer.exe")),
                       QStringLiteral("/e,/root,\"") + working_dir + u'"'},
                      working_dir);
    }

    bool hasMeld(KsShellContext &ctx) override {
        if (!m_meld)
            for (const QString &name : {QStringLiteral("meld.exe"), QStringLiteral("meld.cmd"),
                                        QStringLiteral("meld.bat"), QStringLiteral("meld")})
                if ((m_meld = findOnPath(name, ctx.searchPath(), u';')))
                    break;
        return m_meld.has_value();
    }

    void diffMeldFolder(KsShellContext &ctx, const QString &working_dir, const QString &folder) override {
        if (!hasMeld(ctx))
            return;
        // The dereference relies on the hasMeld check just before it.
        const QStringList command{*m_meld, folder};
        ctx.log(KsLogLevel::InfoHeader, ksFormat("Meld: %s", command.join(u' ')));
        createProcess(ctx, command, working_dir);
    }

    void diffMeldTwoFiles(KsShellContext &ctx, const QString &working_dir, const KsDiffSide &file1,
                          const QString &header1, const KsDiffSide &file2, const QString &header2) override {
        // Sides given as lines are written with Windows line ends; a side that is already a file
        // keeps its own.
        const QString left = meldInput(ctx, file1, QStringLiteral("tmp-diff-file1"), QStringLiteral("\r\n"));
        const QString right = meldInput(ctx, file2, QStringLiteral("tmp-diff-file2"), QStringLiteral("\r\n"));
        if (!hasMeld(ctx))
            return;
        const QStringList command{*m_meld, ksFormat("--label=%s", header1), left, ksFormat("--label=%s", header2),
                                  right};
        ctx.log(KsLogLevel::InfoHeader, ksFormat("Meld: %s", command.join(u' ')));
        createProcess(ctx, command, working_dir);
    }

private:
    // Start files are written in the system's locale encoding, not in UTF-8. It serves both the
    // cmd and the bash file.
    static QByteArray encode(const QString &text) {
        QStringEncoder encoder(QStringConverter::System);
        return encoder.encode(text);
    }

    // The start file's fixed name, unless a file of that name exists that
    // this program did not write: then a fresh name beside it.
    QString bashStartFileName(const QString &working_dir) {
        const QString fixed = QStringLiteral("ks-shell.bash.tmp");
        const QString path = joinPath(working_dir, fixed);
        // A file left by an earlier shell of this object is reused, so repeated starts in one
        // folder do not pile up numbered files.
        if (!QFileInfo::exists(path) || m_written.contains(path))
            return fixed;
        // If another file holds the fixed name, ks-shell-1.bash.tmp is tried, then
        // ks-shell-2.bash.tmp, up to 999. These names must be unused; m_written is not consulted
        // for them.
        for (int i = 1; i < 1000; ++i) {
            const QString name = QStringLiteral("ks-shell-%1.bash.tmp").arg(i);
            if (!QFileInfo::exists(joinPath(working_dir, name)))
                return name;
        }
        // No free name was found; commandShell tests for the empty result and starts nothing.
        return {};
    }

    QString errorMessage(unsigned long code) {
        if (auto text = m_calls->systemMessage(code))
            return *text;
        // Used when the system has no text for the code. The number is padded to eight hexadecimal
        // digits, so 5 becomes error 0x00000005.
        return QString::asprintf("error 0x%8.8lx", code);
    }

    void createProcess(KsShellContext &ctx, const QStringList &command, const QString &working_dir) {
        QFileInfo dir(working_dir);
        // The process needs an existing folder to start in, so a missing one is created with its
        // parents, and a file in its place ends the operation.
        if (!dir.exists()) {
            if (!QDir().mkpath(working_dir)) {
                ctx.log(KsLogLevel::Error,
                        ksFormatNamed(T_("Create directory %(dir)s - %(error)s"),
                                      {{QStringLiteral("dir"), ksFmtValue(working_dir)},
                                       {QStringLiteral("error"), ksFmtValue(T_("the folder could not be created"))}}));
                return;
            }
            ctx.log(KsLogLevel::Info, ksFormat(T_("Created directory %s"), working_dir));
        } else if (!dir.isDir()) {
            ctx.log(KsLogLevel::Error, ksFormat(T_("%s is not a directory"), working_dir));
            return;
        }
        // Built once and used for the log, the call and the error text, so the log shows exactly
        // what was passed to the system.
        const QString line = windowsCommandLine(command);
        ctx.log(KsLogLevel::Info, line);
        // A value here means failure and carries the error code; an empty optional is success.
        if (auto error = m_calls->createProcess(command.value(0), line, working_dir))
            ctx.log(KsLogLevel::Error,
                    ksFormatNamed(T_("Create process failed for command - %(command)s\nReason %(reason)s"),
                                  {{QStringLiteral("command"), ksFmtValue(line)},
                                   {QStringLiteral("reason"), ksFmtValue(errorMessage(*error))}}));
    }

    std::shared_ptr<KsWin32Calls> m_calls;
    // Full paths in the spelling joinPath produced, compared as plain text. A leftover file
    // reached as C:/w and later as C:\w is therefore not recognised, and the second shell gets a
    // numbered name.
    QSet<QString> m_written;
};

#if defined(_WIN32)
// Converts between QString and wide strings and decides nothing, which keeps the code that builds
// only on Windows small.
class RealWin32Calls : public KsWin32Calls {
public:
    std::optional<unsigned long> createProcess(const QString &application, const QString &command_line,
                                               const QString &working_dir) override {
        return ks_win32::createProcess(application.toStdWString(), command_line.toStdWString(),
                                       working_dir.toStdWString());
    }
    long long shellExecuteOpen(const QString &file, const QString &working_dir) override {
        return ks_win32::shellExecuteOpen(file.toStdWString(), working_dir.toStdWString());
    }
    std::optional<QString> systemMessage(unsigned long code) override {
        // The absence of a text is passed on as an empty optional, which errorMessage turns into
        // the hexadecimal form.
        if (auto text = ks_win32::systemMessage(code))
            return QString::fromStdWString(*text);
        return std::nullopt;
    }
};
#endif

}  // namespace

// Takes the interface and not the Windows class, so the module can be created on other platforms
// with a substitute.
std::unique_ptr<KsShellCommands> ksMakeWin32ShellCommands(std::shared_ptr<KsWin32Calls> calls) {
    return std::make_unique<Win32ShellCommands>(std::move(calls));
}

#if defined(_WIN32)
// The object holds no state, so a new one for each call does no harm.
std::shared_ptr<KsWin32Calls> ksMakeWin32Calls() { return std::make_shared<RealWin32Calls>(); }
#endif
