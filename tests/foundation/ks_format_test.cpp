#include "foundation/ks_format.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct ReprCase {
    QString input;
    const char *expected;
};

TEST(KsRepr, Texts) {
    const ReprCase cases[] = {
        {QStringLiteral("abc"), "'abc'"},
        {QString(), "''"},
        {QStringLiteral("it's"), "\"it's\""},
        {QStringLiteral("say \"hi\""), "'say \"hi\"'"},
        {QStringLiteral("both ' and \""), "'both \\' and \"'"},
        {QStringLiteral("a\\b\n\r\t"), "'a\\\\b\\n\\r\\t'"},
        {QString(QChar(0x01)), "'\\x01'"},
        {QString(QChar(0x7f)), "'\\x7f'"},
        {QString::fromUtf8("gr\xc3\xbc\xc3\x9f"), "'gr\xc3\xbc\xc3\x9f'"},
        {QString(QChar(0x200b)), "'\\u200b'"},
        {QString::fromUtf8("\xf0\x9f\x98\x80"), "'\xf0\x9f\x98\x80'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ksRepr(c.input), QString::fromUtf8(c.expected)) << c.expected;
}

TEST(KsRepr, ValuesAndLists) {
    EXPECT_EQ(ksRepr(42), QStringLiteral("42"));
    EXPECT_EQ(ksRepr(-7LL), QStringLiteral("-7"));
    EXPECT_EQ(ksRepr(true), QStringLiteral("True"));
    EXPECT_EQ(ksRepr(std::nullopt), QStringLiteral("None"));
    EXPECT_EQ(ksRepr(std::optional<int>()), QStringLiteral("None"));
    EXPECT_EQ(ksRepr(std::optional<int>(3)), QStringLiteral("3"));
    EXPECT_EQ(ksRepr(QStringList{QStringLiteral("a"), QStringLiteral("b'")}), QStringLiteral("['a', \"b'\"]"));
    EXPECT_EQ(ksRepr(QList<int>{}), QStringLiteral("[]"));
    EXPECT_EQ(ksRepr(KsSecret{QStringLiteral("hunter2")}), QStringLiteral("'********'"));
    const std::pair<double, const char *> numbers[] = {
        {1.0, "1.0"}, {0.1, "0.1"}, {1e16, "1e+16"}, {1e15, "1000000000000000.0"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-2.5, "-2.5"}, {123456.789, "123456.789"},
    };
    for (auto [v, s] : numbers)
        EXPECT_EQ(ksRepr(v), QString::fromLatin1(s)) << s;
}

TEST(KsFormat, Placeholders) {
    EXPECT_EQ(ksFormat("Git is not available - %s", QStringLiteral("no git")), QStringLiteral("Git is not available - no git"));
    EXPECT_EQ(ksFormat("find %r", QStringLiteral("/x")), QStringLiteral("find '/x'"));
    EXPECT_EQ(ksFormat("%d of %d", 3, 10), QStringLiteral("3 of 10"));
    EXPECT_EQ(ksFormat("SPEED %.6f %.6f %s", 1.5, 0.25, "m"), QStringLiteral("SPEED 1.500000 0.250000 m"));
    EXPECT_EQ(ksFormat("100%% %s", "done"), QStringLiteral("100% done"));
    EXPECT_EQ(ksFormat("%5d|%-4s|%03d", 42, "ab", 7), QStringLiteral("   42|ab  |007"));
    EXPECT_EQ(ksFormat("%s %s", "only one"), QStringLiteral("only one %s"));
    EXPECT_EQ(ksFormat("%d", "text"), QStringLiteral("text"));
    EXPECT_EQ(ksFormat("%s", true), QStringLiteral("True"));
    EXPECT_EQ(ksFormat("%s", std::optional<QString>()), QStringLiteral("None"));
    KsFmtNamed named{{QStringLiteral("count"), ksFmtValue(3)}, {QStringLiteral("name"), ksFmtValue("x")}};
    EXPECT_EQ(ksFormatNamed(QStringLiteral("%(count)d files in %(name)s, %(missing)s"), named),
              QStringLiteral("3 files in x, %(missing)s"));
}

}  // namespace
