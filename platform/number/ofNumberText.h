#pragma once
// Numbers read from text, by one rule for every reader: the whole text is the number, written
// in plain decimal: digits, after a '-' for a negative one; a decimal number may also have a
// '.' and an exponent ("2.5", ".5", "1e-3"). Nothing else: no blanks, no '+', no hexadecimal,
// no NaN or infinity, no "-0" for a whole number. A decimal too small for its type is 0 (as C
// reads it); one too large is outside every range.
#include <limits>
#include <string>
#include <string_view>

enum class ofNumberRead {
    OK,
    NOT_A_NUMBER,
    BELOW, // a number, less than the least allowed
    ABOVE, // a number, more than the most allowed
};

// A whole number (int, long, long long, unsigned) or a decimal number (float, double) in
// [min, max]; *value is set only when OK.
template <class T> ofNumberRead ofReadNumber(std::string_view text, T min, T max, T* value);

template <class T> bool ofParseNumber(std::string_view text, T min, T max, T* value) {
    return ofReadNumber(text, min, max, value) == ofNumberRead::OK;
}
// Any number the type holds (a decimal: any finite one).
template <class T> bool ofParseNumber(std::string_view text, T* value) {
    return ofParseNumber(text, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(), value);
}

// The one wording of what a number must be, for messages: what it is and its range, such as
// "a whole number, 1 to 256", "a device number, 0 or more" (`max` the type's largest).
template <class T> std::string ofNumberWanted(const std::string& what, T min, T max);

// "WxH": two whole numbers, 1x1 up to maxWidth x maxHeight, and the wording of what it must be.
bool ofParseSize(std::string_view text, int maxWidth, int maxHeight, int* width, int* height);
std::string ofSizeWanted(int maxWidth, int maxHeight);
