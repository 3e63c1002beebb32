#pragma once

#include "theme/theme.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

class QWidget;

namespace wendrel::gui {

// The theme a widget tree paints with. The shell owns one and installs it on its
// root widget; controls look it up from any descendant with ThemeContext::of().
// A change of theme is animated over 200 ms: during it, theme() is the blend of
// the old and the new theme and themeChanged() fires on every frame.
//
// On every change each widget of the installed trees (dialogs and popups parented
// inside them included) is repainted and receives an event of changeEventType(), so
// a control that keeps theme values in a child's palette or font can refresh them
// without connecting to a context it may not know yet when it is created.
class ThemeContext : public QObject {
    Q_OBJECT

public:
    explicit ThemeContext(QObject* parent = nullptr);
    ~ThemeContext() override;

    const Theme& theme() const { return m_current; }
    const Theme& target() const { return m_target; }
    // Switches to `theme`, animated unless `animate` is false. A change during a
    // running animation starts from the blend shown at that moment.
    void setTheme(const Theme& theme, bool animate = true);

    // Makes `root` and all its descendants paint with this context.
    void install(QWidget* root);
    // The theme of the nearest installed context above `widget`, or a light theme
    // when there is none (a control shown on its own, as in tests).
    static const Theme& of(const QWidget* widget);
    static ThemeContext* contextOf(const QWidget* widget);

    static QEvent::Type changeEventType();

    // The running change, so that tests can step it to a chosen time instead of
    // waiting for frames.
    QVariantAnimation& animation() { return m_animation; }

signals:
    void themeChanged();

private:
    void showBlend(qreal t);
    void notifyWidgets();

    Theme m_from;
    Theme m_target;
    Theme m_current;
    QVariantAnimation m_animation;
    QList<QPointer<QWidget>> m_roots;
};

} // namespace wendrel::gui
