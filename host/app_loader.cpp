#include "app_loader.h"

#include "app_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#ifdef Q_OS_MACOS
#include <mach-o/dyld.h>
#endif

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

AppLoader::~AppLoader() = default;

QString AppLoader::installedLibraryPath()
{
    // The system's record of the running executable, as QCoreApplication's
    // applicationDirPath() reads it, but usable before the application object
    // exists: absolute, through symbolic links to the real installation, whatever
    // the working directory.
#ifdef Q_OS_MACOS
    char buffer[4096];
    uint32_t size = sizeof buffer;
    const QString executable = _NSGetExecutablePath(buffer, &size) == 0 ? QFile::decodeName(buffer) : QString();
    const QString program = QFileInfo(executable).canonicalFilePath();
    const QString beside = QStringLiteral("/../Frameworks/App.framework/App");
#else
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString beside = QStringLiteral("/../lib/libApp.so");
#endif
    // Unknown, the program's directory would read as the working directory.
    if (program.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(program).absolutePath() + beside);
}

void AppLoader::loadInBackground()
{
    if (m_early.joinable() || !QFileInfo(m_path).isAbsolute())
        return;
    // The same flags as QLibrary's below, which then finds the library loaded and
    // only takes another reference; a failure here is reported by load().
    const QByteArray path = QFile::encodeName(m_path);
    m_early = std::jthread([path] { ::dlopen(path.constData(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE); });
}

std::expected<AppLoader::Entry, QString> AppLoader::load()
{
    if (m_early.joinable())
        m_early.join();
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
