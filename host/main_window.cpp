#include "main_window.h"

#include <QLayout>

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
