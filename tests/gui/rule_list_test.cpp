/*
 * Presents configurations and daemon statuses to the rule list and checks the cards it shows, the
 * signals it sends and what assistive technology finds in it. The list changes nothing by itself:
 * a click or an accessible action only emits a request carrying the rule's position in the
 * configuration, and the cards stay as they are until the next `present`. Each presentation is a
 * complete snapshot, which the model compares with the one before to decide between repainting
 * some rows and resetting. A search held by the model filters the rows, so that row numbers and
 * rule positions can differ; the tests at the end cover that mapping.
 */
#include "contrast.h"
#include "fake_home_services.h"

#include "home/home_page_state.h"
#include "home/rule_list.h"
#include "home/rule_search.h"
#include "theme/theme_context.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace wendrel;
using namespace wendrel::gui;
using wendrel::test::configWithRules;
using wendrel::test::statusWith;

namespace {

// The panel is declared before the tester, so the model exists when the tester attaches to it and
// outlives it. The tester keeps watching that one model object through every later `present`.
struct ListHarness {
    ListHarness()
    {
        panel.resize(340, 600);
        panel.show();
        // An EXPECT and not an ASSERT, since a fatal assertion returns from its function and
        // GoogleTest does not allow that in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }
    RuleListView& view() { return panel.view(); }
    QString statusLine(int row)
    {
        return view().model()->index(row, 0).data(RuleListModel::StatusLineRole).toString();
    }
    RuleListPanel panel;
    // Checks the model's rows and every signal it sends against them: a signal that
    // does not fit them (a row out of range, rows that came unannounced) ends the test.
    QAbstractItemModelTester tester{panel.view().model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

} // namespace

TEST(RuleList, showsNoRulesYetWithoutConfigurationOrRules)
{
    ListHarness list;
    auto* empty = list.panel.findChild<QLabel*>("noRulesText");
    // A missing configuration and one without rules must look the same to the user, so both are
    // presented.
    list.panel.present(std::nullopt, std::nullopt, 0);
    EXPECT_TRUE(empty->isVisible());
    list.panel.present(configWithRules({}), std::nullopt, 0);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->font().family(), QStringLiteral("Space Grotesk")) << "drawn like every other text";
    list.panel.present(configWithRules({"a"}), std::nullopt, 0);
    EXPECT_FALSE(empty->isVisible());
    // Rules from `configWithRules` get source ports counted from 1, which the statuses in this
    // file rely on to address them; the target port is the template's.
    EXPECT_EQ(list.view().model()->index(0, 0).data(RuleListModel::PortsRole).toString(), "1 -> 9001");
}

TEST(RuleList, aDeleteButtonShowsOnlyWithTwoRulesOrMore)
{
    ListHarness list;
    list.panel.present(configWithRules({"only"}), std::nullopt, 0);
    // A null rectangle means that the card has no button. With a single rule there is none, as the
    // last rule cannot be deleted.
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

    // Nothing answers the signals here, so all three cards are still in place for the second
    // click.
    QTest::mouseClick(list.view().viewport(), Qt::LeftButton, {}, list.view().deleteButtonRectOf(2).center());
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toInt(), 2);
    EXPECT_EQ(selected.count(), 0);

    // A point 30 pixels in from the corner of the card lies on the card but outside its delete
    // button.
    QTest::mouseClick(list.view().viewport(), Qt::LeftButton, {}, list.view().cardRectOf(1).topLeft() + QPoint(30, 30));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 1);
    EXPECT_EQ(removed.count(), 1);
}

TEST(RuleList, statusLinesComeFromTheFirstEntryWithTheSameSourcePort)
{
    ListHarness list;
    WendrelConfig config = configWithRules({"a", "b", "c", "d"});
    // Copying rule 0 over rule 3 gives two rules with source port 1. Both must show the same
    // status line, since a status entry is matched by port and not by position.
    PortRule sameAsFirst = config.rules[0];
    config = config.withRules(config.rules.replaced(3, sameAsFirst));
    list.panel.present(config, std::nullopt, 0);
    EXPECT_EQ(list.statusLine(0), "daemon not reached");

    // Port 1 occurs twice, and the first entry, "running", wins over "shadowed". Port 3 has no
    // entry, so its card reads as if the daemon were not reached, whereas the empty text for port
    // 2 is a real answer and stays empty.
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
    // `QRect::bottom()` is the last row of pixels inside the card, hence the extra 1 when
    // measuring the space between two cards.
    EXPECT_EQ(second.top() - first.bottom() - 1, 12);
    EXPECT_GT(list.view().verticalScrollBar()->maximum(), 0);
    list.view().scrollToBottom();
    // `cardRectOf` answers in viewport coordinates; moving the rectangle by the viewport's
    // position makes it comparable with the view's own.
    const QRect last = list.view().cardRectOf(39).translated(list.view().viewport()->pos());
    EXPECT_EQ(last.bottom(), list.view().rect().bottom()) << "no gap after the last card";
}

// The page hands the list a whole new snapshot on every change: only cards that
// look different are repainted, and the list is laid out again only when rows
// come or go.
TEST(RuleList, aNewSnapshotRepaintsOnlyTheCardsItChanges)
{
    const WendrelConfig abc = configWithRules({"a", "b", "c"});
    PortRule renamed = abc.rules[1];
    renamed.name = "B";
    const std::optional<DaemonStatus> running = statusWith({{1, "running"}});
    using Rows = std::pair<int, int>;
    struct Case {
        const char* name;
        std::optional<WendrelConfig> config;
        std::optional<DaemonStatus> status;
        std::int64_t selected;
        // The first and last row of each `dataChanged` signal, in the order they were sent.
        std::vector<Rows> repainted;
        bool laidOutAgain;
        // The status presented before the one under test. It stands last and has a default, so
        // that rows starting without a daemon can leave it out.
        std::optional<DaemonStatus> before = std::nullopt;
    };
    const std::optional<DaemonStatus> allUp = statusWith({{1, "up"}, {2, "up"}, {3, "up"}});
    // Rule 1 is selected before each case. Selecting rule 2 changes both cards, and as neighbours
    // they come as one range, {1, 2}. Rows 0 and 2 do not touch, so they come as two ranges and
    // leave row 1 alone. Entries in another order give the same lines and repaint nothing. When
    // the number of rules changes, the model resets and sends no ranges at all.
    const Case cases[] = {
        {"nothing changed", abc, std::nullopt, 1, {}, false},
        {"the selected rule edited", abc.withRules(abc.rules.replaced(1, renamed)), std::nullopt, 1, {{1, 1}},
         false},
        {"another rule selected", abc, std::nullopt, 2, {{1, 2}}, false},
        {"the daemon's status arrived", abc, running, 1, {{0, 0}}, false},
        {"the status arrived as the selection moved", abc, running, 0, {{0, 1}}, false},
        {"the status of the first and the last", abc, statusWith({{1, "up"}, {3, "up"}}), 1, {{0, 0}, {2, 2}}, false},
        {"one line of three changed", abc, statusWith({{1, "up"}, {2, "down"}, {3, "up"}}), 1, {{1, 1}}, false,
         allUp},
        {"a status with the same lines", abc, statusWith({{3, "up"}, {2, "up"}, {1, "up"}}), 1, {}, false, allUp},
        {"the daemon gone", abc, std::nullopt, 1, {{0, 2}}, false, allUp},
        {"a rule added", abc.withRules(abc.rules.appended(renamed)), std::nullopt, 3, {}, true},
        {"a rule removed", abc.withRules(abc.rules.removed(0)), std::nullopt, 0, {}, true},
        {"the configuration gone", std::nullopt, std::nullopt, 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListHarness list;
        list.panel.present(abc, c.before, 1);
        // The spies are attached after the first presentation, so that they count only what the
        // second one causes.
        QSignalSpy changed(list.view().model(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(list.view().model(), &QAbstractItemModel::modelReset);
        list.panel.present(c.config, c.status, c.selected);
        std::vector<Rows> repainted;
        for (const QList<QVariant>& call : changed)
            repainted.emplace_back(call.at(0).toModelIndex().row(), call.at(1).toModelIndex().row());
        EXPECT_EQ(repainted, c.repainted);
        EXPECT_EQ(reset.count(), c.laidOutAgain ? 1 : 0);
    }
}

// The focused card's ring must be seen against the dark list around the card and
// against the card's own fill, selected (light) or not, in either theme.
TEST(RuleList, theFocusRingStandsOutAgainstTheListAndTheCardInBothThemes)
{
    struct Case {
        const char* name;
        Brightness brightness;
        std::int64_t selected; // the focused card is row 0
    };
    const Case cases[] = {
        {"light, the focused card selected", Brightness::light, 0},
        {"light, another card selected", Brightness::light, 1},
        {"dark, the focused card selected", Brightness::dark, 0},
        {"dark, another card selected", Brightness::dark, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThemeContext context;
        // The theme is set and installed before the panel is shown, so the picture is drawn with
        // the colours of this case.
        context.setTheme(Theme::build(c.brightness), false);
        RuleListPanel panel;
        context.install(&panel);
        panel.resize(340, 600);
        panel.show();
        panel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        panel.present(configWithRules({"a", "b"}), std::nullopt, c.selected);
        RuleListView& view = panel.view();
        view.setFocus(Qt::TabFocusReason);
        // Makes row 0 the current card whichever rule is selected: the current and the selected
        // card are separate things, and the ring belongs to the current one.
        view.setCurrentIndex(view.model()->index(0, 0));
        ASSERT_TRUE(view.hasFocus());

        const QImage picture = panel.grab().toImage();
        // Moves the card from viewport to panel coordinates, since the picture is of the whole
        // panel.
        const QRect card = view.cardRectOf(0).translated(view.viewport()->mapTo(&panel, QPoint(0, 0)));
        const int x = card.center().x();
        // All four samples lie on one vertical line through the middle of the card: half a gap
        // below it for the list, then its last row of pixels, 3 above that and 8 above that for
        // the outer ring, inner ring and fill. A change to the ring's widths or to the gap has to
        // keep these points inside their bands.
        const QColor list = picture.pixelColor(x, card.bottom() + RuleCardDelegate::gap / 2);
        const QColor outerRing = picture.pixelColor(x, card.bottom());
        const QColor innerRing = picture.pixelColor(x, card.bottom() - 3);
        const QColor fill = picture.pixelColor(x, card.bottom() - 8);
        EXPECT_GE(wendrel::test::contrastRatio(outerRing, list), 3.0) << outerRing.name().toStdString() << " on "
                                                  << list.name().toStdString();
        using wendrel::test::contrastRatio;
        // One of the two rings is enough here. The fill may be light or dark, so the ring that
        // contrasts with one fill may vanish on the other; only the outer ring borders on the list
        // and has to stand out there in every case.
        EXPECT_GE(std::max(contrastRatio(outerRing, fill), contrastRatio(innerRing, fill)), 3.0)
            << outerRing.name().toStdString() << "/" << innerRing.name().toStdString() << " on "
            << fill.name().toStdString();
    }
}

// The delete buttons are painted, so their tool tip is the list's to give: over a
// button, its name and key; anywhere else on a card, none.
TEST(RuleList, aDeleteButtonsToolTipNamesItsActionAndKey)
{
    ListHarness list;
    list.panel.present(configWithRules({"a", "b"}), std::nullopt, 0);
    RuleListView& view = list.view();
    // Shown tips fade out slowly: the card, with none, is asked first.
    const auto toolTipAt = [&](QPoint pos) {
        // Sent straight to the viewport, which is where a view gets its tool tip events, so the
        // test need not wait for the pointer to rest. The event needs the position twice, local
        // and global.
        QHelpEvent help(QEvent::ToolTip, pos, view.viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(view.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(toolTipAt(view.cardRectOf(1).topLeft() + QPoint(20, 20)), QString());
    EXPECT_EQ(toolTipAt(view.deleteButtonRectOf(1).center()), QStringLiteral("Delete rule (Del)"));
}

namespace {

// Collects the first argument of each recorded signal, the rule's position, in the order of
// emission.
std::vector<int> rows(const QSignalSpy& spy)
{
    std::vector<int> result;
    for (const QList<QVariant>& call : spy)
        result.push_back(call.at(0).toInt());
    return result;
}

} // namespace

// The list is a table of one column, a card a row: a screen reader learns the
// number of rules and the selected one by asking the table, where of a list it
// asks every card (Orca took 7 s to say "list with 10000 items" and 18 s to reach
// the last card). A card has no children: its delete button is its action, as a
// screen reader reads a cell with children by them.
TEST(RuleList, assistiveTechnologyFindsATableWhoseCellsAreTheCardsToSelectOrDelete)
{
    ListHarness list;
    QSignalSpy selected(&list.view(), &RuleListView::selectRequested);
    QSignalSpy removed(&list.view(), &RuleListView::removeRequested);
    // Asked for again at each use instead of being kept across presentations.
    const auto iface = [&] { return QAccessible::queryAccessibleInterface(&list.view()); };
    // The assertions in here end only this helper, not the test, so a missing action shows up a
    // second time in the lists of requests checked afterwards.
    const auto press = [](QAccessibleInterface* target, const QString& action) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->actionInterface()->actionNames().contains(action)) << action.toStdString();
        target->actionInterface()->doAction(action);
    };

    list.panel.present(configWithRules({"a", "b", "c"}), std::nullopt, 1);
    ASSERT_EQ(iface()->role(), QAccessible::Table);
    QAccessibleTableInterface* table = iface()->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->columnCount(), 1);
    // The selected row is the one handed to `present`; no click has taken place.
    EXPECT_EQ(table->selectedRows(), QList<int>{1});
    EXPECT_EQ(table->selectedCellCount(), 1);
    ASSERT_EQ(iface()->childCount(), 3);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        QAccessibleInterface* cell = iface()->child(row);
        EXPECT_EQ(cell->role(), QAccessible::Cell);
        // The name is compared with the model's accessible text, so the cell and the model cannot
        // drift apart.
        EXPECT_EQ(cell->text(QAccessible::Name),
                  list.view().model()->index(row, 0).data(Qt::AccessibleTextRole).toString());
        // Parent, table and index have to agree in both directions: a screen reader climbs from a
        // cell to its table as well as down to the cells.
        EXPECT_EQ(cell->parent(), iface());
        EXPECT_EQ(table->cellAt(row, 0), cell);
        EXPECT_EQ(iface()->indexOfChild(cell), row);
        EXPECT_EQ(cell->state().selected, row == 1);
        EXPECT_EQ(cell->childCount(), 0) << "a card's parts would be read in its place";
        QAccessibleTableCellInterface* place = cell->tableCellInterface();
        ASSERT_NE(place, nullptr);
        EXPECT_EQ(place->rowIndex(), row);
        EXPECT_EQ(place->columnIndex(), 0);
        EXPECT_EQ(place->table(), iface());
        EXPECT_EQ(place->isSelected(), row == 1);
    }
    press(iface()->child(1), "Select");
    press(iface()->child(2), "Delete rule");
    // Selecting through the table interface takes the same way as the "Select" action and a click:
    // it emits `selectRequested`. Together with the action on row 1 this gives the requests 1 and
    // 0, in that order.
    EXPECT_TRUE(table->selectRow(0));
    EXPECT_EQ(rows(selected), (std::vector<int>{1, 0}));
    EXPECT_EQ(rows(removed), std::vector<int>{2});

    // The last rule cannot go: no action for it.
    list.panel.present(configWithRules({"only"}), std::nullopt, 0);
    ASSERT_EQ(iface()->childCount(), 1);
    EXPECT_FALSE(iface()->child(0)->actionInterface()->actionNames().contains("Delete rule"));
}

TEST(RuleList, aCardIsFocusedOnlyWhileTheListHasTheKeyboard)
{
    QWidget window;
    auto* field = new QLineEdit(&window);
    // Both widgets belong to `window`, which deletes them. The line edit is there to hold the
    // focus while the list does not.
    auto* panel = new RuleListPanel(&window);
    panel->setGeometry(0, 40, 340, 500);
    window.resize(340, 560);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    panel->present(configWithRules({"a", "b"}), std::nullopt, 1);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&panel->view());

    // With the focus elsewhere the selected card is still reported as selected, but not as
    // focused, and the list names no focused child. Otherwise a screen reader would be told of two
    // places with the focus.
    field->setFocus();
    EXPECT_TRUE(list->child(1)->state().selected);
    EXPECT_FALSE(list->child(1)->state().focused);
    EXPECT_EQ(list->focusChild(), nullptr);
    // No current index is set in this test: the card that takes the focus is the selected one,
    // because `present` has made it the list's current card.
    panel->view().setFocus();
    EXPECT_TRUE(list->child(1)->state().focused);
    EXPECT_FALSE(list->child(0)->state().focused);
    EXPECT_EQ(list->focusChild(), list->child(1));
}

namespace {

// Rules to search: each field of one rule holds something no other rule does.
WendrelConfig searchableRules()
{
    WendrelConfig config = configWithRules({"Notes App", "docs", "Überwachung", "api"});
    // The rules of a configuration are an immutable list, so they are copied into a vector, edited
    // there and built into a new list.
    std::vector<PortRule> list(config.rules.begin(), config.rules.end());
    list[0].sourcePort = 43210;
    list[1].command = "node";
    list[1].args = {"server.js", "--Verbose"};
    list[2].targetHost = "backend.internal";
    list[3].sourceHost = "0.0.0.0";
    list[3].targetPort = 5173;
    ImmutableList<PortRule>::Builder built;
    for (PortRule& rule : list)
        built.append(std::move(rule));
    // Names, ports, hosts and commands not set above stay as `configWithRules` made them. In
    // particular "docs" is the only rule without the command python3, which the search tests use
    // to hide exactly that one.
    return config.withRules(std::move(built).build());
}

std::vector<std::string> namesShown(RuleListView& view)
{
    std::vector<std::string> names;
    for (int row = 0; row < view.model()->rowCount(); ++row)
        names.push_back(view.model()->index(row, 0).data(RuleListModel::NameRole).toString().toStdString());
    return names;
}

} // namespace

TEST(RuleSearch, findsRulesByAnyOfTheFieldsACardOrItsCommandShows)
{
    struct Case {
        const char* text;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"", {"Notes App", "docs", "Überwachung", "api"}},
        {"notes", {"Notes App"}},
        {"NOTES APP", {"Notes App"}},
        {"432", {"Notes App"}},          // a source port as decimal text
        {"5173", {"api"}},               // a target port
        {"0.0.0", {"api"}},              // a source host
        {"backend", {"Überwachung"}},    // a target host
        {"node", {"docs"}},              // the command
        {"--verbose", {"docs"}},         // an argument, letter case ignored
        {"server.js --", {}},            // never across two arguments
        {"überwachung", {"Überwachung"}}, // letters beyond ASCII, case ignored
        {"ÜBER", {"Überwachung"}},
        {"python3", {"Notes App", "Überwachung", "api"}},
        {"nothing like it", {}},
    };
    const WendrelConfig config = searchableRules();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RuleSearch search(QString::fromUtf8(c.text));
        std::vector<std::string> found;
        for (const PortRule& rule : config.rules) {
            if (search.matches(rule))
                found.push_back(rule.name);
        }
        EXPECT_EQ(found, c.found);
    }
}

// Cards found by a search act on their rule, at its position in the configuration;
// whether they carry a delete button depends on the configuration's rules alone.
TEST(RuleList, aSearchShowsTheRulesItFindsAndTheirCardsActOnThoseRules)
{
    ListHarness list;
    const WendrelConfig config = searchableRules();
    list.panel.present(config, std::nullopt, 0);
    RuleListModel& model = list.view().ruleModel();
    model.setSearch(RuleSearch(QStringLiteral("python3")));
    // Presenting again must not drop the search.
    list.panel.present(config, std::nullopt, 0);
    EXPECT_EQ(namesShown(list.view()), (std::vector<std::string>{"Notes App", "Überwachung", "api"}));
    // Rows 0, 1 and 2 now stand for rules 0, 2 and 3. `ruleIndex` leads from a row to its rule and
    // `rowOf` back, with -1 for a rule that the search hides.
    EXPECT_EQ(model.ruleIndex(2), 3);
    EXPECT_EQ(model.rowOf(1), -1) << "docs is not shown";

    QSignalSpy selected(&list.view(), &RuleListView::selectRequested);
    QSignalSpy removed(&list.view(), &RuleListView::removeRequested);
    QTest::mouseClick(list.view().viewport(), Qt::LeftButton, {}, list.view().cardRectOf(2).topLeft() + QPoint(30, 30));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toLongLong(), 3) << "api is the fourth rule";
    // Row 1 was chosen because its rule has another position, 2. Sending the row number instead
    // would delete "docs", which the user does not even see.
    QTest::mouseClick(list.view().viewport(), Qt::LeftButton, {}, list.view().deleteButtonRectOf(1).center());
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toLongLong(), 2) << "Überwachung is the third rule";

    {
        SCOPED_TRACE("one rule found of two: its card still has its delete button");
        const WendrelConfig two = configWithRules({"alpha", "beta"});
        list.panel.present(two, std::nullopt, 0);
        // The rows change at once, without another `present`. One card is left, but the
        // configuration still has two rules, so the one shown may be deleted.
        model.setSearch(RuleSearch(QStringLiteral("beta")));
        EXPECT_EQ(namesShown(list.view()), std::vector<std::string>{"beta"});
        EXPECT_TRUE(list.view().deleteButtonRectOf(0).isValid());
        model.setSearch(RuleSearch());
    }
}

TEST(RuleList, aSearchHoldsForEveryNewSnapshotAndEditsMoveRulesInAndOut)
{
    ListHarness list;
    WendrelConfig config = searchableRules();
    RuleListModel& model = list.view().ruleModel();
    list.panel.present(config, std::nullopt, 0);
    // Set before the spies are attached, so that the reset caused by the search itself is not
    // counted.
    model.setSearch(RuleSearch(QStringLiteral("python3")));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    struct Step {
        const char* name;
        std::function<WendrelConfig(WendrelConfig)> edit;
        std::int64_t selected;
        std::vector<std::string> shown;
        int selectedRow;
        bool laidOutAgain;
    };
    const auto renamed = [](std::size_t index, std::string name) {
        // Captures by value, because the returned function runs long after the parameters of
        // `renamed` are gone.
        return [index, name](WendrelConfig c) {
            PortRule rule = c.rules[index];
            rule.name = name;
            return c.withRules(c.rules.replaced(index, rule));
        };
    };
    const auto withCommand = [](std::size_t index, std::string command) {
        return [index, command](WendrelConfig c) {
            PortRule rule = c.rules[index];
            rule.command = command;
            return c.withRules(c.rules.replaced(index, rule));
        };
    };
    // Each step edits the result of the one before. With "docs" hidden, selecting rule 1 gives row
    // -1 and no reset, since the same rows remain. Giving rule 3 the command "deno" hides it, and
    // python3 for rule 1 brings that one in, now on row 1. The copy appended last is rule 4 but
    // sits on row 3, as rule 3 is still hidden.
    const Step steps[] = {
        {"a rule found, renamed", renamed(0, "Notes"), 0, {"Notes", "Überwachung", "api"}, 0, false},
        {"the selected rule passed over", [](WendrelConfig c) { return c; }, 1, {"Notes", "Überwachung", "api"}, -1,
         false},
        {"an edit takes a rule out", withCommand(3, "deno"), 1, {"Notes", "Überwachung"}, -1, true},
        {"an edit brings one in", withCommand(1, "python3"), 1, {"Notes", "docs", "Überwachung"}, 1, true},
        {"a rule added at the end, matching", [](WendrelConfig c) { return c.withRules(c.rules.appended(c.rules[0])); },
         4, {"Notes", "docs", "Überwachung", "Notes"}, 3, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared in every round, so that the count of resets belongs to this step alone.
        reset.clear();
        changed.clear();
        config = step.edit(config);
        list.panel.present(config, std::nullopt, step.selected);
        EXPECT_EQ(namesShown(list.view()), step.shown);
        EXPECT_EQ(model.selectedRow(), step.selectedRow);
        EXPECT_EQ(reset.count(), step.laidOutAgain ? 1 : 0);
    }
}
