/*
 * Sends keys, clicks and signals to a rule editor and checks what comes out: the complete rules it
 * hands to its callback, and what its fields, chips and accessible names show. Data runs in a
 * loop: an edit makes the editor hand on a rule, and whoever holds the editor presents that rule
 * again, which may restart a field's text. Tests of the editor alone close the loop with a small
 * harness, or just present a rule where nothing is edited. Tests on the whole page let the page
 * close it, including the swap to a fresh editor when a rule's source host or port changes.
 */
#include "fake_home_services.h"

#include "config/config_store.h"
#include "controls/drop_down.h"
#include "controls/status_chip.h"
#include "controls/text_field.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "home/rule_editor.h"
#include "home/rule_form.h"

#include <QAccessible>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace wendrel;
using namespace wendrel::gui;
using wendrel::test::configWithRules;
using wendrel::test::FakeHomeServices;
using wendrel::test::statusWith;

namespace {

PortRule sampleRule()
{
    PortRule rule = HomePageState::newRuleTemplate();
    rule.name = "web";
    rule.sourcePort = 80;
    rule.cwd = "/srv";
    // The environment, `mcp`, `enabled` and the readiness interval and status have no control in
    // the form. They get values here so that a test can read them back after edits and see that
    // the editor carried them along.
    rule.env = {{"A", "1"}};
    rule.mcp = true;
    rule.enabled = false;
    rule.readiness.regex = "ready";
    rule.readiness.intervalMs = 250;
    rule.readiness.expectedStatus = 204;
    return rule;
}

// An editor presented the way the page presents it: every rule it hands on is
// presented again at once, as long as the rule's id stays the same.
class EditorHarness {
public:
    // The callback runs while the editor is still handling the key that caused it, so `present` is
    // called from within the editor's own hand-on and must cope with that. The rule is recorded
    // before it is presented.
    explicit EditorHarness(PortRule rule)
        : editor([this](PortRule changed) {
            handed.push_back(changed);
            editor.present(changed, std::nullopt, {.host = "127.0.0.1", .port = 46221, .runsOtherFile = std::nullopt});
        })
    {
        editor.resize(900, 700);
        editor.present(rule, std::nullopt, {.host = "127.0.0.1", .port = 46221, .runsOtherFile = std::nullopt});
        editor.show();
    }

    // Types `keys`, a line feed as the Return key.
    void type(const QString& label, const QString& keys)
    {
        // Does not move the caret: the keys are appended only if the caret already stands at the
        // end of the text, as the tables of appended text expect.
        TextField* field = editor.field(label);
        field->setFocus();
        const QStringList lines = keys.split('\n');
        // Return goes between the pieces, not after each one. For "\n-v" the split gives "" and
        // "-v", so the keys are Return, "-" and "v": three keystrokes for three characters, which
        // is what lets a test compare the number of rules with the length of the text.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(field->editor(), Qt::Key_Return);
            QTest::keyClicks(field->editor(), lines[i]);
        }
    }
    void replaceText(const QString& label, const QString& keys)
    {
        TextField* field = editor.field(label);
        field->setFocus();
        // Selecting all and deleting empties the field in one edit, so a rule for the empty text
        // is handed on before any of `keys` is typed. With empty `keys` it is the only one, and
        // `last()` then refers to it.
        QTest::keyClick(field->editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field->editor(), Qt::Key_Backspace);
        type(label, keys);
    }
    QString shown(const QString& label) const { return editor.field(label)->text(); }
    // Needs at least one rule handed on: `back()` of an empty vector is undefined.
    const PortRule& last() const { return handed.back(); }

    // Declared before the editor whose callback fills it, so it is built first and destroyed last.
    std::vector<PortRule> handed;
    RuleEditor editor;
};

} // namespace

TEST(RuleEditor, everyFieldHandsOnACompleteRuleWithThatFieldReplaced)
{
    struct Case {
        const char* label;
        QString typed; // appended to the field's text
        std::function<void(PortRule&)> expectedChange;
    };
    // Each expected value is the sample's text plus the typed keys, read again: source port 80
    // with "8" gives 808, and the idle timeout 300 with "0" gives 3000. Target port 9001 with "0"
    // gives 90010, beyond the range of a real port: the editor hands on the number as typed and
    // leaves range checks to others.
    const Case cases[] = {
        {"Name", "x", [](PortRule& r) { r.name = "webx"; }},
        {"Command", " -u", [](PortRule& r) { r.command = "python3 -u"; }},
        {"Source host", "1", [](PortRule& r) { r.sourceHost = "127.0.0.11"; }},
        {"Source port", "8", [](PortRule& r) { r.sourcePort = 808; }},
        {"Target host", "2", [](PortRule& r) { r.targetHost = "127.0.0.12"; }},
        {"Target port", "0", [](PortRule& r) { r.targetPort = 90010; }},
        {"Working dir", "/x", [](PortRule& r) { r.cwd = "/srv/x"; }},
        {"Args (newline separated)", "\n-v", [](PortRule& r) { r.args = {"-m", "http.server", "9001", "-v"}; }},
        {"Idle timeout (sec)", "0", [](PortRule& r) { r.idleTimeoutSeconds = 3000; }},
        {"Startup timeout (sec)", "0", [](PortRule& r) { r.startupTimeoutSeconds = 600; }},
        {"Graceful shutdown (sec)", "0", [](PortRule& r) { r.gracefulShutdownSeconds = 50; }},
        {"Health URL", "x", [](PortRule& r) { r.readiness.url = "http://127.0.0.1:9001/x"; }},
        {"Stdout regex", "!", [](PortRule& r) { r.readiness.regex = "ready!"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh editor for each row, so that an edit of one row cannot hide or cause a
        // difference in the next.
        EditorHarness harness(sampleRule());
        harness.type(c.label, c.typed);
        ASSERT_FALSE(harness.handed.empty());
        PortRule expected = sampleRule();
        c.expectedChange(expected);
        // Comparing the whole rule, not just the edited field, also catches an edit that disturbs
        // a neighbouring field.
        EXPECT_EQ(harness.last(), expected);
        // A rule is handed on even when the key leaves the values as they were: the Return in
        // "\n-v" only adds a blank line, which makes no argument, yet it counts.
        EXPECT_EQ(harness.handed.size(), static_cast<std::size_t>(c.typed.size())) << "one rule per keystroke";
    }
    // A control the form gains needs a row here.
    rule_form::forEachTextControl([&](const auto& control) {
        EXPECT_TRUE(std::ranges::any_of(cases, [&](const Case& c) { return c.label == control.label; }))
            << "no row for " << control.label;
    });
}

TEST(RuleEditor, theHeadingFollowsTheNameAsYouType)
{
    EditorHarness harness(sampleRule());
    harness.type("Name", "site");
    EXPECT_EQ(harness.editor.findChild<QLabel*>("ruleHeading")->text(), "website");
    EXPECT_EQ(harness.editor.findChild<QLabel*>("controlApi")->text(), "Control API: 127.0.0.1:46221");
}

TEST(RuleEditor, emptyTextsMakeOptionalValuesAbsentAndKeepTheRest)
{
    struct Case {
        const char* label;
        std::function<void(PortRule&)> expectedChange;
    };
    // What "empty" means depends on the field: the working directory, health URL and regex become
    // absent, the arguments become an empty list, and the name becomes an empty string, not an
    // absent one.
    const Case cases[] = {
        {"Working dir", [](PortRule& r) { r.cwd = std::nullopt; }},
        {"Health URL", [](PortRule& r) { r.readiness.url = std::nullopt; }},
        {"Stdout regex", [](PortRule& r) { r.readiness.regex = std::nullopt; }},
        {"Args (newline separated)", [](PortRule& r) { r.args = {}; }},
        {"Name", [](PortRule& r) { r.name = ""; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EditorHarness harness(sampleRule());
        harness.replaceText(c.label, "");
        PortRule expected = sampleRule();
        c.expectedChange(expected);
        EXPECT_EQ(harness.last(), expected);
        EXPECT_EQ(harness.shown(c.label), "");
    }
}

TEST(RuleEditor, numberFieldsReadIntegersAndOtherwiseKeepTheRulesValueAndTheTypedText)
{
    struct Case {
        QString typed; // replaces the field's text, key by key
        std::int64_t value;
        QString shown;
    };
    // The field is emptied first, which is no number, so the rule still holds 300 when the first
    // key arrives; the row that types nothing ends there. "-" alone keeps 300 too, until "-7"
    // reads as a number. Of the twenty nines the first eighteen fit a 64-bit integer; the
    // nineteenth overflows, so the value stays at eighteen nines while the text keeps growing.
    // 70000 shows that no upper limit is applied.
    const Case cases[] = {
        {"42", 42, "42"},
        {"-7", -7, "-7"},
        // A value that changes restarts the field from it, so typing "0x1F" key by
        // key passes through 0 and 1 and ends with the text "1F" (not a number).
        {"0x1F", 1, "1F"},
        {"80a", 80, "80a"},
        {"", 300, ""},
        {"99999999999999999999", 999999999999999999, "99999999999999999999"},
        {"70000", 70000, "70000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EditorHarness harness(sampleRule());
        harness.replaceText("Idle timeout (sec)", c.typed);
        EXPECT_EQ(harness.last().idleTimeoutSeconds, c.value);
        EXPECT_EQ(harness.shown("Idle timeout (sec)"), c.shown);
    }
    // Asked directly, because key by key a hex number never gets this far: its first digit
    // restarts the field as decimal. Surrounding white space and a plus sign are accepted, a
    // fraction is not.
    EXPECT_EQ(RuleEditor::readNumber("  42 \t"), 42);
    EXPECT_EQ(RuleEditor::readNumber("+0x10"), 16);
    EXPECT_EQ(RuleEditor::readNumber("1.5"), std::nullopt);
}

TEST(RuleEditor, readsArgumentsOnePerLineTrimmedWithoutBlankLines)
{
    struct Case {
        QString text;
        ImmutableList<std::string> args;
    };
    // Only the ends of a line are trimmed and only line feeds separate, so an argument may contain
    // spaces.
    const Case cases[] = {
        {"", {}},
        {"\n\n", {}},
        {"-m\nhttp.server", {"-m", "http.server"}},
        {"  -m  \n\n\t http.server \n", {"-m", "http.server"}},
        {"one arg with spaces", {"one arg with spaces"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(RuleEditor::readArgs(c.text), c.args);
    }
    EditorHarness harness(sampleRule());
    // The two Returns and two spaces each hand on a rule, but its arguments equal the ones before.
    // With no changed value to restart from, the box keeps the blank lines, and the user can go on
    // typing on the new line.
    harness.type("Args (newline separated)", "\n\n  ");
    EXPECT_EQ(harness.last().args, sampleRule().args) << "blank lines change nothing";
    EXPECT_EQ(harness.shown("Args (newline separated)"), "-m\nhttp.server\n9001\n\n  ") << "and stay as typed";
}

TEST(RuleEditor, switchingTheReadinessTypeKeepsTheRestOfTheCheck)
{
    EditorHarness harness(sampleRule());
    DropDown* type = harness.editor.readinessDropDown();
    EXPECT_EQ(type->currentIndex(), 0);
    // The signal is emitted by hand, with no choice made in the drop-down itself. The index read
    // afterwards therefore shows that the rule handed on came back through `present` and set it.
    emit type->activated(1);
    EXPECT_EQ(harness.last().readiness.type, ReadinessType::stdoutRegex);
    EXPECT_EQ(type->currentIndex(), 1);
    emit type->activated(0);
    // Equality with the whole sample shows that the URL and the regex both survived the switch
    // there and back, although only one of them matters to each type.
    EXPECT_EQ(harness.last(), sampleRule());
    emit type->activated(-1);
    EXPECT_EQ(harness.handed.size(), 2u) << "no type chosen: nothing happens";
}

TEST(RuleEditor, neverTouchesTheFieldsItHasNoControlFor)
{
    EditorHarness harness(sampleRule());
    harness.type("Name", "1");
    harness.replaceText("Source port", "81");
    harness.replaceText("Working dir", "");
    harness.type("Args (newline separated)", "\nx");
    emit harness.editor.readinessDropDown()->activated(1);
    harness.replaceText("Health URL", "");
    // Only the final rule is examined. Every edit starts from the rule presented after the one
    // before, so a value lost at any step would still be missing here.
    const PortRule& rule = harness.last();
    EXPECT_EQ(rule.env, sampleRule().env);
    EXPECT_EQ(rule.enabled, false);
    EXPECT_EQ(rule.mcp, true);
    EXPECT_EQ(rule.readiness.intervalMs, 250);
    EXPECT_EQ(rule.readiness.expectedStatus, 204);
}

TEST(RuleEditor, statusChipsShowTheLiveStateOrItsAbsence)
{
    const auto chipTexts = [](const RuleEditor& editor) {
        std::vector<QString> texts;
        for (const char* name : {"chip_listener", "chip_process", "chip_ready", "chip_active", "chip_pid"})
            texts.push_back(editor.findChild<StatusChip*>(name)->text());
        return texts;
    };
    RuleEditor editor([](PortRule) {});
    // Without a status the chips read as a stopped rule, and the missing process id shows as "-".
    editor.present(sampleRule(), std::nullopt, {.host = "::1", .port = 1, .runsOtherFile = std::nullopt});
    EXPECT_EQ(chipTexts(editor), (std::vector<QString>{"listener: down", "process: stopped", "ready: no", "active: 0",
                                                       "pid: -"}));
    RuleStatus live = statusWith({{80, "up"}}).rules[0];
    live.processRunning = true;
    live.ready = true;
    live.activeConnections = 3;
    live.pid = 812;
    editor.present(sampleRule(), live, {.host = "::1", .port = 1, .runsOtherFile = std::nullopt});
    EXPECT_EQ(chipTexts(editor), (std::vector<QString>{"listener: bound", "process: running", "ready: yes",
                                                       "active: 3", "pid: 812"}));
    // A status may be there without a process id. The chip then falls back to "-", just as it does
    // with no status at all.
    live.pid = std::nullopt;
    editor.present(sampleRule(), live, {.host = "::1", .port = 1, .runsOtherFile = std::nullopt});
    EXPECT_EQ(chipTexts(editor).back(), "pid: -");
}

TEST(RuleEditor, aPresentationRestartsExactlyTheFieldsWhoseValuesDiffer)
{
    EditorHarness harness(sampleRule());
    harness.type("Source port", "a");          // "80a": the rule keeps 80
    harness.type("Args (newline separated)", "\n"); // blank line: the rule keeps its args
    // Stands for a configuration changed from outside. The source port and arguments equal what
    // the rule already holds, so the unfinished texts in those two fields must survive; the target
    // port and name differ, so their fields start again from the new values.
    PortRule reloaded = sampleRule();
    reloaded.targetPort = 7000;
    reloaded.name = "renamed";
    harness.editor.present(reloaded, std::nullopt, {.host = "127.0.0.1", .port = 46221, .runsOtherFile = std::nullopt});
    EXPECT_EQ(harness.shown("Source port"), "80a");
    EXPECT_EQ(harness.shown("Args (newline separated)"), "-m\nhttp.server\n9001\n");
    EXPECT_EQ(harness.shown("Target port"), "7000");
    EXPECT_EQ(harness.shown("Name"), "renamed");
}

TEST(RuleEditorOnThePage, editingTheSourcePortReplacesTheEditorAndKeepsTypingInTheField)
{
    auto services = std::make_shared<FakeHomeServices>();
    services->fileContent = configWithRules({"a", "b"});
    HomePage page(services);
    page.resize(1280, 820);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    RuleEditor* first = page.editor();
    TextField* targetPort = first->field("Target port");
    targetPort->setFocus();
    // Makes the old editor's field differ from its rule, so that the check on the fresh editor can
    // tell a field built from the rule from one whose text was copied over.
    QTest::keyClicks(targetPort->editor(), "x"); // not a number: kept in the field
    TextField* sourcePort = first->field("Source port");
    sourcePort->setFocus();
    // Rule "a" has source port 1, so the key makes it 15. The source port is part of what
    // identifies a rule, hence the new editor.
    QTest::keyClicks(sourcePort->editor(), "5");
    QCoreApplication::processEvents();

    RuleEditor* second = page.editor();
    EXPECT_NE(second, first) << "a new id means a fresh editor";
    EXPECT_EQ(page.state().selectedRule()->sourcePort, 15);
    EXPECT_EQ(second->field("Target port")->text(), "9001") << "the fresh editor starts from the rule";
    EXPECT_EQ(second->focusedFieldLabel(), "Source port");
    // Typed without setting the focus or caret again: 150 comes out only if the caret was carried
    // over to the end of "15".
    QTest::keyClicks(second->field("Source port")->editor(), "0");
    EXPECT_EQ(page.state().selectedRule()->sourcePort, 150);
}

TEST(RuleEditorOnThePage, selectingAnotherRuleWithTheSameIdKeepsTheEditor)
{
    auto services = std::make_shared<FakeHomeServices>();
    WendrelConfig config = configWithRules({"a", "b"});
    // A copy of the first rule keeps its source host and port, so both rules have the same id
    // although their names and commands differ.
    PortRule twin = config.rules[0];
    twin.name = "twin";
    twin.command = "other";
    services->fileContent = config.withRules(config.rules.replaced(1, twin));
    HomePage page(services);
    page.resize(1280, 820);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    RuleEditor* editor = page.editor();
    editor->field("Source port")->setFocus();
    // Leaves "1z" in the field while the rule keeps port 1. The twin has port 1 as well, so
    // selecting it gives the field no reason to restart.
    QTest::keyClicks(editor->field("Source port")->editor(), "z");
    page.state().select(1);
    EXPECT_EQ(page.editor(), editor);
    EXPECT_EQ(editor->field("Name")->text(), "twin");
    EXPECT_EQ(editor->field("Command")->text(), "other");
    EXPECT_EQ(editor->field("Source port")->text(), "1z") << "same value: the typed text stays";
}

namespace {

// Types into whatever has the keyboard focus, key by key, as a person does: keys
// after one that replaced the field go to the field that took its place.
void typeAtFocus(const QString& keys)
{
    // The focus widget is looked up again for each key, since the key before may have replaced the
    // whole editor. `toLatin1` limits `keys` to Latin-1 characters.
    for (const QChar key : keys)
        QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
}

} // namespace

// A field restarted by the user's own typing, alone or with the whole editor (a new
// source host or port), goes on with the caret and selection where they were.
TEST(RuleEditorOnThePage, theCaretStaysWhereTheUserPutsIt)
{
    struct Case {
        const char* name;
        const char* label;
        TextField::Caret start;
        QString keys;
        QString text;
        TextField::Caret caret;
    };
    // Two different numbers in `start` mark a selection, two equal ones a bare caret. In the
    // arguments box a line feed counts as one position: in "-m\nhttp.server" the range 3 to 7 is
    // "http", so typing "x" leaves "x.server" with the caret at 4. The hex row passes through 0
    // and "0x"; "0x1" then restarts the port as "1", and the last key makes it "10".
    const Case cases[] = {
        {"in the middle of a host, a new editor each key", "Source host", {3, 3}, "56", "12756.0.0.1", {5, 5}},
        {"over a selection in a port", "Source port", {3, 1}, "7", "970", {2, 2}},
        {"a hex port restarted as decimal", "Source port", {4, 0}, "0x10", "10", {2, 2}},
        {"in the middle of the name", "Name", {3, 3}, "ly", "Newly rule", {5, 5}},
        {"at the start of a number", "Target port", {0, 0}, "1", "19001", {1, 1}},
        {"in the arguments box", "Args (newline separated)", {2, 2}, " -v", "-m -v\nhttp.server\n9001", {5, 5}},
        {"over a selection across the box", "Args (newline separated)", {7, 3}, "x", "-m\nx.server\n9001", {4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto services = std::make_shared<FakeHomeServices>();
        services->fileContent = ConfigStore::defaultConfig().withRules({HomePageState::newRuleTemplate()});
        HomePage page(services);
        page.resize(1280, 820);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        TextField* field = page.editor()->field(c.label);
        field->setFocus();
        field->setCaret(c.start);
        typeAtFocus(c.keys);
        QCoreApplication::processEvents();

        // Looked up again, because `field` may belong to an editor the page has replaced in the
        // meantime.
        TextField* now = page.editor()->field(c.label);
        EXPECT_EQ(page.editor()->focusedFieldLabel(), c.label);
        EXPECT_EQ(now->text(), c.text);
        EXPECT_EQ(now->caret(), c.caret);
    }
}

// What the box holds goes to the rule exactly: only line feeds part arguments, and
// characters a text document keeps in its own way come back as they were.
TEST(RuleEditor, theArgumentsBoxHandsOnExactlyTheCharactersInIt)
{
    struct Case {
        const char* name;
        std::string arg;
    };
    // Each special character stands between two letters, because white space at the ends of a line
    // would be trimmed. Reading the box with Qt's `toPlainText` would not do: it turns a no-break
    // space into a space and both separators into line feeds.
    const Case cases[] = {
        {"no-break space", "a\u00A0b"},
        {"line separator", "c\u2028d"},
        {"paragraph separator", "e\u2029f"},
        {"carriage return", "g\rh"},
        {"next line", "k\u0085l"},
        {"tab", "m\tn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortRule rule = sampleRule();
        rule.args = {"first", c.arg};
        EditorHarness harness(rule);
        TextField* box = harness.editor.field("Args (newline separated)");
        box->setFocus();
        QTest::keyClick(box->editor(), Qt::Key_End, Qt::ControlModifier);
        // The added line makes the editor read the whole box again, so the untouched second
        // argument has to survive the way into the text document and back out.
        harness.type("Args (newline separated)", "\nx");
        EXPECT_EQ(harness.last().args, (ImmutableList<std::string>{"first", c.arg, "x"}));
    }
    // A line break typed as Shift+Return parts arguments too.
    EditorHarness harness(sampleRule());
    TextField* box = harness.editor.field("Args (newline separated)");
    box->setFocus();
    QTest::keyClick(box->editor(), Qt::Key_End, Qt::ControlModifier);
    // Qt's text editor enters a line separator for this key, the same character that a row above
    // keeps inside an argument. The box has to tell the typed break from the one that came with
    // the rule.
    QTest::keyClick(box->editor(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(box->editor(), "-v");
    EXPECT_EQ(harness.last().args, (ImmutableList<std::string>{"-m", "http.server", "9001", "-v"}));
}

TEST(RuleEditor, theStatusChipsAreOneStopOfTheKeyboardThatNamesAllFiveAndTheScrollingIsNone)
{
    RuleEditor editor([](PortRule) {});
    RuleStatus live = statusWith({{80, "up"}}).rules[0];
    live.processRunning = true;
    live.pid = 812;
    editor.present(sampleRule(), live, {.host = "::1", .port = 1, .runsOtherFile = std::nullopt});
    QWidget* chips = editor.statusChips();
    // The name joins the texts of all five chips, so one stop of the Tab key is enough to hear
    // them. It has to follow each presentation, as the second check shows.
    EXPECT_EQ(chips->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(chips)->text(QAccessible::Name),
              "Status: listener: bound, process: running, ready: no, active: 0, pid: 812");
    editor.present(sampleRule(), std::nullopt, {.host = "::1", .port = 1, .runsOtherFile = std::nullopt});
    EXPECT_EQ(chips->accessibleName(), "Status: listener: down, process: stopped, ready: no, active: 0, pid: -");
    // The form's scroll area is no stop: the controls in it are.
    EXPECT_EQ(editor.findChild<QScrollArea*>("ruleEditorScroll")->focusPolicy(), Qt::NoFocus);
}

// Tab into the multi-line Args field: what has the focus, for assistive technology
// as for the keyboard, is the field with its name, not a nameless part of it.
TEST(RuleEditor, theArgsFieldItselfTakesTheFocusWithItsName)
{
    RuleEditor editor([](PortRule) {});
    editor.present(ConfigStore::defaultConfig().rules[0], std::nullopt, {.host = "127.0.0.1", .port = 46221, .runsOtherFile = std::nullopt});
    editor.resize(900, 800);
    editor.show();
    QApplication::setActiveWindow(&editor);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    editor.field("Working dir")->setFocus(Qt::TabFocusReason);
    // The key goes to whatever has the focus, so this also checks that the arguments follow the
    // working directory in the tab order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(editor.field("Args (newline separated)")->isAncestorOf(QApplication::focusWidget()));

    QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(QAccessible::Name), QStringLiteral("Args (newline separated)"));
    EXPECT_TRUE(focused->state().focused);
    for (int i = 0; i < focused->childCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(focused->child(i)->state().focused) << "a part of the field has the focus";
    }
    // A click in it still puts the keyboard there.
    editor.field("Name")->setFocus();
    // A scroll area receives its mouse events through the viewport, so the click is sent there,
    // while the focus has to end up on the edit itself. The focus was moved to the name first, so
    // that the click has something to change.
    auto* plain = qobject_cast<QPlainTextEdit*>(editor.field("Args (newline separated)")->editor());
    ASSERT_NE(plain, nullptr);
    QTest::mouseClick(plain->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(plain->hasFocus());
}
