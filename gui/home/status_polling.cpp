#include "home/status_polling.h"

#include "home/home_page_state.h"

#include <QEvent>

#include <algorithm>

namespace wendrel::gui {

StatusPolling::StatusPolling(HomePageState& state, QObject* parent)
    : QObject(parent)
    , m_state(state)
{
    m_timer.setSingleShot(true);
    // A refresh a few milliseconds late costs nothing; a wake-up saved is power.
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Runs on by itself; it reports through the state.
        QCoro::connect(refresh(), this, [] {});
    });
}

void StatusPolling::watch(QWidget* window)
{
    if (window != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        if (m_window)
            m_window->installEventFilter(this);
    }
    schedule();
}

void StatusPolling::setIntervals(Intervals intervals)
{
    m_intervals = intervals;
    schedule();
}

bool StatusPolling::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::ActivationChange:
            // Some of these arrive before the window's flags say what they tell
            // (a show event before the window counts as visible): decided once
            // they have been handled.
            QMetaObject::invokeMethod(this, &StatusPolling::schedule, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

StatusPolling::Mode StatusPolling::mode() const
{
    if (!m_window || !m_window->isVisible() || m_window->isMinimized())
        return Mode::paused;
    return m_window->isActiveWindow() ? Mode::active : Mode::inactive;
}

void StatusPolling::schedule()
{
    m_timer.stop();
    if (m_refreshing)
        return; // its end times the next one
    const Mode now = mode();
    if (now == Mode::paused)
        return;
    const std::chrono::milliseconds interval = now == Mode::active ? m_intervals.active : m_intervals.inactive;
    // From the last status the page has, whoever asked for it, or from the last
    // refresh that asked nothing (a load was running): never sooner, never later.
    std::optional<std::chrono::steady_clock::time_point> last = m_state.statusFetchedAt();
    if (m_lastAttempt && (!last || *m_lastAttempt > *last))
        last = m_lastAttempt;
    std::chrono::milliseconds wait{0};
    if (last) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*last + interval
                                                                                 - std::chrono::steady_clock::now());
        wait = std::clamp(left, std::chrono::milliseconds{0}, interval);
    }
    m_timer.start(wait);
}

QCoro::Task<> StatusPolling::refresh()
{
    const QPointer<StatusPolling> self(this);
    m_refreshing = true;
    auto refreshing = m_state.refreshStatus();
    co_await refreshing;
    if (!self)
        co_return;
    m_refreshing = false;
    m_lastAttempt = std::chrono::steady_clock::now();
    schedule();
}

} // namespace wendrel::gui
