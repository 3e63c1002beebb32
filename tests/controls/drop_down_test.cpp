#include "control_test_support.h"

#include "controls/drop_down.h"
#include "controls/drop_down_popup.h"
#include "theme/theme_context.h"

#include <QBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace wendrel::gui;
using namespace wendrel::test;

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
