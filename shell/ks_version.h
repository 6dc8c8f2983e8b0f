/*
 * Holds the version numbers as compile-time constants that versionText() joins.
 */
#pragma once

#include <QString>

namespace ks_version {
inline constexpr int major = 0;
inline constexpr int minor = 1;
inline constexpr int patch = 0;
QString versionText();
}  // namespace ks_version
