#pragma once

#include <thread>

class QWidget;

// A window's first frame is painted into memory that has never been touched: on
// Linux every 4 KiB page of it then costs a fault, some 1,000 of them for a
// 1280 x 820 window, taken one by one by whichever thread paints. This makes the
// window's backing store at the window's size right away and has those pages
// faulted in at once, in one call on a thread of its own, while the main thread
// still builds what the frame will show. Painting finds them ready; the pixels
// are untouched.
//
// Elsewhere, and where the store has no memory of its own to fault in, nothing
// happens.
class BackingStorePrefault {
public:
    // `window` is a shown top-level widget.
    explicit BackingStorePrefault(QWidget* window);

    // Waits for the thread, which never takes long.
    ~BackingStorePrefault();
    BackingStorePrefault(const BackingStorePrefault&) = delete;
    BackingStorePrefault& operator=(const BackingStorePrefault&) = delete;

private:
    std::thread m_thread;
};
