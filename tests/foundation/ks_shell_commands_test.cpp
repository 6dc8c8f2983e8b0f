/*
 * Checks how shell commands (editor, terminal, file browser, open, diff) turn settings and file
 * names into process starts, for Unix, macOS and Windows. A command object comes from a factory
 * that is handed a launcher or a set of Win32 calls, and it receives a context with the settings,
 * folders and log on each call. The fakes record requests instead of starting anything, so a test
 * sets the context, calls a command, then compares the recorded requests, log lines and start
 * scripts. One Unix test uses the real launcher to prove that quoting survives an actual process
 * start. Much of the input holds quotes, dollars, backticks or spaces.
 */
#include "foundation/ks_shell_commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct Line {
    KsLogLevel level;
    QString text;
};

// Keeps a command inside a temporary tree: home, temp and program folders all lie below root,
// which is deleted with the context. Log lines and registered temp files are kept in the order
// they arrive, so tests address them by index. Tests change s between calls to switch settings,
// and the next call reads the new values through settings().
class TestContext : public KsShellContext {
public:
    TestContext() {
        home = root.path() + QStringLiteral("/home");
        tmp = root.path() + QStringLiteral("/tmp");
        bin = root.path() + QStringLiteral("/bin");
        QDir().mkpath(home);
        QDir().mkpath(tmp);
        QDir().mkpath(bin);
    }
    void log(KsLogLevel level, const QString &msg) override { lines.push_back({level, msg}); }
    KsShellSettings settings() const override { return s; }
    void addTempFile(const QString &path) override { temp_files << path; }
    QString homeDir() const override { return home; }
    QString tempDir() const override { return tmp; }
    // No test here sets path, so a lookup sees just bin and a terminal installed on the test
    // machine cannot change a result.
    QString searchPath() const override { return path.isEmpty() ? bin : path; }
    QString windowsDir() const override { return QStringLiteral("C:\\Windows"); }

    // Puts an executable file into bin so that a lookup by name finds it. The owner's execute bit
    // is set because a plain file would not count as a program on Unix. A failed ASSERT_TRUE
    // leaves this helper but not the calling test, which goes on with the failure recorded.
    void addProgram(const QString &name, const QByteArray &body = "#!/bin/sh\nexit 0\n") {
        QFile f(bin + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QStringList texts() const {
        QStringList out;
        for (const auto &l : lines)
            out << l.text;
        return out;
    }

    QTemporaryDir root;
    QString home, tmp, bin, path;
    KsShellSettings s;
    std::vector<Line> lines;
    QStringList temp_files;
};

// Records requests without starting a process. Both kinds of start go into the same vector, so its
// size counts detached and collected starts together.
class RecordingLauncher : public KsLauncher {
public:
    bool startDetached(const KsLaunchRequest &r) override {
        // The request is stored before the result is decided, so tests can still inspect a start
        // that fails.
        started.push_back(r);
        return !fails;
    }
    void runCollect(const KsLaunchRequest &r, std::function<void(int, QByteArray)> done) override {
        started.push_back(r);
        // The callback runs before this method returns, so lines logged from the exit code are
        // there as soon as the command returns. A real process would answer later.
        done(rc, output);
    }
    std::vector<KsLaunchRequest> started;
    bool fails = false;  // as a program that is not installed
    int rc = 0;
    QByteArray output;
};

// An unreadable or missing file gives an empty string, so a script that was never written shows up
// as a failed comparison rather than a crash.
QString readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Splitting follows shell quoting but expands nothing: $HOME stays as text. Quoted and bare parts
// that touch form one word, so c''d gives cd. A lone pair of quotes is one empty word, while empty
// input gives no words at all.
TEST(KsShellRules, SplitPosixWords) {
    const std::pair<const char *, QStringList> cases[] = {
        {"-n --wait", {QStringLiteral("-n"), QStringLiteral("--wait")}},
        {"  --title 'a b'  x", {QStringLiteral("--title"), QStringLiteral("a b"), QStringLiteral("x")}},
        {"\"say \\\"hi\\\"\" $HOME", {QStringLiteral("say \"hi\""), QStringLiteral("$HOME")}},
        {"a\\ b c''d", {QStringLiteral("a b"), QStringLiteral("cd")}},
        {"''", {QString()}},
        {"", {}},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ks_shell::splitPosixWords(QString::fromUtf8(in)), out) << in;
}

// A title lists the folder names from the innermost outwards, so that the most telling part comes
// first, and leaves out the home folder. With home /home/user, /home/user/wc/proj/src becomes "src
// proj wc".
TEST(KsShellRules, Titles) {
    EXPECT_EQ(ks_shell::terminalTitle(QStringLiteral("/home/user/wc/proj/src"), QStringLiteral("/home/user")),
              QStringLiteral("src proj wc"));
    // The home folder itself leaves no names over, so its title is empty.
    EXPECT_EQ(ks_shell::terminalTitle(QStringLiteral("/home/user"), QStringLiteral("/home/user")), QString());
    EXPECT_EQ(ks_shell::terminalTitle(QStringLiteral("/srv/wc"), QStringLiteral("/home/user")),
              QStringLiteral("wc srv"));
    // The home prefix must end at a folder border. /home/username begins with the text /home/user
    // but is not below it, so all three names stay.
    EXPECT_EQ(ks_shell::terminalTitle(QStringLiteral("/home/username/x"), QStringLiteral("/home/user")),
              QStringLiteral("x username home"));
    // The drive is dropped from a Windows title, and for a network path so are the server and the
    // share.
    EXPECT_EQ(ks_shell::windowsTitle(QStringLiteral("C:\\Users\\dev\\wc")), QStringLiteral("wc dev Users"));
    EXPECT_EQ(ks_shell::windowsTitle(QStringLiteral("\\\\server\\share\\a\\b")), QStringLiteral("b a"));
}

TEST(KsShellRules, WindowsCommandLine) {
    EXPECT_EQ(ks_shell::windowsCommandLine({QStringLiteral("C:\\a b\\x.exe"), QStringLiteral("C:\\")}),
              QStringLiteral("\"C:\\a b\\x.exe\" \"C:\\\\\""));
    // An argument that already holds quotes is passed through as it is, so -a "q" reaches the
    // program as two arguments. Wrapping it again would break the quoting the user wrote.
    EXPECT_EQ(ks_shell::windowsCommandLine({QStringLiteral("e.exe"), QStringLiteral("-a \"q\"")}),
              QStringLiteral("\"e.exe\" -a \"q\""));
}

TEST(KsUnixShell, EditorAndOpen) {
    auto launcher = std::make_shared<RecordingLauncher>();
    auto cmds = ksMakeUnixShellCommands(launcher);
    TestContext ctx;
    // No editor is set yet. The header is logged before the setting is checked, so the user sees
    // which file was meant, followed by the hint, and nothing starts.
    cmds->editFile(ctx, ctx.home, {QStringLiteral("a")});
    EXPECT_TRUE(launcher->started.empty());
    EXPECT_EQ(ctx.texts(), (QStringList{QStringLiteral("Edit a"),
                                        QStringLiteral("Please configure the editor in the Preferences Editor tab")}));

    ctx.s.editor_program = QStringLiteral("myedit");
    // The options are split like shell words and put before the file names, so 'two words' arrives
    // as one argument without its quotes. Both files go to a single editor start.
    ctx.s.editor_options = QStringLiteral("-n --wait --title 'two words'");
    cmds->editFile(ctx, ctx.home, {QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_EQ(launcher->started.size(), 1u);
    EXPECT_EQ(launcher->started[0].program, QStringLiteral("myedit"));
    EXPECT_EQ(launcher->started[0].args,
              (QStringList{QStringLiteral("-n"), QStringLiteral("--wait"), QStringLiteral("--title"),
                           QStringLiteral("two words"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(launcher->started[0].working_dir, ctx.home);

    launcher->started.clear();
    // Unlike the editor, the opener is started once per file: three names give three requests with
    // one argument each. "y z" and "$w" need no quoting since each is a separate argument.
    cmds->shellOpen(ctx, ctx.home, {QStringLiteral("x"), QStringLiteral("y z"), QStringLiteral("$w")});
    ASSERT_EQ(launcher->started.size(), 3u);
    for (const auto &r : launcher->started) {
        EXPECT_EQ(r.program, QStringLiteral("/usr/bin/xdg-open"));
        EXPECT_EQ(r.args.size(), 1);
    }
}

// No desktop opener on the machine: each file gets one line that says no
// program opens it and where it is, for the user to open it by hand.
TEST(KsUnixShell, OpenWithoutADesktopOpenerSaysWhereEachFileIs) {
    auto launcher = std::make_shared<RecordingLauncher>();
    launcher->fails = true;
    auto cmds = ksMakeUnixShellCommands(launcher);
    TestContext ctx;
    const QString elsewhere = ctx.tmp + QStringLiteral("/b c.html");
    cmds->shellOpen(ctx, ctx.home, {QStringLiteral("notes.txt"), elsewhere});
    // The first failure does not stop the loop; the second file is tried as well.
    EXPECT_EQ(launcher->started.size(), 2u);
    // Levels as numbers, for a readable failure.
    std::vector<std::pair<int, QString>> lines;
    for (const Line &line : ctx.lines)
        lines.emplace_back(int(line.level), line.text);
    // The command line is logged with the name as it was given, while the warning shows a full
    // path: notes.txt is joined to the working folder, and the path that is already absolute is
    // kept.
    const std::vector<std::pair<int, QString>> expected{
        {int(KsLogLevel::InfoHeader), QStringLiteral("Open notes.txt ") + elsewhere},
        {int(KsLogLevel::Info), QStringLiteral("/usr/bin/xdg-open notes.txt")},
        {int(KsLogLevel::Warning),
         QStringLiteral("No program opens %1/notes.txt here: /usr/bin/xdg-open cannot be started").arg(ctx.home)},
        {int(KsLogLevel::Info), QStringLiteral("/usr/bin/xdg-open ") + elsewhere},
        {int(KsLogLevel::Warning),
         QStringLiteral("No program opens %1 here: /usr/bin/xdg-open cannot be started").arg(elsewhere)},
    };
    EXPECT_EQ(lines, expected);
}

// One row of the terminal table. The expected arguments come from a function because the folder,
// title and script path are known only once the test runs. A null function means that no start is
// expected, and warnings must match the logged warnings exactly and in order.
struct TerminalCase {
    const char *program;
    bool installed;
    QStringList (*expected)(const QString &dir, const QString &title, const QString &script);
    QStringList warnings;
};

TEST(KsUnixShell, Terminals) {
    const TerminalCase cases[] = {
        {"xterm",
         true,
         [](const QString &, const QString &t, const QString &s) {
             // xterm is given no folder argument; it gets the folder through the working directory
             // of the request, checked further down.
             return QStringList{QStringLiteral("-T"), t, QStringLiteral("-e"), s};
         },
         {}},
        {"konsole",
         true,
         [](const QString &d, const QString &, const QString &s) {
             // konsole receives the folder but no title, and the script is passed to /bin/bash
             // instead of being run directly.
             return QStringList{QStringLiteral("--workdir"), d, QStringLiteral("-e"), QStringLiteral("/bin/bash"), s};
         },
         {}},
        {"gnome-terminal",
         true,
         [](const QString &d, const QString &t, const QString &s) {
             return QStringList{QStringLiteral("--title"), t, QStringLiteral("--working-directory"), d,
                                QStringLiteral("-x"),      s};
         },
         {}},
        {"xfce4-terminal",
         true,
         [](const QString &d, const QString &t, const QString &s) {
             return QStringList{QStringLiteral("--title"), t, QStringLiteral("--working-directory"), d,
                                QStringLiteral("-x"),      s};
         },
         {}},
        {"myterm", true, nullptr, {}},
        {"xterm",
         false,
         nullptr,
         {QStringLiteral("Cannot find the Terminal program xterm."),
          QStringLiteral(
              "Please configure a terminal program that is installed on the system in the Preferences Shell tab")}},
        {"", false, nullptr, {QStringLiteral("Please configure the Terminal in the Preferences Shell tab")}},
    };
    for (const auto &c : cases) {
        auto launcher = std::make_shared<RecordingLauncher>();
        auto cmds = ksMakeUnixShellCommands(launcher);
        TestContext ctx;
        const QString name = QString::fromUtf8(c.program);
        if (c.installed)
            ctx.addProgram(name);
        ctx.s.terminal_program = name;
        // The folder name holds a quote, a command substitution and backticks. It must reach the
        // terminal letter for letter, which a command line built for a shell would not manage
        // without escaping.
        const QString dir = ctx.home + QStringLiteral("/it's $(x) `y`/src");
        QDir().mkpath(dir);
        cmds->commandShell(ctx, dir);
        // The start script is always written and registered.
        ASSERT_EQ(ctx.temp_files.size(), 1) << c.program;
        const QString script = ctx.temp_files[0];
        EXPECT_TRUE(QFileInfo(script).fileName().startsWith(QStringLiteral("tmp-ks-shell")));
        EXPECT_TRUE(script.endsWith(QStringLiteral(".sh")));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(script).constData(), &st), 0);
        // The mask removes the file type bits from st_mode. The owner needs the execute bit
        // because several terminals run the script directly, and no one else may read or change
        // it.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.program;
        // Without an init script the file holds just this line. The :- form falls back to /bin/sh
        // when SHELL is empty as well as when it is unset.
        EXPECT_EQ(readAll(script), QStringLiteral("exec \"${SHELL:-/bin/sh}\" --login -i\n"));
        QStringList warnings;
        for (const auto &l : ctx.lines)
            if (l.level == KsLogLevel::Warning)
                warnings << l.text;
        EXPECT_EQ(warnings, c.warnings) << c.program;
        if (c.expected) {
            ASSERT_EQ(launcher->started.size(), 1u) << c.program;
            const auto &r = launcher->started[0];
            // The name from the settings has been resolved to the full path found on the search
            // path.
            EXPECT_EQ(r.program, ctx.bin + u'/' + name);
            // The title is built from the folders below home, innermost first, so src precedes its
            // parent.
            EXPECT_EQ(r.args, c.expected(dir, QStringLiteral("src it's $(x) `y`"), script)) << c.program;
            EXPECT_EQ(r.working_dir, dir);
            EXPECT_EQ(r.extra_env.value(QStringLiteral("KS_WD")), dir);
        } else {
            // Nothing starts for an empty, missing or unknown terminal. The first two are
            // explained by warnings; myterm is installed but not a known kind, so the header is
            // its only log line.
            EXPECT_TRUE(launcher->started.empty()) << c.program;
            if (c.installed) {
                EXPECT_EQ(ctx.lines.size(), 1u) << "nothing logged after the header";
            }
        }
    }
}

// Inside single quotes a quote cannot be escaped, so it is written as close, escaped quote,
// reopen: it's becomes it'\''s. The init file is sourced before exec, because exec replaces the
// shell and nothing after it would run. No terminal is configured, which does not matter as the
// script is written anyway.
TEST(KsUnixShell, InitScriptIsQuoted) {
    auto launcher = std::make_shared<RecordingLauncher>();
    auto cmds = ksMakeUnixShellCommands(launcher);
    TestContext ctx;
    ctx.s.terminal_init = QStringLiteral("/opt/it's init.sh");
    cmds->commandShell(ctx, ctx.home);
    EXPECT_EQ(readAll(ctx.temp_files.value(0)),
              QStringLiteral(". '/opt/it'\\''s init.sh'\nexec \"${SHELL:-/bin/sh}\" --login -i\n"));
}

TEST(KsUnixShell, FileBrowsers) {
    // Each row gives the program name, whether it is installed, the expected arguments and the
    // number of starts. DIR marks the place of the folder, which is known only at run time.
    const std::tuple<const char *, bool, QStringList, int> cases[] = {
        {"konqueror",
         true,
         {QStringLiteral("--mimetype"), QStringLiteral("inode/directory"), QStringLiteral("DIR")},
         1},
        {"nautilus", true, {QStringLiteral("DIR")}, 1},
        {"thunar", true, {QStringLiteral("DIR")}, 1},
        {"dolphin", true, {QStringLiteral("DIR")}, 1},
        {"mybrowser", true, {}, 0},
        {"nautilus", false, {}, 0},
        {"", false, {}, 0},
    };
    for (const auto &[name, installed, args, starts] : cases) {
        auto launcher = std::make_shared<RecordingLauncher>();
        auto cmds = ksMakeUnixShellCommands(launcher);
        TestContext ctx;
        if (installed)
            ctx.addProgram(QString::fromUtf8(name));
        ctx.s.file_browser = QString::fromUtf8(name);
        cmds->fileBrowser(ctx, ctx.home);
        // A browser that is unknown, missing or not configured starts nothing. The assertion also
        // guards the access to started[0] below.
        ASSERT_EQ(int(launcher->started.size()), starts) << name;
        if (starts) {
            QStringList expected = args;
            expected.replaceInStrings(QStringLiteral("DIR"), ctx.home);
            EXPECT_EQ(launcher->started[0].args, expected);
        }
        // The header is logged in every case, even when no browser can be started.
        EXPECT_EQ(ctx.lines[0].text, QStringLiteral("Browse files in ") + ctx.home);
    }
}

TEST(KsUnixShell, MeldFoundLaterAndTempFiles) {
    auto launcher = std::make_shared<RecordingLauncher>();
    auto cmds = ksMakeUnixShellCommands(launcher);
    TestContext ctx;
    // Asked before the program exists and again after, to show that a negative answer is not kept:
    // installing meld while the application runs is enough.
    EXPECT_FALSE(cmds->hasMeld(ctx));
    ctx.addProgram(QStringLiteral("meld"));
    EXPECT_TRUE(cmds->hasMeld(ctx));
    // Each call writes two new lists, one for each side, so two calls register four files. Reusing
    // the names would change the files under a meld window that is still open.
    for (int i = 0; i < 2; ++i)
        cmds->diffMeldTwoFiles(ctx, ctx.home, QStringList{QStringLiteral("a"), QStringLiteral("b")},
                               QStringLiteral("old"), QStringList{QStringLiteral("a")}, QStringLiteral("new"));
    ASSERT_EQ(ctx.temp_files.size(), 4);
    // A list is written one entry per line, with a newline after the last one too.
    EXPECT_EQ(readAll(ctx.temp_files[0]), QStringLiteral("a\nb\n"));
    ASSERT_EQ(launcher->started.size(), 2u);
    EXPECT_EQ(launcher->started[0].args, (QStringList{QStringLiteral("--label=old"), ctx.temp_files[0],
                                                      QStringLiteral("--label=new"), ctx.temp_files[1]}));
    // This overload gets paths instead of lists and hands them to meld directly, so the number of
    // temp files stays at four. The path is argument 1 because its label comes first.
    cmds->diffMeldTwoFiles(ctx, ctx.home, QStringLiteral("/p/left"), QStringLiteral("l"), QStringLiteral("/p/right"),
                           QStringLiteral("r"));
    EXPECT_EQ(ctx.temp_files.size(), 4);
    EXPECT_EQ(launcher->started.back().args.value(1), QStringLiteral("/p/left"));
}

// Real processes: fake programs record their arguments, folder and KS_WD.
TEST(KsUnixShell, RealLaunchKeepsHostileNamesIntact) {
    auto cmds = ksMakeUnixShellCommands(ksMakeProcessLauncher());
    TestContext ctx;
    const QString record = ctx.root.path() + QStringLiteral("/record");
    // Written aside and renamed: the record appears whole.
    const QByteArray body =
        "#!/bin/sh\n{ printf '%s\\n' \"$PWD\" \"$KS_WD\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" +
        QFile::encodeName(record) + ".part' && mv '" + QFile::encodeName(record) + ".part' '" +
        QFile::encodeName(record) + "'\n";
    ctx.addProgram(QStringLiteral("xterm"), body);
    ctx.s.terminal_program = QStringLiteral("xterm");
    // The folder name combines a space, both kinds of quote, a dollar, backticks, a backslash and
    // a letter outside ASCII given as UTF-8 bytes.
    const QString dir = ctx.home + QString::fromUtf8("/a b'\"$x`y`\\ \xc3\xa9");
    ASSERT_TRUE(QDir().mkpath(dir));
    cmds->commandShell(ctx, dir);
    // The terminal is started detached, so its output has to be waited for. Waiting for the file
    // to exist is enough because it is renamed into place when complete.
    ASSERT_TRUE(ks_test::ksWaitFor([&] { return QFileInfo::exists(record); })) << "the terminal did not run";
    const QStringList lines = readAll(record).split(u'\n');
    ASSERT_GE(lines.size(), 5);
    // The shell reports its own idea of the current folder, which may have links resolved, so it
    // is compared with the canonical path. KS_WD has to be the very string that was passed in.
    EXPECT_EQ(lines[0], QDir(dir).canonicalPath());
    EXPECT_EQ(lines[1], dir);
    EXPECT_EQ(lines[2], QStringLiteral("[-T]"));
    // The script prints each argument in its own brackets, so a title split at its space would
    // show as two lines here.
    EXPECT_EQ(lines[3], QStringLiteral("[") + QString::fromUtf8("a b'\"$x`y`\\ \xc3\xa9") + u']');
    EXPECT_EQ(lines[4], QStringLiteral("[-e]"));
    // Our own environment never held KS_WD.
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("KS_WD"));
}

TEST(KsMacosShell, TerminalAndITerm) {
    auto launcher = std::make_shared<RecordingLauncher>();
    auto cmds = ksMakeMacosShellCommands(launcher);
    TestContext ctx;
    const QString dir = ctx.home + QStringLiteral("/R&D <it's>");
    // With no terminal configured, the start goes through a settings file that /usr/bin/open
    // opens.
    cmds->commandShell(ctx, dir);
    ASSERT_EQ(launcher->started.size(), 1u);
    EXPECT_EQ(launcher->started[0].program, QStringLiteral("/usr/bin/open"));
    const QString plist = readAll(ctx.temp_files.value(0));
    EXPECT_TRUE(ctx.temp_files.value(0).endsWith(QStringLiteral(".term")));
    // The folder name sits inside XML, so &, < and > are escaped; the apostrophe may stay.
    EXPECT_TRUE(plist.contains(QStringLiteral("<string>R&amp;D &lt;it's&gt;</string>"))) << plist.toStdString();
    // Two layers apply in this order: the path is quoted for the shell, turning ' into '\'', and
    // the whole command is then escaped for XML. The other order would have the shell quote text
    // that the XML reader later changes.
    EXPECT_TRUE(plist.contains(QStringLiteral("<string>cd '") + ctx.home.toHtmlEscaped() +
                               QStringLiteral("/R&amp;D &lt;it'\\''s&gt;'</string>")))
        << plist.toStdString();

    ctx.s.terminal_program = QStringLiteral("iTerm2");
    ctx.s.terminal_init = QStringLiteral("/i/init.sh");
    const QString dir2 = ctx.home + QStringLiteral("/q\"$`\\");
    cmds->commandShell(ctx, dir2);
    ASSERT_EQ(launcher->started.size(), 2u);
    EXPECT_EQ(launcher->started[1].program, QStringLiteral("/usr/bin/osascript"));
    const QString script = readAll(ctx.temp_files.value(1));
    // Shell escaping first (backslash before " $ ` \), then AppleScript escaping of \ and ".
    const QString shellCmd = QStringLiteral(" cd \"") + ctx.home +
                             QStringLiteral("/q\\\"\\$\\`\\\\\";export KS_WD=\"$PWD\";. \"/i/init.sh\"");
    // Backslashes are doubled before quotes are escaped; otherwise the backslash added for a quote
    // would be doubled too. A quote in the folder name is \" after the shell step and \\\" after
    // this one.
    QString literal = shellCmd;
    literal.replace(u'\\', QStringLiteral("\\\\"));
    literal.replace(u'"', QStringLiteral("\\\""));
    EXPECT_TRUE(script.contains(QStringLiteral("write text \"") + literal + u'"')) << script.toStdString();
    EXPECT_TRUE(script.startsWith(QStringLiteral("tell application \"iTerm\"\n")));
}

TEST(KsMacosShell, EditorOpenAndExitCode) {
    auto launcher = std::make_shared<RecordingLauncher>();
    auto cmds = ksMakeMacosShellCommands(launcher);
    TestContext ctx;
    // An exit code other than zero with some output, which the launcher hands to the command's
    // callback.
    launcher->rc = 1;
    launcher->output = "no such file\n";
    cmds->editFile(ctx, ctx.home, {QStringLiteral("f")});
    ASSERT_EQ(launcher->started.size(), 1u);
    // With no editor set, macOS still opens the file, by passing -e, so there must be no warning
    // about a missing setting.
    EXPECT_EQ(launcher->started[0].args, (QStringList{QStringLiteral("-e"), QStringLiteral("f")}));
    for (const auto &l : ctx.lines)
        EXPECT_NE(l.level, KsLogLevel::Warning);
    // The output is logged as a quoted byte string, so its newline shows as the two characters \n
    // and the message stays on one line.
    EXPECT_EQ(ctx.lines.back().text, QStringLiteral("rc = 1 stdout: b'no such file\\n'"));
    EXPECT_EQ(ctx.lines.back().level, KsLogLevel::Error);

    // This folder is not on the search path of the context, which is bin alone, yet meld is found
    // there. An empty file will do, as it is looked up and not run.
    QDir().mkpath(ctx.home + QStringLiteral("/homebrew/bin"));
    QFile meld(ctx.home + QStringLiteral("/homebrew/bin/meld"));
    ASSERT_TRUE(meld.open(QIODevice::WriteOnly));
    meld.close();
    meld.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(cmds->hasMeld(ctx));
}

// Replaces the system calls with recorded ones and answers chosen by the test. createProcess
// returns an error code, and no value means success, so an unset fail lets every start succeed.
class FakeWin32 : public KsWin32Calls {
public:
    std::optional<unsigned long> createProcess(const QString &app, const QString &line, const QString &wd) override {
        calls.push_back({app, line, wd});
        return fail;
    }
    long long shellExecuteOpen(const QString &file, const QString &) override {
        opened << file;
        return shell_rc;
    }
    std::optional<QString> systemMessage(unsigned long code) override {
        // Just one code has a text, which lets tests reach both the system message and the
        // fallback that prints the number.
        if (code == 2)
            return QStringLiteral("The system cannot find the file specified.");
        return std::nullopt;
    }
    struct Call {
        QString app, line, wd;
    };
    std::vector<Call> calls;
    std::optional<unsigned long> fail;
    // ShellExecute reports success with a value above 32, so the default is a success.
    long long shell_rc = 42;
    QStringList opened;
};

TEST(KsWin32Shell, Terminals) {
    auto fake = std::make_shared<FakeWin32>();
    auto cmds = ksMakeWin32ShellCommands(fake);
    TestContext ctx;
    for (const char *p : {"cmd.exe", "powershell.exe", "wsl.exe"})
        ctx.addProgram(QString::fromUtf8(p));
    // wsl.exe is on the search path as well but is not offered: the list holds shells that are
    // both known and found.
    EXPECT_EQ(cmds->getTerminalProgramList(ctx), (QStringList{QStringLiteral("cmd"), QStringLiteral("powershell")}));

    const QString dir = ctx.root.path() + QStringLiteral("/R&D 100%");
    QDir().mkpath(dir);
    ctx.s.terminal_program = QStringLiteral("cmd");
    ctx.s.terminal_init = QStringLiteral("C:\\init.cmd");
    cmds->commandShell(ctx, dir);
    ASSERT_EQ(fake->calls.size(), 1u);
    const QString startFile = ctx.temp_files.value(0);
    EXPECT_TRUE(startFile.endsWith(QStringLiteral(".cmd")));
    const QString text = readAll(startFile);
    // In the unquoted title & needs a caret, or cmd would take it as a command separator. A
    // percent sign is doubled because a batch file reads a single one as the start of a variable.
    EXPECT_TRUE(text.startsWith(QStringLiteral("@title R^&D 100%% ")));
    // Within the quotes of the cd line & needs no caret, but percent signs are expanded there too
    // and are still doubled. With /d the drive changes along with the folder.
    EXPECT_TRUE(text.contains(QStringLiteral("@cd /d \"") + QString(dir).replace(u'%', QStringLiteral("%%")) +
                              QStringLiteral("\"\r\n@echo on\r\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("call \"C:\\init.cmd\"\r\n")));
    EXPECT_TRUE(fake->calls[0].line.endsWith(QStringLiteral("\"/k\" \"") + startFile + u'"'));

    ctx.s.terminal_program = QStringLiteral("wsl");
    cmds->commandShell(ctx, dir);
    // The two refusals differ: wsl.exe was found but is not a supported shell, whereas the empty
    // name is looked up as ".exe" and not found.
    EXPECT_EQ(ctx.lines.back().text, QStringLiteral("Unknown shell 'wsl'"));
    ctx.s.terminal_program = QString();
    cmds->commandShell(ctx, dir);
    EXPECT_EQ(ctx.lines.back().text, QStringLiteral("Cannot find .exe"));
    EXPECT_EQ(fake->calls.size(), 1u) << "nothing started after an unknown or missing shell";
}

// The start file for bash is placed in the working folder itself, so a user's file may already
// have its name. That file must keep its content, and the start file takes the next free name,
// here with -1 added.
TEST(KsWin32Shell, BashStartFileNeverOverwritesForeignFile) {
    auto fake = std::make_shared<FakeWin32>();
    auto cmds = ksMakeWin32ShellCommands(fake);
    TestContext ctx;
    ctx.addProgram(QStringLiteral("bash.exe"));
    ctx.s.terminal_program = QStringLiteral("bash");
    ctx.s.terminal_init = QStringLiteral("/c/init.sh");
    const QString dir = ctx.root.path() + QStringLiteral("/wc $HOME `x`");
    QDir().mkpath(dir);
    QFile foreign(dir + QStringLiteral("/ks-shell.bash.tmp"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("user data\n");
    foreign.close();
    cmds->commandShell(ctx, dir);
    EXPECT_EQ(readAll(dir + QStringLiteral("/ks-shell.bash.tmp")), QStringLiteral("user data\n"));
    ASSERT_EQ(fake->calls.size(), 1u);
    const QString name = QStringLiteral("ks-shell-1.bash.tmp");
    const QString text = readAll(dir + u'/' + name);
    // The title stands in double quotes, where the shell still expands $ and backticks, so both
    // get a backslash.
    EXPECT_TRUE(text.startsWith(QStringLiteral("echo -e \"\\033]0;wc \\$HOME \\`x\\` "))) << text.toStdString();
    // The start file deletes itself before it sources the init script, so it does not stay behind
    // in the user's folder if that script fails or exits.
    EXPECT_TRUE(text.endsWith(QStringLiteral("rm -f 'ks-shell-1.bash.tmp'\n. '/c/init.sh'\n"))) << text.toStdString();
    // The bare name is enough since bash starts in the folder that holds the file.
    EXPECT_TRUE(fake->calls[0].line.endsWith(QStringLiteral("\"--rcfile\" \"ks-shell-1.bash.tmp\"")));
}

TEST(KsWin32Shell, ProcessStartsAndOpen) {
    auto fake = std::make_shared<FakeWin32>();
    auto cmds = ksMakeWin32ShellCommands(fake);
    TestContext ctx;
    // A working folder that is a file stops the start.
    const QString file = ctx.root.path() + QStringLiteral("/plain");
    // The temporary QFile closes at the end of the statement and leaves an empty file behind.
    QFile(file).open(QIODevice::WriteOnly);
    cmds->editFile(ctx, file, {QStringLiteral("a.txt")});
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_EQ(ctx.lines.back().text, file + QStringLiteral(" is not a directory"));
    // A missing one is created and logged.
    const QString missing = ctx.root.path() + QStringLiteral("/new/dir");
    ctx.s.editor_program = QStringLiteral("C:\\ed\\ed.exe");
    ctx.s.editor_options = QStringLiteral("-multiInst -nosession");
    fake->fail = 0x1234;
    // The folder is created before the start is tried, so it exists although this start fails. The
    // code has no system text and is therefore printed as eight hex digits: 0x1234 becomes
    // 0x00001234.
    cmds->editFile(ctx, missing, {QStringLiteral("a.txt")});
    EXPECT_TRUE(QFileInfo(missing).isDir());
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0].app, QStringLiteral("C:\\ed\\ed.exe"));
    // On Windows the option string is passed as one quoted argument, whereas the Unix commands
    // split it into words.
    EXPECT_EQ(fake->calls[0].line, QStringLiteral("\"C:\\ed\\ed.exe\" \"-multiInst -nosession\" \"a.txt\""));
    EXPECT_EQ(ctx.lines.back().text, QStringLiteral("Create process failed for command - \"C:\\ed\\ed.exe\" "
                                                    "\"-multiInst -nosession\" \"a.txt\"\nReason error 0x00001234"));
    // Without this reset the later starts would fail as well.
    fake->fail.reset();
    ctx.s.editor_program.clear();
    cmds->editFile(ctx, missing, {QStringLiteral("b")});
    EXPECT_EQ(fake->calls.back().app, QStringLiteral("C:\\Windows\\notepad.exe"));

    // Results of the open call with the message each must log. 42 is a success, 31 and 5 have
    // texts of their own, 2 takes the system message, and 3 has none and falls back to the number.
    const std::pair<long long, const char *> opens[] = {
        {42, nullptr},
        {31, "Unable to shell open f\nIs an application associated with this file type?"},
        {5, "Unable to shell open f - The operating system denied access to the specified file."},
        {2, "Unable to shell open f - The system cannot find the file specified."},
        {3, "Unable to shell open f - error 0x00000003"},
    };
    for (auto [rc, message] : opens) {
        fake->shell_rc = rc;
        // A successful open adds just its header line, so the count before the call is needed to
        // tell that no error followed.
        const size_t before = ctx.lines.size();
        cmds->shellOpen(ctx, missing, {QStringLiteral("f")});
        if (message)
            EXPECT_EQ(ctx.lines.back().text, QString::fromUtf8(message));
        else
            EXPECT_EQ(ctx.lines.size(), before + 1);
    }

    cmds->fileBrowser(ctx, missing);
    // Explorer has its own switch syntax, with commas and quotes around the path alone, so the
    // usual quoting of whole arguments does not apply.
    EXPECT_EQ(fake->calls.back().line, QStringLiteral("\"C:\\Windows\\explorer.exe\" /e,/root,\"") + missing + u'"');
}

}  // namespace
