#pragma once

#include <QLibrary>
#include <QString>

#include <expected>

class QWidget;

// Loads libApp at run time from the one place the installation puts it, beside the
// program: <program dir>/../lib/libApp.so (on macOS the App framework in the
// bundle's Contents/Frameworks). Never from the working directory, the dynamic
// loader's search path or a path from the environment: whoever can write to those
// must not be able to run their code inside the application. The library stays
// loaded until the process ends, since the window's content is its code.
class AppLoader {
public:
    using Entry = QWidget* (*)(QWidget* parent);

    // `libraryPath` must be absolute; a relative one is refused when loading.
    explicit AppLoader(QString libraryPath);

    // Where the installation puts libApp, as an absolute path computed from the
    // running program's own location (never from the working directory).
    static QString installedLibraryPath();
    // The same for the program in `programDir`, which needs no QCoreApplication.
    static QString installedLibraryPath(const QString& programDir);

    const QString& libraryPath() const { return m_path; }

    // The App entry, or the text telling the user why App cannot be loaded.
    std::expected<Entry, QString> load();

private:
    QString m_path;
    QLibrary m_library;
};
