#pragma once

#include "file_descriptor.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>

// Replacing a file safely, on POSIX systems: the new content is written beside the
// file under a temporary name, flushed to disk and renamed over it, so that readers
// and a crash see either the old content or the new, never a mix. No policy lives
// here (where files are, when to keep copies); errors are the system's numbers.
namespace wendrel::files {

// The owner, group and permission bits a written file gets. What is not set is the
// process's: its ids, and 0666 less the umask.
struct FileAttributes {
    std::optional<std::pair<uid_t, gid_t>> owner;
    std::optional<mode_t> mode;
};

// What an existing file has, for its replacement or a copy of it.
[[nodiscard]] FileAttributes attributesOf(const struct stat& file);
// What is made new in `directory`. Run as root, it takes the directory's owner and
// group: root saving into a user's home must leave files and directories that the
// user's own next save can replace, and in root's own home they stay root's.
// Anyone else may not give files away, and what they make is theirs anyway.
[[nodiscard]] FileAttributes newFileAttributes(const std::filesystem::path& directory);
// Whether a failed change of owner may be passed over: others may not give a file
// away (EPERM), nor to an owner this user namespace cannot name (EINVAL); their
// save goes on with their own ids.
[[nodiscard]] bool mayGoOnWithoutOwner(int error);

// The directory a path's file is in; "." for a bare name.
[[nodiscard]] std::filesystem::path directoryOf(const std::filesystem::path& path);
// What stands where a regular file was expected, for a message: "a directory".
[[nodiscard]] std::string_view describeType(mode_t mode);

struct OpenedFile {
    FileDescriptor fd;
    struct stat info;
};

// Why a file was not opened: the errno, or the type of what is there instead of a
// regular file (then `error` is 0).
struct NotOpened {
    int error = 0;
    mode_t type = 0;
};

enum class Links { follow, refuse };

// Opens a regular file for reading and nothing else. Opening a named pipe waits for
// a writer, a terminal may become ours, and a device may read without end, so the
// type is looked at before opening, and again at what was opened, should the name
// have been swapped in between. With Links::refuse, a symbolic link is not followed:
// it is refused as what it is (S_IFLNK).
[[nodiscard]] std::expected<OpenedFile, NotOpened> openRegularFile(const char* path, Links links = Links::follow);

// Whether the opened file holds exactly `text`, or the same bytes as `other`. Sizes
// are compared first, so a file of another size is never read, and the rest in
// blocks, so a large one is never held in memory. An errno when reading fails.
[[nodiscard]] std::expected<bool, int> holdsExactly(const OpenedFile& file, std::string_view text);
[[nodiscard]] std::expected<bool, int> sameContent(const OpenedFile& file, const OpenedFile& other);

// Writes all of `text`; false with errno set when the system refuses.
[[nodiscard]] bool writeAll(int fd, std::string_view text);

// Flushes a directory, so that a rename in it is on disk. Best effort: a failure
// here cannot undo the rename, which has taken place.
void syncDirectory(const std::filesystem::path& directory);

// The new content of one file, written beside it under a temporary name
// (".<name>.tmp-<16 hex digits>"), until it takes the file's place. The temporary
// file is created with the final file's owner and permission bits, or narrower,
// so that nobody the final file keeps out can read it at any moment, not even
// before its first byte. Destroyed before commit(), it removes its file: a failed
// save leaves nothing behind.
//
// A writer holds an exclusive flock() on its temporary file from just after
// creating it until after the rename. A save that was killed leaves its file
// behind, unlocked; removeStaleReplacements() removes such files, and only such
// files, so that saves may overlap in any threads and processes. flock() and not
// fcntl() locks: those belong to the process, so a thread of ours would see its own
// process's lock as free, and closing any descriptor of the file drops them.
class ReplacementFile {
public:
    // Creates the temporary file beside `target`, with `attributes` applied.
    [[nodiscard]] static std::expected<ReplacementFile, int> create(std::filesystem::path target,
                                                                    const FileAttributes& attributes);
    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&&) = delete;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // Where the content is written until finish().
    [[nodiscard]] int fd() const { return m_writer.get(); }
    [[nodiscard]] const std::filesystem::path& temporaryPath() const { return m_temporary; }
    [[nodiscard]] const std::filesystem::path& target() const { return m_target; }

    // Flushes what was written to disk and closes the writing descriptor, which is
    // where a late write-back may report its failure.
    [[nodiscard]] std::expected<void, int> finish();
    // Renames the finished file over the target and flushes the directory. Nothing
    // is left to remove afterwards.
    [[nodiscard]] std::expected<void, int> commit();

private:
    ReplacementFile(std::filesystem::path target, std::filesystem::path temporary, FileDescriptor writer);

    std::filesystem::path m_target;
    std::filesystem::path m_temporary; // empty once committed or moved from
    FileDescriptor m_writer;
    // A duplicate of the writer that keeps the lock, which belongs to the open file
    // and not to one descriptor, from finish() until after the rename.
    FileDescriptor m_lock;
};

// Removes what killed writers of `target` left beside it: files named as a
// ReplacementFile names them that nobody holds locked. Best effort: what cannot be
// removed stays for the next time.
void removeStaleReplacements(const std::filesystem::path& target);

} // namespace wendrel::files
