/*
 * Checks the question asked before closing with unsaved edits: which answer each click, key or
 * loss of the page produces, and how the dialog presents itself to keyboard and accessibility
 * users. Each case goes through askAndAct, which shows and activates a page, opens the dialog over
 * it, lets the case answer and waits for the result. Key presses go to whichever widget has the
 * focus, so the cases depend on the page being active and on the dialog having taken the focus
 * first.
 */
#include "controls/button.h"
#include "controls/label.h"
#include "home/unsaved_changes_dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace wendrel;
using namespace wendrel::gui;

namespace {

// Handed to ask() and later compared with both the message label and the accessible description,
// so all three must carry the same string.
const QString text = QStringLiteral("Your edits to 2 rules are not saved in ~/.config/wendrel/config.yaml.");

// Asks over an active page the way the page does, lets `act` answer as a user
// would, and returns the answer the page gets.
CloseAnswer askAndAct(const std::function<void(QWidget& page, UnsavedChangesDialog&)>& act)
{
    QWidget page;
    page.resize(800, 600);
    page.show();
    // Qt reports a focus widget only for an active window, and key() sends its presses to that
    // widget.
    QApplication::setActiveWindow(&page);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&page));
    auto asking = UnsavedChangesDialog::ask(text, &page);
    // Lets the dialog settle and take the focus before `act` runs; the Return case relies on Save
    // being focused already.
    QCoreApplication::processEvents();
    auto* dialog = page.findChild<UnsavedChangesDialog*>();
    EXPECT_NE(dialog, nullptr);
    if (dialog)
        act(page, *dialog);
    // Blocks until the dialog has an answer, so each `act` must bring one about.
    return QCoro::waitFor(asking);
}

// Looks up the focused widget anew on each call, so a press after Tab lands on the widget Tab
// moved to. Some widget must have the focus when this is called.
void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
}

} // namespace

TEST(UnsavedChangesDialog, eachWayOfAnsweringGivesItsAnswer)
{
    struct Case {
        const char* name;
        // The page is passed along for the scrim case, which clicks the window and not a widget of
        // the dialog.
        std::function<void(QWidget&, UnsavedChangesDialog&)> act;
        CloseAnswer expected;
    };
    // With no position given, the click lands in the middle of the button.
    const auto click = [](Button* button) { QTest::mouseClick(button, Qt::LeftButton); };
    const Case cases[] = {
        {"Save clicked", [&](QWidget&, UnsavedChangesDialog& d) { click(d.saveButton()); }, CloseAnswer::save},
        {"Return, where the focus starts", [](QWidget&, UnsavedChangesDialog&) { key(Qt::Key_Return); },
         CloseAnswer::save},
        {"Alt+S", [](QWidget&, UnsavedChangesDialog&) { key(Qt::Key_S, Qt::AltModifier); }, CloseAnswer::save},
        {"Close without saving clicked",
         [&](QWidget&, UnsavedChangesDialog& d) { click(d.closeWithoutSavingButton()); },
         CloseAnswer::closeWithoutSaving},
        {"Alt+W", [](QWidget&, UnsavedChangesDialog&) { key(Qt::Key_W, Qt::AltModifier); },
         CloseAnswer::closeWithoutSaving},
        {"Cancel clicked", [&](QWidget&, UnsavedChangesDialog& d) { click(d.cancelButton()); }, CloseAnswer::cancel},
        {"Escape", [](QWidget&, UnsavedChangesDialog&) { key(Qt::Key_Escape); }, CloseAnswer::cancel},
        {"a click on the scrim",
         [](QWidget& page, UnsavedChangesDialog&) {
             // Sent to the native window, so Qt itself works out which widget lies under the
             // point, as with a real click. The point (5, 5) is near the corner of the 800 by 600
             // page, away from the dialog.
             QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
         },
         CloseAnswer::cancel},
        {"Tab to Cancel, then Space",
         [](QWidget&, UnsavedChangesDialog&) {
             key(Qt::Key_Tab); // round to the first action
             // The focus starts on Save, the last action, so a single Tab has wrapped to Cancel
             // and Space presses that button.
             key(Qt::Key_Space);
         },
         CloseAnswer::cancel},
        {"the page goes with the dialog open", [](QWidget&, UnsavedChangesDialog& d) { delete d.parentWidget(); },
         CloseAnswer::cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(askAndAct(c.act), c.expected);
    }
}

TEST(UnsavedChangesDialog, opensOnSaveKeepsTheKeyboardInsideAndIsAnAlertThatReadsItsText)
{
    // The answer is not of interest here. The checks sit in a lambda returning void, which is what
    // allows ASSERT_ inside it.
    askAndAct([](QWidget&, UnsavedChangesDialog& dialog) {
        EXPECT_EQ(dialog.title(), QStringLiteral("Save changes before closing?"));
        EXPECT_TRUE(dialog.isModal());
        auto* message = dialog.findChild<Label*>(QStringLiteral("message"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), text);
        EXPECT_EQ(dialog.saveButton()->kind(), Button::Kind::filled);
        EXPECT_TRUE(dialog.saveButton()->hasFocus()) << "Save is the default";

        // Tab goes round the three answers and never leaves the dialog.
        QStringList reached;
        // Four presses for three buttons: the first wraps from Save to Cancel, and the fourth must
        // arrive at Cancel again, which shows that the round is closed.
        for (int i = 0; i < 4; ++i) {
            key(Qt::Key_Tab);
            // The cast gives null if the focus landed on anything but a Button, and the check
            // below then stops before the label is read.
            auto* button = qobject_cast<Button*>(QApplication::focusWidget());
            ASSERT_NE(button, nullptr);
            reached << button->label();
        }
        EXPECT_EQ(reached, (QStringList{"Cancel", "Close without saving", "Save", "Cancel"}));

        // This is the view a screen reader gets: the title serves as the name and the message as
        // the description, so the whole question can be announced.
        QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(&dialog);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
        EXPECT_EQ(alert->text(QAccessible::Name), QStringLiteral("Save changes before closing?"));
        EXPECT_EQ(alert->text(QAccessible::Description), text);
        EXPECT_TRUE(alert->state().modal);
        struct Named {
            Button* button;
            const char* name;
            // Left empty for Cancel, whose key bindings are then not checked.
            QString keys;
        };
        for (const Named& n : {Named{dialog.cancelButton(), "Cancel", QString()},
                               Named{dialog.closeWithoutSavingButton(), "Close without saving", "Alt+W"},
                               Named{dialog.saveButton(), "Save", "Alt+S"}}) {
            SCOPED_TRACE(n.name);
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(n.button);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(QAccessible::Name), QString::fromUtf8(n.name));
            if (!n.keys.isEmpty()) {
                QAccessibleActionInterface* actions = button->actionInterface();
                ASSERT_NE(actions, nullptr);
                // The whole list is compared, so a second binding on the press action would fail
                // as well as a missing one.
                EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                          QStringList{n.keys});
            }
        }
        // Gives askAndAct the answer it is waiting for.
        dialog.reject();
    });
}
