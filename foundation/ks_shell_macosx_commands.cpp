// The macOS module. Its decisions are portable code (tested on every
// platform); only the launcher touches the system.
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_shell_commands.h"
#include "foundation/ks_translate.h"

#include <QDir>

namespace {

using namespace ks_shell;

// Turns each operation into a KsLaunchRequest for open, osascript, the configured editor or meld.
// All but meld go through runAndReport, which learns the exit code later by a callback; meld goes
// through background, where only a failed start is noticed. Terminals cannot take a command as a
// plain argument here, so commandShell writes a small file that carries it and has that file
// opened or run.
class MacosShellCommands : public KsShellCommands {
public:
    explicit MacosShellCommands(std::shared_ptr<KsLauncher> launcher) : m_launcher(std::move(launcher)) {}

    // A fixed list, not checked against what is installed. commandShell compares the setting with
    // iTerm2 alone, so every other value, an empty one included, takes the Terminal route.
    QStringList getTerminalProgramList(KsShellContext &) override {
        return {QStringLiteral("Terminal"), QStringLiteral("iTerm2")};
    }
    QStringList getFileBrowserProgramList() override { return {QStringLiteral("Finder")}; }

    // With an editor set, options such as -n -w and the file a.txt give the arguments -n, -w,
    // a.txt. Without one the options are ignored and open -e hands the files to TextEdit.
    void editFile(KsShellContext &ctx, const QString &working_dir, const QStringList &all_filenames) override {
        ctx.log(KsLogLevel::InfoHeader, ksFormat(T_("Edit %s"), all_filenames.join(u' ')));
        const KsShellSettings s = ctx.settings();
        KsLaunchRequest request{QString(), {}, working_dir, {}};
        if (!s.editor_program.isEmpty()) {
            request.program = s.editor_program;
            if (!s.editor_options.isEmpty())
                request.args << splitPosixWords(s.editor_options);
        } else {
            request.program = QStringLiteral("/usr/bin/open");
            request.args << QStringLiteral("-e");
        }
        // Names go in after the options and as separate list elements, so a name with a blank in
        // it stays one argument.
        request.args << all_filenames;
        runAndReport(ctx, request);
    }

    void shellOpen(KsShellContext &ctx, const QString &working_dir, const QStringList &all_filenames) override {
        ctx.log(KsLogLevel::InfoHeader, ksFormat(T_("Open %s"), all_filenames.join(u' ')));
        // One open call takes all the files, so a single exit code stands for the whole set.
        runAndReport(ctx, {QStringLiteral("/usr/bin/open"), all_filenames, working_dir, {}});
    }

    void commandShell(KsShellContext &ctx, const QString &working_dir) override {
        ctx.log(KsLogLevel::InfoHeader, ksFormat("Shell in %s", working_dir));
        const QString title = terminalTitle(working_dir, ctx.homeDir());
        const KsShellSettings s = ctx.settings();
        if (s.terminal_program == QStringLiteral("iTerm2")) {
            // The text is typed into a bash session, hence the double quotes and the escaping made
            // for them. For the folder /w and the init file /i it reads: cd "/w";export
            // KS_WD="$PWD";. "/i". The order matters, since KS_WD copies PWD after the cd and the
            // init file may read it.
            QString command = QStringLiteral("cd \"") + bashEscapeDoubleQuoted(working_dir) + u'"';
            if (!s.terminal_init.isEmpty())
                command +=
                    QStringLiteral(";export KS_WD=\"$PWD\";. \"") + bashEscapeDoubleQuoted(s.terminal_init) + u'"';
            const QString script = iTermScript(title, command);
            // runCollect does not wait for osascript, so the file must still exist after this
            // function returns; it is left to the deletion at exit.
            const QString path = writeTempFile(ctx, ctx.tempDir(), QStringLiteral("tmp-ks-shell"),
                                               QStringLiteral(".scpt"), script.toUtf8());
            runAndReport(ctx, {QStringLiteral("/usr/bin/osascript"), {path}, working_dir, {}});
            return;
        }
        // posixQuote brings its own quoting, so no quotes are added around the folder or the init
        // file here, unlike in the iTerm2 command above.
        QString command = QStringLiteral("cd ") + posixQuote(working_dir);
        if (!s.terminal_init.isEmpty())
            command += QStringLiteral(";. ") + posixQuote(s.terminal_init) + u'\n';
        // The command is already quoted for the shell and is now escaped for XML. Reading undoes
        // these layers in reverse, so the two steps must not be swapped.
        const QString plist = terminalSettings(title, command);
        const QString path =
            writeTempFile(ctx, ctx.tempDir(), QStringLiteral("tmp-ks-term"), QStringLiteral(".term"), plist.toUtf8());
        runAndReport(ctx, {QStringLiteral("/usr/bin/open"), {path}, working_dir, {}});
    }

    void fileBrowser(KsShellContext &ctx, const QString &working_dir) override {
        ctx.log(KsLogLevel::InfoHeader, ksFormat("Browse files in %s", working_dir));
        runAndReport(ctx, {QStringLiteral("/usr/bin/open"),
                           {QStringLiteral("-a"), QStringLiteral("Finder"), working_dir},
                           working_dir,
                           {}});
    }

    bool hasMeld(KsShellContext &ctx) override {
        if (!m_meld) {
            // The search path wins; the two usual install folders are tried only after a miss,
            // because a program started from the desktop often has a short PATH. With the home
            // folder /h the second search covers /h/homebrew/bin and then /usr/local/bin.
            m_meld = findOnPath(QStringLiteral("meld"), ctx.searchPath());
            if (!m_meld)
                m_meld =
                    findOnPath(QStringLiteral("meld"), QDir(ctx.homeDir()).filePath(QStringLiteral("homebrew/bin")) +
                                                           QStringLiteral(":/usr/local/bin"));
        }
        return m_meld.has_value();
    }

    void diffMeldFolder(KsShellContext &ctx, const QString &working_dir, const QString &folder) override {
        // m_meld may be dereferenced only after hasMeld has returned true.
        if (hasMeld(ctx))
            background(ctx, {*m_meld, {folder}, working_dir, {}});
    }

    void diffMeldTwoFiles(KsShellContext &ctx, const QString &working_dir, const KsDiffSide &file1,
                          const QString &header1, const KsDiffSide &file2, const QString &header2) override {
        // A side given as lines becomes a temporary file, a side given as a path is used directly.
        // Each label stands before its file below, in the same left and right order.
        const QString left = meldInput(ctx, file1, QStringLiteral("tmp-diff-file1"), QStringLiteral("\n"));
        const QString right = meldInput(ctx, file2, QStringLiteral("tmp-diff-file2"), QStringLiteral("\n"));
        if (hasMeld(ctx))
            background(ctx, {*m_meld,
                             {ksFormat("--label=%s", header1), left, ksFormat("--label=%s", header2), right},
                             working_dir,
                             {}});
    }

    // Takes the plain title and command and escapes both itself, so callers must not escape for
    // XML beforehand. An unescaped ampersand or angle bracket in a folder name would make the
    // property list unreadable.
    static QString terminalSettings(const QString &title, const QString &command) {
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                   "<plist version=\"1.0\">\n"
                   "<dict>\n"
                   "\t<key>WindowSettings</key>\n"
                   "\t<array>\n"
                   "\t\t<dict>\n"
                   "\t\t\t<key>CustomTitle</key>\n"
                   "\t\t\t<string>") +
               xmlEscapeText(title) +
               QStringLiteral(
                   "</string>\n"
                   "\t\t\t<key>ExecutionString</key>\n"
                   "\t\t\t<string>") +
               xmlEscapeText(command) +
               QStringLiteral(
                   "</string>\n"
                   "\t\t</dict>\n"
                   "\t</array>\n"
                   "</dict>\n"
                   "</plist>\n");
    }

    // The template holds no quotes around the title and the command, so appleScriptString has to
    // supply them. The session runs a login bash whatever the user's own shell is, which fits the
    // bash quoting done in commandShell. The blank put before the command keeps it out of the
    // history where HISTCONTROL contains ignorespace.
    static QString iTermScript(const QString &title, const QString &command) {
        return QStringLiteral(
                   "tell application \"iTerm\"\n"
                   "    create window with default profile command \"/bin/bash -l\"\n"
                   "    tell current window\n"
                   "        tell current session\n"
                   "            set name to ") +
               appleScriptString(title) + QStringLiteral("\n            write text ") +
               appleScriptString(u' ' + command) +
               QStringLiteral(
                   "\n"
                   "        end tell\n"
                   "    end tell\n"
                   "end tell\n");
    }

private:
    // Runs the program without blocking the GUI; a non-zero exit is logged
    // when it ends. A program that cannot start at all throws to the caller.
    void runAndReport(KsShellContext &ctx, const KsLaunchRequest &request) {
        // Joined with blanks for reading only; the launcher receives the unjoined list.
        ctx.log(KsLogLevel::Info, ksFormat("%s %s", request.program, request.args.join(u' ')));
        // The callback runs after this function has returned, so the context must stay alive until
        // the started program ends.
        KsShellContext *context = &ctx;
        // The output is used only on failure; what a successful program printed is dropped.
        m_launcher->runCollect(request, [context](int rc, QByteArray output) {
            if (rc != 0)
                context->log(KsLogLevel::Error, ksFormat("rc = %d stdout: %r", rc, output));
        });
    }

    // The quotes are for the log line alone, the request goes to the launcher unchanged. A failed
    // start is logged here, not thrown as it is by runCollect.
    void background(KsShellContext &ctx, const KsLaunchRequest &request) {
        QStringList quoted;
        quoted << u'"' + request.program + u'"';
        for (const QString &a : request.args)
            quoted << u'"' + a + u'"';
        ctx.log(KsLogLevel::InfoHeader, quoted.join(u' '));
        if (!m_launcher->startDetached(request))
            ctx.log(KsLogLevel::Error, ksFormat("error running %s %s - %s", request.program, request.args.join(u' '),
                                                T_("the program could not be started")));
    }

    std::shared_ptr<KsLauncher> m_launcher;
};

}  // namespace

std::unique_ptr<KsShellCommands> ksMakeMacosShellCommands(std::shared_ptr<KsLauncher> launcher) {
    return std::make_unique<MacosShellCommands>(std::move(launcher));
}
