/*
 * Finds, photographs and operates another program's windows over a single xcb connection. A caller
 * connects, gets a window id from waitForWindow and passes it to the other methods; the ids are
 * plain numbers and own nothing. Pointer actions aimed at a window go through moveTo, which turns
 * window coordinates into screen ones, and keyboard input goes through keycode, which turns
 * keysyms into the server's key numbers. xcb only queues requests, so the methods that send input
 * or change a window end in sync or a flush to get them delivered.
 */
#include "x11_client.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace wendrel::test {
namespace {

// xcb replies are malloc'ed and freed by the caller.
template <typename T>
struct Reply {
    // Null when the request failed or the connection broke, so test the Reply before using the
    // arrow. Freeing null is harmless.
    T* p;
    explicit Reply(T* reply) : p(reply) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

} // namespace

std::expected<std::unique_ptr<X11Client>, std::string> X11Client::connect(const std::string& display)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screenNumber);
    // xcb_connect returns an object even on failure; the error has to be asked for, and the failed
    // connection still has to be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return std::unexpected("cannot connect to X display " + display);
    }
    // The display string may name a screen: ":0.1" gives screenNumber 1, so the iterator takes one
    // step from the first screen.
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    return std::unique_ptr<X11Client>(new X11Client(connection, it.data->root));
}

X11Client::X11Client(xcb_connection_t* connection, std::uint32_t root)
    : m_connection(connection)
    , m_root(root)
{
}

X11Client::~X11Client()
{
    xcb_disconnect(m_connection);
}

std::uint32_t X11Client::atom(const char* name)
{
    // The 0 asks the server to create the atom if no one has yet, so a valid result does not show
    // that any program uses the name.
    Reply reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
}

QString X11Client::title(std::uint32_t window)
{
    const std::uint32_t utf8 = atom("UTF8_STRING");
    // The UTF-8 title is preferred and the Latin-1 one is the fallback. The type is part of the
    // request: a property stored under another type comes back with no value and is passed over.
    for (auto [property, type] : {std::pair{atom("_NET_WM_NAME"), utf8},
                                  std::pair<std::uint32_t, std::uint32_t>{XCB_ATOM_WM_NAME, XCB_ATOM_STRING}}) {
        Reply reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 1024), nullptr));
        if (reply && xcb_get_property_value_length(reply.p) > 0) {
            const auto* data = static_cast<const char*>(xcb_get_property_value(reply.p));
            const int length = xcb_get_property_value_length(reply.p);
            return type == utf8 ? QString::fromUtf8(data, length) : QString::fromLatin1(data, length);
        }
    }
    return {};
}

std::expected<std::uint32_t, std::string> X11Client::waitForWindow(const QString& wanted,
                                                                   std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The search runs before the deadline is checked, so even a zero timeout looks once. Only
    // direct children of the root are examined, which is where top-level windows sit when no
    // window manager reparents them.
    do {
        Reply tree(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
        if (!tree)
            return std::unexpected("cannot list the root window's children");
        const xcb_window_t* children = xcb_query_tree_children(tree.p);
        const int count = xcb_query_tree_children_length(tree.p);
        for (int i = 0; i < count; ++i) {
            Reply attributes(xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
            // A window may be destroyed between the listing and this query; its reply is then null
            // and it is skipped.
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && title(children[i]) == wanted)
                return children[i];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::unexpected("no mapped window titled \"" + wanted.toStdString() + "\" appeared");
}

std::expected<QImage, std::string> X11Client::grab(std::uint32_t window)
{
    Reply geometry(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    if (!geometry)
        return std::unexpected("the window has no geometry");
    // The server refuses this for a window that is unmapped or reaches beyond the screen, which
    // shows up as a null reply. The ~0u mask asks for all bit planes.
    Reply image(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height,
                      ~0u),
        nullptr));
    if (!image)
        return std::unexpected("the X server gave no image of the window");
    // Xvfb's 24-bit screens keep each pixel in 32 bits, in the machine's byte order,
    // which is QImage's RGB32 layout.
    if (image->depth != 24 && image->depth != 32)
        return std::unexpected("unexpected window depth " + std::to_string(image->depth));
    const auto length = xcb_get_image_data_length(image.p);
    const int width = geometry->width;
    const int height = geometry->height;
    // Rows are taken as packed at four bytes a pixel, so a 100 by 50 window needs at least 20000
    // bytes.
    if (length < width * height * 4)
        return std::unexpected("the image is shorter than the window");
    QImage picture(xcb_get_image_data(image.p), width, height, width * 4, QImage::Format_RGB32);
    // picture only borrows the reply's buffer, which is freed on return, so the caller must get a
    // deep copy.
    return picture.copy();
}

std::expected<void, std::string> X11Client::sync()
{
    // The server answers a connection's requests in order, so this reply proves the earlier ones
    // were processed; the focus itself is not used. It says nothing about whether the program
    // under test has handled the resulting events yet.
    Reply focus(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (!focus)
        return std::unexpected("the X connection broke");
    return {};
}

std::expected<void, std::string> X11Client::moveTo(std::uint32_t window, QPoint at)
{
    // Fake motion takes screen coordinates. For a window at (200, 100), the point (10, 20) becomes
    // (210, 120). Asking each time keeps this right after the window has moved.
    Reply onRoot(xcb_translate_coordinates_reply(
        m_connection,
        xcb_translate_coordinates(m_connection, window, m_root, static_cast<std::int16_t>(at.x()),
                                  static_cast<std::int16_t>(at.y())),
        nullptr));
    if (!onRoot)
        return std::unexpected("cannot place the point on the screen");
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, onRoot->dst_x, onRoot->dst_y,
                        0);
    return sync();
}

std::expected<void, std::string> X11Client::press(Button button)
{
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    return sync();
}

std::expected<void, std::string> X11Client::release(Button button)
{
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    return sync();
}

std::expected<void, std::string> X11Client::click(std::uint32_t window, QPoint at, Button button)
{
    if (auto moved = moveTo(window, at); !moved)
        return moved;
    // Both events are queued and travel together; the single round trip below covers them.
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    return sync();
}

std::expected<void, std::string> X11Client::drag(std::uint32_t window, QPoint from, QPoint to, Button button,
                                                 int steps)
{
    if (auto moved = moveTo(window, from); !moved)
        return moved;
    if (auto pressed = press(button); !pressed)
        return pressed;
    for (int step = 1; step <= steps; ++step) {
        // Multiplying before dividing makes the last step land exactly on `to`. From (100, 50) to
        // (180, 90) in 8 steps, the first stop is (110, 55) and the eighth (180, 90). With steps
        // at 0 or below, the button is released where it was pressed.
        const QPoint at = from + (to - from) * step / steps;
        if (auto moved = moveTo(window, at); !moved)
            return moved;
    }
    return release(button);
}

std::expected<void, std::string> X11Client::wheel(std::uint32_t window, QPoint at, int notches)
{
    if (auto moved = moveTo(window, at); !moved)
        return moved;
    // X reports a wheel notch as a press and release of a button, so -3 becomes three clicks of
    // button 5. Zero notches only moves the pointer.
    const Button direction = notches > 0 ? wheelUp : wheelDown;
    for (int notch = 0; notch < std::abs(notches); ++notch) {
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, direction, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, direction, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    return sync();
}

std::expected<std::uint8_t, std::string> X11Client::keycode(std::uint32_t keysym)
{
    // This belongs to the connection and must not be freed.
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    if (m_keysyms.empty()) {
        // Asked once: the test never changes the keyboard.
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        Reply mapping(xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr));
        if (!mapping)
            return std::unexpected("the X server gave no keyboard mapping");
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.p);
        m_keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping.p));
        // The table is flat, with this many symbols per key. With a lowest keycode of 8 and 7
        // symbols per key, a match at index 14 is key 2, hence keycode 10.
        m_keysymsPerKey = mapping->keysyms_per_keycode;
    }
    // The unshifted symbol of each key.
    for (std::size_t key = 0; key * m_keysymsPerKey < m_keysyms.size(); ++key)
        if (m_keysyms[key * m_keysymsPerKey] == keysym)
            return static_cast<std::uint8_t>(setup->min_keycode + key);
    return std::unexpected("no key types keysym " + std::to_string(keysym));
}

std::expected<void, std::string> X11Client::pressKeys(const std::vector<std::uint32_t>& keysyms)
{
    std::vector<std::uint8_t> keys;
    // All keysyms are resolved before anything is pressed, so an unknown one fails without leaving
    // a modifier held down.
    for (const std::uint32_t keysym : keysyms) {
        auto key = keycode(keysym);
        if (!key)
            return std::unexpected(key.error());
        keys.push_back(*key);
    }
    for (const std::uint8_t key : keys)
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // For Control and 'a' the order is Control down, a down, a up, Control up, so the modifier
    // covers the whole keystroke.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    return sync();
}

std::expected<void, std::string> X11Client::type(const std::string& text)
{
    for (const char c : text) {
        // These characters have keysyms equal to their codes. Capitals are refused because keycode
        // matches only unshifted symbols. The check runs as typing proceeds, so characters before
        // a refused one have already been sent.
        if (!(c == ' ' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return std::unexpected(std::string("cannot type '") + c + "'");
        if (auto typed = pressKeys({static_cast<std::uint32_t>(c)}); !typed)
            return typed;
    }
    return {};
}

std::uint32_t X11Client::inputFocus()
{
    Reply reply(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    // A failed request also gives 0, the same as no focus.
    return reply ? reply->focus : std::uint32_t{0};
}

std::expected<void, std::string> X11Client::clearPrimarySelection()
{
    xcb_set_selection_owner(m_connection, XCB_NONE, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    return sync();
}

std::expected<void, std::string> X11Client::setGeometry(std::uint32_t window, QRect geometry)
{
    // The server reads the values in the order of the mask bits: x, y, width, height. Negative
    // positions survive the cast, as their low bits are read back as signed.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(geometry.x()), static_cast<std::uint32_t>(geometry.y()),
                                    static_cast<std::uint32_t>(geometry.width()),
                                    static_cast<std::uint32_t>(geometry.height())};
    xcb_configure_window(m_connection, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                             | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    return sync();
}

std::expected<void, std::string> X11Client::setIconic(std::uint32_t window, bool iconic)
{
    const std::uint32_t wmState = atom("WM_STATE");
    // ICCCM 4.1.3.1: the state, then the icon window (none).
    constexpr std::uint32_t normalState = 1;
    constexpr std::uint32_t iconicState = 3;
    const std::uint32_t state[] = {iconic ? iconicState : normalState, XCB_WINDOW_NONE};
    if (!iconic)
        xcb_map_window(m_connection, window);
    // WM_STATE serves as both the property's name and its type. When minimising, it is written
    // before the unmap, so the iconic state is already in place when the program learns it was
    // unmapped.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, state);
    if (iconic)
        xcb_unmap_window(m_connection, window);
    return sync();
}

std::expected<void, std::string> X11Client::requestClose(std::uint32_t window)
{
    const std::uint32_t protocols = atom("WM_PROTOCOLS");
    const std::uint32_t deleteWindow = atom("WM_DELETE_WINDOW");
    Reply supported(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 32), nullptr));
    bool takesPart = false;
    if (supported) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.p));
        // The length is in bytes and an atom takes four, so 12 bytes are 3 atoms. A window without
        // the property yields 0 and is refused below.
        const int count = xcb_get_property_value_length(supported.p) / 4;
        for (int i = 0; i < count; ++i)
            takesPart = takesPart || atoms[i] == deleteWindow;
    }
    if (!takesPart)
        return std::unexpected("the window does not accept WM_DELETE_WINDOW");

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask, the event goes to the client that created the window.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // Nothing here waits for a reply, so the queued event must be flushed out. Success means it
    // was sent, not that the window has closed; the caller has to wait for that separately.
    if (xcb_flush(m_connection) <= 0)
        return std::unexpected("the X connection broke");
    return {};
}

} // namespace wendrel::test
