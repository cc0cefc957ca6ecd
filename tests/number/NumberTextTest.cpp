// Numbers read from text: one rule for whole and decimal numbers, their ranges, and the one
// wording of what a number must be.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "ofNumberText.h"

namespace {

// Runs tables of text through the number readers and checks the verdict, the value, and that a
// refused text leaves the output variable as it was. ofReadNumber takes a range and says how a
// text failed, while ofParseNumber takes only text and output and answers yes or no. The later
// tests cover the wording of a wanted range and the reading of WIDTHxHEIGHT, where both sides must
// be whole numbers within a maximum.
TEST(NumberText, WholeNumbersArePlainDecimalDigitsInTheirRange) {
    struct Row {
        const char* text;
        // Form and range are separate verdicts. The long rows of nines fit no built-in integer,
        // yet they are well-formed and so count as ABOVE or BELOW, not as garbage.
        ofNumberRead read;
        int value;
    } rows[] = {
        {"0", ofNumberRead::OK, 0},
        {"42", ofNumberRead::OK, 42},
        {"-7", ofNumberRead::OK, -7},
        {"007", ofNumberRead::OK, 7},
        {"100", ofNumberRead::OK, 100},
        {"101", ofNumberRead::ABOVE, 0},
        {"-101", ofNumberRead::BELOW, 0},
        {"99999999999999999999999", ofNumberRead::ABOVE, 0},
        {"-99999999999999999999999", ofNumberRead::BELOW, 0},
        // Garbage: refused, whatever C's readers make of it.
        {"", ofNumberRead::NOT_A_NUMBER, 0},
        {"-", ofNumberRead::NOT_A_NUMBER, 0},
        {"-0", ofNumberRead::NOT_A_NUMBER, 0},
        {"+5", ofNumberRead::NOT_A_NUMBER, 0},
        {" 5", ofNumberRead::NOT_A_NUMBER, 0},
        {"\t5", ofNumberRead::NOT_A_NUMBER, 0},
        {"5 ", ofNumberRead::NOT_A_NUMBER, 0},
        {"5\n", ofNumberRead::NOT_A_NUMBER, 0},
        {"12abc", ofNumberRead::NOT_A_NUMBER, 0},
        {"1.5", ofNumberRead::NOT_A_NUMBER, 0},
        {"1e2", ofNumberRead::NOT_A_NUMBER, 0},
        {"0x10", ofNumberRead::NOT_A_NUMBER, 0},
        {"--5", ofNumberRead::NOT_A_NUMBER, 0},
        {"five", ofNumberRead::NOT_A_NUMBER, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("\"") + row.text + "\"");
        // Lies outside -100 to 100, so no accepted row could produce it and any write on refusal
        // shows.
        int value = 12345;
        EXPECT_EQ(ofReadNumber(row.text, -100, 100, &value), row.read);
        EXPECT_EQ(value, row.read == ofNumberRead::OK ? row.value : 12345) << "set only when read";
    }
    // The type's own limits, and past them.
    long long wide = 0;
    // Must be exact to the last digit; a reader that went through double would round this to 2^63.
    EXPECT_TRUE(ofParseNumber("9223372036854775807", &wide));
    EXPECT_EQ(wide, LLONG_MAX);
    int narrow = 0;
    // One more than the largest 32-bit int, so it must be caught before it is narrowed.
    EXPECT_EQ(ofReadNumber("2147483648", INT_MIN, INT_MAX, &narrow), ofNumberRead::ABOVE);
    unsigned long count = 0;
    // For an unsigned type a minus sign is bad form, not BELOW. C's strtoul would accept it and
    // wrap to a huge value.
    EXPECT_EQ(ofReadNumber("-1", 0ul, 10ul, &count), ofNumberRead::NOT_A_NUMBER);
}

TEST(NumberText, DecimalNumbersAreFiniteAndPlainAndATinyOneIsZero) {
    struct Row {
        const char* text;
        // Magnitude is treated differently at the two ends: 1e-400 is too small for a double and
        // reads as 0, while 1e400 is too large and is ABOVE.
        ofNumberRead read;
        double value;
    } rows[] = {
        {"0", ofNumberRead::OK, 0},
        {"2.5", ofNumberRead::OK, 2.5},
        {"-2.5", ofNumberRead::OK, -2.5},
        {".5", ofNumberRead::OK, 0.5},
        {"5.", ofNumberRead::OK, 5},
        {"1e1", ofNumberRead::OK, 10},
        {"1E+1", ofNumberRead::OK, 10},
        {"25e-1", ofNumberRead::OK, 2.5},
        {"1e-400", ofNumberRead::OK, 0},
        {"10.5", ofNumberRead::ABOVE, 0},
        {"-10.5", ofNumberRead::BELOW, 0},
        {"1e400", ofNumberRead::ABOVE, 0},
        {"-1e400", ofNumberRead::BELOW, 0},
        {"", ofNumberRead::NOT_A_NUMBER, 0},
        {".", ofNumberRead::NOT_A_NUMBER, 0},
        {"-", ofNumberRead::NOT_A_NUMBER, 0},
        {"+1", ofNumberRead::NOT_A_NUMBER, 0},
        {" 1", ofNumberRead::NOT_A_NUMBER, 0},
        {"1 ", ofNumberRead::NOT_A_NUMBER, 0},
        {"\t1", ofNumberRead::NOT_A_NUMBER, 0},
        {"1,5", ofNumberRead::NOT_A_NUMBER, 0},
        {"1e", ofNumberRead::NOT_A_NUMBER, 0},
        {"0x1p1", ofNumberRead::NOT_A_NUMBER, 0},
        {"nan", ofNumberRead::NOT_A_NUMBER, 0},
        {"inf", ofNumberRead::NOT_A_NUMBER, 0},
        {"-infinity", ofNumberRead::NOT_A_NUMBER, 0},
        {"2.5s", ofNumberRead::NOT_A_NUMBER, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("\"") + row.text + "\"");
        double value = 12345;
        EXPECT_EQ(ofReadNumber(row.text, -10.0, 10.0, &value), row.read);
        // Exact comparison works because the accepted values, such as 2.5 and 0.5, have exact
        // binary forms.
        EXPECT_EQ(value, row.read == ofNumberRead::OK ? row.value : 12345);
    }
    // A float reads as C's strtof does: the nearest float, a tiny one 0 of its sign, one past
    // the type's largest refused.
    float f = 1;
    EXPECT_TRUE(ofParseNumber("0.1", &f));
    EXPECT_EQ(f, 0.1f);
    // Below the smallest normal float, about 1.18e-38, but still held as a subnormal, so it must
    // not be flushed to zero.
    EXPECT_TRUE(ofParseNumber("1e-40", &f));
    EXPECT_EQ(f, 1e-40f);
    EXPECT_TRUE(ofParseNumber("-1e-50", &f));
    EXPECT_EQ(f, 0.0f);
    // Needed because -0.0f compares equal to 0.0f, so the line above cannot see the sign.
    EXPECT_TRUE(std::signbit(f));
    // The same underflow without an exponent: smallness is judged by value, not by how it is
    // written.
    EXPECT_TRUE(ofParseNumber("0.00000000000000000000000000000000000000000000000000001", &f));
    EXPECT_EQ(f, 0.0f);
    // A double holds 1e50 easily, so the limit applied has to be that of float, about 3.4e38.
    EXPECT_FALSE(ofParseNumber("1e50", &f));
    EXPECT_FALSE(ofParseNumber("-1e50", &f));
}

TEST(NumberText, OneWordingForWhatANumberMustBe) {
    EXPECT_EQ(ofNumberWanted("a whole number", 1, 256), "a whole number, 1 to 256");
    // An upper bound equal to the type's largest value is no real limit, so the text says "or
    // more" instead of printing it.
    EXPECT_EQ(ofNumberWanted("a device number", 0, INT_MAX), "a device number, 0 or more");
    EXPECT_EQ(ofNumberWanted("a whole number", 1L, LONG_MAX), "a whole number, 1 or more");
    // Decimals are written without trailing zeros: 8.0f becomes 8.
    EXPECT_EQ(ofNumberWanted("a number", 0.25f, 8.0f), "a number, 0.25 to 8");
    EXPECT_EQ(ofNumberWanted("seconds", 0.0, 10.0), "seconds, 0 to 10");
    EXPECT_EQ(ofSizeWanted(3840, 2160), "WIDTHxHEIGHT from 1x1 to 3840x2160");
}

TEST(NumberText, SizesAreTwoWholeNumbersJoinedByALowerCaseX) {
    struct Row {
        const char* text;
        // Zero can mark a refused row because no valid size has a zero side; "0x384" is itself
        // refused. 3841x2160 exceeds the maximum width by one.
        int width, height; // 0: refused
    } rows[] = {
        {"512x384", 512, 384}, {"1x1", 1, 1}, {"3840x2160", 3840, 2160}, {"0x384", 0, 0},
        {"3841x2160", 0, 0},   {"512X384", 0, 0}, {"512", 0, 0}, {"512x", 0, 0}, {"x384", 0, 0},
        {"512x384x2", 0, 0},   {"512 x 384", 0, 0}, {"512x\t384", 0, 0}, {"+512x384", 0, 0},
        {"-512x384", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        int width = -1, height = -1;
        // The expected verdict comes from the width column, and both results are compared only
        // when the text was accepted.
        EXPECT_EQ(ofParseSize(row.text, 3840, 2160, &width, &height), row.width != 0);
        if (row.width != 0) {
            EXPECT_EQ(width, row.width);
            EXPECT_EQ(height, row.height);
        }
    }
}

} // namespace
