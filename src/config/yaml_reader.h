#pragma once

#include "any_value.h"
#include "config_error.h"

#include <expected>
#include <string_view>

namespace wendrel {

// Reads a whole YAML 1.2 text into the root value of its single document. Plain
// scalars are typed by the core schema (null, booleans, integers in decimal, 0o
// octal and 0x hex, floats with .inf and .nan, text otherwise); quoted and block
// scalars are always text. An empty text is one document with a null root.
//
// Fails, with the position, on syntax errors, on a second document ("Only expected
// one document."), on a key given twice in one mapping ("Duplicate mapping key."),
// on an alias to no earlier anchor, on nesting deeper than 1,000 levels, and on
// aliases that would expand to more than a million nodes in all (an alias bomb must
// fail at once, not eat memory). Nothing is printed.
std::expected<AnyValue, ConfigError> readYaml(std::string_view text);

} // namespace wendrel
