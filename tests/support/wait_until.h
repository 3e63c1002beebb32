#pragma once

#include <chrono>
#include <thread>

namespace wendrel::test {

// Polls `done` every 20 ms until it holds or `timeout` has passed, for waiting on
// another process (a program under test, a file it writes), where there is no
// event loop of ours to wait in. Whether `done` held in time.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace wendrel::test
