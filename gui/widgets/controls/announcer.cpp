/*
 * Gives messages to assistive technology through a hidden widget whose accessible name is the
 * message. announceWithFocus() joins what happened with what the focused control reports and
 * passes the result to announce(), which sets the name and then sends the events.
 */
#include "controls/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>

namespace wendrel::gui {
namespace {

QAccessibleInterface* announcerAccessible(const QString&, QObject* object)
{
    if (auto* announcer = qobject_cast<Announcer*>(object))
        return new QAccessibleWidget(announcer, QAccessible::Notification);
    return nullptr;
}

} // namespace

Announcer::Announcer(QWidget* parent)
    : QWidget(parent)
{
    // A factory serves the whole process, so the static installs it once, with the first
    // announcer.
    static const bool accessible = (QAccessible::installFactory(&announcerAccessible), true);
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("announcer"));
    hide();
}

void Announcer::announce(const QString& text)
{
    setAccessibleName(text);
    // Screen readers speak a notification when it appears (on Linux, Qt's alert
    // events reach no one), so each message appears anew.
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void Announcer::announceWithFocus(const QString& what)
{
    QStringList parts{what};
    QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    // A control that keeps the focus for its current item reports that item here, and the item is
    // described instead. "Undone" on a field named "Port" holding 80 gives "Undone. Port. 80".
    if (focused && focused->focusChild())
        focused = focused->focusChild();
    if (focused) {
        for (const QAccessible::Text t : {QAccessible::Name, QAccessible::Value}) {
            const QString text = focused->text(t);
            if (!text.isEmpty())
                parts << text;
        }
    }
    announce(parts.join(QStringLiteral(". ")));
}

} // namespace wendrel::gui
