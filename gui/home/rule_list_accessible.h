#pragma once

#include <QAccessibleInterface>

namespace wendrel::gui {

// The rule list as assistive technology finds it, for QAccessible::installFactory():
// a table of one column whose cells are the cards, each named by its name, ports
// and status line. A screen reader asks a table for its number of rows and its
// selected row in one question each; of a list it asks every item, which with
// 10,000 rules took it seconds for each key. A card is focused only while the list
// has the keyboard; its actions select the rule and, while more than one rule is
// left, delete it, as the card and its button do.
//
// Qt's own interface for item views counts a list's current row as focused
// wherever the keyboard is, offers only "Toggle", and knows nothing of buttons
// that a delegate paints.
QAccessibleInterface* ruleListAccessible(const QString& className, QObject* object);

} // namespace wendrel::gui
