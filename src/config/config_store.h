#pragma once

#include "wendrel_config.h"

#include <QCoro/QCoroTask>

#include <expected>
#include <string>

namespace wendrel {

// Finds, creates, loads and saves the daemon's configuration file,
// ~/.config/wendrel/config.yaml. The store owns nothing and keeps nothing between
// calls: every operation computes the location afresh from HOME (or USERPROFILE
// when HOME does not exist) at the moment of the call.
//
// The asynchronous operations do their file work on Qt's global thread pool and
// complete on the caller's event loop. Saving never loses the old file: the text
// goes to a temporary file beside it, which is flushed to disk and then renamed
// over the old one. A configuration file that is a symbolic link is saved through
// to the link's target and the link stays; an existing file keeps its permission
// bits, and its owner and group where the process may set them (as root, say).
//
// A save that was killed leaves its temporary file behind; the next save to the
// same file removes it, whether or not that save then succeeds. Saves may overlap,
// from any thread or process: a save holds a lock on its temporary file until it
// has renamed it, and only files nobody holds are removed.
class ConfigStore {
public:
    // H/.config/wendrel, or "HOME or USERPROFILE is not set." with an empty path.
    std::expected<std::string, ConfigError> configDirectoryPath() const;
    // H/.config/wendrel/config.yaml.
    std::expected<std::string, ConfigError> configPath() const;

    // Reads and parses the file; content that is not UTF-8 is refused.
    QCoro::Task<std::expected<WendrelConfig, ConfigError>> load() const;
    // Writes the whole configuration, creating the directory when missing.
    QCoro::Task<std::expected<void, ConfigError>> save(WendrelConfig config) const;
    // Writes the default configuration when no file exists, then loads the file. A
    // file that exists is never replaced, whatever it holds.
    QCoro::Task<std::expected<WendrelConfig, ConfigError>> loadOrCreateDefault() const;

    // A new record each call; its rule list and settings are shared between calls.
    static WendrelConfig defaultConfig();

    // The blocking steps behind the operations above, for any thread.
    static std::expected<WendrelConfig, ConfigError> readConfigFile(const std::string& path);
    static std::expected<void, ConfigError> writeTextFile(const std::string& path, const std::string& text);
    static std::expected<void, ConfigError> createDirectories(const std::string& path);
};

} // namespace wendrel
