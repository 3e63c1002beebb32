#pragma once

#include "config_error.h"

#include <yaml.h>

#include <optional>
#include <string_view>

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
//
// It looks at the text around each node event, by the marks libyaml gives.
class SyntaxGuard {
public:
    // `parsed` is the text the parser reads.
    explicit SyntaxGuard(std::string_view parsed) : m_text(parsed) {}

    std::optional<ConfigError> check(const yaml_event_t& event);

private:
    // The character at a mark's index (characters from the start), or 0 past the
    // end. Marks arrive nearly in order, so this walks from where it was last asked.
    char32_t at(std::size_t index);

    std::string_view m_text;
    std::size_t m_index = 0; // the character at m_offset
    std::size_t m_offset = 0;
};

} // namespace wendrel::yaml
