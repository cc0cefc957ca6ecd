/*
 * Converts numbers to and from text with to_chars and from_chars, which ignore the locale.
 * ofReadNumber picks the whole or the decimal reader by type; both check the form first, then the
 * range, and write the result only on success. The templates are defined here and instantiated at
 * the end for a fixed set of types. ofParseSize applies the same rules to each half of a size.
 */
#include "ofNumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

template <class T> std::string numberText(T v) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, v);
    return std::string(text, result.ptr);
}

template <class T> ofNumberRead readWhole(std::string_view text, T min, T max, T* value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const bool negative = !text.empty() && text[0] == '-';
    // from_chars takes a leading '-' itself; a '-' must come before a digit.
    if (text.size() < size_t(negative ? 2 : 1) || !isDigit(text[negative ? 1 : 0])) return ofNumberRead::NOT_A_NUMBER;
    T v{};
    const auto result = std::from_chars(begin, end, v);
    // This comes before the overflow test because from_chars consumes all the digits even when the
    // value does not fit: for an int, "99999999999" is ABOVE but "99999999999x" is NOT_A_NUMBER.
    // An unsigned type does not accept the '-', so "-5" stops here as well.
    if (result.ptr != end) return ofNumberRead::NOT_A_NUMBER;
    if (result.ec == std::errc::result_out_of_range) return negative ? ofNumberRead::BELOW : ofNumberRead::ABOVE;
    if (result.ec != std::errc() || (negative && v == 0)) return ofNumberRead::NOT_A_NUMBER;
    if (v < min) return ofNumberRead::BELOW;
    if (v > max) return ofNumberRead::ABOVE;
    *value = v;
    return ofNumberRead::OK;
}

template <class T> ofNumberRead readDecimal(std::string_view text, T min, T max, T* value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const bool negative = !text.empty() && text[0] == '-';
    const size_t first = negative ? 1 : 0;
    // A digit or a '.' first: neither "inf" nor "nan" is a number here.
    if (text.size() <= first || !(isDigit(text[first]) || text[first] == '.')) return ofNumberRead::NOT_A_NUMBER;
    T v{};
    const auto result = std::from_chars(begin, end, v, std::chars_format::general);
    if (result.ptr != end) return ofNumberRead::NOT_A_NUMBER;
    if (result.ec == std::errc::result_out_of_range) {
        // Too small for the type (a negative exponent, or no whole part) is 0, as C reads it;
        // too large is out of every range.
        const size_t exponent = text.find_first_of("eE");
        const std::string_view whole = text.substr(first, std::min(text.find('.'), exponent) - first);
        // "1e-400" has a '-' after the exponent and is tiny; "1e400" is not. Without an exponent,
        // a whole part that is empty or all zeros means tiny. The index is valid because
        // from_chars has already accepted the complete exponent.
        const bool tiny = exponent != std::string_view::npos ? text[exponent + 1] == '-'
                                                              : whole.find_first_not_of('0') == std::string_view::npos;
        if (!tiny) return negative ? ofNumberRead::BELOW : ofNumberRead::ABOVE;
        // The zero still goes through the range check, so with a min of 1 the answer is BELOW.
        v = negative ? -T(0) : T(0);
    } else if (result.ec != std::errc() || !std::isfinite(v)) {
        return ofNumberRead::NOT_A_NUMBER;
    }
    if (v < min) return ofNumberRead::BELOW;
    if (v > max) return ofNumberRead::ABOVE;
    *value = v;
    return ofNumberRead::OK;
}

} // namespace

template <class T> ofNumberRead ofReadNumber(std::string_view text, T min, T max, T* value) {
    // The branch must be chosen at compile time: from_chars has no chars_format overload for whole
    // numbers, so readDecimal would not compile for them.
    if constexpr (std::is_floating_point_v<T>) return readDecimal(text, min, max, value);
    else return readWhole(text, min, max, value);
}

template <class T> std::string ofNumberWanted(const std::string& what, T min, T max) {
    if (max == std::numeric_limits<T>::max()) return what + ", " + numberText(min) + " or more";
    return what + ", " + numberText(min) + " to " + numberText(max);
}

bool ofParseSize(std::string_view text, int maxWidth, int maxHeight, int* width, int* height) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    int w = 0, h = 0;
    // Only the first 'x' splits, so "640x480x2" fails on "480x2". Both halves are read into
    // locals, which leaves the caller's width untouched when the height is bad.
    if (!ofParseNumber(text.substr(0, x), 1, maxWidth, &w) || !ofParseNumber(text.substr(x + 1), 1, maxHeight, &h))
        return false;
    *width = w;
    *height = h;
    return true;
}

std::string ofSizeWanted(int maxWidth, int maxHeight) {
    return "WIDTHxHEIGHT from 1x1 to " + std::to_string(maxWidth) + "x" + std::to_string(maxHeight);
}

// Callers see only the declarations in the header, so a type without a line here compiles but does
// not link.
#define OF_NUMBER_TEXT(T)                                                                          \
    template ofNumberRead ofReadNumber<T>(std::string_view, T, T, T*);                             \
    template std::string ofNumberWanted<T>(const std::string&, T, T);
OF_NUMBER_TEXT(int)
OF_NUMBER_TEXT(long)
OF_NUMBER_TEXT(long long)
OF_NUMBER_TEXT(unsigned)
OF_NUMBER_TEXT(unsigned long)
OF_NUMBER_TEXT(float)
OF_NUMBER_TEXT(double)
#undef OF_NUMBER_TEXT
