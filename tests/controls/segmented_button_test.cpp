/*
 * Checks SegmentedButton as a choice among named segments of which one is checked. Selections made
 * by mouse, keyboard or the accessibility press action must arrive once through selectionChanged,
 * while those made by setSelected must stay silent. The tests compare three views of one state:
 * the index from selected(), the checked flag of the segment buttons and the recorded signals.
 */
#include "control_test_support.h"

#include "controls/segmented_button.h"
#include "theme/theme_context.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace wendrel::gui;
using namespace wendrel::test;

TEST(SegmentedButton, alwaysHasExactlyOneSelectedAndReportsOnlyRealChanges)
{
    struct Case {
        const char* name;
        std::vector<int> clicks;
        std::vector<int> reported;
        int selected;
    };
    // The first segment is selected at the start. In the last case the clicks 2, 2, 1, 0, 0 report
    // 2, 1, 0, since the second 2 and the second 0 hit the segment already selected.
    const Case cases[] = {
        {"another segment", {2}, {2}, 2},
        {"the selected segment", {0}, {}, 0},
        {"there and back", {2, 2, 1, 0, 0}, {2, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentedButton segmented;
        segmented.setSegments({QStringLiteral("System"), QStringLiteral("Light"),
                               QStringLiteral("Dark")});
        show(segmented);
        QSignalSpy changed(&segmented, &SegmentedButton::selectionChanged);
        for (const int index : c.clicks) {
            QTest::mouseClick(segmented.segment(index), Qt::LeftButton);
            // Counted after every click, so a moment with no segment or two segments checked is
            // seen even when the end state is right.
            int checked = 0;
            for (int i = 0; i < segmented.count(); ++i)
                checked += segmented.segment(i)->isChecked() ? 1 : 0;
            EXPECT_EQ(checked, 1);
            EXPECT_TRUE(segmented.segment(segmented.selected())->isChecked());
        }
        EXPECT_EQ(arguments<int>(changed), c.reported);
        EXPECT_EQ(segmented.selected(), c.selected);
    }
}

TEST(SegmentedButton, segmentsAreNamedAndChosenByKeyboard)
{
    SegmentedButton segmented;
    segmented.setSegments({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
    segmented.setSelected(2);
    show(segmented);
    EXPECT_EQ(segmented.findChild<QAbstractButton*>(QStringLiteral("segment-1")), segmented.segment(1));
    EXPECT_EQ(segmented.segment(1)->accessibleName(), QStringLiteral("Light"));
    // Equal widths, side by side.
    EXPECT_EQ(segmented.segment(0)->width(), segmented.segment(2)->width());
    // QRect::right() is the last column inside the rectangle, so one more is the first column of
    // the next segment, with neither gap nor overlap.
    EXPECT_EQ(segmented.segment(1)->x(), segmented.segment(0)->geometry().right() + 1);

    // Segment 2 is selected by now. Space on 0 and Return on 1 each report, and the second Return
    // on 1 changes nothing, which leaves 0, 1.
    QSignalSpy changed(&segmented, &SegmentedButton::selectionChanged);
    QTest::keyClick(segmented.segment(0), Qt::Key_Space);
    QTest::keyClick(segmented.segment(1), Qt::Key_Return);
    QTest::keyClick(segmented.segment(1), Qt::Key_Return);
    EXPECT_EQ(arguments<int>(changed), (std::vector<int>{0, 1}));
}

TEST(SegmentedButton, programmaticSelectionReportsNothingAndIgnoresUnknownSegments)
{
    SegmentedButton segmented;
    segmented.setSegments({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
    QSignalSpy changed(&segmented, &SegmentedButton::selectionChanged);
    // Setting the segments alone already selects the first one.
    EXPECT_EQ(segmented.selected(), 0);
    segmented.setSelected(1);
    // Valid indexes are 0 to 2, so 3 and -1 lie just outside on either side and must leave 1
    // selected.
    segmented.setSelected(3);
    segmented.setSelected(-1);
    EXPECT_EQ(segmented.selected(), 1);
    EXPECT_TRUE(segmented.segment(1)->isChecked());
    EXPECT_FALSE(segmented.segment(0)->isChecked());
    EXPECT_EQ(changed.count(), 0);
}

TEST(SegmentedButton, assistiveTechnologyFindsRadioButtonsInANamedGroup)
{
    SegmentedButton group;
    group.setAccessibleName("Theme");
    group.setSegments({"System", "Light", "Dark"});
    group.setSelected(0);
    show(group);
    QSignalSpy changed(&group, &SegmentedButton::selectionChanged);
    QAccessibleInterface* groupIface = QAccessible::queryAccessibleInterface(&group);
    ASSERT_NE(groupIface, nullptr);
    EXPECT_EQ(groupIface->role(), QAccessible::Grouping);
    EXPECT_EQ(groupIface->text(QAccessible::Name), "Theme");

    // Asks for the interface by index on each use, so the states below are read afresh after the
    // press.
    const auto segment = [&](int i) { return QAccessible::queryAccessibleInterface(group.segment(i)); };
    for (int i = 0; i < group.count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segment(i)->role(), QAccessible::RadioButton);
        EXPECT_EQ(segment(i)->text(QAccessible::Name), group.segments().at(i));
        EXPECT_TRUE(segment(i)->state().checkable);
        EXPECT_EQ(segment(i)->state().checked, i == 0);
    }
    // The press action counts as the user's choice: unlike setSelected(0) above, it must be
    // reported.
    segment(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(arguments<int>(changed), std::vector<int>{2});
    EXPECT_TRUE(segment(2)->state().checked);
    EXPECT_FALSE(segment(0)->state().checked);
}
