/*
 * Keeps a QLabel's font and text colour in step with the theme. The setters and the events that
 * takesThemeAgain() picks out all lead to applyTheme(), which resolves the stored style and colour
 * against the current theme.
 */
#include "controls/label.h"

#include "controls/control_support.h"
#include "theme/theme_context.h"

namespace wendrel::gui {

Label::Label(const QString& text, TextStyle style, QWidget* parent)
    : QLabel(text, parent)
    , m_style(style)
    , m_color([](const Theme& theme) { return Theme::rgba(theme.colors.onSurface); })
{
    applyTheme();
}

void Label::setTextStyle(TextStyle style)
{
    m_style = style;
    applyTheme();
}

void Label::setColor(ThemeColor color)
{
    m_color = std::move(color);
    applyTheme();
}

void Label::setSelectableByMouse()
{
    m_selectableOnPointer = true;
}

bool Label::event(QEvent* event)
{
    if (support::takesThemeAgain(event))
        applyTheme();
    const QEvent::Type type = event->type();
    // Runs before QLabel sees the event, so the very press that turns selection on can start one.
    // The flag is cleared so that this happens once.
    if (m_selectableOnPointer && (type == QEvent::Enter || type == QEvent::MouseButtonPress)) {
        m_selectableOnPointer = false;
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    return QLabel::event(event);
}

void Label::applyTheme()
{
    const Theme& theme = ThemeContext::of(this);
    const QFont& font = support::font(theme, m_style);
    // Setting a font or palette sends change events, so unchanged values are skipped.
    if (this->font() != font)
        setFont(font);
    const QColor color = m_color(theme);
    if (palette().color(QPalette::WindowText) != color) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, color);
        setPalette(palette);
    }
}

} // namespace wendrel::gui
