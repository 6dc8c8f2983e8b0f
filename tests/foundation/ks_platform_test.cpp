/*
 * Runs the Unix, macOS and Windows rules for program folders, user folders, file names and time
 * zones side by side on one Unix machine. Fake hosts supply the environment and the working
 * folder, some also decide which paths exist, and a fake Win32 service supplies shell folders and
 * the registry's zone key. Tests about links and lookups first build real files in a temporary
 * folder, then fill a host, then ask either a free rule function or a platform object built on
 * that host. Platform objects need setupPlatformSpecific before they can name the program's
 * folder. The last two tests use the ks_platform functions instead, which read the real
 * environment, so HOME is changed for their duration.
 */
#include "foundation/ks_platform.h"
#include "foundation/ks_platform_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

namespace {

// The parts are joined differently by use: "ScmKestrum" in settings file names, ".ScmKestrum" for
// the Unix preferences folder, "scm-kestrum" for the guide and the macOS preferences folder.
const QStringList name_parts{QStringLiteral("Scm"), QStringLiteral("Kestrum")};

// The running system's files, with a chosen environment and working folder.
class TestHost : public KsPlatformHost {
public:
    // A name missing here is an unset variable; a name with an empty value is a variable set to
    // nothing. Several rules must treat both, so tests need to be able to express either.
    std::map<QString, QString> env;
    QString cwd = QStringLiteral("/nowhere");
    std::optional<QString> environmentValue(const QString &name) const override {
        const auto found = env.find(name);
        // The explicit optional is needed because std::nullopt and QString have no common type for
        // the conditional operator.
        return found == env.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    QString currentFolder() const override { return cwd; }
};

// A Windows machine: drive paths that exist are listed, nothing else does.
class WindowsHost : public TestHost {
public:
    // Full paths with backslashes. The lookup is an exact, case-sensitive string match, so a test
    // must list a path in the very spelling the rule will build.
    std::set<QString> existing;
    // Resolving first lets a relative name be found too: "here.exe" with the working folder
    // D:\work is looked up as D:\work\here.exe.
    bool exists(const QString &path) const override { return existing.count(resolvedPath(path)) > 0; }
    QString resolvedPath(const QString &path) const override {
        // A colon as second character marks a drive path, which is returned unchanged. Anything
        // else is put behind the working folder by plain joining; no ".." or doubled separator is
        // tidied up.
        if (path.size() >= 2 && path.at(1) == u':')
            return path;
        return cwd + u'\\' + path;
    }
};

// Stands in for the system calls of Windows. With nothing set, each shell folder query throws and
// the time zone has no key name, so a test supplies just the answers it is about.
class FakeWin32 : public KsWin32Services {
public:
    std::map<KsShellFolder, std::wstring> folders;
    // No value means the registry names no zone, which differs both from an empty name and from a
    // failed read.
    std::optional<std::wstring> zone_key;
    // Checked before zone_key, so a failing registry hides any key name that is also set.
    bool registry_fails = false;
    std::wstring shellFolderPath(KsShellFolder folder) const override {
        const auto found = folders.find(folder);
        // A folder that was not listed is reported as an error and not as an empty path, so a rule
        // that swallows the failure shows up in the tests.
        if (found == folders.end())
            throw KsWin32Error("shell folder " + std::to_string(int(folder)) + " is not available", 2);
        return found->second;
    }
    std::optional<std::wstring> timeZoneKeyName() const override {
        if (registry_fails)
            throw KsWin32Error("cannot open the time-zone key: Access is denied. (5)", 5);
        return zone_key;
    }
    unsigned ansiCodePage() const override { return 1252; }
};

// Makes missing parent folders first. The content is the four-byte mark that opens a compiled
// time-zone file, with no zone data behind it, so the file serves for names and links but cannot
// be loaded as a zone. The QFile destructor closes it. A failed ASSERT leaves only this helper,
// and the calling test goes on.
void makeFile(const QString &path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("TZif");
}

// Takes the target first, then the name of the link. The target is not checked, so a link to
// something that was never made can be created on purpose.
void makeLink(const QString &target, const QString &link) {
    QDir().mkpath(QFileInfo(link).path());
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

// Probes with one well-known zone. Tests that need real zone data skip themselves when this is
// false, so a machine without the database does not report failures.
bool haveZoneDatabase() { return ksIanaZoneResolves(QStringLiteral("Europe/Berlin")); }

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The environment belongs to the whole process, so two objects for the same variable must be
    // nested, and no other thread should read the environment meanwhile.
    ScopedEnv(const char *name, const QString &value) : m_name(name) {
        // The old value has to be copied before setenv, which may invalidate the pointer getenv
        // returned.
        if (const char *old = std::getenv(name))
            m_old = QByteArray(old);
        setenv(name, value.toLocal8Bit().constData(), 1);
    }
    ~ScopedEnv() {
        // A variable that was unset before must be unset again, since leaving it empty would be a
        // different state for code that tells the two apart.
        if (m_old)
            setenv(m_name, m_old->constData(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept and it is used again in the destructor, so the name must outlive
    // the object; a string literal does.
    const char *m_name;
    // Without a value when the variable did not exist before.
    std::optional<QByteArray> m_old;
};

// -- application folder ---------------------------------------------------------

TEST(KsPlatformRules, UnixAppDir) {
    QTemporaryDir tmp;
    // The temporary folder may itself lie behind a link. Some expected results have their links
    // followed, so the base must be the canonical path or the strings would differ.
    const QString t = QFileInfo(tmp.path()).canonicalFilePath();
    makeFile(t + QStringLiteral("/real/bin/prog"));
    // Links a whole folder: tool/bin/prog is the same file as real/bin/prog, which shows whether a
    // result was resolved or left as written.
    makeLink(t + QStringLiteral("/real/bin"), t + QStringLiteral("/tool/bin"));
    makeFile(t + QStringLiteral("/b/prog"));
    makeFile(t + QStringLiteral("/work/prog"));
    makeFile(t + QStringLiteral("/work/rel/tool"));

    // A null path leaves PATH unset.
    struct Case {
        QString argv0, path, cwd, expected;
    };
    // In the first PATH case, a holds no prog while b and real/bin both do, so the answer is b. In
    // the second, tool is found as work/rel/tool, yet the answer stays the relative entry "rel".
    // The empty entry is listed before b, which also holds prog, so skipping it would give b and
    // not the working folder. With an empty program name, joining it to b would yield the existing
    // folder b itself, which must not count as a match.
    const Case cases[] = {
        {QStringLiteral("/opt/tool/bin/prog"), QString(), t, QStringLiteral("/opt/tool/bin")},
        {QStringLiteral("/prog"), QString(), t, QStringLiteral("/")},
        // relative with a slash: resolved against the working folder, links followed
        {QStringLiteral("bin/prog"), QString(), t + QStringLiteral("/tool"), t + QStringLiteral("/real/bin")},
        // bare name: the first PATH entry holding it, as written (blanks trimmed)
        {QStringLiteral("prog"), QStringLiteral(" %1/a : %1/b :%1/real/bin").arg(t), t, t + QStringLiteral("/b")},
        {QStringLiteral("tool"), QStringLiteral("/usr/none:rel"), t + QStringLiteral("/work"), QStringLiteral("rel")},
        // an empty entry is the working folder
        {QStringLiteral("prog"), QStringLiteral("/usr/none::%1/b").arg(t), t + QStringLiteral("/work"),
         t + QStringLiteral("/work")},
        // found nowhere: the working folder
        {QStringLiteral("prog"), QStringLiteral("/usr/none"), t + QStringLiteral("/elsewhere"),
         t + QStringLiteral("/elsewhere")},
        // no name at all matches no folder of PATH
        {QString(), QStringLiteral("%1/b").arg(t), t + QStringLiteral("/work"), t + QStringLiteral("/work")},
    };
    for (const Case &c : cases) {
        // A new host for each case, so that a PATH set by one case cannot leak into the next.
        TestHost host;
        host.cwd = c.cwd;
        if (!c.path.isNull())
            host.env[QStringLiteral("PATH")] = c.path;
        EXPECT_EQ(ksUnixAppDir(c.argv0, host), c.expected) << c.argv0.toStdString() << " PATH=" << c.path.toStdString();
    }
    // A bare name while PATH is not set at all, a combination the table does not hold: the answer
    // is the working folder.
    TestHost no_path;
    no_path.cwd = t + QStringLiteral("/b");
    EXPECT_EQ(ksUnixAppDir(QStringLiteral("prog"), no_path), no_path.cwd);
}

TEST(KsPlatformRules, MacOsAppDir) {
    QTemporaryDir tmp;
    const QString t = QFileInfo(tmp.path()).canonicalFilePath();
    makeFile(t + QStringLiteral("/X.app/Contents/MacOS/X"));
    // Lets the bundle's program folder be reached from outside the bundle, so that the cases can
    // tell a followed link from an unfollowed one.
    makeLink(t + QStringLiteral("/X.app/Contents/MacOS"), t + QStringLiteral("/links/MacOS"));
    makeFile(t + QStringLiteral("/work/tool"));

    struct Case {
        QString argv0, path, cwd, expected;
    };
    // The absolute name in the first case needs no file on disk: its Contents/MacOS ending is
    // turned into Contents/Resources by the path alone. Names found through the working folder or
    // PATH yield the real MacOS folder without that change. For X, the trimmed entry links/MacOS
    // is reported as its link target, whereas the Unix rule would return the entry as written. Y
    // is found nowhere and falls back to the working folder.
    const Case cases[] = {
        {QStringLiteral("/Applications/X.app/Contents/MacOS/X"), QString(), t,
         QStringLiteral("/Applications/X.app/Contents/Resources")},
        {QStringLiteral("MacOS/X"), QString(), t + QStringLiteral("/links"),
         t + QStringLiteral("/X.app/Contents/MacOS")},
        // bare names: "." first, then PATH, each resolved before it is tested
        {QStringLiteral("tool"), QStringLiteral("%1/links").arg(t), t + QStringLiteral("/work"),
         t + QStringLiteral("/work")},
        {QStringLiteral("X"), QStringLiteral("/usr/none: %1/links/MacOS ").arg(t), t,
         t + QStringLiteral("/X.app/Contents/MacOS")},
        {QStringLiteral("Y"), QStringLiteral("%1/links").arg(t), t + QStringLiteral("/work"),
         t + QStringLiteral("/work")},
        {QString(), QStringLiteral("%1/links").arg(t), t + QStringLiteral("/work"), t + QStringLiteral("/work")},
    };
    for (const Case &c : cases) {
        TestHost host;
        host.cwd = c.cwd;
        if (!c.path.isNull())
            host.env[QStringLiteral("PATH")] = c.path;
        EXPECT_EQ(ksMacOsAppDir(c.argv0, host), c.expected) << c.argv0.toStdString();
    }
}

TEST(KsPlatformRules, WindowsAppDir) {
    struct Case {
        QString argv0, path, expected;
    };
    // The working folder is D:\work in each case. A program in the root of a drive keeps the
    // backslash, since "C:" alone would not mean the root. In the case with several entries, C:\A
    // has no x.exe, the blanks around C:\Tools are trimmed, and it wins over C:\Other, which holds
    // the name too.
    const Case cases[] = {
        {QStringLiteral("C:\\Tools\\X\\x.exe"), QString(), QStringLiteral("C:\\Tools\\X")},
        {QStringLiteral("C:\\x.exe"), QString(), QStringLiteral("C:\\")},
        {QStringLiteral("bin\\x.exe"), QString(), QStringLiteral("D:\\work\\bin")},
        // the name is tested as it was started: no ".exe" is added
        {QStringLiteral("x"), QStringLiteral("C:\\Tools"), QStringLiteral("D:\\work")},
        {QStringLiteral("x.exe"), QStringLiteral("C:\\A;; C:\\Tools ;C:\\Other"), QStringLiteral("C:\\Tools")},
        {QStringLiteral("here.exe"), QStringLiteral("C:\\Tools"), QStringLiteral("D:\\work")},
        {QStringLiteral("gone.exe"), QStringLiteral("C:\\Tools"), QStringLiteral("D:\\work")},
        {QString(), QStringLiteral("C:\\Tools"), QStringLiteral("D:\\work")},
    };
    for (const Case &c : cases) {
        WindowsHost host;
        host.cwd = QStringLiteral("D:\\work");
        // here.exe exists both in the working folder and in C:\Tools, so its case shows that the
        // working folder is searched before PATH.
        host.existing = {QStringLiteral("C:\\Tools\\x.exe"), QStringLiteral("C:\\Other\\x.exe"),
                         QStringLiteral("D:\\work\\here.exe"), QStringLiteral("C:\\Tools\\here.exe")};
        if (!c.path.isNull())
            host.env[QStringLiteral("PATH")] = c.path;
        EXPECT_EQ(ksWindowsAppDir(c.argv0, host), c.expected) << c.argv0.toStdString();
    }
}

// -- folders ------------------------------------------------------------------------

TEST(KsPlatformRules, UnixAndMacOsFolders) {
    // This host does not replace the existence check, so the guide lookups below expect no
    // Documentation folder under /opt/ks/bin on the test machine.
    TestHost host;
    host.env[QStringLiteral("HOME")] = QStringLiteral("/home/u");
    KsUnixPlatform unix_platform(host, QStringLiteral("/usr/share/doc/scm-kestrum"));
    // An absolute program name settles the program's folder without PATH or the working folder, so
    // the remaining paths follow from it and from HOME.
    unix_platform.setupPlatformSpecific(name_parts, QStringLiteral("/opt/ks/bin/scm-kestrum"));
    EXPECT_EQ(unix_platform.getAppDir(), QStringLiteral("/opt/ks/bin"));
    EXPECT_EQ(unix_platform.getPreferencesDir(), QStringLiteral("/home/u/.ScmKestrum"));
    EXPECT_EQ(unix_platform.getLocalePath(), QStringLiteral("/opt/ks/bin/locale"));
    // The guide was not found beside the program, so the name is built from the documentation
    // folder given to the constructor.
    EXPECT_EQ(unix_platform.getDocUserGuide(), QStringLiteral("/usr/share/doc/scm-kestrum/scm-kestrum.html"));
    EXPECT_EQ(unix_platform.getNullDevice(), QStringLiteral("/dev/null"));
    EXPECT_EQ(unix_platform.getHomeFolder(), QStringLiteral("/home/u"));
    EXPECT_EQ(unix_platform.getDefaultExecutableFolder(), QStringLiteral("/usr/bin"));
    // An empty documentation folder means none was configured. The guide is then an empty string,
    // not an error and not a path starting at the root.
    KsUnixPlatform no_doc(host, QString());
    no_doc.setupPlatformSpecific(name_parts, QStringLiteral("/opt/ks/bin/scm-kestrum"));
    EXPECT_EQ(no_doc.getDocUserGuide(), QString());

    host.env[QStringLiteral("HOME")] = QStringLiteral("/Users/u");
    KsMacOsPlatform mac(host);
    // The blank in the bundle's name must come through unchanged in each path derived from it.
    mac.setupPlatformSpecific(name_parts, QStringLiteral("/Applications/Scm Kestrum.app/Contents/MacOS/scm-kestrum"));
    EXPECT_EQ(mac.getAppDir(), QStringLiteral("/Applications/Scm Kestrum.app/Contents/Resources"));
    // The prefix comes from the same macro the product is built with, so the expectation follows a
    // changed prefix by itself.
    EXPECT_EQ(mac.getPreferencesDir(), QStringLiteral("/Users/u/Library/Preferences/") +
                                           QStringLiteral(KS_ORGANISATION_PREFIX) + QStringLiteral(".scm-kestrum"));
    EXPECT_EQ(mac.getDocUserGuide(),
              QStringLiteral("/Applications/Scm Kestrum.app/Contents/Resources/Documentation/scm-kestrum.html"));
    EXPECT_EQ(mac.getLocalePath(), QStringLiteral("/Applications/Scm Kestrum.app/Contents/Resources/locale"));
    EXPECT_EQ(mac.getNullDevice(), QStringLiteral("/dev/null"));
    EXPECT_EQ(mac.getDefaultExecutableFolder(), QStringLiteral("/usr/bin"));
}

// A Unix machine where only the listed paths exist.
class ListedHost : public TestHost {
public:
    std::set<QString> existing;
    // Compares the path exactly as asked, without resolving it, so a relative or differently spelt
    // question counts as not existing.
    bool exists(const QString &path) const override { return existing.count(path) > 0; }
};

// One combination of configured documentation folder and guides present on disk, with the path
// that must be named. The label is printed when the case fails.
struct GuideCase {
    const char *label;
    QString doc_dir;
    std::set<QString> existing;
    QString guide;
};

// The guide in the program's Documentation folder wins if it exists. Otherwise the configured
// folder is used without asking whether the guide is there, so a missing guide still gives a path
// that can be shown to the user. Only when neither is available is the result empty.
TEST(KsPlatformRules, UnixUserGuideBesideTheProgramFirst) {
    const QString beside = QStringLiteral("/home/u/src/build/Documentation/scm-kestrum.html");
    const QString installed = QStringLiteral("/usr/share/doc/scm-kestrum/scm-kestrum.html");
    const GuideCase cases[] = {
        {"built beside the program", QStringLiteral("/usr/share/doc/scm-kestrum"), {beside}, beside},
        {"both: the program's own comes first", QStringLiteral("/usr/share/doc/scm-kestrum"), {beside, installed},
         beside},
        {"installed only", QStringLiteral("/usr/share/doc/scm-kestrum"), {installed}, installed},
        {"neither: the installed place is named", QStringLiteral("/usr/share/doc/scm-kestrum"), {}, installed},
        {"no documentation folder, built guide", QString(), {beside}, beside},
        {"no documentation folder, nothing built", QString(), {}, QString()},
    };
    for (const GuideCase &c : cases) {
        ListedHost host;
        host.existing = c.existing;
        KsUnixPlatform platform(host, c.doc_dir);
        // The program's folder becomes /home/u/src/build, and the first candidate is therefore
        // Documentation/scm-kestrum.html below it.
        platform.setupPlatformSpecific(name_parts, QStringLiteral("/home/u/src/build/scm-kestrum"));
        EXPECT_EQ(platform.getDocUserGuide(), c.guide) << c.label;
    }
}

TEST(KsPlatformRules, WindowsFolders) {
    WindowsHost host;
    host.env[QStringLiteral("USERPROFILE")] = QStringLiteral("C:\\Users\\u");
    FakeWin32 services;
    // Only these three folders are known to the fake, so a query for any other kind would throw.
    services.folders = {{KsShellFolder::AppData, L"C:\\Users\\u\\AppData\\Roaming"},
                        {KsShellFolder::Windows, L"C:\\Windows"},
                        {KsShellFolder::ProgramFiles, L"C:\\Program Files"}};
    KsWindowsPlatform win(host, services);
    win.setupPlatformSpecific(name_parts, QStringLiteral("C:\\Tools\\X\\x.exe"));
    EXPECT_EQ(win.getAppDir(), QStringLiteral("C:\\Tools\\X"));
    // the roaming folder itself, with the files directly in it
    EXPECT_EQ(win.getPreferencesDir(), QStringLiteral("C:\\Users\\u\\AppData\\Roaming"));
    // joinPath must use the backslash of the platform object, not the separator of the system the
    // test runs on.
    EXPECT_EQ(win.joinPath(win.getPreferencesDir(), QStringLiteral("ScmKestrum.xml")),
              QStringLiteral("C:\\Users\\u\\AppData\\Roaming\\ScmKestrum.xml"));
    EXPECT_EQ(win.getLocalePath(), QStringLiteral("C:\\Tools\\X\\locale"));
    EXPECT_EQ(win.getDocUserGuide(), QStringLiteral("C:\\Tools\\X\\Documentation\\scm-kestrum.html"));
    EXPECT_EQ(win.getNullDevice(), QStringLiteral("NUL"));
    // The home folder comes from USERPROFILE here, where Unix uses HOME.
    EXPECT_EQ(win.getHomeFolder(), QStringLiteral("C:\\Users\\u"));
    EXPECT_EQ(win.getDefaultExecutableFolder(), QStringLiteral("C:\\Program Files"));
    EXPECT_EQ(win.getWindowsDir(), QStringLiteral("C:\\Windows"));

    // a failed shell-folder query is an error, not an empty folder
    services.folders.erase(KsShellFolder::AppData);
    // The platform refers to the services object and asks it again on each call, which is why
    // removing the folder after a successful query takes effect. The service's KsWin32Error must
    // be catchable as a KsPlatformError.
    EXPECT_THROW(win.getPreferencesDir(), KsPlatformError);
}

// Each missing precondition must surface as a KsPlatformError: no set-up yet, no home variable, a
// registry that cannot be read.
TEST(KsPlatformRules, Failures) {
    TestHost host;
    KsUnixPlatform unix_platform(host, QString());
    // Before setupPlatformSpecific no program name has been given, so there is no folder to
    // report.
    EXPECT_THROW(unix_platform.getAppDir(), KsPlatformError);
    EXPECT_THROW(unix_platform.getPreferencesDir(), KsPlatformError);
    unix_platform.setupPlatformSpecific(name_parts, QStringLiteral("/bin/x"));
    // no HOME, or an empty one, must not put the preferences into the working folder
    EXPECT_THROW(unix_platform.getHomeFolder(), KsPlatformError);
    EXPECT_THROW(unix_platform.getPreferencesDir(), KsPlatformError);
    // Now HOME is set but empty. Joined carelessly it would give a path that does not lie in any
    // home folder.
    host.env[QStringLiteral("HOME")] = QString();
    EXPECT_THROW(unix_platform.getPreferencesDir(), KsPlatformError);

    WindowsHost win_host;
    FakeWin32 services;
    KsWindowsPlatform win(win_host, services);
    // Neither set-up nor USERPROFILE has been provided, so both queries must refuse.
    EXPECT_THROW(win.getAppDir(), KsPlatformError);
    EXPECT_THROW(win.getHomeFolder(), KsPlatformError);
    services.registry_fails = true;
    // A registry that cannot be read is an error, whereas a registry without a zone name quietly
    // gives UTC, as WindowsTimezoneName expects.
    EXPECT_THROW(win.getTimezoneName(), KsPlatformError);
}

// -- file names -----------------------------------------------------------------------

TEST(KsPlatformRules, InvalidFilenames) {
    struct Case {
        QString name;
        bool windows_invalid, posix_invalid;
    };
    // Device names are compared without regard to case and only up to the first dot: "LPT9.log.1"
    // is refused because of LPT9, while ".con" has nothing before its dot and passes. The digit
    // must be a single one from 1 to 9, so com0 and com10 are ordinary names, and "con " with its
    // blank is not the device. The POSIX rule refuses just the slash and the zero character. An
    // empty name passes both, so callers have to check for that themselves.
    const Case cases[] = {
        {QStringLiteral("con"), true, false},
        {QStringLiteral("Con.txt"), true, false},
        {QStringLiteral("LPT9.log.1"), true, false},
        {QStringLiteral("nul"), true, false},
        {QStringLiteral("aux.c"), true, false},
        {QStringLiteral("prn"), true, false},
        {QStringLiteral("com1"), true, false},
        {QStringLiteral("console"), false, false},
        {QStringLiteral("com0"), false, false},
        {QStringLiteral("com10"), false, false},
        {QStringLiteral(".con"), false, false},
        {QStringLiteral("con "), false, false},
        {QStringLiteral("a:b"), true, false},
        {QStringLiteral("a/b"), true, true},
        {QStringLiteral("a\\b"), true, false},
        {QStringLiteral("a?"), true, false},
        {QStringLiteral("<a>"), true, false},
        {QStringLiteral("a*"), true, false},
        {QStringLiteral("a|b"), true, false},
        {QStringLiteral("\"a\""), true, false},
        {QStringLiteral("a") + QChar(u'\0'), true, true},
        {QStringLiteral("trailing. "), false, false},
        {QString(), false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ksWindowsIsInvalidFilename(c.name), c.windows_invalid) << c.name.toStdString();
        EXPECT_EQ(ksPosixIsInvalidFilename(c.name), c.posix_invalid) << c.name.toStdString();
    }
}

// -- time zone -----------------------------------------------------------------------

TEST(KsPlatformRules, ZoneNamesThatCount) {
    if (!haveZoneDatabase())
        GTEST_SKIP() << "no time-zone database";
    struct Case {
        const char *name;
        bool resolves;
    };
    // "Argentina/Buenos_Aires" is only the tail of a zone name and must fail. "Europe/../UTC" and
    // "Europe//Paris" would reach real files if they were simply joined to the database folder, so
    // existence on disk is not enough.
    const Case cases[] = {
        {"Europe/Paris", true},
        {"UTC", true},
        {"Etc/UTC", true},
        {"Etc/GMT-12", true},
        {"America/Argentina/Buenos_Aires", true},
        {"", false},
        {"Mars/Olympus", false},
        {"Argentina/Buenos_Aires", false},
        {"Europe", false},    // a folder
        {"zone.tab", false},  // a table, not a zone
        {"/usr/share/zoneinfo/Europe/Berlin", false},
        {":Europe/Berlin", false},
        {"../zoneinfo/UTC", false},
        {"Europe/../UTC", false},
        {"Europe//Paris", false},
        {"CET-1CEST", false},  // a POSIX rule
        {"UTC+05", false},     // an offset
    };
    for (const Case &c : cases)
        EXPECT_EQ(ksIanaZoneResolves(QString::fromUtf8(c.name)), c.resolves) << c.name;
    // An empty second argument leaves no database to look in, so even a real zone name fails.
    EXPECT_FALSE(ksIanaZoneResolves(QStringLiteral("Europe/Paris"), {}));
}

// The sources are tried in order: TZ if it resolves, then the name taken from the end of the
// link's target, then UTC. Whether a name resolves is decided by the system's database; the
// zoneinfo folder made here only gives the links targets of the right shape.
TEST(KsPlatformRules, UnixTimezoneName) {
    if (!haveZoneDatabase())
        GTEST_SKIP() << "no time-zone database";
    QTemporaryDir tmp;
    const QString t = tmp.path();
    makeFile(t + QStringLiteral("/zoneinfo/Europe/Berlin"));
    // The folder nozone is not part of any zone name, so this target can only lead to UTC and
    // never to "nozone/UTC".
    makeFile(t + QStringLiteral("/zoneinfo/nozone/UTC"));
    makeFile(t + QStringLiteral("/zoneinfo/America/Argentina/Buenos_Aires"));
    makeFile(t + QStringLiteral("/plain"));
    makeLink(t + QStringLiteral("/zoneinfo/Europe/Berlin"), t + QStringLiteral("/berlin"));
    makeLink(t + QStringLiteral("/zoneinfo/nozone/UTC"), t + QStringLiteral("/utc"));
    makeLink(t + QStringLiteral("/zoneinfo/America/Argentina/Buenos_Aires"), t + QStringLiteral("/buenos_aires"));
    // Europe/Gone is never created, so this link points at nothing.
    makeLink(t + QStringLiteral("/zoneinfo/Europe/Gone"), t + QStringLiteral("/dangling"));
    // a chain of links is followed to the end
    makeLink(t + QStringLiteral("/berlin"), t + QStringLiteral("/chain"));

    struct Case {
        // No value leaves TZ unset, while an empty string sets it to nothing. Both must fall
        // through to the link.
        std::optional<QString> tz;
        QString link, expected;
    };
    // The first two cases show that a valid TZ wins whether or not the link exists. Unusable TZ
    // values, such as a POSIX rule or an absolute path, are passed over without an error. The link
    // to the three-part zone gives UTC, as do a plain file, a dangling link and a missing one.
    const Case cases[] = {
        {QStringLiteral("Europe/Paris"), QStringLiteral("/berlin"), QStringLiteral("Europe/Paris")},
        {QStringLiteral("Europe/Paris"), QStringLiteral("/missing"), QStringLiteral("Europe/Paris")},
        {QString(), QStringLiteral("/berlin"), QStringLiteral("Europe/Berlin")},
        {QStringLiteral("Mars/Olympus"), QStringLiteral("/berlin"), QStringLiteral("Europe/Berlin")},
        {QStringLiteral("CET-1CEST"), QStringLiteral("/berlin"), QStringLiteral("Europe/Berlin")},
        {QStringLiteral("/usr/share/zoneinfo/Asia/Tokyo"), QStringLiteral("/berlin"), QStringLiteral("Europe/Berlin")},
        {std::nullopt, QStringLiteral("/chain"), QStringLiteral("Europe/Berlin")},
        {std::nullopt, QStringLiteral("/utc"), QStringLiteral("UTC")},
        {std::nullopt, QStringLiteral("/buenos_aires"), QStringLiteral("UTC")},
        {std::nullopt, QStringLiteral("/plain"), QStringLiteral("UTC")},
        {std::nullopt, QStringLiteral("/dangling"), QStringLiteral("UTC")},
        {std::nullopt, QStringLiteral("/missing"), QStringLiteral("UTC")},
    };
    for (const Case &c : cases) {
        TestHost host;
        if (c.tz)
            host.env[QStringLiteral("TZ")] = *c.tz;
        // The third argument replaces the system's own link for the local zone, so the result does
        // not depend on the machine's settings.
        KsUnixPlatform platform(host, QString(), t + c.link);
        EXPECT_EQ(platform.getTimezoneName(), c.expected)
            << c.tz.value_or(QStringLiteral("(unset)")).toStdString() << " " << c.link.toStdString();
    }
    // without a database nothing resolves
    EXPECT_EQ(ksUnixTimezoneName(QStringLiteral("Europe/Paris"), t + QStringLiteral("/berlin"),
                                 [](const QString &name) { return ksIanaZoneResolves(name, {}); }),
              QStringLiteral("UTC"));
}

TEST(KsPlatformRules, WindowsTimezoneName) {
    struct Case {
        std::optional<std::wstring> key;
        const char *expected;
    };
    // The Etc zones count the other way round: "Etc/GMT-12" lies twelve hours ahead of UTC, so it
    // belongs to "UTC+12". Keys without a match give plain "UTC", while the real key "UTC" maps to
    // "Etc/UTC". The case "UTC " with a blank therefore also shows that the key is not trimmed.
    const Case cases[] = {
        {L"W. Europe Standard Time", "Europe/Berlin"},
        {L"UTC+12", "Etc/GMT-12"},
        {L"UTC-02", "Etc/GMT+2"},
        {L"India Standard Time", "Asia/Calcutta"},
        {L"Yukon Standard Time", "America/Whitehorse"},
        {L"AUS Central Standard Time", "Australia/Darwin"},
        // exact keys only
        {L"w. europe standard time", "UTC"},
        {L"UTC ", "UTC"},
        {L"Mars Standard Time", "UTC"},
        {L"", "UTC"},
        {std::nullopt, "UTC"},
    };
    for (const Case &c : cases) {
        WindowsHost host;
        FakeWin32 services;
        services.zone_key = c.key;
        KsWindowsPlatform win(host, services);
        EXPECT_EQ(win.getTimezoneName(), QString::fromLatin1(c.expected))
            << QString::fromStdWString(c.key.value_or(L"(none)")).toStdString();
    }
}

// Guards the table in three steps: the complete list of Windows names, a sample of their IANA
// partners, and whether each partner can be loaded.
TEST(KsPlatformRules, WindowsZoneTable) {
    // The registry holds exactly these names; a misspelt key would silently give UTC.
    const QString keys = QStringLiteral(
        "AUS Central Standard Time; AUS Eastern Standard Time; Afghanistan Standard Time; Alaskan Standard Time; "
        "Aleutian Standard Time; Altai Standard Time; Arab Standard Time; Arabian Standard Time; Arabic Standard "
        "Time; Argentina Standard Time; Astrakhan Standard Time; Atlantic Standard Time; Aus Central W. Standard "
        "Time; Azerbaijan Standard Time; Azores Standard Time; Bahia Standard Time; Bangladesh Standard Time; "
        "Belarus Standard Time; Bougainville Standard Time; Canada Central Standard Time; Cape Verde Standard "
        "Time; Caucasus Standard Time; Cen. Australia Standard Time; Central America Standard Time; Central Asia "
        "Standard Time; Central Brazilian Standard Time; Central Europe Standard Time; Central European Standard "
        "Time; Central Pacific Standard Time; Central Standard Time; Central Standard Time (Mexico); Chatham "
        "Islands Standard Time; China Standard Time; Cuba Standard Time; Dateline Standard Time; E. Africa "
        "Standard Time; E. Australia Standard Time; E. Europe Standard Time; E. South America Standard Time; "
        "Easter Island Standard Time; Eastern Standard Time; Eastern Standard Time (Mexico); Egypt Standard Time; "
        "Ekaterinburg Standard Time; FLE Standard Time; Fiji Standard Time; GMT Standard Time; GTB Standard Time; "
        "Georgian Standard Time; Greenland Standard Time; Greenwich Standard Time; Haiti Standard Time; Hawaiian "
        "Standard Time; India Standard Time; Iran Standard Time; Israel Standard Time; Jordan Standard Time; "
        "Kaliningrad Standard Time; Korea Standard Time; Libya Standard Time; Line Islands Standard Time; Lord "
        "Howe Standard Time; Magadan Standard Time; Magallanes Standard Time; Marquesas Standard Time; Mauritius "
        "Standard Time; Middle East Standard Time; Montevideo Standard Time; Morocco Standard Time; Mountain "
        "Standard Time; Mountain Standard Time (Mexico); Myanmar Standard Time; N. Central Asia Standard Time; "
        "Namibia Standard Time; Nepal Standard Time; New Zealand Standard Time; Newfoundland Standard Time; "
        "Norfolk Standard Time; North Asia East Standard Time; North Asia Standard Time; North Korea Standard "
        "Time; Omsk Standard Time; Pacific SA Standard Time; Pacific Standard Time; Pacific Standard Time "
        "(Mexico); Pakistan Standard Time; Paraguay Standard Time; Qyzylorda Standard Time; Romance Standard "
        "Time; Russia Time Zone 10; Russia Time Zone 11; Russia Time Zone 3; Russian Standard Time; SA Eastern "
        "Standard Time; SA Pacific Standard Time; SA Western Standard Time; SE Asia Standard Time; Saint Pierre "
        "Standard Time; Sakhalin Standard Time; Samoa Standard Time; Sao Tome Standard Time; Saratov Standard "
        "Time; Singapore Standard Time; South Africa Standard Time; South Sudan Standard Time; Sri Lanka Standard "
        "Time; Sudan Standard Time; Syria Standard Time; Taipei Standard Time; Tasmania Standard Time; Tocantins "
        "Standard Time; Tokyo Standard Time; Tomsk Standard Time; Tonga Standard Time; Transbaikal Standard Time; "
        "Turkey Standard Time; Turks And Caicos Standard Time; US Eastern Standard Time; US Mountain Standard "
        "Time; UTC; UTC+12; UTC+13; UTC-02; UTC-08; UTC-09; UTC-11; Ulaanbaatar Standard Time; Venezuela Standard "
        "Time; Vladivostok Standard Time; Volgograd Standard Time; W. Australia Standard Time; W. Central Africa "
        "Standard Time; W. Europe Standard Time; W. Mongolia Standard Time; West Asia Standard Time; West Bank "
        "Standard Time; West Pacific Standard Time; Yakutsk Standard Time; Yukon Standard Time");
    // The literals above are joined by the compiler and break in the middle of names, so the blank
    // at the end of each piece belongs to the name or to the separator.
    const QStringList expected = keys.split(QStringLiteral("; "));
    QStringList table;
    for (const KsWindowsZone &zone : ksWindowsZones())
        table << QString::fromUtf16(zone.windows_name);
    // The count is checked first and ends the test, because a missing row would otherwise bury the
    // cause in a comparison of two long lists.
    ASSERT_EQ(table.size(), 139);
    // Order matters as well as content: the names stand in code-point order, with capitals before
    // small letters, so "AUS Central" precedes "Afghanistan" and "UTC+13" precedes "UTC-02". A new
    // row has to go into its place in both lists.
    EXPECT_EQ(table, expected);

    // Pairs that are easy to get wrong. Several use the older IANA spelling, such as Europe/Kiev
    // and Asia/Katmandu, and must match to the letter, so changing the table to a newer alias
    // fails here. "GMT Standard Time" is London, with summer time, while "Greenwich Standard Time"
    // is Reykjavik, without it.
    const std::pair<const char *, const char *> telling[] = {
        {"UTC", "Etc/UTC"},
        {"Dateline Standard Time", "Etc/GMT+12"},
        {"GMT Standard Time", "Europe/London"},
        {"Greenwich Standard Time", "Atlantic/Reykjavik"},
        {"Romance Standard Time", "Europe/Paris"},
        {"FLE Standard Time", "Europe/Kiev"},
        {"Eastern Standard Time", "America/New_York"},
        {"US Eastern Standard Time", "America/Indianapolis"},
        {"Pacific Standard Time", "America/Los_Angeles"},
        {"Mountain Standard Time (Mexico)", "America/Chihuahua"},
        {"Argentina Standard Time", "America/Buenos_Aires"},
        {"Greenland Standard Time", "America/Godthab"},
        {"Nepal Standard Time", "Asia/Katmandu"},
        {"Myanmar Standard Time", "Asia/Rangoon"},
        {"Central Asia Standard Time", "Asia/Almaty"},
        {"China Standard Time", "Asia/Shanghai"},
        {"Russia Time Zone 3", "Europe/Samara"},
    };
    for (auto [windows, iana] : telling)
        EXPECT_EQ(ksWindowsZoneToIana(QString::fromLatin1(windows)), QString::fromLatin1(iana)) << windows;

    // every zone the table names must be one the date conversion can load
    if (haveZoneDatabase()) {
        for (const KsWindowsZone &zone : ksWindowsZones())
            EXPECT_TRUE(ksIanaZoneResolves(QString::fromUtf16(zone.iana_name)))
                << QString::fromUtf16(zone.iana_name).toStdString();
    }
}

// -- the bound module ---------------------------------------------------------------

TEST(KsPlatform, SetupCreatesThePreferencesFolder) {
    QTemporaryDir tmp;
    // Neither "deeper" nor "home" exists yet, so set-up has to create the whole chain of folders
    // and not just the last one.
    const QString home = tmp.path() + QStringLiteral("/deeper/home");
    // Must come before setupPlatform, which derives the preferences folder from the real HOME.
    ScopedEnv set_home("HOME", home);
    ks_platform::setupPlatform(name_parts, QStringLiteral("/opt/ks/bin/scm-kestrum"));
    // The module is bound to the system it was built for, so this test holds for a Unix build that
    // is not macOS.
    EXPECT_TRUE(ks_platform::isUnix());
    EXPECT_FALSE(ks_platform::isWindows() || ks_platform::isMacOs());
    EXPECT_EQ(ks_platform::getAppDir(), QStringLiteral("/opt/ks/bin"));
    EXPECT_TRUE(QFileInfo(home + QStringLiteral("/.ScmKestrum")).isDir());
    EXPECT_EQ(ks_platform::getPreferencesFilename(), home + QStringLiteral("/.ScmKestrum/ScmKestrum.xml"));
    EXPECT_EQ(ks_platform::getLogFilename(), home + QStringLiteral("/.ScmKestrum/ScmKestrum.log"));
    EXPECT_EQ(ks_platform::getLocalePath(), QStringLiteral("/opt/ks/bin/locale"));
    // Only the end is compared, since the folder in front depends on the documentation folder
    // bound into the module.
    EXPECT_TRUE(ks_platform::getDocUserGuide().endsWith(QStringLiteral("/scm-kestrum.html")));
    // set-up again finds the folder there
    EXPECT_NO_THROW(ks_platform::setupPlatform(name_parts, QStringLiteral("/opt/ks/bin/scm-kestrum")));
}

TEST(KsPlatform, SetupFailsWhenThePreferencesFolderCannotBeMade) {
    QTemporaryDir tmp;
    // HOME will name a plain file. No folder can be made below a file, not even by root, so the
    // failure does not depend on permissions.
    const QString home = tmp.path() + QStringLiteral("/file");
    QFile file(home);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ScopedEnv set_home("HOME", home);
    // Caught by hand because the message is checked too: it must name the folder that could not be
    // made, so the user knows where to look.
    try {
        ks_platform::setupPlatform(name_parts, QStringLiteral("/opt/ks/bin/scm-kestrum"));
        FAIL() << "no error";
    } catch (const KsPlatformError &error) {
        EXPECT_TRUE(error.message().contains(home + QStringLiteral("/.ScmKestrum"))) << error.message().toStdString();
    }
}

}  // namespace
