#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace wendrel::test {

// A plain X11 client for the one test that drives a real window: finds a top-level
// window by title, takes a picture of it, clicks and types into it as a user's mouse
// and keyboard do (through the XTEST extension, so the program sees ordinary input
// events), resizes it, and asks it to close the way a window manager's close button
// does (WM_DELETE_WINDOW). No window manager is needed for any of it.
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
    // The pointer's buttons as X numbers them: 4 and 5 are a wheel's notches.
    enum Button : std::uint8_t { left = 1, middle = 2, right = 3, wheelUp = 4, wheelDown = 5 };

    // A click of `button` at `at`, in the window's own coordinates: the pointer
    // moves there, then the button goes down and up.
    std::expected<void, std::string> click(std::uint32_t window, QPoint at, Button button = left);
    // Moves the pointer to `at` in the window, as a hand moves the mouse.
    std::expected<void, std::string> moveTo(std::uint32_t window, QPoint at);
    // Presses or releases `button` where the pointer is.
    std::expected<void, std::string> press(Button button);
    std::expected<void, std::string> release(Button button);
    // Presses `button` at `from`, moves to `to` in `steps` steps, and releases it.
    std::expected<void, std::string> drag(std::uint32_t window, QPoint from, QPoint to, Button button = left,
                                          int steps = 8);
    // Turns the wheel at `at` by `notches`: away from the user (up) when positive.
    std::expected<void, std::string> wheel(std::uint32_t window, QPoint at, int notches);
    // Presses and releases the keys together, in order and then in reverse, e.g.
    // {XK_Control_L, 'a'}. Keys are X keysyms; printable ASCII keysyms are the
    // characters themselves.
    std::expected<void, std::string> pressKeys(const std::vector<std::uint32_t>& keysyms);
    // Types `text`, one key at a time: lowercase letters, digits and spaces.
    std::expected<void, std::string> type(const std::string& text);
    // The window that has the keyboard's input focus now (0 for none, 1 for
    // whatever is under the pointer). A program sets it when it is clicked; keys
    // sent before it has done so reach a window that does not yet count itself active.
    std::uint32_t inputFocus();
    // Moves and sizes the window, as a window manager would on a user's drag.
    std::expected<void, std::string> setGeometry(std::uint32_t window, QRect geometry);
    // Leaves the primary selection (what a middle click pastes) to no program, as
    // on a desktop where nothing was selected.
    std::expected<void, std::string> clearPrimarySelection();
    // Sends WM_DELETE_WINDOW; fails when the window does not take part in that
    // protocol.
    std::expected<void, std::string> requestClose(std::uint32_t window);
    // As a window manager minimises the window, or restores it: marks it iconic
    // (ICCCM's WM_STATE) and unmaps it, or maps it and marks it normal again.
    std::expected<void, std::string> setIconic(std::uint32_t window, bool iconic);

private:
    X11Client(xcb_connection_t* connection, std::uint32_t root);
    std::uint32_t atom(const char* name);
    QString title(std::uint32_t window);
    std::expected<std::uint8_t, std::string> keycode(std::uint32_t keysym);
    // Waits until the server has handled every request sent so far.
    std::expected<void, std::string> sync();

    xcb_connection_t* m_connection;
    std::uint32_t m_root;
    // The server's keyboard mapping, fetched on the first key pressed.
    std::vector<std::uint32_t> m_keysyms;
    std::size_t m_keysymsPerKey = 1;
};

} // namespace wendrel::test
