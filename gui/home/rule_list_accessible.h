#pragma once

#include <QAccessibleInterface>

namespace wendrel::gui {

// The rule list as assistive technology finds it, for QAccessible::installFactory():
// a list whose items are the cards, each named by its name, ports and status line,
// and each with its delete button while more than one rule is left. An item is
// focused only while the list has the keyboard; its actions select the rule and
// delete it, as the card and its button do.
//
// Qt's own interface for item views counts a list's current row as focused
// wherever the keyboard is, offers only "Toggle", and knows nothing of buttons
// that a delegate paints.
QAccessibleInterface* ruleListAccessible(const QString& className, QObject* object);

} // namespace wendrel::gui
