#pragma once
// Built-in constants: the code font of each platform and the colours of the
// difference displays for light and dark desktops (#rrggbb, lower case).

#include "foundation/ks_platform.h"

#include <QString>

namespace ks_config {

struct CodeFont {
    QString face;
    int point_size = 0;
};

CodeFont codeFontFor(KsPlatformKind platform);
// The code font of the platform this program runs on.
const CodeFont &codeFont();

inline const QString diff_light_colour_normal = QStringLiteral("#000000");
inline const QString diff_light_colour_header = QStringLiteral("#1919c0");
inline const QString diff_light_colour_insert_line = QStringLiteral("#008200");
inline const QString diff_light_colour_delete_line = QStringLiteral("#dc143c");
inline const QString diff_light_colour_change_line = QStringLiteral("#0000ff");
inline const QString diff_light_colour_insert_char = QStringLiteral("#008200");
inline const QString diff_light_colour_delete_char = QStringLiteral("#dc143c");
inline const QString diff_light_colour_change_char = QStringLiteral("#0000ff");

inline const QString diff_dark_colour_header = QStringLiteral("#ff88ff");
inline const QString diff_dark_colour_insert_line = QStringLiteral("#00c000");
inline const QString diff_dark_colour_delete_line = QStringLiteral("#f08080");
inline const QString diff_dark_colour_change_line = QStringLiteral("#80d0d0");

}  // namespace ks_config
