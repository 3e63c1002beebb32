#include "fake_home_services.h"

#include "home/home_page_state.h"
#include "home/rule_list.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace wendrel;
using namespace wendrel::gui;
using wendrel::test::configWithRules;
using wendrel::test::statusWith;

namespace {

struct ListHarness {
    ListHarness()
    {
        panel.resize(340, 600);
        panel.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }
    RuleListView& view() { return panel.view(); }
    QString statusLine(int row)
    {
        return view().model()->index(row, 0).data(RuleListModel::StatusLineRole).toString();
    }
    RuleListPanel panel;
};

} // namespace

TEST(RuleList, showsNoRulesYetWithoutConfigurationOrRules)
{
    ListHarness list;
    auto* empty = list.panel.findChild<QLabel*>("noRulesText");
    list.panel.present(std::nullopt, std::nullopt, 0);
    EXPECT_TRUE(empty->isVisible());
    list.panel.present(configWithRules({}), std::nullopt, 0);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->font().family(), QStringLiteral("Space Grotesk")) << "drawn like every other text";
    list.panel.present(configWithRules({"a"}), std::nullopt, 0);
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(list.view().model()->index(0, 0).data(RuleListModel::PortsRole).toString(), "1 -> 9001");
}

TEST(RuleList, aDeleteButtonShowsOnlyWithTwoRulesOrMore)
{
    ListHarness list;
    list.panel.present(configWithRules({"only"}), std::nullopt, 0);
    EXPECT_TRUE(list.view().deleteButtonRectOf(0).isNull());
    list.panel.present(configWithRules({"a", "b"}), std::nullopt, 0);
    EXPECT_FALSE(list.view().deleteButtonRectOf(0).isNull()) << "the selected card has one too";
    EXPECT_FALSE(list.view().deleteButtonRectOf(1).isNull());
}

TEST(RuleList, aPressOnTheDeleteButtonRemovesAndNeverSelects)
{
    ListHarness list;
    list.panel.present(configWithRules({"a", "b", "c"}), std::nullopt, 0);
    QSignalSpy selected(&list.view(), &RuleListView::selectRequested);
    QSignalSpy removed(&list.view(), &RuleListView::removeRequested);

    QTest::mouseClick(list.view().viewport(), Qt::LeftButton, {}, list.view().deleteButtonRectOf(2).center());
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toInt(), 2);
    EXPECT_EQ(selected.count(), 0);

    QTest::mouseClick(list.view().viewport(), Qt::LeftButton, {}, list.view().cardRectOf(1).topLeft() + QPoint(30, 30));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 1);
    EXPECT_EQ(removed.count(), 1);
}

TEST(RuleList, statusLinesComeFromTheFirstEntryWithTheSameSourcePort)
{
    ListHarness list;
    WendrelConfig config = configWithRules({"a", "b", "c", "d"});
    PortRule sameAsFirst = config.rules[0];
    config = config.withRules(config.rules.replaced(3, sameAsFirst));
    list.panel.present(config, std::nullopt, 0);
    EXPECT_EQ(list.statusLine(0), "daemon not reached");

    list.panel.present(config, statusWith({{1, "running"}, {2, ""}, {1, "shadowed"}}), 0);
    EXPECT_EQ(list.statusLine(0), "running");
    EXPECT_EQ(list.statusLine(1), "");
    EXPECT_EQ(list.statusLine(2), "daemon not reached");
    EXPECT_EQ(list.statusLine(3), "running");
    EXPECT_EQ(list.view().cardRectOf(1).height(), list.view().cardRectOf(2).height())
        << "an empty status line keeps its place";
}

TEST(RuleList, cardsHaveGapsOnlyBetweenThemAndScrollWhenTheyDoNotFit)
{
    ListHarness list;
    std::vector<std::string> names(40, "rule");
    list.panel.present(configWithRules(names), std::nullopt, 0);
    const QRect first = list.view().cardRectOf(0);
    const QRect second = list.view().cardRectOf(1);
    EXPECT_EQ(first.top(), 0);
    EXPECT_EQ(second.top() - first.bottom() - 1, 12);
    EXPECT_GT(list.view().verticalScrollBar()->maximum(), 0);
    list.view().scrollToBottom();
    const QRect last = list.view().cardRectOf(39).translated(list.view().viewport()->pos());
    EXPECT_EQ(last.bottom(), list.view().rect().bottom()) << "no gap after the last card";
}

TEST(RuleList, anEditRepaintsOnlyTheEditedCard)
{
    ListHarness list;
    const WendrelConfig config = configWithRules({"a", "b", "c"});
    list.panel.present(config, std::nullopt, 1);
    QSignalSpy changed(list.view().model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(list.view().model(), &QAbstractItemModel::modelReset);
    PortRule edited = config.rules[1];
    edited.name = "B";
    list.panel.present(config.withRules(config.rules.replaced(1, edited)), std::nullopt, 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 1);
    EXPECT_EQ(reset.count(), 0);
}
