#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace wendrel::gui {

class HomePageState;

// Keeps the daemon's status shown by the page live: the daemon starts and stops
// processes by itself, with nobody touching the window. While the page's window
// is active the status is refreshed every `active` interval, while it is shown but
// another window is active every `inactive` one, and not at all while it is
// minimised or hidden; shown or activated again, it is refreshed at once.
//
// One refresh at a time: the next is timed from the end of the one before, and
// from the status a load brought, so a slow daemon is never asked twice at once.
//
// It lives as long as the page and watches the one window given to it. When the
// application quits with a refresh under way, the quitting waits for its end: a
// request is bounded by the control client's limits, and ends in milliseconds
// with a daemon that answers.
class StatusPolling : public QObject {
    Q_OBJECT

public:
    struct Intervals {
        std::chrono::milliseconds active{2000};
        std::chrono::milliseconds inactive{10000};
    };

    StatusPolling(HomePageState& state, QObject* parent);

    // Follows `window` from now on, in place of any window before.
    void watch(QWidget* window);
    // Tests and benchmarks set intervals of their own.
    void setIntervals(Intervals intervals);
    Intervals intervals() const { return m_intervals; }

signals:
    // A refresh this started has ended.
    void refreshEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // As the application quits: no more refreshes, and the one under way, if any,
    // is let end (within the control client's limits) rather than left suspended.
    void finish();

    enum class Mode { paused, inactive, active };
    Mode mode() const;
    // Times the next refresh for the window's present mode, or none.
    void schedule();
    QCoro::Task<> refresh();

    HomePageState& m_state;
    QPointer<QWidget> m_window;
    Intervals m_intervals;
    QTimer m_timer;
    bool m_refreshing = false;
    bool m_finished = false;
    // The mode the last scheduling found.
    Mode m_mode = Mode::paused;
    // When the last refresh ended, whether it asked or not.
    std::optional<std::chrono::steady_clock::time_point> m_lastAttempt;
};

} // namespace wendrel::gui
