#include "shell/startup_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace wendrel::gui {
namespace {

double nowMs(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Field 22 of /proc/self/stat: the process's start in clock ticks since boot. The
// second field (the command) may hold spaces and parentheses, so count from the
// last ')'.
double processStartSinceBootMs()
{
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::size_t pos = close + 2;  // field 3 starts here
    for (int field = 3; field < 22 && pos != std::string::npos; ++field)
        pos = stat.find(' ', pos) + 1;
    const double ticks = std::strtod(stat.c_str() + pos, nullptr);
    return ticks * 1e3 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace

StartupProbe* StartupProbe::fromEnvironment(QObject* parent)
{
    const QByteArray mode = qgetenv("WENDREL_STARTUP_PROBE");
    if (mode.isEmpty())
        return nullptr;
    return new StartupProbe(mode != "report", parent);
}

StartupProbe::StartupProbe(bool quitAfterReport, QObject* parent)
    : QObject(parent)
    , m_quitAfterReport(quitAfterReport)
{
}

double StartupProbe::elapsedSinceProcessStartMs()
{
    const QByteArray t0 = qgetenv("WENDREL_STARTUP_T0_NS");
    if (!t0.isEmpty())
        return nowMs(CLOCK_MONOTONIC) - static_cast<double>(t0.toLongLong()) / 1e6;
    return nowMs(CLOCK_BOOTTIME) - processStartSinceBootMs();
}

void StartupProbe::arm(QWidget* window)
{
    if (m_armed)
        return;
    m_armed = true;
    m_window = window;
    // Paint events go to each widget on its own; the application's filter sees
    // them all.
    qApp->installEventFilter(this);
    // A window already on screen that the armed state does not change would not
    // paint again by itself.
    window->update();
}

bool StartupProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_done && event->type() == QEvent::Paint && watched->isWidgetType() && m_window
        && static_cast<QWidget*>(watched)->window() == m_window) {
        m_done = true;
        qApp->removeEventFilter(this);
        // The paint runs inside the repaint that then flushes the frame to the
        // window; report once that repaint has finished.
        QTimer::singleShot(0, this, [this] { report(); });
    }
    return QObject::eventFilter(watched, event);
}

void StartupProbe::report()
{
    std::printf("wendrel-startup-probe first-frame-ms=%.3f\n", elapsedSinceProcessStartMs());
    std::fflush(stdout);
    if (m_quitAfterReport)
        QCoreApplication::quit();
}

} // namespace wendrel::gui
