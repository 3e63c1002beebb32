/*
 * Words the errors met with configuration files: two builders make file system errors that carry
 * the path, and text() gives the final message.
 */
#include "config_error.h"

#include "base/replacement_file.h"

#include <cstring>

namespace wendrel {

std::string ConfigError::text() const
{
    if (kind == Kind::yaml && line > 0)
        return message + " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
    return message;
}

} // namespace wendrel

namespace wendrel {

ConfigError fileError(std::string_view what, const std::string& path, int error)
{
    // `error` is an errno value taken by copy, so building the strings cannot disturb it.
    return ConfigError{.kind = ConfigError::Kind::fileSystem,
                       .message = std::string(what) + " " + path + ": " + std::strerror(error),
                       .path = path};
}

ConfigError notRegularError(std::string_view what, const std::string& path, const std::string& target, mode_t type)
{
    // Equal paths give "it is ..."; a link to /etc gives "it links to /etc, ...".
    const std::string where = target == path ? "is " : "links to " + target + ", ";
    return ConfigError{.kind = ConfigError::Kind::fileSystem,
                       .message = std::string(what) + " " + path + ": it " + where
                           + std::string(files::describeType(type)) + ", not a regular file.",
                       .path = path};
}

} // namespace wendrel
