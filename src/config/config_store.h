#pragma once

#include "wendrel_config.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace wendrel {

// What a save did besides writing the file.
struct SaveOutcome {
    // Where the file's previous text was kept, when the save had to keep it.
    std::optional<std::string> backupPath;
    friend bool operator==(const SaveOutcome&, const SaveOutcome&) = default;
};

// Finds, creates, loads and saves the daemon's configuration file,
// ~/.config/wendrel/config.yaml. The store owns nothing and keeps nothing between
// calls: every operation computes the location afresh from HOME (or USERPROFILE
// when HOME does not exist) at the moment of the call.
//
// The asynchronous operations do their file work on Qt's global thread pool and
// complete on the caller's event loop. Only a regular file (found through any
// links) is read or replaced: a directory, named pipe, device or socket in its
// place is refused at once, before anything is opened that could wait for a
// writer or read without end, and so is a file larger than maxFileSize.
//
// Saving never loses the old file: the text goes to a temporary file beside it,
// which is flushed to disk and then renamed over the old one. Nor does it lose
// what the window could not show: unless the old file holds exactly the text the
// writer makes of the configuration the window last showed (or of the new one),
// its text is first kept, the same way, as config.yaml.bak beside it, replacing
// the previous copy; a file that cannot be read for that comparison is not
// replaced at all. A configuration file that is a symbolic link is saved through
// to the link's target and the link stays; an existing file keeps its permission
// bits, and its owner and group where the process may set them (as root, say),
// and its copy gets the same. What a save running as root creates (the
// directories, a new file) takes the owner and group of the directory it is made
// in, so that root's first save into a user's home leaves that user's files.
//
// A save that was killed leaves its temporary file behind; the next save to the
// same file removes it, whether or not that save then succeeds. Saves may overlap,
// from any thread or process: a save holds a lock on its temporary file until it
// has renamed it, and only files nobody holds are removed.
class ConfigStore {
public:
    // The largest file a load reads, checked before reading and again while
    // reading, as the file may grow. Far above any real configuration (10,000
    // rules take 6.2 MB), and low enough that a file filled by mistake is refused
    // at once instead of costing seconds and gigabytes before the reader finds it
    // is not YAML.
    static constexpr std::uint64_t maxFileSize = std::uint64_t{64} << 20;

    // H/.config/wendrel, or "HOME or USERPROFILE is not set." with an empty path.
    std::expected<std::string, ConfigError> configDirectoryPath() const;
    // H/.config/wendrel/config.yaml.
    std::expected<std::string, ConfigError> configPath() const;

    // Reads and parses the file; content that is not UTF-8 is refused.
    QCoro::Task<std::expected<WendrelConfig, ConfigError>> load() const;
    // Writes the whole configuration, creating the directory when missing.
    // `shown` is the configuration the window last applied from a load or a save;
    // none when nothing was applied yet.
    QCoro::Task<std::expected<SaveOutcome, ConfigError>> save(WendrelConfig config,
                                                              std::optional<WendrelConfig> shown = std::nullopt) const;
    // Writes the default configuration when no file exists, then loads the file. A
    // file that exists is never replaced, whatever it holds.
    QCoro::Task<std::expected<WendrelConfig, ConfigError>> loadOrCreateDefault() const;

    // A new record each call; its rule list and settings are shared between calls.
    static WendrelConfig defaultConfig();

    // The blocking steps behind the operations above, for any thread.
    static std::expected<WendrelConfig, ConfigError> readConfigFile(const std::string& path);
    // Keeps the old text as path + ".bak" first when it is neither the writer's
    // text of `shown` nor that of `config`; see the class comment.
    static std::expected<SaveOutcome, ConfigError> writeConfigFile(const std::string& path, const WendrelConfig& config,
                                                                   const std::optional<WendrelConfig>& shown);
    // Replaces the file with `text`, whatever text it held, and keeps no copy.
    static std::expected<void, ConfigError> writeTextFile(const std::string& path, const std::string& text);
    static std::expected<void, ConfigError> createDirectories(const std::string& path);
};

} // namespace wendrel
