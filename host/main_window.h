#pragma once

#include <QMainWindow>

class QScreen;

// The application's one window. Its whole content is App's widget; the host adds
// nothing to it (no menu, no status bar). Closing it quits the application, since
// it is the last window (see AppDelegate).
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize initialSize{1280, 820};
    // The narrowest and lowest the page still lays out in.
    static constexpr QSize minimumContentSize{720, 560};

    explicit MainWindow(QWidget* parent = nullptr);

    // Where the window opens on a screen whose free area is `available`, when its
    // frame takes `frame` around the content: the initial size, or as much of it as
    // fits, centred in that area; never smaller than the minimum size, unless the
    // area itself is smaller (see minimumSizeWithin).
    static QRect initialGeometry(const QRect& available, const QMargins& frame);
    // The minimum content size, or less where the screen's free area cannot hold it.
    static QSize minimumSizeWithin(const QRect& available, const QMargins& frame);

    // Sizes and centres the window for `screen` (before it is shown).
    void placeOn(const QScreen& screen);

    // Makes `content` the whole of the window, keeping the window's frame: the
    // position and size the window had before, not a size derived from the
    // content's size hints.
    void installContent(QWidget* content);
};
