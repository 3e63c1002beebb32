// The start-up benchmark's yardstick: the least a Qt Widgets program of this
// project can show, one window with one label, built with the same compiler,
// flags and Qt, and measured by the same probe as wendrel_gui.
#include "shell/startup_probe.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("wendrel"));
    window.setObjectName(QStringLiteral("bareWindow"));
    window.setAccessibleName(QStringLiteral("bare window"));
    window.setWindowTitle(QStringLiteral("bare window"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(1280, 820);
    window.show();
    if (auto* probe = wendrel::gui::StartupProbe::fromEnvironment(&app))
        probe->arm(&window);
    return QApplication::exec();
}
