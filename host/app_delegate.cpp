#include "app_delegate.h"

#include "app_loader.h"
#include "main_window.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QDirIterator>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

namespace {

// The icon from the images drawn at build time, one per size. They go in as
// pixmaps: given file names, QIcon would first look for an icon engine plugin.
QIcon windowIcon()
{
    QIcon icon;
    QDirIterator images(QStringLiteral(":/wendrel/icon"), {QStringLiteral("*.png")}, QDir::Files);
    while (images.hasNext())
        icon.addPixmap(QPixmap(images.next()));
    return icon;
}

} // namespace

void AppDelegate::configureApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("wendrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(WENDREL_VERSION));
    // Matches share/applications/wendrel-gui.desktop, so the desktop groups the
    // window under that entry and shows its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("wendrel-gui"));
    // One window: closing it ends the application instead of leaving a process
    // without a window behind.
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

void AppDelegate::showStartupError(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("wendrel"),
                    QStringLiteral("wendrel cannot start."), QMessageBox::Close);
    box.setObjectName(QStringLiteral("startupErrorBox"));
    box.setAccessibleName(QStringLiteral("wendrel cannot start"));
    box.setInformativeText(message);
    box.exec();
}

AppDelegate::AppDelegate(ErrorReporter reportError, QObject* parent)
    : QObject(parent)
    , m_reportError(std::move(reportError))
{
    QGuiApplication::setWindowIcon(windowIcon());
}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::start(AppLoader& loader)
{
    const auto entry = loader.load();
    if (!entry) {
        m_reportError(entry.error());
        return false;
    }

    auto window = std::make_unique<MainWindow>();
    QWidget* content = (*entry)(window.get());
    if (!content) {
        m_reportError(QStringLiteral("The application library %1 could not create the window's content.")
                          .arg(loader.libraryPath()));
        return false;
    }
    // On the screen the pointer is on, where the user is looking.
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        window->placeOn(*screen);
    window->installContent(content);
    window->show();
    m_window = std::move(window);
    return true;
}
