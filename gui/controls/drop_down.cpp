#include "controls/drop_down.h"

#include "controls/control_support.h"
#include "controls/drop_down_popup.h"
#include "controls/icons.h"
#include "theme/theme_context.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace wendrel::gui {

namespace {

constexpr int fieldHeight = 56;
constexpr int paddingX = 16;
constexpr int arrowSize = 24;
constexpr int iconMargin = 12;
constexpr int popupGap = 4;

} // namespace

DropDown::DropDown(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &DropDown::showPopup);
}

DropDown::~DropDown()
{
    // Before this object is gone: the menu's end repaints it.
    delete m_popup.data();
}

QString DropDown::currentText() const
{
    return m_current >= 0 ? m_items.at(m_current) : QString();
}

void DropDown::setItems(const QStringList& items)
{
    m_items = items;
    if (m_items.isEmpty())
        m_current = -1;
    else if (m_current < 0 || m_current >= m_items.size())
        m_current = 0;
    hidePopup();
    updateAccessibleName();
    updateGeometry();
    update();
}

void DropDown::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_items.size() || index == m_current)
        return;
    m_current = index;
    updateAccessibleName();
    update();
}

void DropDown::updateAccessibleName()
{
    // Follow the current item only while no one has named the drop-down.
    if (accessibleName() != m_autoAccessibleName)
        return;
    m_autoAccessibleName = currentText();
    setAccessibleName(m_autoAccessibleName);
}

void DropDown::choose(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    if (index != m_current) {
        m_current = index;
        updateAccessibleName();
        update();
    }
    emit activated(index);
}

DropDownPopup* DropDown::popup() const
{
    // A closed menu lingers until its deferred deletion.
    return m_popup && m_popup->isVisible() ? m_popup.data() : nullptr;
}

void DropDown::showPopup()
{
    if (m_items.isEmpty() || popup())
        return;
    auto* menu = new DropDownPopup(m_items, m_current, this);
    m_popup = menu;
    connect(menu, &DropDownPopup::chosen, this, [this](int index) {
        hidePopup();
        choose(index);
    });
    connect(menu, &QObject::destroyed, this, qOverload<>(&QWidget::update));

    // Below the drop-down, or above it when the window has no room below; over it
    // when there is room for neither.
    const QSize popupSize(width(), menu->sizeHint().height());
    const int windowHeight = window()->height();
    QPoint topLeft = mapTo(window(), QPoint(0, height() + popupGap));
    if (topLeft.y() + popupSize.height() > windowHeight) {
        const int above = mapTo(window(), QPoint(0, -popupGap - popupSize.height())).y();
        topLeft.setY(above >= 0 ? above : std::max(0, windowHeight - popupSize.height()));
    }
    menu->setGeometry(QRect(topLeft, popupSize));
    menu->show();
    menu->setFocus(Qt::PopupFocusReason);
    update();
}

void DropDown::hidePopup()
{
    if (DropDownPopup* open = popup())
        open->close();
}

QSize DropDown::sizeHint() const
{
    const QFontMetrics metrics(ThemeContext::of(this).text.bodyLarge);
    int textWidth = 0;
    for (const QString& item : m_items)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(item));
    return {paddingX + textWidth + 8 + arrowSize + iconMargin, fieldHeight};
}

QSize DropDown::minimumSizeHint() const
{
    return {paddingX + arrowSize + iconMargin + 32, fieldHeight};
}

void DropDown::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_F4:
        if (!event->isAutoRepeat()) {
            showPopup();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QAbstractButton::keyPressEvent(event);
}

void DropDown::paintEvent(QPaintEvent*)
{
    const Theme& theme = ThemeContext::of(this);
    const ColorScheme& c = theme.colors;
    const bool active = hasFocus() || popup();
    const qreal penWidth = active ? 2 : 1;
    QColor outline = Theme::rgba(active ? c.primary : (underMouse() ? c.onSurface : c.outline));
    QColor textColor = Theme::rgba(c.onSurface);
    QColor iconColor = Theme::rgba(c.onSurfaceVariant);
    if (!isEnabled()) {
        outline = support::withAlpha(Theme::rgba(c.onSurface), support::disabledContainerOpacity);
        textColor = iconColor =
            support::withAlpha(Theme::rgba(c.onSurface), support::disabledContentOpacity);
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(penWidth / 2, penWidth / 2, -penWidth / 2,
                                               -penWidth / 2);
    const QPainterPath shape = support::roundedRect(box, theme.inputRadius);
    painter.fillPath(shape, theme.inputFill);
    painter.fillPath(support::roundedOutline(box, theme.inputRadius, penWidth), outline);

    const QRectF iconRect(width() - iconMargin - arrowSize, (height() - arrowSize) / 2.0,
                          arrowSize, arrowSize);
    icons::paint(painter, iconRect, QStringLiteral("arrow_drop_down"), iconColor);

    const QRectF textRect(paddingX, 0, std::max<qreal>(0, iconRect.left() - 8 - paddingX),
                          height());
    painter.setFont(theme.text.bodyLarge);
    painter.setPen(textColor);
    const QString shown = QFontMetricsF(theme.text.bodyLarge)
                              .elidedText(currentText(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace wendrel::gui
