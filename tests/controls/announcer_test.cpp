/*
 * Checks that the announcer stays invisible yet reports its latest message as its accessible name,
 * and that an announcement can also carry the focused control's name and text.
 */
#include "control_test_support.h"

#include "controls/announcer.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace wendrel::gui;
using namespace wendrel::test;

TEST(Announcer, isAnUnseenNotificationNamedByItsLastMessage)
{
    QWidget window;
    auto* announcer = new Announcer(&window);
    show(window);
    // Showing a parent normally shows its children too, so a hidden announcer here has kept itself
    // out of sight.
    EXPECT_FALSE(announcer->isVisible());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(announcer);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Notification);
    announcer->announce("Saved.");
    EXPECT_EQ(iface->text(QAccessible::Name), "Saved.");
    announcer->announce("Did not find expected ','");
    EXPECT_EQ(iface->text(QAccessible::Name), "Did not find expected ','");
}

TEST(Announcer, tellsWhatHappenedAndWhatTheFocusedControlHoldsNow)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit("ComfyUI");
    line->setAccessibleName("Name");
    auto* button = new QPushButton("Apply");
    auto* announcer = new Announcer(&window);
    layout->addWidget(line);
    layout->addWidget(button);
    // Focus is only given within an active window, and the announcement depends on the focused
    // control: the line edit adds its name "Name" and its text "ComfyUI" after "Undo", the button
    // just its name.
    showActive(window);
    struct Case {
        const char* name;
        QWidget* focused;
        QString heard;
    };
    const Case cases[] = {
        {"a field: its name and its text", line, "Undo. Name. ComfyUI"},
        {"a button: its name", button, "Undo. Apply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.focused->setFocus();
        announcer->announceWithFocus("Undo");
        EXPECT_EQ(announcer->text(), c.heard);
    }
}
