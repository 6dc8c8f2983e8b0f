#pragma once
// GoogleTest's text of the Qt values the tests compare. Every test file gets
// this header from the build (a forced include): a printer that only some
// files see gives each template instantiation its own text, and the linker
// keeps whichever comes first, so a failure could print raw bytes.
//
// The printers sit in the global namespace beside the Qt types, where
// argument-dependent lookup finds them. std::optional<QString> needs none of
// its own: GoogleTest's printer for std::optional prints the QString inside
// with the one below, e.g. ("text") or (nullopt).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest-printers.h>

#include <ostream>
#include <string>

// UTF-8 in quotes, with control characters escaped as GoogleTest does for
// std::string.
inline void PrintTo(const QString &text, std::ostream *os) { *os << ::testing::PrintToString(text.toStdString()); }

inline void PrintTo(const QStringList &texts, std::ostream *os) {
    *os << '{';
    for (qsizetype k = 0; k < texts.size(); ++k) {
        *os << (k ? ", " : " ");
        PrintTo(texts[k], os);
    }
    *os << (texts.isEmpty() ? "}" : " }");
}

// The bytes as a quoted string, non-printable ones escaped.
inline void PrintTo(const QByteArray &bytes, std::ostream *os) {
    *os << ::testing::PrintToString(std::string(bytes.constData(), size_t(bytes.size())));
}
