#include "app_delegate.h"

#include "app_loader.h"
#include "main_window.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QImage>
#include <QPixmap>

#include <chrono>
#include <functional>
#include <utility>

namespace {

// The icon from the images drawn at build time, one per size, as raw pixels (see
// tools/render_icon.cpp): given file names, QIcon would look for an icon engine
// plugin, and reading image files would load every image format plugin.
QIcon windowIcon()
{
    QIcon icon;
    // No name filter: it would compile a regular expression while the first frame
    // is still being made.
    QDirIterator images(QStringLiteral(":/wendrel/icon"), QDir::Files);
    while (images.hasNext()) {
        const QString path = images.next();
        if (!path.endsWith(QLatin1String(".argb")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray pixels = file.readAll();
        // wendrel-gui-<size>.argb: size x size words.
        const QString name = QFileInfo(file.fileName()).completeBaseName();
        const int size = name.mid(name.lastIndexOf(QLatin1Char('-')) + 1).toInt();
        if (size <= 0 || pixels.size() != qsizetype(size) * size * 4)
            continue;
        const QImage image(reinterpret_cast<const uchar*>(pixels.constData()), size, size,
                           QImage::Format_ARGB32_Premultiplied);
        icon.addPixmap(QPixmap::fromImage(image.copy()));
    }
    return icon;
}

// Runs an action once, after the first repaint of a window's widgets has finished
// (and so its frame has gone to the display), or after a while at the latest, for
// a window that is not drawn because it is not on screen.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWidget* window, std::function<void()> action)
        : QObject(window)
        , m_window(window)
        , m_action(std::move(action))
    {
        // Paint events go to each widget on its own; the application's filter sees
        // them all.
        qApp->installEventFilter(this);
        QTimer::singleShot(latest, this, [this] { run(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == m_window) {
            qApp->removeEventFilter(this);
            // The paint runs inside the repaint that then flushes the frame.
            QTimer::singleShot(0, this, [this] { run(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr std::chrono::seconds latest{1};

    void run()
    {
        if (!m_action)
            return;
        qApp->removeEventFilter(this);
        std::exchange(m_action, nullptr)();
        deleteLater();
    }

    QWidget* m_window;
    std::function<void()> m_action;
};

void afterFirstFrame(QWidget* window, std::function<void()> action)
{
    new FirstFrameWatch(window, std::move(action));
}

} // namespace

void AppDelegate::configureApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("wendrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(WENDREL_VERSION));
    // Matches share/applications/io.github.wendrel.gui.desktop, so the desktop groups the
    // window under that entry and shows its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.wendrel.gui"));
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
    // The first frame waits for the file and the daemon; the window's memory can
    // be made ready meanwhile.
    m_prefault.emplace(window.get());
    m_window = std::move(window);
    // The icon is no part of the first frame, and window managers take it whenever
    // it comes: it is made once that frame is drawn, so that neither the images
    // nor their trip to the display server delay it.
    afterFirstFrame(m_window.get(), [] { QGuiApplication::setWindowIcon(windowIcon()); });
    return true;
}
