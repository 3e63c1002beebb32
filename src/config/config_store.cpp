#include "config_store.h"

#include "config_backups.h"

#include "base/file_descriptor.h"
#include "base/replacement_file.h"
#include "base/text.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wendrel {
namespace {

namespace fs = std::filesystem;
using files::FileAttributes;
using files::NotOpened;
using files::OpenedFile;

// Follows a chain of symbolic links to the file they finally name, which need not
// exist yet. Saving writes there, so the links themselves stay links. Each link's
// owner is added to `linkOwners`, when given.
[[nodiscard]] std::expected<fs::path, ConfigError> finalTarget(const std::string& path, std::vector<uid_t>* linkOwners = nullptr)
{
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::error_code ec;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec)
            return std::unexpected(fileError("Cannot follow the link", current.string(), ec.value()));
        if (linkOwners)
            linkOwners->push_back(info.st_uid);
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return std::unexpected(fileError("Cannot follow the link", path, ELOOP));
}

// Where a save of `path` writes. Root may write anywhere, so a link that another
// user owns is followed only to what that user owns already (the file, or for a
// file yet to be made the directory it goes into): such a link, planted in the
// user's own home, must not make root replace a file the user could not.
[[nodiscard]] std::expected<fs::path, ConfigError> saveTarget(const std::string& path)
{
    std::vector<uid_t> linkOwners;
    auto target = finalTarget(path, &linkOwners);
    if (!target || ::geteuid() != 0)
        return target;
    struct stat info {};
    if (::stat(target->c_str(), &info) != 0 && ::stat(files::directoryOf(*target).c_str(), &info) != 0)
        return target; // the save itself reports what is wrong there
    for (const uid_t owner : linkOwners) {
        if (owner != 0 && owner != info.st_uid)
            return std::unexpected(ConfigError{
                .kind = ConfigError::Kind::fileSystem,
                .message = "Cannot write " + path + ": it links to " + target->string()
                    + ", which the link's owner does not own; root does not save through such a link.",
                .path = path});
    }
    return target;
}

ConfigError tooLargeError(const std::string& path)
{
    return ConfigError{.kind = ConfigError::Kind::fileSystem,
                       .message = "Cannot read " + path + ": it is larger than "
                           + std::to_string(ConfigStore::maxFileSize >> 20) + " MiB, the limit for a configuration file.",
                       .path = path};
}

ConfigError notOpenedError(std::string_view what, const std::string& path, const fs::path& target,
                           const NotOpened& why)
{
    if (why.error != 0)
        return fileError(what, path, why.error);
    return notRegularError(what, path, target.string(), why.type);
}

// What stands at `target` now; nothing when there is nothing. Anything but a
// regular file is refused: a pipe or a device replaced by a file would break
// whatever uses it.
[[nodiscard]] std::expected<std::optional<struct stat>, ConfigError> existingFile(const std::string& path, const fs::path& target)
{
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return std::unexpected(fileError("Cannot write", path, errno));
    }
    if (!S_ISREG(info.st_mode))
        return std::unexpected(notRegularError("Cannot write", path, target.string(), info.st_mode));
    return info;
}

// `text`, written and flushed beside `target` with `attributes`, ready to take its
// place. Errors name `path`, the name the caller knows.
[[nodiscard]] std::expected<files::ReplacementFile, ConfigError> prepareReplacement(const std::string& path, const fs::path& target,
                                                                      const FileAttributes& attributes,
                                                                      std::string_view text)
{
    auto file = files::ReplacementFile::create(target, attributes);
    if (!file)
        return std::unexpected(fileError("Cannot write", path, file.error()));
    if (!files::writeAll(file->fd(), text))
        return std::unexpected(fileError("Cannot write", path, errno));
    if (const auto finished = file->finish(); !finished)
        return std::unexpected(fileError("Cannot write", path, finished.error()));
    return std::move(*file);
}

// The whole of an opened file, up to `limit` bytes; none when it is larger or
// cannot be read.
std::optional<std::string> readWhole(const OpenedFile& file, std::uint64_t limit)
{
    if (static_cast<std::uint64_t>(file.info.st_size) > limit)
        return std::nullopt;
    std::string content(static_cast<std::size_t>(file.info.st_size), '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t got = ::pread(file.fd.get(), content.data() + filled, content.size() - filled,
                                    static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        filled += static_cast<std::size_t>(got);
    }
    return content;
}

// Why a file whose text is neither what the window showed nor the new text must be
// kept. The window showed a configuration: when the file still reads as that
// configuration, only text the layout does not keep tells them apart; otherwise
// someone else changed it since.
SaveOutcome::Backup whyKept(const OpenedFile& old, const std::optional<WendrelConfig>& shown, std::string path)
{
    if (!shown)
        return {.path = std::move(path), .reason = BackupReason::notShown, .unkept = {}};
    const SaveOutcome::Backup changed{.path = path, .reason = BackupReason::changedOnDisk, .unkept = {}};
    const auto text = readWhole(old, ConfigStore::maxFileSize);
    if (!text || !text::isValidUtf8(*text))
        return changed;
    const auto read = WendrelConfig::fromYaml(*text);
    if (!read || *read != *shown)
        return changed;
    return {.path = std::move(path), .reason = BackupReason::notKept, .unkept = findUnkeptText(*text)};
}

// Whether the old file must be kept before it is replaced: unless it holds exactly
// the writer's text of what the window showed, or the new text itself, it holds
// text the window could not write again.
[[nodiscard]] std::expected<bool, ConfigError> mustKeep(const std::string& path, const OpenedFile& old, const std::string& text,
                                          const std::optional<WendrelConfig>& shown)
{
    auto same = files::holdsExactly(old, text);
    if (same && !*same && shown)
        same = files::holdsExactly(old, shown->toYamlString());
    if (!same)
        return std::unexpected(fileError("Cannot read", path, same.error()));
    return !*same;
}

// Saves that keep copies take turns on the directory the copies are in, each from
// its look at the old file to its last rename: two at once would each keep what
// they saw and one would lose what the other wrote, or rotate over the other's
// copies. The lock is the kernel's, dropped should the save be killed.
class DirectoryTurn {
public:
    [[nodiscard]] static std::expected<DirectoryTurn, ConfigError> take(const fs::path& directory, const std::string& path)
    {
        FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd)
            return std::unexpected(fileError("Cannot write", path, errno));
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                break; // a file system that cannot lock: no turns to take there
        }
        return DirectoryTurn(std::move(fd));
    }

private:
    explicit DirectoryTurn(FileDescriptor fd) : m_fd(std::move(fd)) {}
    FileDescriptor m_fd;
};

[[nodiscard]] std::expected<std::string, ConfigError> homeDirectory()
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
[[nodiscard]] std::expected<SaveOutcome, ConfigError> saveConfig(const std::string& directory, const std::string& path,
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
        const auto owner = files::newFileAttributes(files::directoryOf(*level)).owner;
        if (owner && ::lchown(level->c_str(), owner->first, owner->second) != 0 && !files::mayGoOnWithoutOwner(errno))
            return std::unexpected(fileError("Cannot create directory", path, errno));
    }
    return {};
}

std::expected<WendrelConfig, ConfigError> ConfigStore::readConfigFile(const std::string& path)
{
    const auto file = files::openRegularFile(path.c_str());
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
    const auto target = saveTarget(path);
    if (!target)
        return std::unexpected(target.error());
    // Before this save can fail: see writeTextFile().
    files::removeStaleReplacements(*target);
    const std::string backupName = ConfigBackups::namesFor(path).front();
    files::removeStaleReplacements(backupName);
    const auto turn = DirectoryTurn::take(files::directoryOf(backupName), path);
    if (!turn)
        return std::unexpected(turn.error());

    const std::string text = config.toYamlString();
    FileAttributes attributes;
    std::optional<SaveOutcome::Backup> kept;
    const auto old = files::openRegularFile(target->c_str());
    if (old) {
        attributes = files::attributesOf(old->info);
        const auto keep = mustKeep(path, *old, text, shown);
        if (!keep)
            return std::unexpected(keep.error());
        if (*keep)
            kept = whyKept(*old, shown, backupName);
    } else if (old.error().error == ENOENT) {
        attributes = files::newFileAttributes(files::directoryOf(*target));
    } else {
        // A file that cannot be read may hold anything, so it is not replaced;
        // a pipe or a device is never replaced.
        const bool unreadable = old.error().error != 0;
        return std::unexpected(notOpenedError(unreadable ? "Cannot read" : "Cannot write", path, *target, old.error()));
    }

    // Both written in full before any name changes.
    auto replacement = prepareReplacement(path, *target, attributes, text);
    if (!replacement)
        return std::unexpected(replacement.error());
    std::optional<ConfigBackups> backups;
    if (kept) {
        auto prepared = ConfigBackups::prepare(path, *old);
        if (!prepared)
            return std::unexpected(prepared.error());
        backups.emplace(std::move(*prepared));
        if (const auto committed = backups->commit(); !committed)
            return std::unexpected(committed.error());
    }
    if (const auto committed = replacement->commit(); !committed)
        return std::unexpected(fileError("Cannot write", path, committed.error()));
    return SaveOutcome{.backup = std::move(kept)};
}

std::expected<void, ConfigError> ConfigStore::writeTextFile(const std::string& path, const std::string& text)
{
    const auto target = saveTarget(path);
    if (!target)
        return std::unexpected(target.error());

    // Before this save can fail: the files are garbage whatever it does, and when
    // the disk is full, the space they hold is what it needs.
    files::removeStaleReplacements(*target);

    const auto existing = existingFile(path, *target);
    if (!existing)
        return std::unexpected(existing.error());
    // An existing file keeps its owner, group and permission bits: root saving a
    // user's private file must leave it that user's.
    const FileAttributes attributes = *existing ? files::attributesOf(**existing)
                                                : files::newFileAttributes(files::directoryOf(*target));
    auto replacement = prepareReplacement(path, *target, attributes, text);
    if (!replacement)
        return std::unexpected(replacement.error());
    if (const auto committed = replacement->commit(); !committed)
        return std::unexpected(fileError("Cannot write", path, committed.error()));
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
