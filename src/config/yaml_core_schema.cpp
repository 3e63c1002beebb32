/*
 * Turns the characters of a YAML scalar into a typed value by matching them against fixed
 * spellings and number grammars. An untagged scalar is tried as null, boolean, integer and float
 * in that order, and becomes text when none fits. A tagged one is tried only as the type its tag
 * names, and a mismatch is an error instead of text. Both routes share the same small matchers,
 * which keep no state, so a change to one matcher alters both.
 */
#include "yaml_core_schema.h"

#include "base/text.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace wendrel::yaml {
namespace {

// A plain scalar in one of the core schema's integer forms, and whether its value
// fits 64 bits.
struct IntegerScalar {
    bool matches = false;
    // Empty while matches is true means an integer too big for 64 bits: plainScalar then keeps the
    // text, taggedScalar reports an error.
    std::optional<std::int64_t> value = {};
};

IntegerScalar integerScalar(std::string_view s)
{
    // Only the 0o prefix selects octal, so a leading zero changes nothing: "010" is read in base
    // 10.
    int base = 10;
    std::string_view digits = s;
    bool negative = false;
    // A prefix and a sign exclude each other. "-0x1F" takes the sign branch, which leaves "0x1F"
    // to be checked as decimal digits, so it is no integer and ends up as text.
    if (s.starts_with("0x") || s.starts_with("0o")) {
        base = s[1] == 'x' ? 16 : 8;
        digits.remove_prefix(2);
    } else if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        digits.remove_prefix(1);
    }
    if (!text::isDigitRun(digits, base))
        return {};
    return {.matches = true, .value = text::integerFromDigits(digits, base, negative)};
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool looksLikeFloat(std::string_view s)
{
    std::size_t i = 0;
    // Returns the index after the digits that start at `at`, or `at` itself when there are none;
    // callers compare the two to demand at least one digit.
    const auto digitsFrom = [&](std::size_t at) {
        std::size_t end = at;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9')
            ++end;
        return end;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // With no digit before the point, one must follow it: ".5" passes and "." fails. In the other
    // branch the fraction may be empty, so "1." passes.
    if (i < s.size() && s[i] == '.') {
        const std::size_t end = digitsFrom(i + 1);
        if (end == i + 1)
            return false;
        i = end;
    } else {
        const std::size_t end = digitsFrom(i);
        if (end == i)
            return false;
        i = end;
        if (i < s.size() && s[i] == '.')
            i = digitsFrom(i + 1);
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        const std::size_t end = digitsFrom(i);
        if (end == i)
            return false;
        i = end;
    }
    // Anything left over refuses the whole scalar: "1.2.3" stops at index 3 of 5 and stays text.
    return i == s.size();
}

std::optional<AnyValue> floatScalar(std::string_view s)
{
    // Not-a-number takes no sign, so this compares all of s: "+.nan" is no float.
    if (s == ".nan" || s == ".NaN" || s == ".NAN")
        return AnyValue::real(std::numeric_limits<double>::quiet_NaN());
    std::string_view unsignedPart = s;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        unsignedPart.remove_prefix(1);
    }
    if (unsignedPart == ".inf" || unsignedPart == ".Inf" || unsignedPart == ".INF") {
        const double inf = std::numeric_limits<double>::infinity();
        return AnyValue::real(negative ? -inf : inf);
    }
    // Keeps out words from_chars would accept, such as "inf" and "nan", and guarantees that s is
    // not empty before s.front() is read.
    if (!looksLikeFloat(s))
        return std::nullopt;
    // from_chars takes no leading '+'.
    const std::string_view parsed = s.front() == '+' ? s.substr(1) : s;
    double value = 0;
    const auto result = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large: infinity, as every YAML library reads 1e400; too small: zero.
        const bool huge = parsed.find_first_of("eE") != std::string_view::npos
            && parsed[parsed.find_first_of("eE") + 1] != '-';
        const double magnitude = huge ? std::numeric_limits<double>::infinity() : 0.0;
        return AnyValue::real(negative ? -magnitude : magnitude);
    }
    if (result.ec != std::errc() || result.ptr != parsed.data() + parsed.size())
        return std::nullopt;
    return AnyValue::real(value);
}

bool isNull(std::string_view s)
{
    return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> booleanScalar(std::string_view s)
{
    if (s == "true" || s == "True" || s == "TRUE")
        return true;
    if (s == "false" || s == "False" || s == "FALSE")
        return false;
    return std::nullopt;
}

} // namespace

AnyValue plainScalar(std::string_view s)
{
    // Must come first: it catches the empty scalar, on which s.front() below would be undefined.
    if (isNull(s))
        return AnyValue();
    if (const auto boolean = booleanScalar(s))
        return AnyValue::boolean(*boolean);
    const char first = s.front();
    // Every integer and float form starts with one of these characters, so ordinary words skip
    // both number matchers.
    if ((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.') {
        // Integers go before floats because the float grammar matches them too: "12" would
        // otherwise become 12.0.
        if (const IntegerScalar integer = integerScalar(s); integer.matches) {
            // An integer beyond 64 bits stays text: as a real number it would lose digits.
            return integer.value ? AnyValue::integer(*integer.value) : AnyValue::text(std::string(s));
        }
        if (auto real = floatScalar(s))
            return std::move(*real);
    }
    return AnyValue::text(std::string(s));
}

CoreTag coreTag(std::string_view tag)
{
    constexpr std::string_view prefix = "tag:yaml.org,2002:";
    // Expects the tag in its resolved form: "tag:yaml.org,2002:int" leaves "int", while a local
    // tag such as "!port" is `other`.
    if (!tag.starts_with(prefix))
        return CoreTag::other;
    const std::string_view name = tag.substr(prefix.size());
    if (name == "str")
        return CoreTag::str;
    if (name == "int")
        return CoreTag::integer;
    if (name == "float")
        return CoreTag::real;
    if (name == "bool")
        return CoreTag::boolean;
    if (name == "null")
        return CoreTag::null;
    if (name == "map")
        return CoreTag::map;
    if (name == "seq")
        return CoreTag::seq;
    return CoreTag::other;
}

std::string_view shortName(CoreTag tag)
{
    switch (tag) {
    case CoreTag::str: return "!!str";
    case CoreTag::integer: return "!!int";
    case CoreTag::real: return "!!float";
    case CoreTag::boolean: return "!!bool";
    case CoreTag::null: return "!!null";
    case CoreTag::map: return "!!map";
    case CoreTag::seq: return "!!seq";
    case CoreTag::other: break;
    }
    return "a tag";
}

std::expected<AnyValue, std::string> taggedScalar(CoreTag tag, std::string_view s)
{
    switch (tag) {
    case CoreTag::str:
        // No null check here, so an empty scalar tagged !!str is an empty text, not null.
        return AnyValue::text(std::string(s));
    case CoreTag::integer: {
        const IntegerScalar integer = integerScalar(s);
        if (!integer.matches)
            return std::unexpected("A !!int scalar holds an integer: decimal, 0o octal or 0x hex.");
        if (!integer.value)
            return std::unexpected("This !!int does not fit 64 bits.");
        return AnyValue::integer(*integer.value);
    }
    case CoreTag::real:
        // floatScalar takes integers in decimal too, as the core schema's float does.
        if (auto real = floatScalar(s))
            return std::move(*real);
        return std::unexpected("A !!float scalar holds a number, .inf or .nan.");
    case CoreTag::boolean:
        if (const auto boolean = booleanScalar(s))
            return AnyValue::boolean(*boolean);
        return std::unexpected("A !!bool scalar holds true or false.");
    case CoreTag::null:
        if (isNull(s))
            return AnyValue();
        return std::unexpected("A !!null scalar holds null, ~ or nothing.");
    case CoreTag::map:
    case CoreTag::seq:
    // The reader handles `other` before calling, so the message below is worded for !!map and
    // !!seq.
    case CoreTag::other:
        break;
    }
    return std::unexpected(std::string(shortName(tag)) + " is the tag of a collection, not of a scalar.");
}

} // namespace wendrel::yaml
