/*
 * Measures and paints a push button with the theme looked up at each call, so the button stores no
 * colours or fonts. The setters record the label, kind, icon and shortcut and ask for a new layout
 * or repaint where the look depends on them. sizeHint() and paintEvent() share the label font,
 * icon size and gap, and must keep doing so, or the drawn group no longer fits the space asked
 * for. Clicking comes from QAbstractButton, with Return and Enter added in keyPressEvent().
 */
#include "controls/button.h"

#include "controls/control_support.h"
#include "controls/icons.h"
#include "theme/theme_context.h"

#include <QPainter>

#include <algorithm>

namespace wendrel::gui {

namespace {

constexpr int buttonHeight = 40;
constexpr int leadingIconSize = 18;
constexpr int iconGap = 8;
constexpr qreal focusInset = 3; // between a container's edge and its focus ring

struct Padding {
    int leading;
    int trailing;
};

// Material's paddings: a leading icon takes some of the space before the label.
Padding padding(Button::Kind kind, bool withIcon)
{
    if (kind == Button::Kind::text)
        return withIcon ? Padding{12, 16} : Padding{12, 12};
    return withIcon ? Padding{16, 24} : Padding{24, 24};
}

struct Colors {
    QColor container;
    QColor content;
};

Colors colors(const Theme& theme, Button::Kind kind, bool enabled)
{
    const ColorScheme& c = theme.colors;
    // Disabled comes before the kind: filled and tonal buttons then look the same, and a text
    // button still has no container. paintEvent() recognises a missing container by its alpha of
    // zero.
    if (!enabled) {
        const QColor onSurface = Theme::rgba(c.onSurface);
        const QColor container = kind == Button::Kind::text
            ? QColor(Qt::transparent)
            : support::withAlpha(onSurface, support::disabledContainerOpacity);
        return {container, support::withAlpha(onSurface, support::disabledContentOpacity)};
    }
    switch (kind) {
    case Button::Kind::filled:
        return {Theme::rgba(c.primary), Theme::rgba(c.onPrimary)};
    case Button::Kind::tonal:
        return {Theme::rgba(c.secondaryContainer), Theme::rgba(c.onSecondaryContainer)};
    case Button::Kind::text:
        return {Qt::transparent, Theme::rgba(c.primary)};
    }
    return {};
}

} // namespace

Button::Button(const QString& label, Kind kind, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLabel(label);
}

void Button::setLabel(const QString& label)
{
    setText(label);  // repaints and updates the geometry
    setAccessibleName(label);
    updateToolTip();
}

void Button::reserveWidthFor(const QString& label)
{
    // Kept as text rather than as a width, so that sizeHint() measures it in the font of the
    // current theme. Reservations add up, and the widest one counts.
    m_reservedLabels << label;
    updateGeometry();
}

void Button::setShortcutHint(const QKeySequence& keys)
{
    m_shortcutHint = keys;
    updateToolTip();
}

void Button::updateToolTip()
{
    // The two-argument arg() replaces both places in one pass, so a "%2" inside a label is left as
    // it is.
    setToolTip(m_shortcutHint.isEmpty()
                   ? text()
                   : QStringLiteral("%1 (%2)").arg(text(), m_shortcutHint.toString(QKeySequence::NativeText)));
}

void Button::setKind(Kind kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    // The padding depends on the kind: without an icon, a text button is 24 pixels narrower than a
    // filled one (12 + 12 against 24 + 24).
    updateGeometry();
    update();
}

void Button::setIconName(const QString& name)
{
    if (m_iconName == name)
        return;
    m_iconName = name;
    updateGeometry();
    update();
}

QSize Button::sizeHint() const
{
    const Theme& theme = ThemeContext::of(this);
    const bool withIcon = !m_iconName.isEmpty();
    const Padding pad = padding(m_kind, withIcon);
    const QFontMetrics metrics(theme.text.labelLarge);
    int labelWidth = metrics.horizontalAdvance(text());
    for (const QString& reserved : m_reservedLabels)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(reserved));
    // A filled button with an icon and a 60-pixel label asks for 16 + 60 + 24 = 100, and 26 more
    // for the icon and its gap: 126 pixels.
    int hint = pad.leading + labelWidth + pad.trailing;
    if (withIcon)
        hint += leadingIconSize + iconGap;
    return {hint, buttonHeight};
}

QSize Button::minimumSizeHint() const
{
    return sizeHint();
}

void Button::paintEvent(QPaintEvent*)
{
    const Theme& theme = ThemeContext::of(this);
    const Colors color = colors(theme, m_kind, isEnabled());
    const QRectF bounds = rect();
    // Half the height makes the ends semicircles: 20 at the usual height of 40.
    const qreal radius = bounds.height() / 2;
    const bool focused = support::focusVisible(this);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPainterPath shape = support::roundedRect(bounds, radius);
    if (color.container.alpha() > 0)
        painter.fillPath(shape, color.container);
    // A disabled button gets neither a state layer nor a ring, even with the pointer over it.
    if (isEnabled()) {
        const qreal layer = support::stateLayerOpacity(isDown(), focused, underMouse());
        if (layer > 0)
            painter.fillPath(shape, support::withAlpha(color.content, layer));
        // A container keeps a band of its own colour around the ring, so that the
        // ring stands out from what it lies on, never from what lies behind the
        // button (a white ring at a filled button's edge vanished into a light
        // header). A text button's ring is its edge, in its label's colour.
        if (focused && color.container.alpha() > 0) {
            const QRectF inside = bounds.adjusted(focusInset, focusInset, -focusInset, -focusInset);
            // The radius shrinks by the same 3 pixels as the rectangle, 20 to 17 at a height of
            // 40, which keeps the ring's arcs concentric with the button's ends.
            support::paintFocusRing(painter, inside, radius - focusInset, color.content);
        } else if (focused) {
            support::paintFocusRing(painter, bounds, radius, color.content);
        }
    }

    // Icon and label are centred together, so a button wider than its hint
    // keeps them as one group.
    const QFontMetricsF metrics(theme.text.labelLarge);
    const bool withIcon = !m_iconName.isEmpty();
    const qreal textWidth = metrics.horizontalAdvance(text());
    // Only the label shown now counts here, not the reserved ones, so a short label sits in the
    // middle of the reserved width. An icon and a 60-pixel label make a group of 86, which starts
    // at 63 - 43 = 20 in a button 126 wide.
    const qreal groupWidth = textWidth + (withIcon ? leadingIconSize + iconGap : 0);
    qreal x = bounds.center().x() - groupWidth / 2;
    if (withIcon) {
        const QRectF iconRect(x, bounds.center().y() - leadingIconSize / 2.0, leadingIconSize,
                              leadingIconSize);
        icons::paint(painter, iconRect, m_iconName, color.content);
        x += leadingIconSize + iconGap;
    }
    painter.setFont(theme.text.labelLarge);
    painter.setPen(color.content);
    // Text is clipped to this rectangle; the extra pixel leaves room for rounding in the measured
    // width.
    painter.drawText(QRectF(x, bounds.top(), textWidth + 1, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void Button::keyPressEvent(QKeyEvent* event)
{
    // Keys not taken here, Space among them, keep their usual handling in the base class.
    if (!support::clickOnReturn(this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace wendrel::gui
