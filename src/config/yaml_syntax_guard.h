#pragma once

#include "config_error.h"

#include <yaml.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace wendrel::yaml {

// Refuses the few texts that libyaml, which reads YAML 1.1 syntax, would read to
// other values than YAML 1.2 gives them, so that a difference between the two is
// always an error and never a changed value:
//
// - In a flow collection libyaml takes every "?" for the explicit key indicator,
//   where 1.2 wants a space after it: "{?x: 1}" is {"?x": 1} in 1.2, {"x": 1} in
//   libyaml.
// - An anchor or alias name ends at ":", "?", "%", "@" or "`" in libyaml and goes on
//   in 1.2: "&a:b x" anchors x as "a:b" in 1.2, while libyaml reads ":b x".
// - A block scalar at the root has its content indented by at least one space in
//   libyaml; in 1.2 its content may start in the first column ("|\n# end\n" is
//   "# end\n" in 1.2, an empty text and a comment in libyaml), and an indentation
//   indicator counts from column 0 rather than 1 ("|1\n  x" is "  x" in 1.2).
// - U+FEFF after the first character, outside quotes: libyaml skips it at the start
//   of a line and keeps it in plain and block scalars, where 1.2 allows it nowhere.
//
// It looks at the text around each node event, by the marks libyaml gives.
class SyntaxGuard {
public:
    // `parsed` is the text the parser reads; `byteOrderMarks` lists the indices (in
    // characters) of the U+FEFF characters it holds, in order.
    SyntaxGuard(std::string_view parsed, const std::vector<std::size_t>& byteOrderMarks)
        : m_text(parsed), m_byteOrderMarks(byteOrderMarks)
    {
    }

    std::optional<ConfigError> check(const yaml_event_t& event);

    // When the parser stopped at `problem`: a refused U+FEFF before it, which is the
    // likelier cause (libyaml skipped it and then found the line misindented).
    std::optional<ConfigError> checkBefore(const yaml_mark_t& problem);

private:
    // The character at a mark's index (characters from the start), or 0 past the
    // end. Marks arrive nearly in order, so this walks from where it was last asked.
    char32_t at(std::size_t index);
    // The mark of the character at `index`, walking lines from an earlier mark.
    yaml_mark_t markAt(yaml_mark_t from, std::size_t index);
    // The index after a node's anchor and tag, which come first, in either order.
    std::size_t afterProperties(std::size_t index);
    // Past the anchor or tag that starts at `index`, and the blanks, line breaks and
    // comments after it.
    std::size_t pastProperty(std::size_t index);

    // A U+FEFF before `index` that is not inside quotes.
    std::optional<ConfigError> byteOrderMarkBefore(std::size_t index);
    std::optional<ConfigError> checkByteOrderMarks(const yaml_event_t& event);
    std::optional<ConfigError> checkRootBlockScalar(const yaml_event_t& event);

    std::string_view m_text;
    std::size_t m_index = 0; // the character at m_offset
    std::size_t m_offset = 0;
    const std::vector<std::size_t>& m_byteOrderMarks;
    std::size_t m_nextByteOrderMark = 0; // the first one not yet found inside quotes
    yaml_mark_t m_lastMark{}; // the start of the last event, before every unchecked U+FEFF
    int m_depth = 0; // open collections
};

} // namespace wendrel::yaml
