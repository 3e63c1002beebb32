#include "controls/accessible_items.h"

#include <utility>

namespace wendrel::gui {

int AccessibleItems::indexOf(const QAccessibleInterface* item) const
{
    for (const auto& [index, id] : m_ids) {
        if (QAccessible::accessibleInterface(id) == item)
            return index;
    }
    return -1;
}

std::vector<QAccessibleInterface*> AccessibleItems::madeBetween(int first, int last) const
{
    std::vector<QAccessibleInterface*> items;
    for (auto it = m_ids.lower_bound(first); it != m_ids.end() && it->first <= last; ++it)
        items.push_back(QAccessible::accessibleInterface(it->second));
    return items;
}

void AccessibleItems::forget()
{
    // An item may own items of its own, which go with it: the map is let go of
    // before anything is deleted.
    for (const auto& [index, id] : std::exchange(m_ids, {}))
        QAccessible::deleteAccessibleInterface(id);
}

} // namespace wendrel::gui
