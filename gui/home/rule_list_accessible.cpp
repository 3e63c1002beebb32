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
    return QStringLiteral("Delete rule");
}

QRect toGlobal(const RuleListView* view, const QRect& viewportRect)
{
    return {view->viewport()->mapToGlobal(viewportRect.topLeft()), viewportRect.size()};
}

// The parts of a card that are not widgets: the card itself and its delete button.
class CardPartAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CardPartAccessible(RuleListView* view, int row) : m_view(view), m_row(row) {}

    bool isValid() const override { return m_view && m_row < m_view->ruleModel().rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    // What the card shows, read as the delegate paints it.
    QVariant rowData(int role) const { return m_view->model()->index(m_row, 0).data(role); }
    bool removable() const { return rowData(RuleListModel::RemovableRole).toBool(); }

    QPointer<RuleListView> m_view;
    int m_row;
};

class DeleteButtonAccessible : public CardPartAccessible {
public:
    using CardPartAccessible::CardPartAccessible;

    bool isValid() const override { return CardPartAccessible::isValid() && removable(); }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? deleteRuleName() : QString();
    }
    QRect rect() const override { return isValid() ? toGlobal(m_view, m_view->deleteButtonRectOf(m_row)) : QRect(); }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !isValid() || !m_view->isVisible()
            || !m_view->viewport()->rect().intersects(m_view->deleteButtonRectOf(m_row));
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && isValid())
            emit m_view->removeRequested(m_row);
    }
};

class RuleItemAccessible : public CardPartAccessible {
public:
    using CardPartAccessible::CardPartAccessible;

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    int childCount() const override { return isValid() && removable() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        if (index != 0 || childCount() == 0)
            return nullptr;
        return m_button.item(0, [&] { return new DeleteButtonAccessible(m_view, m_row); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override { return m_button.indexOf(child); }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* button = child(0);
        return button && button->rect().contains(x, y) ? button : nullptr;
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        return rowData(Qt::AccessibleTextRole).toString();
    }
    QRect rect() const override { return isValid() ? toGlobal(m_view, m_view->cardRectOf(m_row)) : QRect(); }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = rowData(RuleListModel::SelectedRole).toBool();
        state.focused = m_view->hasFocus() && m_view->currentIndex().row() == m_row;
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
        if (name == selectAction())
            emit m_view->selectRequested(m_row);
        else if (name == deleteRuleName() && removable())
            emit m_view->removeRequested(m_row);
    }

    static QString selectAction() { return QStringLiteral("Select"); }

private:
    mutable AccessibleItems m_button;
};

QAccessibleInterface* DeleteButtonAccessible::parent() const
{
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m_view.data());
    return list ? list->child(m_row) : nullptr;
}

class RuleListAccessible : public QAccessibleWidget {
public:
    explicit RuleListAccessible(RuleListView* view)
        : QAccessibleWidget(view, QAccessible::List)
        , m_watcher(std::make_unique<QObject>())
    {
        // Rows that come or go make every item another one; a changed rule changes
        // its item's name.
        const QAbstractItemModel* model = &view->ruleModel();
        const auto forget = [this] { m_items.forget(); };
        QObject::connect(model, &QAbstractItemModel::modelReset, m_watcher.get(), forget);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, m_watcher.get(), forget);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, m_watcher.get(), forget);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, m_watcher.get(), forget);
        QObject::connect(model, &QAbstractItemModel::dataChanged, m_watcher.get(),
                         [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                             const auto renamedItems = m_items.madeBetween(topLeft.row(), bottomRight.row());
                             for (QAccessibleInterface* item : renamedItems) {
                                 QAccessibleEvent renamed(item, QAccessible::NameChanged);
                                 QAccessible::updateAccessibility(&renamed);
                             }
                         });
    }

    RuleListView* view() const { return static_cast<RuleListView*>(widget()); }

    int childCount() const override { return view()->ruleModel().rowCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return m_items.item(index, [&] { return new RuleItemAccessible(view(), index); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override { return m_items.indexOf(child); }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        QAccessibleInterface* item = index.isValid() ? child(index.row()) : nullptr;
        if (QAccessibleInterface* button = item ? item->childAt(x, y) : nullptr)
            return button;
        return item;
    }
    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    mutable AccessibleItems m_items;
    // The context of the connections to the model: they end with this interface.
    std::unique_ptr<QObject> m_watcher;
};

} // namespace

QAccessibleInterface* ruleListAccessible(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<RuleListView*>(object))
        return new RuleListAccessible(view);
    return nullptr;
}

} // namespace wendrel::gui
