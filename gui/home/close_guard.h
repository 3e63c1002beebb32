#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

class QSessionManager;

namespace wendrel::gui {

class HomePageState;

// Keeps the window the home page is in from closing while that would lose edits.
// A close asked by any means (the close button or the window manager, Ctrl+Q or
// Ctrl+W, the end of the desktop session) waits for a save under way, then, when
// the working configuration differs from the one last loaded or saved, asks what
// becomes of the edits (the page state's question); the window closes only once
// the answer allows it. With nothing to lose, a close goes through at once.
//
// It lives as long as the page and watches the one window given to it.
class CloseGuard : public QObject {
    Q_OBJECT

public:
    CloseGuard(HomePageState& state, QObject* parent);

    // Guards `window` from now on, in place of any window before.
    void guard(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the window may close now; if not, what it takes is under way.
    bool mayCloseNow();
    QCoro::Task<> ask();
    void commitData(QSessionManager& manager);

    HomePageState& m_state;
    QPointer<QWidget> m_window;
    bool m_asking = false;
    bool m_closeAfterSave = false;
    // The question was answered: the next close goes through.
    bool m_closeAllowed = false;
    // The session manager's last save let the session end: its end closes the
    // window without asking (see commitData()).
    bool m_sessionMayEnd = false;
    bool m_watchingQuit = false;
    bool m_quitting = false;
};

} // namespace wendrel::gui
