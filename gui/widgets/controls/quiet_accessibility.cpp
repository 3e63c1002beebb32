#include "controls/quiet_accessibility.h"

#include <QAccessible>
#include <QWidget>

namespace wendrel::gui {
namespace {

int scopes = 0;

bool isHiddenWidget(const QAccessibleEvent* event)
{
    QObject* object = event->object();
    if (!object) {
        const QAccessibleInterface* iface = const_cast<QAccessibleEvent*>(event)->accessibleInterface();
        object = iface ? iface->object() : nullptr;
    }
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && !widget->isVisible();
}

// Qt hands every event to the one handler installed, in place of the platform's
// bridge, which only its default path reaches: an event that is to be told goes
// that path again with no handler installed.
void tellUnlessHidden(QAccessibleEvent* event)
{
    if (isHiddenWidget(event))
        return;
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&tellUnlessHidden);
}

} // namespace

QuietAccessibility::QuietAccessibility()
{
    if (scopes++ == 0)
        QAccessible::installUpdateHandler(&tellUnlessHidden);
}

QuietAccessibility::~QuietAccessibility()
{
    if (--scopes == 0)
        QAccessible::installUpdateHandler(nullptr);
}

} // namespace wendrel::gui
