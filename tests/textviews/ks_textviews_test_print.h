/*
 * Lets GoogleTest print Qt strings and string lists as quoted text, found through
 * argument-dependent lookup because both types are global.
 */
#pragma once
// Readable failure messages for Qt texts.

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &texts, std::ostream *os) {
    *os << '[';
    for (qsizetype k = 0; k < texts.size(); ++k)
        *os << (k ? ", " : "") << '"' << texts[k].toStdString() << '"';
    *os << ']';
}
