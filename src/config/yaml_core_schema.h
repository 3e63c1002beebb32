#pragma once

#include "any_value.h"

#include <expected>
#include <string>
#include <string_view>

namespace wendrel::yaml {

// The value of a plain (unquoted, untagged) scalar by the YAML 1.2 core schema: null
// (empty, ~, null), booleans (true, false in three spellings each), integers in
// decimal, 0o octal and 0x hex, real numbers with .inf and .nan, and text for
// everything else. An integer beyond 64 bits stays text: as a real number it would
// quietly lose digits.
AnyValue plainScalar(std::string_view text);

// The core schema's tags, however they were spelt ("!!int", "!<tag:yaml.org,2002:int>"
// or a %TAG handle), and everything else as `other`.
enum class CoreTag { other, str, integer, real, boolean, null, map, seq };
CoreTag coreTag(std::string_view resolvedTag);

// The short form of a core tag, "!!int", for messages.
std::string_view shortName(CoreTag tag);

// A scalar's content read as its scalar tag (str, int, float, bool or null) says,
// quoted or not: "!!int '12'" is 12, "!!float 1" is 1.0. Content the tag's type
// does not take fails with the sentence the user sees.
[[nodiscard]] std::expected<AnyValue, std::string> taggedScalar(CoreTag tag, std::string_view content);

} // namespace wendrel::yaml
