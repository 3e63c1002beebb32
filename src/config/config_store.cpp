#include "config_store.h"

#include "base/text.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wendrel {
namespace {

namespace fs = std::filesystem;

ConfigError fileError(std::string what, const std::string& path, int error)
{
    return ConfigError{.kind = ConfigError::Kind::fileSystem,
                       .message = what + " " + path + ": " + std::strerror(error),
                       .path = path};
}

// Closes a descriptor on every path.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now, reporting the error a late write-back may surface here.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// Follows a chain of symbolic links to the file they finally name, which need not
// exist yet. Saving writes there, so the links themselves stay links.
std::expected<fs::path, ConfigError> finalTarget(const std::string& path)
{
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(current, ec);
        if (ec || !fs::is_symlink(status))
            return current;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec)
            return std::unexpected(fileError("Cannot follow the link", current.string(), ec.value()));
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return std::unexpected(fileError("Cannot follow the link", path, ELOOP));
}

// What stands where a regular file was expected, for a message.
std::string_view describeType(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR: return "a directory";
    case S_IFIFO: return "a named pipe (FIFO)";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    default: return "a file of an unknown type";
    }
}

// `target` is where the links from `path` lead, or `path` itself when it is no
// link: "it is a named pipe (FIFO)", "it links to /dev/zero, a character device".
ConfigError notRegularError(const std::string& what, const std::string& path, const fs::path& target, mode_t mode)
{
    const std::string where = target == fs::path(path) ? "is " : "links to " + target.string() + ", ";
    return ConfigError{.kind = ConfigError::Kind::fileSystem,
                       .message = what + " " + path + ": it " + where + std::string(describeType(mode))
                           + ", not a regular file.",
                       .path = path};
}

ConfigError tooLargeError(const std::string& path)
{
    return ConfigError{.kind = ConfigError::Kind::fileSystem,
                       .message = "Cannot read " + path + ": it is larger than "
                           + std::to_string(ConfigStore::maxFileSize >> 20) + " MiB, the limit for a configuration file.",
                       .path = path};
}

struct OpenedFile {
    FileDescriptor fd;
    struct stat info;
};

// Why a file was not opened: the errno, or the type of what is there instead of
// a regular file (then `error` is 0).
struct NotOpened {
    int error = 0;
    mode_t type = 0;
};

// Opens a regular file for reading, following links, and nothing else. Opening a
// named pipe waits for a writer, a terminal may become ours, and a device may read
// without end, so the type is looked at before opening. O_NONBLOCK and O_NOCTTY
// make the open itself harmless should the name be swapped for such a file in
// between, and looking again at what was opened catches that.
std::expected<OpenedFile, NotOpened> openRegularFile(const char* path)
{
    struct stat named {};
    if (::stat(path, &named) != 0)
        return std::unexpected(NotOpened{.error = errno});
    if (!S_ISREG(named.st_mode))
        return std::unexpected(NotOpened{.type = named.st_mode & S_IFMT});
    FileDescriptor fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::unexpected(NotOpened{.error = errno});
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return std::unexpected(NotOpened{.error = errno});
    if (!S_ISREG(opened.st_mode))
        return std::unexpected(NotOpened{.type = opened.st_mode & S_IFMT});
    // Only the open needed it: reads should wait for the disk, and a file system
    // that passes the flag on (FUSE does) might answer them with EAGAIN instead.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::unexpected(NotOpened{.error = errno});
    return OpenedFile{.fd = std::move(fd), .info = opened};
}

ConfigError notOpenedError(const std::string& what, const std::string& path, const fs::path& target,
                           const NotOpened& why)
{
    if (why.error != 0)
        return fileError(what, path, why.error);
    return notRegularError(what, path, target, why.type);
}

// Whether the opened file holds exactly `text`. The sizes are compared first, so
// a file of another size is never read, and the rest in blocks, so a large one is
// never held in memory. An errno when reading fails.
std::expected<bool, int> holdsExactly(const OpenedFile& file, std::string_view text)
{
    if (static_cast<std::uint64_t>(file.info.st_size) != text.size())
        return false;
    char buffer[64 * 1024];
    std::size_t offset = 0;
    while (true) {
        const ssize_t got = ::pread(file.fd.get(), buffer, sizeof buffer, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        if (got == 0)
            return offset == text.size(); // it shrank since it was opened
        const auto size = static_cast<std::size_t>(got);
        if (size > text.size() - offset || std::memcmp(buffer, text.data() + offset, size) != 0)
            return false;
        offset += size;
    }
}

bool writeAll(int fd, std::string_view text)
{
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Temporary files and their clean-up.
//
// A save writes to ".<name>.tmp-<16 hex digits>" beside its target and renames it
// over the target. A save that is killed leaves that file behind, and the next save
// removes it. Saves may overlap, in this process or in others, so the clean-up must
// tell a file whose writer died from one whose writer is still at work. A lock
// says which: the writer holds an exclusive flock() on its temporary file from just
// after creating it until after the rename, and the kernel drops the lock when the
// writer dies. flock() and not fcntl() locks: those belong to the process, so a
// thread of ours would see its own process's lock as free, and closing any
// descriptor of the file drops them.
//
// The clean-up removes a file only if it takes the lock without waiting and the
// name still refers to the file it locked. The races, one by one:
// - Writer between creating and locking: the clean-up may lock and remove the new
//   file first. So the writer, once it holds the lock, checks that its name still
//   refers to its file and starts again with a new name if not.
// - Writer holding the lock: the clean-up cannot take it and leaves the file alone,
//   whenever it opened it.
// - Writer done: it renamed before letting go of the lock, so a clean-up that gets
//   the lock afterwards finds the name gone (or naming another file) and removes
//   nothing. Two clean-ups racing for one stale file settle the same way.
// - The name is re-created between the clean-up's check and its removal: only by a
//   new save picking the same 64 random bits; not guarded against.
// On a file system that cannot lock at all, the writer saves without its lock:
// the clean-up cannot lock there either and so removes nothing.

std::string temporaryPrefix(const fs::path& target)
{
    return "." + target.filename().string() + ".tmp-";
}

// Only names our writer makes for this target: the prefix, then exactly 16 digits
// of lower-case hex.
bool isTemporaryName(std::string_view name, std::string_view prefix)
{
    if (name.size() != prefix.size() + 16 || !name.starts_with(prefix))
        return false;
    return std::ranges::all_of(name.substr(prefix.size()),
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

fs::path directoryOf(const fs::path& target)
{
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

// Whether `name` in `directory` refers to the file `file` describes, without
// following a link.
bool namesFile(int directory, const char* name, const struct stat& file)
{
    struct stat named {};
    return ::fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == file.st_dev
        && named.st_ino == file.st_ino;
}

void removeIfStale(int directory, const char* name)
{
    // Only regular files are ours. Looking before opening keeps us from opening a
    // device or a link; looking again at what was opened covers a swap in between.
    struct stat named {};
    if (::fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
        return;
    FileDescriptor fd(::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return; // a save at work holds it, or this file system cannot tell
    if (!namesFile(directory, name, opened))
        return;
    ::unlinkat(directory, name, 0);
}

// Removes what killed saves to `target` left beside it. Best effort: what cannot
// be removed stays for the next save, and this save goes on either way.
void removeStaleTemporaries(const fs::path& target)
{
    FileDescriptor directory(::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        return;
    const int listed = ::fcntl(directory.get(), F_DUPFD_CLOEXEC, 0); // closedir() closes the one it is given
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    const std::string prefix = temporaryPrefix(target);
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        if (isTemporaryName(entry->d_name, prefix))
            candidates.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& name : candidates)
        removeIfStale(directory.get(), name.c_str());
}

// Takes the writer's lock on a file it has just created at `path`. False when the
// name no longer refers to that file: a clean-up got there first.
bool lockAsOurs(int fd, const fs::path& path)
{
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            break; // cannot lock here; see above
    }
    struct stat file {};
    struct stat named {};
    return ::fstat(fd, &file) == 0 && ::lstat(path.c_str(), &named) == 0 && named.st_dev == file.st_dev
        && named.st_ino == file.st_ino;
}

// Opens a new file beside `target` that nobody else can have opened (O_EXCL), and
// locks it as a save at work. Mode 0666 lets the umask decide, as for any new file.
std::expected<std::pair<int, fs::path>, int> openTemporaryBeside(const fs::path& target)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        const fs::path candidate = directoryOf(target) / (temporaryPrefix(target) + suffix);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST)
                return std::unexpected(errno);
            continue;
        }
        if (lockAsOurs(fd, candidate))
            return std::pair{fd, candidate};
        ::close(fd); // the name is no longer ours, so it is not ours to remove
    }
    return std::unexpected(EEXIST);
}

// The owner, group and permission bits a written file gets. What is not set is
// the process's: its ids, and the umask's bits.
struct FileAttributes {
    std::optional<std::pair<uid_t, gid_t>> owner;
    std::optional<mode_t> mode;
};

FileAttributes attributesOf(const struct stat& file)
{
    return {.owner = std::pair{file.st_uid, file.st_gid}, .mode = file.st_mode & 07777};
}

// What is made new in `directory`. Run as root, it takes the directory's owner and
// group: root saving into a user's home must leave files and directories that the
// user's own next save can replace, and in root's own home they stay root's.
// Anyone else may not give files away, and what they make is theirs anyway.
FileAttributes newFileAttributes(const fs::path& directory)
{
    struct stat info {};
    if (::geteuid() != 0 || ::stat(directory.c_str(), &info) != 0)
        return {};
    return {.owner = std::pair{info.st_uid, info.st_gid}, .mode = std::nullopt};
}

// Others may not give a file away (EPERM), nor to an owner this user namespace
// cannot name (EINVAL); their save goes on with their own ids.
bool mayGoOnWithoutOwner(int error)
{
    return error == EPERM || error == EINVAL;
}

// What stands at `target` now; nothing when there is nothing. Anything but a
// regular file is refused: a pipe or a device replaced by a file would break
// whatever uses it.
std::expected<std::optional<struct stat>, ConfigError> existingFile(const std::string& path, const fs::path& target)
{
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return std::unexpected(fileError("Cannot write", path, errno));
    }
    if (!S_ISREG(info.st_mode))
        return std::unexpected(notRegularError("Cannot write", path, target, info.st_mode));
    return info;
}

// Writes what `fill` writes to a new temporary file beside `target`, gives it
// `attributes`, flushes it to disk and renames it over `target`. Errors name
// `path`, the name the caller knows; `fill` makes its own.
std::expected<void, ConfigError> replaceFile(const std::string& path, const fs::path& target,
                                             const FileAttributes& attributes,
                                             const std::function<std::expected<void, ConfigError>(int)>& fill)
{
    auto opened = openTemporaryBeside(target);
    if (!opened)
        return std::unexpected(fileError("Cannot write", path, opened.error()));
    FileDescriptor fd(opened->first);
    const fs::path temporary = opened->second;
    const auto fail = [&](ConfigError error) {
        ::unlink(temporary.c_str());
        return std::unexpected(std::move(error));
    };
    const auto failWith = [&](int error) { return fail(fileError("Cannot write", path, error)); };

    // The mode comes after the owner, as a change of owner clears set-ID bits.
    if (attributes.owner && ::fchown(fd.get(), attributes.owner->first, attributes.owner->second) != 0
        && !mayGoOnWithoutOwner(errno))
        return failWith(errno);
    if (attributes.mode && ::fchmod(fd.get(), *attributes.mode) != 0)
        return failWith(errno);
    if (auto filled = fill(fd.get()); !filled)
        return fail(std::move(filled.error()));
    if (::fsync(fd.get()) != 0)
        return failWith(errno);
    // The lock belongs to the open file, not to one descriptor: a duplicate keeps
    // it past the rename while the writing descriptor is closed first, for the
    // error a late write-back may report there.
    FileDescriptor lock(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (lock.get() < 0)
        return failWith(errno);
    if (fd.close() != 0)
        return failWith(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return failWith(errno);

    // Make the rename itself durable. Failing here cannot undo the save, and the
    // new content is in place, so it is not reported.
    FileDescriptor directory(::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
    return {};
}

// Copies the old file, `path`, to `backup` the way a save writes, with the old
// file's owner, group and mode: the copy may hold whatever the file did.
std::expected<void, ConfigError> copyToBackup(const std::string& path, const OpenedFile& old, const std::string& backup)
{
    const auto target = finalTarget(backup);
    if (!target)
        return std::unexpected(target.error());
    removeStaleTemporaries(*target);
    if (const auto existing = existingFile(backup, *target); !existing)
        return std::unexpected(existing.error());
    return replaceFile(backup, *target, attributesOf(old.info), [&](int out) -> std::expected<void, ConfigError> {
        char buffer[64 * 1024];
        off_t offset = 0;
        while (true) {
            const ssize_t got = ::pread(old.fd.get(), buffer, sizeof buffer, offset);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return std::unexpected(fileError("Cannot read", path, errno));
            }
            if (got == 0)
                return {};
            if (!writeAll(out, std::string_view(buffer, static_cast<std::size_t>(got))))
                return std::unexpected(fileError("Cannot write", backup, errno));
            offset += got;
        }
    });
}

// Keeps the old file's text as path + ".bak" unless nothing is lost without it:
// the file holds exactly the writer's text of what the window showed, or the new
// text itself. Anything else is text the window could not write again: nothing
// was shown, someone else changed the file since, or it holds what the writer
// does not keep (comments, unknown keys, anchors, a layout of its own). Where the
// copy went, if one was made.
std::expected<std::optional<std::string>, ConfigError> keepUnlessReproducible(const std::string& path,
                                                                              const OpenedFile& old,
                                                                              const std::string& text,
                                                                              const std::optional<WendrelConfig>& shown)
{
    auto same = holdsExactly(old, text);
    if (same && !*same && shown)
        same = holdsExactly(old, shown->toYamlString());
    if (!same)
        return std::unexpected(fileError("Cannot read", path, same.error()));
    if (*same)
        return std::nullopt;
    const std::string backup = path + ".bak";
    if (auto copied = copyToBackup(path, old, backup); !copied)
        return std::unexpected(std::move(copied.error()));
    return backup;
}

std::expected<std::string, ConfigError> homeDirectory()
{
    const char* home = std::getenv("HOME");
    if (!home)
        home = std::getenv("USERPROFILE");
    if (!home || !*home)
        return std::unexpected(ConfigError{.kind = ConfigError::Kind::fileSystem,
                                           .message = "HOME or USERPROFILE is not set.",
                                           .path = {}});
    return std::string(home);
}

// A missing file is created with the default configuration. A dangling link counts
// as missing, and the default is then written through it; any other trouble
// (permissions, say) counts as present, so that loading reports it.
bool isMissing(const std::string& path)
{
    std::error_code ec;
    return fs::status(path, ec).type() == fs::file_type::not_found;
}

// Checked and read in one task: between two tasks the next would wait for the
// event loop, which at start-up is busy building the window the file is for.
// Nothing when the file is missing.
std::optional<std::expected<WendrelConfig, ConfigError>> readIfPresent(const std::string& path)
{
    if (isMissing(path))
        return std::nullopt;
    return ConfigStore::readConfigFile(path);
}

// The directory and the file in one task, so that the save does not wait for the
// event loop in between. The text is built on the worker too: for thousands of
// rules it takes milliseconds.
std::expected<SaveOutcome, ConfigError> saveConfig(const std::string& directory, const std::string& path,
                                                   const WendrelConfig& config,
                                                   const std::optional<WendrelConfig>& shown)
{
    if (const auto created = ConfigStore::createDirectories(directory); !created)
        return std::unexpected(created.error());
    return ConfigStore::writeConfigFile(path, config, shown);
}

} // namespace

std::expected<std::string, ConfigError> ConfigStore::configDirectoryPath() const
{
    const auto home = homeDirectory();
    if (!home)
        return std::unexpected(home.error());
    return (fs::path(*home) / ".config" / "wendrel").string();
}

std::expected<std::string, ConfigError> ConfigStore::configPath() const
{
    const auto directory = configDirectoryPath();
    if (!directory)
        return std::unexpected(directory.error());
    return (fs::path(*directory) / "config.yaml").string();
}

std::expected<void, ConfigError> ConfigStore::createDirectories(const std::string& path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return {};
    // One level at a time, from the outermost missing one, so that each can be
    // given to the owner of the directory it is made in.
    std::vector<fs::path> missing;
    int inTheWay = EEXIST; // when nothing is missing, something else is there
    for (fs::path level = path; !level.empty(); level = level.parent_path()) {
        struct stat info {};
        if (::stat(level.c_str(), &info) == 0)
            break;
        if (errno != ENOENT) {
            inTheWay = errno;
            break;
        }
        missing.push_back(level);
        if (level.parent_path() == level)
            break;
    }
    if (missing.empty())
        return std::unexpected(fileError("Cannot create directory", path, inTheWay));
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        if (::mkdir(level->c_str(), 0777) != 0) {
            const int error = errno;
            if (error == EEXIST && fs::is_directory(*level, ec))
                continue; // another save made it meanwhile
            return std::unexpected(fileError("Cannot create directory", path, error));
        }
        const auto owner = newFileAttributes(directoryOf(*level)).owner;
        if (owner && ::lchown(level->c_str(), owner->first, owner->second) != 0 && !mayGoOnWithoutOwner(errno))
            return std::unexpected(fileError("Cannot create directory", path, errno));
    }
    return {};
}

std::expected<WendrelConfig, ConfigError> ConfigStore::readConfigFile(const std::string& path)
{
    const auto file = openRegularFile(path.c_str());
    if (!file)
        return std::unexpected(notOpenedError("Cannot read", path, finalTarget(path).value_or(path), file.error()));
    if (static_cast<std::uint64_t>(file->info.st_size) > maxFileSize)
        return std::unexpected(tooLargeError(path));
    std::string content;
    content.reserve(static_cast<std::size_t>(file->info.st_size));
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(file->fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(fileError("Cannot read", path, errno));
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
        if (content.size() > maxFileSize)
            return std::unexpected(tooLargeError(path)); // it grew while read
    }
    if (!text::isValidUtf8(content))
        return std::unexpected(fileError("Cannot read", path, EILSEQ));
    return WendrelConfig::fromYaml(content);
}

std::expected<SaveOutcome, ConfigError> ConfigStore::writeConfigFile(const std::string& path,
                                                                     const WendrelConfig& config,
                                                                     const std::optional<WendrelConfig>& shown)
{
    const auto target = finalTarget(path);
    if (!target)
        return std::unexpected(target.error());
    // Before this save can fail: see writeTextFile().
    removeStaleTemporaries(*target);

    const std::string text = config.toYamlString();
    SaveOutcome outcome;
    FileAttributes attributes;
    const auto old = openRegularFile(target->c_str());
    if (old) {
        attributes = attributesOf(old->info);
        auto kept = keepUnlessReproducible(path, *old, text, shown);
        if (!kept)
            return std::unexpected(std::move(kept.error()));
        outcome.backupPath = std::move(*kept);
    } else if (old.error().error == ENOENT) {
        attributes = newFileAttributes(directoryOf(*target));
    } else {
        // A file that cannot be read may hold anything, so it is not replaced;
        // a pipe or a device is never replaced.
        const bool unreadable = old.error().error != 0;
        return std::unexpected(notOpenedError(unreadable ? "Cannot read" : "Cannot write", path, *target, old.error()));
    }
    const auto written = replaceFile(path, *target, attributes, [&](int fd) -> std::expected<void, ConfigError> {
        if (!writeAll(fd, text))
            return std::unexpected(fileError("Cannot write", path, errno));
        return {};
    });
    if (!written)
        return std::unexpected(written.error());
    return outcome;
}

std::expected<void, ConfigError> ConfigStore::writeTextFile(const std::string& path, const std::string& text)
{
    const auto target = finalTarget(path);
    if (!target)
        return std::unexpected(target.error());

    // Before this save can fail: the files are garbage whatever it does, and when
    // the disk is full, the space they hold is what it needs.
    removeStaleTemporaries(*target);

    const auto existing = existingFile(path, *target);
    if (!existing)
        return std::unexpected(existing.error());
    // An existing file keeps its owner, group and permission bits: root saving a
    // user's private file must leave it that user's.
    const FileAttributes attributes = *existing ? attributesOf(**existing) : newFileAttributes(directoryOf(*target));
    return replaceFile(path, *target, attributes, [&](int fd) -> std::expected<void, ConfigError> {
        if (!writeAll(fd, text))
            return std::unexpected(fileError("Cannot write", path, errno));
        return {};
    });
}

// g++ 12 mishandles temporaries and lambda captures inside co_await expressions
// (it destroys them twice), so every future below is a named local started with a
// plain function and its arguments.

QCoro::Task<std::expected<WendrelConfig, ConfigError>> ConfigStore::load() const
{
    const auto path = configPath();
    if (!path)
        co_return std::unexpected(path.error());
    auto reading = QtConcurrent::run(&ConfigStore::readConfigFile, *path);
    auto config = co_await reading;
    co_return config;
}

QCoro::Task<std::expected<SaveOutcome, ConfigError>> ConfigStore::save(WendrelConfig config,
                                                                       std::optional<WendrelConfig> shown) const
{
    const auto directory = configDirectoryPath();
    if (!directory)
        co_return std::unexpected(directory.error());
    const auto path = configPath();
    if (!path)
        co_return std::unexpected(path.error());
    auto saving = QtConcurrent::run(&saveConfig, *directory, *path, std::move(config), std::move(shown));
    auto saved = co_await saving;
    co_return saved;
}

QCoro::Task<std::expected<WendrelConfig, ConfigError>> ConfigStore::loadOrCreateDefault() const
{
    const auto path = configPath();
    if (!path)
        co_return std::unexpected(path.error());
    auto reading = QtConcurrent::run(&readIfPresent, *path);
    auto read = co_await reading;
    if (read)
        co_return std::move(*read);
    const auto saved = co_await save(defaultConfig());
    if (!saved)
        co_return std::unexpected(saved.error());
    auto config = co_await load();
    co_return config;
}

WendrelConfig ConfigStore::defaultConfig()
{
    static const ImmutableList<PortRule> rules{PortRule{
        .name = "ComfyUI",
        .sourceHost = "127.0.0.1",
        .sourcePort = 8189,
        .targetHost = "127.0.0.1",
        .targetPort = 8188,
        .command = "python3",
        .args = {"main.py", "--listen", "127.0.0.1", "--port", "8188"},
        .cwd = "/home/tobren/Projects/ComfyUI",
        .env = {},
        .idleTimeoutSeconds = 900,
        .startupTimeoutSeconds = 180,
        .gracefulShutdownSeconds = 10,
        .readiness = {.type = ReadinessType::stdoutRegex,
                      .url = std::nullopt,
                      .regex = "To see the GUI go to:",
                      .intervalMs = 500,
                      .expectedStatus = 200},
        .enabled = true,
        .mcp = false,
    }};
    static const AppSettings settings{.themeMode = AppThemeMode::system};
    return {.host = "127.0.0.1", .port = 46221, .rules = rules, .settings = settings};
}

} // namespace wendrel
