#include "app_loader.h"

#include "app_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <type_traits>

static_assert(std::is_same_v<AppLoader::Entry, decltype(&wendrelAppMain)>,
              "the host calls App's entry through this exact type");

AppLoader::AppLoader(QString libraryPath)
    : m_path(std::move(libraryPath))
{
    // Code and widgets from App live until the process ends; unloading it while
    // they are being destroyed would pull their code away under them.
    m_library.setLoadHints(QLibrary::PreventUnloadHint);
}

QString AppLoader::installedLibraryPath()
{
    // applicationDirPath() comes from the kernel's record of the executable
    // (/proc/self/exe), so it is absolute, follows symbolic links to the real
    // installation and does not change with the working directory.
    return installedLibraryPath(QCoreApplication::applicationDirPath());
}

QString AppLoader::installedLibraryPath(const QString& programDir)
{
#ifdef Q_OS_MACOS
    return QDir::cleanPath(programDir + QStringLiteral("/../Frameworks/App.framework/App"));
#else
    return QDir::cleanPath(programDir + QStringLiteral("/../lib/libApp.so"));
#endif
}

std::expected<AppLoader::Entry, QString> AppLoader::load()
{
    // QLibrary searches the loader's path for names that are not absolute, and
    // resolves relative ones against the working directory: both are refused.
    if (!QFileInfo(m_path).isAbsolute())
        return std::unexpected(QStringLiteral("The application library path \"%1\" is not absolute.").arg(m_path));
    if (!QFileInfo::exists(m_path))
        return std::unexpected(QStringLiteral("The application library was not found at %1.").arg(m_path));

    m_library.setFileName(m_path);
    if (!m_library.load())
        return std::unexpected(QStringLiteral("The application library %1 could not be loaded: %2")
                                   .arg(m_path, m_library.errorString()));

    const auto entry = reinterpret_cast<Entry>(m_library.resolve(wendrelAppMainSymbol));
    if (!entry)
        return std::unexpected(QStringLiteral("The application library %1 has no entry %2.")
                                   .arg(m_path, QString::fromLatin1(wendrelAppMainSymbol)));
    return entry;
}
