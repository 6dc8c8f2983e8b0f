// Numbers from outside bytes: bounds, signs, and the types of text.
#include "foundation/ks_checked_number.h"

#include <QByteArrayView>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace {

// One row gives the expected result of the same text for three target types. The expectations are
// held in 64-bit types so that one table serves all of them, and nullopt means that the text is
// refused.
struct ParseCase {
    const char *text;
    KsNumberSign sign;
    std::optional<long long> as_int64;
    std::optional<unsigned long long> as_uint32;
    std::optional<long long> as_int8;
};

TEST(KsCheckedNumber, ParseDecimalKeepsToTheBoundsOfItsType) {
    const auto none = std::nullopt;
    const auto any = KsNumberSign::Allowed;
    const auto digits = KsNumberSign::None;
    const ParseCase cases[] = {
        {"0", digits, 0, 0, 0},
        {"000127", digits, 127, 127, 127},
        {"128", digits, 128, 128, none},
        {"4294967295", digits, 4294967295LL, 4294967295ULL, none},
        {"4294967296", digits, 4294967296LL, none, none},
        {"9223372036854775807", digits, std::numeric_limits<long long>::max(), none, none},
        {"9223372036854775808", digits, none, none, none},
        {"7777777777777777777771", digits, none, none, none},
        {"-128", any, -128, none, -128},
        {"-129", any, -129, none, none},
        {"-9223372036854775808", any, std::numeric_limits<long long>::min(), none, none},
        {"-9223372036854775809", any, none, none, none},
        {"+5", any, 5, 5, 5},
        {"-0", any, 0, none, 0},
        {"-5", digits, none, none, none},
        {"+5", digits, none, none, none},
        {"", digits, none, none, none},
        {"-", any, none, none, none},
        {" 5", digits, none, none, none},
        {"5 ", digits, none, none, none},
        {"1e3", digits, none, none, none},
        {"0x10", digits, none, none, none},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string_view text(c.text);
        EXPECT_EQ(ksParseDecimal<std::int64_t>(text, c.sign), c.as_int64);
        const auto u32 = ksParseDecimal<std::uint32_t>(text, c.sign);
        // The result is widened to the table's type before comparing. An empty result stays empty,
        // so a refusal is not mistaken for a zero.
        EXPECT_EQ(u32 ? std::optional<unsigned long long>(*u32) : std::nullopt, c.as_uint32);
        const auto i8 = ksParseDecimal<std::int8_t>(text, c.sign);
        EXPECT_EQ(i8 ? std::optional<long long>(*i8) : std::nullopt, c.as_int8);
        // The same digits as bytes and as UTF-16 text.
        EXPECT_EQ(ksParseDecimal<std::int64_t>(QByteArrayView(c.text), c.sign), c.as_int64);
        // The case texts are plain ASCII, so fromLatin1 gives the same characters in UTF-16.
        EXPECT_EQ(ksParseDecimal<std::int64_t>(QString::fromLatin1(c.text), c.sign), c.as_int64);
    }
    // Digits of other scripts are no digits here.
    EXPECT_FALSE(ksParseDecimal<int>(QString::fromUtf8("\u0661\u0662")));
    // A fullwidth digit one, which Unicode counts as a decimal digit.
    EXPECT_FALSE(ksParseDecimal<int>(std::u16string_view(u"\uff11")));
}

// A successful read moves pos just past the last digit, and a failed one leaves it where it was.
// The caller can therefore try the same digits again with a wider type, as is done below with the
// eleven nines at position 5.
TEST(KsCheckedNumber, ReadDecimalTakesTheDigitsAtAPosition) {
    const std::string_view text = "12 x 99999999999 7";
    std::size_t pos = 0;
    EXPECT_EQ(ksReadDecimal<int>(text, pos), 12);
    EXPECT_EQ(pos, 2u);
    EXPECT_FALSE(ksReadDecimal<int>(text, pos));  // a blank: no digit
    EXPECT_EQ(pos, 2u);
    pos = 5;
    EXPECT_FALSE(ksReadDecimal<int>(text, pos));  // too large for int
    EXPECT_EQ(pos, 5u);
    // The same position that failed for int now succeeds, since 99999999999 fits in 64 bits.
    EXPECT_EQ(ksReadDecimal<long long>(text, pos), 99999999999LL);
    pos = text.size() - 1;
    EXPECT_EQ(ksReadDecimal<int>(text, pos), 7);
    EXPECT_EQ(pos, text.size());
    EXPECT_FALSE(ksReadDecimal<int>(text, pos));  // at the end
}

TEST(KsCheckedNumber, OctalArithmeticAndCasts) {
    EXPECT_EQ(ksParseOctal<unsigned>(std::string_view("100644")), 0100644u);
    // Eleven octal digits can hold 33 bits, so the length alone does not decide. 37777777777 is
    // 2^32 - 1 and just fits, while 40000000000 on the next line is 2^32 and is refused.
    EXPECT_EQ(ksParseOctal<unsigned>(std::string_view("37777777777")), 0xffffffffu);
    EXPECT_FALSE(ksParseOctal<unsigned>(std::string_view("40000000000")));
    EXPECT_FALSE(ksParseOctal<unsigned>(std::string_view("8")));

    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    // big is 2^63 - 1, which is odd, so big / 2 rounds down to 2^62 - 1 and its double is 2^63 -
    // 2, that is big - 1. One more in the factor gives 2^63, which is just out of range.
    EXPECT_EQ(ksCheckedMul<std::int64_t>(big / 2, 2), big - 1);
    EXPECT_FALSE(ksCheckedMul<std::int64_t>(big / 2 + 1, 2));
    EXPECT_FALSE(ksCheckedMul<std::int64_t>(-big, 2));
    EXPECT_EQ(ksCheckedAdd<std::int64_t>(big - 1, 1), big);
    EXPECT_FALSE(ksCheckedAdd<std::int64_t>(big, 1));
    EXPECT_FALSE(ksCheckedAdd<std::uint32_t>(0xffffffffu, 1u));

    // Fractions are cut towards zero, so 1.9 gives 1 and -1.9 gives -1, not -2.
    EXPECT_EQ(ksCheckedCast<std::int64_t>(1.9), 1);
    EXPECT_EQ(ksCheckedCast<std::int64_t>(-1.9), -1);
    EXPECT_EQ(ksCheckedCast<std::int64_t>(9007199254740992.0), 9007199254740992LL);
    // The largest int64 has no exact double and would round up to 2^63. A bound compared as a
    // double must therefore exclude 2^63 itself, or this value would slip through.
    EXPECT_FALSE(ksCheckedCast<std::int64_t>(9223372036854775808.0));  // 2^63
    EXPECT_FALSE(ksCheckedCast<std::int64_t>(7777777777777777777771.0));
    EXPECT_FALSE(ksCheckedCast<std::int64_t>(std::nan("")));
    EXPECT_FALSE(ksCheckedCast<std::int64_t>(-std::numeric_limits<double>::infinity()));
    // The range applies to the value after the cut: -0.5 becomes 0 and fits an unsigned type,
    // while -1.0 stays negative and is refused.
    EXPECT_EQ(ksCheckedCast<std::uint32_t>(-0.5), 0u);
    EXPECT_FALSE(ksCheckedCast<std::uint32_t>(-1.0));
    EXPECT_FALSE(ksCheckedCast<std::uint32_t>(4294967296.0));
    EXPECT_EQ(ksCheckedCast<int>(std::int64_t(-5)), -5);
    // 2^40 does not fit in a 32-bit int. Its low 32 bits are all zero, so a plain narrowing would
    // quietly give 0.
    EXPECT_FALSE(ksCheckedCast<int>(std::int64_t(1) << 40));
    EXPECT_FALSE(ksCheckedCast<unsigned>(-1));
}

}  // namespace
