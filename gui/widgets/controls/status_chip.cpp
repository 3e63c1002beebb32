/*
 * Paints a pill whose single string, text(), is drawn, measured for the size hint and exposed as
 * the accessible name. Changes of label or value go through textChanged(), which brings all three
 * up to date. A new fill only repaints, and new room values only ask for a new layout.
 */
#include "controls/status_chip.h"

#include "controls/control_support.h"
#include "theme/theme_context.h"

#include <QPainter>

#include <algorithm>

namespace wendrel::gui {

namespace {

constexpr int paddingX = 12;
constexpr int paddingY = 8;

} // namespace

StatusChip::StatusChip(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent)
    , m_label(label)
    , m_value(value)
    , m_fill([](const Theme& theme) { return Theme::rgba(theme.colors.surfaceContainer); })
{
    // Fixed both ways, so layouts hold the chip to sizeHint().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    textChanged();
}

void StatusChip::setLabel(const QString& label)
{
    if (m_label == label)
        return;
    m_label = label;
    textChanged();
}

void StatusChip::setValue(const QString& value)
{
    if (m_value == value)
        return;
    m_value = value;
    textChanged();
}

void StatusChip::setFill(ThemeColor fill)
{
    // Kept as a function of the theme and evaluated at each paint, not as a finished colour.
    m_fill = std::move(fill);
    update();
}

void StatusChip::setRoomFor(const QStringList& values)
{
    m_roomFor = values;
    updateGeometry();
}

QString StatusChip::text() const
{
    return m_label + QStringLiteral(": ") + m_value;
}

void StatusChip::textChanged()
{
    setAccessibleName(text());
    updateGeometry();
    update();
}

QSize StatusChip::sizeHint() const
{
    const QFontMetrics metrics(ThemeContext::of(this).text.bodyMedium);
    int width = metrics.horizontalAdvance(text());
    // With its own text 50 wide and room texts 40 and 60, the hint is 60 + 24 = 84; an empty list
    // leaves 74.
    for (const QString& value : m_roomFor)
        width = std::max(width, metrics.horizontalAdvance(m_label + QStringLiteral(": ") + value));
    return {2 * paddingX + width, 2 * paddingY + metrics.height()};
}

QSize StatusChip::minimumSizeHint() const
{
    return sizeHint();
}

void StatusChip::paintEvent(QPaintEvent*)
{
    const Theme& theme = ThemeContext::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Corner radius 999: always a full half-circle at each end.
    painter.fillPath(support::roundedRect(rect(), 999), m_fill(theme));
    painter.setFont(theme.text.bodyMedium);
    painter.setPen(Theme::rgba(theme.colors.onSurface));
    // Uses the font and padding sizeHint() measured with; change them together.
    painter.drawText(rect().adjusted(paddingX, paddingY, -paddingX, -paddingY),
                     Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace wendrel::gui
