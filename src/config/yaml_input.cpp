#include "yaml_input.h"

#include "base/text.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace wendrel::yaml {
namespace {

// The characters YAML 1.1 breaks lines at and YAML 1.2 does not.
constexpr std::array<char32_t, 3> lineBreaksOfYaml11 = {0x85, 0x2028, 0x2029};

// Stand-ins come from the private-use planes 15 and 16, whose UTF-8 forms all begin
// with 0xF3 or 0xF4. Their last two code points are noncharacters and left out.
constexpr char32_t firstPrivate = 0xF0000;
constexpr char32_t lastPrivate = 0x10FFFD;

bool isPrintable(char32_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x85
        || (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

struct Refusal {
    std::size_t offset;
    std::string message;
};

// Checks the whole text; says where the first fault is, whether the text holds one
// of the YAML 1.1 line breaks, and where it holds U+FEFF (by character index).
std::optional<Refusal> findFault(std::string_view text, bool& holdsYaml11Breaks,
                                 std::vector<std::size_t>& byteOrderMarks)
{
    std::size_t i = 0;
    std::size_t characters = 0; // before asciiFrom; the ASCII run from there is added at its end
    std::size_t asciiFrom = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\r' || byte == '\t') {
            ++i;
            continue;
        }
        characters += i - asciiFrom;
        const std::size_t start = i;
        const auto cp = text::nextCodePoint(text, i);
        asciiFrom = i;
        ++characters;
        char message[64];
        if (!cp) {
            std::snprintf(message, sizeof message, "Invalid UTF-8 byte 0x%02X.", byte);
            return Refusal{start, message};
        }
        if (!isPrintable(*cp)) {
            std::snprintf(message, sizeof message, "Character U+%04X is not allowed in YAML.",
                          static_cast<unsigned>(*cp));
            return Refusal{start, message};
        }
        if (*cp == 0x85 || *cp == 0x2028 || *cp == 0x2029)
            holdsYaml11Breaks = true;
        else if (*cp == 0xFEFF)
            byteOrderMarks.push_back(characters - 1);
    }
    return std::nullopt;
}

// Line and column of a byte offset, both from 1, columns in characters; lines end at
// a line feed, a carriage return, or the two together.
std::pair<int, int> positionOf(std::string_view text, std::size_t offset)
{
    int line = 1;
    int column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n' || (byte == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (byte != '\r' && (byte & 0xC0) != 0x80) {
            ++column; // a continuation byte is part of the character before it
        }
    }
    return {line, column};
}

// The first three private-use characters that no scalar can hold already: neither
// written in the text nor named by a \U escape anywhere in it (which may or may not
// sit inside double quotes; counting them all is on the safe side).
std::optional<std::array<char32_t, 3>> unusedStandIns(std::string_view text)
{
    std::vector<bool> used(lastPrivate - firstPrivate + 1);
    const auto mark = [&](char32_t cp) {
        if (cp >= firstPrivate && cp <= lastPrivate)
            used[cp - firstPrivate] = true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0xF3 || byte == 0xF4) {
            std::size_t at = i;
            if (const auto cp = text::nextCodePoint(text, at))
                mark(*cp);
        } else if (byte == '\\' && i + 9 < text.size() && text[i + 1] == 'U') {
            // Eight hex digits fit 32 bits, so the cast keeps the value.
            if (const auto cp = text::integerFromDigits(text.substr(i + 2, 8), 16, false))
                mark(static_cast<char32_t>(*cp));
        }
    }
    std::array<char32_t, 3> standIns{};
    std::size_t found = 0;
    for (char32_t cp = firstPrivate; cp <= lastPrivate && found < standIns.size(); ++cp) {
        if (!used[cp - firstPrivate])
            standIns[found++] = cp;
    }
    if (found < standIns.size())
        return std::nullopt;
    return standIns;
}

} // namespace

std::expected<ParserInput, ConfigError> ParserInput::prepare(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    bool holdsYaml11Breaks = false;
    std::vector<std::size_t> byteOrderMarks;
    if (const auto fault = findFault(text, holdsYaml11Breaks, byteOrderMarks)) {
        const auto [line, column] = positionOf(text, fault->offset);
        return std::unexpected(ConfigError{.kind = ConfigError::Kind::yaml,
                                           .message = fault->message,
                                           .line = line,
                                           .column = column});
    }
    ParserInput input(text);
    input.m_laterByteOrderMarks = std::move(byteOrderMarks);
    const std::size_t lastLine = text.find_last_of("\n\r") + 1; // 0 when there is one line
    const bool needsLastBreak = lastLine < text.size() && text.find_first_not_of(' ', lastLine) == std::string_view::npos;
    if (!holdsYaml11Breaks && !needsLastBreak)
        return input;

    input.m_copied = true;
    input.m_copy.reserve(text.size() + (holdsYaml11Breaks ? text.size() / 8 : 1));
    if (!holdsYaml11Breaks) {
        input.m_copy = text;
    } else {
        const auto standIns = unusedStandIns(text);
        if (!standIns)
            return std::unexpected(ConfigError{
                .kind = ConfigError::Kind::yaml,
                .message = "Too many private-use characters in a text that holds NEL, U+2028 or U+2029.",
                .line = 1,
                .column = 1});
        input.m_replaced = true;
        input.m_standIns = *standIns;
        std::size_t i = 0;
        while (i < text.size()) {
            if (static_cast<unsigned char>(text[i]) < 0x80) {
                input.m_copy += text[i++];
                continue;
            }
            const std::size_t start = i;
            const char32_t cp = *text::nextCodePoint(text, i); // checked above
            std::size_t which = 0;
            while (which < lineBreaksOfYaml11.size() && lineBreaksOfYaml11[which] != cp)
                ++which;
            if (which < lineBreaksOfYaml11.size())
                text::appendUtf8(input.m_copy, input.m_standIns[which]);
            else
                input.m_copy.append(text.substr(start, i - start));
        }
    }
    if (needsLastBreak)
        input.m_copy += '\n';
    return input;
}

std::string ParserInput::restore(std::string_view parsed) const
{
    if (!m_replaced || parsed.find_first_of("\xF3\xF4") == std::string_view::npos)
        return std::string(parsed);
    std::string out;
    out.reserve(parsed.size());
    std::size_t i = 0;
    while (i < parsed.size()) {
        const std::size_t start = i;
        const auto cp = text::nextCodePoint(parsed, i);
        if (!cp) { // the parser delivers UTF-8; keep whatever else as it is
            out += parsed[i++];
            continue;
        }
        std::size_t which = 0;
        while (which < m_standIns.size() && m_standIns[which] != *cp)
            ++which;
        if (which < m_standIns.size())
            text::appendUtf8(out, lineBreaksOfYaml11[which]);
        else
            out.append(parsed.substr(start, i - start));
    }
    return out;
}

} // namespace wendrel::yaml
