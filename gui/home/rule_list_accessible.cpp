/*
 * Answers a screen reader's questions about the painted rule cards, which are no widgets of their
 * own, by presenting the list as a table with one column. The factory at the end makes the table
 * interface for the view, and the table makes a cell interface when a row is asked for. Both read
 * names, states and positions live from the view and its model, so what they hold beyond the view
 * is little more than a row number and the cells already made. Requests to select or delete leave
 * as the view's own signals, carrying the rule's position in the configuration. Cells are known by
 * row alone, so they have to be dropped when rows come, go or move.
 */
#include "home/rule_list_accessible.h"

#include "controls/accessible_items.h"
#include "home/rule_list.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <memory>

namespace wendrel::gui {
namespace {

// What a card's delete button is called, as its action on the card is.
QString deleteRuleName()
{
    // This text is both what actionNames() offers and what doAction() compares against, so the two
    // have to come from this one function.
    return QStringLiteral("Delete rule");
}

// Takes viewport coordinates, as cardRectOf() returns them; mapping through the view itself would
// be off by its frame. Only the corner is mapped, the size stays.
QRect toGlobal(const RuleListView* view, const QRect& viewportRect)
{
    return {view->viewport()->mapToGlobal(viewportRect.topLeft()), viewportRect.size()};
}

// A card, which is no widget: the cell of its row in the list's one column, named
// by its name, ports and status line.
class RuleCardAccessible : public QAccessibleInterface,
                           public QAccessibleActionInterface,
                           public QAccessibleTableCellInterface {
public:
    // The row is fixed for the life of the item. It is a row of the shown list, not a position in
    // the configuration, and a search can make the two differ.
    RuleCardAccessible(RuleListView* view, int row) : m_view(view), m_row(row) {}

    // Fails once the view is gone or the list has become shorter than this row: the item for row 9
    // is invalid when a search leaves 3 rows. A negative row is not tested here, because child()
    // makes no item for one.
    bool isValid() const override { return m_view && m_row < m_view->ruleModel().rowCount(); }
    // With no object behind a card, events about it have to be built from the interface itself, as
    // the NameChanged event below is.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Each base sits at its own address inside the object, so the cast has to come before the
        // pointer turns into void*; returning plain this would hand out the wrong base.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // The list's one column: the card is the cell of its row.
    bool isSelected() const override { return isValid() && rowData(RuleListModel::SelectedRole).toBool(); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    // Its delete button is its action, not a child: a screen reader reads a cell
    // by its children when it has any, and would say "Delete rule" for every card.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        return rowData(Qt::AccessibleTextRole).toString();
    }
    // In screen coordinates and not clipped: a card scrolled out of sight still gets a rectangle,
    // lying outside the viewport, and state() marks it invisible.
    QRect rect() const override { return isValid() ? toGlobal(m_view, m_view->cardRectOf(m_row)) : QRect(); }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = rowData(RuleListModel::SelectedRole).toBool();
        // Both halves are needed: the view keeps its current index when the keyboard goes
        // elsewhere, and the card would then still be called focused.
        state.focused = m_view->hasFocus() && m_view->currentIndex().row() == m_row;
        // A card that is partly scrolled out still counts as visible; one overlapping pixel is
        // enough.
        state.invisible = !m_view->isVisible() || !m_view->viewport()->rect().intersects(m_view->cardRectOf(m_row));
        return state;
    }
    QStringList actionNames() const override
    {
        QStringList names{selectAction()};
        if (isValid() && removable())
            names << deleteRuleName();
        return names;
    }
    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        // The signals carry positions in the configuration, so the row is translated first: when a
        // search shows rules 4, 17 and 30, acting on row 1 sends 17. Whether the rule can be
        // removed is asked again here, since the list may have changed after the names were read.
        if (name == selectAction())
            emit m_view->selectRequested(m_view->ruleModel().ruleIndex(m_row));
        else if (name == deleteRuleName() && removable())
            emit m_view->removeRequested(m_view->ruleModel().ruleIndex(m_row));
    }

    static QString selectAction() { return QStringLiteral("Select"); }

private:
    // What the card shows, read as the delegate paints it.
    QVariant rowData(int role) const { return m_view->model()->index(m_row, 0).data(role); }
    bool removable() const { return rowData(RuleListModel::RemovableRole).toBool(); }

    // Becomes null when the view is destroyed, which isValid() tests before anything reads through
    // it.
    QPointer<RuleListView> m_view;
    int m_row;
};

class RuleListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit RuleListAccessible(RuleListView* view)
        : QAccessibleWidget(view, QAccessible::Table)
        , m_watcher(std::make_unique<QObject>())
    {
        // Rows that come or go make every item another one; a changed rule changes
        // its item's name.
        const QAbstractItemModel* model = &view->ruleModel();
        // Captures this, so the connections must not outlive the interface; having m_watcher as
        // their context ends them with it.
        const auto forget = [this] { m_items.forget(); };
        QObject::connect(model, &QAbstractItemModel::modelReset, m_watcher.get(), forget);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, m_watcher.get(), forget);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, m_watcher.get(), forget);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, m_watcher.get(), forget);
        QObject::connect(model, &QAbstractItemModel::dataChanged, m_watcher.get(),
                         [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                             // Both ends belong to the range: when rows 4, 5 and 6 change, the
                             // model sends one signal from 4 to 6.
                             const auto renamedItems = m_items.madeBetween(topLeft.row(), bottomRight.row());
                             for (QAccessibleInterface* item : renamedItems) {
                                 QAccessibleEvent renamed(item, QAccessible::NameChanged);
                                 QAccessible::updateAccessibility(&renamed);
                             }
                         });
    }

    // The cast holds because the constructor takes nothing but a RuleListView.
    RuleListView* view() const { return static_cast<RuleListView*>(widget()); }

    // Counts the rows shown, so during a search it is the number of cards in the list, not of
    // rules in the configuration.
    int childCount() const override { return view()->ruleModel().rowCount(); }
    QAccessibleInterface* child(int index) const override
    {
        // cellAt() and the selection methods pass their rows on unchecked and rely on this test.
        if (index < 0 || index >= childCount())
            return nullptr;
        return m_items.item(index, [&] { return new RuleCardAccessible(view(), index); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override { return m_items.indexOf(child); }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point arrives in screen coordinates, while indexAt() expects those of the viewport.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        // Null while the keyboard is elsewhere, in agreement with the focused state each card
        // reports.
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // A table of one column, a rule a row: what a screen reader asks of it (the
    // number of rules, the selected one) it learns in one question, where of a
    // list it would ask every card.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override { return column == 0 ? child(row) : nullptr; }
    int selectedCellCount() const override { return selectedRowCount(); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        for (const int row : selectedRows())
            cells << child(row);
        return cells;
    }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    // With a single column this is also the number of selected cells, and it is 0 or 1.
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override { return 1; }
    int rowCount() const override { return childCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        const int row = view()->ruleModel().selectedRow();
        // A negative row means that no shown card is selected, which gives an empty list.
        return row >= 0 ? QList<int>{row} : QList<int>{};
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return row == view()->ruleModel().selectedRow(); }
    bool selectRow(int row) override
    {
        if (row < 0 || row >= rowCount())
            return false;
        // Only asks for the selection, as a press on the card does; true means that the request
        // went out for an existing row.
        emit view()->selectRequested(view()->ruleModel().ruleIndex(row));
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // The model's own signals keep the items (see the constructor).
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    // Mutable because child() is const in Qt's interface and yet adds the item it makes on first
    // use.
    mutable AccessibleItems m_items;
    // The context of the connections to the model: they end with this interface.
    std::unique_ptr<QObject> m_watcher;
};

} // namespace

QAccessibleInterface* ruleListAccessible(const QString&, QObject* object)
{
    // Goes by the object's real type and ignores the class name. For any other object the null
    // result lets Qt go on to its other factories.
    if (auto* view = qobject_cast<RuleListView*>(object))
        return new RuleListAccessible(view);
    return nullptr;
}

} // namespace wendrel::gui
