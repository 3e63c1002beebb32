#pragma once

#include "unkept_text.h"
#include "wendrel_config.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace wendrel {

// Why a save kept the file's previous text before replacing it.
enum class BackupReason {
    notShown,      // the window had not shown the file: its load failed or had not finished
    changedOnDisk, // another program changed it after the window last loaded or saved it
    notKept,       // it held text the fixed layout does not write again (see UnkeptText)
};

// What a save did besides writing the file.
struct SaveOutcome {
    struct Backup {
        std::string path; // FILE.bak
        BackupReason reason;
        UnkeptText unkept; // what, for BackupReason::notKept
        friend bool operator==(const Backup&, const Backup&) = default;
    };
    // Where the file's previous text was kept, and why, when the save kept it.
    std::optional<Backup> backup;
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
// its text is first kept as config.yaml.bak beside it, and earlier copies move
// along (see ConfigBackups); a file that cannot be read for that comparison is not
// replaced at all. Everything a save writes is written and flushed under
// temporary names first, and names change only after that: a save that fails for
// any reason, a full disk among them, leaves the file and every earlier copy as
// they were.
//
// A configuration file that is a symbolic link is saved through to the link's
// target and the link stays, but root follows a link of another user's only to a
// file of that user's: a link planted by the owner of the home would otherwise
// make root's save replace any file. The copies are never written through a link.
// An existing file keeps its permission bits, and its owner and group where the
// process may set them (as root, say), and its copy gets the same; each temporary
// file has them, or narrower, from its creation. What a save running as root
// creates (the directories, a new file) takes the owner and group of the
// directory it is made in, so that root's first save into a user's home leaves
// that user's files.
//
// A save that was killed leaves its temporary files behind; the next save to the
// same file removes them, whether or not that save then succeeds. Saves may
// overlap, from any thread or process: saves that keep copies take turns on the
// configuration's directory, and only temporary files nobody holds are removed.
class ConfigStore {
public:
    // The largest file a load reads, checked before reading and again while
    // reading, as the file may grow. Far above any real configuration (10,000
    // rules take 6.2 MB), and low enough that a file filled by mistake is refused
    // at once instead of costing seconds and gigabytes before the reader finds it
    // is not YAML.
    static constexpr std::uint64_t maxFileSize = std::uint64_t{64} << 20;

    // H/.config/wendrel, or "HOME or USERPROFILE is not set." with an empty path.
    [[nodiscard]] std::expected<std::string, ConfigError> configDirectoryPath() const;
    // H/.config/wendrel/config.yaml.
    [[nodiscard]] std::expected<std::string, ConfigError> configPath() const;

    // Reads and parses the file; content that is not UTF-8 is refused.
    [[nodiscard]] QCoro::Task<std::expected<WendrelConfig, ConfigError>> load() const;
    // Writes the whole configuration, creating the directory when missing.
    // `shown` is the configuration the window last applied from a load or a save;
    // none when nothing was applied yet.
    [[nodiscard]] QCoro::Task<std::expected<SaveOutcome, ConfigError>> save(WendrelConfig config,
                                                              std::optional<WendrelConfig> shown = std::nullopt) const;
    // Writes the default configuration when no file exists, then loads the file. A
    // file that exists is never replaced, whatever it holds.
    [[nodiscard]] QCoro::Task<std::expected<WendrelConfig, ConfigError>> loadOrCreateDefault() const;

    // A new record each call; its rule list and settings are shared between calls.
    static WendrelConfig defaultConfig();

    // The blocking steps behind the operations above, for any thread.
    [[nodiscard]] static std::expected<WendrelConfig, ConfigError> readConfigFile(const std::string& path);
    // Keeps the old text as path + ".bak" first when it is neither the writer's
    // text of `shown` nor that of `config`, and says why; see the class comment.
    [[nodiscard]] static std::expected<SaveOutcome, ConfigError> writeConfigFile(const std::string& path, const WendrelConfig& config,
                                                                   const std::optional<WendrelConfig>& shown);
    // Replaces the file with `text`, whatever text it held, and keeps no copy.
    [[nodiscard]] static std::expected<void, ConfigError> writeTextFile(const std::string& path, const std::string& text);
    [[nodiscard]] static std::expected<void, ConfigError> createDirectories(const std::string& path);
};

} // namespace wendrel
