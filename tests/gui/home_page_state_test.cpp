/*
 * Drives a HomePageState over scripted fake services and checks what configuration, selection,
 * error, status, history and messages it ends up with. A test sets what the fake file, daemon,
 * save or dialog will answer, starts an action and reads the page afterwards. Without a gate the
 * fakes finish before start returns; a Gate holds one service call open, so that other actions can
 * run in between. The fixture records signals from the page state it made itself, so a test that
 * builds a new one gets no entries in those records. Undo grouping is tested by moving the fake
 * clock instead of waiting.
 */
#include "fake_home_services.h"

#include "config/config_fields.h"
#include "config/config_store.h"
#include "home/home_page_state.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>

#include <filesystem>
#include <fstream>

#include <functional>
#include <type_traits>

using namespace wendrel;
using namespace wendrel::gui;
using wendrel::test::configWithRules;
using wendrel::test::FakeHomeServices;
using wendrel::test::Gate;
using wendrel::test::statusWith;

namespace {

// No configuration and a configuration without rules both give an empty list, so a test that has
// to tell them apart compares config() with std::nullopt itself.
std::vector<std::string> namesOf(const std::optional<WendrelConfig>& config)
{
    std::vector<std::string> names;
    if (config) {
        for (const PortRule& rule : config->rules)
            names.push_back(rule.name);
    }
    return names;
}

// The page's error() is expected to be exactly this message, with nothing added for the kind: a
// save that fails with "Cannot write /x: No space left on device" shows that same text.
ConfigError fileError(std::string message)
{
    return ConfigError{.kind = ConfigError::Kind::fileSystem, .message = std::move(message)};
}

// A page state over fake services, recording every redraw and theme mode it reports.
class HomePageStateTest : public testing::Test {
protected:
    // The signals are connected before any action runs, so the first load is recorded too. The
    // connections belong to this one state object and end with it.
    HomePageStateTest()
    {
        page = std::make_unique<HomePageState>(services);
        QObject::connect(page.get(), &HomePageState::themeModeChanged,
                         [this](AppThemeMode mode) { themeModes.push_back(mode); });
        QObject::connect(page.get(), &HomePageState::changed, [this] {
            ++redraws;
            // Read inside the signal handler, so a snapshot holds what a listener sees at that
            // moment. An intermediate state, such as a reload that lands while the save is still
            // running, would be gone once the action has returned.
            snapshots.push_back({page->saving(), page->error(), namesOf(page->config())});
        });
    }

    // Starts an action and lets it run as far as the fakes allow.
    static void start(QCoro::Task<> task) { QCoro::connect(std::move(task), qApp, [] {}); }

    // The file content stays set after the call, so a later plain load() reads the same rules
    // again. While a gate holds the read or the status request, this returns with the page still
    // showing its earlier configuration.
    void loadWith(std::vector<std::string> names)
    {
        services->fileContent = configWithRules(std::move(names));
        start(page->load());
    }

    // The page as it stood at one changed signal. The rules are kept as names, enough to tell a
    // reloaded list from an edited one.
    struct Snapshot {
        bool saving;
        std::optional<std::string> error;
        std::vector<std::string> rules;
    };

    // Shared with the page state, so that the test can still look at the calls and saved files
    // after the page has been reset with a request under way.
    std::shared_ptr<FakeHomeServices> services = std::make_shared<FakeHomeServices>();
    std::unique_ptr<HomePageState> page;
    // Every report in order, repeats included: applying the mode that is already set adds a second
    // equal entry.
    std::vector<AppThemeMode> themeModes;
    std::vector<Snapshot> snapshots;
    // Counts the changed signal alone. A status refresh reports through statusChanged instead,
    // which lets a test show that nothing else was drawn again.
    int redraws = 0;
};

} // namespace

// No daemon answer is set here, and that is not an error: the status stays empty while the file is
// shown. File and status land in one change, so a listener does not see the new rules beside an
// old status.
TEST_F(HomePageStateTest, firstLoadShowsTheFileAndReportsItsThemeWithoutADaemon)
{
    WendrelConfig file = ConfigStore::defaultConfig();
    file.settings.themeMode = AppThemeMode::dark;
    services->fileContent = file;
    start(page->load());

    EXPECT_EQ(page->config(), file);
    EXPECT_EQ(page->status(), std::nullopt);
    EXPECT_EQ(page->error(), std::nullopt);
    EXPECT_EQ(page->selectedIndex(), 0);
    // Stops the test here if nothing is selected, because the next line dereferences the pointer.
    ASSERT_NE(page->selectedRule(), nullptr);
    EXPECT_EQ(page->selectedRule()->name, "ComfyUI");
    EXPECT_EQ(themeModes, std::vector{AppThemeMode::dark});
    EXPECT_EQ(services->calls, (std::vector<std::string>{"load", "status"}));
    EXPECT_EQ(redraws, 1) << "one state change for the whole result";
}

// The failed read ends the load at once: the calls hold "load" without a "status" after it, and
// the configuration stays absent instead of becoming an empty one.
TEST_F(HomePageStateTest, aFailedFirstLoadShowsTheErrorAndAddRuleStartsFromTheDefault)
{
    services->fileContent = std::unexpected(ConfigError{.kind = ConfigError::Kind::format,
                                                        .message = "Expected YAML map at config root."});
    start(page->load());
    EXPECT_EQ(page->config(), std::nullopt);
    EXPECT_EQ(page->error(), "Expected YAML map at config root.");
    EXPECT_TRUE(themeModes.empty()) << "a failed load leaves the theme alone";
    EXPECT_EQ(page->selectedRule(), nullptr);

    start(page->save());
    start(page->openSettings());
    EXPECT_EQ(services->calls, std::vector<std::string>{"load"}) << "save and settings need a configuration";

    // With no configuration to add to, the page takes the default one, whose single rule is
    // ComfyUI, and appends the new rule. The new rule is therefore at index 1 and selected.
    page->addRule();
    EXPECT_EQ(namesOf(page->config()), (std::vector<std::string>{"ComfyUI", "New rule"}));
    EXPECT_EQ(page->selectedIndex(), 1);
    // Editing does not clear the load error. It goes when a save succeeds, as the end of this test
    // shows.
    EXPECT_EQ(page->error(), "Expected YAML map at config root.");

    start(page->save());
    ASSERT_EQ(services->saved.size(), 1u);
    EXPECT_EQ(namesOf(services->saved[0]), (std::vector<std::string>{"ComfyUI", "New rule"}));
    EXPECT_EQ(page->error(), std::nullopt);
}

// A failed read over loaded data sets the error and touches nothing else: edits, selection and the
// last status all stay. The next successful load clears the error and replaces the edits.
TEST_F(HomePageStateTest, aFailedRefreshKeepsTheWorkingDataAndShowsTheError)
{
    services->daemon = statusWith({{1, "up"}});
    loadWith({"a", "b"});
    page->select(1);
    // The selected rule is copied, changed and handed back whole; the page has no call here for
    // changing a single field in place.
    PortRule edited = *page->selectedRule();
    edited.name = "b edited";
    page->updateSelectedRule(edited);

    services->fileContent = std::unexpected(fileError("Cannot read /x: Permission denied"));
    start(page->load());
    EXPECT_EQ(namesOf(page->config()), (std::vector<std::string>{"a", "b edited"}));
    EXPECT_TRUE(page->status().has_value());
    EXPECT_EQ(page->selectedIndex(), 1);
    EXPECT_EQ(page->error(), "Cannot read /x: Permission denied");

    loadWith({"a", "b"});
    EXPECT_EQ(page->error(), std::nullopt);
    EXPECT_EQ(namesOf(page->config()), (std::vector<std::string>{"a", "b"})) << "a refresh drops unsaved edits";
}

// The selection is a position, brought back to the last index when the new list is shorter: index
// 2 of three rules becomes 1 when two are left, and index 4 of five becomes 0 when one is left. An
// empty list gives 0, not -1, so selectedRule() has to be checked for null even when the index
// looks valid.
TEST_F(HomePageStateTest, aReloadKeepsTheSelectionInsideTheNewRules)
{
    struct Case {
        const char* name;
        std::size_t rulesBefore;
        std::int64_t selected;
        std::size_t rulesAfter;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"still valid", 3, 1, 3, 1},
        {"beyond the end selects the last", 3, 2, 2, 1},
        {"far beyond the end", 5, 4, 1, 0},
        {"no rules left", 3, 2, 0, 0},
        {"more rules keep the position", 1, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rules have the same name, so the outcome can depend on the position alone. Select
        // comes after this load, which may have moved the selection left by the previous case.
        loadWith(std::vector<std::string>(c.rulesBefore, "r"));
        page->select(c.selected);
        loadWith(std::vector<std::string>(c.rulesAfter, "r"));
        EXPECT_EQ(page->selectedIndex(), c.expected);
        EXPECT_EQ(page->selectedRule() == nullptr, c.rulesAfter == 0);
    }
}

// The index is kept as it is unless it would pass the end. With A, B, C and B selected at index 1,
// removing A leaves the index at 1, which is now C. The selection does not follow the rule.
TEST_F(HomePageStateTest, removingARuleKeepsThePositionInsideTheList)
{
    struct Case {
        const char* name;
        std::vector<std::string> rules;
        // Set after the load and before the removal, since a load can itself move the selection.
        std::int64_t selected;
        std::int64_t removed;
        // In the last case the list is unchanged: a configuration with one rule refuses to give it
        // up, although a file without rules can be loaded.
        std::vector<std::string> expectedRules;
        std::int64_t expectedSelected;
    };
    const Case cases[] = {
        {"removing before the selection selects the next rule", {"A", "B", "C"}, 1, 0, {"B", "C"}, 1},
        {"removing the selected last rule selects the new last", {"A", "B", "C"}, 2, 2, {"A", "B"}, 1},
        {"removing after the selection", {"A", "B", "C"}, 0, 2, {"A", "B"}, 0},
        {"the last rule cannot be removed", {"A"}, 0, 0, {"A"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadWith(c.rules);
        page->select(c.selected);
        page->removeRule(c.removed);
        EXPECT_EQ(namesOf(page->config()), c.expectedRules);
        EXPECT_EQ(page->selectedIndex(), c.expectedSelected);
    }
}

// Removing and updating return without a redraw when there is no configuration. The redraws are
// compared before select is called, which does change the state.
TEST_F(HomePageStateTest, actionsWithoutAConfigurationDoNothing)
{
    page->removeRule(0);
    page->updateSelectedRule(HomePageState::newRuleTemplate());
    EXPECT_EQ(page->config(), std::nullopt);
    EXPECT_EQ(redraws, 0);
    // No range check applies while there are no rules to check against. Once a configuration is
    // loaded, the same index beyond its rules would be ignored.
    page->select(3);
    EXPECT_EQ(page->selectedIndex(), 3) << "select sets the index all the same";
}

TEST_F(HomePageStateTest, addingTwiceGivesTwoEqualNewRulesWithTheSecondSelected)
{
    loadWith({"a"});
    page->addRule();
    page->addRule();
    ASSERT_EQ(page->config()->rules.size(), 3u);
    EXPECT_EQ(page->config()->rules[1], page->config()->rules[2]);
    EXPECT_EQ(page->config()->rules[2], HomePageState::newRuleTemplate());
    EXPECT_EQ(page->config()->rules[2].id(), "127.0.0.1_9000");
    EXPECT_EQ(page->selectedIndex(), 2);
}

// An update puts a new element at the selected index and shares the others with the old list.
// Views or history that hold the earlier configuration keep their rules unchanged.
TEST_F(HomePageStateTest, updatingTheSelectedRuleReplacesOnlyThatRule)
{
    loadWith({"a", "b", "c"});
    // A copy from before the edit, so that the elements of the two lists can be compared for being
    // the same object and not just for being equal.
    const WendrelConfig before = *page->config();
    page->select(1);
    PortRule rule = *page->selectedRule();
    rule.name = "B";
    page->updateSelectedRule(rule);
    EXPECT_EQ(namesOf(page->config()), (std::vector<std::string>{"a", "B", "c"}));
    EXPECT_TRUE(page->config()->rules.sharesElementWith(before.rules, 0));
    EXPECT_TRUE(page->config()->rules.sharesElementWith(before.rules, 2));
    EXPECT_EQ(page->config()->settings, before.settings);
    EXPECT_EQ(page->selectedIndex(), 1);
}

// The redraws are flag set, reload applied, flag cleared. Clearing the flag before the reload
// would let the page look finished while it still shows the data from before the reading back.
TEST_F(HomePageStateTest, saveSetsTheFlagWritesReloadsAndClearsTheFlagInThatOrder)
{
    loadWith({"a"});
    page->addRule();
    // Drops what the load and the added rule recorded, so that the calls and snapshots below
    // belong to the save.
    services->calls.clear();
    snapshots.clear();
    Gate writing;
    // Holds the write open. Otherwise the save would run to its end inside start and saving()
    // could not be seen true.
    services->nextSaveGate = &writing;
    // Set after the first load, which found no daemon. A status at the end therefore proves that
    // the save's reload asked for one.
    services->daemon = statusWith({{1, "running"}});

    start(page->save());
    EXPECT_TRUE(page->saving());
    writing.open();

    EXPECT_EQ(services->calls, (std::vector<std::string>{"save", "load", "status"}));
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_TRUE(snapshots[0].saving);
    EXPECT_EQ(snapshots[0].error, std::nullopt);
    EXPECT_TRUE(snapshots[1].saving) << "the reload lands while still saving";
    EXPECT_EQ(snapshots[1].rules, (std::vector<std::string>{"a", "New rule"}));
    EXPECT_FALSE(snapshots[2].saving);
    EXPECT_TRUE(page->status().has_value());
}

// A failed write skips the reload, which would have replaced the unsaved rule with the file's
// contents. The flag is cleared on this path as well, or the second save could not start.
TEST_F(HomePageStateTest, aFailedWriteKeepsEveryEditAndASecondSaveCanStartAtOnce)
{
    loadWith({"a"});
    page->addRule();
    services->saveFailure = fileError("Cannot write /x: No space left on device");
    start(page->save());
    EXPECT_FALSE(page->saving());
    EXPECT_EQ(page->error(), "Cannot write /x: No space left on device");
    EXPECT_EQ(namesOf(page->config()), (std::vector<std::string>{"a", "New rule"}));

    services->saveFailure.reset();
    start(page->save());
    EXPECT_EQ(page->error(), std::nullopt);
    // The fake lists successful writes here, so the failed attempt does not count.
    EXPECT_EQ(services->saved.size(), 1u);
    EXPECT_EQ(page->status(), std::nullopt) << "an unreachable daemon is no error";
}

// The save writes the configuration as it was when the save started, so the rule added meanwhile
// is not in the file. The reload that follows then takes it off the page too.
TEST_F(HomePageStateTest, editsMadeWhileSavingAreReplacedByTheReload)
{
    loadWith({"a"});
    Gate writing;
    services->nextSaveGate = &writing;
    start(page->save());
    page->addRule();
    writing.open();
    EXPECT_EQ(namesOf(services->saved.at(0)), std::vector<std::string>{"a"});
    EXPECT_EQ(namesOf(page->config()), std::vector<std::string>{"a"});
}

// Loads are not ordered by their start: whichever finishes last is applied, even when it began
// first. Status refreshes differ, as they give way to a newer load.
TEST_F(HomePageStateTest, theLoadThatFinishesLastDecides)
{
    Gate first;
    Gate second;
    services->nextLoadGate = &first;
    // The fake fixes what this load will return when the load is called, not when the gate opens.
    // That is why changing the content to "second" below does not alter the result of the first
    // load.
    loadWith({"first"});
    services->nextLoadGate = &second;
    loadWith({"second"});
    second.open();
    EXPECT_EQ(namesOf(page->config()), std::vector<std::string>{"second"});
    first.open();
    EXPECT_EQ(namesOf(page->config()), std::vector<std::string>{"first"});
}

// Adding a rule during the first load starts from the default configuration, as after a failed
// load. The file then replaces all of it, the default ComfyUI rule included.
TEST_F(HomePageStateTest, addRuleBeforeTheFirstLoadIsReplacedWhenItFinishes)
{
    Gate reading;
    services->nextLoadGate = &reading;
    loadWith({"from file"});
    page->addRule();
    EXPECT_EQ(namesOf(page->config()), (std::vector<std::string>{"ComfyUI", "New rule"}));
    reading.open();
    EXPECT_EQ(namesOf(page->config()), std::vector<std::string>{"from file"});
}

TEST_F(HomePageStateTest, resultsArrivingAfterThePageIsGoneChangeNothing)
{
    {
        SCOPED_TRACE("page no longer shown");
        Gate reading;
        services->nextLoadGate = &reading;
        loadWith({"a"});
        // The state object still lives, but a result that arrives while it is not shown is dropped
        // whole: no configuration and no redraw.
        page->setShown(false);
        reading.open();
        EXPECT_EQ(page->config(), std::nullopt);
        EXPECT_EQ(redraws, 0);
        // Has to be set back, since a page that is not shown would ignore the result of the next
        // load as well.
        page->setShown(true);
    }
    {
        SCOPED_TRACE("state destroyed during a hung status request");
        Gate daemonAnswers;
        // The read of the file is finished and the status request hangs. The page applies both
        // together, so it shows no configuration yet.
        services->nextStatusGate = &daemonAnswers;
        loadWith({"a"});
        EXPECT_EQ(page->config(), std::nullopt) << "the page waits for the status";
        page.reset();
        daemonAnswers.open(); // must not touch the destroyed state
    }
    {
        SCOPED_TRACE("state destroyed during a save");
        // The block above destroyed the fixture's page, so this one needs its own, over the same
        // services.
        page = std::make_unique<HomePageState>(services);
        loadWith({"a"});
        Gate writing;
        services->nextSaveGate = &writing;
        start(page->save());
        // Destroyed in the middle of the write. The write belongs to the services and is recorded
        // when the gate opens, while the page's part after it must not run on a deleted object.
        page.reset();
        writing.open();
        EXPECT_EQ(services->saved.size(), 1u) << "the write itself still completes";
    }
}

// Applying settings changes the working configuration and reports the mode, even when the mode is
// the same as before: system, then system again. Cancelling reports nothing beyond what the load
// did. None of the answers writes the file.
TEST_F(HomePageStateTest, settingsApplyReplacesTheThemeModeWithoutSaving)
{
    struct Case {
        const char* name;
        std::optional<AppThemeMode> answer;
        AppThemeMode expectedMode;
        std::vector<AppThemeMode> expectedReports;
    };
    const Case cases[] = {
        {"apply dark", AppThemeMode::dark, AppThemeMode::dark, {AppThemeMode::system, AppThemeMode::dark}},
        {"apply the same mode", AppThemeMode::system, AppThemeMode::system, {AppThemeMode::system, AppThemeMode::system}},
        {"cancel", std::nullopt, AppThemeMode::system, {AppThemeMode::system}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One page serves all the cases, so the reports of the previous case have to go first.
        themeModes.clear();
        // Also brings the mode back to the file's system after a case that applied dark, so that
        // the dialog opens with system each time.
        loadWith({"a"});
        services->dialogAnswer = c.answer;
        start(page->openSettings());
        EXPECT_EQ(services->dialogOpenedWith.back(), AppThemeMode::system);
        EXPECT_EQ(page->config()->settings.themeMode, c.expectedMode);
        EXPECT_EQ(themeModes, c.expectedReports);
        EXPECT_TRUE(services->saved.empty());
    }
    start(page->load());
    EXPECT_EQ(page->config()->settings.themeMode, AppThemeMode::system) << "a refresh brings back the file's mode";
}

// The answer is put into the configuration from when the dialog was opened, not into the current
// one. Rules loaded in the meantime are replaced by the old ones, together with the mode change.
TEST_F(HomePageStateTest, applyingSettingsReplacesALoadThatFinishedWhileTheDialogWasOpen)
{
    loadWith({"old"});
    Gate dialogOpen;
    // Keeps the dialog unanswered while the second load runs to its end.
    services->nextDialogGate = &dialogOpen;
    services->dialogAnswer = AppThemeMode::light;
    start(page->openSettings());
    loadWith({"new"});
    EXPECT_EQ(namesOf(page->config()), std::vector<std::string>{"new"});
    dialogOpen.open();
    EXPECT_EQ(namesOf(page->config()), std::vector<std::string>{"old"});
    EXPECT_EQ(page->config()->settings.themeMode, AppThemeMode::light);
}

// A status is matched by source port. Rule a has port 1 and rule b port 2; c has neither, so it
// finds nothing. Of the two entries for port 2 the earlier in the list wins, whatever the order of
// the rules.
TEST_F(HomePageStateTest, findsTheFirstStatusEntryWithTheRulesSourcePort)
{
    services->daemon = statusWith({{2, "first two"}, {1, "one"}, {2, "second two"}});
    loadWith({"a", "b", "c"});
    const auto& rules = page->config()->rules;
    EXPECT_EQ(page->findRuleStatus(rules[0])->message, "one");
    EXPECT_EQ(page->findRuleStatus(rules[1])->message, "first two");
    EXPECT_EQ(page->findRuleStatus(rules[2]), std::nullopt);
}

// --- Undo and redo -----------------------------------------------------------

namespace {

using namespace std::chrono_literals;

// What a step of a scenario does, on the page state and the fake services.
using Act = std::function<void(HomePageState&, FakeHomeServices&)>;

// The rule is read when the step runs, so the text goes to whichever rule is selected then. A rule
// must be selected, as the pointer is not checked.
Act typeName(std::string text)
{
    // The text is captured by value because the returned step runs long after this call has ended.
    return [text](HomePageState& page, FakeHomeServices&) {
        PortRule rule = *page.selectedRule();
        rule.name += text;
        page.updateSelectedRule(rule);
    };
}

// Same as typeName but for another field, which is what makes the history start a new step without
// any pause.
Act typeCommand(std::string text)
{
    return [text](HomePageState& page, FakeHomeServices&) {
        PortRule rule = *page.selectedRule();
        rule.command += text;
        page.updateSelectedRule(rule);
    };
}

// Moves the fake clock by two seconds, long enough to end a burst of typing. The page takes the
// time from its services, so no test has to sleep.
Act pauseTyping()
{
    return [](HomePageState&, FakeHomeServices& services) { services.clock += 2s; };
}

Act select(std::int64_t index)
{
    return [index](HomePageState& page, FakeHomeServices&) { page.select(index); };
}

// Takes load or save as a member pointer and waits until it has finished, unlike start. No gate
// may hold the call, because the step that would open it could not run while this one waits.
Act run(QCoro::Task<> (HomePageState::*action)())
{
    return [action](HomePageState& page, FakeHomeServices&) { QCoro::waitFor((page.*action)()); };
}

const Act undo = [](HomePageState& page, FakeHomeServices&) { page.undo(); };
const Act redo = [](HomePageState& page, FakeHomeServices&) { page.redo(); };
const Act addRule = [](HomePageState& page, FakeHomeServices&) { page.addRule(); };
Act removeRule(std::int64_t index)
{
    return [index](HomePageState& page, FakeHomeServices&) { page.removeRule(index); };
}

} // namespace

// Undo restores the configuration and moves the selection to where the change was: after removing
// index 0 with index 2 selected, undo brings the rule back and selects 0.
TEST_F(HomePageStateTest, undoAndRedoStepThroughWhatEachActionReplaced)
{
    struct Case {
        const char* name;
        std::vector<std::string> file;
        std::vector<Act> acts;
        std::vector<std::string> rules;
        std::int64_t selected;
        // Names of the rules in each written file. Saving "ax", undoing and saving again gives
        // {"ax"}, {"a"}: the reload inside a save finds equal contents and adds no step, so one
        // undo reaches the typing.
        std::vector<std::vector<std::string>> saved; // every file written, in order
    };
    // The pause case in full: "x" and "y" join into one step from a to axy, the clock moves two
    // seconds, and "z" opens a second step to axyz. One undo therefore gives axy. In the refresh
    // case the first load replaces ax and is a step, the second changes nothing and is none, so
    // one undo brings ax back.
    const Case cases[] = {
        {"an edit, undone and redone", {"a", "b"},
         {select(1), typeName("x"), undo}, {"a", "b"}, 1, {}},
        {"an edit redone", {"a", "b"},
         {select(1), typeName("x"), undo, redo}, {"a", "bx"}, 1, {}},
        {"a burst of typing is one step", {"a"},
         {typeName("x"), typeName("y"), typeName("z"), undo}, {"a"}, 0, {}},
        {"a pause ends the step", {"a"},
         {typeName("x"), typeName("y"), pauseTyping(), typeName("z"), undo}, {"axy"}, 0, {}},
        {"another field is another step", {"a"},
         {typeName("x"), typeCommand("-v"), undo}, {"ax"}, 0, {}},
        {"another rule is another step", {"a", "b"},
         {typeName("x"), select(1), typeName("y"), undo}, {"ax", "b"}, 1, {}},
        {"a removed rule comes back, selected", {"a", "b", "c"},
         {select(2), removeRule(0), undo}, {"a", "b", "c"}, 0, {}},
        {"an added rule goes again", {"a"},
         {addRule, undo}, {"a"}, 0, {}},
        {"undoing a refresh brings back the edits it replaced", {"a"},
         {typeName("x"), run(&HomePageState::load), undo}, {"ax"}, 0, {}},
        {"a refresh that changes nothing is no step", {"a"},
         {typeName("x"), pauseTyping(), run(&HomePageState::load), run(&HomePageState::load), undo}, {"ax"}, 0, {}},
        {"undo after a save steps back and the next save writes it", {"a"},
         {typeName("x"), run(&HomePageState::save), undo, run(&HomePageState::save)}, {"a"}, 0, {{"ax"}, {"a"}}},
        {"a new action after undo drops what redo had", {"a"},
         {typeName("x"), undo, typeCommand("-v"), redo}, {"a"}, 0, {}},
        {"nothing to undo", {"a"}, {undo, redo}, {"a"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // History, saved files and the clock would carry over from case to case, so both objects
        // are new. The services come first because the page is built from them.
        services = std::make_shared<FakeHomeServices>();
        page = std::make_unique<HomePageState>(services);
        services->fileContent = configWithRules(c.file);
        // Must have finished before the steps run: typing dereferences the selected rule. This
        // first load is not itself a step, which is why undo does nothing in the last case.
        QCoro::waitFor(page->load());
        for (const Act& act : c.acts)
            act(*page, *services);
        EXPECT_EQ(namesOf(page->config()), c.rules);
        EXPECT_EQ(page->selectedIndex(), c.selected);
        std::vector<std::vector<std::string>> saved;
        for (const WendrelConfig& config : services->saved)
            saved.push_back(namesOf(config));
        EXPECT_EQ(saved, c.saved);
    }
}

namespace {

// What typing into a field of each kind makes of its value.
std::string typedInto(const std::string& text) { return text + "x"; }
// Like typing one more digit: 5 becomes 51. The result differs from every starting number, zero
// included, which becomes 1, so an edit is never mistaken for no change.
std::int64_t typedInto(std::int64_t number) { return number * 10 + 1; }
// Two edits bring the flag back to its first value. The burst test still notices missing grouping,
// because undoing just one of the two would leave the flag flipped.
bool typedInto(bool flag) { return !flag; }
// An absent text counts as empty, so the first edit gives "x" and the second "xx".
std::optional<std::string> typedInto(const std::optional<std::string>& text) { return text.value_or("") + "x"; }
ImmutableList<std::string> typedInto(const ImmutableList<std::string>& list) { return list.appended("x"); }
TextMap typedInto(const TextMap& map)
{
    // The entries are copied out and a new map is built from them. The key takes its number from
    // the size, so an empty map gets K0 and then K1, and the second edit adds an entry instead of
    // repeating the first.
    std::vector<TextMap::Entry> entries(map.begin(), map.end());
    entries.emplace_back("K" + std::to_string(entries.size()), "v");
    return TextMap::fromEntries(std::move(entries));
}
ReadinessType typedInto(ReadinessType type)
{
    // Goes back and forth between two values, so every type, healthUrl included, turns into a
    // different one.
    return type == ReadinessType::healthUrl ? ReadinessType::stdoutRegex : ReadinessType::healthUrl;
}

// The path is the field's keys joined by dots and is used in failure messages. The edit takes its
// rule by value and returns the changed copy, so the caller's rule is left alone.
struct FieldEdit {
    std::string path;
    std::function<PortRule(PortRule)> edit;
};

// An edit of every field of a rule, nested ones included, from the rule's table.
template <Described Record>
void collectEdits(std::function<Record&(PortRule&)> reach, const std::string& path, std::vector<FieldEdit>& edits)
{
    // Walks the field table of the record. `reach` finds that record inside a whole rule, so an
    // edit made at any depth can still take and return a complete PortRule.
    forEachField(Fields<Record>::all, [&](const auto& each) {
        using Value = typename std::remove_cvref_t<decltype(each)>::ValueType;
        const std::string key = path + std::string(each.key);
        // A nested record gives no edit of its own. The walk goes on into its fields, with the
        // path extended by its key and a `reach` that goes one level deeper.
        if constexpr (Described<Value>) {
            collectEdits<Value>([reach, each](PortRule& rule) -> Value& { return each.of(reach(rule)); },
                                key + ".", edits);
        } else {
            // `reach` and `each` are captured by value since the stored function outlives this
            // walk. The reference it obtains points into its own copy of the rule, which it then
            // returns.
            edits.push_back({key, [reach, each](PortRule rule) {
                                 Value& value = each.of(reach(rule));
                                 // Picks the overload by the field's type. A field of a kind that
                                 // none of them takes stops the build here, so a new kind needs
                                 // its own typedInto.
                                 value = typedInto(value);
                                 return rule;
                             }});
        }
    });
}

} // namespace

// Typing in one field is one step however many keys it takes; typing in the next
// field starts another. Every field of a rule, so that none is left out of grouping.
TEST_F(HomePageStateTest, aBurstOfTypingInAnyOneFieldIsOneStep)
{
    std::vector<FieldEdit> edits;
    // The outermost record is the rule itself, so reaching it returns its argument, and the path
    // starts empty.
    collectEdits<PortRule>([](PortRule& rule) -> PortRule& { return rule; }, "", edits);
    // One load serves all rounds, because the two undos at the end of a round bring the rule back
    // to where the round began.
    loadWith({"a"});
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const FieldEdit& field = edits[i];
        // Wraps around, so the last field is followed by the first. This needs at least two
        // fields: with one, `next` would be the same field and join its step.
        const FieldEdit& next = edits[(i + 1) % edits.size()];
        SCOPED_TRACE(field.path + ", then " + next.path);
        services->clock += 2s; // a pause: what came before is a step of its own
        const PortRule before = *page->selectedRule();
        page->updateSelectedRule(field.edit(*page->selectedRule()));
        // Edited twice with the clock standing still, so both changes have to join into one step.
        page->updateSelectedRule(field.edit(*page->selectedRule()));
        const PortRule typed = *page->selectedRule();
        page->updateSelectedRule(next.edit(*page->selectedRule()));
        page->undo();
        EXPECT_EQ(*page->selectedRule(), typed) << "the next field's typing is a step of its own";
        page->undo();
        EXPECT_EQ(*page->selectedRule(), before) << "the two edits of one field are one step";
    }
}

// Of the three calls the first undo takes away the added rule, the second the typing, and redo
// brings the typing back, which leaves ax and b.
TEST_F(HomePageStateTest, undoTouchesNeitherTheFileNorTheDaemonAndKeepsTheStatus)
{
    services->daemon = statusWith({{1, "up"}});
    loadWith({"a", "b"});
    typeName("x")(*page, *services);
    page->addRule();
    // From here on the daemon fails, so an undo that asked it again would lose the status and be
    // noticed at the end.
    services->daemon = std::unexpected(StatusError{.kind = StatusError::Kind::network, .message = "gone"});
    const auto calls = services->calls;
    page->undo();
    page->undo();
    page->redo();
    EXPECT_EQ(services->calls, calls);
    EXPECT_EQ(namesOf(page->config()), (std::vector<std::string>{"ax", "b"}));
    EXPECT_EQ(page->status(), statusWith({{1, "up"}})) << "the status stays the last fetched one";
}

// The mode is part of what undo restores, and going either way reports it like a fresh choice, so
// whoever listens can switch the theme.
TEST_F(HomePageStateTest, undoingTheSettingsChoiceBringsTheThemeBack)
{
    loadWith({"a"});
    services->dialogAnswer = AppThemeMode::dark;
    start(page->openSettings());
    // Leaves out the reports of the load and of the dialog.
    themeModes.clear();
    page->undo();
    EXPECT_EQ(page->config()->settings.themeMode, AppThemeMode::system);
    page->redo();
    EXPECT_EQ(page->config()->settings.themeMode, AppThemeMode::dark);
    EXPECT_EQ(themeModes, (std::vector{AppThemeMode::system, AppThemeMode::dark}));
}

TEST_F(HomePageStateTest, theHistoryKeepsAThousandStepsAndNothingBeforeTheFirstLoad)
{
    page->addRule(); // before any load: nothing to go back to
    EXPECT_FALSE(page->canUndo());
    loadWith({"a"});
    // Adding a rule is a step each time, without any pause between. The 1005 additions go five
    // beyond what the history holds.
    for (int i = 0; i < 1005; ++i)
        page->addRule();
    int undone = 0;
    while (page->canUndo()) {
        page->undo();
        ++undone;
    }
    EXPECT_EQ(undone, 1000);
    // The loaded rule and 1005 added ones make 1006; a thousand undos leave six. The five oldest
    // additions can no longer be taken back.
    EXPECT_EQ(page->config()->rules.size(), 6u) << "the oldest five steps were let go";
}

// The store keeps a copy of a file the page did not show before replacing it; what
// it compares against is the configuration the page last applied from a load or a
// save, and nothing before the first one.
TEST(HomePageStateSave, tellsTheStoreWhatThePageLastAppliedFromTheFile)
{
    // Written out again here because this test does not use the fixture: it needs a separate page
    // and services for each case.
    const auto start = [](QCoro::Task<> task) { QCoro::connect(std::move(task), qApp, [] {}); };
    const auto loadWith = [&](FakeHomeServices& services, HomePageState& page, std::vector<std::string> names) {
        services.fileContent = configWithRules(std::move(names));
        start(page.load());
    };
    struct Case {
        const char* name;
        std::function<void(FakeHomeServices&, HomePageState&)> before; // ends ready to save
        std::optional<std::vector<std::string>> shown; // rule names; none when nothing was applied
    };
    // The file was read, but the daemon does not answer: nothing is shown yet.
    Gate neverAnswers;
    const Case cases[] = {
        {"a failed first load, then Add rule",
         [&](FakeHomeServices& services, HomePageState& page) {
             services.fileContent = std::unexpected(fileError("Expected YAML map at config root."));
             start(page.load());
             page.addRule();
         },
         std::nullopt},
        {"read while the daemon does not answer, then Add rule",
         [&](FakeHomeServices& services, HomePageState& page) {
             // Holds the load after its read. The page has applied nothing from the file, so Add
             // rule starts from the default and the store must be told that nothing was shown.
             services.nextStatusGate = &neverAnswers;
             loadWith(services, page, {"on disk"});
             page.addRule();
         },
         std::nullopt},
        {"loaded, then edited",
         [&](FakeHomeServices& services, HomePageState& page) {
             loadWith(services, page, {"a", "b"});
             page.addRule();
         },
         std::vector<std::string>{"a", "b"}},
        {"saved, then a refresh failed",
         [&](FakeHomeServices& services, HomePageState& page) {
             loadWith(services, page, {"a"});
             page.addRule();
             start(page.save()); // writes a and New rule, and reads them back
             // The failed refresh does not change what counts as shown. That stays the
             // configuration read back after the save, not the working one with its second new
             // rule.
             services.fileContent = std::unexpected(fileError("Cannot read /x: Permission denied"));
             start(page.load());
             page.addRule();
         },
         std::vector<std::string>{"a", "New rule"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto services = std::make_shared<FakeHomeServices>();
        HomePageState page(services);
        c.before(*services, page);
        // The last case has already saved once while setting up, and that entry must not be
        // mistaken for the one under test.
        services->savedShown.clear();
        start(page.save());
        ASSERT_EQ(services->savedShown.size(), 1u);
        const std::optional<WendrelConfig>& shown = services->savedShown[0];
        EXPECT_EQ(shown.has_value(), c.shown.has_value());
        // A difference in presence has been reported by the line above; the names can be compared
        // when both sides exist.
        if (shown && c.shown) {
            EXPECT_EQ(namesOf(shown), *c.shown);
        }
    }
    neverAnswers.open(); // the load it held finds its page gone
}

// A plain save gives the short text for the brief time, and a save that kept the old file gives
// the longer text for the longer time. Each arrives after the saving flag has been cleared, so a
// listener may start another save from it.
TEST_F(HomePageStateTest, aSaveSaysOnceWhenItHasEndedWhatItDidBrieflyOrAtLengthWhenItKeptTheFile)
{
    struct Message {
        QString text;
        std::chrono::milliseconds shownFor;
        bool saving; // when it came
    };
    std::vector<Message> messages;
    QObject::connect(page.get(), &HomePageState::transientMessage,
                     [&](const QString& text, std::chrono::milliseconds shownFor) {
                         // The flag is read while the signal is being sent, as it would be false
                         // after start in any case.
                         messages.push_back({text, shownFor, page->saving()});
                     });
    loadWith({"a"});
    start(page->save());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, HomePageState::savedMessage());
    EXPECT_EQ(messages[0].shownFor, HomePageState::briefMessageTime);
    EXPECT_FALSE(messages[0].saving) << "the message comes after the save has ended";

    const std::string backup = "/home/test/.config/wendrel/config.yaml.bak";
    // The fake will report that it kept a copy. The path is a full one, while the message names
    // just the last part, config.yaml.bak.
    services->saveOutcome.backup = {.path = backup, .reason = BackupReason::changedOnDisk, .unkept = {}};
    start(page->save());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, QStringLiteral("Saved. Another program had changed the file since this window read "
                                               "it: its text is in config.yaml.bak."));
    EXPECT_EQ(messages[1].shownFor, HomePageState::messageTime);
    EXPECT_FALSE(messages[1].saving);

    // The outcome with its backup is still set, so this also shows that a failure goes before it:
    // the count of messages stays at two.
    services->saveFailure = fileError("Cannot write /x: No space left on device");
    start(page->save());
    EXPECT_EQ(messages.size(), 2u) << "a failed save says nothing but its error";
}

// The sentence follows from the reason first and from the details second. The function needs no
// page, so it is called on the class.
TEST(HomePageStateMessages, aKeptFileIsExplainedByWhatTheSaveFound)
{
    struct Case {
        const char* name;
        BackupReason reason;
        UnkeptText unkept;
        // Decides the wording for notShown: true says the file could not be loaded, false that it
        // had not finished loading.
        bool loadFailed;
        const char* expected;
    };
    // For notKept the kinds found are joined into a list: two with "and", three with a comma and
    // "and". When none is set, the text speaks of the file's layout, so the sentence is never left
    // without a subject.
    const Case cases[] = {
        {"a failed load", BackupReason::notShown, {}, true,
         "Saved. The previous file could not be loaded: its text is in config.yaml.bak."},
        {"a load not yet finished", BackupReason::notShown, {}, false,
         "Saved. The previous file had not finished loading: its text is in config.yaml.bak."},
        {"another program", BackupReason::changedOnDisk, {}, false,
         "Saved. Another program had changed the file since this window read it: its text is in config.yaml.bak."},
        {"comments", BackupReason::notKept, {.comments = true}, false,
         "Saved. The previous file held comments, which this editor does not keep: its text is in config.yaml.bak."},
        {"keys and anchors", BackupReason::notKept, {.unknownKeys = true, .anchors = true}, false,
         "Saved. The previous file held unknown keys and anchors, which this editor does not keep: its text is in "
         "config.yaml.bak."},
        {"all three", BackupReason::notKept, {.comments = true, .unknownKeys = true, .anchors = true}, false,
         "Saved. The previous file held comments, unknown keys and anchors, which this editor does not keep: its "
         "text is in config.yaml.bak."},
        {"only a layout", BackupReason::notKept, {}, false,
         "Saved. The previous file had a layout of its own, which this editor does not keep: its text is in "
         "config.yaml.bak."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SaveOutcome::Backup backup{.path = "/h/.config/wendrel/config.yaml.bak", .reason = c.reason,
                                         .unkept = c.unkept};
        EXPECT_EQ(HomePageState::keptPreviousFileMessage(backup, c.loadFailed), QString::fromUtf8(c.expected));
    }
}

namespace {

// A status entry for source port `port` with the process and readiness given.
RuleStatus entry(std::int64_t port, bool running, bool ready, std::string message = "idle")
{
    // Takes the single entry out of a status made by statusWith, so the fields not set here have
    // the same values as elsewhere in the tests. It is copied before the temporary status goes
    // away.
    RuleStatus status = statusWith({{port, std::move(message)}}).rules[0];
    status.processRunning = running;
    status.ready = ready;
    return status;
}

// Starts from an empty status for the remaining fields and then replaces path and rules. The
// entries are taken by value, so the loop may move them out.
DaemonStatus statusOf(std::vector<RuleStatus> entries, std::string configPath = "/c")
{
    ImmutableList<RuleStatus>::Builder rules;
    for (RuleStatus& e : entries)
        rules.append(std::move(e));
    DaemonStatus status = statusWith({});
    status.configPath = std::move(configPath);
    status.rules = std::move(rules).build();
    return status;
}

// What the page makes of this is a missing status, not an error: it does not appear in error().
StatusError unreachable()
{
    return StatusError{.kind = StatusError::Kind::network, .message = "Connection refused"};
}

} // namespace

// The page is first given something of each kind that a refresh might disturb: an edit that can be
// undone, a selection other than 0, and an error over working data.
TEST_F(HomePageStateTest, aStatusRefreshReplacesTheStatusAloneAndAFailedOneLeavesNone)
{
    services->daemon = statusWith({{1, "up"}});
    loadWith({"a", "b"});
    page->select(1);
    page->updateSelectedRule([&] {
        PortRule typed = *page->selectedRule();
        typed.name = "typed";
        return typed;
    }());
    // A refresh of the file that fails shows its error over the working data.
    services->fileContent = std::unexpected(fileError("unreadable"));
    start(page->load());
    const WendrelConfig working = *page->config();
    const auto error = page->error();
    ASSERT_TRUE(error.has_value());
    // Counted apart from the fixture's redraws, which must stand still while this one rises.
    int statusRedraws = 0;
    QObject::connect(page.get(), &HomePageState::statusChanged, [&] { ++statusRedraws; });
    const int redrawsBefore = redraws;

    struct Step {
        const char* name;
        std::expected<DaemonStatus, StatusError> daemon;
        std::optional<DaemonStatus> shown;
        // The running total after the step, not the step's own share: 1, 1, 2, 2, 3. An answer
        // equal to the one shown, or a daemon that is still gone, adds nothing.
        int statusRedraws;
    };
    const Step steps[] = {
        {"another status", statusWith({{1, "running"}}), statusWith({{1, "running"}}), 1},
        {"the same again: nothing to draw", statusWith({{1, "running"}}), statusWith({{1, "running"}}), 1},
        {"the daemon gone", std::unexpected(unreachable()), std::nullopt, 2},
        {"still gone", std::unexpected(unreachable()), std::nullopt, 2},
        {"back", statusWith({{1, "up"}}), statusWith({{1, "up"}}), 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        services->daemon = step.daemon;
        // Remembers how long the call list was, so that the comparison sees just what this refresh
        // added.
        const auto calls = services->calls.size();
        start(page->refreshStatus());
        EXPECT_EQ(std::vector<std::string>(services->calls.begin() + static_cast<std::ptrdiff_t>(calls),
                                           services->calls.end()),
                  std::vector<std::string>{"status"})
            << "neither the file read nor written";
        EXPECT_EQ(page->status(), step.shown);
        EXPECT_EQ(statusRedraws, step.statusRedraws);
        EXPECT_EQ(redraws, redrawsBefore) << "nothing but the status is drawn again";
        EXPECT_EQ(*page->config(), working);
        EXPECT_EQ(page->error(), error);
        EXPECT_EQ(page->selectedIndex(), 1);
        EXPECT_TRUE(page->canUndo());
        EXPECT_FALSE(page->canRedo());
    }
    // The refreshes left no steps of their own, so the first undo reaches the typed name.
    page->undo();
    EXPECT_EQ(page->selectedRule()->name, "b") << "the edit is still the step undo takes back";
}

// A refresh that finds a load or save running makes no request, since that action ends by fetching
// a status itself. If a load starts later, the refresh has already asked, and its answer is thrown
// away.
TEST_F(HomePageStateTest, aStatusRefreshWaitsForLoadsAndSavesAndYieldsToALoadThatStartedAfterIt)
{
    services->daemon = statusWith({{1, "loaded"}});
    loadWith({"a"});
    services->daemon = statusWith({{1, "refreshed"}});
    for (const auto& [name, gate, action] :
         {std::tuple{"while a load runs, nothing is asked", &FakeHomeServices::nextLoadGate, &HomePageState::load},
          std::tuple{"while a save runs, nothing is asked", &FakeHomeServices::nextSaveGate, &HomePageState::save}}) {
        SCOPED_TRACE(name);
        Gate held;
        (*services).*gate = &held;
        start(((*page).*action)());
        // Copied once the action is under way, so its own first call is included and any further
        // entry would come from the refresh.
        const auto calls = services->calls;
        start(page->refreshStatus());
        EXPECT_EQ(services->calls, calls);
        held.open();
    }
    {
        SCOPED_TRACE("a load that starts during a refresh wins, whichever answers last");
        services->daemon = statusWith({{1, "old"}});
        Gate daemonAnswers;
        // The gate is taken by the refresh's request. The load below makes its own, which goes
        // through at once and answers "newer".
        services->nextStatusGate = &daemonAnswers;
        start(page->refreshStatus());
        services->daemon = statusWith({{1, "newer"}});
        start(page->load());
        EXPECT_EQ(page->status(), statusWith({{1, "newer"}}));
        // The old answer arrives last and must not replace the newer one, although it is the last
        // to finish.
        daemonAnswers.open();
        EXPECT_EQ(page->status(), statusWith({{1, "newer"}}));
    }
    {
        SCOPED_TRACE("a refresh that starts during a load's status request waits for nothing and changes nothing");
        Gate daemonAnswers;
        services->nextStatusGate = &daemonAnswers;
        services->daemon = statusWith({{1, "from the load"}});
        start(page->load());
        const auto calls = services->calls;
        start(page->refreshStatus());
        EXPECT_EQ(services->calls, calls);
        daemonAnswers.open();
        EXPECT_EQ(page->status(), statusWith({{1, "from the load"}}));
    }
    {
        SCOPED_TRACE("an answer that arrives after the page is gone touches nothing");
        Gate daemonAnswers;
        services->nextStatusGate = &daemonAnswers;
        start(page->refreshStatus());
        // Has to stay the last block: the page is not made again after it.
        page.reset();
        daemonAnswers.open();
    }
}

// The address comes from the configuration on the page, not from the file or the latest load.
// After the undo the page names port 5001 while the file names 5002 on another host.
TEST_F(HomePageStateTest, aStatusRefreshAsksTheDaemonTheWorkingConfigurationNames)
{
    WendrelConfig first = configWithRules({"a"});
    first.port = 5001;
    WendrelConfig second = first;
    second.host = "::1";
    second.port = 5002;
    services->fileContent = first;
    start(page->load());
    services->fileContent = second;
    start(page->load());
    page->undo(); // back to the first file's contents, while the file holds the second
    // Both loads asked for a status too; this keeps the refresh's request alone.
    services->statusAskedAt.clear();
    start(page->refreshStatus());
    EXPECT_EQ(services->statusAskedAt, std::vector<std::string>{"127.0.0.1:5001"});
}

// Only the part that changed is named: a process that stops while readiness stays true gives
// "process stopped" without a word on ready. After a time without a daemon there is nothing to
// compare with, so both parts are told. A status message or another rule's entry is not announced.
TEST_F(HomePageStateTest, aRefreshTellsOnceWhatChangedOfTheSelectedRulesProcessAndReadiness)
{
    struct Case {
        const char* name;
        std::expected<DaemonStatus, StatusError> before;
        std::expected<DaemonStatus, StatusError> after;
        std::vector<QString> heard;
    };
    // The selected rule listens on port 2; port 1 is another rule's.
    const Case cases[] = {
        {"the process stopped", statusOf({entry(2, true, true)}), statusOf({entry(2, false, true)}),
         {"b: process stopped"}},
        {"ready", statusOf({entry(2, true, false)}), statusOf({entry(2, true, true)}), {"b: ready"}},
        {"started and ready", statusOf({entry(2, false, false)}), statusOf({entry(2, true, true)}),
         {"b: process running, ready"}},
        {"stopped and no longer ready", statusOf({entry(2, true, true)}), statusOf({entry(2, false, false)}),
         {"b: process stopped, not ready"}},
        {"only the message changed", statusOf({entry(2, true, true, "busy")}), statusOf({entry(2, true, true, "idle")}),
         {}},
        {"another rule changed", statusOf({entry(1, false, false), entry(2, true, true)}),
         statusOf({entry(1, true, true), entry(2, true, true)}), {}},
        {"the daemon went away", statusOf({entry(2, false, false)}), std::unexpected(unreachable()),
         {"b: daemon not reached"}},
        {"the daemon came back", std::unexpected(unreachable()), statusOf({entry(2, true, false)}),
         {"b: process running, not ready"}},
        {"still away", std::unexpected(unreachable()), std::unexpected(unreachable()), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page = std::make_unique<HomePageState>(services);
        services->daemon = c.before;
        loadWith({"a", "b"});
        page->select(1);
        std::vector<QString> heard;
        // Connected after the load and the selection, so what is heard comes from the refresh
        // alone.
        QObject::connect(page.get(), &HomePageState::announcement, [&](const QString& text) { heard.push_back(text); });
        services->daemon = c.after;
        start(page->refreshStatus());
        EXPECT_EQ(heard, c.heard);
    }
}

// The two paths are compared as files, not as text, so links and detours through ".." count as the
// same file. An empty path, a relative one or no daemon gives no answer, as nothing can be said
// about the file.
TEST(HomePageStateDaemonFile, saysWhenTheDaemonRunsAnotherFileThanTheOneEdited)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path base = dir.path().toStdString();
    const std::filesystem::path edited = base / "wendrel" / "config.yaml";
    std::filesystem::create_directories(edited.parent_path());
    // The file has to exist for links to lead to it. The temporary stream writes and closes it at
    // the end of this statement.
    std::ofstream(edited) << "rules: []\n";
    std::filesystem::create_symlink(edited, base / "link.yaml");
    std::filesystem::create_directory_symlink(edited.parent_path(), base / "dir-link");

    struct Case {
        const char* name;
        std::expected<DaemonStatus, StatusError> daemon;
        // The path as the daemon gave it. It is reported even if no such file exists, as with
        // other.yaml, which is never created.
        std::optional<std::string> other;
    };
    const std::string elsewhere = "/etc/wendrel/config.yaml";
    const Case cases[] = {
        {"the same path", statusOf({}, edited.string()), std::nullopt},
        {"a link to it", statusOf({}, (base / "link.yaml").string()), std::nullopt},
        {"through a linked directory", statusOf({}, (base / "dir-link" / "config.yaml").string()), std::nullopt},
        {"with a detour", statusOf({}, (base / "wendrel" / ".." / "wendrel" / "config.yaml").string()), std::nullopt},
        {"another file", statusOf({}, elsewhere), elsewhere},
        {"a file beside it", statusOf({}, (base / "wendrel" / "other.yaml").string()),
         (base / "wendrel" / "other.yaml").string()},
        {"no file named", statusOf({}, ""), std::nullopt},
        {"a relative path, from a directory we do not know", statusOf({}, "config.yaml"), std::nullopt},
        {"no daemon", std::unexpected(unreachable()), std::nullopt},
    };
    auto services = std::make_shared<FakeHomeServices>();
    services->path = edited.string();
    services->fileContent = configWithRules({"a"});
    HomePageState page(services);
    // The loads come first, so the page has a configuration by the time the refreshes need an
    // address to ask. One page goes through all the cases, so an answer left over from the case
    // before would show.
    for (const bool refreshed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (refreshed ? ", by a refresh" : ", by a load"));
            services->daemon = c.daemon;
            QCoro::waitFor(refreshed ? page.refreshStatus() : page.load());
            EXPECT_EQ(page.daemonRunsOtherFile(), c.other);
        }
    }
}

// Positions come from views; one outside the rules is ignored in every build, as
// removing a rule at one already is.
TEST_F(HomePageStateTest, positionsOutsideTheRulesAreIgnored)
{
    loadWith({"a", "b"});
    page->select(1);
    const int redrawsBefore = redraws;
    // One below the special -1, one just past the two rules, and one far beyond.
    for (const std::int64_t index : {std::int64_t{-2}, std::int64_t{2}, std::int64_t{1000}}) {
        SCOPED_TRACE(index);
        page->select(index);
        page->removeRule(index);
        EXPECT_EQ(page->selectedIndex(), 1);
        EXPECT_EQ(namesOf(page->config()), (std::vector<std::string>{"a", "b"}));
    }
    // Ignoring a position also means no changed signal, so the views are not drawn again for it.
    EXPECT_EQ(redraws, redrawsBefore);
    page->select(-1);
    EXPECT_EQ(page->selectedIndex(), -1) << "-1 still selects nothing";
}
