/*
 * Launches a private Xvfb process and learns its display number through a pipe. The child inherits
 * the write end and is told its number with -displayfd; the parent reads until a newline, end of
 * file or the deadline. On success the returned object holds the child's pid, and its destructor
 * ends and reaps the process. When the wait fails, start() ends and reaps the child itself before
 * returning the error.
 */
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace wendrel::test {

std::string findXvfb()
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry stands for the current directory, so "/usr/bin::/bin" tries "./Xvfb"
        // second.
        const std::string candidate = (dir.empty() ? "." : dir) + "/Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::expected<std::unique_ptr<Xvfb>, std::string> Xvfb::start(const std::string& screen,
                                                              std::chrono::milliseconds timeout)
{
    const std::string program = findXvfb();
    if (program.empty())
        return std::unexpected("Xvfb is not installed (scripts/setup installs package xvfb).");

    int fds[2];
    // Close-on-exec keeps the read end out of Xvfb. The child lifts the flag from the write end,
    // and the parent closes its own copy, so that Xvfb's exit shows up as end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    const int readEnd = fds[0];
    const int writeEnd = fds[1];

    const std::string fdText = std::to_string(writeEnd);
    std::vector<std::string> args = {program, "-displayfd", fdText, "-screen", "0", screen,
                                     "-nolisten", "tcp", "-noreset"};
    // These pointers refer to the strings in args, which must stay unchanged until execv. Building
    // them before the fork leaves the child with system calls and no allocation.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(readEnd);
        ::close(writeEnd);
        return std::unexpected(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // The write end must survive exec: Xvfb writes the display number to it.
        ::fcntl(writeEnd, F_SETFD, 0);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        // Its own process group, so a terminal's signals meant for the tests do
        // not reach it first.
        ::setpgid(0, 0);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(writeEnd);

    // Xvfb writes "N\n" once it accepts clients, and closes nothing until it ends:
    // read up to the newline.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string failure;
    while (number.empty() || number.back() != '\n') {
        // The remainder is worked out afresh on each pass, so interrupted polls and partial reads
        // do not extend the deadline. Less than 1 ms truncates to 0 and counts as a time-out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            failure = "Xvfb did not report a display within the time-out.";
            break;
        }
        pollfd p{readEnd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[16];
        const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
        // A failed execv ends here too: the child exits with 127, and read returns 0.
        if (n <= 0) {
            failure = "Xvfb ended before it reported a display.";
            break;
        }
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(readEnd);

    if (!failure.empty()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return std::unexpected(failure);
    }
    // "12\n" becomes the display ":12".
    number.pop_back();
    return std::unique_ptr<Xvfb>(new Xvfb(pid, ":" + number));
}

Xvfb::~Xvfb()
{
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // A signal can interrupt the wait; trying again keeps the child from staying behind as a
    // zombie.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace wendrel::test
