#pragma once

#include <QString>

#include <thread>

// Work App's first frame needs that wants no application object, done on a
// thread of its own while QApplication connects to the display: App and the
// libraries it links mapped and relocated, and the system's font configuration
// read. The loader then finds App in memory, and the first font App asks for
// finds the configuration ready.
//
// Nothing here can change what is loaded: the library is the loader's own
// absolute path, and loading it again through the loader is what reports any
// failure. Where the path cannot be known before QApplication exists (macOS),
// or the thread cannot start, the start simply takes its usual time.
class StartupPreload {
public:
    // Preloads the library at the absolute `libraryPath` (on Linux; elsewhere
    // there is nothing to read ahead and no thread is started).
    explicit StartupPreload(const QString& libraryPath);
    // Preloads App where the installation puts it beside this program.
    static StartupPreload forInstalledApp();

    // Waits for the thread.
    ~StartupPreload();
    StartupPreload(const StartupPreload&) = delete;
    StartupPreload& operator=(const StartupPreload&) = delete;

    // Returns once the work is done.
    void wait();

private:
    StartupPreload() = default;

    std::thread m_thread;
};
