#pragma once

#include <QAccessible>

#include <map>
#include <vector>

namespace wendrel::gui {

// The accessible interfaces of what a widget paints rather than holds as child
// widgets (a menu's items, a list's cards, a card's button), for the widget's own
// interface to hand out. Each is made the first time it is asked for and
// registered with QAccessible, so that assistive technology meets the same object
// for the same item every time after; they are deleted when the registry forgets
// them (the positions now mean other items) or goes with its owner.
class AccessibleItems {
public:
    AccessibleItems() = default;
    AccessibleItems(const AccessibleItems&) = delete;
    AccessibleItems& operator=(const AccessibleItems&) = delete;
    ~AccessibleItems() { forget(); }

    // The item at `index`; `make` gives a new interface for it, which the registry
    // then owns, the first time.
    template <typename Make>
    QAccessibleInterface* item(int index, Make make)
    {
        auto found = m_ids.find(index);
        if (found == m_ids.end())
            found = m_ids.emplace(index, QAccessible::registerAccessibleInterface(make())).first;
        return QAccessible::accessibleInterface(found->second);
    }

    // The index of `item` among those made, or -1.
    int indexOf(const QAccessibleInterface* item) const;
    // The items made so far from `first` to `last`, in order.
    std::vector<QAccessibleInterface*> madeBetween(int first, int last) const;

    void forget();

private:
    std::map<int, QAccessible::Id> m_ids;
};

} // namespace wendrel::gui
