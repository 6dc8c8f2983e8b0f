#include "foundation/ks_file_name.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char *label;
    QByteArray bytes;
    bool utf8;
};

TEST(KsFileName, DecodesWithoutLossAndTellsInvalidNames) {
    const NameCase cases[] = {
        {"ascii", QByteArray("plain.txt"), true},
        {"utf8", QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.txt"), true},
        {"replacement character itself", QByteArray("\xef\xbf\xbd.dat"), true},
        {"lone high byte", QByteArray("\xff.dat"), false},
        {"latin-1", QByteArray("bad\xe9.txt"), false},
        {"truncated sequence at the end", QByteArray("x\xe2\x82"), false},
        {"overlong slash", QByteArray("a\xc0\xaf" "b"), false},
        {"encoded surrogate", QByteArray("\xed\xa0\x80"), false},
        {"past U+10FFFF", QByteArray("\xf4\x90\x80\x80"), false},
        {"empty", QByteArray(), true},
    };
    for (const NameCase &c : cases) {
        const QString name = ksDecodeFileName(c.bytes);
        EXPECT_EQ(ksEncodeFileName(name), c.bytes) << c.label;
        EXPECT_EQ(ksFileNameIsUtf8(name), c.utf8) << c.label;
        if (c.utf8) {
            EXPECT_EQ(name, QString::fromUtf8(c.bytes)) << c.label;
        }
    }
}

TEST(KsFileName, LookAlikesStayDistinct) {
    const QString invalid = ksDecodeFileName("\xff.dat");
    const QString replacement = ksDecodeFileName("\xef\xbf\xbd.dat");
    EXPECT_NE(invalid, replacement);
    EXPECT_EQ(QString::fromUtf8("\xff.dat"), replacement); // what a lossy decoding makes of it
}

} // namespace
