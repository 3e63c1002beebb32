#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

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

// File-system errors as the store words them. `what` is the step ("Cannot write"),
// `path` the name the user knows the file by.
// "Cannot write PATH: Permission denied", from an errno.
[[nodiscard]] ConfigError fileError(std::string_view what, const std::string& path, int error);
// "Cannot write PATH: it is a directory, not a regular file.", or, when the name
// reaches it through links, "...: it links to TARGET, a directory, not ...".
[[nodiscard]] ConfigError notRegularError(std::string_view what, const std::string& path, const std::string& target,
                                          mode_t type);

} // namespace wendrel
