#include "config_store.h"
#include "text.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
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

// Opens a new file beside `target` that nobody else can have opened (O_EXCL). Mode
// 0666 lets the umask decide, as for any new file.
std::expected<std::pair<int, fs::path>, int> openTemporaryBeside(const fs::path& target)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        const fs::path candidate = target.parent_path() / ("." + target.filename().string() + ".tmp-" + suffix);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return std::pair{fd, candidate};
        if (errno != EEXIST)
            return std::unexpected(errno);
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

    auto opened = openTemporaryBeside(*target);
    if (!opened)
        return std::unexpected(fileError("Cannot write", path, opened.error()));
    FileDescriptor fd(opened->first);
    const fs::path temporary = opened->second;
    const auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        return std::unexpected(fileError("Cannot write", path, error));
    };

    // An existing file keeps its permission bits; a new one gets the umask's.
    struct stat existing {};
    if (::stat(target->c_str(), &existing) == 0 && ::fchmod(fd.get(), existing.st_mode & 07777) != 0)
        return fail(errno);
    if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0)
        return fail(errno);
    if (fd.close() != 0)
        return fail(errno);
    if (::rename(temporary.c_str(), target->c_str()) != 0)
        return fail(errno);

    // Make the rename itself durable. Failing here cannot undo the save, and the
    // new content is in place, so it is not reported.
    FileDescriptor directory(::open(target->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
    auto checking = QtConcurrent::run(&isMissing, *path);
    const bool missing = co_await checking;
    if (missing) {
        const auto saved = co_await save(defaultConfig());
        if (!saved)
            co_return std::unexpected(saved.error());
    }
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
