#pragma once
// Everything whose answer depends on the operating system: where the
// application's own files, the preferences and the log lie, the home folder,
// the null device, file-name rules and the user's IANA time zone. Callers ask
// here and never test the platform themselves.

#include <QString>
#include <QStringList>

#include <memory>

enum class KsPlatformKind { Unix, MacOs, Windows };

// The operations each platform answers in its own way. Folders are returned
// in the platform's own form (backslashes on Windows).
class KsPlatformModule {
public:
    virtual ~KsPlatformModule() = default;
    // Keeps the name parts and works out the application folder from argv0.
    virtual void setupPlatformSpecific(const QStringList &all_name_parts, const QString &argv0) = 0;
    virtual QString getAppDir() const = 0;
    virtual QString getPreferencesDir() const = 0;
    virtual QString getLocalePath() const = 0;
    // Empty when the build fixed no documentation folder (Unix).
    virtual QString getDocUserGuide() const = 0;
    virtual QString getNullDevice() const = 0;
    virtual QString getHomeFolder() const = 0;
    virtual QString getDefaultExecutableFolder() const = 0;
    virtual bool isInvalidFilename(const QString &filename) const = 0;
    // Read anew on every call, so a change of the system's zone shows at once.
    virtual QString getTimezoneName() const = 0;
    // A folder of this platform joined with a name, in the platform's form.
    virtual QString joinPath(const QString &folder, const QString &name) const = 0;
};

// The module of the platform this program was built for; defined once per
// platform (ks_platform_unix.cpp, ks_platform_macos.cpp, or for Windows in
// ks_platform.cpp, since the Windows file itself holds no Qt).
std::unique_ptr<KsPlatformModule> ksMakeBuildPlatformModule();

namespace ks_platform {

constexpr KsPlatformKind platformKind() {
#if defined(_WIN32)
    return KsPlatformKind::Windows;
#elif defined(__APPLE__)
    return KsPlatformKind::MacOs;
#else
    return KsPlatformKind::Unix;
#endif
}
constexpr bool isWindows() { return platformKind() == KsPlatformKind::Windows; }
constexpr bool isMacOs() { return platformKind() == KsPlatformKind::MacOs; }
constexpr bool isUnix() { return !isWindows() && !isMacOs(); }

// The module bound for this run (made on first use).
KsPlatformModule &platformModule();

// Runs once at start-up, before any other call: keeps the name parts
// ("Scm", "Kestrum"), works out the application folder from argv0 and
// creates the preferences folder with its parents. Throws KsPlatformError
// when the folder cannot be made or the home folder is unknown.
void setupPlatform(const QStringList &all_name_parts, const QString &argv0);

// The preferences folder joined with "ScmKestrum.xml" / "ScmKestrum.log".
QString getPreferencesFilename();
QString getLogFilename();

inline QString getAppDir() { return platformModule().getAppDir(); }
inline QString getPreferencesDir() { return platformModule().getPreferencesDir(); }
inline QString getLocalePath() { return platformModule().getLocalePath(); }
inline QString getDocUserGuide() { return platformModule().getDocUserGuide(); }
inline QString getNullDevice() { return platformModule().getNullDevice(); }
inline QString getHomeFolder() { return platformModule().getHomeFolder(); }
inline QString getDefaultExecutableFolder() { return platformModule().getDefaultExecutableFolder(); }
inline bool isInvalidFilename(const QString &filename) { return platformModule().isInvalidFilename(filename); }
inline QString getTimezoneName() { return platformModule().getTimezoneName(); }

// Gives the memory freed so far back to the system where the allocator would
// keep it for reuse (glibc keeps each thread's arena); elsewhere nothing.
// Takes a while after a large free: call it off the GUI thread.
void releaseFreedMemory();

}  // namespace ks_platform
