#include "text.h"

#include <limits>

namespace wendrel::text {

std::optional<char32_t> nextCodePoint(std::string_view s, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t length;
    char32_t cp;
    char32_t minimum;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1Fu, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0Fu, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07u, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() - i < length)
        return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    i += length;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

bool isUnicodeSpace(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Length in bytes of the UTF-8 sequence that ends just before `end`, or 0.
std::size_t lastSequenceLength(std::string_view s, std::size_t end)
{
    std::size_t start = end;
    while (start > 0 && end - start < 4) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80)
            return end - start;
    }
    return 0;
}

// The value of `c` as a digit of `base`, or -1. ASCII only, whatever the locale.
int digitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

bool isSupportedBase(int base)
{
    return base >= 2 && base <= 16;
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Plain ASCII runs are the common case: skip them byte by byte.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        if (!nextCodePoint(bytes, i))
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view s)
{
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        const auto cp = nextCodePoint(s, next);
        if (!cp || !isUnicodeSpace(*cp))
            break;
        begin = next;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const std::size_t length = lastSequenceLength(s, end);
        if (length == 0)
            break;
        std::size_t at = end - length;
        const auto cp = nextCodePoint(s, at);
        if (!cp || at != end || !isUnicodeSpace(*cp))
            break;
        end -= length;
    }
    return s.substr(begin, end - begin);
}

bool isDigitRun(std::string_view digits, int base)
{
    if (!isSupportedBase(base) || digits.empty())
        return false;
    for (const char c : digits) {
        if (digitValue(c, base) < 0)
            return false;
    }
    return true;
}

std::optional<std::int64_t> integerFromDigits(std::string_view digits, int base, bool negative)
{
    if (!isSupportedBase(base) || digits.empty())
        return std::nullopt;
    // The magnitude is accumulated unsigned, so that the most negative value, whose
    // magnitude is one more than the largest positive one, fits as well.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                + (negative ? 1u : 0u);
    const auto radix = static_cast<std::uint64_t>(base);
    std::uint64_t magnitude = 0;
    for (const char c : digits) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        const auto d = static_cast<std::uint64_t>(digit);
        // magnitude * radix + d <= limit, checked before it can wrap.
        if (magnitude > (limit - d) / radix)
            return std::nullopt;
        magnitude = magnitude * radix + d;
    }
    if (!negative)
        return static_cast<std::int64_t>(magnitude);
    // -(2^63) has no positive counterpart to negate.
    return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> parseInteger(std::string_view s)
{
    s = trimmed(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.starts_with("0x") || s.starts_with("0X")) {
        base = 16;
        s.remove_prefix(2);
    }
    return integerFromDigits(s, base, negative);
}

bool lessByUtf16(std::string_view a, std::string_view b)
{
    // Code points above U+FFFF become surrogate pairs starting at 0xD800, which sort
    // below U+E000..U+FFFF; everything else compares as in code point order.
    const auto unitKey = [](char32_t cp) -> char32_t {
        return cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp;
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const std::size_t ia = i;
        const std::size_t jb = j;
        const auto ca = nextCodePoint(a, i);
        const auto cb = nextCodePoint(b, j);
        if (!ca || !cb) // malformed input: fall back to byte order from here
            return a.substr(ia) < b.substr(jb);
        if (*ca == *cb)
            continue;
        const char32_t ka = unitKey(*ca);
        const char32_t kb = unitKey(*cb);
        if (ka != kb)
            return ka < kb;
        // Same high surrogate: the low surrogates order like the code points.
        return *ca < *cb;
    }
    return i == a.size() && j < b.size();
}

} // namespace wendrel::text
