#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text helpers shared by the layers: strict UTF-8, Unicode white space, and the one
// way integers are read from text (the file reader, the YAML core schema and the
// editor's number fields must agree on it).
namespace wendrel::text {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// Decodes the UTF-8 sequence that starts at `at` and moves `at` past it; gives
// nothing, and leaves `at` where it was, when the bytes there are malformed.
std::optional<char32_t> nextCodePoint(std::string_view s, std::size_t& at);

// Appends the UTF-8 form of `cp`, which must be a Unicode scalar value.
void appendUtf8(std::string& out, char32_t cp);

// `s` without Unicode white space at either end.
std::string_view trimmed(std::string_view s);

// Whether `digits` is a non-empty run of digits of `base` (2 to 16; ASCII digits and
// letters in either case), whatever their value. Telling the form of an integer from
// whether its value fits is what lets the YAML reader keep an integer beyond 64 bits
// as text.
bool isDigitRun(std::string_view digits, int base);

// The value of `digits`, a run of digits of `base` as isDigitRun() takes them, negated
// when `negative`. Gives nothing when `digits` is not such a run (a sign, a prefix or
// white space included: callers take those off, each by its own rules), when `base`
// is outside 2..16, or when the value does not fit a signed 64-bit integer; -2^63 fits.
std::optional<std::int64_t> integerFromDigits(std::string_view digits, int base, bool negative);

// Reads an integer: white space at both ends ignored, an optional + or - sign, then
// decimal digits or 0x/0X and hexadecimal digits. The value must fit a signed 64-bit
// integer; anything else gives no value.
std::optional<std::int64_t> parseInteger(std::string_view s);

// Orders UTF-8 texts by their UTF-16 code units, as the file's environment is sorted.
// Differs from byte order only for characters above U+FFFF, which sort before
// U+E000..U+FFFF in UTF-16.
bool lessByUtf16(std::string_view a, std::string_view b);

} // namespace wendrel::text
