#pragma once

#include "theme/theme.h"

#include <QObject>
#include <QVariantAnimation>

class QWidget;

namespace wendrel::gui {

// The theme a widget tree paints with. The shell owns one and installs it on its
// root widget; controls look it up from any descendant with ThemeContext::of().
// A change of theme is animated over 200 ms: during it, theme() is the blend of
// the old and the new theme and themeChanged() fires on every frame.
class ThemeContext : public QObject {
    Q_OBJECT

public:
    explicit ThemeContext(QObject* parent = nullptr);

    const Theme& theme() const { return m_current; }
    const Theme& target() const { return m_target; }
    // Switches to `theme`, animated unless `animate` is false.
    void setTheme(const Theme& theme, bool animate = true);

    // Makes `root` and all its descendants paint with this context.
    void install(QWidget* root);
    // The theme of the nearest installed context above `widget`, or a light theme
    // when there is none (a control shown on its own, as in tests).
    static const Theme& of(const QWidget* widget);
    static ThemeContext* contextOf(const QWidget* widget);

signals:
    void themeChanged();

private:
    Theme m_from;
    Theme m_target;
    Theme m_current;
    QVariantAnimation m_animation;
};

} // namespace wendrel::gui
