#pragma once
// Numbers read from bytes that others wrote (tool output, files, frames):
// a digit run that does not fit its type is a failure, never a wrapped or
// undefined value. Plain standard C++, so the git callback program and the
// Windows sources use it without Qt; any text type with data() and size()
// of char, char16_t or QChar elements works.

#include <concepts>
#include <cstddef>
#include <limits>
#include <optional>
#include <type_traits>

enum class KsNumberSign {
    None,    // digits only
    Allowed  // a leading '+' or '-'; '-' only for a signed type
};

namespace ks_checked_detail {

template <typename Char>
constexpr unsigned charCode(Char c) {
    if constexpr (requires { c.unicode(); })
        return c.unicode();
    else
        return static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(c));
}

template <int Base, typename Char>
constexpr int digitValue(Char c) {
    const unsigned code = charCode(c);
    return code >= '0' && code < unsigned('0' + Base) ? int(code - '0') : -1;
}

// Appends one digit to value, in the direction of the sign; false when the
// result leaves T.
template <int Base, std::integral T>
constexpr bool appendDigit(T &value, int digit, bool negative) {
    if (negative) {
        if (value < (std::numeric_limits<T>::min() + digit) / Base)
            return false;
        value = T(value * Base - digit);
    } else {
        if (value > (std::numeric_limits<T>::max() - digit) / Base)
            return false;
        value = T(value * Base + digit);
    }
    return true;
}

template <std::integral T, int Base, typename Text>
std::optional<T> parseWhole(const Text &text, KsNumberSign sign) {
    const auto *data = text.data();
    const auto size = static_cast<std::size_t>(text.size());
    std::size_t at = 0;
    bool negative = false;
    if (sign == KsNumberSign::Allowed && size > 0) {
        const unsigned c = charCode(data[0]);
        if (c == '+' || c == '-') {
            negative = c == '-';
            if (negative && !std::is_signed_v<T>)
                return std::nullopt;
            at = 1;
        }
    }
    if (at == size)
        return std::nullopt;
    T value = 0;
    for (; at < size; ++at) {
        const int digit = digitValue<Base>(data[at]);
        if (digit < 0 || !appendDigit<Base>(value, digit, negative))
            return std::nullopt;
    }
    return value;
}

}  // namespace ks_checked_detail

// The digits at pos, as many as there are; pos is moved past them. No value
// (pos unchanged) when there is no digit or the number does not fit T.
template <std::integral T, typename Text, typename Index>
std::optional<T> ksReadDecimal(const Text &text, Index &pos) {
    const auto *data = text.data();
    const auto size = static_cast<std::size_t>(text.size());
    std::size_t at = static_cast<std::size_t>(pos);
    T value = 0;
    const std::size_t first = at;
    for (; at < size; ++at) {
        const int digit = ks_checked_detail::digitValue<10>(data[at]);
        if (digit < 0)
            break;
        if (!ks_checked_detail::appendDigit<10>(value, digit, false))
            return std::nullopt;
    }
    if (at == first)
        return std::nullopt;
    pos = static_cast<Index>(at);
    return value;
}

// The whole text as one decimal number of type T: digits only (with a sign
// when allowed), nothing before or after.
template <std::integral T, typename Text>
std::optional<T> ksParseDecimal(const Text &text, KsNumberSign sign = KsNumberSign::None) {
    return ks_checked_detail::parseWhole<T, 10>(text, sign);
}

// The same for octal digits (file modes).
template <std::integral T, typename Text>
std::optional<T> ksParseOctal(const Text &text) {
    return ks_checked_detail::parseWhole<T, 8>(text, KsNumberSign::None);
}

template <std::integral T>
std::optional<T> ksCheckedMul(T a, T b) {
    T out;
    if (__builtin_mul_overflow(a, b, &out))
        return std::nullopt;
    return out;
}

template <std::integral T>
std::optional<T> ksCheckedAdd(T a, T b) {
    T out;
    if (__builtin_add_overflow(a, b, &out))
        return std::nullopt;
    return out;
}

// An integer or a floating value of another type as T, when it fits; a
// fraction is dropped toward zero, as a cast does.
template <std::integral T, typename From>
requires std::is_arithmetic_v<From> std::optional<T> ksCheckedCast(From value) {
    if constexpr (std::is_floating_point_v<From>) {
        // The bounds as powers of two are exact in every floating type; the
        // largest value of T often is not.
        constexpr From upper = From(std::numeric_limits<T>::max() / 2 + 1) * From(2);
        constexpr From lower = std::is_signed_v<T> ? -upper : From(-1);
        if (!(value > lower && value < upper))
            return std::nullopt;  // also NaN
        return T(value);
    } else {
        T out;
        if (__builtin_add_overflow(value, From(0), &out))
            return std::nullopt;
        return out;
    }
}
