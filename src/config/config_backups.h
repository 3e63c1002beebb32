#pragma once

#include "config_error.h"

#include "base/replacement_file.h"

#include <array>
#include <expected>
#include <optional>
#include <string>

namespace wendrel {

// The earlier texts of a configuration file that saves keep beside it: FILE.bak the
// newest, then FILE.bak.1 to FILE.bak.9, the oldest going first. Keeping a text
// never destroys another one: the earlier copies move along, one name up, into the
// first free name (or over the oldest when all ten are taken); and a text equal,
// byte for byte, to a copy already kept moves that copy to the front instead of
// keeping it twice.
//
// The names are only ever renamed or replaced, never written through: a copy is a
// new file beside them that takes the newest name in one rename, and a symbolic
// link among them moves along as a name (the link itself), so nothing outside the
// configuration's directory is ever written, whatever the links point to. Anything
// else at a name the rotation would move or replace (a directory, a pipe, a
// socket, a device) makes it refuse before anything changes.
//
// Keeping is two steps, so that a save can write everything it needs first and
// change names only once nothing can fail for lack of room: prepare() writes and
// flushes the copy under a temporary name; commit() moves the earlier copies
// along and puts the new one in place. Killed at any point, every copy is whole
// under some name: at worst a name in the middle is free, and the next rotation
// fills it.
class ConfigBackups {
public:
    static constexpr int kept = 10;

    // Prepares to keep the text of `old`, the file at `file`, as FILE.bak, with the
    // owner, group and mode of `old`.
    [[nodiscard]] static std::expected<ConfigBackups, ConfigError> prepare(const std::string& file,
                                                                           const files::OpenedFile& old);

    // Moves the earlier copies along and puts the new one in place.
    [[nodiscard]] std::expected<void, ConfigError> commit();

    // FILE.bak: where the text is kept.
    [[nodiscard]] const std::string& newestPath() const { return m_names.front(); }

    // FILE.bak, FILE.bak.1, ... FILE.bak.9.
    [[nodiscard]] static std::array<std::string, kept> namesFor(const std::string& file);

private:
    ConfigBackups(std::array<std::string, kept> names, int freeSlot, std::optional<files::ReplacementFile> copy);

    std::array<std::string, kept> m_names;
    // The name the rotation ends at: the equal copy, the first free name, or the
    // oldest; the copies before it move one name up.
    int m_freeSlot;
    // None when FILE.bak already holds the text.
    std::optional<files::ReplacementFile> m_copy;
};

} // namespace wendrel
