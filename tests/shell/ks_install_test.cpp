// `cmake --install` into a staging folder (DESTDIR): every file lands where
// the installed program and the desktop look for it.
#include "git/ks_git_callback_server.h"
#include "tests/support/ks_test_util.h"

#include "foundation/ks_platform.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using namespace Qt::Literals::StringLiterals;

// A file that cannot be opened reads as an empty text. The wait for the program's log relies on
// this, since the log may not exist at the first look.
QString readText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The keys of the [Desktop Entry] group.
std::map<QString, QString> desktopEntry(const QString &path) {
    // The value is all that follows the first equals sign: "Exec=/a --b=c" gives the key Exec and
    // the value "/a --b=c". Nothing is trimmed, and a key that comes twice keeps its last value.
    std::map<QString, QString> keys;
    // Any line that starts with a bracket ends the group unless it is exactly the wanted header,
    // so keys of further groups, such as actions, do not overwrite these.
    bool in_group = false;
    for (const QString &line : readText(path).split(u'\n')) {
        if (line.startsWith(u'['))
            in_group = line == u"[Desktop Entry]"_s;
        else if (in_group && line.contains(u'='))
            keys[line.section(u'=', 0, 0)] = line.section(u'=', 1);
    }
    return keys;
}

// Installs once for the whole suite and shares the result through static members. A null staging
// folder means that no build was named, and each test is skipped; a failed install makes each test
// fail with the installer's output. Paths come in two forms: as the installed system sees them,
// which is what stagedFiles and desktopFile return, and as they are on disk, which staged() makes
// from the first form.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QByteArray build = qgetenv("KS_BUILD_DIR");
        if (build.isEmpty())
            return;
        staging = new QTemporaryDir;
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // CMake puts DESTDIR in front of the absolute install paths: a file meant for /usr/bin
        // lands in usr/bin under the staging folder.
        env.insert(u"DESTDIR"_s, staging->path());
        install.setProcessEnvironment(env);
        // Errors and normal output come in one stream, so the text kept for a failure has both in
        // order.
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(KS_CMAKE_COMMAND), {u"--install"_s, QFile::decodeName(build)});
        // The exit code has a meaning only after a normal exit, so the wait and the exit status
        // are checked first. An installer that does not start or takes over two minutes counts as
        // failed.
        installed =
            install.waitForFinished(120000) && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
        install_output = QString::fromUtf8(install.readAll());
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the folder from disk. If none was made, deleting
        // null does nothing.
        delete staging;
        staging = nullptr;
    }
    // A skip or a fatal failure here keeps the test's body from running, so the bodies may use
    // staging without a check.
    void SetUp() override {
        if (!staging)
            GTEST_SKIP() << "KS_BUILD_DIR does not name a build";
        ASSERT_TRUE(installed) << install_output.toStdString();
    }

    // Staged paths, relative to the staging folder, as the installed system sees them.
    static QStringList stagedFiles() {
        QStringList out;
        QDirIterator it(staging->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        // Cutting off the staging folder leaves the leading slash: /tmp/s/usr/bin/x becomes
        // /usr/bin/x.
        while (it.hasNext())
            out << it.next().mid(staging->path().size());
        // Directory iteration promises no order; sorting makes the list comparable and the choice
        // in desktopFile repeatable.
        out.sort();
        return out;
    }
    static QString staged(const QString &path) { return staging->path() + path; }
    static QString desktopFile() {
        for (const QString &path : stagedFiles())
            if (path.endsWith(u".desktop"_s))
                return path;
        return {};
    }

    static inline QTemporaryDir *staging = nullptr;
    static inline bool installed = false;
    static inline QString install_output;
};

TEST_F(Installed, DesktopEntryValidatesAndNamesTheInstalledProgram) {
    const QString entry_path = desktopFile();
    ASSERT_FALSE(entry_path.isEmpty()) << stagedFiles().join(u' ').toStdString();
    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    // The validator is an optional tool: where it is missing, the entry is still checked by the
    // lines below.
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {staged(entry_path)});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    }

    // Not const, because operator[] adds missing keys. A key that the entry lacks then reads as
    // empty and fails its comparison.
    std::map<QString, QString> keys = desktopEntry(staged(entry_path));
    EXPECT_EQ(keys[u"Type"_s], u"Application"_s);
    EXPECT_EQ(keys[u"Name"_s], u"Scm Kestrum"_s);
    // The program is named by its installed path, which the staging folder holds.
    const QString exec = keys[u"Exec"_s];
    // staged() just joins two strings, so the path has to be absolute before it is looked up.
    ASSERT_TRUE(exec.startsWith(u'/')) << exec.toStdString();
    EXPECT_TRUE(exec.endsWith(u"/scm-kestrum"_s)) << exec.toStdString();
    EXPECT_TRUE(QFileInfo(staged(exec)).isExecutable()) << exec.toStdString();
    // The icon is the program's own window icon under the entry's Icon name.
    const QString datadir = QFileInfo(QFileInfo(entry_path).path()).path();
    // Two steps up from /usr/share/applications/x.desktop give /usr/share, and an Icon of x then
    // leads to /usr/share/icons/hicolor/scalable/apps/x.svg.
    const QString icon = datadir + u"/icons/hicolor/scalable/apps/"_s + keys[u"Icon"_s] + u".svg"_s;
    EXPECT_EQ(readText(staged(icon)), readText(QStringLiteral(KS_SOURCE_DIR "/shell/ks.svg"))) << icon.toStdString();
    // completeBaseName drops just the last suffix, so a name with dots stays whole: a.b.desktop
    // gives a.b.
    EXPECT_EQ(QFileInfo(entry_path).completeBaseName(), keys[u"Icon"_s]);
}

TEST_F(Installed, AnotherPrefixAtInstallTimeIsRefused) {
    // The program carries the configured prefix's guide folder, so installing
    // elsewhere would leave Help without its guide: nothing is installed.
    QTemporaryDir elsewhere;
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A staging folder of its own, so that the check for an empty folder below is not disturbed by
    // the suite's install.
    env.insert(u"DESTDIR"_s, elsewhere.path());
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(KS_CMAKE_COMMAND),
                  {u"--install"_s, QFile::decodeName(qgetenv("KS_BUILD_DIR")), u"--prefix"_s, u"/opt/elsewhere"_s});
    ASSERT_TRUE(install.waitForFinished(120000));
    const QString output = QString::fromUtf8(install.readAll());
    EXPECT_NE(install.exitCode(), 0);
    // The refusal must tell the user the option to configure with, filled in with the prefix that
    // was asked for.
    EXPECT_TRUE(output.contains(u"-DCMAKE_INSTALL_PREFIX=/opt/elsewhere"_s)) << output.toStdString();
    // Folders count as well, so an install that stopped after making directories would fail here.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(Installed, ProgramStartsFromTheStagingFolderAndFindsItsFiles) {
    const QString entry_path = desktopFile();
    ASSERT_FALSE(entry_path.isEmpty());
    const QString program = desktopEntry(staged(entry_path))[u"Exec"_s];
    const QString bindir = QFileInfo(program).path();
    const QString datadir = QFileInfo(QFileInfo(entry_path).path()).path();
    // The guide's place comes from the function in ks_platform, not from the desktop entry, and is
    // compared with the staged list below. The two must therefore agree on the prefix.
    const QString guide = ks_platform::getDocUserGuide();
    ASSERT_FALSE(guide.isEmpty());

    // Nothing is installed that the program does not look for, and nothing is missing.
    const QString svn_library = QDir::cleanPath(bindir + u"/" KS_SVN_LIBRARY_RELATIVE_DIR "/ks_svn_library.so"_s);
    // The lists are compared as plain text. That is why the module's path was cleaned: with a
    // relative folder of ../lib, /usr/bin/../lib must read /usr/lib.
    QStringList expected{
        program,
        bindir + u"/scm-kestrum-git-callback"_s,
        bindir + u"/scm-kestrum-symbols"_s,
        svn_library,
        entry_path,
        datadir + u"/icons/hicolor/scalable/apps/"_s + QFileInfo(entry_path).completeBaseName() + u".svg"_s,
        guide};
    expected.sort();
    EXPECT_EQ(stagedFiles(), expected);
    EXPECT_EQ(readText(staged(guide)), readText(QStringLiteral(KS_SOURCE_DIR "/doc/scm-kestrum.html")));

    // Started by its full path, as the desktop entry starts it, with a home of its own.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A new home means that the log read below has lines from this run alone, and that no settings
    // of the user take part.
    env.insert(u"HOME"_s, home.path());
    // The offscreen platform lets the program open its window on a machine without a display.
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.setWorkingDirectory(home.path());
    proc.start(staged(program), {});
    ASSERT_TRUE(proc.waitForStarted(10000));
    const QString log_file = home.path() + u"/.ScmKestrum/ScmKestrum.log"_s;
    bool up = false;
    const QDeadlineTimer deadline(ks_test::wait_limit_ms);
    // Ends when the line is in the log, when the program has ended or when the time is up. The
    // wait for output also serves as the pause between looks and lets QProcess notice an exit,
    // since no event loop runs here.
    while (!deadline.hasExpired() && !up && proc.state() == QProcess::Running) {
        proc.waitForReadyRead(100);
        up = readText(log_file).contains(u"Loading projects"_s);
    }
    // The program is ended before the result is asserted; a failure would otherwise leave the test
    // with the program still running.
    proc.terminate();
    EXPECT_TRUE(proc.waitForFinished(30000));
    ASSERT_TRUE(up) << proc.readAllStandardError().toStdString();
    // Read again after the end, so that lines written since the last look are included.
    const QString log = readText(log_file);

    // The desktop matches a window to its entry by this name, which is given without the .desktop
    // suffix.
    const QRegularExpressionMatch name = QRegularExpression(u"desktopFileName '([^']*)'"_s).match(log);
    ASSERT_TRUE(name.hasMatch()) << log.toStdString();
    EXPECT_EQ(name.captured(1) + u".desktop"_s, QFileInfo(entry_path).fileName());
    EXPECT_FALSE(log.contains(u" ERROR Cannot find "_s)) << log.toStdString();
    // The Subversion client library's module is found from the program's folder.
    EXPECT_FALSE(log.contains(u"Subversion (svn) is not available"_s)) << log.toStdString();

    // The git backend looks for its callback program in the folder the
    // program reports; the copy found there answers git's askpass request.
    const QRegularExpressionMatch app_dir = QRegularExpression(u" INFO app_dir ([^\n]*)\n"_s).match(log);
    ASSERT_TRUE(app_dir.hasMatch()) << log.toStdString();
    // The folder the program really runs from, with the staging folder in front, not the
    // configured one.
    EXPECT_EQ(app_dir.captured(1), staged(bindir));
    QTemporaryDir channel_folder;
    KsGitCallbackServer server(KsGitCallbackServer::Options{channel_folder.path()});
    ASSERT_TRUE(server.start());
    // The code 0 and the text come back as the exit code and the output of the callback program,
    // which are checked at the end.
    server.setCallbackCredentialsHandler(
        [](const QString &, KsGitCallbackReplyPtr reply) { reply->send(0, u"from the server"_s); });
    const QMap<QString, QString> git_env =
        ksGitCallbackEnvironment(app_dir.captured(1), server.channel(), QProcessEnvironment());
    // Asserted, not just expected, because this path is the program started next.
    ASSERT_EQ(git_env.value(u"GIT_ASKPASS"_s), staged(bindir) + u"/scm-kestrum-git-callback"_s);
    QProcessEnvironment askpass_env = QProcessEnvironment::systemEnvironment();
    for (auto it = git_env.begin(); it != git_env.end(); ++it)
        askpass_env.insert(it.key(), it.value());
    QProcess askpass;
    askpass.setProcessEnvironment(askpass_env);
    askpass.start(git_env.value(u"GIT_ASKPASS"_s), {u"Password for 'https://me@example.com': "_s});
    // This wait does not run the thread's event loop, so the server has to answer without it.
    ASSERT_TRUE(askpass.waitForFinished(30000));
    EXPECT_EQ(askpass.exitCode(), 0) << askpass.readAllStandardError().toStdString();
    EXPECT_EQ(askpass.readAllStandardOutput().trimmed(), QByteArray("from the server"));
}

}  // namespace
