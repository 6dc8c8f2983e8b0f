/*
 * Builds the process's one platform module on first use and adds the start-up sequence, the
 * preferences and log file names and the return of freed memory. setupPlatform hands the name
 * parts to the module, keeps a copy in a file-level list and creates the preferences folder. The
 * two file-name functions join that copy with the module's preferences folder, so they throw until
 * setupPlatform has stored a non-empty list.
 */
#include "foundation/ks_platform.h"

#include "foundation/ks_format.h"
#include "foundation/ks_platform_rules.h"

#include <filesystem>
#include <system_error>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(_WIN32)
// The Windows file holds only plain Win32 code, so the binding sits here.
std::unique_ptr<KsPlatformModule> ksMakeBuildPlatformModule() {
    return std::make_unique<KsWindowsPlatform>(ksSystemHost(), ksWin32Services());
}
#endif

namespace {

// Set once by setupPlatform, before any other thread runs; only read afterwards.
QStringList s_all_name_parts;

QString filenameInPreferences(const char *extension) {
    if (s_all_name_parts.isEmpty())
        throw KsPlatformError(QStringLiteral("the preferences file name is asked for before setupPlatform"));
    KsPlatformModule &module = ks_platform::platformModule();
    return module.joinPath(module.getPreferencesDir(), ksJoinedName(s_all_name_parts) + QString::fromLatin1(extension));
}

}  // namespace

KsPlatformModule &ks_platform::platformModule() {
    static const std::unique_ptr<KsPlatformModule> module = ksMakeBuildPlatformModule();
    return *module;
}

void ks_platform::setupPlatform(const QStringList &all_name_parts, const QString &argv0) {
    KsPlatformModule &module = platformModule();
    module.setupPlatformSpecific(all_name_parts, argv0);
    // Stored only once the module has accepted its setup; if that throws, the file-name functions
    // go on refusing.
    s_all_name_parts = all_name_parts;
    const QString folder = module.getPreferencesDir();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdU16String()), error);
    // A folder that already exists is no error for create_directories, so later starts pass here.
    if (error)
        throw KsPlatformError(ksFormat("Cannot create the preferences folder %r: %s", folder,
                                       QString::fromLocal8Bit(error.message().c_str())));
}

QString ks_platform::getPreferencesFilename() { return filenameInPreferences(".xml"); }

QString ks_platform::getLogFilename() { return filenameInPreferences(".log"); }

void ks_platform::releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
