/*
 * Checks ConfigStore against a real file system: finding, creating, loading and saving
 * config.yaml, the backup copies a save keeps, and what is left when a save fails or is killed.
 * Most tests make a TempHome, which points HOME at a fresh directory, prepare files there, save,
 * and then compare the file, its copies and the complete list of directory entries, so that a
 * stray temporary file shows. Tests of ownership need root, and those of permissions give root up
 * in a child process. Overlapping and killed saves run in a helper program that is started,
 * reports ready, and is then told to go.
 */
#include "config/config_store.h"

#include "sample_config.h"
#include "temp_home.h"

#include <QCoro/QCoroTask>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include <atomic>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wendrel {
// For GoogleTest's messages when two errors differ.
void PrintTo(const ConfigError& error, std::ostream* out)
{
    *out << '"' << error.message << "\" at \"" << error.path << '"';
}
} // namespace wendrel

using namespace wendrel;
using wendrel::test::readFile;
using wendrel::test::ScopedEnv;
using wendrel::test::TempHome;
using wendrel::test::writeFile;
namespace fs = std::filesystem;

namespace {

// One store serves all the tests although each has a home of its own: the path is worked out from
// the environment at the time of the call, so nothing of an earlier test's home may be kept in it.
const ConfigStore store;

// The iterator gives entries in no fixed order, hence the sort; callers compare with lists written
// in order. Names with a leading dot are included, which is how a leftover temporary file makes
// such a comparison fail.
std::vector<std::string> directoryEntries(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// What killed saves to config.yaml, or of its copies, left in `directory`.
std::vector<std::string> temporaryFilesIn(const fs::path& directory)
{
    // Matches the temporary names of config.yaml and of wendrel.yaml, the file some tests link to,
    // each with or without .bak, and exactly sixteen lower-case hex digits at the end. Compiled
    // once, as the kill tests call this after each kill.
    static const std::regex ours(R"(\.(config|wendrel)\.yaml(\.bak)?\.tmp-[0-9a-f]{16})");
    std::vector<std::string> names = directoryEntries(directory);
    std::erase_if(names, [](const std::string& name) { return !std::regex_match(name, ours); });
    return names;
}

// Reads the file at `path` into `content`, in the memory it already has: each
// fresh block of megabytes costs page faults, many milliseconds under the
// sanitizers, and the durability test reads a 6 MB file twice per round.
void readInto(const fs::path& path, std::string& content)
{
    // Opened at its end, so that tellg() gives the size. For a file that cannot be opened it gives
    // -1, which leaves `content` empty instead of holding the text of the round before.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = in.tellg();
    content.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    in.seekg(0);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    // Cuts off what was not filled, should the file have turned out shorter than its size said.
    content.resize(static_cast<std::size_t>(in.gcount()));
}

// Where `content` first departs from `text`, for a failure message.
std::string whereItDiffers(const std::string& content, const std::string& text)
{
    // The comparison ends with the shorter of the two, so for a file that was cut short the offset
    // reported equals the file's own size.
    const auto [c, t] = std::ranges::mismatch(content, text);
    return "first difference at byte " + std::to_string(c - content.begin()) + " of " + std::to_string(content.size())
        + " (the text has " + std::to_string(text.size()) + ")";
}

// Follows links, so for a link it gives the mode of the file it names. The mask drops the file
// type and keeps the set-ID and sticky bits along with the permissions. When stat() fails the
// result is 0, which no caller expects.
mode_t permissionsOf(const fs::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Owner, group and mode in one value, so that a test compares all three at once and a failure
// prints them in the form "65534:65534 mode 0640".
struct Ownership {
    uid_t owner;
    gid_t group;
    mode_t mode;
    friend bool operator==(const Ownership&, const Ownership&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Ownership& o)
    {
        // The mode is written in octal, and the stream is set back to decimal because what the
        // caller prints after it uses the same stream.
        return out << o.owner << ':' << o.group << " mode 0" << std::oct << o.mode << std::dec;
    }
};

// Like permissionsOf(), this follows links: the result for a linked config.yaml is that of its
// target.
Ownership ownershipOf(const fs::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return {.owner = info.st_uid, .group = info.st_gid, .mode = info.st_mode & 07777};
}

// Runs `write` where file permissions are enforced. Root ignores them, so as root
// it runs in a child process that has given up root first.
std::expected<void, ConfigError> writeWithoutRoot(const std::function<std::expected<void, ConfigError>()>& write)
{
    // Without root there is nothing to give up, and the caller gets the complete error of `write`.
    // The child below sends back just its message, so a test that goes through here should compare
    // messages and not kinds or paths.
    if (::geteuid() != 0)
        return write();
    int channel[2];
    if (::pipe(channel) != 0)
        return std::unexpected(ConfigError{.kind = ConfigError::Kind::fileSystem, .message = "pipe failed"});
    const pid_t child = ::fork();
    // The child has a copy of the test's memory, so `write` can use everything it captured, but
    // what it changes in memory is lost; the files and the pipe are what the parent sees.
    if (child == 0) {
        ::close(channel[0]);
        std::string message = "could not drop root";
        // The group goes first: once the user ID is no longer root's, setgid() would be refused.
        // If either call fails, the message set above stays and reaches the test as an error, so a
        // save does not run as root unnoticed.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const auto result = write();
            message = result ? "" : result.error().message;
        }
        // An empty message stands for success. The child then leaves through _exit(), because a
        // normal exit would run the test program's own exit handlers and flush its buffered output
        // a second time.
        [[maybe_unused]] const auto written = ::write(channel[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent has closed its own writing end just above; with that still open, read() would
    // wait for more even after the child is gone, and the loop would not end.
    std::string message;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    if (message.empty())
        return {};
    return std::unexpected(ConfigError{.kind = ConfigError::Kind::fileSystem, .message = message});
}

// The helper program (config_store_helper.cpp), started; see waitUntilReady().
std::unique_ptr<QProcess> launchHelper(const QStringList& arguments)
{
    // start() does not wait for the program, so a test can launch the next helper while it still
    // checks the results of the last one. The caller has to pass it to waitUntilReady() before
    // telling it to go.
    auto helper = std::make_unique<QProcess>();
    helper->start(QStringLiteral(CONFIG_STORE_HELPER), arguments);
    return helper;
}

// Whether the helper has said it is ready; if not, the reason is in `failure`.
bool waitUntilReady(QProcess& helper, std::string& failure)
{
    // Runs until a whole line has arrived, waiting up to a minute for each piece of output. It
    // also ends when the program did not start, exited, or stayed silent that long, and the check
    // after it tells these apart from success.
    while (helper.waitForStarted() && !helper.canReadLine() && helper.waitForReadyRead(60'000)) {
    }
    if (helper.canReadLine() && helper.readLine() == "ready\n")
        return true;
    failure = "the helper did not start: " + helper.errorString().toStdString() + " "
        + helper.readAllStandardError().toStdString();
    // Ended and waited for here, so that the caller can let the QProcess go without a program
    // still running behind it.
    helper.kill();
    helper.waitForFinished();
    return false;
}

// The helper, once it has said it is ready; null with the reason in `failure`
// when it did not get that far.
std::unique_ptr<QProcess> startHelper(const QStringList& arguments, std::string& failure)
{
    auto helper = launchHelper(arguments);
    return waitUntilReady(*helper, failure) ? std::move(helper) : nullptr;
}

// Lets a save-loop helper begin.
void tellToGo(QProcess& helper)
{
    // write() just puts the line into QProcess's buffer. No event loop runs in these tests, so the
    // wait is what sends it; the helper would otherwise stay in its getline().
    helper.write("go\n");
    helper.waitForBytesWritten();
}

// Lets a ready helper go and kills it `delay` later, wherever it is in a save. The
// reason when it did not end killed (it stopped by itself).
testing::AssertionResult goAndKillAfter(QProcess& helper, std::chrono::microseconds delay)
{
    // The delay counts from the moment the line is sent, so it covers the helper's waking up as
    // well as its saves, and a short one may end before the first save begins.
    tellToGo(helper);
    std::this_thread::sleep_for(delay);
    helper.kill();
    // QProcess reports a program ended by a signal as CrashExit. A normal exit means the helper's
    // loop ended by itself, after a save that failed, and its error output says why. The wait has
    // no limit, since a kill may have to wait for a disk operation to finish.
    if (!helper.waitForFinished(-1) || helper.exitStatus() != QProcess::CrashExit)
        return testing::AssertionFailure() << "the helper stopped by itself: "
                                           << helper.readAllStandardError().toStdString();
    return testing::AssertionSuccess();
}

// Opens the other end of the named pipe at `path` every few seconds while it
// lives, so that an operation that wrongly opens the pipe and waits for a writer
// gets an empty read, and its wrong answer fails the test instead of hanging it.
// A correct operation never opens the pipe, so nothing here decides a result.
class PipeUnblocker {
public:
    // The thread owns its copy of the path. When the object goes, the jthread asks it to stop and
    // joins it, and the stop token wakes the wait at once, so a test does not sit out the five
    // seconds.
    explicit PipeUnblocker(fs::path path)
        : m_thread([path = std::move(path)](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            // The predicate is constantly false, so wait_for() returns false both after five
            // seconds and on a stop request. The second condition is what tells the two apart and
            // ends the loop.
            while (!wake.wait_for(lock, stop, std::chrono::seconds(5), [] { return false; })
                   && !stop.stop_requested()) {
                struct stat info {};
                // stat() follows links, so a config.yaml that links to a pipe counts as a pipe.
                // Anything else, a missing file included, is left alone and looked at again in the
                // next round.
                if (::stat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode))
                    continue;
                // Opening a pipe for reading and writing does not block on Linux, and it supplies
                // the writer that a stuck reader waits for. Closing it straight away then gives
                // that reader the end of the file.
                const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        })
    {
    }

private:
    // The sole member; its destructor does the stopping and joining.
    std::jthread m_thread;
};

// A device node like /dev/<name>. As root, a new node in `home`, so that a save
// that wrongly replaced it would replace the copy and not the machine's own; as
// anyone else, the machine's, which they cannot replace.
fs::path deviceLike(const TempHome& home, const char* name, mode_t type, dev_t device)
{
    if (::geteuid() != 0)
        return fs::path("/dev") / name;
    const fs::path node = home.path() / name;
    // Made with mknod(), which needs privileges. A failure is recorded with the system's reason,
    // and the test goes on with the path.
    EXPECT_EQ(::mknod(node.c_str(), type | 0600, device), 0) << std::strerror(errno);
    return node;
}

// What `write` gives while no file may grow past `bytes`: a stand-in for a full
// disk, which refuses the write that goes too far (EFBIG) and no other.
template <typename Write>
auto withFileSizeLimit(rlim_t bytes, const Write& write)
{
    // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // write() return EFBIG instead, which is the error the store has to handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    // A copy with a lower soft limit and the same hard limit, because a process without privileges
    // may raise its soft limit again but not its hard one.
    rlimit small = oldLimit;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit holds for the whole process, so the result is stored and the old limit and signal
    // handler are put back before the caller's checks run; those may themselves write to files.
    auto result = write();
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
    return result;
}

// A cheap way to make configurations that differ: the port alone changes, so two texts are equal
// exactly when their ports are.
WendrelConfig defaultOnPort(std::int64_t port)
{
    WendrelConfig config = ConfigStore::defaultConfig();
    config.port = port;
    return config;
}

std::string replaceAll(std::string text, std::string_view placeholder, const std::string& value)
{
    // The search goes on behind the inserted value, so a value that contains the placeholder
    // itself is not replaced again and the loop ends.
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

} // namespace

TEST(ConfigStore, firstStartCreatesTheDefaultFileAndReadsItBack)
{
    TempHome home;
    const auto config = QCoro::waitFor(store.loadOrCreateDefault());
    ASSERT_TRUE(config.has_value()) << config.error().text();
    EXPECT_EQ(*config, ConfigStore::defaultConfig());
    EXPECT_EQ(readFile(home.configFile()), ConfigStore::defaultConfig().toYamlString());
    // The list has no config.yaml.bak: there was no old text to keep, and the temporary file the
    // default was written through is gone.
    EXPECT_EQ(directoryEntries(home.configDir()), std::vector<std::string>{"config.yaml"});
    EXPECT_EQ(store.configPath().value(), home.configFile().string());
}

TEST(ConfigStore, findsTheHomeDirectoryFromTheEnvironment)
{
    TempHome scratch;
    const std::string profile = (scratch.path() / "profile").string();
    const std::string trailing = scratch.path().string() + "/";
    struct Case {
        const char* name;
        std::optional<std::string> home;
        std::optional<std::string> userProfile;
        std::string expectedDirectory; // empty: fails
    };
    // An environment variable that is set but empty still counts as set, so with HOME="" the
    // profile directory is not tried and the lookup fails. USERPROFILE is used just when HOME is
    // absent. A slash at the end of HOME must not lead to a double one in the result.
    const Case cases[] = {
        {"HOME", scratch.path().string(), profile, scratch.path().string() + "/.config/wendrel"},
        {"HOME with a trailing separator", trailing, std::nullopt, scratch.path().string() + "/.config/wendrel"},
        {"USERPROFILE when HOME is absent", std::nullopt, profile, profile + "/.config/wendrel"},
        {"empty HOME is not replaced", "", profile, ""},
        {"HOME absent, USERPROFILE empty", std::nullopt, "", ""},
        {"neither set", std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An absent value removes the variable for this round. Both objects live until the end of
        // the loop body, so the next case starts from the environment this one found.
        ScopedEnv home("HOME", c.home);
        ScopedEnv userProfile("USERPROFILE", c.userProfile);
        const auto directory = store.configDirectoryPath();
        const auto path = store.configPath();
        if (c.expectedDirectory.empty()) {
            ASSERT_FALSE(directory.has_value());
            EXPECT_EQ(directory.error().message, "HOME or USERPROFILE is not set.");
            EXPECT_EQ(directory.error().path, "");
            ASSERT_FALSE(path.has_value());
            // The path of the file is built on that of the directory, and a failure there comes
            // through as the same error.
            EXPECT_EQ(path.error(), directory.error());
        } else {
            EXPECT_EQ(directory.value(), c.expectedDirectory);
            EXPECT_EQ(path.value(), c.expectedDirectory + "/config.yaml");
        }
    }
}

TEST(ConfigStore, withoutAHomeEveryOperationFailsAndNothingIsCreated)
{
    TempHome scratch;
    ScopedEnv home("HOME", "");
    // USERPROFILE names a directory that exists and can be written, so an operation that fell back
    // to it would succeed and leave files there, which the last check would find.
    ScopedEnv userProfile("USERPROFILE", scratch.path().string());
    const auto loaded = QCoro::waitFor(store.load());
    const auto created = QCoro::waitFor(store.loadOrCreateDefault());
    const auto saved = QCoro::waitFor(store.save(ConfigStore::defaultConfig()));
    for (const ConfigError& error : {loaded.error(), created.error(), saved.error()}) {
        EXPECT_EQ(error.message, "HOME or USERPROFILE is not set.");
        EXPECT_EQ(error.text(), "HOME or USERPROFILE is not set.");
    }
    EXPECT_TRUE(directoryEntries(scratch.path()).empty());
}

TEST(ConfigStore, neverReplacesAFileThatExists)
{
    struct Case {
        const char* name;
        std::string content;
        std::string error; // empty: loads
    };
    // "*" stands for an error whose wording is not compared here. In each case the file's bytes
    // must stay as they were: loadOrCreateDefault() writes the default when config.yaml is
    // missing, not when it cannot be used.
    const Case cases[] = {
        {"empty file", "", "Expected YAML map at config root."},
        {"list at the root", "- a\n", "Expected YAML map at config root."},
        {"syntax error", "a: [1\n", "*"},
        {"not UTF-8", "control:\n  host: caf\xE9\n", "*"},
        {"a valid file", "rules: []\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        fs::create_directories(home.configDir());
        writeFile(home.configFile(), c.content);
        const auto config = QCoro::waitFor(store.loadOrCreateDefault());
        EXPECT_EQ(readFile(home.configFile()), c.content);
        if (c.error.empty()) {
            EXPECT_TRUE(config.has_value());
        } else {
            ASSERT_FALSE(config.has_value());
            if (c.error != "*") {
                EXPECT_EQ(config.error().message, c.error);
            }
        }
    }
}

TEST(ConfigStore, loadReportsThePlatformErrorWithThePath)
{
    TempHome home;
    // load() by itself does not create anything, so a missing file is an error here. The message
    // has to carry both the path and the system's own words for the cause.
    auto missing = QCoro::waitFor(store.load());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().path, home.configFile().string());
    EXPECT_NE(missing.error().message.find(home.configFile().string()), std::string::npos);
    EXPECT_NE(missing.error().message.find("No such file or directory"), std::string::npos);

    fs::create_directories(home.configDir());
    // The byte 0xE9 followed by a quotation mark is no valid UTF-8. fromYaml() reports such bytes
    // as a YAML error with a position, but the store finds them first while reading the file, so
    // the kind is fileSystem and the message has the path.
    writeFile(home.configFile(), "control:\n  host: \"caf\xE9\"\n");
    const auto latin1 = QCoro::waitFor(store.load());
    ASSERT_FALSE(latin1.has_value());
    EXPECT_EQ(latin1.error().kind, ConfigError::Kind::fileSystem);
    EXPECT_NE(latin1.error().message.find(home.configFile().string()), std::string::npos);
}

TEST(ConfigStore, whatIsNotARegularFileIsRefusedAtOnceAndLeftAsItIs)
{
    // Each makes something other than a regular file at config.yaml and says what
    // the message calls it; nothing when this machine has no such thing.
    using Make = std::function<std::optional<std::string>(const TempHome&)>;
    // Returns the middle part of the expected message. With a link to /dev/zero it becomes "links
    // to /dev/zero, a character device", to which refusal() adds the start and ", not a regular
    // file."
    const auto linkTo = [](const TempHome& home, const fs::path& target, const std::string& called) {
        fs::create_symlink(target, home.configFile());
        return "links to " + target.string() + ", " + called;
    };
    struct Case {
        const char* name;
        Make make;
    };
    const Case cases[] = {
        {"a directory",
         [](const TempHome& home) -> std::optional<std::string> {
             fs::create_directory(home.configFile());
             return "is a directory";
         }},
        {"a named pipe",
         [](const TempHome& home) -> std::optional<std::string> {
             EXPECT_EQ(::mkfifo(home.configFile().c_str(), 0600), 0);
             return "is a named pipe (FIFO)";
         }},
        {"a link to a link to a named pipe",
         [&](const TempHome& home) -> std::optional<std::string> {
             EXPECT_EQ(::mkfifo((home.path() / "pipe").c_str(), 0600), 0);
             fs::create_symlink(home.path() / "pipe", home.path() / "link");
             // A relative link is resolved from the directory it lies in, so ../../link leads from
             // .config/wendrel up to the home. The message must name the end of the chain, the
             // pipe, and not the link in between.
             fs::create_symlink("../../link", home.configFile());
             return "links to " + (home.path() / "pipe").string() + ", a named pipe (FIFO)";
         }},
        {"a link to a device that reads without end",
         [&](const TempHome& home) -> std::optional<std::string> {
             return linkTo(home, deviceLike(home, "zero", S_IFCHR, ::makedev(1, 5)), "a character device");
         }},
        {"a link to a terminal",
         [&](const TempHome& home) -> std::optional<std::string> {
             return linkTo(home, deviceLike(home, "tty", S_IFCHR, ::makedev(5, 0)), "a character device");
         }},
        {"a link to a block device",
         [&](const TempHome& home) -> std::optional<std::string> {
             const fs::path disk = deviceLike(home, "loop0", S_IFBLK, ::makedev(7, 0));
             // Without root the machine's own /dev/loop0 is used, and not every machine has one;
             // the case is then skipped with a note and the others still run.
             if (!fs::is_block_file(disk))
                 return std::nullopt;
             return linkTo(home, disk, "a block device");
         }},
        {"a socket",
         [](const TempHome& home) -> std::optional<std::string> {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = home.configFile().string();
             // A socket address holds a limited number of characters for its path. A longer one is
             // reported here, and the copy below is cut to leave the final zero byte in place.
             EXPECT_LT(path.size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1));
             // bind() is what creates the entry in the file system. Closing the descriptor
             // afterwards does not remove it, so the socket stays at config.yaml for the test.
             EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
             return "is a socket";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        fs::create_directories(home.configDir());
        const std::optional<std::string> what = c.make(home);
        if (!what) {
            std::cout << "[ skipped  ] " << c.name << ": there is none on this machine\n";
            continue;
        }
        // Made after the entry exists and kept until the end of the round. For the cases without a
        // pipe it finds nothing to open.
        const PipeUnblocker unblocker(home.configFile());
        // symlink_status() looks at the link and not at its target, so a save that replaced a link
        // with a regular file would be caught by the comparison at the end.
        const fs::file_type before = fs::symlink_status(home.configFile()).type();
        const std::vector<std::string> entries = directoryEntries(home.configDir());
        const std::string file = home.configFile().string();
        const auto refusal = [&](const char* verb) {
            // For a directory and a load this gives "Cannot read PATH: it is a directory, not a
            // regular file." The parentheses around the second part make it a std::string first;
            // two plain character pointers could not be added.
            return ConfigError{.kind = ConfigError::Kind::fileSystem,
                               .message = verb + (" " + file) + ": it " + *what + ", not a regular file.",
                               .path = file};
        };

        const auto loaded = QCoro::waitFor(store.load());
        // Something is there, although it cannot be read, so this must end in the reading error
        // and not go on to create a default in its place.
        const auto created = QCoro::waitFor(store.loadOrCreateDefault());
        const auto saved = QCoro::waitFor(store.save(ConfigStore::defaultConfig()));
        // Called on the same path without the store's coroutine, to show that the blocking write
        // makes the check by itself.
        const auto written = ConfigStore::writeTextFile(file, "rules: []\n");
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error(), refusal("Cannot read"));
        ASSERT_FALSE(created.has_value());
        EXPECT_EQ(created.error(), refusal("Cannot read"));
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), refusal("Cannot write"));
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), refusal("Cannot write"));
        EXPECT_EQ(fs::symlink_status(home.configFile()).type(), before);
        EXPECT_EQ(directoryEntries(home.configDir()), entries);
    }
}

TEST(ConfigStore, aFileLargerThanTheLimitIsRefusedBeforeItIsRead)
{
    // Those over the limit are sparse: they take no disk, and a reader that read
    // them anyway would take seconds and gigabytes to find their NULs. The one at
    // the limit is read whole, and refused for its last byte, which is not UTF-8.
    struct Case {
        const char* name;
        std::uint64_t size;
        std::string error; // {file}: config.yaml's path
    };
    const std::string tooLarge = "Cannot read {file}: it is larger than 64 MiB, the limit for a configuration file.";
    const Case cases[] = {
        {"one byte over the limit", ConfigStore::maxFileSize + 1, tooLarge},
        {"2 GiB", std::uint64_t{2} << 30, tooLarge},
        {"at the limit", ConfigStore::maxFileSize, "Cannot read {file}: " + std::string(std::strerror(EILSEQ))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        fs::create_directories(home.configDir());
        if (c.size > ConfigStore::maxFileSize) {
            writeFile(home.configFile(), "rules: []\n");
            fs::resize_file(home.configFile(), c.size);
        } else {
            // A single long comment line, so that nothing but the final byte is wrong with the
            // text.
            writeFile(home.configFile(), std::string(c.size - 1, '#') + "\xFF");
        }
        ASSERT_EQ(fs::file_size(home.configFile()), c.size);
        const std::string file = home.configFile().string();
        // The whole error is compared, and its path differs with each temporary home, so it is
        // filled into the pattern here.
        const ConfigError expected{
            .kind = ConfigError::Kind::fileSystem, .message = replaceAll(c.error, "{file}", file), .path = file};

        const auto loaded = QCoro::waitFor(store.load());
        const auto created = QCoro::waitFor(store.loadOrCreateDefault());
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error(), expected);
        ASSERT_FALSE(created.has_value());
        EXPECT_EQ(created.error(), expected);
        EXPECT_EQ(fs::file_size(home.configFile()), c.size);
        EXPECT_EQ(directoryEntries(home.configDir()), std::vector<std::string>{"config.yaml"});
    }
}

TEST(ConfigStore, saveRecreatesADeletedDirectoryAndWritesTheWriterText)
{
    TempHome home;
    ASSERT_TRUE(QCoro::waitFor(store.loadOrCreateDefault()).has_value());
    // Takes away .config together with the directory inside it, so the save has two levels to make
    // again, not just the last.
    fs::remove_all(home.path() / ".config");
    WendrelConfig changed = ConfigStore::defaultConfig();
    changed.port = 1;
    ASSERT_TRUE(QCoro::waitFor(store.save(changed)).has_value());
    // The bytes have to be what toYamlString() gives, and load() then has to read the same
    // configuration back from them.
    EXPECT_EQ(readFile(home.configFile()), changed.toYamlString());
    EXPECT_EQ(QCoro::waitFor(store.load()).value(), changed);
}

TEST(ConfigStore, saveKeepsPermissionBitsAndSavesThroughASymbolicLink)
{
    TempHome home;
    fs::create_directories(home.configDir());
    const fs::path dotfiles = home.path() / "dotfiles";
    fs::create_directories(dotfiles);
    writeFile(dotfiles / "wendrel.yaml", "rules: []\n");
    ::chmod((dotfiles / "wendrel.yaml").c_str(), 0640);
    // The target is relative to .config/wendrel. The save has to resolve it from there and still
    // leave the link as it was written, which the checks on read_symlink() compare literally.
    fs::create_symlink("../../dotfiles/wendrel.yaml", home.configFile());

    // Nothing was shown, so the old text is kept too: beside the link, where the
    // user looks for it, with the mode of the file it came from.
    const auto saved = QCoro::waitFor(store.save(ConfigStore::defaultConfig()));
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
    EXPECT_TRUE(fs::is_symlink(home.configFile()));
    EXPECT_EQ(fs::read_symlink(home.configFile()), "../../dotfiles/wendrel.yaml");
    EXPECT_EQ(readFile(dotfiles / "wendrel.yaml"), ConfigStore::defaultConfig().toYamlString());
    EXPECT_EQ(permissionsOf(dotfiles / "wendrel.yaml"), 0640u);
    // The temporary file belongs beside the file that is replaced, here in dotfiles, because a
    // rename works within one file system. This list shows that none stayed behind there.
    EXPECT_EQ(directoryEntries(dotfiles), std::vector<std::string>{"wendrel.yaml"});
    ASSERT_TRUE(saved->backup.has_value());
    // Named after config.yaml and not after wendrel.yaml: the copy goes by the path the save was
    // given, while the new text goes by where the link leads.
    EXPECT_EQ(saved->backup->path, home.configFile().string() + ".bak");
    EXPECT_EQ(saved->backup->reason, BackupReason::notShown);
    EXPECT_EQ(readFile(home.configDir() / "config.yaml.bak"), "rules: []\n");
    EXPECT_EQ(permissionsOf(home.configDir() / "config.yaml.bak"), 0640u);
    EXPECT_EQ(directoryEntries(home.configDir()), (std::vector<std::string>{"config.yaml", "config.yaml.bak"}));
}

TEST(ConfigStore, aSaveKeepsTheOldTextBesideTheFileUnlessTheWindowCouldWriteItAgainAndSaysWhy)
{
    const WendrelConfig first = ConfigStore::defaultConfig();
    const WendrelConfig saved = defaultOnPort(1);
    const WendrelConfig other = defaultOnPort(2);
    const std::string firstText = first.toYamlString();
    const std::string savedText = saved.toYamlString();
    // Far larger than one block of the comparison, and the same size as what was
    // shown: only the bytes tell them apart.
    const WendrelConfig large = bench::sampleConfig(2'000);
    const std::string largeText = large.toYamlString();
    // Drops the last character and the newline and puts "1" and a newline in their place, so the
    // size stays the same and the difference lies in the last value. The assertion after it guards
    // against the text having ended in 1 already.
    const std::string largeChangedAtTheEnd = largeText.substr(0, largeText.size() - 2) + "1\n";
    ASSERT_NE(largeChangedAtTheEnd, largeText);
    // Changes one digit of the port, so that a comparison by size would take the file for the one
    // that was shown.
    const std::string sameSize = replaceAll(firstText, "46221", "46222");
    // The anchor and the alias stand for the same address as before, so the text reads as the same
    // configuration while the writer would not write it this way.
    const std::string anchored = replaceAll(replaceAll(firstText, "source_host: \"127.0.0.1\"", "source_host: &local \"127.0.0.1\""),
                                            "target_host: \"127.0.0.1\"", "target_host: *local");
    // Quoted and spelt its own way, with a number sign that is no comment.
    const std::string ownLayout = "{\"control\": {\"host\": \"#1\", port: 0x10}, rules: []}\n";
    const UnkeptText nothing{};

    using Reason = BackupReason;
    struct Case {
        const char* name;
        std::optional<std::string> before; // config.yaml; none: no file
        std::optional<WendrelConfig> shown;
        bool shownIsWhatTheFileReads; // instead of `shown`
        std::optional<Reason> kept;   // none: no copy
        UnkeptText unkept = {};
        std::optional<std::string> earlierCopy = std::nullopt; // config.yaml.bak before the save
    };
    // A save needs no copy if the file holds the new text already or the writer's exact text of
    // what was shown. Otherwise the reason is notShown without a shown configuration, notKept when
    // the file reads as what was shown but is written differently, and changedOnDisk when it reads
    // as something else or not at all. What the writer would lose is detailed just for notKept: a
    // changed file with a comment reports no comment.
    const Case cases[] = {
        {"nothing was shown", firstText, std::nullopt, false, Reason::notShown},
        {"the file is the writer's text of what was shown", firstText, first, false, std::nullopt},
        {"a comment the writer does not keep", firstText + "# the port before the move\n", std::nullopt, true,
         Reason::notKept, {.comments = true}},
        {"a key the writer does not know", firstText + "unknown_key: 1\n", std::nullopt, true, Reason::notKept,
         {.unknownKeys = true}},
        {"an anchor and its alias", anchored, std::nullopt, true, Reason::notKept, {.anchors = true}},
        {"a layout of its own", ownLayout, std::nullopt, true, Reason::notKept, nothing},
        {"changed by someone else since", other.toYamlString(), first, false, Reason::changedOnDisk},
        {"changed by someone else, with a comment", other.toYamlString() + "# why\n", first, false,
         Reason::changedOnDisk},
        {"changed by someone else to a text of the same size", sameSize, first, false, Reason::changedOnDisk},
        {"changed by someone else to what does not read", "rules: [\n", first, false, Reason::changedOnDisk},
        {"a large file, changed in its last line only", largeChangedAtTheEnd, large, false, Reason::changedOnDisk},
        {"a large file that is what was shown", largeText, large, false, std::nullopt},
        {"the file is already the new text", savedText, std::nullopt, false, std::nullopt},
        {"the file is already the new text, though another was shown", savedText, other, false, std::nullopt},
        {"no file", std::nullopt, std::nullopt, false, std::nullopt},
        {"a second such save moves the earlier copy along", firstText, std::nullopt, false, Reason::notShown, nothing,
         "an earlier copy\n"},
        {"a save that needs no copy leaves the earlier one", firstText, first, false, std::nullopt, nothing,
         "an earlier copy\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        fs::create_directories(home.configDir());
        const fs::path copy = home.configDir() / "config.yaml.bak";
        // What killed saves left, of the file and of a copy: every save removes them.
        writeFile(home.configDir() / ".config.yaml.bak.tmp-0123456789abcdef", "half a copy");
        writeFile(home.configDir() / ".config.yaml.tmp-fedcba9876543210", "half a file");
        if (c.earlierCopy)
            writeFile(copy, *c.earlierCopy);
        std::optional<WendrelConfig> shown = c.shown;
        Ownership ownership{};
        if (c.before) {
            writeFile(home.configFile(), *c.before);
            // A mode the default would not give, and for root another owner as well, so that the
            // copy's ownership below can come from nowhere but the old file.
            ASSERT_EQ(::chmod(home.configFile().c_str(), 0640), 0);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(home.configFile().c_str(), 65534, 65534), 0);
            }
            ownership = ownershipOf(home.configFile());
            if (c.shownIsWhatTheFileReads) {
                // Plays a window that loaded exactly this file. The assertion on the writer's text
                // makes sure that the file really differs from it, since otherwise no copy would
                // be due and the case would test nothing.
                auto read = WendrelConfig::fromYaml(*c.before);
                ASSERT_TRUE(read.has_value()) << read.error().text();
                ASSERT_NE(read->toYamlString(), *c.before);
                shown = std::move(*read);
            }
        }

        const auto outcome = QCoro::waitFor(store.save(saved, shown));
        ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
        EXPECT_EQ(readFile(home.configFile()), savedText);
        std::vector<std::string> entries{"config.yaml"};
        if (c.kept) {
            ASSERT_TRUE(outcome->backup.has_value());
            // The path, the reason and the three flags are compared together; a flag set without
            // cause fails as well as one left out.
            EXPECT_EQ(*outcome->backup,
                      (SaveOutcome::Backup{.path = copy.string(), .reason = *c.kept, .unkept = c.unkept}));
            EXPECT_EQ(readFile(copy), *c.before);
            EXPECT_EQ(ownershipOf(copy), ownership);
            entries.push_back("config.yaml.bak");
            // The earlier copy must have moved to .bak.1 with its text intact, not been
            // overwritten by the new one.
            if (c.earlierCopy) {
                EXPECT_EQ(readFile(home.configDir() / "config.yaml.bak.1"), *c.earlierCopy);
                entries.push_back("config.yaml.bak.1");
            }
        } else {
            EXPECT_EQ(outcome->backup, std::nullopt);
            // Without a reason to keep the text, config.yaml.bak exists just when it did before,
            // and then with its old content.
            EXPECT_EQ(fs::exists(copy), c.earlierCopy.has_value());
            if (c.earlierCopy) {
                EXPECT_EQ(readFile(copy), *c.earlierCopy);
                entries.push_back("config.yaml.bak");
            }
        }
        std::ranges::sort(entries);
        // The complete list, so this is also where the two stale files planted at the start must
        // be missing.
        EXPECT_EQ(directoryEntries(home.configDir()), entries);
    }
}

TEST(ConfigStore, aSaveThatCannotKeepTheOldTextFailsAndLeavesTheFileAsItWas)
{
    // As root, the save runs as another user, for whom permissions count.
    enum class Copy { none, directory, namedPipe };
    struct Case {
        const char* name;
        mode_t fileMode;
        mode_t directoryMode;
        Copy copy; // what stands at config.yaml.bak
        std::string error; // {file}: config.yaml's path
    };
    // In each case the error names the file the save stumbled over: config.yaml when it cannot be
    // read or the directory cannot be written, config.yaml.bak when something stands in the copy's
    // place.
    const Case cases[] = {
        {"the file cannot be read", 0000, 0755, Copy::none, "Cannot read {file}: Permission denied"},
        {"nothing can be written in a read-only directory", 0644, 0555, Copy::none,
         "Cannot write {file}: Permission denied"},
        {"a directory where the copy goes", 0644, 0755, Copy::directory,
         "Cannot write {file}.bak: it is a directory, not a regular file."},
        {"a named pipe where the copy goes", 0644, 0755, Copy::namedPipe,
         "Cannot write {file}.bak: it is a named pipe (FIFO), not a regular file."},
    };
    const std::string old = "rules: []\n# the window cannot show this\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        fs::create_directories(home.configDir());
        const fs::path copy = home.configDir() / "config.yaml.bak";
        const std::string file = home.configFile().string();
        writeFile(home.configFile(), old);
        if (c.copy == Copy::directory)
            fs::create_directory(copy);
        if (c.copy == Copy::namedPipe) {
            ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0);
        }
        // Stands watch over the copy's name, since that is where the pipe lies in this test.
        const PipeUnblocker unblocker(copy);
        // The child that writeWithoutRoot() starts runs as 65534. It must be able to walk through
        // the home to the directory, and must own the directory and the file, so that the modes
        // set below decide the outcome and not a foreign owner.
        if (::geteuid() == 0) {
            ::chmod(home.path().c_str(), 0755);
            ::chmod((home.path() / ".config").c_str(), 0755);
            ASSERT_EQ(::chown(home.configDir().c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown(home.configFile().c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod(home.configFile().c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(home.configDir().c_str(), c.directoryMode), 0);
        // Listed after all the preparation, so the entries include the obstacle at config.yaml.bak
        // and the comparison at the end shows anything added or removed.
        const std::vector<std::string> entries = directoryEntries(home.configDir());

        // The child passes back no more than success or a message, so the outcome is reduced to
        // that; the details of a backup do not matter in a test where each save must fail.
        const auto saved = writeWithoutRoot([&]() -> std::expected<void, ConfigError> {
            const auto outcome = ConfigStore::writeConfigFile(file, ConfigStore::defaultConfig(), std::nullopt);
            if (!outcome)
                return std::unexpected(outcome.error());
            return {};
        });
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().message, replaceAll(c.error, "{file}", file));
        ::chmod(home.configDir().c_str(), 0755);
        ::chmod(home.configFile().c_str(), 0644);
        // The modes were set back just above. With 0000 on the file a test that is not root could
        // not read it, and TempHome has to be able to remove a directory that was read-only.
        EXPECT_EQ(readFile(home.configFile()), old);
        EXPECT_EQ(directoryEntries(home.configDir()), entries);
        EXPECT_EQ(fs::symlink_status(copy).type(),
                  c.copy == Copy::directory   ? fs::file_type::directory
                      : c.copy == Copy::namedPipe ? fs::file_type::fifo
                                                  : fs::file_type::not_found);
    }
}

TEST(ConfigStore, failedSaveLeavesTheOldFileAndNoTemporaryFile)
{
    const std::string old = "rules: []\n# hand-written comment\n";
    const std::string text = ConfigStore::defaultConfig().toYamlString();

    {
        SCOPED_TRACE("read-only directory");
        TempHome home;
        fs::create_directories(home.configDir());
        writeFile(home.configFile(), old);
        ::chmod(home.path().c_str(), 0755);
        ::chmod((home.path() / ".config").c_str(), 0755);
        ::chmod(home.configDir().c_str(), 0555);
        // The directory's mode of 0555 keeps the save from creating its temporary file there. As
        // root the child is another user than the owner, and the directories above were opened up
        // so that it fails at this one and not on the way.
        const auto saved = writeWithoutRoot([&] { return ConfigStore::writeTextFile(home.configFile().string(), text); });
        ASSERT_FALSE(saved.has_value());
        EXPECT_NE(saved.error().message.find(home.configFile().string()), std::string::npos);
        EXPECT_NE(saved.error().message.find("Permission denied"), std::string::npos);
        EXPECT_EQ(readFile(home.configFile()), old);
        EXPECT_EQ(directoryEntries(home.configDir()), std::vector<std::string>{"config.yaml"});
    }
    {
        // The stale file of a killed save goes too: it is garbage whatever this save
        // does, and on a full disk its space is what the next attempt needs.
        SCOPED_TRACE("the disk refuses the write (file size limit), a killed save's file beside");
        TempHome home;
        fs::create_directories(home.configDir());
        writeFile(home.configFile(), old);
        // Sixteen hex digits and the right prefix make this a name the store takes for its own;
        // the content is the first eight characters of a text, as a save killed in the middle
        // would leave.
        writeFile(home.configDir() / ".config.yaml.tmp-00000000deadbeef", text.substr(0, 8));
        // Sixteen bytes are far less than the default configuration needs, so writing the new text
        // fails with EFBIG, whose message in the C library is "File too large".
        const auto saved = withFileSizeLimit(16, [&] { return ConfigStore::writeTextFile(home.configFile().string(), text); });
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().path, home.configFile().string());
        EXPECT_NE(saved.error().message.find("too large"), std::string::npos) << saved.error().message;
        EXPECT_EQ(readFile(home.configFile()), old);
        EXPECT_EQ(directoryEntries(home.configDir()), std::vector<std::string>{"config.yaml"});
    }
    {
        SCOPED_TRACE("a directory that cannot be created");
        // Nobody can create directories below /proc/self, not even root, so this case needs no
        // change of user. The error carries the directory that could not be made instead of the
        // path of config.yaml.
        ScopedEnv home("HOME", "/proc/self");
        const auto saved = QCoro::waitFor(store.save(ConfigStore::defaultConfig()));
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().path, "/proc/self/.config/wendrel");
    }
}

TEST(ConfigStore, saveRemovesOnlyStaleTemporaryFilesOfItsOwnBesideTheFinalFile)
{
    enum class Entry { file, readOnlyFile, directory, symbolicLink, namedPipe, lockedByAnotherProcess, lockedInThisProcess };
    struct Case {
        const char* name;
        bool throughLink; // config.yaml is a link to dotfiles/wendrel.yaml
        std::string entry; // relative to HOME
        Entry kind;
        bool removed;
    };
    const std::string ours = ".config/wendrel/.config.yaml.tmp-";
    // A file is removed when it is a regular file, nobody holds a lock on it, and its name is a
    // dot, the final file's name, ".tmp-" and sixteen lower-case hex digits. With a link, the
    // final file is the one the link names: the clean-up looks for .wendrel.yaml.tmp-... in
    // dotfiles and leaves config.yaml's directory alone.
    const Case cases[] = {
        {"a stale temporary file of ours", false, ours + "0123456789abcdef", Entry::file, true},
        {"a read-only one, as a save of a read-only file leaves", false, ours + "fedcba9876543210", Entry::readOnlyFile, true},
        {"another file's temporary name", false, ".config/wendrel/.other.yaml.tmp-0123456789abcdef", Entry::file, false},
        {"fifteen hex digits", false, ours + "0123456789abcde", Entry::file, false},
        {"seventeen hex digits", false, ours + "0123456789abcdef0", Entry::file, false},
        {"upper-case hex digits", false, ours + "0123456789ABCDEF", Entry::file, false},
        {"a letter beyond f", false, ours + "0123456789abcdeg", Entry::file, false},
        {"something after the digits", false, ours + "0123456789abcdef.bak", Entry::file, false},
        {"no leading dot", false, ".config/wendrel/config.yaml.tmp-0123456789abcdef", Entry::file, false},
        {"a directory with our name", false, ours + "0123456789abcdef", Entry::directory, false},
        {"a symbolic link with our name", false, ours + "0123456789abcdef", Entry::symbolicLink, false},
        {"a named pipe with our name", false, ours + "0123456789abcdef", Entry::namedPipe, false},
        {"a save at work in another process", false, ours + "0123456789abcdef", Entry::lockedByAnotherProcess, false},
        {"a save at work in this process", false, ours + "0123456789abcdef", Entry::lockedInThisProcess, false},
        {"beside the file the link names", true, "dotfiles/.wendrel.yaml.tmp-0123456789abcdef", Entry::file, true},
        {"beside the link instead of the file it names", true, ours + "0123456789abcdef", Entry::file, false},
        {"the link's name beside the file it names", true, "dotfiles/.config.yaml.tmp-0123456789abcdef", Entry::file, false},
    };
    const std::string old = "rules: []\n";
    const WendrelConfig config = ConfigStore::defaultConfig();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        fs::create_directories(home.configDir());
        fs::create_directories(home.path() / "dotfiles");
        const fs::path file = c.throughLink ? home.path() / "dotfiles" / "wendrel.yaml" : home.configFile();
        writeFile(file, old);
        if (c.throughLink)
            fs::create_symlink(file, home.configFile());

        const fs::path entry = home.path() / c.entry;
        const fs::path elsewhere = home.path() / "elsewhere";
        // The target of the symbolic link case. Its content is checked after the save, so a
        // clean-up that went through the link would be noticed.
        writeFile(elsewhere, "not ours\n");
        std::unique_ptr<QProcess> holder;
        int lockedHere = -1;
        switch (c.kind) {
        case Entry::file:
        case Entry::readOnlyFile:
        case Entry::lockedByAnotherProcess:
        case Entry::lockedInThisProcess:
            writeFile(entry, "half a configuration");
            break;
        case Entry::directory:
            fs::create_directory(entry);
            break;
        case Entry::symbolicLink:
            fs::create_symlink(elsewhere, entry);
            break;
        case Entry::namedPipe:
            ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
            break;
        }
        // For anyone but root this file cannot be opened for writing, so a clean-up that tried to
        // do so before removing it would leave it behind.
        if (c.kind == Entry::readOnlyFile)
            ::chmod(entry.c_str(), 0400);
        if (c.kind == Entry::lockedByAnotherProcess) {
            std::string failure;
            // The helper says it is ready after it has taken the lock, so the save that follows is
            // sure to meet it.
            holder = startHelper({"hold-lock", QString::fromStdString(entry.string())}, failure);
            ASSERT_TRUE(holder) << failure;
        }
        if (c.kind == Entry::lockedInThisProcess) {
            // A flock() belongs to the open file and not to the process, so a lock taken through
            // this descriptor also stands against another open() of the same file within this
            // process. Record locks made with fcntl() would not show that conflict.
            lockedHere = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(lockedHere, LOCK_EX), 0);
        }

        const auto saved = QCoro::waitFor(store.save(config));
        if (holder) {
            // The end of its input ends the helper, and with it the lock. This and the close below
            // come before the assertions, so nothing is still held when one of them stops the
            // test.
            holder->closeWriteChannel();
            EXPECT_TRUE(holder->waitForFinished());
        }
        if (lockedHere >= 0)
            ::close(lockedHere);
        ASSERT_TRUE(saved.has_value()) << saved.error().text();
        EXPECT_EQ(readFile(file), config.toYamlString());
        // symlink_status() looks at the entry itself. With plain exists(), a link would be judged
        // by whether its target is there.
        EXPECT_EQ(fs::exists(fs::symlink_status(entry)), !c.removed);
        EXPECT_EQ(readFile(elsewhere), "not ours\n");
    }
}

TEST(ConfigStore, overlappingSavesInThisAndOtherProcessesAllSucceed)
{
    // Every save removes stale temporary files first, so a save that took another's
    // file for stale would make that one fail at its rename.
    TempHome home;
    fs::create_directories(home.configDir());
    const fs::path target = home.configFile();
    std::vector<std::string> texts;
    for (int i = 0; i < 4; ++i) {
        WendrelConfig config = ConfigStore::defaultConfig();
        config.port = 1000 + i;
        // The number signs form a comment that pads the text to some 200 kB, so that a write takes
        // long enough to overlap with others. Port and length differ between the four, so a file
        // mixed from two of them would equal none.
        texts.push_back(config.toYamlString() + std::string(static_cast<std::size_t>(200'000 + i), '#') + "\n");
    }
    writeFile(home.path() / "first.yaml", texts[2]);
    writeFile(home.path() / "second.yaml", texts[3]);

    constexpr int savesEach = 40;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < 2; ++i) {
        std::string failure;
        // Waits for each helper to be ready, and none is told to go until all are. The two
        // processes alternate between texts 2 and 3 and the two threads write texts 0 and 1, which
        // makes 160 saves to the same file.
        processes.push_back(startHelper({"save-loop", QString::fromStdString(target.string()),
                                         QString::fromStdString((home.path() / "first.yaml").string()),
                                         QString::fromStdString((home.path() / "second.yaml").string()),
                                         QString::number(savesEach)},
                                        failure));
        ASSERT_TRUE(processes.back()) << failure;
    }
    for (const auto& process : processes)
        tellToGo(*process);
    // Each thread writes to its own element, so no lock is needed. A thread stops at its first
    // error, as its loop condition looks at that element.
    std::vector<std::string> errors(2);
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < savesEach && errors[t].empty(); ++i) {
                const auto saved = ConfigStore::writeTextFile(target.string(), texts[t]);
                if (!saved)
                    errors[t] = saved.error().text();
            }
        });
    }
    // Destroying the threads joins them, which must happen before `errors` is read.
    threads.clear();
    for (const auto& error : errors)
        EXPECT_EQ(error, "");
    for (const auto& process : processes) {
        EXPECT_TRUE(process->waitForFinished(-1));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    // Which save comes last is open, so any of the four texts will do, as long as it is a whole
    // one.
    EXPECT_NE(std::ranges::find(texts, readFile(target)), texts.end());
    EXPECT_EQ(directoryEntries(home.configDir()), std::vector<std::string>{"config.yaml"});
}

TEST(ConfigStore, saveAsRootKeepsTheFilesOwnerGroupAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "Only root may give a file to another owner, so only root can set this up.";
    // 65534 is nobody and nogroup on Debian; any ids other than root's will do.
    struct Case {
        const char* name;
        Ownership before;
    };
    const Case cases[] = {
        {"another user's private file", {.owner = 65534, .group = 65534, .mode = 0600}},
        {"root's file in another group", {.owner = 0, .group = 65534, .mode = 0640}},
        {"another user's file in root's group", {.owner = 65534, .group = 0, .mode = 0660}},
        // A change of owner clears these bits, so the mode must be set after it.
        {"set-user-ID and set-group-ID bits", {.owner = 65534, .group = 65534, .mode = 06750}},
    };
    const std::string text = ConfigStore::defaultConfig().toYamlString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        fs::create_directories(home.configDir());
        writeFile(home.configFile(), "rules: []\n");
        // Owner first, mode second, in the setup too: the other way round, the set-ID bits of the
        // last case would be gone before the save begins.
        ASSERT_EQ(::chown(home.configFile().c_str(), c.before.owner, c.before.group), 0);
        ASSERT_EQ(::chmod(home.configFile().c_str(), c.before.mode), 0);

        const auto saved = ConfigStore::writeTextFile(home.configFile().string(), text);
        ASSERT_TRUE(saved.has_value()) << saved.error().text();
        EXPECT_EQ(readFile(home.configFile()), text);
        // The save puts a new file in place of the old one, and as root that file would start out
        // as root's. All three values have to be carried over, which the comparison checks at
        // once.
        EXPECT_EQ(ownershipOf(home.configFile()), c.before);
    }
}

TEST(ConfigStore, aSaveThatMayNotKeepTheOwnerStillSavesAndKeepsTheMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "Setting this up needs a file of root's in a directory another user may write.";
    TempHome home;
    fs::create_directories(home.configDir());
    ::chmod(home.path().c_str(), 0755);
    ::chmod((home.path() / ".config").c_str(), 0755);
    // The directory belongs to the user, who may therefore replace files in it, while config.yaml
    // stays root's with mode 0666. An ordinary user cannot give a file to root, so here the owner
    // cannot be kept.
    ASSERT_EQ(::chown(home.configDir().c_str(), 65534, 65534), 0);
    writeFile(home.configFile(), "rules: []\n");
    ASSERT_EQ(::chmod(home.configFile().c_str(), 0666), 0);
    const std::string text = ConfigStore::defaultConfig().toYamlString();

    const auto saved = writeWithoutRoot([&] { return ConfigStore::writeTextFile(home.configFile().string(), text); });
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
    EXPECT_EQ(readFile(home.configFile()), text);
    // Owner and group are now those of the process that saved, and the mode is still the old 0666.
    // That the owner could not be kept is not reported as an error.
    EXPECT_EQ(ownershipOf(home.configFile()), (Ownership{.owner = 65534, .group = 65534, .mode = 0666}));
    EXPECT_EQ(directoryEntries(home.configDir()), std::vector<std::string>{"config.yaml"});
}

TEST(ConfigStore, asRootWhatASaveMakesTakesTheOwnerOfTheDirectoryItIsMadeIn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "Only root may give what it makes to another owner.";
    using Owner = std::pair<uid_t, gid_t>;
    struct Case {
        const char* name;
        Owner home;
        std::optional<Owner> dotConfig; // ~/.config, when it exists before
        Owner made; // ~/.config/wendrel and config.yaml
    };
    // Owner and group come from the nearest directory that was there before. In the last case this
    // is .config with 12345 and 54321, so the new directory and file take these and not the home's
    // 65534; in the one before it the group is passed on although the owner is root.
    const Case cases[] = {
        {"another user's home", {65534, 65534}, std::nullopt, {65534, 65534}},
        {"root's own home", {0, 0}, std::nullopt, {0, 0}},
        {"a home of root's in another user's group", {0, 65534}, std::nullopt, {0, 65534}},
        {"a .config of a third user's in another user's home", {65534, 65534}, Owner{12345, 54321}, {12345, 54321}},
    };
    const auto ownerOf = [](const fs::path& path) {
        const Ownership o = ownershipOf(path);
        return Owner{o.owner, o.group};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        ASSERT_EQ(::chown(home.path().c_str(), c.home.first, c.home.second), 0);
        if (c.dotConfig) {
            fs::create_directory(home.path() / ".config");
            ASSERT_EQ(::chown((home.path() / ".config").c_str(), c.dotConfig->first, c.dotConfig->second), 0);
        }

        const auto config = QCoro::waitFor(store.loadOrCreateDefault());
        ASSERT_TRUE(config.has_value()) << config.error().text();
        EXPECT_EQ(ownerOf(home.path()), c.home);
        // A .config that existed keeps the owner it had; one made by this call has the same owner
        // as what is made below it.
        EXPECT_EQ(ownerOf(home.path() / ".config"), c.dotConfig.value_or(c.made));
        EXPECT_EQ(ownerOf(home.configDir()), c.made);
        EXPECT_EQ(ownerOf(home.configFile()), c.made);
    }
    {
        // What it is all for: the user's own next save.
        SCOPED_TRACE("the user saves next");
        TempHome home;
        ASSERT_EQ(::chown(home.path().c_str(), 65534, 65534), 0);
        // Runs as root and creates the directories and the file. If they stayed root's, the save
        // as user 65534 after it would be refused.
        ASSERT_TRUE(QCoro::waitFor(store.save(ConfigStore::defaultConfig())).has_value());
        const std::string text = defaultOnPort(1).toYamlString();
        const auto saved = writeWithoutRoot([&] { return ConfigStore::writeTextFile(home.configFile().string(), text); });
        ASSERT_TRUE(saved.has_value()) << saved.error().text();
        EXPECT_EQ(readFile(home.configFile()), text);
    }
}

TEST(ConfigStore, aKilledSaveLeavesTheOldOrTheNewTextAndTheNextSaveRemovesWhatItLeft)
{
    // A helper process saves a 10,000-rule file again and again, with two texts in
    // turn, and is killed at a random moment; many times over. The second text has
    // the rules in reverse order, so that the two differ almost everywhere and a
    // mix of both cannot pass for either.
    TempHome home;
    fs::create_directories(home.configDir());
    const WendrelConfig config = bench::sampleConfig(10'000);
    ImmutableList<PortRule>::Builder reversed;
    // Counts down with an unsigned index: the test comes before the decrement, so the body sees
    // size-1 down to 0 and the loop ends without going below zero.
    for (std::size_t i = config.rules.size(); i-- > 0;)
        reversed.append(config.rules[i]);
    const std::string texts[] = {config.toYamlString(), config.withRules(std::move(reversed).build()).toYamlString()};
    ASSERT_NE(texts[0], texts[1]);
    const fs::path target = home.configFile();
    const fs::path first = home.path() / "first.yaml";
    const fs::path second = home.path() / "second.yaml";
    writeFile(first, texts[0]);
    writeFile(second, texts[1]);
    // Gives the target a whole text before the first helper runs, so that a kill before its first
    // save still finds one of the two.
    ASSERT_TRUE(ConfigStore::writeTextFile(target.string(), texts[1]).has_value());

    // Up to 0.1 s after the helper is told to go: from before its first save to a
    // few saves in on a slow machine under the sanitizers, some later save on a
    // fast one.
    constexpr int kills = 60;
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> delay(0, 100'000);
    int killsThatLeftAFile = 0;
    int filesLeft = 0;
    int filesRemoved = 0;
    const QStringList arguments{"save-loop", QString::fromStdString(target.string()),
                                QString::fromStdString(first.string()), QString::fromStdString(second.string())};
    // Each helper starts while the test looks at what the one before left, and
    // waits to be told to go.
    std::unique_ptr<QProcess> next = launchHelper(arguments);
    // Declared outside the loop because readInto() reuses its memory from one round to the next.
    std::string content;
    for (int kill = 1; kill <= kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const std::unique_ptr<QProcess> writer = std::move(next);
        std::string failure;
        ASSERT_TRUE(waitUntilReady(*writer, failure)) << failure;
        ASSERT_TRUE(goAndKillAfter(*writer, std::chrono::microseconds(delay(random))));
        // Launched this early to use the time the checks take. It cannot disturb them, as a helper
        // does not write before it is told to go. After the last kill none is started.
        if (kill < kills)
            next = launchHelper(arguments);

        readInto(target, content);
        // Compared with == inside ASSERT_TRUE: ASSERT_EQ would print both texts of several
        // megabytes on a failure, where the offset of the first difference says enough.
        ASSERT_TRUE(content == texts[0] || content == texts[1])
            << "first text: " << whereItDiffers(content, texts[0]) << "; second text: " << whereItDiffers(content, texts[1]);
        const std::vector<std::string> left = temporaryFilesIn(home.configDir());
        killsThatLeftAFile += left.empty() ? 0 : 1;
        filesLeft += static_cast<int>(left.size());

        // An ordinary save, which has to succeed whatever the killed one left and remove it. The
        // text written changes with each round, so the file is not left at the same content
        // throughout.
        const auto saved = ConfigStore::writeTextFile(target.string(), texts[kill % 2]);
        ASSERT_TRUE(saved.has_value()) << saved.error().text();
        readInto(target, content);
        EXPECT_TRUE(content == texts[kill % 2]) << whereItDiffers(content, texts[kill % 2]);
        // Looks up by name each file that was there after the kill and counts those now gone,
        // which gives the total reported at the end.
        for (const std::string& name : left)
            filesRemoved += fs::exists(fs::symlink_status(home.configDir() / name)) ? 0 : 1;
        // Stricter than the count above, as it also fails on leftovers whose names
        // temporaryFilesIn() does not know.
        ASSERT_EQ(directoryEntries(home.configDir()), std::vector<std::string>{"config.yaml"});
    }
    // Where the kills land differs from run to run, so these are reported, not
    // checked: how much the clean-up had to do.
    RecordProperty("kills", kills);
    RecordProperty("killsThatLeftATemporaryFile", killsThatLeftAFile);
    RecordProperty("temporaryFilesRemovedByTheNextSave", filesRemoved);
    std::cout << "[ counts   ] " << kills << " kills, " << killsThatLeftAFile
              << " left a temporary file behind, " << filesRemoved << " of " << filesLeft
              << " such files removed by the next save\n";
}

namespace {

// What config.yaml.bak, config.yaml.bak.1, ... hold, up to the last one there:
// the text of each file, "(none)" for a free name and "-> TARGET" for a link.
std::vector<std::string> backupsIn(const TempHome& home)
{
    std::vector<std::string> held;
    std::size_t last = 0;
    // Twelve names are looked at, two more than the ten copies allowed, so that an eleventh copy
    // would turn up in the result.
    for (std::size_t i = 0; i < 12; ++i) {
        const fs::path name = home.configDir() / (i == 0 ? "config.yaml.bak" : "config.yaml.bak." + std::to_string(i));
        const fs::file_status status = fs::symlink_status(name);
        // Links are asked for first and are not followed, so the result tells a link from a copy
        // of its target's text. Everything else that exists, such as a directory or a pipe, is
        // "(other)".
        if (fs::is_symlink(status))
            held.push_back("-> " + fs::read_symlink(name).string());
        else if (fs::is_regular_file(status))
            held.push_back(readFile(name));
        else if (fs::exists(status))
            held.push_back("(other)");
        else
            held.push_back("(none)");
        if (held.back() != "(none)")
            last = i + 1;
    }
    // Drops the free names after the last one in use and keeps those between. With entries at .bak
    // and .bak.4 alone the result has five elements, three of them "(none)".
    held.resize(last);
    return held;
}

} // namespace

// Keeping a text never destroys an earlier one: copies move along one name, the
// oldest of ten goes first, a free name in between is filled, and a text equal to
// a copy already kept is not kept twice.
TEST(ConfigStore, earlierCopiesMoveAlongAndNoTextIsKeptTwice)
{
    const WendrelConfig defaults = ConfigStore::defaultConfig();
    const std::string commented = defaults.toYamlString() + "# the port before the move\n";
    // What a window that loaded the commented file shows: the same configuration without the
    // comment, which is why saving over it gives notKept.
    const WendrelConfig commentedReads = WendrelConfig::fromYaml(commented).value();
    const auto text = [](int port) { return defaultOnPort(port).toYamlString(); };

    // One save: what another program left in the file first, the configuration the
    // window showed, what it saves, and why the save should keep the old text.
    struct Round {
        std::string outside;
        std::optional<WendrelConfig> shown;
        WendrelConfig saved;
        std::optional<BackupReason> reason;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> before; // backup names and texts
        std::vector<Round> rounds;
        std::vector<std::string> after; // backupsIn()
    };
    std::vector<Round> eleven;
    // Each round saves another port than the one found in the file, 101 for 1 and so on; were they
    // equal, the file would hold the new text already and no copy would be made.
    for (int i = 1; i <= 11; ++i)
        eleven.push_back({text(i), std::nullopt, defaultOnPort(100 + i), BackupReason::notShown});
    std::vector<std::string> lastTen;
    // Texts 11 down to 2, newest first: the eleventh save pushed out text 1.
    for (int i = 11; i >= 2; --i)
        lastTen.push_back(text(i));
    // In the case with a free name, "zero" moves to .bak.1 and "one" to .bak.2, which was free, so
    // "three" at .bak.3 does not move. In the one with an older copy, the copies are 3, 2, 1
    // before the last save; text 1 leaves its place and goes to the front, which gives 1, 3, 2.
    // The directory at .bak.4 does no harm, because the moving stops at the free name .bak.1.
    const Case cases[] = {
        {"comments, then a change by another program",
         {},
         {{commented, commentedReads, defaultOnPort(1), BackupReason::notKept},
          {text(2), defaultOnPort(1), defaultOnPort(3), BackupReason::changedOnDisk}},
         {text(2), commented}},
        {"eleven changes by another program: ten copies, the oldest gone", {}, eleven, lastTen},
        {"a text equal to the newest copy is kept once",
         {},
         {{text(1), std::nullopt, defaultOnPort(9), BackupReason::notShown},
          {text(1), std::nullopt, defaultOnPort(9), BackupReason::notShown}},
         {text(1)}},
        {"a text equal to an older copy moves it to the front",
         {},
         {{text(1), std::nullopt, defaultOnPort(9), BackupReason::notShown},
          {text(2), std::nullopt, defaultOnPort(9), BackupReason::notShown},
          {text(3), std::nullopt, defaultOnPort(9), BackupReason::notShown},
          {text(1), std::nullopt, defaultOnPort(9), BackupReason::notShown}},
         {text(1), text(3), text(2)}},
        {"a free name in between is filled, and what lies beyond it stays",
         {{"config.yaml.bak", "zero\n"}, {"config.yaml.bak.1", "one\n"}, {"config.yaml.bak.3", "three\n"}},
         {{text(1), std::nullopt, defaultOnPort(9), BackupReason::notShown}},
         {text(1), "zero\n", "one\n", "three\n"}},
        {"what lies beyond a free name is not looked at",
         {{"config.yaml.bak", "zero\n"}, {"config.yaml.bak.4", "(a directory)"}},
         {{text(1), std::nullopt, defaultOnPort(9), BackupReason::notShown}},
         {text(1), "zero\n", "(none)", "(none)", "(other)"}},
        {"nothing to keep, nothing moves",
         {{"config.yaml.bak", "zero\n"}},
         {{text(1), defaultOnPort(1), defaultOnPort(9), std::nullopt}},
         {"zero\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        fs::create_directories(home.configDir());
        for (const auto& [name, content] : c.before) {
            if (content == "(a directory)")
                fs::create_directory(home.configDir() / name);
            else
                writeFile(home.configDir() / name, content);
        }
        for (std::size_t i = 0; i < c.rounds.size(); ++i) {
            SCOPED_TRACE("save " + std::to_string(i + 1));
            const Round& round = c.rounds[i];
            // Written straight to the file, past the store, as another program would do it between
            // two saves.
            writeFile(home.configFile(), round.outside);
            const auto outcome = QCoro::waitFor(store.save(round.saved, round.shown));
            ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
            EXPECT_EQ(readFile(home.configFile()), round.saved.toYamlString());
            EXPECT_EQ(outcome->backup.has_value(), round.reason.has_value());
            // The path is config.yaml.bak whichever copies had to move, since the newest text goes
            // there.
            if (outcome->backup && round.reason) {
                EXPECT_EQ(outcome->backup->reason, *round.reason);
                EXPECT_EQ(outcome->backup->path, (home.configDir() / "config.yaml.bak").string());
            }
        }
        EXPECT_EQ(backupsIn(home), c.after);
    }
}

// Copies are only ever renamed or replaced by name: a link at a copy's name moves
// along as a link, and nothing outside the configuration's directory is written,
// whatever the links point to, also when root saves in a user's home where the
// user planted them. Anything else at a name the rotation would touch refuses the
// save before anything changes.
TEST(ConfigStore, copiesAreNeverWrittenThroughALinkNorOutsideTheDirectory)
{
    struct Case {
        const char* name;
        // Makes the links (and files) beside config.yaml, given the home and a
        // directory outside it.
        std::function<void(const TempHome&, const fs::path& outside)> plant;
        std::vector<std::string> after; // backupsIn(), with {outside} for the outside directory
        std::string error = {};         // {dir}: the configuration's directory; empty: saved
        bool asRootInAUsersHome = false;
    };
    const std::string old = "rules: []\n# old\n";
    const std::string previous = "previous\n";
    // Takes the target first and the name second, the order of create_symlink().
    const auto link = [](const fs::path& target, const fs::path& name) { fs::create_symlink(target, name); };
    // In the cases that save, the link turns up one name further along and still points to the
    // same target. With all ten names taken, the link at .bak.9 is the oldest and is dropped, but
    // not the file it names. A directory at .bak.1 refuses the save because the copy at .bak would
    // have to move there, and that copy must still be in its place afterwards.
    const Case cases[] = {
        {"config.yaml.bak links to a file elsewhere",
         [&](const TempHome& home, const fs::path& outside) {
             link(outside / "thesis.txt", home.configDir() / "config.yaml.bak");
         },
         {old, "-> {outside}/thesis.txt"}},
        {"config.yaml.bak links to config.yaml itself",
         [&](const TempHome& home, const fs::path&) { link("config.yaml", home.configDir() / "config.yaml.bak"); },
         {old, "-> config.yaml"}},
        {"config.yaml.bak links to nothing",
         [&](const TempHome& home, const fs::path& outside) {
             link(outside / "new" / "script", home.configDir() / "config.yaml.bak");
         },
         {old, "-> {outside}/new/script"}},
        {"the oldest name links elsewhere while all ten are taken",
         [&](const TempHome& home, const fs::path& outside) {
             for (int i = 0; i < 9; ++i)
                 writeFile(home.configDir() / (i == 0 ? "config.yaml.bak" : "config.yaml.bak." + std::to_string(i)),
                           "copy " + std::to_string(i) + "\n");
             link(outside / "thesis.txt", home.configDir() / "config.yaml.bak.9");
         },
         {old, "copy 0\n", "copy 1\n", "copy 2\n", "copy 3\n", "copy 4\n", "copy 5\n", "copy 6\n", "copy 7\n",
          "copy 8\n"}},
        {"a link the user planted, root saving in the user's home",
         [&](const TempHome& home, const fs::path& outside) {
             link(outside / "cron.d" / "job", home.configDir() / "config.yaml.bak");
         },
         {old, "-> {outside}/cron.d/job"},
         {},
         true},
        {"a directory where a copy must move",
         [&](const TempHome& home, const fs::path&) {
             writeFile(home.configDir() / "config.yaml.bak", previous);
             fs::create_directory(home.configDir() / "config.yaml.bak.1");
         },
         {previous, "(other)"},
         "Cannot write {dir}/config.yaml.bak.1: it is a directory, not a regular file."},
        {"a named pipe at the newest name",
         [&](const TempHome& home, const fs::path&) {
             ASSERT_EQ(::mkfifo((home.configDir() / "config.yaml.bak").c_str(), 0600), 0);
         },
         {"(other)"},
         "Cannot write {dir}/config.yaml.bak: it is a named pipe (FIFO), not a regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asRootInAUsersHome && ::geteuid() != 0) {
            std::cout << "[ skipped  ] " << c.name << ": only root can be root\n";
            continue;
        }
        TempHome elsewhere; // outside the home; root's, with a directory only root may enter
        TempHome home;      // made last: HOME is this one
        const fs::path outside = elsewhere.path();
        fs::create_directories(outside / "cron.d");
        ::chmod((outside / "cron.d").c_str(), 0700);
        writeFile(outside / "thesis.txt", "my thesis\n");
        fs::create_directories(home.configDir());
        writeFile(home.configFile(), old);
        c.plant(home, outside);
        // A failed ASSERT inside `plant` leaves just that function, so the test has to ask here
        // whether it should go on.
        if (HasFatalFailure())
            return;
        if (c.asRootInAUsersHome) {
            // lchown() changes the link itself; chown() would follow it to a target outside the
            // home that does not exist. After this the home looks as if its user had made
            // everything in it.
            for (const fs::path& path : {home.path(), home.path() / ".config", home.configDir(), home.configFile(),
                                         home.configDir() / "config.yaml.bak"})
                ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
        }
        const PipeUnblocker unblocker(home.configDir() / "config.yaml.bak");

        const auto outcome = QCoro::waitFor(store.save(ConfigStore::defaultConfig()));
        std::vector<std::string> expected = c.after;
        for (std::string& each : expected)
            each = replaceAll(each, "{outside}", outside.string());
        // Checked before success or failure is told apart, since both have an expected state: the
        // moved copies after a save, the untouched names after a refusal.
        EXPECT_EQ(backupsIn(home), expected);
        EXPECT_EQ(readFile(outside / "thesis.txt"), "my thesis\n");
        // Writing through the links that lead to nothing would have created these, so their
        // absence shows that the links were moved and not followed.
        EXPECT_FALSE(fs::exists(outside / "new"));
        EXPECT_FALSE(fs::exists(outside / "cron.d" / "job"));
        if (c.error.empty()) {
            ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
            EXPECT_EQ(readFile(home.configFile()), ConfigStore::defaultConfig().toYamlString());
            if (c.asRootInAUsersHome) {
                EXPECT_EQ(ownershipOf(home.configDir() / "config.yaml.bak").owner, 65534u);
            }
        } else {
            ASSERT_FALSE(outcome.has_value());
            EXPECT_EQ(outcome.error().message, replaceAll(c.error, "{dir}", home.configDir().string()));
            EXPECT_EQ(readFile(home.configFile()), old);
        }
        EXPECT_TRUE(temporaryFilesIn(home.configDir()).empty());
    }
}

// config.yaml itself may be a link, saved through to its target; but root follows
// a link of another user's only to what that user owns, so that a link planted in
// a user's home cannot make root replace a file the user could not.
TEST(ConfigStore, asRootASaveFollowsAnotherUsersLinkOnlyToWhatThatUserOwns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "Only root can save as root.";
    constexpr uid_t user = 65534;
    struct Case {
        const char* name;
        uid_t linkOwner;
        uid_t targetOwner;
        bool targetExists;
        bool saved;
    };
    // It is the link's owner that counts, not root's right to write. For a target that does not
    // exist yet there is no owner to ask, and the third case shows that the directory it would be
    // made in stands in for it.
    const Case cases[] = {
        {"the user's link to the user's own file (dotfiles)", user, user, true, true},
        {"the user's link to a file of root's", user, 0, true, false},
        {"the user's link to a new file in a directory of root's", user, 0, false, false},
        {"root's own link to a file of root's", 0, 0, true, true},
    };
    const std::string old = "rules: []\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome elsewhere;
        TempHome home; // made last: HOME is this one
        const fs::path directory = elsewhere.path() / "target";
        fs::create_directories(directory);
        // Set in each case, as the directory's owner is what decides when the target is missing.
        ASSERT_EQ(::chown(directory.c_str(), c.targetOwner, c.targetOwner), 0);
        const fs::path target = directory / "wendrel.yaml";
        if (c.targetExists) {
            writeFile(target, old);
            ASSERT_EQ(::chown(target.c_str(), c.targetOwner, c.targetOwner), 0);
        }
        fs::create_directories(home.configDir());
        fs::create_symlink(target, home.configFile());
        ASSERT_EQ(::lchown(home.configFile().c_str(), c.linkOwner, c.linkOwner), 0);

        const auto outcome = QCoro::waitFor(store.save(ConfigStore::defaultConfig(), WendrelConfig::fromYaml(old).value()));
        EXPECT_TRUE(fs::is_symlink(home.configFile()));
        if (c.saved) {
            ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
            EXPECT_EQ(readFile(target), ConfigStore::defaultConfig().toYamlString());
        } else {
            ASSERT_FALSE(outcome.has_value());
            EXPECT_EQ(outcome.error().message, "Cannot write " + home.configFile().string() + ": it links to "
                                                   + target.string()
                                                   + ", which the link's owner does not own; root does not save "
                                                     "through such a link.");
            // A missing target cannot be read, so for that case the two sides are the same
            // placeholder and the check that matters is the next one.
            EXPECT_EQ(c.targetExists ? readFile(target) : std::string("(none)"),
                      c.targetExists ? old : std::string("(none)"));
            EXPECT_EQ(fs::exists(target), c.targetExists);
            EXPECT_TRUE(temporaryFilesIn(directory).empty());
        }
    }
}

// A save writes everything it needs under temporary names before any name
// changes: when the copy fits on the disk and the new text does not, the file and
// every earlier copy stay as they were, and nothing is left behind.
TEST(ConfigStore, aSaveThatFailsLeavesEveryEarlierCopyAsItWas)
{
    TempHome home;
    fs::create_directories(home.configDir());
    const std::string old = "rules: []\n# short enough to copy\n";
    writeFile(home.configFile(), old);
    writeFile(home.configDir() / "config.yaml.bak", "the newest copy\n");
    writeFile(home.configDir() / "config.yaml.bak.1", "an older copy\n");
    const std::vector<std::string> before = backupsIn(home);
    const WendrelConfig large = bench::sampleConfig(50);
    // The text must be longer than the limit used below, or the save would succeed and the test
    // would show nothing.
    ASSERT_GT(large.toYamlString().size(), 4096u);

    // A file size limit stands in for a full disk: the copy's 32 bytes fit, the new
    // text's kilobytes do not.
    const auto saved = withFileSizeLimit(
        4096, [&] { return ConfigStore::writeConfigFile(home.configFile().string(), large, std::nullopt); });

    ASSERT_FALSE(saved.has_value());
    // The message names config.yaml and not config.yaml.bak, which shows that the copy had been
    // written by then and the new text was what did not fit.
    EXPECT_EQ(saved.error().message, "Cannot write " + home.configFile().string() + ": " + std::strerror(EFBIG));
    EXPECT_EQ(readFile(home.configFile()), old);
    // Had the copies been moved before the new text was complete, "the newest copy" would now be
    // at .bak.1. The list of entries after this shows that the copy's temporary file is gone as
    // well.
    EXPECT_EQ(backupsIn(home), before);
    EXPECT_EQ(directoryEntries(home.configDir()),
              (std::vector<std::string>{"config.yaml", "config.yaml.bak", "config.yaml.bak.1"}));
}

// Another user who watches the directory must never read a temporary file that
// the final file would keep from them: each is created with the final file's
// permission bits or fewer, not with the umask's and narrowed later.
TEST(ConfigStore, everyTemporaryFileIsCreatedNoWiderThanTheFileItBecomes)
{
    TempHome home;
    fs::create_directories(home.configDir());
    // With this mask, a file created with the usual 0666 comes out as 0644, which others can read.
    // A stricter mask in the environment would hide just what the test looks for, so it is set
    // here and put back at the end.
    const mode_t oldMask = ::umask(022);
    const mode_t finalMode = 0600;
    writeFile(home.configFile(), "rules: []\n");
    ASSERT_EQ(::chmod(home.configFile().c_str(), finalMode), 0);

    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is in place before the first save, and the kernel queues the events, so no
    // creation is missed while the thread starts.
    ASSERT_GE(::inotify_add_watch(watch, home.configDir().c_str(), IN_CREATE), 0);
    // An event carries a name without its directory; fstatat() below uses this descriptor to look
    // the name up.
    const int directory = ::open(home.configDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::atomic<bool> done = false;
    std::vector<std::string> wide;
    int seen = 0;
    std::jthread watcher([&] {
        alignas(inotify_event) char buffer[4096];
        pollfd ready{.fd = watch, .events = POLLIN, .revents = 0};
        // After `done` the loop goes on while events are still queued, so that the last saves are
        // looked at too. The poll with a timeout of 20 ms inside lets it notice `done` when
        // nothing more arrives.
        while (!done || ::poll(&ready, 1, 0) > 0) {
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event is a fixed header followed by a name of `len` bytes, and one read() may
                // return several. The position moves on before the checks, so that `continue` goes
                // to the next event instead of the same one again.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                struct stat info {};
                // By the time the thread looks, a temporary file may have been renamed or removed;
                // it then cannot be judged and is not counted. A link is examined itself and not
                // followed.
                if (event->len == 0 || std::string_view(event->name).find(".tmp-") == std::string_view::npos
                    || ::fstatat(directory, event->name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                ++seen;
                // Any permission bit that the final file does not have counts: a mode of 0644
                // against 0600 leaves 0044, and the name is noted with its mode.
                if ((info.st_mode & 07777 & ~finalMode) != 0) {
                    std::ostringstream mode;
                    mode << event->name << " 0" << std::oct << (info.st_mode & 07777);
                    wide.push_back(mode.str());
                }
            }
        }
    });
    // Each save keeps the text before it (nothing was shown), so a copy is made
    // beside each new file.
    for (int i = 0; i < 60; ++i) {
        // The port changes with i, so each save has a new text to write and an old one to keep.
        const auto saved = ConfigStore::writeConfigFile(home.configFile().string(), defaultOnPort(i), std::nullopt);
        ASSERT_TRUE(saved.has_value()) << saved.error().text();
    }
    done = true;
    // The thread uses both descriptors and adds to `wide` and `seen`, so it has to end before they
    // are closed and read.
    watcher.join();
    ::close(directory);
    ::close(watch);
    ::umask(oldMask);
    // Without this, a watcher too slow to catch a single file would let the test pass with nothing
    // checked.
    EXPECT_GT(seen, 0) << "the watcher saw no temporary file";
    EXPECT_TRUE(wide.empty()) << "readable by others: " << testing::PrintToString(wide);
    EXPECT_EQ(permissionsOf(home.configFile()), finalMode);
    EXPECT_EQ(permissionsOf(home.configDir() / "config.yaml.bak"), finalMode);
}

// A helper process saves one configuration after another, as a window that never
// showed the file, so that each save keeps the text before it and moves the ten
// copies along; it is killed at a random moment, many times over. Every copy and
// the file are whole after each kill, none that must stay is lost, and the next
// save leaves the ten newest texts in order.
TEST(ConfigStore, aKilledRotationLeavesEveryCopyWholeAndTheNextSaveSetsThemInOrder)
{
    TempHome home;
    fs::create_directories(home.configDir());
    // Twelve texts, more than the ten copies and the file, of a realistic size.
    constexpr int textCount = 12;
    std::vector<std::string> texts;
    // The helper gets the texts as files in the order of their numbers, and saves them in that
    // order, going round from 11 back to 0. The checks below count on this.
    QStringList arguments{"rotate-loop", QString::fromStdString(home.configFile().string())};
    for (int i = 0; i < textCount; ++i) {
        WendrelConfig config = bench::sampleConfig(150);
        config.port = 1000 + i;
        texts.push_back(config.toYamlString());
        const fs::path file = home.path() / ("text" + std::to_string(i) + ".yaml");
        writeFile(file, texts.back());
        arguments << QString::fromStdString(file.string());
    }
    // Gives textCount for a content that is none of the texts, so "less than textCount" means a
    // whole text that some save wrote.
    const auto indexOf = [&](const std::string& content) {
        return static_cast<int>(std::ranges::find(texts, content) - texts.begin());
    };
    // The ten texts before text `last`, newest first.
    const auto tenBefore = [&](int last) {
        std::vector<std::string> expected;
        // Counts back round the circle of twelve; 10 * textCount is added to keep the remainder
        // from going negative. For last = 0 it gives texts 11, 10 and so on down to 2.
        for (int i = 1; i <= 10; ++i)
            expected.push_back(texts[static_cast<std::size_t>((last - i + 10 * textCount) % textCount)]);
        return expected;
    };
    int last = 0;
    // Eleven saves: the first finds no file and keeps nothing, the other ten keep one text each.
    // That fills all ten names, so from here on each save has to drop the oldest copy.
    for (; last <= 10; ++last) {
        const auto config = WendrelConfig::fromYaml(texts[static_cast<std::size_t>(last)]).value();
        ASSERT_TRUE(ConfigStore::writeConfigFile(home.configFile().string(), config, std::nullopt).has_value());
    }
    // The loop ended with 11; the text in the file is number 10, with 9 down to 0 as its copies.
    --last;
    ASSERT_EQ(backupsIn(home), tenBefore(last));

    constexpr int kills = 40;
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> delay(0, 100'000);
    for (int kill = 1; kill <= kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        std::string failure;
        // Started anew in each round, since the helper looks at the file when it starts and goes
        // on with the text after the one it finds. This keeps the texts in order across kills.
        const std::unique_ptr<QProcess> writer = startHelper(arguments, failure);
        ASSERT_TRUE(writer) << failure;
        ASSERT_TRUE(goAndKillAfter(*writer, std::chrono::microseconds(delay(random))));

        // The file is whole, and so is every copy; of the ten texts before the
        // file's, only the oldest may have gone with a rotation under way.
        last = indexOf(readFile(home.configFile()));
        ASSERT_LT(last, textCount) << "config.yaml holds a text no save wrote";
        const std::vector<std::string> held = backupsIn(home);
        // A free name may appear among the copies when the kill came while they were being moved,
        // so "(none)" is accepted below; a broken text is not.
        EXPECT_LE(held.size(), 10u);
        for (const std::string& copy : held) {
            EXPECT_TRUE(copy == "(none)" || indexOf(copy) < textCount) << "a copy that is no whole text";
        }
        std::vector<std::string> mustStay = tenBefore(last);
        // Takes the oldest of the ten off the list. With text 3 in the file, texts 2, 1, 0 and 11
        // down to 6 must still be there at some name, while 5 may have gone already for a save
        // whose new text had not yet reached the file.
        mustStay.pop_back();
        for (const std::string& text : mustStay) {
            EXPECT_NE(std::ranges::find(held, text), held.end()) << "lost: text " << indexOf(text);
        }

        // The one text of the twelve that an undisturbed rotation would have neither in the file
        // nor among the copies, so the save has something new to write and an old text to keep.
        const int next = (last + 1) % textCount;
        const auto config = WendrelConfig::fromYaml(texts[static_cast<std::size_t>(next)]).value();
        const auto saved = ConfigStore::writeConfigFile(home.configFile().string(), config, std::nullopt);
        ASSERT_TRUE(saved.has_value()) << saved.error().text();
        // The order is compared here, not just the presence: one save after a kill has to close
        // any gap and leave the copies as if no kill had happened.
        EXPECT_EQ(backupsIn(home), tenBefore(next));
        EXPECT_TRUE(temporaryFilesIn(home.configDir()).empty());
        ASSERT_EQ(directoryEntries(home.configDir()).size(), 11u) << "config.yaml and ten copies, nothing else";
    }
}
