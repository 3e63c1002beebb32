#pragma once

// Small helpers the painted controls share: state-layer opacities, the keyboard
// focus test, the push buttons' keys, and when a control must take its theme
// values again.

#include "theme/theme.h"

#include <QColor>
#include <QEvent>
#include <QKeySequence>
#include <QPainterPath>
#include <QRectF>

class QPainter;
class QObject;
class QWidget;

class QAbstractButton;
class QKeyEvent;
class QAbstractScrollArea;
class QScrollBar;
class QAction;
class QMenu;

namespace wendrel::gui::support {

// Material state layers: the content colour laid over the container.
inline constexpr qreal hoverOpacity = 0.08;
inline constexpr qreal focusOpacity = 0.10;
inline constexpr qreal pressedOpacity = 0.10;
// Disabled: the container and the content in onSurface at these opacities.
inline constexpr qreal disabledContainerOpacity = 0.12;
inline constexpr qreal disabledContentOpacity = 0.38;

QColor withAlpha(QColor color, qreal opacity);

// The opacity of the state layer for a control in this state (the strongest wins).
qreal stateLayerOpacity(bool pressed, bool focusVisible, bool hovered);

// Whether `widget` should show that it has the focus: only after focus moved by
// keyboard, so that a click does not leave a ring behind.
bool focusVisible(const QWidget* widget);

// Return and Enter (the keypad's too) click a push button, which QAbstractButton
// does only for Space: once per press, and only without modifiers, so that a held
// key does not repeat the action and Ctrl+Return stays the window's. Whether the
// key was taken; `event` is then accepted.
bool clickOnReturn(QAbstractButton* button, QKeyEvent* event);

// Whether `object` is `ancestor` or lies inside it: what an overlay that holds
// one widget (a dialog, an open menu) lets the window's shortcuts reach.
bool isWithin(const QObject* object, const QObject* ancestor);

// A rounded rectangle whose corners are all `radius`, clamped to a stadium.
QPainterPath roundedRect(const QRectF& rect, qreal radius);
// The band a pen of `width` covers along roundedRect(rect, radius), as a shape to
// fill: the same pixels as stroking it, at a fraction of the cost of the stroker.
QPainterPath roundedOutline(const QRectF& rect, qreal radius, qreal width);

// A ring just inside `path`'s edge in `color`: the focus indication of the
// painted controls, drawn inside so that it needs no room around the control.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color);

// Events after which a control that copies theme values into child widgets
// (fonts, palettes) must copy them again: a change of theme, a new parent (it may
// sit under another context now) and being shown (the tree is complete by then).
bool takesThemeAgain(const QEvent* event);

// Gives a menu the theme's surface, text and highlight colours and its body font,
// so that a standard menu (a text field's context menu) sits in either theme.
void applyMenuTheme(QMenu* menu, const Theme& theme);

// The action of `widget`'s window that its ancestors carry for `key` (the window's
// own Undo, say), or none.
QAction* ancestorAction(const QWidget* widget, QKeySequence::StandardKey key);

// Gives a scroll area's scroll bars the theme's colours: a quiet thumb over a
// clear groove, so that they sit on translucent panels in either theme.
void applyScrollBarTheme(QAbstractScrollArea* area, const Theme& theme);
// The same for a scroll bar that stands on its own.
void applyScrollBarTheme(QScrollBar* bar, const Theme& theme);

// The theme's text style, for painting and measuring.
inline const QFont& font(const Theme& theme, TextStyle style)
{
    return theme.text.*style;
}

} // namespace wendrel::gui::support
