/*
 * Returns the commit set by the build, or "unknown" without one.
 */
#include "shell/ks_scm_version.h"

#ifndef KS_SOURCE_COMMIT
#define KS_SOURCE_COMMIT "unknown"
#endif

QString ks_scm_version::commit() { return QStringLiteral(KS_SOURCE_COMMIT); }
