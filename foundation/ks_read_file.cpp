/*
 * Turns raw bytes into a QString in two steps: an encoding name is chosen from a leading mark, the
 * locale or the ANSI code page, and a decoder is then picked by that name. UTF-8, UTF-16, UTF-32
 * and ISO-8859-1 are decoded here or by Qt, and other names go to iconv or, on Windows, to the
 * system converter. Two families of entry points share this: contentsAsUnicode marks bad bytes
 * with U+FFFD, while textContentsAsUnicode first rejects contents that are no text and may fall
 * back to ISO-8859-1. Nothing is cached, so the process environment is read again whenever it is
 * needed.
 */
#include "foundation/ks_read_file.h"

#include "foundation/ks_format.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <initializer_list>

#if defined(_WIN32)
#include "foundation/ks_platform_win32.h"
#else
#include <iconv.h>
#endif

namespace {

const QChar replacement(QChar::ReplacementCharacter);

// The order is the precedence: localeEncoding lets the first set variable decide and looks at no
// later one.
const char *const locale_variables[] = {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"};

// The encoding a locale named without one customarily has.
struct CustomaryEncoding {
    const char *locale;  // language, or language_territory where it differs
    const char *encoding;
};
// Keys must be in lower case, because customaryEncoding lowers the locale before comparing. The
// order of rows does not matter, as the full name is tried against the whole table before the bare
// language.
const CustomaryEncoding customary_encodings[] = {
    {"zh_hk", "BIG5-HKSCS"}, {"zh_tw", "BIG5"},     {"zh", "GB2312"},      {"ja", "EUC-JP"},     {"ko", "EUC-KR"},
    {"ru_ua", "KOI8-U"},     {"uk", "KOI8-U"},      {"ru", "ISO-8859-5"},  {"mk", "ISO-8859-5"}, {"be", "CP1251"},
    {"bg", "CP1251"},        {"ar", "ISO-8859-6"},  {"el", "ISO-8859-7"},  {"he", "ISO-8859-8"}, {"iw", "ISO-8859-8"},
    {"yi", "CP1255"},        {"tr", "ISO-8859-9"},  {"ku", "ISO-8859-9"},  {"th", "TIS-620"},    {"lt", "ISO-8859-13"},
    {"lv", "ISO-8859-13"},   {"mi", "ISO-8859-13"}, {"ka", "GEORGIAN-PS"}, {"hy", "ARMSCII-8"},  {"tg", "KOI8-T"},
    {"mt", "ISO-8859-3"},    {"cy", "ISO-8859-14"}, {"bs", "ISO-8859-2"},  {"cs", "ISO-8859-2"}, {"hr", "ISO-8859-2"},
    {"hu", "ISO-8859-2"},    {"pl", "ISO-8859-2"},  {"ro", "ISO-8859-2"},  {"sk", "ISO-8859-2"}, {"sl", "ISO-8859-2"},
    {"af", "ISO-8859-1"},    {"br", "ISO-8859-1"},  {"ca", "ISO-8859-1"},  {"da", "ISO-8859-1"}, {"de", "ISO-8859-1"},
    {"en", "ISO-8859-1"},    {"es", "ISO-8859-1"},  {"et", "ISO-8859-1"},  {"eu", "ISO-8859-1"}, {"fi", "ISO-8859-1"},
    {"fo", "ISO-8859-1"},    {"fr", "ISO-8859-1"},  {"ga", "ISO-8859-1"},  {"gl", "ISO-8859-1"}, {"gv", "ISO-8859-1"},
    {"id", "ISO-8859-1"},    {"is", "ISO-8859-1"},  {"it", "ISO-8859-1"},  {"kl", "ISO-8859-1"}, {"kw", "ISO-8859-1"},
    {"ms", "ISO-8859-1"},    {"nb", "ISO-8859-1"},  {"nl", "ISO-8859-1"},  {"nn", "ISO-8859-1"}, {"no", "ISO-8859-1"},
    {"oc", "ISO-8859-1"},    {"pt", "ISO-8859-1"},  {"so", "ISO-8859-1"},  {"sq", "ISO-8859-1"}, {"st", "ISO-8859-1"},
    {"sv", "ISO-8859-1"},    {"tl", "ISO-8859-1"},  {"uz", "ISO-8859-1"},  {"wa", "ISO-8859-1"}, {"xh", "ISO-8859-1"},
    {"zu", "ISO-8859-1"},
};

std::optional<QString> customaryEncoding(const QString &locale, const QString &modifier) {
    const QString name = locale.toLower();
    if (name == u"c" || name == u"posix")
        return std::nullopt;
    // Tested before the table, so "de_DE@euro" gives ISO-8859-15 although the row for "de" says
    // ISO-8859-1.
    if (modifier.compare(u"euro", Qt::CaseInsensitive) == 0)
        return QStringLiteral("ISO-8859-15");
    const QString language = name.section(u'_', 0, 0);
    // "zh_TW" matches its own row and gives BIG5; "zh_CN" has no row, so the second pass looks up
    // "zh" and gives GB2312.
    for (const QString &key : {name, language})
        for (const CustomaryEncoding &entry : customary_encodings)
            if (key == QLatin1StringView(entry.locale))
                return QString::fromLatin1(entry.encoding);
    return std::nullopt;
}

// Lower case without separators, so that "UTF-8", "utf8" and "Utf_8" compare equal.
QString canonicalName(const QString &encoding) {
    // The result is for comparing only. iconv is given the name as it was written, since its
    // separators can matter there.
    QString out;
    for (QChar c : encoding)
        if (c != u'-' && c != u'_' && c != u' ')
            out += c.toLower();
    return out;
}

bool startsWith(const QByteArray &contents, std::initializer_list<unsigned char> mark) {
    // A mark counts only with something after it.
    if (contents.size() <= qsizetype(mark.size()))
        return false;
    // The bytes are compared as unsigned because plain char may be signed, and 0xef would then
    // never equal a negative char.
    qsizetype i = 0;
    for (unsigned char byte : mark)
        if (static_cast<unsigned char>(contents.at(i++)) != byte)
            return false;
    return true;
}

// Unsigned, so that the decoders can shift and combine bytes without sign extension filling the
// upper bits.
unsigned char byteAt(const QByteArray &contents, qsizetype i) { return static_cast<unsigned char>(contents.at(i)); }

std::optional<QString> markEncoding(const QByteArray &contents) {
    if (startsWith(contents, {0xef, 0xbb, 0xbf}))
        return QStringLiteral("utf-8");
    // UTF-32 has to be tested before UTF-16, because its little-endian mark ff fe 00 00 begins
    // with the UTF-16 mark ff fe. Exactly those four bytes with nothing after them fail this test
    // and are taken as UTF-16.
    if (startsWith(contents, {0xff, 0xfe, 0x00, 0x00}) || startsWith(contents, {0x00, 0x00, 0xfe, 0xff}))
        return QStringLiteral("utf-32");
    if (startsWith(contents, {0xff, 0xfe}) || startsWith(contents, {0xfe, 0xff}))
        return QStringLiteral("utf-16");
    return std::nullopt;
}

// FromMark falls back to little-endian when no mark is found. With Little or Big no mark is looked
// for, so one that is present stays in the text as U+FEFF.
enum class ByteOrder { FromMark, Little, Big };

QString decodeUtf16(const QByteArray &contents, ByteOrder order) {
    qsizetype i = 0;
    bool little = order != ByteOrder::Big;
    if (order == ByteOrder::FromMark && contents.size() >= 2) {
        if (byteAt(contents, 0) == 0xff && byteAt(contents, 1) == 0xfe) {
            i = 2;
        } else if (byteAt(contents, 0) == 0xfe && byteAt(contents, 1) == 0xff) {
            little = false;
            i = 2;
        }
    }
    const qsizetype n = contents.size();
    // Reads two bytes, so the caller must have checked that at + 1 is below n. The bytes 41 00
    // give 0x0041 in little-endian order and 0x4100 in big-endian order.
    auto unitAt = [&](qsizetype at) -> char16_t {
        return little ? char16_t(byteAt(contents, at) | (byteAt(contents, at + 1) << 8))
                      : char16_t((byteAt(contents, at) << 8) | byteAt(contents, at + 1));
    };
    QString out;
    out.reserve((n - i) / 2 + 1);
    while (i + 1 < n) {
        const char16_t unit = unitAt(i);
        i += 2;
        // A high surrogate is kept only together with the low one after it: d83d de00 is copied as
        // a pair. In d83d 0041 only the first unit is consumed, giving U+FFFD, and the next round
        // still reads the "A".
        if (QChar::isHighSurrogate(unit)) {
            if (i + 1 < n && QChar::isLowSurrogate(unitAt(i))) {
                out += QChar(unit);
                out += QChar(unitAt(i));
                i += 2;
            } else {
                out += replacement;
            }
        } else if (QChar::isLowSurrogate(unit)) {
            out += replacement;
        } else {
            out += QChar(unit);
        }
    }
    if (i < n)  // an odd byte at the end
        out += replacement;
    return out;
}

QString decodeUtf32(const QByteArray &contents, ByteOrder order) {
    qsizetype i = 0;
    bool little = order != ByteOrder::Big;
    if (order == ByteOrder::FromMark && contents.size() >= 4) {
        const QByteArray head = contents.left(4);
        // The length is given explicitly because the literal contains NUL bytes, at which a plain
        // C string would end.
        if (head == QByteArray("\xff\xfe\x00\x00", 4)) {
            i = 4;
        } else if (head == QByteArray("\x00\x00\xfe\xff", 4)) {
            little = false;
            i = 4;
        }
    }
    const qsizetype n = contents.size();
    QString out;
    out.reserve((n - i) / 4 + 1);
    for (; i + 3 < n; i += 4) {
        // Each byte is widened to char32_t before the shift; as an int, a byte of 0x80 or more
        // shifted by 24 would not fit.
        const char32_t code = little ? char32_t(byteAt(contents, i)) | char32_t(byteAt(contents, i + 1)) << 8 |
                                           char32_t(byteAt(contents, i + 2)) << 16 |
                                           char32_t(byteAt(contents, i + 3)) << 24
                                     : char32_t(byteAt(contents, i)) << 24 | char32_t(byteAt(contents, i + 1)) << 16 |
                                           char32_t(byteAt(contents, i + 2)) << 8 | char32_t(byteAt(contents, i + 3));
        // Values above U+10FFFF and lone surrogate values are no characters, so each gives one
        // U+FFFD and decoding resumes four bytes on. A valid 0x1f600 needs two UTF-16 units and is
        // stored as d83d de00.
        if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            out += replacement;
        else if (QChar::requiresSurrogates(code))
            out.append(QChar(QChar::highSurrogate(code))).append(QChar(QChar::lowSurrogate(code)));
        else
            out += QChar(char16_t(code));  // a U+FEFF inside the text stays
    }
    if (i < n)  // one to three bytes left over
        out += replacement;
    return out;
}

// With `failed`, decoding stops at the first undecodable sequence and sets
// it; without, each such sequence gives U+FFFD.
QString decodeUtf8(const QByteArray &contents, bool *failed = nullptr) {
    // The mark stays in the text; the decoder puts U+FFFD for bad sequences.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // All the bytes go in with one call, and Stateless tells the decoder that no more will follow,
    // so a sequence cut off at the end is not held back for a later call.
    QString text = decoder.decode(contents);
    if (failed)
        *failed = decoder.hasError();
    return text;
}

#if !defined(_WIN32)
// Converts to UTF-8 in chunks and builds the QString at the end. With `failed` set, the first bad
// sequence ends the work with an empty text; `failed` is written only in that case, so the caller
// must set it to false beforehand.
QString decodeWithIconv(const QByteArray &contents, const QString &encoding, bool *failed) {
    const QByteArray from = encoding.toLatin1();
    iconv_t converter = iconv_open("UTF-8", from.constData());
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw KsUnknownEncodingError(ksFormat("unknown encoding: %s", encoding));
    // Closes the converter on every way out, including an exception. It is made after the check
    // above, so a handle that failed to open is never passed to iconv_close.
    struct Closer {
        iconv_t converter;
        ~Closer() { iconv_close(converter); }
    } closer{converter};

    static const QByteArray replacement_utf8("\xef\xbf\xbd");
    QByteArray out;
    QByteArray chunk(4096, '\0');
    char *in = const_cast<char *>(contents.constData());
    size_t in_left = size_t(contents.size());
    // One iconv call into a fresh chunk: it moves the input pointer past what was converted and
    // returns 0 or the errno value. errno is saved before the append, which could change it, and
    // the output made before an error is kept.
    auto pump = [&](char **input, size_t *input_left) {
        char *outp = chunk.data();
        size_t out_left = size_t(chunk.size());
        const size_t result = iconv(converter, input, input_left, &outp, &out_left);
        const int error = result == size_t(-1) ? errno : 0;
        out.append(chunk.constData(), chunk.size() - qsizetype(out_left));
        return error;
    };
    while (in_left > 0) {
        const int error = pump(&in, &in_left);
        // E2BIG only means that the chunk is full; the next round goes on from where the input
        // pointer now stands.
        if (error == 0 || error == E2BIG)
            continue;
        if (failed) {
            *failed = true;
            return {};
        }
        // An invalid sequence gives U+FFFD and decoding goes on after its
        // first byte; an incomplete one at the end gives U+FFFD and stops.
        out += replacement_utf8;
        // iconv leaves the input pointer at the start of the bad sequence, so one byte must be
        // skipped here or the loop would meet the same error forever. Resetting the converter
        // drops any shift state left from before the bad byte.
        if (error == EILSEQ) {
            ++in;
            --in_left;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        } else {
            break;
        }
    }
    // A call without input makes iconv write out whatever it still holds for a stateful encoding;
    // it is repeated while that does not fit into one chunk.
    while (pump(nullptr, nullptr) == E2BIG) {
    }
    return QString::fromUtf8(out);
}
#endif

// Takes the encodings that have no decoder of their own here. On Windows only the ANSI code page
// is accepted, and any other name throws; elsewhere iconv decides which names exist.
QString decodeLegacy(const QByteArray &contents, const QString &encoding, bool *failed = nullptr) {
#if defined(_WIN32)
    // The ANSI code page is the one that Qt's system converter decodes.
    if (canonicalName(encoding) == QStringLiteral("cp%1").arg(ksWin32Services().ansiCodePage())) {
        QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(contents);
        if (failed)
            *failed = decoder.hasError();
        return text;
    }
    throw KsUnknownEncodingError(ksFormat("unknown encoding: %s", encoding));
#else
    return decodeWithIconv(contents, encoding, failed);
#endif
}

// A side of a difference: bytes that do not decode make the whole text
// ISO-8859-1, where each byte is a character of its own.
QString decodeSide(const QByteArray &contents, const QString &encoding) {
    const QString name = canonicalName(encoding);
    // These two go through the replacing decoder, so they never fall back to ISO-8859-1; the
    // prefix test covers the "le" and "be" forms as well.
    if (name.startsWith(u"utf16") || name.startsWith(u"utf32"))
        return ks_read_file::decodeContents(contents, encoding);
    if (name == u"iso88591" || name == u"latin1")
        return QString::fromLatin1(contents);
    // Must start as false, because the iconv path leaves it untouched on success.
    bool failed = false;
    QString text = name == u"utf8" ? decodeUtf8(contents, &failed) : decodeLegacy(contents, encoding, &failed);
    // The fallback covers the whole text, not just the bad part: in UTF-8 contents with one stray
    // e9, a correct c3 a9 elsewhere is also shown as two characters.
    return failed ? QString::fromLatin1(contents) : text;
}

}  // namespace

ks_read_file::LocaleEnvironment ks_read_file::processLocaleEnvironment() {
    LocaleEnvironment env;
    for (const char *name : locale_variables) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            env[QString::fromLatin1(name)] = value;
    }
    return env;
}

// Cuts the value into language, encoding and modifier. For "de_DE.UTF-8@euro" the modifier "euro"
// is taken off first, then "UTF-8" is found after the dot and wins; the modifier counts only when
// no encoding is named.
std::optional<QString> ks_read_file::localeEncoding(const LocaleEnvironment &env) {
    for (const char *variable : locale_variables) {
        const auto found = env.find(QString::fromLatin1(variable));
        if (found == env.end() || found->second.isEmpty())
            continue;
        QString locale = found->second;
        if (qstrcmp(variable, "LANGUAGE") == 0)  // a list of languages: the first one
            locale = locale.section(u':', 0, 0);
        const QString modifier = locale.section(u'@', 1);
        locale = locale.section(u'@', 0, 0);
        std::optional<QString> encoding;
        // A dot with nothing after it, as in "de_DE.", is treated like a locale without an
        // encoding.
        if (locale.contains(u'.') && !locale.section(u'.', 1).isEmpty())
            encoding = locale.section(u'.', 1);
        else
            encoding = customaryEncoding(locale.section(u'.', 0, 0), modifier);
        if (encoding) {
            const QString name = canonicalName(*encoding);
            if (name == u"macroman" || name == u"macintosh")
                return QStringLiteral("utf-8");
        }
        // Returned even when empty, so the first set variable is final: LC_ALL=C with
        // LANG=de_DE.UTF-8 gives no encoding, and encodingFromContents then uses "iso8859-1".
        return encoding;
    }
    return std::nullopt;
}

QString ks_read_file::encodingFromContents(const QByteArray &contents, const LocaleEnvironment &env) {
    return markEncoding(contents).value_or(localeEncoding(env).value_or(QStringLiteral("iso8859-1")));
}

QString ks_read_file::encodingFromContents(const QByteArray &contents) {
#if defined(_WIN32)
    // The name is built in the same form that decodeLegacy compares with, so contents without a
    // mark reach the system converter instead of throwing.
    return markEncoding(contents).value_or(QStringLiteral("cp%1").arg(ksWin32Services().ansiCodePage()));
#else
    return encodingFromContents(contents, processLocaleEnvironment());
#endif
}

QString ks_read_file::decodeContents(const QByteArray &contents, const QString &encoding) {
    const QString name = canonicalName(encoding);
    if (name == u"utf8")
        return decodeUtf8(contents);
    if (name == u"utf16")
        return decodeUtf16(contents, ByteOrder::FromMark);
    if (name == u"utf16le")
        return decodeUtf16(contents, ByteOrder::Little);
    if (name == u"utf16be")
        return decodeUtf16(contents, ByteOrder::Big);
    if (name == u"utf32")
        return decodeUtf32(contents, ByteOrder::FromMark);
    if (name == u"utf32le")
        return decodeUtf32(contents, ByteOrder::Little);
    if (name == u"utf32be")
        return decodeUtf32(contents, ByteOrder::Big);
    if (name == u"iso88591" || name == u"latin1")
        return QString::fromLatin1(contents);
    // Passes the original name rather than the canonical one, since iconv looks it up by its usual
    // spelling.
    return decodeLegacy(contents, encoding);
}

QString ks_read_file::contentsAsUnicode(const QByteArray &contents, const LocaleEnvironment &env) {
    return decodeContents(contents, encodingFromContents(contents, env));
}

QString ks_read_file::contentsAsUnicode(const QByteArray &contents) {
    return decodeContents(contents, encodingFromContents(contents));
}

bool ks_read_file::isNotText(const QByteArray &contents) {
    // The length is capped because first() must not be asked for more bytes than there are. Empty
    // contents have no NUL and so count as text.
    if (!QByteArrayView(contents).first(qMin(contents.size(), text_decision_size)).contains('\0'))
        return false;
    const std::optional<QString> mark = markEncoding(contents);
    // UTF-16 and UTF-32 hold NUL bytes in ordinary text, "A" being 41 00, so their marks excuse a
    // NUL. A UTF-8 mark does not.
    return !mark || *mark == u"utf-8";
}

QString ks_read_file::textContentsAsUnicode(const QByteArray &contents, const LocaleEnvironment &env) {
    if (isNotText(contents))
        throw KsNotTextError(QStringLiteral("the contents are no text"));
    return decodeSide(contents, encodingFromContents(contents, env));
}

QString ks_read_file::textContentsAsUnicode(const QByteArray &contents) {
    if (isNotText(contents))
        throw KsNotTextError(QStringLiteral("the contents are no text"));
    return decodeSide(contents, encodingFromContents(contents));
}

QString ks_read_file::readTextFileContentsAsUnicode(QFileDevice &file, const QString &shown_name) {
    QByteArray contents;
    qint64 got = 0;
    // Fills the buffer up to `size`, keeping the `got` bytes already read, and cuts it back if the
    // file ends sooner. It loops because one read may return less than asked for. `size` must not
    // be below `got`, or bytes already read would be lost.
    const auto readUpTo = [&](qint64 size) {
        contents.resize(size);
        while (got < size) {
            const qint64 n = file.read(contents.data() + got, size - got);
            if (n < 0)
                throw KsFileReadError(ksFormat("Cannot read %r: %s", shown_name, file.errorString()));
            if (n == 0)
                break;
            got += n;
        }
        contents.truncate(got);
    };
    readUpTo(text_decision_size);
    if (isNotText(contents))
        throw KsNotTextError(QStringLiteral("the contents are no text"));
    // Fewer bytes than this mean that the file has ended. For a file of 20000 bytes, the first
    // call read 8000 and the next one adds 12000; a sequential file has no usable size, so the
    // readAll below fetches its remainder.
    if (got == text_decision_size) {
        // Straight into one buffer of the file's size: a copy would double a big file.
        readUpTo(file.isSequential() ? got : qMax(file.size(), got));
        contents += file.readAll();  // what a growing or sequential file has beyond
        // readAll has no return value for failure, so the device's error state is the way to tell
        // a failed read from the end of the file.
        if (file.error() != QFileDevice::NoError)
            throw KsFileReadError(ksFormat("Cannot read %r: %s", shown_name, file.errorString()));
    }
    return textContentsAsUnicode(contents);
}

// Makes no test for text: contents with NUL bytes are decoded like any others, and bad sequences
// become U+FFFD. An encoding named by the locale but unknown to the system still throws
// KsUnknownEncodingError.
QString ks_read_file::readFileContentsAsUnicode(const QString &filename) {
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        throw KsFileReadError(ksFormat("Cannot open %r: %s", filename, file.errorString()));
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw KsFileReadError(ksFormat("Cannot read %r: %s", filename, file.errorString()));
    return contentsAsUnicode(contents);
}
