/*
 * Works out the application, preferences and documentation folders, file-name validity and time
 * zone names for Unix, macOS and Windows. The application-folder rules take the environment, the
 * working folder and file checks from a KsPlatformHost, and the Windows class takes shell folders
 * and the zone key from a KsWin32Services, so the string rules do not depend on the system they
 * run on. The platform classes bind these functions together: setupPlatformSpecific stores the
 * name parts and the application folder, and getters that need the application folder throw
 * KsPlatformError until it has run.
 */
#include "foundation/ks_platform_rules.h"

#include "foundation/ks_format.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <utility>

namespace {

const QString user_guide_name = QStringLiteral("scm-kestrum.html");

// Folder part of a POSIX path, as written: trailing slashes of the folder go,
// except when the folder is the root.
QString posixDirname(const QString &path) {
    // Without a slash lastIndexOf gives -1, so cut is 0 and the folder is empty. "/opt/ks" gives
    // "/opt", while "/ks" keeps "/".
    const qsizetype cut = path.lastIndexOf(u'/') + 1;
    QString head = path.left(cut);
    if (!head.isEmpty() && head != QString(head.size(), u'/')) {
        while (head.endsWith(u'/'))
            head.chop(1);
    }
    return head;
}

QString posixJoin(const QString &folder, const QString &name) {
    // An absolute name replaces the folder. An empty folder adds no slash, since that would turn a
    // relative name into one under the root.
    if (name.startsWith(u'/') || folder.isEmpty())
        return name;
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

bool isNtSeparator(QChar c) { return c == u'\\' || c == u'/'; }

bool hasDrive(const QString &path) { return path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter(); }

// Folder part of a Windows path: the drive is kept, and so is the separator
// of a drive's root folder.
QString ntDirname(const QString &path) {
    // The drive is set aside first so that a root survives: for "C:\ks.exe" the rest is "\ks.exe",
    // head is "\" and stripped is empty, so head is used and the result is "C:\". "C:\bin\ks.exe"
    // gives "C:\bin".
    const QString drive = hasDrive(path) ? path.left(2) : QString();
    const QString rest = path.mid(drive.size());
    qsizetype cut = rest.size();
    while (cut > 0 && !isNtSeparator(rest.at(cut - 1)))
        --cut;
    QString head = rest.left(cut);
    QString stripped = head;
    while (!stripped.isEmpty() && isNtSeparator(stripped.back()))
        stripped.chop(1);
    return drive + (stripped.isEmpty() ? head : stripped);
}

QString ntJoin(const QString &folder, const QString &name) {
    if (hasDrive(name) || (!name.isEmpty() && isNtSeparator(name.at(0))) || folder.isEmpty())
        return name;
    // A bare drive gets no separator: "C:" and "ks" give "C:ks", which is relative to that drive's
    // current folder, whereas "C:\ks" would name its root.
    if (isNtSeparator(folder.back()) || (folder.size() == 2 && hasDrive(folder)))
        return folder + name;
    return folder + u'\\' + name;
}

// Empty entries stay in the list, because each caller treats them in its own way: as the working
// folder on Unix, skipped on Windows.
QStringList trimmedEntries(const QString &path_value, QChar separator) {
    QStringList entries;
    for (const QString &entry : path_value.split(separator))
        entries << entry.trimmed();
    return entries;
}

QString requiredEnvironment(const KsPlatformHost &host, const QString &name) {
    const std::optional<QString> value = host.environmentValue(name);
    // An empty value would put the preferences into the working folder.
    if (!value || value->isEmpty())
        throw KsPlatformError(ksFormat("The environment variable %s is not set", name));
    return *value;
}

[[noreturn]] void notSetUp(const char *operation) {
    throw KsPlatformError(ksFormat("%s called before setupPlatform", operation));
}

}  // namespace

// -- host ---------------------------------------------------------------------

std::optional<QString> KsPlatformHost::environmentValue(const QString &name) const {
    const QByteArray key = name.toLocal8Bit();
    // The separate test keeps an unset variable (nullopt) apart from one set to an empty string.
    if (!qEnvironmentVariableIsSet(key.constData()))
        return std::nullopt;
    return qEnvironmentVariable(key.constData());
}

QString KsPlatformHost::currentFolder() const { return QDir::toNativeSeparators(QDir::currentPath()); }

bool KsPlatformHost::exists(const QString &path) const {
    const QFileInfo info(path);
    return QFileInfo::exists(info.isAbsolute() ? path : currentFolder() + QDir::separator() + path);
}

QString KsPlatformHost::resolvedPath(const QString &path) const {
    const QString absolute = QFileInfo(path).isAbsolute() ? path : currentFolder() + QDir::separator() + path;
    // canonicalFilePath follows symbolic links but is empty for a path that does not exist. Such a
    // path is only cleaned of "." and ".." parts, so a result here does not prove that the file
    // exists; ksMacOsAppDir tests that separately.
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    return QDir::toNativeSeparators(canonical.isEmpty() ? QDir::cleanPath(absolute) : canonical);
}

const KsPlatformHost &ksSystemHost() {
    static const KsPlatformHost host;
    return host;
}

// -- names --------------------------------------------------------------------

QString ksJoinedName(const QStringList &all_name_parts) { return all_name_parts.join(QString()); }

QString ksHyphenName(const QStringList &all_name_parts) { return all_name_parts.join(u'-').toLower(); }

// For {"Scm", "Kestrum"} this is the organisation prefix followed by ".scm-kestrum", where
// ksJoinedName gives "ScmKestrum".
QString ksReverseDomainIdentifier(const QStringList &all_name_parts) {
    return QStringLiteral(KS_ORGANISATION_PREFIX) + u'.' + ksHyphenName(all_name_parts);
}

// -- application folder -------------------------------------------------------

QString ksUnixAppDir(const QString &argv0, const KsPlatformHost &host) {
    // An empty name would match the first folder of PATH.
    if (argv0.isEmpty())
        return host.currentFolder();
    // An absolute path is cut as written, a relative one with a slash is first resolved through
    // the host, and a bare name is searched for in PATH.
    if (argv0.startsWith(u'/'))
        return posixDirname(argv0);
    if (argv0.contains(u'/'))
        return posixDirname(host.resolvedPath(argv0));
    if (const std::optional<QString> path = host.environmentValue(QStringLiteral("PATH"))) {
        for (const QString &entry : trimmedEntries(*path, u':')) {
            // An empty PATH entry stands for the working folder by POSIX convention; joined as it
            // is, it would yield the bare name and an empty folder as the answer.
            const QString folder = entry.isEmpty() ? host.currentFolder() : entry;
            if (host.exists(posixJoin(folder, argv0)))
                return folder;
        }
    }
    return host.currentFolder();
}

// An absolute argv0 is taken for a start from a bundle: "/A/Ks.app/Contents/MacOS/ks" loses two
// parts and gains one, giving "/A/Ks.app/Contents/Resources". The other forms give the folder of
// the program itself, and a name found nowhere gives the working folder.
QString ksMacOsAppDir(const QString &argv0, const KsPlatformHost &host) {
    if (argv0.isEmpty())
        return host.currentFolder();
    // A bundle keeps its program in Contents/MacOS, its resources in Contents/Resources.
    if (argv0.startsWith(u'/'))
        return posixJoin(posixDirname(posixDirname(argv0)), QStringLiteral("Resources"));
    if (argv0.contains(u'/'))
        return posixDirname(host.resolvedPath(argv0));
    // Unlike in ksUnixAppDir, the working folder is tried before PATH, and each candidate is
    // resolved before its folder is taken, so a link in a PATH folder leads to the folder of the
    // real program.
    QStringList candidates{QStringLiteral(".")};
    if (const std::optional<QString> path = host.environmentValue(QStringLiteral("PATH")))
        candidates += trimmedEntries(*path, u':');
    for (const QString &candidate : candidates) {
        const QString resolved = host.resolvedPath(posixJoin(candidate, argv0));
        if (host.exists(resolved))
            return posixDirname(resolved);
    }
    return host.currentFolder();
}

QString ksWindowsAppDir(const QString &argv0, const KsPlatformHost &host) {
    if (argv0.isEmpty())
        return host.currentFolder();
    // In "C:\bin\ks.exe" the second and third characters are ":\", so the path is full and is cut
    // as written. Other names with a backslash are first made absolute by the host.
    if (argv0.mid(1, 2) == QStringLiteral(":\\"))
        return ntDirname(argv0);
    if (argv0.contains(u'\\'))
        return ntDirname(host.resolvedPath(argv0));
    // The working folder comes first, as the Windows command prompt also searches it before PATH.
    QStringList folders{host.currentFolder()};
    if (const std::optional<QString> path = host.environmentValue(QStringLiteral("PATH")))
        folders += trimmedEntries(*path, u';');
    for (const QString &folder : folders) {
        // An empty entry names the working folder, which came first anyway.
        if (!folder.isEmpty() && host.exists(ntJoin(folder, argv0)))
            return folder;
    }
    return host.currentFolder();
}

// -- file names ---------------------------------------------------------------

bool ksPosixIsInvalidFilename(const QString &filename) {
    return filename.contains(u'/') || filename.contains(QChar(u'\0'));
}

bool ksWindowsIsInvalidFilename(const QString &filename) {
    // Both separators and the colon are in the set, so a path with folders or a drive is refused;
    // the check is meant for a single name.
    static const QString forbidden = QStringLiteral("\\:/?<>*|\"") + QChar(u'\0');
    for (QChar c : filename)
        if (forbidden.contains(c))
            return true;
    static const QStringList reserved = [] {
        QStringList names{QStringLiteral("nul"), QStringLiteral("con"), QStringLiteral("aux"), QStringLiteral("prn")};
        for (int i = 1; i <= 9; ++i)
            names << QStringLiteral("com%1").arg(i) << QStringLiteral("lpt%1").arg(i);
        return names;
    }();
    // Device names are reserved with an extension too, so only the part before the first dot
    // counts, in lower case: "COM1.tar.gz" gives "com1" and is refused, "console.txt" gives
    // "console" and passes.
    const qsizetype dot = filename.indexOf(u'.');
    const QString stem = (dot < 0 ? filename : filename.left(dot)).toLower();
    return reserved.contains(stem);
}

// -- time zone ----------------------------------------------------------------

QStringList ksZoneInfoRoots() {
    return {QStringLiteral("/usr/share/zoneinfo"), QStringLiteral("/usr/lib/zoneinfo"),
            QStringLiteral("/usr/share/lib/zoneinfo")};
}

bool ksIanaZoneResolves(const QString &name, const QStringList &roots) {
    // The name becomes part of a file path below, so absolute names and, in the loop that follows,
    // empty, "." and ".." parts are refused; otherwise "../x" would lead out of the zone folder.
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(QChar(u'\0')))
        return false;
    for (const QString &part : name.split(u'/'))
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    // A root without a readable file of that name, or with a file of another format, passes the
    // search on to the next. The first compiled zone file ends it, and then Qt must know the name
    // as well.
    for (const QString &root : roots) {
        QFile file(root + u'/' + name);
        if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
            continue;
        // Only compiled zone files count: not the tables, not folders.
        if (file.read(4) == QByteArrayLiteral("TZif"))
            return QTimeZone(name.toUtf8()).isValid();
    }
    return false;
}

QString ksUnixTimezoneName(const std::optional<QString> &tz, const QString &localtime_link,
                           const KsZoneResolver &resolves) {
    // TZ wins only if it names a zone. A POSIX rule such as "CET-1CEST" is no zone file name, so
    // with ksIanaZoneResolves it falls through to the link.
    if (tz && resolves(*tz))
        return *tz;
    const QFileInfo link(localtime_link);
    // exists() follows the link, so a dangling one ends in "UTC", as does a plain file in place of
    // the link.
    if (link.exists() && link.isSymLink()) {
        // A target of "/usr/share/zoneinfo/Europe/Berlin" gives the candidates "Europe/Berlin" and
        // "Berlin", longer one first. For a target ending in "zoneinfo/UTC" the first candidate
        // fails and "UTC" is accepted.
        const QStringList parts = link.canonicalFilePath().split(u'/');
        QStringList candidates;
        if (parts.size() >= 2)
            candidates << parts.at(parts.size() - 2) + u'/' + parts.back();
        candidates << parts.back();
        for (const QString &candidate : candidates)
            if (resolves(candidate))
                return candidate;
    }
    return QStringLiteral("UTC");
}

std::optional<QString> ksWindowsZoneToIana(const QString &windows_name) {
    const auto zones = ksWindowsZones();
    const auto found =
        std::lower_bound(zones.begin(), zones.end(), windows_name, [](const KsWindowsZone &zone, const QString &name) {
            // The binary search relies on the table being sorted by windows_name in this same
            // case-sensitive order; an entry added out of place may not be found.
            return QStringView(zone.windows_name).compare(name) < 0;
        });
    // lower_bound stops at the first entry not less than the name, which may be another zone, so
    // equality is tested too, after the end check that makes the entry readable.
    if (found == zones.end() || QStringView(found->windows_name) != windows_name)
        return std::nullopt;
    return QString::fromUtf16(found->iana_name);
}

// A missing key and a name outside the table both end in "UTC"; neither is treated as an error.
QString ksWindowsTimezoneName(const std::optional<QString> &time_zone_key_name) {
    if (time_zone_key_name)
        if (std::optional<QString> iana = ksWindowsZoneToIana(*time_zone_key_name))
            return *iana;
    return QStringLiteral("UTC");
}

// -- Unix and macOS -----------------------------------------------------------

KsPosixPlatform::KsPosixPlatform(const KsPlatformHost &host, QString localtime_link, KsZoneResolver resolves)
    : m_host(host), m_localtime_link(std::move(localtime_link)), m_resolves(std::move(resolves)) {}

const QStringList &KsPosixPlatform::nameParts() const {
    // The folder serves as the sign that setup has run, for the names as well. The optional is
    // tested, not the string, so an empty folder still counts as set up.
    if (!m_app_dir)
        notSetUp("getPreferencesDir");
    return m_name_parts;
}

QString KsPosixPlatform::getAppDir() const {
    if (!m_app_dir)
        notSetUp("getAppDir");
    return *m_app_dir;
}

QString KsPosixPlatform::getLocalePath() const { return posixJoin(getAppDir(), QStringLiteral("locale")); }

QString KsPosixPlatform::getNullDevice() const { return QStringLiteral("/dev/null"); }

QString KsPosixPlatform::getHomeFolder() const { return requiredEnvironment(m_host, QStringLiteral("HOME")); }

QString KsPosixPlatform::getDefaultExecutableFolder() const { return QStringLiteral("/usr/bin"); }

bool KsPosixPlatform::isInvalidFilename(const QString &filename) const { return ksPosixIsInvalidFilename(filename); }

QString KsPosixPlatform::getTimezoneName() const {
    return ksUnixTimezoneName(m_host.environmentValue(QStringLiteral("TZ")), m_localtime_link, m_resolves);
}

QString KsPosixPlatform::joinPath(const QString &folder, const QString &name) const { return posixJoin(folder, name); }

KsUnixPlatform::KsUnixPlatform(const KsPlatformHost &host, QString doc_dir, QString localtime_link,
                               KsZoneResolver resolves)
    : KsPosixPlatform(host, std::move(localtime_link), std::move(resolves)), m_doc_dir(std::move(doc_dir)) {}

void KsUnixPlatform::setupPlatformSpecific(const QStringList &all_name_parts, const QString &argv0) {
    m_name_parts = all_name_parts;
    // Assigned after the names, because nameParts and getAppDir take a filled m_app_dir to mean
    // that both are there.
    m_app_dir = ksUnixAppDir(argv0, m_host);
}

QString KsUnixPlatform::getPreferencesDir() const {
    // With HOME "/home/u" and the parts "Scm" and "Kestrum" this is "/home/u/.ScmKestrum".
    return posixJoin(getHomeFolder(), u'.' + ksJoinedName(nameParts()));
}

QString KsUnixPlatform::getDocUserGuide() const {
    // A program run from its build has the guide beside it; an installed one
    // in the documentation folder.
    if (!getAppDir().isEmpty()) {
        // An application folder "/opt/ks" gives "/opt/ks/Documentation/scm-kestrum.html". An empty
        // folder is passed over, since the join would make a relative path.
        const QString beside = posixJoin(posixJoin(getAppDir(), QStringLiteral("Documentation")), user_guide_name);
        if (m_host.exists(beside))
            return beside;
    }
    // Joining with an empty folder would return the bare file name, which looks like a usable
    // path; the empty string tells the caller that there is none.
    if (m_doc_dir.isEmpty())
        return {};
    return posixJoin(m_doc_dir, user_guide_name);
}

KsMacOsPlatform::KsMacOsPlatform(const KsPlatformHost &host, QString localtime_link, KsZoneResolver resolves)
    : KsPosixPlatform(host, std::move(localtime_link), std::move(resolves)) {}

void KsMacOsPlatform::setupPlatformSpecific(const QStringList &all_name_parts, const QString &argv0) {
    m_name_parts = all_name_parts;
    m_app_dir = ksMacOsAppDir(argv0, m_host);
}

QString KsMacOsPlatform::getPreferencesDir() const {
    return posixJoin(posixJoin(getHomeFolder(), QStringLiteral("Library/Preferences")),
                     ksReverseDomainIdentifier(nameParts()));
}

QString KsMacOsPlatform::getDocUserGuide() const {
    // The path is returned without a check that the guide exists, unlike on Unix, where a second
    // place can be tried.
    return posixJoin(posixJoin(getAppDir(), QStringLiteral("Documentation")), user_guide_name);
}

// -- Windows ------------------------------------------------------------------

KsWindowsPlatform::KsWindowsPlatform(const KsPlatformHost &host, const KsWin32Services &services)
    : m_host(host), m_services(services) {}

void KsWindowsPlatform::setupPlatformSpecific(const QStringList &all_name_parts, const QString &argv0) {
    m_name_parts = all_name_parts;
    m_app_dir = ksWindowsAppDir(argv0, m_host);
}

QString KsWindowsPlatform::getAppDir() const {
    if (!m_app_dir)
        notSetUp("getAppDir");
    return *m_app_dir;
}

QString KsWindowsPlatform::shellFolder(KsShellFolder folder) const {
    // Turns the error of the Win32 layer, its text read as UTF-8, into KsPlatformError, so that
    // callers have one type to catch on every platform.
    try {
        return QString::fromStdWString(m_services.shellFolderPath(folder));
    } catch (const KsWin32Error &error) {
        throw KsPlatformError(QString::fromUtf8(error.what()));
    }
}

// This is the shell's AppData folder itself, with no subfolder for the application, so it needs no
// name parts and works before setupPlatformSpecific.
QString KsWindowsPlatform::getPreferencesDir() const { return shellFolder(KsShellFolder::AppData); }

QString KsWindowsPlatform::getLocalePath() const { return ntJoin(getAppDir(), QStringLiteral("locale")); }

QString KsWindowsPlatform::getDocUserGuide() const {
    return ntJoin(ntJoin(getAppDir(), QStringLiteral("Documentation")), user_guide_name);
}

QString KsWindowsPlatform::getNullDevice() const { return QStringLiteral("NUL"); }

QString KsWindowsPlatform::getHomeFolder() const { return requiredEnvironment(m_host, QStringLiteral("USERPROFILE")); }

// Asked of the shell on each call, so unlike the fixed POSIX folder it can throw KsPlatformError.
QString KsWindowsPlatform::getDefaultExecutableFolder() const { return getProgramFilesDir(); }

bool KsWindowsPlatform::isInvalidFilename(const QString &filename) const {
    return ksWindowsIsInvalidFilename(filename);
}

QString KsWindowsPlatform::getTimezoneName() const {
    std::optional<std::wstring> key_name;
    try {
        key_name = m_services.timeZoneKeyName();
    } catch (const KsWin32Error &error) {
        throw KsPlatformError(QString::fromUtf8(error.what()));
    }
    // A key name that is absent is passed on as nullopt and becomes "UTC", whereas a failed query
    // has already thrown above.
    return ksWindowsTimezoneName(key_name ? std::optional<QString>(QString::fromStdWString(*key_name)) : std::nullopt);
}

QString KsWindowsPlatform::joinPath(const QString &folder, const QString &name) const { return ntJoin(folder, name); }

QString KsWindowsPlatform::getWindowsDir() const { return shellFolder(KsShellFolder::Windows); }

QString KsWindowsPlatform::getProgramFilesDir() const { return shellFolder(KsShellFolder::ProgramFiles); }
