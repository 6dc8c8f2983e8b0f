#include "foundation/ks_file_name.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at p, or 0 when it is not one.
int validSequence(const unsigned char *p, qsizetype left) {
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    int length = 0;
    char32_t min = 0;
    char32_t cp = 0;
    if ((b & 0xE0) == 0xC0) {
        length = 2, min = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, min = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, cp = b & 0x07;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    return length;
}

bool isEscape(char16_t c) { return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF; }

} // namespace

QString ksDecodeFileName(QByteArrayView bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    // Valid runs are decoded whole; only an invalid byte is escaped alone.
    qsizetype run = 0;
    qsizetype i = 0;
    while (i < n) {
        const int length = validSequence(p + i, n - i);
        if (length > 0) {
            i += length;
            continue;
        }
        out.append(QString::fromUtf8(bytes.data() + run, i - run));
        out.append(QChar(char16_t(kEscapeBase + p[i])));
        run = ++i;
    }
    out.append(QString::fromUtf8(bytes.data() + run, n - run));
    return out;
}

QByteArray ksEncodeFileName(QStringView name) {
    QByteArray out;
    out.reserve(name.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (!isEscape(c))
            continue;
        out.append(name.mid(start, i - start).toUtf8());
        out.append(char(c - kEscapeBase));
        start = i + 1;
    }
    out.append(name.mid(start).toUtf8());
    return out;
}

bool ksFileNameIsUtf8(QStringView name) {
    for (const QChar c : name) {
        if (isEscape(c.unicode()))
            return false;
    }
    return true;
}
