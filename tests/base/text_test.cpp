/*
 * Tests the text functions through tables of cases: reading integers, validating UTF-8 and
 * ordering strings. The integer tests come in two layers: the first pins the arithmetic on bare
 * digits, which leaves sign, prefix and white space to the caller, and the second pins
 * parseInteger(), which accepts all three. The loops put the current case in a trace, so that a
 * failure tells which row it came from.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace wendrel;

// The digit arithmetic under every reader of integers. A run that is all digits but
// too large is still a run: the YAML reader keeps such a number as text instead of
// taking it for something else.
TEST(Text, readsARunOfDigitsInAnyBaseUpTo16WithOverflowDetected)
{
    struct Case {
        const char* name;
        std::string digits;
        int base;
        // Passed apart from the digits because it decides the range: 9223372036854775808 fits only
        // when negated.
        bool negative;
        bool isRun;
        // None both for digits that are no run and for a number that does not fit; isRun tells the
        // two apart.
        std::optional<std::int64_t> value;
    };
    // The rows at 2^64 and just past it would wrap to 0 and 1 in 64 bits, values that look in
    // range, so overflow has to be caught while digits are added. "a0" in base 11 is 10 * 11 + 0 =
    // 110. In the last two rows the digit would suit a wider set of bases, so it is the base that
    // must be refused.
    const Case cases[] = {
        {"decimal", "42", 10, false, true, 42},
        {"negated", "42", 10, true, true, -42},
        {"zero negated", "0", 10, true, true, 0},
        {"leading zeros", "00000000000000000000000123", 10, false, true, 123},
        {"INT64_MAX", "9223372036854775807", 10, false, true, INT64_MAX},
        {"one past INT64_MAX", "9223372036854775808", 10, false, true, std::nullopt},
        {"INT64_MIN", "9223372036854775808", 10, true, true, INT64_MIN},
        {"one past INT64_MIN", "9223372036854775809", 10, true, true, std::nullopt},
        {"2^64, which wraps to 0", "18446744073709551616", 10, false, true, std::nullopt},
        {"-(2^64 + 1), which wraps to -1", "18446744073709551617", 10, true, true, std::nullopt},
        {"far beyond", "99999999999999999999999999", 10, false, true, std::nullopt},
        {"hex INT64_MAX", "7fffffffffffffff", 16, false, true, INT64_MAX},
        {"hex one past INT64_MAX", "8000000000000000", 16, false, true, std::nullopt},
        {"hex INT64_MIN", "8000000000000000", 16, true, true, INT64_MIN},
        {"hex one past INT64_MIN", "8000000000000001", 16, true, true, std::nullopt},
        {"hex letters in either case", "FfaA", 16, false, true, 0xFFAA},
        {"octal", "777", 8, false, true, 0777},
        {"octal INT64_MAX", "777777777777777777777", 8, false, true, INT64_MAX},
        {"binary", "101", 2, false, true, 5},
        {"binary INT64_MIN", "1" + std::string(63, '0'), 2, true, true, INT64_MIN},
        {"base 11 takes a", "a0", 11, false, true, 110},
        {"base 11 stops before b", "b", 11, false, false, std::nullopt},
        {"8 is no octal digit", "18", 8, false, false, std::nullopt},
        {"2 is no binary digit", "102", 2, false, false, std::nullopt},
        {"a is no decimal digit", "1a", 10, false, false, std::nullopt},
        {"g is no hex digit", "1g", 16, false, false, std::nullopt},
        {"empty", "", 10, false, false, std::nullopt},
        {"empty negated", "", 10, true, false, std::nullopt},
        {"a sign is the caller's", "-1", 10, false, false, std::nullopt},
        {"a prefix is the caller's", "0x10", 16, false, false, std::nullopt},
        {"white space is the caller's", " 1", 10, false, false, std::nullopt},
        {"a bad digit after an overflow", "99999999999999999999x", 10, false, false, std::nullopt},
        {"Arabic-Indic digit three", "\xD9\xA3", 10, false, false, std::nullopt},
        {"base 1", "0", 1, false, false, std::nullopt},
        {"base 17", "g", 17, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::isDigitRun(c.digits, c.base), c.isRun);
        EXPECT_EQ(text::integerFromDigits(c.digits, c.base, c.negative), c.value);
    }
}

TEST(Text, parsesIntegersAsTheFileAndTheEditorDo)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // The sign comes before the prefix: "-0x10" is -16, but "0x-5" is refused. Hexadecimal is a
    // magnitude, not a bit pattern, so 0x8000000000000000 fits only with a "-". The literal with
    // the no-break space is split because a hex escape takes in every hex digit that follows, and
    // "42" would become part of it.
    const Case cases[] = {
        {"42", 42},
        {"  42\t\n", 42},
        {"\xC2\xA0" "42\xE3\x80\x80", 42}, // no-break space and ideographic space
        {"+42", 42},
        {"-42", -42},
        {"0x1f", 31},
        {"0X1F", 31},
        {"-0x10", -16},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"0x7fffffffffffffff", INT64_MAX},
        {"-0x8000000000000000", INT64_MIN},
        {"+0x10", 16},
        {"0xFfaA", 65450},
        {"-0", 0},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"0x8000000000000000", std::nullopt},
        {"18446744073709551616", std::nullopt}, // 2^64: 0 if it wrapped
        {"99999999999999999999", std::nullopt},
        {"0x-5", std::nullopt},
        {"- 5", std::nullopt},
        {"0x 5", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"80a", std::nullopt},
        {"8 0", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"--1", std::nullopt},
        {"0o17", std::nullopt},
        {"\xD9\xA3", std::nullopt}, // Arabic-Indic digit three
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::parseInteger(c.text), c.value);
    }
}

TEST(Text, validatesUtf8Strictly)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // Both overlong rows carry the bits of "/", 0x2F, in more bytes than it needs. The surrogate
    // row encodes U+D800, and F4 90 80 80 is U+110000, one past the last code point. The NUL row
    // gives its length, as a string built from the bare literal would end at "a".
    const Case cases[] = {
        {"ascii", "plain", true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"latin-1 e acute", "caf\xE9", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated", "\xE2\x82", false},
        {"stray continuation", "\x80", false},
        {"NUL is valid", std::string("a\0b", 3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::isValidUtf8(c.bytes), c.valid);
    }
}

TEST(Text, ordersByUtf16CodeUnits)
{
    // The two non-ASCII keys tell this order from a sort by bytes or code points. U+1F600 starts
    // with the unit D83D in UTF-16 and so comes before U+FF41, although its first UTF-8 byte, F0,
    // is greater than EF. "PAT" and "PATH" check that a prefix comes first, as does the empty key.
    std::vector<std::string> keys = {"lang", "\xEF\xBD\x81", "PATH", "\xF0\x9F\x98\x80", "PAT", "", "_"};
    std::ranges::sort(keys, text::lessByUtf16);
    const std::vector<std::string> expected = {"", "PAT", "PATH", "_", "lang", "\xF0\x9F\x98\x80", "\xEF\xBD\x81"};
    EXPECT_EQ(keys, expected);
}
