#pragma once

#include <string>

namespace wendrel {

// A failure of reading, loading or saving the configuration. `message` is the text
// the user sees; YAML errors also carry where in the text they were found, and
// file-system errors the path they concern.
struct ConfigError {
    enum class Kind { format, yaml, fileSystem };

    Kind kind;
    std::string message;
    std::string path = {}; // file-system errors; empty when no file was involved
    int line = 0;      // YAML errors: 1-based; 0 when unknown
    int column = 0;

    // The text form shown in the header: the message, and for YAML errors where
    // they were found ("Duplicate mapping key. (line 3, column 1)").
    std::string text() const;

    friend bool operator==(const ConfigError&, const ConfigError&) = default;
};

} // namespace wendrel
