/*
 * Checks how the bytes of a file become a QString: which encoding a byte order mark or the locale
 * variables select, and what text results. The tables pass contents together with a
 * LocaleEnvironment, so those results do not depend on the machine's own locale; the file tests
 * write into a temporary directory and read back through the file functions. Two ways of treating
 * bad bytes are kept apart: plain decoding puts U+FFFD in their place, while the functions for the
 * sides of a difference read them as Latin-1, or throw KsNotTextError for binary contents.
 */
#include "foundation/ks_read_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Env = ks_read_file::LocaleEnvironment;

// Most cases run under one of these two: in Latin-1 every byte decodes to some character, in UTF-8
// not, so the result shows which rule was applied.
const Env utf8_locale{{QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
const Env latin1_locale{{QStringLiteral("LANG"), QStringLiteral("de_DE.ISO-8859-1")}};

// Takes ints because a value above 0x7f in a braced list would not narrow to a signed char. Zeros
// survive too, where a QByteArray made from a plain string literal ends at the first one.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out += char(v);
    return out;
}

// QString holds UTF-16 units, so a code point above U+FFFF needs two of them: 0x1f600 becomes D83D
// DE00, the pair that the "utf-16 pair" case spells in bytes.
QString text(std::initializer_list<char32_t> code_points) {
    QString out;
    for (char32_t c : code_points) {
        if (QChar::requiresSurrogates(c))
            out.append(QChar(QChar::highSurrogate(c))).append(QChar(QChar::lowSurrogate(c)));
        else
            out += QChar(char16_t(c));
    }
    return out;
}

// Expected at the start of a text where the decoder keeps the mark, as it does for UTF-8; for
// UTF-16 and UTF-32 the mark is taken off.
constexpr char32_t bom = 0xfeff;
// Its count matters as well: the bytes FF FE read as UTF-8 give two of these, while one
// out-of-range UTF-32 unit of four bytes gives one.
constexpr char32_t bad = 0xfffd;

// The encoding names are compared case-sensitively, which tells the two sources apart: a mark
// gives "utf-8" in lower case, a locale gives its own spelling, "UTF-8".
TEST(KsReadFile, Decoding) {
    struct Case {
        const char *what;
        QByteArray contents;
        Env env;
        QString encoding;
        QString expected;
    };
    // FF FE 00 00 begins like both UTF-32 and UTF-16. With more bytes behind it the contents are
    // UTF-32; alone, the UTF-32 mark does not count, so FF FE is taken as the UTF-16 mark and 00
    // 00 as the one character U+0000. FF FE alone is no mark at all and falls to the locale.
    const Case cases[] = {
        {"utf-8 mark kept", bytes({0xef, 0xbb, 0xbf, 0x41}), latin1_locale, QStringLiteral("utf-8"), text({bom, 'A'})},
        {"utf-8 without mark", QByteArray("gr\xc3\xbc\xc3\x9f"), utf8_locale, QStringLiteral("UTF-8"),
         QString::fromUtf8("gr\xc3\xbc\xc3\x9f")},
        {"utf-16 le", bytes({0xff, 0xfe, 0x41, 0x00, 0xac, 0x20}), latin1_locale, QStringLiteral("utf-16"),
         text({'A', 0x20ac})},
        {"utf-16 be", bytes({0xfe, 0xff, 0x00, 0x41}), latin1_locale, QStringLiteral("utf-16"), QStringLiteral("A")},
        {"utf-16 pair", bytes({0xff, 0xfe, 0x3d, 0xd8, 0x00, 0xde}), utf8_locale, QStringLiteral("utf-16"),
         text({0x1f600})},
        {"utf-32 le", bytes({0xff, 0xfe, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00}), utf8_locale, QStringLiteral("utf-32"),
         QStringLiteral("A")},
        {"utf-32 be", bytes({0x00, 0x00, 0xfe, 0xff, 0x00, 0x01, 0xf6, 0x00}), utf8_locale, QStringLiteral("utf-32"),
         text({0x1f600})},
        // a mark counts only with a byte after it
        {"bare utf-8 mark, latin-1", bytes({0xef, 0xbb, 0xbf}), latin1_locale, QStringLiteral("ISO-8859-1"),
         text({0xef, 0xbb, 0xbf})},
        {"bare utf-8 mark, utf-8", bytes({0xef, 0xbb, 0xbf}), utf8_locale, QStringLiteral("UTF-8"), text({bom})},
        {"bare utf-32 mark", bytes({0xff, 0xfe, 0x00, 0x00}), utf8_locale, QStringLiteral("utf-16"), text({0})},
        {"bare utf-16 mark", bytes({0xff, 0xfe}), utf8_locale, QStringLiteral("UTF-8"), text({bad, bad})},
        {"legacy locale", QByteArray("gr\xfc\xdf"), latin1_locale, QStringLiteral("ISO-8859-1"),
         QString::fromUtf8("gr\xc3\xbc\xc3\x9f")},
        {"koi8-r locale",
         QByteArray("\xf0\xd2\xc9\xd7\xc5\xd4"),
         {{QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.KOI8-R")}},
         QStringLiteral("KOI8-R"),
         QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82")},
        {"customary encoding",
         QByteArray("\xc6\xfc\xcb\xdc"),
         {{QStringLiteral("LANG"), QStringLiteral("ja_JP")}},
         QStringLiteral("EUC-JP"),
         QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac")},
        {"euro modifier",
         QByteArray("\xa4"),
         {{QStringLiteral("LANG"), QStringLiteral("de_DE@euro")}},
         QStringLiteral("ISO-8859-15"),
         QString::fromUtf8("\xe2\x82\xac")},
        {"empty", QByteArray(), utf8_locale, QStringLiteral("UTF-8"), QString()},
        // undecodable bytes become U+FFFD and nothing else is lost
        {"bad utf-8",
         QByteArray("ab\xff"
                    "cd"),
         utf8_locale, QStringLiteral("UTF-8"), text({'a', 'b', bad, 'c', 'd'})},
        {"cut utf-8", QByteArray("a\xc3"), utf8_locale, QStringLiteral("UTF-8"), text({'a', bad})},
        {"latin-1 never fails",
         QByteArray("ab\xff"
                    "cd"),
         latin1_locale, QStringLiteral("ISO-8859-1"), text({'a', 'b', 0xff, 'c', 'd'})},
        {"odd utf-16", bytes({0xff, 0xfe, 0x41, 0x00, 0x42}), utf8_locale, QStringLiteral("utf-16"), text({'A', bad})},
        {"lone surrogate", bytes({0xff, 0xfe, 0x00, 0xd8, 0x41, 0x00}), utf8_locale, QStringLiteral("utf-16"),
         text({bad, 'A'})},
        {"utf-32 out of range", bytes({0xff, 0xfe, 0x00, 0x00, 0x00, 0x00, 0x11, 0x00, 0x41, 0x00, 0x00, 0x00}),
         utf8_locale, QStringLiteral("utf-32"), text({bad, 'A'})},
        {"zero-width no-break space inside utf-32", bytes({0xff, 0xfe, 0x00, 0x00, 0xff, 0xfe, 0x00, 0x00}),
         utf8_locale, QStringLiteral("utf-32"), text({bom})},
        {"cut utf-32", bytes({0xff, 0xfe, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42}), utf8_locale,
         QStringLiteral("utf-32"), text({'A', bad})},
        {"bad euc-jp",
         QByteArray("a\xff"
                    "b\xc6"),
         {{QStringLiteral("LANG"), QStringLiteral("ja_JP.EUC-JP")}},
         QStringLiteral("EUC-JP"),
         text({'a', bad, 'b', bad})},
    };
    // EXPECT rather than ASSERT lets one run report all failing rows, and the row's label is
    // needed because they share the same source line.
    for (const Case &c : cases) {
        EXPECT_EQ(ks_read_file::encodingFromContents(c.contents, c.env), c.encoding) << c.what;
        EXPECT_EQ(ks_read_file::contentsAsUnicode(c.contents, c.env), c.expected) << c.what;
    }
}

// Shows the order in which the variables count: LC_ALL before LC_CTYPE and LANG, LC_CTYPE before
// LANG. An empty LC_ALL is passed over, but one set to "POSIX" is not, even with a usable LANG
// beside it.
TEST(KsReadFile, LocaleVariables) {
    const QString lc_all = QStringLiteral("LC_ALL"), lc_ctype = QStringLiteral("LC_CTYPE"),
                  lang = QStringLiteral("LANG"), language = QStringLiteral("LANGUAGE");
    struct Case {
        Env env;
        const char *expected;
    };
    // A codeset after the dot is used without its "@" modifier, and "utf8" keeps its spelling,
    // though "mac-roman" yields "utf-8". A locale without a codeset gets the customary one, "pl"
    // giving ISO-8859-2. Of a LANGUAGE list the first entry decides here.
    const Case cases[] = {
        {{{lc_all, QStringLiteral("de_DE.ISO-8859-1")}, {lang, QStringLiteral("C.UTF-8")}}, "ISO-8859-1"},
        {{{lc_all, QString()}, {lc_ctype, QStringLiteral("en_GB.utf8")}, {lang, QStringLiteral("C")}}, "utf8"},
        {{{lang, QStringLiteral("de_DE.UTF-8@euro")}}, "UTF-8"},
        {{{language, QStringLiteral("ru_RU.KOI8-R:en_US.UTF-8")}}, "KOI8-R"},
        {{{language, QStringLiteral("pl:en")}}, "ISO-8859-2"},
        {{{lang, QStringLiteral("zh_TW")}}, "BIG5"},
        {{{lang, QStringLiteral("en_US.mac-roman")}}, "utf-8"},
        // "C" and "POSIX" name no encoding, nor does an unknown locale
        {{{lang, QStringLiteral("C")}}, "iso8859-1"},
        {{{lc_all, QStringLiteral("POSIX")}, {lang, QStringLiteral("de_DE.UTF-8")}}, "iso8859-1"},
        {{{lang, QStringLiteral("xx_YY")}}, "iso8859-1"},
        {{}, "iso8859-1"},
    };
    // A single ASCII byte holds no mark, so the answer rests on the environment alone.
    for (const Case &c : cases)
        EXPECT_EQ(ks_read_file::encodingFromContents(QByteArray("x"), c.env), QString::fromLatin1(c.expected))
            << c.expected;
}

// A codeset that cannot be decoded must surface as an exception and not be replaced quietly by a
// fallback.
TEST(KsReadFile, UnknownEncodingReachesTheCaller) {
    const Env env{{QStringLiteral("LANG"), QStringLiteral("de_DE.NO-SUCH-CODESET")}};
    EXPECT_THROW(ks_read_file::contentsAsUnicode(QByteArray("abc"), env), KsUnknownEncodingError);
    // a mark still decodes under such a locale
    EXPECT_EQ(ks_read_file::contentsAsUnicode(bytes({0xff, 0xfe, 0x41, 0x00}), env), QStringLiteral("A"));
}

// No environment is passed here, so the contents are chosen to read the same under any locale:
// UTF-16 with its mark, or nothing.
TEST(KsReadFile, Files) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("utf16.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes({0xff, 0xfe, 'o', 0, 'k', 0, '\n', 0}));
    // QFile buffers what is written; without the close the reader could find the file still empty.
    file.close();
    EXPECT_EQ(ks_read_file::readFileContentsAsUnicode(path), QStringLiteral("ok\n"));

    const QString empty = tmp.filePath(QStringLiteral("empty"));
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement.
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_EQ(ks_read_file::readFileContentsAsUnicode(empty), QString());

    // A missing file and a directory, which exists but has no contents to read, end in the same
    // exception.
    EXPECT_THROW(ks_read_file::readFileContentsAsUnicode(tmp.filePath(QStringLiteral("missing"))), KsFileReadError);
    EXPECT_THROW(ks_read_file::readFileContentsAsUnicode(tmp.path()), KsFileReadError);
}

// A NUL byte at `at` in otherwise plain text of `size` bytes.
QByteArray nulAt(qsizetype at, qsizetype size) {
    // The index counts from zero and must be below size: 7999 makes the NUL the 8000th byte, 8000
    // the 8001st.
    QByteArray out(size, 'a');
    out[at] = '\0';
    return out;
}

// The sides of a difference: git's rule for what is text, and lines that
// differ in their bytes never read as equal.
TEST(KsReadFile, SidesOfADifference) {
    const Env euc_jp{{QStringLiteral("LANG"), QStringLiteral("ja_JP.EUC-JP")}};
    struct Case {
        const char *what;
        QByteArray contents;
        Env env;
        std::optional<QString> expected;  // none: no text
    };
    // One bad byte turns the whole contents to Latin-1, not just itself: C6 FC FF gives three
    // characters although C6 FC alone is valid EUC-JP. So E9 and E8 stay different, where U+FFFD
    // would make them equal.
    const Case cases[] = {
        {"valid utf-8 as it is", QByteArray("caf\xc3\xa9"), utf8_locale, QString::fromUtf8("caf\xc3\xa9")},
        {"latin-1 under a utf-8 locale", QByteArray("caf\xe9"), utf8_locale, text({'c', 'a', 'f', 0xe9})},
        {"another accent stays another", QByteArray("caf\xe8"), utf8_locale, text({'c', 'a', 'f', 0xe8})},
        {"a cut sequence", QByteArray("a\xc3"), utf8_locale, text({'a', 0xc3})},
        {"a utf-8 mark before a bad byte", bytes({0xef, 0xbb, 0xbf, 0xe9}), utf8_locale, text({0xef, 0xbb, 0xbf, 0xe9})},
        {"bad euc-jp", QByteArray("\xc6\xfc\xff"), euc_jp, text({0xc6, 0xfc, 0xff})},
        {"valid euc-jp", QByteArray("\xc6\xfc\xcb\xdc"), euc_jp, QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac")},
        {"utf-16 keeps its own rule", bytes({0xff, 0xfe, 0x00, 0xd8, 0x41, 0x00}), utf8_locale, text({bad, 'A'})},
        {"a NUL among the first 8000 bytes", nulAt(7999, 9000), utf8_locale, std::nullopt},
        {"a NUL past them", nulAt(8000, 9000), utf8_locale, QString::fromLatin1(nulAt(8000, 9000))},
        {"NULs of utf-16", bytes({0xff, 0xfe, 'A', 0, '\n', 0}), utf8_locale, QStringLiteral("A\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty optional expects the exception; an empty QString would be an ordinary result.
        if (c.expected)
            EXPECT_EQ(ks_read_file::textContentsAsUnicode(c.contents, c.env), *c.expected);
        else
            EXPECT_THROW(ks_read_file::textContentsAsUnicode(c.contents, c.env), KsNotTextError);
    }
}

// A file of a side: read whole when it is text, past its first bytes not
// at all when it is not.
TEST(KsReadFile, FileOfASide) {
    QTemporaryDir tmp;
    // The QFile is closed when the lambda returns, so the contents are on disk before the test
    // opens the path. Case names serve as file names and must be unique.
    const auto written = [&](const char *name, const QByteArray &contents) {
        const QString path = tmp.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    };
    QByteArray long_text;
    for (int i = 0; long_text.size() < 100000; ++i)
        long_text += "line " + QByteArray::number(i) + " caf\xc3\xa9\n";
    const struct {
        const char *name;
        QByteArray contents;
        bool text;
    } cases[] = {
        {"empty", QByteArray(), true},
        {"short", QByteArray("ok\n"), true},
        {"exactly the first bytes", QByteArray(8000, 'x'), true},
        {"long", long_text, true},
        {"latin-1 past the first bytes", QByteArray(8000, 'x') + "caf\xe9", true},
        {"nul past the first bytes", nulAt(8000, 8001), true},
        {"nul among them", nulAt(7999, 20000), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(written(c.name, c.contents));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        if (c.text) {
            // Both calls use the default environment, so the comparison holds under whatever
            // locale the tests run.
            EXPECT_EQ(ks_read_file::readTextFileContentsAsUnicode(file, file.fileName()),
                      ks_read_file::textContentsAsUnicode(c.contents));
        } else {
            EXPECT_THROW(ks_read_file::readTextFileContentsAsUnicode(file, file.fileName()), KsNotTextError);
            // The file has 20000 bytes; a position of 8000 proves that the rest was not read.
            EXPECT_EQ(file.pos(), 8000);
        }
    }
}

}  // namespace
