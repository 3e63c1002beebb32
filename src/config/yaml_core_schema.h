#pragma once

#include "any_value.h"

#include <string_view>

namespace wendrel::yaml {

// The value of a plain (unquoted, untagged) scalar by the YAML 1.2 core schema: null
// (empty, ~, null), booleans (true, false in three spellings each), integers in
// decimal, 0o octal and 0x hex, real numbers with .inf and .nan, and text for
// everything else. An integer beyond 64 bits stays text: as a real number it would
// quietly lose digits.
AnyValue plainScalar(std::string_view text);

} // namespace wendrel::yaml
