#include "fake_home_services.h"

#include "controls/drop_down.h"
#include "controls/status_chip.h"
#include "controls/text_field.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "home/rule_editor.h"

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
    explicit EditorHarness(PortRule rule)
        : editor([this](PortRule changed) {
            handed.push_back(changed);
            editor.present(changed, std::nullopt, "127.0.0.1", 46221);
        })
    {
        editor.resize(900, 700);
        editor.present(rule, std::nullopt, "127.0.0.1", 46221);
        editor.show();
    }

    void type(const QString& label, const QString& keys)
    {
        TextField* field = editor.field(label);
        field->setFocus();
        QTest::keyClicks(field->editor(), keys);
    }
    void replaceText(const QString& label, const QString& keys)
    {
        TextField* field = editor.field(label);
        field->setFocus();
        QTest::keyClick(field->editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field->editor(), Qt::Key_Backspace);
        QTest::keyClicks(field->editor(), keys);
    }
    QString shown(const QString& label) const { return editor.field(label)->text(); }
    const PortRule& last() const { return handed.back(); }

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
        EditorHarness harness(sampleRule());
        harness.type(c.label, c.typed);
        ASSERT_FALSE(harness.handed.empty());
        PortRule expected = sampleRule();
        c.expectedChange(expected);
        EXPECT_EQ(harness.last(), expected);
        EXPECT_EQ(harness.handed.size(), static_cast<std::size_t>(c.typed.size())) << "one rule per keystroke";
    }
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
    const Case cases[] = {
        {"42", 42, "42"},
        {"-7", -7, "-7"},
        // A value that changes restarts the field from it, so typing "0x1F" key by
        // key passes through 0 and 1 and ends with the text "1F" (not a number).
        {"0x1F", 1, "1F"},
        {"80a", 80, "80a"},
        {"", 900, ""},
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
    harness.type("Args (newline separated)", "\n\n  ");
    EXPECT_EQ(harness.last().args, sampleRule().args) << "blank lines change nothing";
    EXPECT_EQ(harness.shown("Args (newline separated)"), "-m\nhttp.server\n9001\n\n  ") << "and stay as typed";
}

TEST(RuleEditor, switchingTheReadinessTypeKeepsTheRestOfTheCheck)
{
    EditorHarness harness(sampleRule());
    DropDown* type = harness.editor.readinessDropDown();
    EXPECT_EQ(type->currentIndex(), 0);
    emit type->activated(1);
    EXPECT_EQ(harness.last().readiness.type, ReadinessType::stdoutRegex);
    EXPECT_EQ(type->currentIndex(), 1);
    emit type->activated(0);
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
    editor.present(sampleRule(), std::nullopt, "::1", 1);
    EXPECT_EQ(chipTexts(editor), (std::vector<QString>{"listener: down", "process: stopped", "ready: no", "active: 0",
                                                       "pid: -"}));
    RuleStatus live = statusWith({{80, "up"}}).rules[0];
    live.processRunning = true;
    live.ready = true;
    live.activeConnections = 3;
    live.pid = 812;
    editor.present(sampleRule(), live, "::1", 1);
    EXPECT_EQ(chipTexts(editor), (std::vector<QString>{"listener: bound", "process: running", "ready: yes",
                                                       "active: 3", "pid: 812"}));
    live.pid = std::nullopt;
    editor.present(sampleRule(), live, "::1", 1);
    EXPECT_EQ(chipTexts(editor).back(), "pid: -");
}

TEST(RuleEditor, aPresentationRestartsExactlyTheFieldsWhoseValuesDiffer)
{
    EditorHarness harness(sampleRule());
    harness.type("Source port", "a");          // "80a": the rule keeps 80
    harness.type("Args (newline separated)", "\n"); // blank line: the rule keeps its args
    PortRule reloaded = sampleRule();
    reloaded.targetPort = 7000;
    reloaded.name = "renamed";
    harness.editor.present(reloaded, std::nullopt, "127.0.0.1", 46221);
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
    QTest::keyClicks(targetPort->editor(), "x"); // not a number: kept in the field
    TextField* sourcePort = first->field("Source port");
    sourcePort->setFocus();
    QTest::keyClicks(sourcePort->editor(), "5");
    QCoreApplication::processEvents();

    RuleEditor* second = page.editor();
    EXPECT_NE(second, first) << "a new id means a fresh editor";
    EXPECT_EQ(page.state().selectedRule()->sourcePort, 15);
    EXPECT_EQ(second->field("Target port")->text(), "9001") << "the fresh editor starts from the rule";
    EXPECT_EQ(second->focusedFieldLabel(), "Source port");
    QTest::keyClicks(second->field("Source port")->editor(), "0");
    EXPECT_EQ(page.state().selectedRule()->sourcePort, 150);
}

TEST(RuleEditorOnThePage, selectingAnotherRuleWithTheSameIdKeepsTheEditor)
{
    auto services = std::make_shared<FakeHomeServices>();
    WendrelConfig config = configWithRules({"a", "b"});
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
    QTest::keyClicks(editor->field("Source port")->editor(), "z");
    page.state().select(1);
    EXPECT_EQ(page.editor(), editor);
    EXPECT_EQ(editor->field("Name")->text(), "twin");
    EXPECT_EQ(editor->field("Command")->text(), "other");
    EXPECT_EQ(editor->field("Source port")->text(), "1z") << "same value: the typed text stays";
}
