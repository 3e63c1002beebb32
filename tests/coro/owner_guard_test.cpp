/*
 * Checks that OwnerGuard resumes a waiting coroutine only if its owner still exists, and never
 * inside the call that asks for it. The test starts a coroutine that stores its own handle and
 * parks, hands that handle to resumeLater and then lets the event loop run. The owner is deleted
 * at a different point in each case, and wentOn shows whether the coroutine went on.
 */
#include "coro/owner_guard.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

namespace wendrel {
namespace {

// A coroutine the test holds by its handle: it parks at its one wait and, when
// resumed, sets `went_on`. The test destroys its frame at the end, resumed or not.
struct Parked {
    // Not suspending at the start makes the call itself run up to the wait, so the handle is
    // already stored when it returns. Suspending at the end keeps a finished frame alive, so that
    // the test can destroy it in either case.
    struct promise_type {
        Parked get_return_object() { return Parked{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> frame;
};

// Never ready, so it always suspends and hands the waiting coroutine to the test through `parked`.
struct Wait {
    std::coroutine_handle<>* parked;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { *parked = waiting; }
    void await_resume() const noexcept {}
};

Parked waitThenGoOn(std::coroutine_handle<>* parked, bool* wentOn)
{
    co_await Wait{parked};
    *wentOn = true;
}

TEST(OwnerGuardTest, resumesOnlyWhileTheOwnerLives)
{
    // Only an owner that stays sees its coroutine go on.
    enum class OwnerGoes { never, beforeTheWait, duringTheWait, whileTheResumeIsQueued };
    const std::pair<OwnerGoes, const char*> cases[] = {
        {OwnerGoes::never, "owner stays"},
        {OwnerGoes::beforeTheWait, "owner gone before the wait"},
        {OwnerGoes::duringTheWait, "owner gone during the wait"},
        {OwnerGoes::whileTheResumeIsQueued, "owner gone while the resume is queued"},
    };
    for (const auto& [goes, name] : cases) {
        SCOPED_TRACE(name);
        auto owner = std::make_unique<QObject>();
        const OwnerGuard guard(owner.get());
        if (goes == OwnerGoes::beforeTheWait)
            owner.reset();
        std::coroutine_handle<> parked;
        bool wentOn = false;
        const Parked coroutine = waitThenGoOn(&parked, &wentOn);
        ASSERT_TRUE(parked) << "the coroutine did not wait";
        if (goes == OwnerGoes::duringTheWait)
            owner.reset();
        guard.resumeLater(parked);
        EXPECT_FALSE(wentOn) << "resumed inside the handler that ended the wait";
        if (goes == OwnerGoes::whileTheResumeIsQueued)
            owner.reset();
        // Runs the queued resume, if the guard still lets it through.
        QCoreApplication::processEvents();
        EXPECT_EQ(wentOn, goes == OwnerGoes::never);
        // The guard itself also tells whether the owner is alive.
        EXPECT_EQ(static_cast<bool>(guard), goes == OwnerGoes::never);
        coroutine.frame.destroy();
    }
}

} // namespace
} // namespace wendrel

