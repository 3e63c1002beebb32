#include "controls/drop_down_popup.h"

#include "controls/control_support.h"
#include "theme/theme_context.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace wendrel::gui {

namespace {

constexpr int paddingX = 12;
constexpr qreal radius = 4;

// Lies over the whole window, unseen, holding the open menu: a press anywhere
// else closes the menu and goes no further, as with a popup window, and the
// window's shortcuts do not act behind it. It goes with the menu.
class PopupLayer : public QWidget {
public:
    explicit PopupLayer(QWidget* window)
        : QWidget(window)
    {
        setObjectName(QStringLiteral("popupLayer"));
        setGeometry(window->rect());
        window->installEventFilter(this);
        qApp->installEventFilter(this);
        raise();
        show();
    }

    void hold(QWidget* menu)
    {
        m_menu = menu;
        menu->installEventFilter(this);
        connect(menu, &QObject::destroyed, this, &QObject::deleteLater);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Out of the way as soon as the menu closes: its deletion comes later, and
        // a press made meanwhile (a quick click right after choosing) belongs to
        // what lies beneath.
        if (watched == m_menu && event->type() == QEvent::Hide)
            hide();
        else if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::Shortcut && !support::isWithin(watched, m_menu))
            return true;
        return false;
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        if (m_menu)
            m_menu->close();
    }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

private:
    QPointer<QWidget> m_menu;
};

} // namespace

// A child of the window, not a window of its own: a separate translucent window
// shows black where its rounded corners leave it bare unless a compositor runs,
// and a child paints over what the window shows behind it, corners and all.
DropDownPopup::DropDownPopup(const QStringList& items, int current, QWidget* owner)
    : QWidget(new PopupLayer(owner->window()))
    , m_items(items)
    , m_current(current)
    , m_highlighted(current >= 0 ? current : 0)
    , m_owner(owner)
{
    static_cast<PopupLayer*>(parentWidget())->hold(this);
    setObjectName(QStringLiteral("popup"));
    setAccessibleName(owner->accessibleName());
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

void DropDownPopup::focusOutEvent(QFocusEvent* event)
{
    // The keyboard went elsewhere (Tab, another window): the menu goes, as a popup
    // window would.
    QWidget::focusOutEvent(event);
    close();
}

QRect DropDownPopup::itemRect(int index) const
{
    return {0, verticalPadding + index * itemHeight, width(), itemHeight};
}

int DropDownPopup::itemAt(const QPoint& pos) const
{
    if (!rect().contains(pos) || pos.y() < verticalPadding)
        return -1;
    const int index = (pos.y() - verticalPadding) / itemHeight;
    return index < m_items.size() ? index : -1;
}

QSize DropDownPopup::sizeHint() const
{
    return {m_owner->width(), 2 * verticalPadding + static_cast<int>(m_items.size()) * itemHeight};
}

void DropDownPopup::setHighlighted(int index)
{
    if (index == m_highlighted || index < 0 || index >= m_items.size())
        return;
    m_highlighted = index;
    update();
    // The highlight is the keyboard's place: screen readers follow it as the focus.
    if (hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(index);
        QAccessible::updateAccessibility(&focus);
    }
}

void DropDownPopup::keyPressEvent(QKeyEvent* event)
{
    const int last = static_cast<int>(m_items.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Up:
        setHighlighted(std::max(0, m_highlighted - 1));
        break;
    case Qt::Key_Down:
        setHighlighted(std::min(last, m_highlighted + 1));
        break;
    case Qt::Key_Home:
        setHighlighted(0);
        break;
    case Qt::Key_End:
        setHighlighted(last);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit chosen(m_highlighted);
        break;
    case Qt::Key_Escape:
        close();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void DropDownPopup::highlightAt(const QPoint& pos)
{
    const int index = itemAt(pos);
    if (index >= 0)
        setHighlighted(index);
}

// Taken here, or it would reach the layer behind, which closes the menu at a
// press anywhere but on it, and the release would never come to the item.
void DropDownPopup::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    highlightAt(event->position().toPoint());
}

void DropDownPopup::mouseMoveEvent(QMouseEvent* event)
{
    highlightAt(event->position().toPoint());
}

void DropDownPopup::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = itemAt(event->position().toPoint());
    if (index >= 0)
        emit chosen(index);
}

void DropDownPopup::leaveEvent(QEvent*)
{
    update();
}

void DropDownPopup::paintEvent(QPaintEvent*)
{
    const Theme& theme = ThemeContext::of(this);
    const ColorScheme& c = theme.colors;
    const QColor onSurface = Theme::rgba(c.onSurface);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = support::roundedRect(box, radius);
    painter.fillPath(shape, Theme::rgba(c.surfaceContainer));
    painter.strokePath(shape, QPen(Theme::rgba(c.outlineVariant), 1));

    painter.setFont(theme.text.bodyLarge);
    for (int i = 0; i < m_items.size(); ++i) {
        const QRect row = itemRect(i);
        if (i == m_current)
            painter.fillRect(row, Theme::rgba(c.secondaryContainer));
        if (i == m_highlighted)
            painter.fillRect(row, support::withAlpha(onSurface, support::hoverOpacity));
        painter.setPen(Theme::rgba(i == m_current ? c.onSecondaryContainer : c.onSurface));
        painter.drawText(row.adjusted(paddingX, 0, -paddingX, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_items.at(i));
    }
}

} // namespace wendrel::gui
