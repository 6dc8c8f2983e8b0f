// macOS: the macOS rules (ks_platform_rules.cpp, tested on every host) over
// the running system.
#include "foundation/ks_platform.h"
#include "foundation/ks_platform_rules.h"

std::unique_ptr<KsPlatformModule> ksMakeBuildPlatformModule() {
    return std::make_unique<KsMacOsPlatform>(ksSystemHost());
}
