/*
 * Checks that file names given as raw bytes become strings and go back to bytes without loss, even
 * when they are not UTF-8. A byte outside valid UTF-8 travels in the string as a lone low
 * surrogate, 0xDC00 plus the byte, which encoding turns back. Most tables decode bytes first and
 * then encode, classify or show the result; the last one feeds hand-made strings to the encoder
 * alone.
 */
#include "foundation/ks_file_name.h"

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;

struct NameCase {
    const char *label;
    QByteArray bytes;
    // When false, text stays empty and only the round trip and this flag are checked.
    bool utf8;
    QString text;  // what a valid name reads as
};

// Takes raw UTF-16 code units, so a case can hold a lone surrogate or an explicit U+FEFF that no
// text conversion has touched.
QString units(std::initializer_list<char16_t> list) {
    QString out;
    for (const char16_t u : list)
        out += QChar(u);
    return out;
}

TEST(KsFileName, DecodesWithoutLossAndTellsInvalidNames) {
    // Some literals are split because a hex escape takes in the hex digits after it: \xbf directly
    // before foo would swallow the f. The folder, page and poo characters end in U+DCC1, U+DCC4
    // and U+DCA9, values that also stand for escaped bytes, so a low surrogate is an escape only
    // when it is unpaired.
    const NameCase cases[] = {
        {"ascii", QByteArray("plain.txt"), true, u"plain.txt"_s},
        {"utf8", QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.txt"), true, u"café € 😀.txt"_s},
        {"replacement character itself", QByteArray("\xef\xbf\xbd.dat"), true, u"\uFFFD.dat"_s},
        {"leading byte-order mark", QByteArray("\xef\xbb\xbf" "foo"), true, units({0xFEFF, 'f', 'o', 'o'})},
        {"byte-order mark alone", QByteArray("\xef\xbb\xbf"), true, units({0xFEFF})},
        {"two byte-order marks", QByteArray("\xef\xbb\xbf\xef\xbb\xbf" "a"), true, units({0xFEFF, 0xFEFF, 'a'})},
        {"folder icon", QByteArray("\xf0\x9f\x93\x81"), true, u"📁"_s},
        {"page icon in a name", QByteArray("a\xf0\x9f\x93\x84.txt"), true, u"a📄.txt"_s},
        {"pile of poo", QByteArray("\xf0\x9f\x92\xa9.txt"), true, u"💩.txt"_s},
        {"astral then invalid byte", QByteArray("\xf0\x9f\x92\xa9\xa9"), false, {}},
        {"invalid byte then astral", QByteArray("\xa9\xf0\x9f\x92\xa9"), false, {}},
        {"last astral character", QByteArray("\xf4\x8f\xbf\xbf"), true, units({0xDBFF, 0xDFFF})},
        {"nfc", QByteArray("caf\xc3\xa9"), true, u"caf\u00e9"_s},
        {"nfd", QByteArray("cafe\xcc\x81"), true, u"cafe\u0301"_s},
        {"lone high byte", QByteArray("\xff.dat"), false, {}},
        {"latin-1", QByteArray("bad\xe9.txt"), false, {}},
        {"latin-1 before an ascii tail", QByteArray("\xe9" "abcdefghijklmnopqrstuvwxyz"), false, {}},
        {"truncated sequence at the end", QByteArray("x\xe2\x82"), false, {}},
        {"truncated four-byte sequence", QByteArray("\xf0\x9f\x92"), false, {}},
        {"overlong slash", QByteArray("a\xc0\xaf" "b"), false, {}},
        {"encoded surrogate", QByteArray("\xed\xa0\x80"), false, {}},
        {"encoded surrogate pair", QByteArray("\xed\xa0\xbd\xed\xb2\xa9"), false, {}},
        {"past U+10FFFF", QByteArray("\xf4\x90\x80\x80"), false, {}},
        {"byte-order mark then invalid byte", QByteArray("\xef\xbb\xbf\xff"), false, {}},
        {"empty", QByteArray(), true, QString()},
    };
    for (const NameCase &c : cases) {
        const QString name = ksDecodeFileName(c.bytes);
        // Runs for invalid names too, since the string must lead back to the same bytes.
        EXPECT_EQ(ksEncodeFileName(name), c.bytes) << c.label;
        EXPECT_EQ(ksFileNameIsUtf8(name), c.utf8) << c.label;
        if (c.utf8) {
            EXPECT_EQ(name, c.text) << c.label;
            EXPECT_EQ(ksShownFileName(name), c.text) << c.label;
            EXPECT_EQ(name.toUtf8(), c.bytes) << c.label;
        }
    }
}

TEST(KsFileName, LookAlikesStayDistinct) {
    const QString invalid = ksDecodeFileName("\xff.dat");
    const QString replacement = ksDecodeFileName("\xef\xbf\xbd.dat");
    EXPECT_NE(invalid, replacement);
    EXPECT_EQ(QString::fromUtf8("\xff.dat"), replacement); // what a lossy decoding makes of it

    // Dropping a leading byte-order mark would merge these two names.
    EXPECT_NE(ksDecodeFileName("\xef\xbb\xbf" "foo"), ksDecodeFileName("foo"));
    // The pair's second half U+DCA9 and the escaped byte 0xA9 are two names.
    EXPECT_NE(ksDecodeFileName("\xf0\x9f\x92\xa9"), ksDecodeFileName("?\xa9"));
}

struct ShownCase {
    const char *label;
    QByteArray bytes;
    QString shown;
};

TEST(KsFileName, ShowsTheBytesThatAreNotUtf8) {
    // An escaped byte appears as a backslash, x and two lower-case hex digits, while valid
    // characters around it stay readable.
    const ShownCase cases[] = {
        {"one byte", QByteArray("bad\xe9.txt"), u"bad\\xe9.txt"_s},
        {"low byte value", QByteArray("\x80"), u"\\x80"_s},
        {"astral kept", QByteArray("\xf0\x9f\x92\xa9\xff"), u"💩\\xff"_s},
    };
    for (const ShownCase &c : cases)
        EXPECT_EQ(ksShownFileName(ksDecodeFileName(c.bytes)), c.shown) << c.label;
}

struct EncodeCase {
    const char *label;
    QString text;
    QByteArray bytes;
};

TEST(KsFileName, WritesATextNoDecodingMadeAsUtf8) {
    // An unpaired surrogate outside the escapes becomes U+FFFD, bytes EF BF BD. In D83D D83D DCA9
    // the first unit is replaced and the other two form one character. In D83D DCA9 DCA9 the pair
    // is consumed first, which leaves the last unit to stand for byte 0xA9.
    const EncodeCase cases[] = {
        {"lone high surrogate", units({'a', 0xD83D, 'b'}), QByteArray("a\xef\xbf\xbd" "b")},
        {"high surrogate at the end", units({'a', 0xD83D}), QByteArray("a\xef\xbf\xbd")},
        {"lone low surrogate outside the escapes", units({0xDE00}), QByteArray("\xef\xbf\xbd")},
        {"two high surrogates then a low one", units({0xD83D, 0xD83D, 0xDCA9}),
         QByteArray("\xef\xbf\xbd\xf0\x9f\x92\xa9")},
        {"escape after a low surrogate", units({0xD83D, 0xDCA9, 0xDCA9}), QByteArray("\xf0\x9f\x92\xa9\xa9")},
        {"two-byte and three-byte characters", u"é€"_s, QByteArray("\xc3\xa9\xe2\x82\xac")},
    };
    // Compared in one direction only: a surrogate replaced by U+FFFD cannot be recovered by
    // decoding.
    for (const EncodeCase &c : cases)
        EXPECT_EQ(ksEncodeFileName(c.text), c.bytes) << c.label;
}

} // namespace
