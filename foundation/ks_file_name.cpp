/*
 * Converts file names between bytes and UTF-16 without losing a byte, and reads what symbolic
 * links hold. Decoding turns each byte that is not valid UTF-8 into a lone low surrogate, so 0xFF
 * becomes U+DCFF, and encoding turns it back. isEscapeAt is the one test for such a unit, shared
 * by the encoder, the UTF-8 check and the log form, so its range must stay in step with what the
 * decoder writes.
 */
#include "foundation/ks_file_name.h"

#include <cstdint>
#include <cstring>

#ifdef Q_OS_WIN
#include <filesystem>
#include <system_error>
#else
#include <unistd.h>
#endif

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether the unit at i stands for an invalid byte: the pair's second half
// of a character above U+FFFF can lie in the same range.
bool isEscapeAt(const char16_t *u, qsizetype i) {
    const char16_t c = u[i];
    // The range starts at 0x80 because lower bytes are ASCII and are never escaped. The decoder
    // writes a high surrogate only as the first half of a pair, so an escaped byte never directly
    // follows one.
    return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF && (i == 0 || !isHigh(u[i - 1]));
}

// Most names are ASCII, or mostly: runs of it are copied eight bytes (four
// units) at a time.
qsizetype asciiRun(const unsigned char *p, qsizetype n, char16_t *u) {
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        // memcpy is used because p + i need not be aligned for a 64-bit read.
        std::memcpy(&word, p + i, 8);
        // The mask holds the top bit of each byte. When one is set, the loop below still copies
        // the ASCII bytes in front of it: "ab" followed by 0xFF returns 2.
        if (word & 0x8080808080808080u)
            break;
        for (int j = 0; j < 8; ++j)
            u[i + j] = p[i + j];
    }
    for (; i < n && p[i] < 0x80; ++i)
        u[i] = p[i];
    return i;
}

qsizetype asciiRun(const char16_t *u, qsizetype n, unsigned char *o) {
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint64_t word;
        std::memcpy(&word, u + i, 8);
        // Here the mask covers the bits above 0x7F in each of the four units.
        if (word & 0xFF80FF80FF80FF80u)
            break;
        for (int j = 0; j < 4; ++j)
            o[i + j] = (unsigned char)u[i + j];
    }
    for (; i < n && u[i] < 0x80; ++i)
        o[i] = (unsigned char)u[i];
    return i;
}

// The code point of the valid UTF-8 sequence at p and its length, or a
// length of 0 when it is not one.
struct Sequence {
    char32_t cp;
    int length;
};

Sequence validSequence(const unsigned char *p, qsizetype left) {
    const unsigned char b = p[0];
    int length = 0;
    // The least value that needs this length. C0 AF would give 0x2F, below 0x80; if it were
    // accepted, it would decode to the same text as the single byte 2F and could not be turned
    // back.
    char32_t min = 0;
    char32_t cp = 0;
    if ((b & 0xE0) == 0xC0) {
        length = 2, min = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, min = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, cp = b & 0x07;
    } else {
        return {0, 0};
    }
    // Must come before the loop, which would otherwise read past the end of a name cut off in
    // mid-sequence.
    if (left < length)
        return {0, 0};
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return {0, 0};
        // Each following byte adds six bits: for C3 A9, cp starts as 3 and becomes 0xE9.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return {0, 0};
    return {cp, length};
}

} // namespace

QString ksDecodeFileName(QByteArrayView bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    // Every byte gives at most one unit: a four-byte sequence gives two.
    QString out(n, Qt::Uninitialized);
    auto *u = reinterpret_cast<char16_t *>(out.data());
    qsizetype k = 0;
    qsizetype i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            const qsizetype run = asciiRun(p + i, n - i, u + k);
            i += run;
            k += run;
            continue;
        }
        const Sequence s = validSequence(p + i, n - i);
        if (s.length == 0) {
            // Only one byte is consumed, so the next one is judged afresh: E2 82 41 gives U+DCE2,
            // U+DC82 and "A".
            u[k++] = char16_t(kEscapeBase + p[i++]);
        } else if (s.cp < 0x10000) {
            u[k++] = char16_t(s.cp);
            i += s.length;
        } else {
            // For U+1F600 the remainder is 0xF600: its upper bits give 0xD83D and its lower ten
            // give 0xDE00.
            u[k++] = char16_t(0xD800 + ((s.cp - 0x10000) >> 10));
            u[k++] = char16_t(0xDC00 + ((s.cp - 0x10000) & 0x3FF));
            i += s.length;
        }
    }
    if (k < n)
        out.truncate(k);
    return out;
}

QByteArray ksEncodeFileName(QStringView name) {
    const auto *u = reinterpret_cast<const char16_t *>(name.utf16());
    const qsizetype n = name.size();
    // Three bytes a unit at most: a pair of units gives four.
    QByteArray out(n * 3, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    qsizetype k = 0;
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = u[i];
        if (c < 0x80) {
            const qsizetype run = asciiRun(u + i, n - i, o + k);
            // One less than the run, as the for loop adds one itself; c is ASCII, so the run is at
            // least 1.
            i += run - 1;
            k += run;
            continue;
        }
        if (c < 0x800) {
            o[k++] = (unsigned char)(0xC0 | (c >> 6));
            o[k++] = (unsigned char)(0x80 | (c & 0x3F));
            continue;
        }
        if (isHigh(char16_t(c)) && i + 1 < n && isLow(u[i + 1])) {
            // The reverse of the decoder's split: D83D DE00 gives 0x1F600 again, written as F0 9F
            // 98 80.
            const char32_t cp = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            // Steps over the second half, which would otherwise be taken for a unit of its own.
            ++i;
            o[k++] = (unsigned char)(0xF0 | (cp >> 18));
            o[k++] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
            o[k++] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            o[k++] = (unsigned char)(0x80 | (cp & 0x3F));
            continue;
        }
        // Must come before the surrogate test below, which would turn each escaped byte into
        // U+FFFD.
        if (isEscapeAt(u, i)) {
            o[k++] = (unsigned char)(c - kEscapeBase);
            continue;
        }
        // What is left is half a pair with no byte behind it, which UTF-8 cannot express.
        if (isHigh(char16_t(c)) || isLow(char16_t(c)))
            c = 0xFFFD;
        o[k++] = (unsigned char)(0xE0 | (c >> 12));
        o[k++] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        o[k++] = (unsigned char)(0x80 | (c & 0x3F));
    }
    out.truncate(k);
    return out;
}

bool ksFileNameIsUtf8(QStringView name) {
    const auto *u = reinterpret_cast<const char16_t *>(name.utf16());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isEscapeAt(u, i))
            return false;
    }
    return true;
}

QString ksShownFileName(QStringView name) {
    const auto *u = reinterpret_cast<const char16_t *>(name.utf16());
    QString shown;
    shown.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        // U+DCFF is shown as \xff, while the second half of a real pair is copied as it is.
        if (isEscapeAt(u, i))
            shown += QStringLiteral("\\x%1").arg(u[i] - kEscapeBase, 2, 16, QLatin1Char('0'));
        else
            shown += QChar(u[i]);
    }
    return shown;
}

std::optional<QByteArray> ksSymbolicLinkText(const QString &path) {
#ifdef Q_OS_WIN
    std::error_code error;
    const std::filesystem::path link(path.toStdWString());
    if (!std::filesystem::is_symlink(link, error))
        return std::nullopt;
    const std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (error)
        return std::nullopt;
    return QString::fromStdWString(target.native()).toUtf8();
#else
    const QByteArray native = ksEncodeFileName(path);
    QByteArray text(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(native.constData(), text.data(), size_t(text.size()));
        // Covers a path that is no link as well as one that is missing or cannot be read.
        if (n < 0)
            return std::nullopt;
        // readlink cuts a long target without an error, so a full buffer may hold only part of it.
        // A target of exactly 256 bytes is therefore read again with room for 512.
        if (n < text.size()) {
            text.truncate(qsizetype(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
#endif
}
