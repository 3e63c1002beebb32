/*
 * Checks a vertical scroll bar drawn by ScrollBarStyle at a fixed size of 10 by 400 pixels. Each
 * case sets range, page and value, then asks the style for the rectangle of the thumb and of the
 * two arrows. A real mouse click at the end shows that the same geometry also decides what a click
 * does.
 */
#include "control_test_support.h"

#include "controls/scroll_bar_style.h"
#include "theme/theme_context.h"

#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace wendrel::gui;
using namespace wendrel::test;

TEST(ScrollBarStyle, aThinBarWithoutArrowsWhoseThumbShowsTheVisibleShare)
{
    QScrollBar bar(Qt::Vertical);
    bar.setStyle(ScrollBarStyle::instance());
    bar.resize(bar.sizeHint().width(), 400);
    EXPECT_EQ(bar.sizeHint().width(), 10);

    struct Case {
        const char* name;
        int maximum;
        int pageStep;
        int value;
        int thumbTop;
        int thumbHeight;
    };
    // The thumb's share of the 400 pixels is pageStep / (maximum + pageStep): 100 / 400 gives 100
    // pixels, and value 150 of 300 puts it halfway down the 300 left over, at 150. The last share
    // comes to less than a pixel and is raised to 32.
    const Case cases[] = {
        {"half the content visible, at the top", 100, 100, 0, 0, 200},
        {"half the content visible, at the bottom", 100, 100, 100, 200, 200},
        {"a quarter visible, halfway", 300, 100, 150, 150, 100},
        {"a tiny share still leaves a thumb to grab", 100000, 10, 0, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar.setRange(0, c.maximum);
        bar.setPageStep(c.pageStep);
        bar.setValue(c.value);
        // Filled by hand because QScrollBar's own initStyleOption is protected.
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.pageStep = bar.pageStep();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        const QStyle* style = bar.style();
        const QRect thumb = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
        EXPECT_EQ(thumb.top(), c.thumbTop);
        EXPECT_EQ(thumb.height(), c.thumbHeight);
        EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar).isEmpty());
        EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, &bar).isEmpty());
    }

    // A click below the thumb moves one page down.
    bar.setRange(0, 300);
    bar.setPageStep(100);
    bar.setValue(0);
    bar.show();
    // The thumb covers rows 0 to 99 here, so row 390 lies below it.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(5, 390));
    EXPECT_EQ(bar.value(), 100);
}
