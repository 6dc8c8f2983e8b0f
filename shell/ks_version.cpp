/*
 * Joins the three version numbers with dots, here giving "0.1.0".
 */
#include "shell/ks_version.h"

QString ks_version::versionText() { return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch); }
