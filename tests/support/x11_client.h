#pragma once

#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

struct xcb_connection_t;

namespace wendrel::test {

// A plain X11 client for the one test that drives a real window: finds a top-level
// window by title, takes a picture of it, and asks it to close the way a window
// manager's close button does (WM_DELETE_WINDOW), so no window manager is needed.
class X11Client {
public:
    static std::expected<std::unique_ptr<X11Client>, std::string> connect(const std::string& display);
    ~X11Client();
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;

    // The first mapped top-level window titled `title` (by _NET_WM_NAME or
    // WM_NAME), waiting up to `timeout` for it to appear.
    std::expected<std::uint32_t, std::string> waitForWindow(const QString& title, std::chrono::milliseconds timeout);
    // The window's content as the X server holds it.
    std::expected<QImage, std::string> grab(std::uint32_t window);
    // Sends WM_DELETE_WINDOW; fails when the window does not take part in that
    // protocol.
    std::expected<void, std::string> requestClose(std::uint32_t window);

private:
    X11Client(xcb_connection_t* connection, std::uint32_t root);
    std::uint32_t atom(const char* name);
    QString title(std::uint32_t window);

    xcb_connection_t* m_connection;
    std::uint32_t m_root;
};

} // namespace wendrel::test
