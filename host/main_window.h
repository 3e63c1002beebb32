#pragma once

#include <QMainWindow>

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

    // Makes `content` the whole of the window, keeping the window's frame: the
    // position and size the window had before, not a size derived from the
    // content's size hints.
    void installContent(QWidget* content);
};
