#include "config_store.h"

#include "base/text.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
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

bool writeAll(int fd, const std::string& text)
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

// The text is built on the worker too: for thousands of rules it takes milliseconds.
std::expected<void, ConfigError> writeConfig(const std::string& path, const WendrelConfig& config)
{
    return ConfigStore::writeTextFile(path, config.toYamlString());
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
    fs::create_directories(path, ec);
    if (ec)
        return std::unexpected(fileError("Cannot create directory", path, ec.value()));
    return {};
}

std::expected<WendrelConfig, ConfigError> ConfigStore::readConfigFile(const std::string& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::unexpected(fileError("Cannot read", path, errno));
    std::string content;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0)
        content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(fileError("Cannot read", path, errno));
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    if (!text::isValidUtf8(content))
        return std::unexpected(fileError("Cannot read", path, EILSEQ));
    return WendrelConfig::fromYaml(content);
}

std::expected<void, ConfigError> ConfigStore::writeTextFile(const std::string& path, const std::string& text)
{
    const auto target = finalTarget(path);
    if (!target)
        return std::unexpected(target.error());

    // Before this save can fail: the files are garbage whatever it does, and when
    // the disk is full, the space they hold is what it needs.
    removeStaleTemporaries(*target);

    auto opened = openTemporaryBeside(*target);
    if (!opened)
        return std::unexpected(fileError("Cannot write", path, opened.error()));
    FileDescriptor fd(opened->first);
    const fs::path temporary = opened->second;
    const auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        return std::unexpected(fileError("Cannot write", path, error));
    };

    // An existing file keeps its owner, group and permission bits; a new one gets
    // ours and the umask's. Root saving a user's private file must leave it that
    // user's. Others may not give a file away (EPERM), nor to an owner this user
    // namespace cannot name (EINVAL); their save goes on with their own. The mode
    // comes after the owner, as a change of owner clears set-ID bits.
    struct stat existing {};
    if (::stat(target->c_str(), &existing) == 0) {
        if (::fchown(fd.get(), existing.st_uid, existing.st_gid) != 0 && errno != EPERM && errno != EINVAL)
            return fail(errno);
        if (::fchmod(fd.get(), existing.st_mode & 07777) != 0)
            return fail(errno);
    }
    if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0)
        return fail(errno);
    // The lock belongs to the open file, not to one descriptor: a duplicate keeps
    // it past the rename while the writing descriptor is closed first, for the
    // error a late write-back may report there.
    FileDescriptor lock(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (lock.get() < 0)
        return fail(errno);
    if (fd.close() != 0)
        return fail(errno);
    if (::rename(temporary.c_str(), target->c_str()) != 0)
        return fail(errno);

    // Make the rename itself durable. Failing here cannot undo the save, and the
    // new content is in place, so it is not reported.
    FileDescriptor directory(::open(directoryOf(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
    return {};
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

QCoro::Task<std::expected<void, ConfigError>> ConfigStore::save(WendrelConfig config) const
{
    const auto directory = configDirectoryPath();
    if (!directory)
        co_return std::unexpected(directory.error());
    auto creating = QtConcurrent::run(&ConfigStore::createDirectories, *directory);
    const auto created = co_await creating;
    if (!created)
        co_return std::unexpected(created.error());
    const auto path = configPath();
    if (!path)
        co_return std::unexpected(path.error());
    auto writing = QtConcurrent::run(&writeConfig, *path, std::move(config));
    const auto written = co_await writing;
    co_return written;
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
