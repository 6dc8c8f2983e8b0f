/*
 * Turns printf-like formats and typed values into text, and values into the quoted, escaped form
 * of %r. Both public formatters wrap their arguments in a small lookup object and hand it to one
 * scanner, which parses a placeholder into a Spec, fetches the argument and lets convert() render
 * and pad it. What cannot be rendered falls back to the placeholder's own text or the argument's
 * plain text, so a bad format gives odd output rather than an error.
 */
#include "foundation/ks_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

QString hexEscape(char32_t c) {
    char buf[16];
    if (c < 0x100)
        std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(c));
    else if (c < 0x10000)
        std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
    else
        std::snprintf(buf, sizeof buf, "\\U%08x", unsigned(c));
    return QString::fromLatin1(buf);
}

bool isPrintable(char32_t c) {
    // U+0020 is itself a Separator_Space, so it must pass before the switch, which rejects other
    // spaces such as U+00A0.
    if (c == U' ')
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Separator_Space:
        return false;
    default:
        return true;
    }
}

// Widths and precisions above this make the placeholder a mismatch: a broken
// catalogue entry must not make a message take gigabytes.
constexpr int kMaxWidthOrPrecision = 10000;

// One parsed placeholder. A width or precision of -1 means none was given, which differs from 0:
// "%.0f" writes no decimals, "%f" writes six.
struct Spec {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    int width = -1;
    int precision = -1;
    QChar conv;
};

// Lengths count UTF-16 units, and a body already wide enough is returned uncut. The left flag is
// tested first, so no zeros are ever added behind a number, which would change its value.
QString pad(QString body, const Spec &spec, bool numeric) {
    if (spec.width < 0 || body.size() >= spec.width)
        return body;
    const qsizetype fill = spec.width - body.size();
    if (spec.left)
        return body + QString(fill, u' ');
    if (spec.zero && numeric) {
        // Zeros go between sign and digits: "+42" at width 6 has signLen 1 and fill 3 and gives
        // "+00042".
        qsizetype signLen = (!body.isEmpty() && (body[0] == u'-' || body[0] == u'+' || body[0] == u' ')) ? 1 : 0;
        return body.left(signLen) + QString(fill, u'0') + body.mid(signLen);
    }
    return QString(fill, u' ') + body;
}

// Expects digits made from the absolute value. signbit() also sees the minus of -0.0, which v < 0
// would miss; plus wins over space when both flags are set.
QString signed_(double v, const QString &digits, const Spec &spec) {
    if (std::signbit(v) && !digits.startsWith(u'-'))
        return u'-' + digits;
    if (!digits.startsWith(u'-')) {
        if (spec.plus)
            return u'+' + digits;
        if (spec.space)
            return u' ' + digits;
    }
    return digits;
}

QString printfDouble(double v, char conv, int precision) {
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    const char fmt[8] = {'%', '.', '*', conv, 0};
    const int digits = precision < 0 ? 6 : precision;
    char buf[512];
    const int size = std::snprintf(buf, sizeof buf, fmt, digits, v);
    if (size < 0)
        return {};
    // snprintf returns the length the whole text needs even when buf was too small, so the second
    // call can size its buffer exactly, plus one byte for the terminator. "%.600f" of 1.0 needs
    // 602 characters and goes that way.
    if (size_t(size) < sizeof buf)
        return QString::fromLatin1(buf, size);
    std::string big(size_t(size) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, digits, v);
    return QString::fromLatin1(big.data(), size);
}

// The digits of the whole part of a finite |v| in base 8, 10 or 16, exactly,
// however large v is (a double holds at most 1024 bits before the point).
QString wholeDigits(double v, unsigned base) {
    // The fraction is dropped first, so the right shift below removes only zero bits. For 5.7,
    // frexp gives 0.625 and 3, the mantissa is 5 * 2^50, the exponent becomes -50 and the shift
    // yields 5.
    int exponent = 0;
    const double fraction = std::frexp(std::trunc(std::fabs(v)), &exponent);
    // v = mantissa * 2^exponent with a 53-bit mantissa.
    auto mantissa = static_cast<unsigned long long>(std::ldexp(fraction, 53));
    exponent -= 53;
    if (exponent < 0) {
        mantissa = exponent <= -64 ? 0 : mantissa >> -exponent;
        exponent = 0;
    }
    // Whole zero limbs cover the multiples of 32 in the exponent, and the rest is shifted: an
    // exponent of 70 gives two zero limbs and a shift of 6.
    std::vector<std::uint32_t> limbs(size_t(exponent / 32), 0);  // least significant first
    const int shift = exponent % 32;
    const std::uint64_t low = mantissa << shift;
    // A shift by 64 is undefined, hence the case for 0. Otherwise this collects the bits pushed
    // out of low; 53 bits moved by at most 31 need 84, so three limbs hold them.
    const std::uint64_t high = shift == 0 ? 0 : mantissa >> (64 - shift);
    limbs.push_back(std::uint32_t(low));
    limbs.push_back(std::uint32_t(low >> 32));
    limbs.push_back(std::uint32_t(high));
    QString out;
    while (true) {
        while (!limbs.empty() && limbs.back() == 0)
            limbs.pop_back();
        if (limbs.empty())
            break;
        // Long division from the most significant limb down. The final remainder is the next
        // digit, lowest first, hence the prepend. rest stays below base, so each quotient fits in
        // 32 bits again. In base 16, 255 leaves 15 twice: "ff".
        std::uint64_t rest = 0;
        for (size_t i = limbs.size(); i-- > 0;) {
            const std::uint64_t current = (rest << 32) | limbs[i];
            limbs[i] = std::uint32_t(current / base);
            rest = current % base;
        }
        out.prepend(QChar(u"0123456789abcdef"[rest]));
    }
    return out.isEmpty() ? QStringLiteral("0") : out;
}

// value is null when the lookup found nothing; original is the placeholder as written. A number
// conversion given a text returns that text without width or precision: "%5d" with "abc" gives
// "abc".
QString convert(const Spec &spec, const KsFmtValue *value, const QString &original, bool *ok) {
    *ok = true;
    if (!value) {
        *ok = false;
        return original;
    }
    const char c = char(spec.conv.unicode());
    switch (c) {
    case 's': {
        // For texts the precision is a maximum length, applied before padding: "%5.2s" with "abc"
        // gives three spaces and "ab".
        QString s = value->str;
        if (spec.precision >= 0)
            s = s.left(spec.precision);
        return pad(s, spec, false);
    }
    case 'r': {
        QString s = value->repr;
        if (spec.precision >= 0)
            s = s.left(spec.precision);
        return pad(s, spec, false);
    }
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        if (!value->number) {
            *ok = false;
            return value->str;
        }
        const unsigned base = c == 'x' || c == 'X' ? 16 : c == 'o' ? 8 : 10;
        QString digits;
        bool negative = false;
        // Integers are taken from intValue, as a double holds every whole number exactly only up
        // to 2^53; number merely shows that the argument is numeric.
        if (value->integral) {
            const long long n = value->intValue;
            negative = n < 0;
            // Unsigned negation also works for the lowest long long, whose absolute value does not
            // fit that type. The sign is written apart in every base, so "%x" of -255 gives "-ff".
            const unsigned long long mag =
                negative ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
            digits = QString::number(mag, int(base));
        } else {
            const double v = *value->number;
            if (!std::isfinite(v)) {
                // No whole number to write: as for an argument of another kind.
                *ok = false;
                return value->str;
            }
            // Taken after truncation, so that -0.5 gives "0" and not "-0".
            negative = std::trunc(v) < 0;
            digits = wholeDigits(v, base);
        }
        if (c == 'X')
            digits = digits.toUpper();
        // For whole numbers the precision is a minimum count of digits, without the sign: "%.5d"
        // of -42 gives "-00042".
        if (spec.precision >= 0 && digits.size() < spec.precision)
            digits = QString(spec.precision - digits.size(), u'0') + digits;
        if (negative)
            digits = u'-' + digits;
        else if (spec.plus)
            digits = u'+' + digits;
        else if (spec.space)
            digits = u' ' + digits;
        return pad(digits, spec, true);
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
        if (!value->number) {
            *ok = false;
            return value->str;
        }
        const double v = *value->number;
        QString digits = printfDouble(std::fabs(v), c, spec.precision);
        return pad(signed_(v, digits, spec), spec, true);
    }
    case 'c':
        if (value->number)
            return pad(QString::fromUcs4(reinterpret_cast<const char32_t *>(&value->intValue), 1).left(1), spec, false);
        return pad(value->str.left(1), spec, false);
    // An unknown letter comes out as written, though its argument is already used up: "%y %d" with
    // the single argument 7 stays unchanged.
    default:
        *ok = false;
        return original;
    }
}

// One pass from left to right. Inserted values are not scanned again, so a "%" inside an argument
// stays plain text. lookup must give null for a missing argument.
template <typename Lookup>
QString formatImpl(const QString &format, Lookup lookup) {
    QString out;
    out.reserve(format.size() + 32);
    const qsizetype n = format.size();
    qsizetype i = 0;
    int position = 0;
    while (i < n) {
        const QChar ch = format[i];
        if (ch != u'%') {
            out += ch;
            ++i;
            continue;
        }
        const qsizetype start = i;
        ++i;
        if (i < n && format[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        QString name;
        bool named = false;
        if (i < n && format[i] == u'(') {
            // Without a closing bracket the end of the placeholder is unknown, so the rest of the
            // format is copied and the scan stops.
            const qsizetype close = format.indexOf(u')', i + 1);
            if (close < 0) {
                out += format.mid(start);
                break;
            }
            name = format.mid(i + 1, close - i - 1);
            named = true;
            i = close + 1;
        }
        Spec spec;
        // Flags may come in any order and repeat; "#" has no effect. Zeros in front are taken
        // here, so "%05d" leaves 5 as the width.
        for (; i < n; ++i) {
            const QChar f = format[i];
            if (f == u'-')
                spec.left = true;
            else if (f == u'0')
                spec.zero = true;
            else if (f == u'+')
                spec.plus = true;
            else if (f == u' ')
                spec.space = true;
            else if (f == u'#')
                ;
            else
                break;
        }
        bool too_large = false;
        // Digits go on being read past the bound, so that the whole
        // placeholder is written as it stands.
        auto readNumber = [&](int *number) {
            while (i < n && format[i].isDigit()) {
                // The stored number never passes the bound, so next is at most 100009 and cannot
                // overflow, however many digits follow.
                const int next = (*number < 0 ? 0 : *number) * 10 + format[i].digitValue();
                if (too_large || next > kMaxWidthOrPrecision)
                    too_large = true;
                else
                    *number = next;
                ++i;
            }
        };
        readNumber(&spec.width);
        if (i < n && format[i] == u'.') {
            ++i;
            // A bare point means precision 0; at -1, "%.f" would fall back to six decimals.
            spec.precision = 0;
            readNumber(&spec.precision);
        }
        while (i < n && (format[i] == u'l' || format[i] == u'h'))
            ++i;
        if (i >= n) {
            out += format.mid(start);
            break;
        }
        spec.conv = format[i];
        ++i;
        const QString original = format.mid(start, i - start);
        // Named placeholders leave position alone. A positional one takes its argument even when
        // it is too large, so that later ones keep theirs.
        const KsFmtValue *value = named ? lookup.byName(name) : lookup.byPosition(position++);
        bool ok = true;
        out += too_large ? original : convert(spec, value, original, &ok);
    }
    return out;
}

}  // namespace

// Double quotes are used only when the text holds single but no double ones, which saves escapes.
// With both present, single quotes enclose the text and those inside get a backslash.
QString ksReprText(const QString &text) {
    const bool hasSingle = text.contains(u'\'');
    const bool hasDouble = text.contains(u'"');
    const QChar quote = (hasSingle && !hasDouble) ? QChar(u'"') : QChar(u'\'');
    QString out;
    out.reserve(text.size() + 2);
    out += quote;
    // Code points rather than UTF-16 units, so that a character beyond U+FFFF is judged and
    // escaped as one.
    const QList<uint> points = text.toUcs4();
    for (uint cp : points) {
        const char32_t c = char32_t(cp);
        if (c == U'\\')
            out += QStringLiteral("\\\\");
        else if (c == U'\n')
            out += QStringLiteral("\\n");
        else if (c == U'\r')
            out += QStringLiteral("\\r");
        else if (c == U'\t')
            out += QStringLiteral("\\t");
        else if (c == char32_t(quote.unicode()))
            out += u'\\' + QString(quote);
        else if (!isPrintable(c))
            out += hexEscape(c);
        else
            out += QString::fromUcs4(&c, 1);
    }
    out += quote;
    return out;
}

// Takes the shortest digits that read back as the same double and places the point itself. Finite
// results show a point or an exponent, so 3.0 does not look like an integer.
QString ksNumberText(double value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buf[64];
    // to_chars ignores the locale and writes no terminator, so the text ends at res.ptr.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    // sci: [-]d[.ddd]e[+-]xx
    const bool negative = !sci.empty() && sci[0] == '-';
    if (negative)
        sci.erase(0, 1);
    const auto epos = sci.find('e');
    std::string mant = sci.substr(0, epos);
    const int exp = std::stoi(sci.substr(epos + 1));
    std::string digits;
    for (char c : mant)
        if (c != '.')
            digits += c;
    std::string out;
    // Exponents from -4 to 15 are positional: 0.0001 stays as it is, while 0.00001 becomes 1e-05
    // and 10 to the 16th becomes 1e+16.
    if (exp >= -5 + 1 && exp < 16) {
        // positional notation, as the shortest round-trip repr does
        if (exp >= 0) {
            // 1200 has the digits "12" and exponent 3, so two zeros and ".0" follow; 123.45 has
            // "12345" and exponent 2 and is split after three digits.
            if (int(digits.size()) <= exp + 1) {
                out = digits + std::string(size_t(exp + 1 - int(digits.size())), '0') + ".0";
            } else {
                out = digits.substr(0, size_t(exp + 1)) + "." + digits.substr(size_t(exp + 1));
            }
        } else {
            out = "0." + std::string(size_t(-exp - 1), '0') + digits;
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char e[16];
        std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
        out += e;
    }
    if (negative)
        out = "-" + out;
    return QString::fromLatin1(out.c_str());
}

// Types without a case of their own, QString included, go through toString() and are quoted. List
// elements that are variants come back through this overload, so nested lists work.
QString ksRepr(const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return QStringLiteral("None");
    switch (v.typeId()) {
    case QMetaType::Bool:
        // The bool overload writes True or False, where toString() would give lower case.
        return ksRepr(v.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        return ksNumberText(v.toDouble());
    case QMetaType::QStringList:
        return ksRepr(v.toStringList());
    case QMetaType::QVariantList: {
        const QVariantList list = v.toList();
        return ksReprList(list);
    }
    default:
        return ksReprText(v.toString());
    }
}

// Only a variant holding a QString itself loses its quotes; texts within a list keep theirs.
QString ksStr(const QVariant &v) {
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return ksRepr(v);
}

QString ksRepr(const QStringList &v) { return ksReprList(v); }

QString ksRepr(const QPoint &v) { return ksFormat("QPoint(%d, %d)", v.x(), v.y()); }

// An index past the end gives null, so surplus placeholders stay as written, and surplus arguments
// are ignored. Named placeholders find nothing here.
QString ksFormatList(const QString &format, const KsFmtArgs &args) {
    struct Lookup {
        const KsFmtArgs &args;
        const KsFmtValue *byPosition(int i) const { return i < int(args.size()) ? &args[size_t(i)] : nullptr; }
        const KsFmtValue *byName(const QString &) const { return nullptr; }
    };
    return formatImpl(format, Lookup{args});
}

// Only names are looked up, so a plain "%s" stays as written. A name may occur several times in
// the format.
QString ksFormatNamed(const QString &format, const KsFmtNamed &named) {
    struct Lookup {
        const KsFmtNamed &named;
        const KsFmtValue *byPosition(int) const { return nullptr; }
        const KsFmtValue *byName(const QString &name) const {
            auto it = named.find(name);
            return it == named.end() ? nullptr : &it->second;
        }
    };
    return formatImpl(format, Lookup{named});
}
