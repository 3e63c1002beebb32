#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace wendrel::test {

// A desktop session manager of our own, for the test that logs out with the real
// program running: it speaks the X session management protocol (XSMP, through
// libSM) as GNOME's or KDE's session does, on a local socket only, and ends the
// session the way a logout does. The program finds it through SESSION_MANAGER.
//
// It keeps to what a logout needs: clients register, and on endSession() each is
// asked to save itself for a shutdown, allowed to interact with the user or not.
// A client that cancels the shutdown gets ShutdownCancelled; when every client is
// done without one, each is told to die.
class SessionManager {
public:
    static std::expected<std::unique_ptr<SessionManager>, std::string> start();
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // The value of SESSION_MANAGER for the clients.
    const std::string& address() const;

    // Whether a client has registered, waiting up to `timeout` for one.
    bool waitForClient(std::chrono::milliseconds timeout);

    // Starts the logout: SaveYourself (global, shutdown) to every client, with
    // interaction allowed or not.
    void endSession(bool allowInteraction);

    enum class Outcome { pending, ended, cancelled };
    // How the logout ended: every client told to die, or the shutdown cancelled
    // by one; pending while it has not, after waiting up to `timeout`.
    Outcome waitForOutcome(std::chrono::milliseconds timeout);

    // Whether a client asked to interact with the user during the logout.
    bool clientAskedToInteract();

    class Loop;

private:
    explicit SessionManager(std::unique_ptr<Loop> loop);
    std::unique_ptr<Loop> m_loop;
};

} // namespace wendrel::test
