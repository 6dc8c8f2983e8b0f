// The lossless file-name decoding and its inverse over 102,000 names, as a
// scan of a large tree meets them, against the plain UTF-8 conversions:
// names that are all ASCII, names with valid UTF-8 (accents, a leading
// U+FEFF, characters above U+FFFF), and names with invalid bytes.

#include "foundation/ks_file_name.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int name_count = 102000;
constexpr int rounds = 15;

std::vector<QByteArray> makeNames(int kind) {
    static const char *const utf8_parts[] = {"caf\xc3\xa9", "\xef\xbb\xbf" "notes", "\xf0\x9f\x92\xa9",
                                             "\xe6\x96\x87\xe4\xbb\xb6", "na\xc3\xafve", "\xf0\x9f\x93\x81"};
    std::vector<QByteArray> names;
    names.reserve(name_count);
    for (int i = 0; i < name_count; ++i) {
        QByteArray name = "src/module_" + QByteArray::number(i % 97) + "/sub_" + QByteArray::number(i % 13) + '/';
        if (kind == 1)
            name += utf8_parts[i % 6];
        else if (kind == 2)
            name += (i % 2) ? "bad\xe9" : "\xff\xfe";
        name += "file_" + QByteArray::number(i) + ".cpp";
        names.push_back(name);
    }
    return names;
}

// Milliseconds of one run.
template <typename F>
double timed(F &&run) {
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Keeps the results alive, so that no conversion is optimised away.
qsizetype g_sink = 0;

struct Figures {
    double plain_decode = 1e300, decode = 1e300, plain_encode = 1e300, encode = 1e300;
};

void measure(const char *label, const std::vector<QByteArray> &names) {
    std::vector<QString> texts(names.size()), plain_texts(names.size());
    std::vector<QByteArray> bytes(names.size()), plain_bytes(names.size());
    Figures best;
    // The rounds take turns, so that a busy moment of the machine falls on
    // both sides alike; each keeps its best.
    for (int r = 0; r < rounds; ++r) {
        best.plain_decode = std::min(best.plain_decode, timed([&] {
            for (size_t i = 0; i < names.size(); ++i)
                plain_texts[i] = QString::fromUtf8(names[i]);
        }));
        best.decode = std::min(best.decode, timed([&] {
            for (size_t i = 0; i < names.size(); ++i)
                texts[i] = ksDecodeFileName(names[i]);
        }));
        best.plain_encode = std::min(best.plain_encode, timed([&] {
            for (size_t i = 0; i < texts.size(); ++i)
                plain_bytes[i] = texts[i].toUtf8();
        }));
        best.encode = std::min(best.encode, timed([&] {
            for (size_t i = 0; i < texts.size(); ++i)
                bytes[i] = ksEncodeFileName(texts[i]);
        }));
        g_sink += plain_texts.back().size() + texts.back().size() + plain_bytes.back().size() + bytes.back().size();
    }
    std::printf("%-14s decode %6.2f ms (QString::fromUtf8 %6.2f ms, %.2fx)   encode %6.2f ms (toUtf8 %6.2f ms, "
                "%.2fx)\n",
                label, best.decode, best.plain_decode, best.decode / best.plain_decode, best.encode,
                best.plain_encode, best.encode / best.plain_encode);
}

} // namespace

int main() {
    std::printf("%d names, best of %d rounds\n", name_count, rounds);
    measure("ASCII", makeNames(0));
    measure("valid UTF-8", makeNames(1));
    measure("invalid bytes", makeNames(2));
    return g_sink == 0;
}
