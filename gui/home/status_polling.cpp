#include "home/status_polling.h"

#include "home/home_page_state.h"

#include "coro/owner_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

#include <algorithm>
#include <utility>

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
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &StatusPolling::finish);
}

void StatusPolling::finish()
{
    m_finished = true;
    m_timer.stop();
    if (!m_refreshing)
        return;
    // The longest a request takes, with time to decode what came.
    constexpr std::chrono::seconds longestRefresh{5};
    QEventLoop waiting;
    connect(this, &StatusPolling::refreshEnded, &waiting, &QEventLoop::quit);
    QTimer::singleShot(longestRefresh, &waiting, &QEventLoop::quit);
    waiting.exec();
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
    const Mode now = m_finished ? Mode::paused : mode();
    const Mode before = std::exchange(m_mode, now);
    if (now == Mode::paused) {
        m_timer.stop();
        return;
    }
    if (m_refreshing)
        return; // its end times the next one, with a status as fresh as can be
    // From the last status the page has, whoever asked for it, or from the last
    // refresh that asked nothing (a load was running): never sooner, never later.
    std::optional<std::chrono::steady_clock::time_point> last = m_state.statusFetchedAt();
    if (m_lastAttempt && (!last || *m_lastAttempt > *last))
        last = m_lastAttempt;
    const auto since = last ? std::optional(std::chrono::steady_clock::now() - *last) : std::nullopt;
    const std::chrono::milliseconds interval = now == Mode::active ? m_intervals.active : m_intervals.inactive;
    std::chrono::milliseconds wait{0};
    // Coming into view, or to the front, the user looks at the window now: at
    // once, unless the status is fresher than an active window's (the window
    // shown as it starts, with the status its first load brought).
    const bool cameForward = now > before && (!since || *since >= m_intervals.active);
    if (since && !cameForward)
        wait = std::clamp(interval - std::chrono::duration_cast<std::chrono::milliseconds>(*since),
                          std::chrono::milliseconds{0}, interval);
    // One change comes as several events (a window restored is shown again
    // too): a refresh already due sooner stays due.
    if (m_timer.isActive() && std::chrono::milliseconds(m_timer.remainingTime()) <= wait)
        return;
    m_timer.start(wait);
}

QCoro::Task<> StatusPolling::refresh()
{
    const OwnerGuard owner(this);
    m_refreshing = true;
    auto refreshing = m_state.refreshStatus();
    co_await refreshing;
    if (!owner)
        co_return;
    m_refreshing = false;
    m_lastAttempt = std::chrono::steady_clock::now();
    emit refreshEnded();
    schedule();
}

} // namespace wendrel::gui
