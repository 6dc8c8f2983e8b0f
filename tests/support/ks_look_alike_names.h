#pragma once
// File names that print alike or nearly so, in pairs, for the tests that a
// scan lists each as a row of its own and an action on one leaves the other
// as it was: a leading U+FEFF or none, a character above U+FFFF whose second
// half lies where the escaped bytes do and the escape itself, a byte that is
// not UTF-8 and the replacement character, and the two normal forms.

#include "foundation/ks_file_name.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <vector>

namespace ks_test {

struct LookAlikeName {
    const char *label;
    QByteArray bytes;
    // Valid UTF-8: every tool takes it; the others only the byte-taking ones.
    bool utf8;
};

inline const std::vector<LookAlikeName> &lookAlikeNames() {
    static const std::vector<LookAlikeName> names = {
        {"byte-order mark", QByteArray("\xef\xbb\xbf" "foo.txt"), true},
        {"no byte-order mark", QByteArray("foo.txt"), true},
        {"pile of poo", QByteArray("\xf0\x9f\x92\xa9.txt"), true},
        {"its second half as an escape", QByteArray("?\xa9.txt"), false},
        {"folder icon", QByteArray("\xf0\x9f\x93\x81.txt"), true},
        {"page icon", QByteArray("\xf0\x9f\x93\x84.txt"), true},
        {"page icon's second half as an escape", QByteArray("?\x84.txt"), false},
        {"replacement character", QByteArray("\xef\xbf\xbd.dat"), true},
        {"invalid byte", QByteArray("\xff.dat"), false},
        {"composed", QByteArray("caf\xc3\xa9.txt"), true},
        {"decomposed", QByteArray("cafe\xcc\x81.txt"), true},
    };
    return names;
}

// Writes a file whose name is the bytes given, below folder.
inline bool writeRawFile(const QString &folder, const QByteArray &name, const QByteArray &content) {
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    FILE *f = std::fopen(path.constData(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(content.constData(), 1, size_t(content.size()), f) == size_t(content.size());
    return std::fclose(f) == 0 && written;
}

// The content of that file, or a null array when it cannot be read.
inline QByteArray readRawFile(const QString &folder, const QByteArray &name) {
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    FILE *f = std::fopen(path.constData(), "rb");
    if (!f)
        return {};
    QByteArray content("");
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        content.append(buffer, qsizetype(n));
    std::fclose(f);
    return content;
}

}  // namespace ks_test
