// Linux and the other Unix desktops: the Unix rules over the running system.
#include "foundation/ks_platform.h"
#include "foundation/ks_platform_rules.h"

#if !defined(_WIN32) && !defined(__APPLE__)

#ifndef KS_DOC_DIR
#define KS_DOC_DIR ""
#endif

std::unique_ptr<KsPlatformModule> ksMakeBuildPlatformModule() {
    return std::make_unique<KsUnixPlatform>(ksSystemHost(), QStringLiteral(KS_DOC_DIR));
}

#endif
