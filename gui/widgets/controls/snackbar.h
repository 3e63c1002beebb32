#pragma once

#include "controls/panel.h"

#include <QTimer>

#include <chrono>

namespace wendrel::gui {

class IconButton;
class Label;

// A Material snackbar: one short message at the bottom of the window, in the
// inverse surface colours, that goes by itself after a while or when dismissed
// with its close button (or Escape while it has the focus). A new message
// replaces the one shown.
//
// Assistive technology is told of each message as a notification that appears, so
// a screen reader speaks it without the focus moving: the user's work goes on.
class Snackbar : public Panel {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultDuration{8000};
    // Its distance from the bottom and the sides of the area it is placed in.
    static constexpr int margin = 16;
    static constexpr int maximumWidth = 600;

    explicit Snackbar(QWidget* parent = nullptr);

    // Shows `text` for `duration`, placed by the last placeIn().
    void showMessage(const QString& text, std::chrono::milliseconds duration = defaultDuration);
    void dismiss();
    QString text() const;
    IconButton* closeButton() const { return m_close; }

    // Keeps the snackbar at the bottom centre of `area` (the parent's coordinates),
    // as wide as its message needs up to maximumWidth; at its top centre instead
    // when it would cover `keepClear` there (the control with the keyboard focus).
    void placeIn(const QRect& area, const QRect& keepClear = {});

signals:
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void place();

    Label* m_label;
    IconButton* m_close;
    QTimer m_timer;
    QRect m_area;
    QRect m_keepClear;
};

} // namespace wendrel::gui
