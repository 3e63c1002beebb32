#pragma once

#include <QWidget>

namespace wendrel::gui {

// Tells assistive technology of a message as a notification that appears, so that
// a screen reader speaks it where the user is, without moving the focus. Nothing
// is drawn: it stays hidden. It says what sighted users learn from a change they
// see (a text appearing in its place, a button that stops saying "Saving...").
class Announcer : public QWidget {
    Q_OBJECT

public:
    explicit Announcer(QWidget* parent = nullptr);

    // Also its accessible name, until the next one.
    void announce(const QString& text);
    // Announces `what` happened (an action a shortcut took, which screen readers
    // do not hear of), then what the control with the focus holds now: its name,
    // and its value or current item.
    void announceWithFocus(const QString& what);
    QString text() const { return accessibleName(); }
};

} // namespace wendrel::gui
