#pragma once

#include "theme/theme.h"

#include <QAbstractButton>

namespace wendrel::gui {

// The interaction state an IconButton is drawn in; what a delegate passes to
// IconButton::paint() for the state it draws.
struct IconButtonState {
    bool hovered = false;
    bool pressed = false;
    bool focused = false;
};

// A round, icon-only Material button (40 across, icon 24). Its label is not shown
// but names it for accessibility and as its tool tip. Clicks, Space, Return and
// Enter activate it.
class IconButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int diameter = 40;
    static constexpr int glyphSize = 24;

    using State = IconButtonState;

    IconButton(const QString& iconName, const QString& label, QWidget* parent = nullptr);

    QString iconName() const { return m_iconName; }
    void setIconName(const QString& name);
    QString label() const { return accessibleName(); }
    void setLabel(const QString& label);
    // The icon's colour; onSurfaceVariant unless set.
    void setIconColor(ThemeColor color);

    QSize sizeHint() const override;

    // Draws the button as this class does, centred in `rect`: for item delegates
    // that draw the same button without a widget.
    static void paint(QPainter& painter, const QRectF& rect, const QString& iconName,
                      const QColor& color, State state = {});

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_iconName;
    ThemeColor m_iconColor;
};

} // namespace wendrel::gui
