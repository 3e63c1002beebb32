#include "base/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace wendrel;

TEST(Text, parsesIntegersAsTheFileAndTheEditorDo)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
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
    std::vector<std::string> keys = {"lang", "\xEF\xBD\x81", "PATH", "\xF0\x9F\x98\x80", "PAT", "", "_"};
    std::ranges::sort(keys, text::lessByUtf16);
    const std::vector<std::string> expected = {"", "PAT", "PATH", "_", "lang", "\xF0\x9F\x98\x80", "\xEF\xBD\x81"};
    EXPECT_EQ(keys, expected);
}
