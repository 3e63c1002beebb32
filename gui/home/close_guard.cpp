#include "home/close_guard.h"

#include "home/home_page_state.h"

#include "coro/owner_guard.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

namespace wendrel::gui {

CloseGuard::CloseGuard(HomePageState& state, QObject* parent)
    : QObject(parent)
    , m_state(state)
{
    // A close asked during a save goes on once the save has ended.
    connect(&m_state, &HomePageState::changed, this, [this] {
        if (m_closeAfterSave && !m_state.saving() && m_window) {
            m_closeAfterSave = false;
            m_window->close();
        }
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, &CloseGuard::commitData);
}

void CloseGuard::guard(QWidget* window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

bool CloseGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::Quit) {
        // The session manager's "die" reaches the application as this event, which
        // closes every window while it is delivered.
        m_quitting = true;
        QTimer::singleShot(0, this, [this] { m_quitting = false; });
    } else if (watched == m_window && event->type() == QEvent::Close && !mayCloseNow()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool CloseGuard::mayCloseNow()
{
    if (m_closeAllowed || (m_quitting && m_sessionMayEnd))
        return true;
    if (m_state.saving()) {
        m_closeAfterSave = true;
        return false;
    }
    if (!m_state.hasUnsavedEdits())
        return true;
    if (!m_asking) {
        // The question runs on; what it decides, it does itself.
        QCoro::connect(ask(), this, [] {});
    }
    // An answer that came at once (nothing to wait for) lets this very close go on.
    return m_closeAllowed;
}

QCoro::Task<> CloseGuard::ask()
{
    m_asking = true;
    const OwnerGuard owner(this);
    auto asking = m_state.askBeforeClosing();
    const bool mayClose = co_await asking;
    if (!owner)
        co_return;
    m_asking = false;
    if (mayClose && m_window) {
        m_closeAllowed = true;
        // Queued: an answer that came while the close that asked is still being
        // handled would find the window closing already, and be dropped.
        QMetaObject::invokeMethod(m_window, &QWidget::close, Qt::QueuedConnection);
    }
}

// The session is ending (a logout), or saving itself. Where the session manager
// lets us ask, the question is the one the close button asks, answered before this
// returns, as the session manager waits for it; where it does not, nothing is
// saved. Either way, when the session then ends, its end closes the window
// without asking again; a session that goes on (a checkpoint, or another
// program's "Cancel") closes nothing, and the next close asks as always.
void CloseGuard::commitData(QSessionManager& manager)
{
    m_sessionMayEnd = false;
    if (!m_state.saving() && !m_state.hasUnsavedEdits())
        return;
    const OwnerGuard owner(this);
    bool mayEnd = true;
    if (manager.allowsInteraction() && owner) {
        if (m_asking) {
            manager.cancel(); // the question is open already: the user answers it first
            return;
        }
        if (m_state.saving()) {
            QEventLoop saved;
            connect(&m_state, &HomePageState::changed, &saved, [&] {
                if (!m_state.saving())
                    saved.quit();
            });
            saved.exec();
        }
        mayEnd = owner && QCoro::waitFor(m_state.askBeforeClosing());
        // A cancel goes back with the end of the interaction, which releasing
        // would end as agreed.
        if (mayEnd)
            manager.release();
        else
            manager.cancel();
    }
    if (!owner || !mayEnd)
        return;
    m_sessionMayEnd = true;
    // Watched only from now: the application's filter sees every event there is.
    if (!m_watchingQuit) {
        m_watchingQuit = true;
        qApp->installEventFilter(this);
    }
}

} // namespace wendrel::gui
