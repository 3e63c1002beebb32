/*
 * Checks where FlowLayout breaks its items into lines, first by calling the layout directly and
 * then through a parent layout in a shown window.
 */
#include "control_test_support.h"

#include "controls/flow_layout.h"
#include "theme/theme_context.h"

#include <QBoxLayout>

#include <gtest/gtest.h>

#include <vector>

using namespace wendrel::gui;
using namespace wendrel::test;

TEST(FlowLayout, wrapsItemsOntoNewLinesAtTheWidth)
{
    // Three items 100 x 40, 12 apart across and 10 between lines.
    struct Case {
        const char* name;
        int width;
        bool middleHidden;
        std::vector<QRect> expected;  // of the shown items
        int height;
    };
    // Three items need 3 x 100 + 2 x 12 = 324 across, so at 323 the third drops to y = 40 + 10 =
    // 50. Two need 212, so 211 leaves one a line, 3 x 40 + 2 x 10 = 140 high. An item wider than
    // the layout is narrowed to it.
    const Case cases[] = {
        {"room for all", 400, false, {{0, 0, 100, 40}, {112, 0, 100, 40}, {224, 0, 100, 40}}, 40},
        {"exactly room for all", 324, false, {{0, 0, 100, 40}, {112, 0, 100, 40}, {224, 0, 100, 40}}, 40},
        {"one short", 323, false, {{0, 0, 100, 40}, {112, 0, 100, 40}, {0, 50, 100, 40}}, 90},
        {"one a line", 211, false, {{0, 0, 100, 40}, {0, 50, 100, 40}, {0, 100, 100, 40}}, 140},
        {"narrower than an item", 60, false, {{0, 0, 60, 40}, {0, 50, 60, 40}, {0, 100, 60, 40}}, 140},
        {"a hidden item takes no room", 212, true, {{0, 0, 100, 40}, {112, 0, 100, 40}}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget container;
        auto* flow = new FlowLayout(12, 10, &container);
        std::vector<Box*> boxes;
        for (int i = 0; i < 3; ++i) {
            boxes.push_back(new Box(QSize(100, 40), &container));
            flow->addWidget(boxes.back());
        }
        boxes[1]->setVisible(!c.middleHidden);
        EXPECT_EQ(flow->heightForWidth(c.width), c.height);
        flow->setGeometry(QRect(0, 0, c.width, c.height));
        std::vector<QRect> placed;
        // The container is never shown, so isVisible() would be false for every box; isHidden()
        // picks out the one hidden on purpose.
        for (Box* box : boxes) {
            if (!box->isHidden())
                placed.push_back(box->geometry());
        }
        EXPECT_EQ(placed, c.expected);
    }
}

TEST(FlowLayout, aParentLayoutGivesTheFlowTheHeightOfItsLines)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* chips = new QWidget(&window);
    auto* flow = new FlowLayout(10, 10, chips);
    for (int i = 0; i < 5; ++i)
        flow->addWidget(new Box(QSize(100, 30), chips));
    column->addWidget(chips);
    // The stretch takes the height left over, so the chips get just what their lines need.
    column->addStretch(1);
    window.resize(250, 400);
    show(window);
    // At 250 two chips fit (210) but not three (320), so five make three lines; at 600 all five
    // fit in 540.
    EXPECT_EQ(chips->height(), 3 * 30 + 2 * 10);
    window.resize(600, 400);
    column->activate();
    EXPECT_EQ(chips->height(), 30);
}
