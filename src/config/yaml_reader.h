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
// and block scalars are text. The core schema's tags decide the type whatever the
// style: "!!int '12'" is 12, "!!float 1" is 1.0, "!!str 12" is text. Other tags
// ("!port", "!!binary") change nothing. An alias reads as a copy of its anchor's
// value wherever it stands. An empty text is one document with a null root.
//
// The syntax is YAML 1.1's as libyaml reads it, with 1.2's characters: NEL, U+2028
// and U+2029 are text, not line breaks. A few texts that only YAML 1.2 allows (tabs
// as separation in some places, empty implicit keys, anchors beyond letters, digits,
// - and _, text in the first column of a block scalar at the root) are refused;
// none reads to another value than 1.2 gives it.
//
// Fails, with the line and column (in characters, a leading byte-order mark not
// counted), on text that is not UTF-8 or holds a character YAML forbids (a NUL
// must never just end the text there; U+FEFF is allowed only first and inside
// quotes), on syntax errors, on a second document ("Only expected one document."),
// on a key given twice in one mapping ("Duplicate mapping key."), on a core tag
// that does not fit its node ("!!int abc", "!!str {a: 1}"), on an alias to no
// earlier anchor, on nesting deeper than 1,000 levels, and on aliases that would
// expand to more than a million nodes or 64 MiB of text in all (an alias bomb must
// fail at the alias that goes too far, not eat memory). Nothing is printed.
[[nodiscard]] std::expected<AnyValue, ConfigError> readYaml(std::string_view text);

// Takes each item of a sequence that is the value of a key of the root mapping as
// soon as the item is complete, given that key (a text) and the item, and returns
// what the tree keeps in the item's place. A reader that turns such items into
// records of its own keeps the tree small that way: a file of 10,000 rules is then
// never held as a tree and as records at once. A sequence that an alias gives such
// a key hands over a copy of each of its items in the same way, and an alias to a
// sequence whose items were taken reads as the items written, not as what the tree
// kept (an anchored sequence keeps a copy of its items for that).
using RootItemTaker = std::function<AnyValue(std::string_view key, AnyValue item)>;

// readYaml() handing the items of the root mapping's sequences to `takeItem`. On a
// text that fails, items before the fault may have been taken.
[[nodiscard]] std::expected<AnyValue, ConfigError> readYaml(std::string_view text, const RootItemTaker& takeItem);

} // namespace wendrel
