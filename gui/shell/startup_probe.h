#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace wendrel::gui {

// Measures start-up for the benchmark (bench/run): the time from the start of the
// process to the first frame drawn after the probe was armed. Off, and never
// created, unless the environment variable WENDREL_STARTUP_PROBE is set:
//   WENDREL_STARTUP_PROBE=1       print the time, then quit the application;
//   WENDREL_STARTUP_PROBE=report  print the time and keep running.
// It prints one line to standard output:
//   wendrel-startup-probe first-frame-ms=<milliseconds>
// The start is WENDREL_STARTUP_T0_NS when the runner sets it (CLOCK_MONOTONIC in
// nanoseconds, read just before it started the process), otherwise the process's
// start time from /proc/self/stat (10 ms resolution).
//
// The application arms it when its first configuration has loaded; the benchmark's
// bare window arms it at once.
class StartupProbe : public QObject {
public:
    // A probe when the environment asks for one, else null.
    static StartupProbe* fromEnvironment(QObject* parent);

    // The next frame drawn in `window` ends the measurement. Only the first call
    // counts.
    void arm(QWidget* window);

    // Milliseconds since the process started, by the rules above.
    static double elapsedSinceProcessStartMs();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StartupProbe(bool quitAfterReport, QObject* parent);
    void report();

    bool m_quitAfterReport;
    bool m_armed = false;
    bool m_done = false;
    QPointer<QWidget> m_window;
};

} // namespace wendrel::gui
