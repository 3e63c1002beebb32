#include "config_error.h"

namespace wendrel {

std::string ConfigError::text() const
{
    if (kind == Kind::yaml && line > 0)
        return message + " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
    return message;
}

} // namespace wendrel
