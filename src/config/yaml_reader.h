#pragma once

#include "any_value.h"
#include "config_error.h"

#include <expected>
#include <functional>
#include <string_view>

namespace wendrel {

// Reads a whole YAML text into the root value of its single document. Plain
// scalars are typed by the YAML 1.2 core schema (null, booleans, integers in
// decimal, 0o octal and 0x hex, floats with .inf and .nan, text otherwise); quoted
// and block scalars are always text. An empty text is one document with a null root.
//
// The syntax is YAML 1.1's as libyaml reads it, with 1.2's characters: NEL, U+2028
// and U+2029 are text, not line breaks. A few texts that only YAML 1.2 allows (tabs
// as separation in some places, empty implicit keys, anchors beyond letters, digits,
// - and _) are refused; none reads to another value than 1.2 gives it.
//
// Fails, with the line and column, on text that is not UTF-8 or holds a character
// YAML forbids (a NUL must never just end the text there), on syntax errors, on a
// second document ("Only expected one document."), on a key given twice in one
// mapping ("Duplicate mapping key."), on an alias to no earlier anchor, on nesting
// deeper than 1,000 levels, and on aliases that would expand to more than a million
// nodes in all (an alias bomb must fail at once, not eat memory). Nothing is printed.
std::expected<AnyValue, ConfigError> readYaml(std::string_view text);

// Takes each item of a sequence that is the value of a key of the root mapping as
// soon as the item is complete, given that key (a text) and the item, and returns
// what the tree keeps in the item's place. A reader that turns such items into
// records of its own keeps the tree small that way: a file of 10,000 rules is then
// never held as a tree and as records at once.
using RootItemTaker = std::function<AnyValue(std::string_view key, AnyValue item)>;

// readYaml() handing the items of the root mapping's sequences to `takeItem`. On a
// text that fails, items before the fault may have been taken.
std::expected<AnyValue, ConfigError> readYaml(std::string_view text, const RootItemTaker& takeItem);

} // namespace wendrel
