/*
 * Starts the editor, terminals, file browsers, xdg-open and meld on Unix desktops as detached
 * processes, so a failed start is noticed but a later exit code is not. The operations read the
 * settings on every call, choose arguments by the configured program name and pass a
 * KsLaunchRequest through launch or start to the shared launcher. A terminal or file browser is
 * first looked up on the search path, and a missing one is reported with a warning. The terminal
 * runs a temporary script that loads the user's init file and then becomes a login shell. For
 * comparisons, hasMeld must succeed before the stored meld path is used.
 */
#include "foundation/ks_format.h"
#include "foundation/ks_shell_commands.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFile>

namespace {

using namespace ks_shell;

class UnixShellCommands : public KsShellCommands {
public:
    explicit UnixShellCommands(std::shared_ptr<KsLauncher> launcher) : m_launcher(std::move(launcher)) {}

    // Offered without checking what is installed; the lookup happens in commandShell. That method
    // chooses arguments by these exact names, so a name added here needs a branch there.
    QStringList getTerminalProgramList(KsShellContext &) override {
        return {QStringLiteral("gnome-terminal"), QStringLiteral("konsole"), QStringLiteral("xterm"),
                QStringLiteral("xfce4-terminal")};
    }
    // The same pairing holds with fileBrowser: each of these names has its arguments there.
    QStringList getFileBrowserProgramList() override {
        return {QStringLiteral("nautilus"), QStringLiteral("konqueror"), QStringLiteral("thunar"),
                QStringLiteral("dolphin")};
    }

    void editFile(KsShellContext &ctx, const QString &working_dir, const QStringList &all_filenames) override {
        ctx.log(KsLogLevel::InfoHeader, ksFormat(T_("Edit %s"), all_filenames.join(u' ')));
        const KsShellSettings s = ctx.settings();
        // There is no default editor on this platform, so an empty setting ends the operation with
        // a hint for the user.
        if (s.editor_program.isEmpty()) {
            ctx.log(KsLogLevel::Warning, T_("Please configure the editor in the Preferences Editor tab"));
            return;
        }
        QStringList args;
        if (!s.editor_options.isEmpty())
            args << splitPosixWords(s.editor_options);
        // Files follow the options: options -n -w and the file a.txt give -n, -w, a.txt.
        args << all_filenames;
        // The editor goes to the launcher as configured, without the findOnPath step used for
        // terminals and file browsers.
        start(ctx, {s.editor_program, args, working_dir, {}});
    }

    void shellOpen(KsShellContext &ctx, const QString &working_dir, const QStringList &all_filenames) override {
        ctx.log(KsLogLevel::InfoHeader, ksFormat(T_("Open %s"), all_filenames.join(u' ')));
        // xdg-open accepts one file per call, so each file gets its own process, and a failure for
        // one does not stop the rest.
        for (const QString &file : all_filenames) {
            const KsLaunchRequest request{QStringLiteral("/usr/bin/xdg-open"), {file}, working_dir, {}};
            // A machine without a desktop opener: the user opens the file by
            // hand, so the line says where it is.
            if (!launch(ctx, request))
                ctx.log(KsLogLevel::Warning, ksFormat(T_("No program opens %s here: %s cannot be started"),
                                                      QDir(working_dir).absoluteFilePath(file), request.program));
        }
    }

    void commandShell(KsShellContext &ctx, const QString &working_dir) override {
        ctx.log(KsLogLevel::InfoHeader, ksFormat("Shell in %s", working_dir));
        const QString title = terminalTitle(working_dir, ctx.homeDir());
        const KsShellSettings s = ctx.settings();
        QString script;
        // The init file is sourced, not run, so that variables it exports pass through the exec
        // below into the interactive shell.
        if (!s.terminal_init.isEmpty())
            script += QStringLiteral(". ") + posixQuote(s.terminal_init) + u'\n';
        // An unset SHELL falls back to the POSIX shell.
        script += QStringLiteral("exec \"${SHELL:-/bin/sh}\" --login -i\n");
        const QString script_path =
            writeTempFile(ctx, ctx.tempDir(), QStringLiteral("tmp-ks-shell"), QStringLiteral(".sh"), script.toUtf8());
        // Apart from konsole, which hands the script to /bin/bash, the terminals get the script
        // itself as the command to run. It therefore needs the execute bit, which is given to the
        // owner alone.
        QFile::setPermissions(script_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        if (s.terminal_program.isEmpty()) {
            ctx.log(KsLogLevel::Warning, T_("Please configure the Terminal in the Preferences Shell tab"));
            return;
        }
        // The path found here is what gets started, while the plain name from the settings selects
        // the arguments below.
        const auto terminal = findOnPath(s.terminal_program, ctx.searchPath());
        if (!terminal) {
            ctx.log(KsLogLevel::Warning, ksFormat(T_("Cannot find the Terminal program %s."), s.terminal_program));
            ctx.log(
                KsLogLevel::Warning,
                T_("Please configure a terminal program that is installed on the system in the Preferences Shell tab"));
            return;
        }
        // Each terminal has its own options. For the folder /w, konsole gets --workdir /w -e
        // /bin/bash and the script, and no title. xterm gets a title but no folder option, so
        // there the folder comes from the request's working_dir.
        QStringList args;
        const QString &t = s.terminal_program;
        if (t == QStringLiteral("konsole"))
            args = {QStringLiteral("--workdir"), working_dir, QStringLiteral("-e"), QStringLiteral("/bin/bash"),
                    script_path};
        else if (t == QStringLiteral("gnome-terminal") || t == QStringLiteral("xfce4-terminal"))
            args = {QStringLiteral("--title"), title,      QStringLiteral("--working-directory"), working_dir,
                    QStringLiteral("-x"),      script_path};
        else if (t == QStringLiteral("xterm"))
            args = {QStringLiteral("-T"), title, QStringLiteral("-e"), script_path};
        else
            return;
        // KS_WD travels in the request's environment; the script text does not set it.
        start(ctx, {*terminal, args, working_dir, {{QStringLiteral("KS_WD"), working_dir}}});
    }

    void fileBrowser(KsShellContext &ctx, const QString &working_dir) override {
        ctx.log(KsLogLevel::InfoHeader, ksFormat("Browse files in %s", working_dir));
        const QString browser = ctx.settings().file_browser;
        if (browser.isEmpty()) {
            ctx.log(KsLogLevel::Warning, T_("Please configure the File Browser in the Preferences Shell tab"));
            return;
        }
        const auto program = findOnPath(browser, ctx.searchPath());
        if (!program) {
            ctx.log(KsLogLevel::Warning, ksFormat(T_("Cannot find the File Browser program %s."), browser));
            ctx.log(KsLogLevel::Warning, T_("Please configure a File Browser program that is installed on the system "
                                            "in the Preferences Shell tab"));
            return;
        }
        QStringList args;
        // konqueror is told the MIME type so that it treats the argument as a folder; the others
        // need just the path.
        if (browser == QStringLiteral("konqueror"))
            args = {QStringLiteral("--mimetype"), QStringLiteral("inode/directory"), working_dir};
        else if (browser == QStringLiteral("nautilus") || browser == QStringLiteral("thunar") ||
                 browser == QStringLiteral("dolphin"))
            args = {working_dir};
        else
            return;
        start(ctx, {*program, args, working_dir, {}});
    }

    // A path once stored is not checked again, so a meld removed while the program runs shows up
    // as a failed start.
    bool hasMeld(KsShellContext &ctx) override {
        if (!m_meld)
            m_meld = findOnPath(QStringLiteral("meld"), ctx.searchPath());
        return m_meld.has_value();
    }

    void diffMeldFolder(KsShellContext &ctx, const QString &working_dir, const QString &folder) override {
        if (!hasMeld(ctx))
            return;
        start(ctx, {*m_meld, {folder}, working_dir, {}});
    }

    void diffMeldTwoFiles(KsShellContext &ctx, const QString &working_dir, const KsDiffSide &file1,
                          const QString &header1, const KsDiffSide &file2, const QString &header2) override {
        // Lines are written to a temporary file with this line end, while a path is passed on. The
        // labels below must keep the order of the files, since meld matches them by position.
        const QString left = meldInput(ctx, file1, QStringLiteral("tmp-diff-file1"), QStringLiteral("\n"));
        const QString right = meldInput(ctx, file2, QStringLiteral("tmp-diff-file2"), QStringLiteral("\n"));
        if (!hasMeld(ctx))
            return;
        start(ctx, {*m_meld,
                    {ksFormat("--label=%s", header1), left, ksFormat("--label=%s", header2), right},
                    working_dir,
                    {}});
    }

private:
    // Whether the program started.
    bool launch(KsShellContext &ctx, const KsLaunchRequest &request) {
        // Logged before the start, so the attempted command is on record even when it fails.
        ctx.log(KsLogLevel::Info, ksFormat("%s %s", request.program, request.args.join(u' ')));
        return m_launcher->startDetached(request);
    }
    // For callers with nothing more specific to tell the user. shellOpen calls launch directly
    // because it words its own warning, and going through start would report the failure twice.
    void start(KsShellContext &ctx, const KsLaunchRequest &request) {
        if (!launch(ctx, request))
            ctx.log(KsLogLevel::Error, ksFormat(T_("Cannot start %s"), request.program));
    }

    std::shared_ptr<KsLauncher> m_launcher;
};

}  // namespace

// The class is local to this file, so this function is the way for other code to create one.
std::unique_ptr<KsShellCommands> ksMakeUnixShellCommands(std::shared_ptr<KsLauncher> launcher) {
    return std::make_unique<UnixShellCommands>(std::move(launcher));
}
