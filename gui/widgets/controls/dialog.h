#pragma once

#include "controls/button.h"

#include <QDialog>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace wendrel::gui {

class Label;

// A modal Material dialog: a card in surfaceContainerHigh with corner radius 28,
// the title in the small headline style, the content below it and the actions in
// a row at the bottom right. Escape rejects it, as any QDialog. The title is also
// its window title and accessible name.
//
// Given a parent, the dialog opens inside the parent's window, centred over the
// parent on a Material scrim that dims it: the card's rounded corners are drawn
// over the page in the same window, so they look right with or without a
// compositing window manager. While it is shown the parent takes no input: the
// scrim takes the pointer, the keyboard focus goes round the dialog's own
// controls, and shortcuts of the rest of the window do not fire. Closing it gives
// the focus back to where it was. Without a parent it is a frameless window of
// its own, translucent around the card.
class Dialog : public QDialog {
    Q_OBJECT

public:
    explicit Dialog(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);

    // Where the content goes, between the title and the actions.
    QVBoxLayout* contentLayout() const { return m_content; }

    // Appends an action button on the right; a click closes the dialog with
    // `result` (QDialog::done). The dialog owns the button.
    Button* addAction(const QString& label, Button::Kind kind, int result);

    // The control that has the focus when the dialog opens; else its first one.
    void setFocusOnOpen(QWidget* widget) { m_focusOnOpen = widget; }

    // Whether the dialog opens inside its parent's window (it has a parent).
    bool isEmbedded() const { return m_embedded; }

    // An alert asks before something the user started goes on ("Save changes before
    // closing?"): assistive technology is told it is one, and reads its `text` with
    // its title when it opens.
    void setAlert(const QString& text);
    bool isAlert() const { return m_alert; }

    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    Label* m_title;
    QVBoxLayout* m_content;
    QHBoxLayout* m_actions;
    bool m_embedded;
    bool m_alert = false;
    QPointer<QWidget> m_focusOnOpen;
    QPointer<QWidget> m_focusBefore;
};

// Waits for a dialog to close, for its result, or to be destroyed open, for none:
// an embedded dialog goes with its parent when the window closes. QCoro's wait for
// a signal looks at the sender only before it suspends, so it would wait for ever
// then, and every caller's frame up the chain would leak with whatever it holds.
//     const std::optional<int> result = co_await DialogClosing(dialog);
class DialogClosing {
public:
    explicit DialogClosing(QDialog* dialog);

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller);
    std::optional<int> await_resume() const noexcept;

private:
    struct Wait;

    QDialog* m_dialog;
    // Kept apart from the awaiter, which the compiler may move: the connections
    // point at it.
    std::shared_ptr<Wait> m_wait;
};

} // namespace wendrel::gui
