/*
 * Checks how values are rendered as text in the style of Python: a quoted, escaped form from
 * ksRepr, and percent placeholders filled from positional or named arguments. The cases also
 * settle what happens when format and arguments do not fit together. A placeholder that cannot be
 * filled stays in the output as written, and a value of the wrong kind falls back to its own text.
 */
#include "foundation/ks_format.h"

#include <gtest/gtest.h>

#include <limits>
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
    // Quotes are chosen per element: b' needs double quotes while a keeps single ones.
    EXPECT_EQ(ksRepr(QStringList{QStringLiteral("a"), QStringLiteral("b'")}), QStringLiteral("['a', \"b'\"]"));
    EXPECT_EQ(ksRepr(QList<int>{}), QStringLiteral("[]"));
    // Eight asterisks for a seven-character text, so the mask does not follow its length.
    EXPECT_EQ(ksRepr(KsSecret{QStringLiteral("hunter2")}), QStringLiteral("'********'"));
    EXPECT_EQ(ksFormat("at %r", QPoint(12, -3)), QStringLiteral("at QPoint(12, -3)"));
    // A whole double keeps its .0, which tells it from an integer. The notation switches between
    // neighbours in this table: 1e15 and 0.0001 are written out, 1e16 and 0.00001 take an exponent
    // of at least two digits.
    const std::pair<double, const char *> numbers[] = {
        {1.0, "1.0"},       {0.1, "0.1"},       {1e16, "1e+16"}, {1e15, "1000000000000000.0"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-2.5, "-2.5"},  {123456.789, "123456.789"},
    };
    for (auto [v, s] : numbers)
        EXPECT_EQ(ksRepr(v), QString::fromLatin1(s)) << s;
}

TEST(KsFormat, Placeholders) {
    EXPECT_EQ(ksFormat("Git is not available - %s", QStringLiteral("no git")),
              QStringLiteral("Git is not available - no git"));
    EXPECT_EQ(ksFormat("find %r", QStringLiteral("/x")), QStringLiteral("find '/x'"));
    EXPECT_EQ(ksFormat("%d of %d", 3, 10), QStringLiteral("3 of 10"));
    EXPECT_EQ(ksFormat("SPEED %.6f %.6f %s", 1.5, 0.25, "m"), QStringLiteral("SPEED 1.500000 0.250000 m"));
    // The doubled percent sign takes no argument, so the text still goes to %s.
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

// Values no integer type holds, and widths or precisions a broken catalogue
// entry may carry: the result is defined and small.
TEST(KsFormat, OutOfRangeValuesAndHugeWidths) {
    // Neither value has a whole part to print, and converting such a double to an integer type is
    // undefined behaviour in C++.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Integer placeholders cut toward zero: -7.9 gives -7, padded to -0007 with the sign counted
    // in the width, and -0.5 gives 0 without a sign. 1.8446744073709552e19 is 2^64, one above the
    // largest unsigned 64-bit value. The hex and octal rows can be checked by hand: 2^70 is 4
    // times 16^17, so a 4 and 17 zeros.
    struct Case {
        const char *format;
        // The bound is 10000 for width and precision alike; 10001 is already refused. 400000000
        // fits a 32-bit int and 4444444444 does not, so the rows cover numbers that are merely
        // large as well as ones that would overflow while being read.
        KsFmtArgs args;
        QString expected;
    } cases[] = {
        // Whole numbers of any size, written in full as their exact value.
        {"%d",
         {ksFmtValue(4.9e173)},
         QStringLiteral("490000000000000009625120329394099442726823975426190053767541330487926556046170913404319526") +
             QStringLiteral("252534286387624056507094521331264172013221727695225357283100323804641738284293160960")},
        {"%d",
         {ksFmtValue(std::numeric_limits<double>::max())},
         QStringLiteral(
             "1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895586327668781") +
             QStringLiteral("715404589535143824642343213268894641827684675467035375169860499105765512820762454900903893"
                            "2894407586") +
             QStringLiteral("850845513394230458323690322294816580855933212334827479782620414472316873817718091929988125"
                            "0404026184") +
             QStringLiteral("124858368")},
        {"%i", {ksFmtValue(-9.5e18)}, QStringLiteral("-9500000000000000000")},
        {"%u", {ksFmtValue(1.8446744073709552e19)}, QStringLiteral("18446744073709551616")},
        {"%x", {ksFmtValue(0x1p70)}, QStringLiteral("4") + QString(17, u'0')},
        {"%X", {ksFmtValue(-0x1.Fp66)}, QStringLiteral("-7C") + QString(15, u'0')},
        {"%o", {ksFmtValue(0x1p64)}, QStringLiteral("2") + QString(21, u'0')},
        {"%d", {ksFmtValue(-2.5)}, QStringLiteral("-2")},
        {"%d", {ksFmtValue(-0.5)}, QStringLiteral("0")},
        {"%d", {ksFmtValue(0.0)}, QStringLiteral("0")},
        {"%05d", {ksFmtValue(-7.9)}, QStringLiteral("-0007")},
        // No whole number: the value's own text, as for another kind.
        {"n=%d", {ksFmtValue(nan)}, QStringLiteral("n=nan")},
        {"%x", {ksFmtValue(inf)}, QStringLiteral("inf")},
        {"%o", {ksFmtValue(-inf)}, QStringLiteral("-inf")},
        // Widths and precisions up to the bound are honoured.
        {"%10000s|", {ksFmtValue("x")}, QString(9999, u' ') + QStringLiteral("x|")},
        {"%.10000d", {ksFmtValue(1)}, QString(9999, u'0') + u'1'},
        {"%.3s", {ksFmtValue("abcdef")}, QStringLiteral("abc")},
        // Beyond it the placeholder is written as it stands, and the next
        // one still takes its own argument.
        {"%4444444444s %s", {ksFmtValue("a"), ksFmtValue("b")}, QStringLiteral("%4444444444s b")},
        {"%400000000r|", {ksFmtValue("a")}, QStringLiteral("%400000000r|")},
        {"%10001d", {ksFmtValue(5)}, QStringLiteral("%10001d")},
        {"%.99999999999f", {ksFmtValue(1.5)}, QStringLiteral("%.99999999999f")},
        {"%(n)10001s", {}, QStringLiteral("%(n)10001s")},
        {"%5.4444444444d", {ksFmtValue(3)}, QStringLiteral("%5.4444444444d")},
    };
    for (const Case &c : cases) {
        // The list form is used because the number of arguments differs from row to row.
        const QString got = ksFormatList(QString::fromUtf8(c.format), c.args);
        EXPECT_EQ(got, c.expected) << c.format;
    }
    // The same bound applies to named placeholders, and a refused one does not use up its name:
    // the second n still yields 2.
    EXPECT_EQ(ksFormatNamed(QStringLiteral("%(n)44444444444d and %(n)d"), {{QStringLiteral("n"), ksFmtValue(2)}}),
              QStringLiteral("%(n)44444444444d and 2"));
    // A double's precision beyond the old fixed buffer is written whole.
    EXPECT_EQ(ksFormat("%.600f", 0.5), QStringLiteral("0.5") + QString(599, u'0'));
}

}  // namespace
