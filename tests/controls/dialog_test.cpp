/*
 * Opens dialogs both as windows of their own and embedded over a page, then drives them by mouse
 * and keyboard. Actions are added first, and open() returns at once, so the test itself can choose
 * an action and then read the result and visibility. Over a page, one dialog is followed through
 * opening, closing and reopening, while the checks watch what reaches the page behind it: focus,
 * clicks and a shortcut. The last test reads the dialog through its accessibility interface.
 */
#include "control_test_support.h"

#include "controls/button.h"
#include "controls/dialog.h"
#include "controls/label.h"
#include "theme/theme_context.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace wendrel::gui;
using namespace wendrel::test;

TEST(Dialog, closesWithTheResultOfTheActionChosen)
{
    struct Case {
        const char* name;
        std::function<void(Dialog&, Button* cancel, Button* apply)> act;
        int result;
    };
    const Case cases[] = {
        {"apply", [](Dialog&, Button*, Button* apply) { QTest::mouseClick(apply, Qt::LeftButton); },
         QDialog::Accepted},
        {"cancel", [](Dialog&, Button* cancel, Button*) { QTest::mouseClick(cancel, Qt::LeftButton); },
         QDialog::Rejected},
        {"escape", [](Dialog& d, Button*, Button*) { QTest::keyClick(&d, Qt::Key_Escape); },
         QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog dialog(QStringLiteral("Settings"));
        Button* cancel = dialog.addAction(QStringLiteral("Cancel"), Button::Kind::text, QDialog::Rejected);
        Button* apply = dialog.addAction(QStringLiteral("Apply"), Button::Kind::filled, QDialog::Accepted);
        dialog.setResult(-1);
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        c.act(dialog, cancel, apply);
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(Dialog, laysOutTitleContentAndActionsFromTopToBottom)
{
    Dialog dialog(QStringLiteral("Settings"));
    auto* content = new Label(QStringLiteral("Theme"));
    dialog.contentLayout()->addWidget(content);
    Button* cancel = dialog.addAction(QStringLiteral("Cancel"), Button::Kind::text, QDialog::Rejected);
    Button* apply = dialog.addAction(QStringLiteral("Apply"), Button::Kind::filled, QDialog::Accepted);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Finds the title by its object name, so renaming that object breaks the lookup. geometry() is
    // relative to the parent, so the comparisons below mean something only while title, content
    // and actions share one.
    auto* title = dialog.findChild<QLabel*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Settings"));
    EXPECT_EQ(dialog.accessibleName(), QStringLiteral("Settings"));
    EXPECT_LT(title->geometry().bottom(), content->geometry().top());
    EXPECT_LT(content->geometry().bottom(), apply->geometry().top());
    // Actions in the order added, ending at the right.
    EXPECT_LT(cancel->geometry().right(), apply->geometry().left());
    // right() is the last pixel inside the rectangle, hence the extra 1: in a dialog 400 wide the
    // button would end at 375, leaving pixels 376 to 399, a margin of 24.
    EXPECT_EQ(apply->geometry().right(), dialog.width() - 1 - 24);
    dialog.reject();
}

// Over a page the dialog is part of the page's window: its card's corners are drawn
// over the dimmed page (no black squares without a compositor), and while it is
// open the page takes no input.
TEST(Dialog, overAPageDimsItAndKeepsEveryInputToItself)
{
    ThemeContext context;
    QWidget page;
    page.resize(800, 600);
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, Qt::white);
    page.setPalette(palette);
    auto* behind = new QPushButton(QStringLiteral("Behind"), &page);
    behind->setGeometry(10, 10, 120, 40);
    int shortcuts = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &page);
    // The count stays 0 while the dialog is open and becomes 1 after it closes; the second check
    // proves that the shortcut works at all, which gives the 0 its meaning.
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcuts; });
    context.install(&page);
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    behind->setFocus();

    auto* dialog = new Dialog(QStringLiteral("Settings"), &page);
    auto* first = new QPushButton(QStringLiteral("First"));
    dialog->contentLayout()->addWidget(first);
    dialog->addAction(QStringLiteral("Cancel"), Button::Kind::text, QDialog::Rejected);
    Button* apply = dialog->addAction(QStringLiteral("Apply"), Button::Kind::filled, QDialog::Accepted);
    // Apply is added last, so finding the focus there can't be put down to it being first in tab
    // order.
    dialog->setFocusOnOpen(apply);
    dialog->open();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isEmbedded());
    EXPECT_EQ(dialog->window(), &page) << "no window of its own";
    EXPECT_TRUE(apply->hasFocus()) << "the focus starts where the dialog says";

    const QImage shot = page.grab().toImage();
    const QRect card(dialog->mapTo(&page, QPoint(0, 0)), dialog->size());
    const QColor dimmed = shot.pixelColor(400, 590);
    // White is 255, and 173 / 255 is about 0.68, so the scrim takes away roughly a third. This is
    // why the page was given a plain white background.
    EXPECT_NEAR(dimmed.red(), 173, 3) << "white under Material's scrim";
    EXPECT_EQ(shot.pixelColor(card.topLeft()), dimmed) << "outside the rounded corner the page shows, dimmed";
    EXPECT_EQ(shot.pixelColor(card.left() + 12, card.center().y()),
              Theme::rgba(ThemeContext::of(dialog).colors.surfaceContainerHigh))
        << "the card itself, in its margin";

    QSignalSpy pressed(behind, &QPushButton::clicked);
    // Sent to the window, not to a widget, so Qt picks the receiver by position as for a real
    // click. Sent straight to a widget, it would pass by whatever covers that widget.
    QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {}, QPoint(card.left() + 12, card.center().y()));
    EXPECT_TRUE(dialog->isVisible()) << "a click on the card itself leaves it open";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(shortcuts, 0) << "the page's shortcuts wait for the dialog";
    // The card holds three buttons, so five Tabs go past a full round and would show focus leaking
    // out at the end; Backtab then tries the other direction.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget())) << "tab " << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(behind->hasFocus()) << "the focus goes back where it was";
    QTest::keyClick(behind, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(shortcuts, 1) << "and the page takes input again";

    // A click on the scrim, outside the card, closes it without a result, as Escape
    // does, and never reaches what lies behind.
    dialog->open();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog->isVisible());
    // The button is a direct child of the page, so its geometry is in window coordinates and this
    // hits (69, 29), its middle. The same click after closing does reach it, which shows the
    // position was right.
    QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {}, behind->geometry().center());
    EXPECT_EQ(pressed.count(), 0) << "the scrim takes the press";
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {}, behind->geometry().center());
    EXPECT_EQ(pressed.count(), 1);
    delete dialog;
    // Runs pending deleteLater() calls now, since no event loop is running here; a scrim released
    // that way would otherwise still be found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("dialogScrim")), nullptr) << "the scrim goes with its dialog";
}

TEST(Dialog, isAModalDialogToAssistiveTechnologyWhileItIsOpenOverAPage)
{
    QWidget page;
    page.resize(800, 600);
    showActive(page);
    auto* dialog = new Dialog(QStringLiteral("Settings"), &page);
    dialog->addAction(QStringLiteral("Cancel"), Button::Kind::text, QDialog::Rejected);
    // Qt owns the interface, so it isn't deleted here. One pointer serves all three readings of
    // the modal state, before, during and after opening, but it mustn't be used once the dialog is
    // deleted.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(dialog);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Dialog);
    EXPECT_EQ(iface->text(QAccessible::Name), "Settings");
    EXPECT_FALSE(iface->state().modal) << "before it opens";
    dialog->open();
    EXPECT_TRUE(iface->state().modal);
    dialog->reject();
    EXPECT_FALSE(iface->state().modal) << "once it closed";
    delete dialog;
}
