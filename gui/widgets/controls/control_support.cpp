/*
 * Gathers what the painted controls have in common: tests of focus and keys, rounded shapes to
 * fill, and the copying of theme values into standard Qt widgets. The functions keep no state of
 * their own and work from the widget, event or theme they are given. The shapes build on one
 * another: paintFocusRing() fills a roundedOutline(), which is made of roundedRect() paths.
 * Palettes and fonts set here are copies that do not follow the theme, so they must be applied
 * again after a change.
 */
#include "controls/control_support.h"

#include "controls/scroll_bar_style.h"

#include "theme/theme_context.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace wendrel::gui::support {

QColor withAlpha(QColor color, qreal opacity)
{
    // Scales the alpha the colour already has instead of replacing it: 0.5 at an opacity of 0.38
    // becomes 0.19, and a transparent colour stays transparent.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

qreal stateLayerOpacity(bool pressed, bool focusVisible, bool hovered)
{
    if (pressed)
        return pressedOpacity;
    if (focusVisible)
        return focusOpacity;
    if (hovered)
        return hoverOpacity;
    return 0;
}

bool focusVisible(const QWidget* widget)
{
    // Qt keeps this attribute on the top-level window, not on the widget that has the focus.
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

bool clickOnReturn(QAbstractButton* button, QKeyEvent* event)
{
    const bool activates = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that one is masked out before the test for no
    // modifiers. On false the event is untouched, and the caller passes it on.
    if (!activates || event->isAutoRepeat() || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    button->click();
    event->accept();
    return true;
}

bool isWithin(const QObject* object, const QObject* ancestor)
{
    // The walk starts at the object itself. A null object lies within nothing, and a null ancestor
    // holds nothing.
    for (; object; object = object->parent()) {
        if (object == ancestor)
            return true;
    }
    return false;
}

QPainterPath roundedRect(const QRectF& rect, qreal radius)
{
    // A radius of 28 on a rectangle of 100 by 40 is cut to 20, half the shorter side.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath roundedOutline(const QRectF& rect, qreal radius, qreal width)
{
    // A round pen's edges along an arc are arcs about the same centre, one half
    // width further out and in: two rounded rectangles, filled even-odd.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    const qreal half = width / 2;
    // For 100 by 40 with radius 20 and width 2, the outer shape is 102 by 42 with radius 21 and
    // the inner one 98 by 38 with radius 19. Where the pen is as wide as the rectangle or wider,
    // there is no inner shape and the band is solid.
    QPainterPath band = roundedRect(rect.adjusted(-half, -half, half, half), r + half);
    const QRectF inner = rect.adjusted(half, half, -half, -half);
    if (!inner.isEmpty())
        band.addPath(roundedRect(inner, std::max<qreal>(0, r - half)));
    band.setFillRule(Qt::OddEvenFill);
    return band;
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color)
{
    constexpr qreal width = 2;
    // The outline straddles its rectangle, so it is drawn half a width further in, and its outer
    // edge then falls exactly on `rect`.
    const QRectF ring = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.fillPath(roundedOutline(ring, radius - width / 2, width), color);
}

bool takesThemeAgain(const QEvent* event)
{
    const QEvent::Type type = event->type();
    return type == ThemeContext::changeEventType() || type == QEvent::ParentChange
        || type == QEvent::Show;
}

void applyMenuTheme(QMenu* menu, const Theme& theme)
{
    const QColor surface = Theme::rgba(theme.colors.surfaceContainer);
    const QColor onSurface = Theme::rgba(theme.colors.onSurface);
    // Starts from the menu's own palette, so roles not set below keep their colours.
    QPalette palette = menu->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, surface);
        palette.setColor(group, QPalette::Base, surface);
        palette.setColor(group, QPalette::Button, surface);
        palette.setColor(group, QPalette::Highlight, Theme::rgba(theme.colors.secondaryContainer));
        palette.setColor(group, QPalette::HighlightedText, Theme::rgba(theme.colors.onSecondaryContainer));
        const QColor text = group == QPalette::Disabled ? withAlpha(onSurface, disabledContentOpacity) : onSurface;
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, text);
        palette.setColor(group, QPalette::Light, Theme::rgba(theme.colors.outlineVariant));
        palette.setColor(group, QPalette::Mid, Theme::rgba(theme.colors.outlineVariant));
    }
    menu->setPalette(palette);
    menu->setFont(theme.text.bodyMedium);
}

QAction* ancestorAction(const QWidget* widget, QKeySequence::StandardKey key)
{
    // A standard key can have several bindings on a platform; sharing one of them is enough. The
    // search begins at the parent, leaving out the widget's own actions, and the nearest ancestor
    // with a match wins.
    const QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        for (QAction* action : w->actions()) {
            for (const QKeySequence& shortcut : action->shortcuts()) {
                if (keys.contains(shortcut))
                    return action;
            }
        }
    }
    return nullptr;
}

void applyScrollBarTheme(QScrollBar* bar, const Theme& theme)
{
    // ScrollBarStyle paints the thumb in Dark, and in Mid while it is hovered or
    // dragged.
    QColor thumb = Theme::rgba(theme.colors.onSurfaceVariant);
    QPalette palette;
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
        palette.setColor(role, Qt::transparent);
    thumb.setAlphaF(0.38f);
    palette.setColor(QPalette::Dark, thumb);
    thumb.setAlphaF(0.6f);
    palette.setColor(QPalette::Mid, thumb);
    // Setting a style polishes the bar again and sends it a change event, even for the same style,
    // so this is skipped once the style is in place.
    if (bar->style() != ScrollBarStyle::instance())
        bar->setStyle(ScrollBarStyle::instance());
    bar->setPalette(palette);
}

void applyScrollBarTheme(QAbstractScrollArea* area, const Theme& theme)
{
    // A scroll area has both bars even while they are hidden, so neither needs a null check.
    for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
        applyScrollBarTheme(bar, theme);
}

} // namespace wendrel::gui::support
