/*
 * Draws a round icon button from a theme and an interaction state. paintEvent() gathers the colour
 * and the state from the widget and passes them to the static paint(), which needs no widget, so
 * delegates get the same picture. The colour is kept as a function of the theme and called at each
 * paint, so no resolved colour has to be refreshed when the theme changes.
 */
#include "controls/icon_button.h"

#include "controls/control_support.h"
#include "controls/icons.h"
#include "theme/theme_context.h"

#include <QPainter>

namespace wendrel::gui {

IconButton::IconButton(const QString& iconName, const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , m_iconName(iconName)
    , m_iconColor([](const Theme& theme) { return Theme::rgba(theme.colors.onSurfaceVariant); })
{
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the button when the pointer enters or leaves, which the hover layer depends
    // on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLabel(label);
}

void IconButton::setIconName(const QString& name)
{
    m_iconName = name;
    update();
}

void IconButton::setLabel(const QString& label)
{
    setAccessibleName(label);
    setToolTip(label);
}

void IconButton::setIconColor(ThemeColor color)
{
    m_iconColor = std::move(color);
    update();
}

QSize IconButton::sizeHint() const
{
    return {diameter, diameter};
}

void IconButton::paint(QPainter& painter, const QRectF& rect, const QString& iconName,
                       const QColor& color, State state)
{
    const QRectF circle(rect.center().x() - diameter / 2.0, rect.center().y() - diameter / 2.0,
                        diameter, diameter);
    // The painter may be a delegate's own, so its pen, brush and render hints are put back at the
    // end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The layer is a translucent disc in the icon's colour, drawn first so that the focus ring and
    // the icon lie over it.
    const qreal layer = support::stateLayerOpacity(state.pressed, state.focused, state.hovered);
    if (layer > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(support::withAlpha(color, layer));
        painter.drawEllipse(circle);
    }
    if (state.focused)
        support::paintFocusRing(painter, circle, diameter / 2.0, color);
    const QRectF iconRect(circle.center().x() - glyphSize / 2.0,
                          circle.center().y() - glyphSize / 2.0, glyphSize, glyphSize);
    icons::paint(painter, iconRect, iconName, color);
    painter.restore();
}

void IconButton::paintEvent(QPaintEvent*)
{
    const Theme& theme = ThemeContext::of(this);
    QColor color = m_iconColor(theme);
    // A disabled button drops even a colour set through setIconColor(), and the state below stays
    // all false, so it shows neither layer nor ring.
    if (!isEnabled())
        color = support::withAlpha(Theme::rgba(theme.colors.onSurface),
                                   support::disabledContentOpacity);
    const State state{
        .hovered = isEnabled() && underMouse(),
        .pressed = isEnabled() && isDown(),
        .focused = isEnabled() && support::focusVisible(this),
    };
    QPainter painter(this);
    paint(painter, rect(), m_iconName, color, state);
}

void IconButton::keyPressEvent(QKeyEvent* event)
{
    // Keys that clickOnReturn() does not take go to QAbstractButton, which handles Space.
    if (!support::clickOnReturn(this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace wendrel::gui
