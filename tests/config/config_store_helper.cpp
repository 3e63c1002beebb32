// A second process for the store's tests, so that they can kill a save at work or
// hold a lock from outside their own process. It prints "ready" once it has
// started, then:
//   save-loop TARGET FIRST SECOND [COUNT]
//       waits for a line on its input, then saves the contents of FIRST and SECOND
//       to TARGET in turn with the store's blocking write, COUNT times or until it
//       is killed; a failed save ends it with the error on stderr and exit status
//       1. Waiting lets a test start the next one while it looks at what the last
//       one left, and start several at once.
//   rotate-loop TARGET TEXT...
//       waits for a line on its input, then saves the configurations in the files
//       TEXT... to TARGET in turn, each with the store's blocking write as a
//       window that never showed the file saves it, so that each save keeps the
//       text before it; it starts after the one TARGET holds, and goes on until it
//       is killed or a save fails.
//   hold-lock FILE
//       holds an exclusive flock() on FILE, as a save holds its temporary file,
//       until its standard input ends.
#include "config/config_store.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

void announceReady()
{
    std::cout << "ready" << std::endl;
}

// The whole file, or nothing when it cannot be read. Plain read() in blocks: a
// string stream copies the megabytes once more, which shows in the helper's
// start under the sanitizers, and the durability test starts it 60 times.
std::optional<std::string> readWhole(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    char buffer[1 << 16];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    if (got < 0)
        return std::nullopt;
    return content;
}

int saveLoop(const std::string& target, const std::string& firstPath, const std::string& secondPath, long count)
{
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
        const std::string& path = i == 0 ? firstPath : secondPath;
        auto content = readWhole(path);
        if (!content) {
            std::perror(path.c_str());
            return 1;
        }
        texts[i] = std::move(*content);
    }
    announceReady();
    std::string go;
    std::getline(std::cin, go);
    for (long saved = 0; count < 0 || saved < count; ++saved) {
        const auto written = wendrel::ConfigStore::writeTextFile(target, texts[saved % 2]);
        if (!written) {
            std::cerr << written.error().text() << '\n';
            return 1;
        }
    }
    return 0;
}

int rotateLoop(const std::string& target, const std::vector<std::string>& paths)
{
    std::vector<std::string> texts;
    std::vector<wendrel::WendrelConfig> configs;
    for (const std::string& path : paths) {
        auto content = readWhole(path);
        if (!content) {
            std::perror(path.c_str());
            return 1;
        }
        auto config = wendrel::WendrelConfig::fromYaml(*content);
        if (!config) {
            std::cerr << path << ": not a configuration\n";
            return 1;
        }
        texts.push_back(std::move(*content));
        configs.push_back(std::move(*config));
    }
    const auto current = std::ranges::find(texts, readWhole(target).value_or(std::string()));
    std::size_t next = current == texts.end() ? 0 : static_cast<std::size_t>(current - texts.begin()) + 1;
    announceReady();
    std::string go;
    std::getline(std::cin, go);
    for (;; ++next) {
        const auto written = wendrel::ConfigStore::writeConfigFile(target, configs[next % configs.size()], std::nullopt);
        if (!written) {
            std::cerr << written.error().text() << '\n';
            return 1;
        }
    }
}

int holdLock(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    announceReady();
    char ignored[64];
    while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    ::close(fd);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view verb = argc > 1 ? argv[1] : "";
    if (verb == "save-loop" && (argc == 5 || argc == 6))
        return saveLoop(argv[2], argv[3], argv[4], argc == 6 ? std::stol(argv[5]) : -1);
    if (verb == "rotate-loop" && argc > 3)
        return rotateLoop(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (verb == "hold-lock" && argc == 3)
        return holdLock(argv[2]);
    std::cerr << "usage: config_store_helper save-loop TARGET FIRST SECOND [COUNT] | rotate-loop TARGET TEXT... | "
                 "hold-lock FILE\n";
    return 2;
}
