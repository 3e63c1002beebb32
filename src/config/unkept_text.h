#pragma once

#include <string_view>

namespace wendrel {

// What a configuration file's text holds that the writer's fixed layout does not
// write again, so that the user can be told what a save moved aside. None of them
// found means the file had only a layout of its own (quoting, order, spacing,
// values spelt another way).
struct UnkeptText {
    bool comments = false;
    bool unknownKeys = false; // keys the configuration has no field for
    bool anchors = false;     // anchors and aliases

    [[nodiscard]] bool any() const { return comments || unknownKeys || anchors; }
    friend bool operator==(const UnkeptText&, const UnkeptText&) = default;
};

// Looks through a text that reads as a configuration. A text that does not read
// tells what was found before the fault.
[[nodiscard]] UnkeptText findUnkeptText(std::string_view text);

} // namespace wendrel
