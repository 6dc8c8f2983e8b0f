#pragma once
// The platform rules of every platform, kept apart from the system calls so
// that each platform's rules run (and are tested) on any host: application
// folder from argv0, folders, file names and the time-zone name.

#include "foundation/ks_error.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_platform_win32.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <span>

// Organisation prefix of the reverse-domain identifier; the build may set it.
#ifndef KS_ORGANISATION_PREFIX
#define KS_ORGANISATION_PREFIX "org.kestrum"
#endif

KS_DECLARE_ERROR(KsPlatformError, KsError);

// What the rules ask of the system. The default answers come from the
// running system; tests replace the environment, the working folder or,
// for another platform's paths, the file system.
class KsPlatformHost {
public:
    virtual ~KsPlatformHost() = default;
    // None when the variable is not set.
    virtual std::optional<QString> environmentValue(const QString &name) const;
    virtual QString currentFolder() const;
    // A file or folder is there (links followed); relative paths are taken
    // against currentFolder().
    virtual bool exists(const QString &path) const;
    // The path made absolute against currentFolder() with every link
    // followed, in the platform's form.
    virtual QString resolvedPath(const QString &path) const;
};

// The running system.
const KsPlatformHost &ksSystemHost();

// "ScmKestrum" and "scm-kestrum" from the name parts.
QString ksJoinedName(const QStringList &all_name_parts);
QString ksHyphenName(const QStringList &all_name_parts);
// The organisation prefix, a full stop and "scm-kestrum".
QString ksReverseDomainIdentifier(const QStringList &all_name_parts);

// Application folder from argv0, per platform.
QString ksUnixAppDir(const QString &argv0, const KsPlatformHost &host);
QString ksMacOsAppDir(const QString &argv0, const KsPlatformHost &host);
QString ksWindowsAppDir(const QString &argv0, const KsPlatformHost &host);

bool ksPosixIsInvalidFilename(const QString &filename);
bool ksWindowsIsInvalidFilename(const QString &filename);

// True when `name` is a zone of the IANA database: a plain relative name
// (no absolute path, no "." or ".." part) of a zone file under one of the
// database folders, which the date conversion can also load. Paths, POSIX
// rule texts and offsets such as "UTC+05" do not count.
using KsZoneResolver = std::function<bool(const QString &name)>;
QStringList ksZoneInfoRoots();
bool ksIanaZoneResolves(const QString &name, const QStringList &roots = ksZoneInfoRoots());

// Unix and macOS: TZ when it names a zone, else the zone named by the end of
// the target of the link `localtime_link`, else "UTC".
QString ksUnixTimezoneName(const std::optional<QString> &tz, const QString &localtime_link,
                           const KsZoneResolver &resolves);

// The Windows zone names and their IANA zone (the CLDR mapping for the whole
// world), in ascending order of the Windows name.
struct KsWindowsZone {
    const char16_t *windows_name;
    const char16_t *iana_name;
};
std::span<const KsWindowsZone> ksWindowsZones();
// Exact lookup: no case folding, no trimming.
std::optional<QString> ksWindowsZoneToIana(const QString &windows_name);
// The IANA name for the registry's value, "UTC" when missing or unknown.
QString ksWindowsTimezoneName(const std::optional<QString> &time_zone_key_name);

// Unix and macOS share everything but their folders and the application folder.
class KsPosixPlatform : public KsPlatformModule {
public:
    KsPosixPlatform(const KsPlatformHost &host, QString localtime_link, KsZoneResolver resolves);
    QString getAppDir() const override;
    QString getLocalePath() const override;
    QString getNullDevice() const override;
    QString getHomeFolder() const override;
    QString getDefaultExecutableFolder() const override;
    bool isInvalidFilename(const QString &filename) const override;
    QString getTimezoneName() const override;
    QString joinPath(const QString &folder, const QString &name) const override;

protected:
    const QStringList &nameParts() const;
    const KsPlatformHost &m_host;
    QStringList m_name_parts;
    std::optional<QString> m_app_dir;

private:
    QString m_localtime_link;
    KsZoneResolver m_resolves;
};

class KsUnixPlatform final : public KsPosixPlatform {
public:
    // `doc_dir`: the folder the packaging puts the user guide in (may be empty).
    KsUnixPlatform(
        const KsPlatformHost &host, QString doc_dir, QString localtime_link = QStringLiteral("/etc/localtime"),
        KsZoneResolver resolves = [](const QString &name) { return ksIanaZoneResolves(name); });
    void setupPlatformSpecific(const QStringList &all_name_parts, const QString &argv0) override;
    QString getPreferencesDir() const override;
    QString getDocUserGuide() const override;

private:
    QString m_doc_dir;
};

class KsMacOsPlatform final : public KsPosixPlatform {
public:
    explicit KsMacOsPlatform(
        const KsPlatformHost &host, QString localtime_link = QStringLiteral("/etc/localtime"),
        KsZoneResolver resolves = [](const QString &name) { return ksIanaZoneResolves(name); });
    void setupPlatformSpecific(const QStringList &all_name_parts, const QString &argv0) override;
    QString getPreferencesDir() const override;
    QString getDocUserGuide() const override;
};

class KsWindowsPlatform final : public KsPlatformModule {
public:
    KsWindowsPlatform(const KsPlatformHost &host, const KsWin32Services &services);
    void setupPlatformSpecific(const QStringList &all_name_parts, const QString &argv0) override;
    QString getAppDir() const override;
    QString getPreferencesDir() const override;
    QString getLocalePath() const override;
    QString getDocUserGuide() const override;
    QString getNullDevice() const override;
    QString getHomeFolder() const override;
    QString getDefaultExecutableFolder() const override;
    bool isInvalidFilename(const QString &filename) const override;
    QString getTimezoneName() const override;
    QString joinPath(const QString &folder, const QString &name) const override;
    // Only the Windows shell commands use these two.
    QString getWindowsDir() const;
    QString getProgramFilesDir() const;

private:
    QString shellFolder(KsShellFolder folder) const;
    const KsPlatformHost &m_host;
    const KsWin32Services &m_services;
    QStringList m_name_parts;
    std::optional<QString> m_app_dir;
};
