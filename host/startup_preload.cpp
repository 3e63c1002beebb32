#include "startup_preload.h"

#include "app_loader.h"

#include <QFile>
#include <QFileInfo>

#include <system_error>

#ifdef Q_OS_LINUX
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
namespace {

void preload(const QByteArray& libraryPath)
{
    // The main thread and the display server come first: this thread works in
    // the time they leave. The main thread waits for it only once it needs App.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    // Parsing the configuration and mapping the font caches is the larger part of
    // the first font look-up; Qt's font database, once it exists, uses the
    // configuration made here. First, because QApplication soon loads its
    // platform plugin, which waits while another library is being loaded.
    FcInit();
    // The flags QLibrary opens it with, so that its own load later is only a
    // look-up. The handle is never closed: App stays loaded until the process
    // ends anyway.
    if (!libraryPath.isEmpty())
        ::dlopen(libraryPath.constData(), RTLD_LAZY | RTLD_LOCAL);
}

} // namespace
#endif

StartupPreload::StartupPreload([[maybe_unused]] const QString& libraryPath)
{
#ifdef Q_OS_LINUX
    // Only the path the loader itself would accept.
    if (!QFileInfo(libraryPath).isAbsolute())
        return;
    try {
        m_thread = std::thread(preload, QFile::encodeName(libraryPath));
    } catch (const std::system_error&) {
        // No thread: the main thread does all of it later, as it would anyway.
    }
#endif
}

StartupPreload StartupPreload::forInstalledApp()
{
#ifdef Q_OS_LINUX
    // What QCoreApplication::applicationDirPath() reads too.
    const QString programDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    if (!programDir.isEmpty())
        return StartupPreload(AppLoader::installedLibraryPath(programDir));
#endif
    return {};
}

StartupPreload::~StartupPreload()
{
    wait();
}

void StartupPreload::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
