// A second process for the store's tests, so that they can kill a save at work or
// hold a lock from outside their own process. It prints "ready" once it has
// started, then:
//   save-loop TARGET FIRST SECOND [COUNT]
//       saves the contents of FIRST and SECOND to TARGET in turn with the store's
//       blocking write, COUNT times or until it is killed; a failed save ends it
//       with the error on stderr and exit status 1.
//   hold-lock FILE
//       holds an exclusive flock() on FILE, as a save holds its temporary file,
//       until its standard input ends.
#include "config/config_store.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

void announceReady()
{
    std::cout << "ready" << std::endl;
}

int saveLoop(const std::string& target, const std::string& firstPath, const std::string& secondPath, long count)
{
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
        std::ifstream in(i == 0 ? firstPath : secondPath, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        if (!in) {
            std::cerr << "cannot read " << (i == 0 ? firstPath : secondPath) << '\n';
            return 1;
        }
        texts[i] = std::move(content).str();
    }
    announceReady();
    for (long saved = 0; count < 0 || saved < count; ++saved) {
        const auto written = wendrel::ConfigStore::writeTextFile(target, texts[saved % 2]);
        if (!written) {
            std::cerr << written.error().text() << '\n';
            return 1;
        }
    }
    return 0;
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
    if (verb == "hold-lock" && argc == 3)
        return holdLock(argv[2]);
    std::cerr << "usage: config_store_helper save-loop TARGET FIRST SECOND [COUNT] | hold-lock FILE\n";
    return 2;
}
