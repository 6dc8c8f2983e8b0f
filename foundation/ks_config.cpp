/*
 * Maps the platform kind to a code font; codeFont() makes the choice on its first call and returns
 * the same object from then on.
 */
#include "foundation/ks_config.h"

ks_config::CodeFont ks_config::codeFontFor(KsPlatformKind platform) {
    switch (platform) {
    case KsPlatformKind::Windows:
        return {QStringLiteral("Courier New"), 8};
    case KsPlatformKind::MacOs:
        return {QStringLiteral("Monaco"), 12};
    case KsPlatformKind::Unix:
        break;
    }
    return {QStringLiteral("Courier"), 12};
}

const ks_config::CodeFont &ks_config::codeFont() {
    static const CodeFont font = codeFontFor(ks_platform::platformKind());
    return font;
}
