#include "main_window.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWindow>

namespace {

// The room the frame takes around the content: some platforms know it as soon as
// the window exists, X11 window managers only once it is on screen; until then it
// is guessed from what most of them draw, a title bar. Platforms without windows
// of their own draw none.
QMargins expectedFrame(QWidget& window)
{
    window.winId();
    if (const QWindow* handle = window.windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return {};
    return {0, 32, 0, 0};
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setAccessibleName(QStringLiteral("wendrel"));
    setWindowTitle(QStringLiteral("wendrel"));
    // An explicit minimum also keeps the central widget's layout from raising the
    // window's minimum to the content's own.
    setMinimumSize(minimumContentSize);
    resize(initialSize);
}

QSize MainWindow::minimumSizeWithin(const QRect& available, const QMargins& frame)
{
    const QSize room = available.size().shrunkBy(frame);
    return minimumContentSize.boundedTo(room).expandedTo(QSize(1, 1));
}

QRect MainWindow::initialGeometry(const QRect& available, const QMargins& frame)
{
    const QSize room = available.size().shrunkBy(frame);
    const QSize size = initialSize.boundedTo(room).expandedTo(minimumSizeWithin(available, frame));
    const QSize framed = size.grownBy(frame);
    const QPoint corner(available.x() + (available.width() - framed.width()) / 2,
                        available.y() + (available.height() - framed.height()) / 2);
    return {corner + QPoint(frame.left(), frame.top()), size};
}

void MainWindow::placeOn(const QScreen& screen)
{
    const QMargins frame = expectedFrame(*this);
    setMinimumSize(minimumSizeWithin(screen.availableGeometry(), frame));
    setGeometry(initialGeometry(screen.availableGeometry(), frame));
}

void MainWindow::installContent(QWidget* content)
{
    const QRect frame = geometry();
    setCentralWidget(content);
    // Activate the layout now, so that whatever it would do to the window's size
    // happens before the frame is put back rather than later, on its own.
    if (layout())
        layout()->activate();
    setGeometry(frame);
}
