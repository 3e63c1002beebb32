// wendrel_gui: the thin native program. It owns the process and the one window;
// everything inside the window is App, loaded at run time from beside the program.
#include "app_delegate.h"
#include "app_loader.h"
#include "startup_preload.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char* argv[])
{
    StartupPreload preload = StartupPreload::forInstalledApp();
    AppDelegate::configureApplication();
    QApplication app(argc, argv);

    AppDelegate delegate;
    AppLoader loader(AppLoader::installedLibraryPath());
    preload.wait();
    if (!delegate.start(loader))
        return EXIT_FAILURE;
    return QApplication::exec();
}
