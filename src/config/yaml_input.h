#pragma once

#include "config_error.h"

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace wendrel::yaml {

// The text as the YAML parser is given it, checked first.
//
// YAML allows only printable characters. The parser would stop at some forbidden
// ones with a position of its own and read others, so every text is checked here
// first: malformed UTF-8 and every forbidden character (C0 controls but tab, line
// feed and carriage return; DEL; C1 controls but NEL; U+FFFE, U+FFFF) fail with
// their line and column, counted in characters as the parser counts them.
//
// libyaml reads YAML 1.1 syntax, where NEL (U+0085), LINE SEPARATOR (U+2028) and
// PARAGRAPH SEPARATOR (U+2029) break lines: it would fold them inside quotes, end a
// plain scalar at them and count lines differently. In YAML 1.2 they are ordinary
// characters, and our own writer puts U+2028 and U+2029 into quoted texts as they
// are. So a text that holds them is handed to the parser with each of the three
// replaced by a private-use character that the text does not hold, and `restore`
// turns the parser's scalars back.
//
// libyaml also drops the last line of a text when that line holds only spaces and
// no line break, where YAML 1.2 keeps it in a block scalar ("|\n  x\n   " is
// "x\n \n"). Such a line gets its line break, which changes nothing anywhere else.
//
// A byte-order mark as the first character is not handed to the parser at all, so
// that the parser, the syntax guard and every position here count the same
// characters (libyaml would step over it without counting it, and the guard would
// look one character off). Every later U+FEFF is listed: YAML 1.2 allows it only
// inside quotes, where libyaml keeps it too, while libyaml skips one at the start
// of a line and keeps one inside plain and block scalars as text, both of which
// 1.2 refuses. Which of them stand inside quotes only the parser's events tell.
class ParserInput {
public:
    [[nodiscard]] static std::expected<ParserInput, ConfigError> prepare(std::string_view text);

    // What the parser reads; valid while this object and the original text live.
    std::string_view text() const { return m_copied ? std::string_view(m_copy) : m_original; }

    // A scalar as the parser delivered it, with the stand-ins turned back.
    std::string restore(std::string_view parsed) const;

    // The U+FEFF characters after the first character, by their index in
    // characters from the start of text(), as the parser's marks count, in order.
    const std::vector<std::size_t>& laterByteOrderMarks() const { return m_laterByteOrderMarks; }

private:
    explicit ParserInput(std::string_view original) : m_original(original) {}

    std::string_view m_original;
    std::vector<std::size_t> m_laterByteOrderMarks;
    bool m_copied = false; // the parser reads m_copy
    bool m_replaced = false; // the copy holds stand-ins
    std::string m_copy;
    std::array<char32_t, 3> m_standIns{}; // for U+0085, U+2028 and U+2029, in that order
};

} // namespace wendrel::yaml
