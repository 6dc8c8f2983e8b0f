#pragma once
// The version record; the commit is a setting of the build.

#include <QString>

namespace ks_scm_version {
inline constexpr int major = 1;
inline constexpr int minor = 3;
inline constexpr int patch = 0;
QString commit();
}  // namespace ks_scm_version
