#include "replacement_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace wendrel::files {
namespace fs = std::filesystem;

FileAttributes attributesOf(const struct stat& file)
{
    return {.owner = std::pair{file.st_uid, file.st_gid}, .mode = file.st_mode & 07777};
}

FileAttributes newFileAttributes(const fs::path& directory)
{
    struct stat info {};
    if (::geteuid() != 0 || ::stat(directory.c_str(), &info) != 0)
        return {};
    return {.owner = std::pair{info.st_uid, info.st_gid}, .mode = std::nullopt};
}

bool mayGoOnWithoutOwner(int error)
{
    return error == EPERM || error == EINVAL;
}

fs::path directoryOf(const fs::path& path)
{
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

std::string_view describeType(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR: return "a directory";
    case S_IFIFO: return "a named pipe (FIFO)";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
    default: return "a file of an unknown type";
    }
}

std::expected<OpenedFile, NotOpened> openRegularFile(const char* path, Links links)
{
    struct stat named {};
    const int looked = links == Links::follow ? ::stat(path, &named) : ::lstat(path, &named);
    if (looked != 0)
        return std::unexpected(NotOpened{.error = errno});
    if (!S_ISREG(named.st_mode))
        return std::unexpected(NotOpened{.type = named.st_mode & S_IFMT});
    // O_NONBLOCK and O_NOCTTY make the open itself harmless should the name be
    // swapped for a pipe or a terminal after the look above.
    const int noFollow = links == Links::refuse ? O_NOFOLLOW : 0;
    FileDescriptor fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow));
    if (!fd) {
        if (errno == ELOOP && links == Links::refuse)
            return std::unexpected(NotOpened{.type = S_IFLNK}); // swapped for a link
        return std::unexpected(NotOpened{.error = errno});
    }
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

namespace {

constexpr std::size_t blockSize = 64 * 1024;

// Reads up to `size` bytes at `offset`, retrying interrupted reads: the count, 0
// at the end, or an errno.
[[nodiscard]] std::expected<std::size_t, int> readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset)
{
    while (true) {
        const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return std::unexpected(errno);
    }
}

// As readAt(), but as many reads as it takes to fill the buffer or reach the end.
[[nodiscard]] std::expected<std::size_t, int> readFullAt(int fd, char* buffer, std::size_t size, std::uint64_t offset)
{
    std::size_t filled = 0;
    while (filled < size) {
        const auto got = readAt(fd, buffer + filled, size - filled, offset + filled);
        if (!got)
            return got;
        if (*got == 0)
            break;
        filled += *got;
    }
    return filled;
}

} // namespace

std::expected<bool, int> holdsExactly(const OpenedFile& file, std::string_view text)
{
    if (static_cast<std::uint64_t>(file.info.st_size) != text.size())
        return false;
    std::vector<char> buffer(blockSize);
    std::size_t offset = 0;
    while (true) {
        const auto got = readAt(file.fd.get(), buffer.data(), buffer.size(), offset);
        if (!got)
            return std::unexpected(got.error());
        if (*got == 0)
            return offset == text.size(); // it shrank since it was opened
        if (*got > text.size() - offset || std::memcmp(buffer.data(), text.data() + offset, *got) != 0)
            return false;
        offset += *got;
    }
}

std::expected<bool, int> sameContent(const OpenedFile& file, const OpenedFile& other)
{
    if (file.info.st_size != other.info.st_size)
        return false;
    std::vector<char> mine(blockSize);
    std::vector<char> theirs(blockSize);
    std::uint64_t offset = 0;
    while (true) {
        const auto got = readFullAt(file.fd.get(), mine.data(), mine.size(), offset);
        if (!got)
            return std::unexpected(got.error());
        const auto theirsGot = readFullAt(other.fd.get(), theirs.data(), theirs.size(), offset);
        if (!theirsGot)
            return std::unexpected(theirsGot.error());
        if (*got != *theirsGot || std::memcmp(mine.data(), theirs.data(), *got) != 0)
            return false; // one grew or shrank since it was opened, or they differ
        if (*got < blockSize)
            return true;
        offset += *got;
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

void syncDirectory(const fs::path& directory)
{
    const FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

// Temporary files and their clean-up.
//
// removeStaleReplacements() removes a file only if it takes the lock without
// waiting and the name still refers to the file it locked. The races, one by one:
// - Writer between creating and locking: the clean-up may lock and remove the new
//   file first. So the writer, once it holds the lock, checks that its name still
//   refers to its file and starts again with a new name if not.
// - Writer holding the lock: the clean-up cannot take it and leaves the file alone,
//   whenever it opened it.
// - Writer done: it renamed before letting go of the lock, so a clean-up that gets
//   the lock afterwards finds the name gone (or naming another file) and removes
//   nothing. Two clean-ups racing for one stale file settle the same way.
// - The name is re-created between the clean-up's check and its removal: only by a
//   new writer picking the same 64 random bits; not guarded against.
// On a file system that cannot lock at all, the writer goes on without its lock:
// the clean-up cannot lock there either and so removes nothing.
namespace {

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
    const FileDescriptor fd(::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return; // a writer at work holds it, or this file system cannot tell
    if (!namesFile(directory, name, opened))
        return;
    ::unlinkat(directory, name, 0);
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

// The bits a temporary file is created with: none that the final file lacks, and
// only the owner's, as the file may belong to the process before it is given to
// its final owner and group. The final mode follows once the owner is set. Without
// a mode of its own the final file has the process's 0666 less the umask, which
// creating with 0666 gives at once.
mode_t creationMode(const FileAttributes& attributes)
{
    return attributes.mode ? (*attributes.mode & 0700) : 0666;
}

} // namespace

void removeStaleReplacements(const fs::path& target)
{
    const FileDescriptor directory(::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory)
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

std::expected<ReplacementFile, int> ReplacementFile::create(fs::path target, const FileAttributes& attributes)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        fs::path candidate = directoryOf(target) / (temporaryPrefix(target) + suffix);
        // O_EXCL: a file nobody else can have opened, and never one a link names.
        FileDescriptor fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creationMode(attributes)));
        if (!fd) {
            if (errno != EEXIST)
                return std::unexpected(errno);
            continue;
        }
        if (!lockAsOurs(fd.get(), candidate))
            continue; // the name is no longer ours, so it is not ours to remove
        ReplacementFile file(std::move(target), std::move(candidate), std::move(fd));
        // The mode comes after the owner, as a change of owner clears set-ID bits.
        if (attributes.owner && ::fchown(file.fd(), attributes.owner->first, attributes.owner->second) != 0
            && !mayGoOnWithoutOwner(errno))
            return std::unexpected(errno);
        if (attributes.mode && ::fchmod(file.fd(), *attributes.mode) != 0)
            return std::unexpected(errno);
        return file;
    }
    return std::unexpected(EEXIST);
}

ReplacementFile::ReplacementFile(fs::path target, fs::path temporary, FileDescriptor writer)
    : m_target(std::move(target))
    , m_temporary(std::move(temporary))
    , m_writer(std::move(writer))
{
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : m_target(std::move(other.m_target))
    , m_temporary(std::exchange(other.m_temporary, {}))
    , m_writer(std::move(other.m_writer))
    , m_lock(std::move(other.m_lock))
{
}

ReplacementFile::~ReplacementFile()
{
    // Removed while still locked, so no clean-up takes it for another's.
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

std::expected<void, int> ReplacementFile::finish()
{
    if (::fsync(m_writer.get()) != 0)
        return std::unexpected(errno);
    m_lock.reset(::fcntl(m_writer.get(), F_DUPFD_CLOEXEC, 0));
    if (!m_lock)
        return std::unexpected(errno);
    if (m_writer.close() != 0)
        return std::unexpected(errno);
    return {};
}

std::expected<void, int> ReplacementFile::commit()
{
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return std::unexpected(errno);
    m_temporary.clear();
    m_lock.reset();
    syncDirectory(directoryOf(m_target));
    return {};
}

} // namespace wendrel::files
