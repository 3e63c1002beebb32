/*
 * Draws a field with the current item and an arrow, opens a menu of the items over the same
 * window, and makes the item picked there current. A left press, a click signal or a key leads to
 * showPopup(); the menu's chosen signal leads to choose(), which sets the index, closes the menu
 * and emits activated(). The current index stays within the item list and is -1 when the list is
 * empty, and painting, naming and accessibility rely on that. The accessibility adapters hold no
 * text or state of their own: they ask the widgets at each call.
 */
#include "controls/drop_down.h"

#include "controls/accessible_items.h"
#include "controls/control_support.h"
#include "controls/drop_down_popup.h"
#include "controls/icons.h"
#include "theme/theme_context.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace wendrel::gui {

namespace {

constexpr int fieldHeight = 56;
constexpr int paddingX = 16;
constexpr int arrowSize = 24;
constexpr int iconMargin = 12;
// Kept between the field and the menu, whether it opens below or above.
constexpr int popupGap = 4;

// What assistive technology finds: the drop-down as a combo box whose value (and
// read-only text, where screen readers look for a combo box's value) is the
// current item, and the open menu as a list named as the drop-down is, whose items
// take the focus as the highlight moves.

class DropDownAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit DropDownAccessible(DropDown* dropDown) : QAccessibleWidget(dropDown, QAccessible::ComboBox) {}

    // The cast holds because the constructor takes nothing but a DropDown.
    DropDown* dropDown() const { return static_cast<DropDown*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast picks out the text base within this object; returning plain `this` as void*
        // would give the caller the wrong address.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return dropDown()->currentText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.hasPopup = true;
        // Asks popup(), so a closed menu still waiting for its deletion counts as collapsed.
        state.expanded = dropDown()->popup() != nullptr;
        state.collapsed = !state.expanded;
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        // Pressing does the same as showing the menu, and goes there directly instead of through a
        // click.
        if (name == showMenuAction() || name == pressAction())
            dropDown()->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }

    // The current item as read-only text.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        // The end offset is exclusive: 1 to 4 of "Medium" gives "edi".
        return dropDown()->currentText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(dropDown()->currentText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        // No attributes, with offsets that make the whole text a single run.
        return {};
    }
};

// One row of the menu. Rows are painted, not widgets, so there is no object to return and the row
// is known by the menu and its index.
class DropDownItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    DropDownItemAccessible(DropDownPopup* menu, int index) : m_menu(menu), m_index(index) {}

    // Turns false when the menu is deleted, so an interface still held by assistive technology
    // answers with empty values instead of reaching into a dead widget.
    bool isValid() const override { return m_menu && m_index < m_menu->items().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_menu ? m_menu->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_menu); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        return m_menu->items().at(m_index);
    }

    QRect rect() const override
    {
        if (!m_menu)
            return {};
        // The row is in the menu's coordinates, while accessibility wants the screen's.
        const QRect row = m_menu->itemRect(m_index);
        return {m_menu->mapToGlobal(row.topLeft()), row.size()};
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.selectable = true;
        state.focusable = true;
        // Selected is the drop-down's current item, focused is the highlighted row; they part as
        // soon as the highlight moves.
        state.selected = m_index == m_menu->current();
        state.focused = m_index == m_menu->highlighted() && m_menu->hasFocus();
        state.invisible = !m_menu->isVisible();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // Emitted for the menu, so the choice takes the same way through choose() as a click or
        // Return.
        if (name == pressAction() && isValid())
            emit m_menu->chosen(m_index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<DropDownPopup> m_menu;
    int m_index;
};

class DropDownPopupAccessible : public QAccessibleWidget {
public:
    explicit DropDownPopupAccessible(DropDownPopup* menu) : QAccessibleWidget(menu, QAccessible::List) {}

    DropDownPopup* menu() const { return static_cast<DropDownPopup*>(widget()); }

    int childCount() const override { return static_cast<int>(menu()->items().size()); }

    QAccessibleInterface* child(int index) const override
    {
        // itemAt() and the highlight can be passed in unchecked: -1, for a point on no row, comes
        // out as null.
        if (index < 0 || index >= childCount())
            return nullptr;
        return m_items.item(index, [&] { return new DropDownItemAccessible(menu(), index); });
    }

    int indexOfChild(const QAccessibleInterface* child) const override { return m_items.indexOf(child); }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        return child(menu()->itemAt(menu()->mapFromGlobal(QPoint(x, y))));
    }

    QAccessibleInterface* focusChild() const override
    {
        // Without the keyboard in the menu no row claims the focus.
        return menu()->hasFocus() ? child(menu()->highlighted()) : nullptr;
    }

private:
    mutable AccessibleItems m_items;
};

// Null for other objects lets Qt go on to its other factories.
QAccessibleInterface* dropDownAccessible(const QString&, QObject* object)
{
    if (auto* dropDown = qobject_cast<DropDown*>(object))
        return new DropDownAccessible(dropDown);
    if (auto* menu = qobject_cast<DropDownPopup*>(object))
        return new DropDownPopupAccessible(menu);
    return nullptr;
}

} // namespace

DropDown::DropDown(QWidget* parent)
    : QAbstractButton(parent)
{
    // Before anything asks for this object's interface, which is then kept.
    static const bool accessible = (QAccessible::installFactory(&dropDownAccessible), true);
    // The variable exists for its initialiser, which installs the factory once however many
    // drop-downs are made.
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    // Repaints on enter and leave, which the hover colour of the outline depends on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Serves Space and click(): a left press is handled in mousePressEvent() without the base
    // class, so the pointer causes no clicked().
    connect(this, &QAbstractButton::clicked, this, &DropDown::showPopup);
}

// The menu lives under a layer of the window, not under this, so it would outlive the drop-down.
// If the window took it down first, the pointer is null and the delete does nothing.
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
    // The index is what is kept, not the text: index 2 stays 2 in a new list of five, whatever
    // stands there, and becomes 0 in a new list of two.
    m_items = items;
    if (m_items.isEmpty())
        m_current = -1;
    else if (m_current < 0 || m_current >= m_items.size())
        m_current = 0;
    // An open menu was built from the old items. It is closed after the index is settled, as
    // closing may bring the focus, and a reader of the value, back here.
    hidePopup();
    updateAccessibleName();
    // The widest item decides the size hint, and it may have changed.
    updateGeometry();
    update();
}

void DropDown::setCurrentIndex(int index)
{
    // So -1 cannot clear the choice, and setting the same index again neither repaints nor
    // announces.
    if (index < 0 || index >= m_items.size() || index == m_current)
        return;
    m_current = index;
    updateAccessibleName();
    update();
    QAccessibleValueChangeEvent changed(this, currentText());
    QAccessible::updateAccessibility(&changed);
}

// Compares the name with the last one set here. Both start empty, so the first item, say "Red",
// becomes the name and "Green" replaces it later; after someone sets "Colour" the two differ and
// the name is left alone.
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
    // The new value first: closing the menu gives the focus back to this, and a
    // screen reader then reads the value it finds.
    setCurrentIndex(index);
    hidePopup();
    // Last, so that a slot finds the new index in place and the menu closed. The menu, whose
    // signal led here, is still alive because its deletion is deferred.
    emit activated(index);
}

DropDownPopup* DropDown::popup() const
{
    // A closed menu lingers until its deferred deletion.
    return m_popup && m_popup->isVisible() ? m_popup.data() : nullptr;
}

void DropDown::showPopup()
{
    // Safe to call repeatedly: with a menu open, or nothing to list, it does nothing.
    if (m_items.isEmpty() || popup())
        return;
    auto* menu = new DropDownPopup(m_items, m_current, this);
    // An earlier menu that is closed but not yet deleted goes by itself; the pointer moves on to
    // the new one.
    m_popup = menu;
    connect(menu, &DropDownPopup::chosen, this, &DropDown::choose);
    connect(menu, &QObject::destroyed, this, qOverload<>(&QWidget::update));
    // Lets eventFilter() see the menu's Close event.
    menu->installEventFilter(this);

    // Below the drop-down, or above it when the window has no room below; over it
    // when there is room for neither.
    const QSize popupSize(width(), menu->sizeHint().height());
    const int windowHeight = window()->height();
    // In window coordinates, which are also those of the menu's parent layer, as it covers the
    // window from its origin.
    QPoint topLeft = mapTo(window(), QPoint(0, height() + popupGap));
    if (topLeft.y() + popupSize.height() > windowHeight) {
        // Take a field 56 high and a menu 200 high. At y 500 in a window of 600, below would end
        // at 760, so the menu goes above, at 500 - 4 - 200 = 296. At y 100 in a window of 300,
        // above would be -104, so it is set against the bottom edge, at 100. A menu taller than
        // the window starts at 0.
        const int above = mapTo(window(), QPoint(0, -popupGap - popupSize.height())).y();
        topLeft.setY(above >= 0 ? above : std::max(0, windowHeight - popupSize.height()));
    }
    menu->setGeometry(QRect(topLeft, popupSize));
    // Shown and focused before the event below, since a row's state is read from the menu's
    // visibility and focus.
    menu->show();
    menu->setFocus(Qt::PopupFocusReason);
    // The menu took the focus; the highlighted item is where the user is.
    if (QAccessible::isActive()) {
        QAccessibleEvent focus(menu, QAccessible::Focus);
        focus.setChild(menu->highlighted());
        QAccessible::updateAccessibility(&focus);
    }
    update();
}

bool DropDown::eventFilter(QObject* watched, QEvent* event)
{
    // A menu closing with the keyboard in it (an item chosen, Escape) gives the
    // keyboard back here, not to wherever the window's focus chain goes next.
    if (event->type() == QEvent::Close) {
        const auto* menu = qobject_cast<DropDownPopup*>(watched);
        // A menu that closes because the focus moved elsewhere no longer has it, and the focus is
        // then left where the user put it.
        if (menu && menu->hasFocus())
            setFocus(Qt::PopupFocusReason);
    }
    return QAbstractButton::eventFilter(watched, event);
}

void DropDown::hidePopup()
{
    // Closed, not just hidden: the Close event returns the focus and the menu's delete-on-close
    // attribute frees it.
    if (DropDownPopup* open = popup())
        open->close();
}

void DropDown::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractButton::mousePressEvent(event);
        return;
    }
    // On the press, as menus open: the pointer holds on to this until its release,
    // which then lands on an item or not.
    event->accept();
    m_pressedAt = event->position().toPoint();
    // Cleared at each press, as a drag whose menu closed midway leaves it set.
    m_dragged = false;
    showPopup();
}

void DropDown::mouseMoveEvent(QMouseEvent* event)
{
    DropDownPopup* menu = popup();
    if (!menu || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint pos = event->position().toPoint();
    // Either test will do: with a drag distance of 10, a move of 6 across and 5 down adds up to 11
    // and counts, and so does a single pixel that leaves the field. Once set, it stays so for this
    // press even if the pointer comes back.
    if ((pos - m_pressedAt).manhattanLength() >= QApplication::startDragDistance() || !rect().contains(pos))
        m_dragged = true;
    // The event's own position is relative to this widget, which holds the pointer, so it goes to
    // the menu by way of the screen.
    menu->highlightAt(menu->mapFromGlobal(event->globalPosition().toPoint()));
}

void DropDown::mouseReleaseEvent(QMouseEvent* event)
{
    DropDownPopup* menu = popup();
    // Reads and clears the flag in one step. Pressing and releasing on the spot leaves the menu
    // open; after a drag, a release on the third row chooses index 2, and one on no row closes the
    // menu.
    if (!menu || event->button() != Qt::LeftButton || !std::exchange(m_dragged, false))
        return; // the end of a click: the menu stays open for the next one
    const int index = menu->itemAt(menu->mapFromGlobal(event->globalPosition().toPoint()));
    if (index >= 0)
        choose(index);
    else
        hidePopup();
}

QSize DropDown::sizeHint() const
{
    const QFontMetrics metrics(ThemeContext::of(this).text.bodyLarge);
    int textWidth = 0;
    for (const QString& item : m_items)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(item));
    // With a widest item of 100 this is 16 + 100 + 8 + 24 + 12 = 160; the 8 is the gap before the
    // arrow that paintEvent() keeps too.
    return {paddingX + textWidth + 8 + arrowSize + iconMargin, fieldHeight};
}

QSize DropDown::minimumSizeHint() const
{
    // 84 wide, of which paintEvent() has 24 left for the text, cut short with an ellipsis where
    // needed.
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
        // Return held down opens the menu, and its repeat chooses there and brings the focus back;
        // without this test the next repeat would open the menu again. Space is not listed, as the
        // base class turns it into clicked().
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
    // The menu takes the focus while open, so the field has to ask for it as well to keep its
    // active look.
    const bool active = hasFocus() || popup();
    const qreal penWidth = active ? 2 : 1;
    QColor outline = Theme::rgba(active ? c.primary : (underMouse() ? c.onSurface : c.outline));
    QColor textColor = Theme::rgba(c.onSurface);
    QColor iconColor = Theme::rgba(c.onSurfaceVariant);
    // Comes after the other colours and overrides them, hover and focus included.
    if (!isEnabled()) {
        outline = support::withAlpha(Theme::rgba(c.onSurface), support::disabledContainerOpacity);
        textColor = iconColor =
            support::withAlpha(Theme::rgba(c.onSurface), support::disabledContentOpacity);
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the outline's width: a field of 200 by 56 with a 2 pixel outline gives a box
    // of 198 by 54 at 1, 1.
    const QRectF box = QRectF(rect()).adjusted(penWidth / 2, penWidth / 2, -penWidth / 2,
                                               -penWidth / 2);
    const QPainterPath shape = support::roundedRect(box, theme.inputRadius);
    painter.fillPath(shape, theme.inputFill);
    painter.fillPath(support::roundedOutline(box, theme.inputRadius, penWidth), outline);

    const QRectF iconRect(width() - iconMargin - arrowSize, (height() - arrowSize) / 2.0,
                          arrowSize, arrowSize);
    icons::paint(painter, iconRect, QStringLiteral("arrow_drop_down"), iconColor);

    // In a field 200 wide the arrow starts at 164, leaving 164 - 8 - 16 = 140 for the text. Below
    // a width of 60 the result would be negative, hence the floor of 0.
    const QRectF textRect(paddingX, 0, std::max<qreal>(0, iconRect.left() - 8 - paddingX),
                          height());
    painter.setFont(theme.text.bodyLarge);
    painter.setPen(textColor);
    const QString shown = QFontMetricsF(theme.text.bodyLarge)
                              .elidedText(currentText(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace wendrel::gui
