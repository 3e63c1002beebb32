#pragma once

#include "backing_store_prefault.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppLoader;
class MainWindow;

// The application's lifecycle, for as long as the event loop runs: the names the
// desktop knows the application by, quitting when the last window closes, and the
// start that loads App and opens the main window with App's content. It owns the
// main window; the window and its content are destroyed with the delegate, before
// the QApplication ends.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    using ErrorReporter = std::function<void(const QString& message)>;

    // The settings the platform reads while it starts (the X11 window class, the
    // Wayland application id): call before the QApplication is created.
    static void configureApplication();

    // A modal message box: the default way to tell the user App cannot start.
    static void showStartupError(const QString& message);

    explicit AppDelegate(ErrorReporter reportError = &AppDelegate::showStartupError, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Loads App through `loader`, creates the main window with App's content and
    // shows it. When App cannot start, reports why and returns false; no window
    // is shown then.
    bool start(AppLoader& loader);

    MainWindow* mainWindow() const { return m_window.get(); }

private:
    ErrorReporter m_reportError;
    std::unique_ptr<MainWindow> m_window;
    // Declared after the window, so its thread is done before the window goes.
    std::optional<BackingStorePrefault> m_prefault;
};
