#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace wendrel::test {

// An X server of our own for the lifetime of the object: Xvfb on a display number
// it picks itself (told through -displayfd, so parallel runs never collide), with no
// TCP listener and no window manager. Plain POSIX, so the benchmarks can use it
// without Qt's event loop.
class Xvfb {
public:
    // Starts Xvfb with one screen of `screen` ("WIDTHxHEIGHTxDEPTH") and waits until
    // it accepts clients. The error says why it could not.
    static std::expected<std::unique_ptr<Xvfb>, std::string> start(const std::string& screen = "1600x1000x24",
                                                                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", the value for DISPLAY.
    const std::string& display() const { return m_display; }

private:
    Xvfb(pid_t pid, std::string display) : m_pid(pid), m_display(std::move(display)) {}

    pid_t m_pid;
    std::string m_display;
};

// The Xvfb program on PATH, or empty.
std::string findXvfb();

} // namespace wendrel::test
