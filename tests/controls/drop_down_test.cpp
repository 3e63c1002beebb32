#include "control_test_support.h"

#include "controls/drop_down.h"
#include "controls/drop_down_popup.h"
#include "theme/theme_context.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace wendrel::gui;
using namespace wendrel::test;

// A window filled by a button, with a drop-down `top` pixels down over it: what
// reaches the button shows a press that went past the menu.
struct OverAButton {
    explicit OverAButton(int top)
    {
        context.install(&window);
        window.resize(300, 400);
        behind.setGeometry(0, 0, 300, 400);
        dropDown->setItems({QStringLiteral("health_url"), QStringLiteral("stdout_regex")});
        dropDown->setGeometry(20, top, 260, 56);
        show(window);
    }

    ThemeContext context;
    QWidget window;
    QPushButton behind{QStringLiteral("behind"), &window};
    DropDown* dropDown = new DropDown(&window);
    QSignalSpy pressedBehind{&behind, &QPushButton::pressed};
};

TEST(DropDown, reportsTheItemTheUserChooses)
{
    const auto clickItem = [](DropDown& d, int index) {
        DropDownPopup* popup = d.popup();
        ASSERT_NE(popup, nullptr);
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->itemRect(index).center());
    };
    struct Case {
        const char* name;
        std::function<void(DropDown&)> act;
        std::vector<int> activated;
        int current;
    };
    const Case cases[] = {
        {"a click on another item",
         [&](DropDown& d) {
             QTest::mouseClick(&d, Qt::LeftButton);
             clickItem(d, 1);
         },
         {1}, 1},
        {"a click on the current item",
         [&](DropDown& d) {
             QTest::mouseClick(&d, Qt::LeftButton);
             clickItem(d, 0);
         },
         {0}, 0},
        {"keys",
         [](DropDown& d) {
             QTest::keyClick(&d, Qt::Key_Down);
             ASSERT_NE(d.popup(), nullptr);
             QTest::keyClick(d.popup(), Qt::Key_Down);
             QTest::keyClick(d.popup(), Qt::Key_Return);
         },
         {1}, 1},
        {"escape",
         [](DropDown& d) {
             QTest::keyClick(&d, Qt::Key_Space);
             ASSERT_NE(d.popup(), nullptr);
             QTest::keyClick(d.popup(), Qt::Key_Down);
             QTest::keyClick(d.popup(), Qt::Key_Escape);
         },
         {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* dropDown = new DropDown(&window);
        dropDown->setItems({QStringLiteral("health_url"), QStringLiteral("stdout_regex")});
        layout->addWidget(dropDown);
        window.resize(300, 120);
        show(window);
        QSignalSpy activated(dropDown, &DropDown::activated);
        c.act(*dropDown);
        EXPECT_EQ(arguments<int>(activated), c.activated);
        EXPECT_EQ(dropDown->currentIndex(), c.current);
        EXPECT_EQ(dropDown->popup(), nullptr);
        EXPECT_EQ(dropDown->accessibleName(), dropDown->currentText());
    }
}

TEST(DropDown, programmaticChangesReportNothing)
{
    DropDown dropDown;
    QSignalSpy activated(&dropDown, &DropDown::activated);
    EXPECT_EQ(dropDown.currentIndex(), -1);
    dropDown.setItems({QStringLiteral("health_url"), QStringLiteral("stdout_regex")});
    EXPECT_EQ(dropDown.currentIndex(), 0);
    dropDown.setCurrentIndex(1);
    EXPECT_EQ(dropDown.currentIndex(), 1);
    EXPECT_EQ(dropDown.currentText(), QStringLiteral("stdout_regex"));
    dropDown.setCurrentIndex(2);
    dropDown.setCurrentIndex(-1);
    EXPECT_EQ(dropDown.currentIndex(), 1);
    dropDown.setItems({QStringLiteral("only")});
    EXPECT_EQ(dropDown.currentIndex(), 0);
    EXPECT_EQ(activated.count(), 0);
}

// The menu opens inside the drop-down's window, where the window paints behind its
// rounded corners (a window of its own shows black there without a compositor):
// below the drop-down when there is room, above it when not. A press outside closes
// it and goes no further.
TEST(DropDown, theMenuOpensInsideTheWindowAndAPressOutsideClosesIt)
{
    struct Case {
        const char* name;
        bool atTheBottom;
    };
    for (const Case& c : {Case{"room below", false}, Case{"no room below", true}}) {
        SCOPED_TRACE(c.name);
        OverAButton over(c.atTheBottom ? 330 : 20);
        auto& [context, window, behind, dropDown, pressedBehind] = over;

        QTest::mouseClick(dropDown, Qt::LeftButton);
        DropDownPopup* popup = dropDown->popup();
        ASSERT_NE(popup, nullptr);
        EXPECT_FALSE(popup->isWindow());
        EXPECT_EQ(popup->window(), &window);
        const QRect menu(popup->mapTo(&window, QPoint(0, 0)), popup->size());
        EXPECT_TRUE(window.rect().contains(menu));
        if (c.atTheBottom)
            EXPECT_LT(menu.bottom(), dropDown->geometry().top());
        else
            EXPECT_GT(menu.top(), dropDown->geometry().bottom());
        // The corner shows the window behind, not black.
        const QImage picture = window.grab().toImage();
        EXPECT_NE(picture.pixelColor(menu.topLeft()), QColor(Qt::black));

        QTest::mouseClick(window.childAt(QPoint(290, c.atTheBottom ? 10 : 390)), Qt::LeftButton);
        EXPECT_EQ(dropDown->popup(), nullptr);
        EXPECT_EQ(pressedBehind.count(), 0) << "the press that closed the menu reached the window";
    }
}

// The menu goes after an item is chosen; what held it over the window must go at
// once, not when it is deleted later: the user's next press, however quick, is
// for what lies beneath.
TEST(DropDown, aPressRightAfterChoosingReachesWhatLiesBeneath)
{
    OverAButton over(20);
    auto& [context, window, behind, dropDown, pressedBehind] = over;

    QTest::mouseClick(dropDown, Qt::LeftButton);
    DropDownPopup* popup = dropDown->popup();
    ASSERT_NE(popup, nullptr);
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->itemRect(1).center());
    EXPECT_EQ(dropDown->currentIndex(), 1);
    // No event has been handled since: deferred deletions are still pending.
    QTest::mouseClick(window.childAt(QPoint(150, 390)), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(pressedBehind.count(), 1);
}

TEST(DropDown, assistiveTechnologyFindsAComboBoxWithItsValueAndAMenuOfItemsThatTakeTheFocus)
{
    QWidget window;
    window.resize(300, 300);
    auto* dropDown = new DropDown(&window);
    dropDown->setGeometry(10, 10, 200, 56);
    dropDown->setAccessibleName("Readiness check");
    dropDown->setItems({"health_url", "stdout_regex"});
    dropDown->setCurrentIndex(1);
    showActive(window);
    dropDown->setFocus();
    QSignalSpy activated(dropDown, &DropDown::activated);

    QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(dropDown);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->role(), QAccessible::ComboBox);
    EXPECT_EQ(combo->text(QAccessible::Name), "Readiness check");
    EXPECT_EQ(combo->text(QAccessible::Value), "stdout_regex");
    // Where screen readers look for a combo box's value: its text, one run of it.
    ASSERT_NE(combo->textInterface(), nullptr);
    EXPECT_EQ(combo->textInterface()->text(0, combo->textInterface()->characterCount()), "stdout_regex");
    int start = -1, end = -1;
    combo->textInterface()->attributes(4, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, 12));
    EXPECT_TRUE(combo->state().expandable);
    EXPECT_FALSE(combo->state().expanded);

    QTest::keyClick(dropDown, Qt::Key_Space);
    ASSERT_NE(dropDown->popup(), nullptr);
    EXPECT_TRUE(combo->state().expanded);
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(dropDown->popup());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->role(), QAccessible::List);
    EXPECT_EQ(menu->text(QAccessible::Name), "Readiness check");
    ASSERT_EQ(menu->childCount(), 2);
    const auto item = [&](int index) { return menu->child(index); };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(item(i)->role(), QAccessible::ListItem);
        EXPECT_EQ(item(i)->text(QAccessible::Name), dropDown->items().at(i));
        EXPECT_EQ(item(i)->parent(), menu);
        EXPECT_EQ(menu->indexOfChild(item(i)), i);
        EXPECT_EQ(item(i)->state().selected, i == 1) << "the current item";
        EXPECT_EQ(item(i)->state().focused, i == 1) << "the highlighted item";
    }
    QTest::keyClick(dropDown->popup(), Qt::Key_Up);
    EXPECT_TRUE(item(0)->state().focused);
    EXPECT_FALSE(item(1)->state().focused);
    EXPECT_EQ(menu->focusChild(), item(0));

    // Pressing an item chooses it, and the keyboard comes back to the drop-down.
    item(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(dropDown->popup(), nullptr);
    EXPECT_EQ(arguments<int>(activated), std::vector<int>{0});
    EXPECT_EQ(combo->text(QAccessible::Value), "health_url");
    EXPECT_TRUE(dropDown->hasFocus());

    // Escape closes without a choice, and the keyboard comes back too.
    QTest::keyClick(dropDown, Qt::Key_Space);
    ASSERT_NE(dropDown->popup(), nullptr);
    QTest::keyClick(dropDown->popup(), Qt::Key_Escape);
    EXPECT_EQ(dropDown->popup(), nullptr);
    EXPECT_TRUE(dropDown->hasFocus());
    EXPECT_EQ(activated.count(), 1);
}
