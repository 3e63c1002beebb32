#include "fake_home_services.h"
#include "temp_home.h"

#include "config/config_store.h"
#include "controls/announcer.h"
#include "controls/button.h"
#include "controls/drop_down.h"
#include "controls/drop_down_popup.h"
#include "controls/status_chip.h"
#include "controls/icon_button.h"
#include "controls/label.h"
#include "controls/snackbar.h"
#include "controls/text_field.h"
#include "home/header.h"
#include "home/home_page.h"
#include "home/rule_editor.h"
#include "home/rule_list.h"
#include "home/rule_list_model.h"
#include "home/rule_search.h"
#include "home/status_polling.h"
#include "home/settings_dialog.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace wendrel;
using namespace wendrel::gui;
using wendrel::test::configWithRules;
using wendrel::test::FakeHomeServices;
using wendrel::test::Gate;

namespace {

class HomePageTest : public testing::Test {
protected:
    HomePageTest()
    {
        services->fileContent = configWithRules({"a", "b"});
    }

    HomePage& showPage(int width = 1280, int height = 820)
    {
        page = std::make_unique<HomePage>(services);
        // Every change the page makes reaches the list as a new snapshot, from which
        // its model works out which rows changed: each signal must fit its rows.
        listTester.emplace(page->ruleList().view().model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        page->resize(width, height);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return *page;
    }

    int count(const std::string& call) const { return static_cast<int>(std::ranges::count(services->calls, call)); }

    // Shows the page as the active window, so that keys and focus behave as for a user.
    HomePage& showActivePage(QSize size)
    {
        HomePage& p = showPage(size.width(), size.height());
        QApplication::setActiveWindow(&p);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&p));
        return p;
    }

    std::shared_ptr<FakeHomeServices> services = std::make_shared<FakeHomeServices>();
    std::unique_ptr<HomePage> page;
    std::optional<QAbstractItemModelTester> listTester;
};

// Where `widget` lies in its window.
QRect inWindow(const QWidget& widget)
{
    return {widget.mapTo(widget.window(), QPoint(0, 0)), widget.size()};
}

// Whether the window shows the whole of `widget`: no ancestor (a scroll area's
// viewport, a panel, the window itself) cuts any of it off.
bool whollyShown(const QWidget& widget)
{
    const QRect rect = inWindow(widget);
    QRect shown = rect;
    for (const QWidget* ancestor = widget.parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        shown &= inWindow(*ancestor);
    return widget.isVisible() && shown == rect;
}

// The control that shows the keyboard focus: a text field, not its inner editor.
QWidget* focusedControl()
{
    QWidget* control = QApplication::focusWidget();
    while (control && control->parentWidget() && control->parentWidget()->focusProxy() == control)
        control = control->parentWidget();
    return control;
}

} // namespace

TEST_F(HomePageTest, showsThePathTheRulesAndTheSelectedRulesEditor)
{
    HomePage& p = showPage();
    EXPECT_EQ(p.header().text()->pathLabel()->text(), "/home/test/.config/wendrel/config.yaml");
    EXPECT_FALSE(p.header().text()->errorLabel()->isVisible());
    EXPECT_EQ(p.ruleList().view().model()->rowCount(), 2);
    ASSERT_NE(p.editor(), nullptr);
    EXPECT_EQ(p.editor()->rule().name, "a");
    EXPECT_FALSE(p.emptyPanel().isVisible());
}

TEST_F(HomePageTest, withoutAConfigurationTheListIsEmptyAndTheEmptyPanelShows)
{
    services->fileContent = std::unexpected(ConfigError{.kind = ConfigError::Kind::format,
                                                        .message = "Expected YAML map at config root."});
    services->path = std::unexpected(ConfigError{.kind = ConfigError::Kind::fileSystem,
                                                 .message = "HOME or USERPROFILE is not set."});
    HomePage& p = showPage();
    EXPECT_EQ(p.editor(), nullptr);
    EXPECT_TRUE(p.emptyPanel().isVisible());
    EXPECT_TRUE(p.ruleList().findChild<QLabel*>("noRulesText")->isVisible());
    EXPECT_TRUE(p.header().text()->errorLabel()->isVisible());
    EXPECT_EQ(p.header().text()->errorLabel()->text(), "Expected YAML map at config root.");
    EXPECT_FALSE(p.header().text()->pathLabel()->text().isEmpty()) << "a placeholder stands in for the path";

    QTest::mouseClick(p.header().addRuleButton(), Qt::LeftButton);
    ASSERT_NE(p.editor(), nullptr);
    EXPECT_EQ(p.editor()->rule().name, "New rule");
    EXPECT_FALSE(p.emptyPanel().isVisible());
}

TEST_F(HomePageTest, theHeaderButtonsCallTheirActions)
{
    HomePage& p = showPage();
    services->calls.clear();
    QTest::mouseClick(p.header().refreshButton(), Qt::LeftButton);
    EXPECT_EQ(count("load"), 1);
    QTest::mouseClick(p.header().addRuleButton(), Qt::LeftButton);
    EXPECT_EQ(p.state().config()->rules.size(), 3u);
    services->dialogAnswer = AppThemeMode::dark;
    QTest::mouseClick(p.header().settingsButton(), Qt::LeftButton);
    EXPECT_EQ(count("dialog"), 1);
    EXPECT_EQ(p.state().config()->settings.themeMode, AppThemeMode::dark);
    QTest::mouseClick(p.header().saveButton(), Qt::LeftButton);
    EXPECT_EQ(count("save"), 1);
}

TEST_F(HomePageTest, theSaveButtonReadsSavingAndIsDisabledWhileSaving)
{
    HomePage& p = showPage();
    Gate writing;
    services->nextSaveGate = &writing;
    Button* save = p.header().saveButton();
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(save->label(), "Saving...");
    EXPECT_FALSE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::keyClick(&p, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(count("save"), 1) << "no second save while one runs";
    EXPECT_TRUE(p.header().refreshButton()->isEnabled());
    writing.open();
    EXPECT_EQ(save->label(), "Save config");
    EXPECT_TRUE(save->isEnabled());
}

TEST_F(HomePageTest, arrangesHeaderAndPanelsByWidth)
{
    struct Case {
        int windowWidth;
        bool headerInARow;
        bool wide;
    };
    // The panel area is the window less 40 of margins.
    const Case cases[] = {
        {1400, true, true}, {1140, true, true}, {1139, true, false},
        {980, true, false}, {979, false, false}, {720, false, false},
    };
    HomePage& p = showPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowWidth);
        p.resize(c.windowWidth, 820);
        EXPECT_EQ(p.header().isRowForm(), c.headerInARow);
        EXPECT_EQ(p.isWideLayout(), c.wide);
        const QRect list = p.ruleList().geometry();
        const QRect editor = p.editor()->geometry();
        if (c.wide) {
            EXPECT_EQ(list.width(), 340);
            EXPECT_EQ(editor.left(), list.right() + 1 + 16);
            EXPECT_EQ(editor.top(), list.top());
        } else {
            EXPECT_EQ(list.height(), 240);
            EXPECT_EQ(list.width(), c.windowWidth - 40);
            EXPECT_EQ(editor.top(), list.bottom() + 1 + 16);
        }
        EXPECT_EQ(p.header().geometry().topLeft(), QPoint(20, 20));
        EXPECT_EQ(list.top(), p.header().geometry().bottom() + 1 + 16);
    }
}

TEST_F(HomePageTest, keyboardShortcutsRunTheHeaderActions)
{
    HomePage& p = showPage();
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    services->calls.clear();
    struct Case {
        QKeyCombination keys;
        std::string call;
    };
    const Case cases[] = {
        {Qt::Key_F5, "load"},
        {Qt::CTRL | Qt::Key_R, "load"},
        {Qt::CTRL | Qt::Key_S, "save"},
        {Qt::CTRL | Qt::Key_Comma, "dialog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const int before = count(c.call);
        QTest::keyClick(&p, c.keys.key(), c.keys.keyboardModifiers());
        EXPECT_EQ(count(c.call), before + 1);
    }
    const auto rules = p.state().config()->rules.size();
    QTest::keyClick(&p, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(p.state().config()->rules.size(), rules + 1);
}

TEST_F(HomePageTest, theErrorLineAndItsGapGoWhenTheErrorDoes)
{
    services->fileContent = std::unexpected(ConfigError{.kind = ConfigError::Kind::fileSystem, .message = "broken"});
    HomePage& p = showPage();
    const int withError = p.header().height();
    services->fileContent = configWithRules({"a"});
    QTest::mouseClick(p.header().refreshButton(), Qt::LeftButton);
    EXPECT_FALSE(p.header().text()->errorLabel()->isVisible());
    EXPECT_LT(p.header().height(), withError);
}

// From the keyboard the focused card is always the selected one: the editor
// follows, and the card stays in view.
TEST_F(HomePageTest, keysMoveTheSelectionThroughTheRuleList)
{
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back(std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i));
    services->fileContent = configWithRules(names);
    HomePage& p = showPage();
    RuleListView& list = p.ruleList().view();
    list.setFocus();
    struct Step {
        const char* name;
        std::function<void()> keys;
        std::function<bool(std::int64_t)> selected;
    };
    const auto press = [&](Qt::Key key) { return [&list, key] { QTest::keyClick(&list, key); }; };
    const auto is = [](std::int64_t row) { return [row](std::int64_t selected) { return selected == row; }; };
    const Step steps[] = {
        {"down", press(Qt::Key_Down), is(1)},
        {"down again", press(Qt::Key_Down), is(2)},
        {"up", press(Qt::Key_Up), is(1)},
        {"end", press(Qt::Key_End), is(29)},
        {"page up", press(Qt::Key_PageUp), [](std::int64_t s) { return s < 28; }},
        {"home", press(Qt::Key_Home), is(0)},
        {"up at the top", press(Qt::Key_Up), is(0)},
        {"page down", press(Qt::Key_PageDown), [](std::int64_t s) { return s > 1 && s < 29; }},
        {"typing a rule's name", [&list] { QTest::keyClicks(&list, "f5"); }, is(5)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.keys();
        const std::int64_t selected = p.state().selectedIndex();
        EXPECT_TRUE(step.selected(selected)) << selected;
        ASSERT_NE(p.editor(), nullptr);
        EXPECT_EQ(p.editor()->rule().name, names[static_cast<std::size_t>(selected)]);
        EXPECT_EQ(list.currentIndex().row(), selected);
        EXPECT_EQ(list.selectionModel()->selectedIndexes(), QModelIndexList{list.currentIndex()})
            << "what assistive technology reads as selected";
        EXPECT_TRUE(list.viewport()->rect().contains(list.cardRectOf(static_cast<int>(selected))));
        EXPECT_TRUE(list.hasFocus());
    }
}

TEST_F(HomePageTest, deleteRemovesTheSelectedRuleOnlyWhereItsDeleteButtonShows)
{
    services->fileContent = configWithRules({"a", "b", "c"});
    HomePage& p = showPage();
    RuleListView& list = p.ruleList().view();
    list.setFocus();
    const auto names = [&] {
        std::string out;
        for (const PortRule& rule : p.state().config()->rules)
            out += rule.name;
        return out;
    };
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(names(), "ac");
    EXPECT_EQ(p.editor()->rule().name, "c");
    EXPECT_EQ(list.currentIndex().row(), 1) << "the focused card is still the selected one";
    QTest::keyClick(&list, Qt::Key_Up);
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(names(), "c");
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(names(), "c") << "the last rule has no delete button, and no key removes it";
}

// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y act on the page wherever the focus is, a text
// field included; assistive technology finds Undo and Redo as the page's actions.
TEST_F(HomePageTest, undoAndRedoWorkFromEveryFieldAndForAssistiveTechnology)
{
    HomePage& p = showPage();
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    const auto name = [&] { return p.state().selectedRule()->name; };
    const auto press = [](QKeyCombination keys) {
        QTest::keyClick(QApplication::focusWidget(), keys.key(), keys.keyboardModifiers());
    };
    for (const char* label : {"Name", "Args (newline separated)"}) {
        SCOPED_TRACE(label);
        TextField* field = p.editor()->field(label);
        field->setFocus();
        const PortRule before = *p.state().selectedRule();
        QTest::keyClicks(field->editor(), "xy");
        const PortRule typed = *p.state().selectedRule();
        ASSERT_NE(typed, before);
        press(Qt::CTRL | Qt::Key_Z);
        EXPECT_EQ(*p.state().selectedRule(), before) << "the field gives the keys to the page";
        press(Qt::CTRL | Qt::Key_Y);
        EXPECT_EQ(*p.state().selectedRule(), typed);
        press(Qt::CTRL | Qt::Key_Z);
        press(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
        EXPECT_EQ(*p.state().selectedRule(), typed);
        press(Qt::CTRL | Qt::Key_Z);
    }
    EXPECT_EQ(name(), "a");

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&p);
    ASSERT_NE(accessible, nullptr);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_FALSE(actions->actionNames().contains("Undo")) << "nothing left to undo";
    ASSERT_TRUE(actions->actionNames().contains("Redo"));
    EXPECT_EQ(actions->keyBindingsForAction("Redo").value(0),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z).toString(QKeySequence::NativeText));
    actions->doAction("Redo");
    EXPECT_NE(*p.state().selectedRule(), ConfigStore::defaultConfig().rules[0]);
    ASSERT_TRUE(actions->actionNames().contains("Undo"));
    actions->doAction("Undo");
    EXPECT_EQ(name(), "a");
}

// After a save the snackbar at the bottom of the page says it is saved, and when
// the save kept the previous file, where, over whatever is there; it goes when
// dismissed or after its time.
TEST_F(HomePageTest, aSaveShowsASnackbarUntilDismissed)
{
    HomePage& p = showPage(900, 700);
    Snackbar& snackbar = p.snackbar();
    EXPECT_FALSE(snackbar.isVisible());
    QTest::mouseClick(p.header().saveButton(), Qt::LeftButton);
    ASSERT_TRUE(snackbar.isVisible()) << "a save shows that it is done";
    EXPECT_EQ(snackbar.text(), HomePageState::savedMessage());

    services->saveOutcome.backup = {.path = "/home/test/.config/wendrel/config.yaml.bak",
                                    .reason = BackupReason::notKept,
                                    .unkept = {.comments = true}};
    p.state().addRule(); // a new editor, made after the snackbar, must not cover it
    QTest::mouseClick(p.header().saveButton(), Qt::LeftButton);
    ASSERT_TRUE(snackbar.isVisible());
    const QString expected = QStringLiteral("Saved. The previous file held comments, which this editor does not "
                                            "keep: its text is in config.yaml.bak.");
    EXPECT_EQ(snackbar.text(), expected);
    EXPECT_EQ(p.header().text()->errorLabel()->isVisible(), false) << "the header says nothing of it";
    const QRect area = snackbar.geometry();
    EXPECT_EQ(area.bottom(), p.height() - 1 - Snackbar::margin);
    EXPECT_EQ(area.center().x(), p.rect().center().x());
    EXPECT_EQ(p.childAt(area.center()) == &snackbar || snackbar.isAncestorOf(p.childAt(area.center())), true)
        << "the snackbar lies above the panels";

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&snackbar);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Notification);
    EXPECT_EQ(accessible->text(QAccessible::Name), expected);

    QTest::mouseClick(snackbar.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(snackbar.isVisible());

    snackbar.showMessage(QStringLiteral("brief"), std::chrono::milliseconds(50));
    EXPECT_TRUE(snackbar.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !snackbar.isVisible(); }, 5000)) << "it goes by itself";
}

// The snackbar never covers the control with the keyboard focus: a field at the
// bottom of the form, where it lies, puts it at the top; the focus elsewhere, or
// the field scrolled away from under it, brings it back to the bottom.
TEST_F(HomePageTest, theSnackbarStandsClearOfTheFocusedField)
{
    HomePage& p = showActivePage({1280, 720});
    Snackbar& snackbar = p.snackbar();
    const auto rectOf = [&](const QWidget* widget) { return QRect(widget->mapTo(&p, QPoint(0, 0)), widget->size()); };
    p.header().saveButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(snackbar.isVisible());
    const QRect bottom = snackbar.geometry();
    EXPECT_EQ(bottom.bottom(), p.height() - 1 - Snackbar::margin);

    // A field of the form that lies under it there.
    TextField* under = nullptr;
    for (TextField* field : p.editor()->findChildren<TextField*>()) {
        if (field->isVisible() && rectOf(field).intersects(bottom)) {
            under = field;
            break;
        }
    }
    ASSERT_NE(under, nullptr) << "no field lies under the snackbar at this size";
    under->setFocus(Qt::MouseFocusReason); // a click: the form does not scroll it away
    QCoreApplication::processEvents();
    ASSERT_TRUE(rectOf(under).intersects(bottom)) << "the field moved away by itself";
    EXPECT_FALSE(snackbar.geometry().intersects(rectOf(under))) << "over the focused field";
    EXPECT_EQ(snackbar.geometry().top(), Snackbar::margin) << "at the top instead";

    p.header().saveButton()->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(snackbar.geometry(), bottom) << "back at the bottom";
}

// A window too low for the header, the list and a usable editor scrolls the page:
// the form shows at least three rows of fields at once, and every control Tab and
// Shift+Tab reach is scrolled wholly into view, in the editor and in the page. A
// tall window does not scroll and fills the editor down to the page's margin.
TEST_F(HomePageTest, lowWindowsScrollThePageSoThatTheFocusedFieldShowsWhole)
{
    struct Case {
        const char* name;
        QSize size;
        bool scrolls;
    };
    // The screens' sizes less a title bar of 32.
    const Case cases[] = {
        {"the window's minimum size", {720, 560}, true},
        {"a 1024x600 screen", {1024, 568}, true},
        {"a 1400x900 screen at a scale of 1.5", {933, 568}, true},
        {"a tall window", {1280, 820}, false},
        {"a tall narrow window", {720, 1000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HomePage& p = showActivePage(c.size);
        ASSERT_NE(p.editor(), nullptr);
        RuleEditor& editor = *p.editor();
        EXPECT_EQ(p.scrollBar().isVisible(), c.scrolls);
        if (!p.isWideLayout()) {
            EXPECT_EQ(p.ruleList().height(), 240);
        }
        if (!c.scrolls) {
            EXPECT_EQ(editor.geometry().bottom(), c.size.height() - 1 - 20);
        }

        // From the list on, through the form and back.
        p.ruleList().view().setFocus(Qt::TabFocusReason);
        QStringList forth;
        QStringList back;
        for (const auto& [key, visited] : {std::pair{Qt::Key_Tab, &forth}, std::pair{Qt::Key_Backtab, &back}}) {
            for (int step = 0; step < 40; ++step) {
                QTest::keyClick(QApplication::focusWidget(), key);
                QWidget* control = focusedControl();
                ASSERT_NE(control, nullptr);
                if (!editor.isAncestorOf(control))
                    break; // out of the form again
                SCOPED_TRACE(control->objectName().toStdString());
                EXPECT_TRUE(whollyShown(*control)) << "in the window at " << inWindow(*control).y() << "+"
                                                   << control->height();
                // The name of the rule being edited stays in sight whatever the
                // form shows.
                const auto* heading = editor.findChild<QWidget*>(QStringLiteral("ruleHeading"));
                ASSERT_NE(heading, nullptr);
                EXPECT_TRUE(whollyShown(*heading)) << "the rule's name went out of sight";
                if (control->objectName() == "Name") {
                    // The rows of fields the window shows whole.
                    QSet<int> rows;
                    for (const TextField* field : editor.findChildren<TextField*>()) {
                        if (whollyShown(*field))
                            rows.insert(inWindow(*field).top());
                    }
                    EXPECT_GE(rows.size(), 3);
                }
                visited->append(control->objectName());
            }
        }
        EXPECT_TRUE(forth.contains("Stdout regex")) << forth.join(", ").toStdString();
        EXPECT_TRUE(back.contains("Name")) << back.join(", ").toStdString();

        // A new source port gives the rule a new identity, and undoing it the old
        // one again: each time a new editor takes the focused field over, in view.
        editor.field("Source port")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_1);
        ASSERT_NE(p.editor(), &editor);
        EXPECT_EQ(focusedControl(), p.editor()->field("Source port"));
        EXPECT_TRUE(whollyShown(*p.editor()->field("Source port")));
        const RuleEditor* typedIn = p.editor();
        p.editor()->field("Health URL")->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(whollyShown(*p.editor()->field("Health URL"))) << "focus given without Tab";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        ASSERT_NE(p.editor(), typedIn);
        EXPECT_EQ(focusedControl(), p.editor()->field("Health URL"));
        EXPECT_TRUE(whollyShown(*p.editor()->field("Health URL")));

        if (c.scrolls) {
            // A wheel turned over a part that does not scroll itself (the header) reaches
            // the page, and scrolls it.
            QScrollBar& bar = p.scrollBar();
            bar.setValue(0);
            const QPoint at = p.header().geometry().center();
            QWheelEvent wheel(at, p.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(&p, &wheel);
            EXPECT_GT(bar.value(), 0);
            EXPECT_LT(p.header().y(), 20);
        }
        page.reset();
    }
}

// Ctrl+N and "Add rule" give the new rule's name the keyboard, selected, so that
// typing names the rule; the page scrolls the name into view.
TEST_F(HomePageTest, anAddedRulesNameTakesTheFocusSelected)
{
    struct Case {
        const char* name;
        std::function<void(HomePage&)> add;
    };
    const Case cases[] = {
        {"Ctrl+N", [](HomePage&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier); }},
        {"Add rule", [](HomePage& p) { QTest::mouseClick(p.header().addRuleButton(), Qt::LeftButton); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HomePage& p = showActivePage({720, 560});
        p.ruleList().view().setFocus();
        c.add(p);
        ASSERT_EQ(p.state().config()->rules.size(), 3u);
        ASSERT_NE(p.editor(), nullptr);
        TextField* name = p.editor()->field("Name");
        EXPECT_EQ(focusedControl(), name);
        EXPECT_TRUE(whollyShown(*name));
        auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->selectedText(), "New rule");
        QTest::keyClicks(line, "web");
        EXPECT_EQ(p.state().selectedRule()->name, "web");
        page.reset();
    }
}

// Closing the window (Ctrl+Q, Ctrl+W, from a text field too, or the window's own
// close) asks only when edits would be lost, by value, and then does what the
// answer says: Cancel keeps the window and the edits, Close without saving closes
// and writes nothing, Save closes once the save has written the edits, and stays
// with the error and the edits when it failed.
TEST_F(HomePageTest, closingAsksOnlyWhenEditsWouldBeLostAndDoesWhatTheAnswerSays)
{
    const test::ScopedEnv home("HOME", "/home/test");
    using Setup = std::function<void(HomePage&)>;
    const auto typeInName = [](const QString& keys) {
        return [keys](HomePage& p) {
            p.editor()->field("Name")->setFocus();
            QTest::keyClicks(QApplication::focusWidget(), keys);
        };
    };
    const Setup nothing = [](HomePage&) {};
    struct Case {
        const char* name;
        Setup edit;
        CloseAnswer answer;
        std::optional<QString> question; // none: closes without asking
        bool closes;
        int saves;
        bool saveFails = false;
        bool neverLoaded = false;
    };
    const QString oneRule = QStringLiteral("Your edits to 1 rule are not saved in ~/.config/wendrel/config.yaml.");
    const Case cases[] = {
        {"no edits", nothing, CloseAnswer::cancel, std::nullopt, true, 0},
        {"an edit, cancelled", typeInName("x"), CloseAnswer::cancel, oneRule, false, 0},
        {"an edit, closed without saving", typeInName("x"), CloseAnswer::closeWithoutSaving, oneRule, true, 0},
        {"an edit, saved", typeInName("x"), CloseAnswer::save, oneRule, true, 1},
        {"an edit whose save fails", typeInName("x"), CloseAnswer::save, oneRule, false, 0, true},
        {"an edit undone",
         [&](HomePage& p) {
             typeInName("x")(p);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
         },
         CloseAnswer::cancel, std::nullopt, true, 0},
        {"a letter typed and deleted again",
         [&](HomePage& p) {
             typeInName("x")(p);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
         },
         CloseAnswer::cancel, std::nullopt, true, 0},
        {"two rules: one removed, one edited",
         [&](HomePage& p) {
             p.state().removeRule(0);
             typeInName("x")(p);
         },
         CloseAnswer::cancel, QStringLiteral("Your edits to 2 rules are not saved in ~/.config/wendrel/config.yaml."),
         false, 0},
        {"the theme and a rule",
         [&](HomePage& p) {
             services->dialogAnswer = AppThemeMode::dark;
             QCoro::waitFor(p.state().openSettings());
             typeInName("x")(p);
         },
         CloseAnswer::cancel,
         QStringLiteral("Your edits to 1 rule and the theme are not saved in ~/.config/wendrel/config.yaml."), false, 0},
        {"nothing ever loaded", nothing, CloseAnswer::cancel, std::nullopt, true, 0, false, true},
        {"nothing ever loaded, and a rule added",
         [](HomePage& p) { p.state().addRule(); },
         CloseAnswer::cancel, QStringLiteral("Your edits are not saved in ~/.config/wendrel/config.yaml."), false, 0,
         false, true},
    };
    using Close = std::function<void(HomePage&)>;
    const std::pair<const char*, Close> ways[] = {
        {"Ctrl+Q", [](HomePage&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier); }},
        {"Ctrl+W", [](HomePage&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier); }},
        {"the window's close", [](HomePage& p) { p.window()->close(); }},
    };
    for (const auto& [way, close] : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way) + ", " + c.name);
            services = std::make_shared<FakeHomeServices>();
            services->fileContent = configWithRules({"a", "b"});
            if (c.neverLoaded)
                services->fileContent = std::unexpected(ConfigError{.kind = ConfigError::Kind::yaml, .message = "bad"});
            services->closeAnswer = c.answer;
            if (c.saveFails)
                services->saveFailure = ConfigError{.kind = ConfigError::Kind::fileSystem, .message = "Disk full"};
            HomePage& p = showActivePage({1280, 820});
            if (p.editor())
                p.editor()->field("Name")->setFocus();
            c.edit(p);
            const std::optional<WendrelConfig> edited = p.state().config();
            close(p);
            // The answer and the save come back through the event loop.
            if (c.closes)
                static_cast<void>(QTest::qWaitFor([&] { return !p.isVisible(); }));
            else
                static_cast<void>(QTest::qWaitFor([&] { return !services->closeQuestions.empty() && !p.state().saving(); }));

            EXPECT_EQ(services->closeQuestions.empty(), !c.question.has_value());
            if (c.question) {
                EXPECT_EQ(services->closeQuestions, std::vector<QString>{*c.question});
            }
            EXPECT_EQ(p.isVisible(), !c.closes);
            EXPECT_EQ(count("save"), c.saves + (c.saveFails ? 1 : 0));
            if (c.saves > 0) {
                ASSERT_EQ(services->saved.size(), 1u);
                EXPECT_EQ(services->saved[0], *edited) << "the save wrote the edits";
            }
            if (!c.closes) {
                EXPECT_EQ(p.state().config(), edited) << "every edit is kept";
            }
            if (c.saveFails) {
                EXPECT_EQ(p.state().error(), std::optional<std::string>("Disk full"));
            }
            page.reset();
        }
    }
}

// A close asked while a save runs waits for it, and asks only if edits remain:
// none after the save succeeds (the window closes at once), the edits when it fails.
TEST_F(HomePageTest, aCloseAskedDuringASaveWaitsForItAndAsksOnlyIfEditsRemain)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the save fails" : "the save succeeds");
        services = std::make_shared<FakeHomeServices>();
        services->fileContent = configWithRules({"a", "b"});
        services->closeAnswer = CloseAnswer::cancel;
        if (fails)
            services->saveFailure = ConfigError{.kind = ConfigError::Kind::fileSystem, .message = "Disk full"};
        HomePage& p = showActivePage({1280, 820});
        p.editor()->field("Name")->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), "x");
        Gate saving;
        services->nextSaveGate = &saving;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(p.state().saving());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
        QCoreApplication::processEvents();
        EXPECT_TRUE(p.isVisible()) << "the save finishes first";
        EXPECT_TRUE(services->closeQuestions.empty());

        saving.open();
        static_cast<void>(QTest::qWaitFor([&] { return !p.isVisible() || !services->closeQuestions.empty(); }));
        EXPECT_EQ(p.isVisible(), fails);
        EXPECT_EQ(services->closeQuestions.size(), fails ? 1u : 0u);
        page.reset();
    }
}

// A rule deleted from the list, with Delete or its card's button, is named as it
// goes; the card that becomes current is told next, as the list's focus.
TEST_F(HomePageTest, aRuleDeletedFromTheListIsNamedAsItGoes)
{
    HomePage& p = showActivePage({1280, 820});
    RuleListView& list = p.ruleList().view();
    list.setFocus(Qt::TabFocusReason);
    list.setCurrentIndex(list.model()->index(1, 0));
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(p.header().announcer()->text(), QStringLiteral("Removed rule b."));
    EXPECT_EQ(p.state().config()->rules.size(), 1u);
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(p.state().config()->rules.size(), 1u) << "the last rule stays";
    EXPECT_EQ(p.header().announcer()->text(), QStringLiteral("Removed rule b.")) << "and nothing is said of it";
}

// Undo and redo, reached by keys a screen reader does not hear, say what they took
// back or brought again, then where the focus is.
TEST_F(HomePageTest, undoAndRedoSayWhatTheyTookBackOrBroughtAgain)
{
    using Step = std::function<void(HomePage&)>;
    const Step typeName = [](HomePage& p) {
        p.editor()->field("Name")->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), "x");
    };
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        return [k, modifiers](HomePage&) { QTest::keyClick(QApplication::focusWidget(), k, modifiers); };
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QString said; // its start; the focus follows
    };
    const Case cases[] = {
        {"an edit of a field, by its label", {typeName, key(Qt::Key_Z)}, "Undid: edit of Name. "},
        {"an edit of the readiness type",
         {[](HomePage& p) {
              PortRule rule = *p.state().selectedRule();
              rule.readiness.type = ReadinessType::stdoutRegex;
              p.state().updateSelectedRule(rule);
          },
          key(Qt::Key_Z)},
         "Undid: edit of Readiness check. "},
        {"an edit of the health URL",
         {[](HomePage& p) {
              p.editor()->field("Health URL")->setFocus();
              QTest::keyClicks(QApplication::focusWidget(), "x");
          },
          key(Qt::Key_Z)},
         "Undid: edit of Health URL. "},
        {"an edit brought again", {typeName, key(Qt::Key_Z), key(Qt::Key_Y)}, "Redid: edit of Name. "},
        {"a removal, by the rule's name", {[](HomePage& p) { p.state().removeRule(1); }, key(Qt::Key_Z)},
         "Undid: removal of rule b. "},
        {"an addition", {[](HomePage& p) { p.state().addRule(); }, key(Qt::Key_Z)},
         "Undid: addition of rule New rule. "},
        {"a refresh that replaced edits",
         {typeName, [](HomePage& p) { QCoro::waitFor(p.state().load()); }, key(Qt::Key_Z)}, "Undid: refresh. "},
        {"the theme",
         {[&](HomePage& p) {
              services->dialogAnswer = AppThemeMode::dark;
              QCoro::waitFor(p.state().openSettings());
          },
          key(Qt::Key_Z)},
         "Undid: change of the theme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services = std::make_shared<FakeHomeServices>();
        services->fileContent = configWithRules({"a", "b"});
        HomePage& p = showActivePage({1280, 820});
        for (const Step& step : c.steps)
            step(p);
        const QString said = p.header().announcer()->text();
        EXPECT_TRUE(said.startsWith(c.said)) << said.toStdString();
        page.reset();
    }
}

namespace {

// The application's own settings dialog in place of the fake's answer; the answers
// it gave, as the page received them.
class RealDialogServices : public FakeHomeServices {
public:
    QCoro::Task<std::optional<AppThemeMode>> chooseThemeMode(AppThemeMode initial, QWidget* parent) override
    {
        auto asking = SettingsDialog::ask(initial, parent);
        answers.push_back(co_await asking);
        co_return answers.back();
    }

    std::vector<std::optional<AppThemeMode>> answers;
};

} // namespace

// Closing the window with the dialog open destroys it with the page: the page's
// wait for it ends, and nothing it held (the services, a copy of the
// configuration) is kept.
TEST_F(HomePageTest, closingThePageWithTheSettingsDialogOpenEndsItsWait)
{
    auto real = std::make_shared<RealDialogServices>();
    real->fileContent = configWithRules({"a", "b"});
    page = std::make_unique<HomePage>(real);
    page->resize(1280, 820);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QTest::mouseClick(page->header().settingsButton(), Qt::LeftButton);
    ASSERT_NE(page->findChild<SettingsDialog*>(), nullptr);

    page.reset();
    EXPECT_EQ(real->answers, std::vector<std::optional<AppThemeMode>>{std::nullopt});
    EXPECT_EQ(real.use_count(), 1) << "a wait still holds the services";
}

namespace {

// Records the regions of `widget` painted while it lives.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

} // namespace

// The daemon's state changes by itself: a refresh redraws the card whose line
// changed and the chips, says what changed of the selected rule once, and leaves
// the rest of the window, and what the user is doing in it, as it was.
TEST_F(HomePageTest, aStatusRefreshRedrawsOnlyWhatChangedAndLeavesTheUserWhereTheyWere)
{
    services->fileContent = configWithRules({"a", "b", "c", "d", "e"});
    services->daemon = test::statusWith({{1, "idle"}, {2, "idle"}, {3, "idle"}, {4, "idle"}, {5, "idle"}});
    HomePage& p = showActivePage({1280, 820});
    p.state().select(1);
    TextField* name = p.editor()->field("Name");
    name->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(QApplication::focusWidget(), "xyz");
    name->setCaret({.position = 2, .anchor = 4});
    DropDown* readiness = p.editor()->readinessDropDown();
    readiness->showPopup();
    ASSERT_TRUE(readiness->popup() && readiness->popup()->isVisible());
    QTest::qWait(50); // painted as it stands

    RuleEditor* editor = p.editor();
    QWidget* focused = QApplication::focusWidget();
    const TextField::Caret caret = name->caret();
    std::vector<QRect> chips;
    for (const StatusChip* chip : editor->findChildren<StatusChip*>())
        chips.push_back(inWindow(*chip));
    RuleListView& list = p.ruleList().view();
    const bool couldUndo = p.state().canUndo();

    PaintRecorder listPaints(list.viewport());
    RuleStatus running = test::statusWith({{2, "running"}}).rules[0];
    running.processRunning = true;
    running.pid = 4242;
    DaemonStatus changed = *services->daemon;
    changed.rules = changed.rules.replaced(1, running);
    services->daemon = changed;
    QCoro::waitFor(p.state().refreshStatus());
    QTest::qWait(50);

    EXPECT_EQ(list.model()->index(1, 0).data(RuleListModel::StatusLineRole).toString(), "running");
    EXPECT_TRUE(listPaints.painted.subtracted(list.visualRect(list.model()->index(1, 0))).isEmpty())
        << "only the changed card is painted again";
    // What assistive technology is told of the cards follows the rows the model
    // tells of, as the list's own tests show.
    EXPECT_EQ(editor->findChild<StatusChip*>("chip_process")->text(), "process: running");
    EXPECT_EQ(editor->findChild<StatusChip*>("chip_pid")->text(), "pid: 4242");
    std::vector<QRect> chipsNow;
    for (const StatusChip* chip : editor->findChildren<StatusChip*>())
        chipsNow.push_back(inWindow(*chip));
    EXPECT_EQ(chipsNow, chips) << "the chips change their text in place";
    EXPECT_EQ(p.header().announcer()->text(), "bxyz: process running");

    EXPECT_EQ(p.editor(), editor);
    EXPECT_EQ(QApplication::focusWidget(), focused);
    EXPECT_EQ(name->text(), "bxyz");
    EXPECT_EQ(name->caret(), caret);
    EXPECT_TRUE(readiness->popup() && readiness->popup()->isVisible()) << "the open drop-down stays open";
    EXPECT_EQ(p.state().canUndo(), couldUndo);
    QTest::keyClick(readiness->popup(), Qt::Key_Escape);
    QTest::qWait(50); // the menu's closing ends
    name->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(p.state().selectedRule()->name, "b") << "undo still takes back the typing";
}

// While the window is shown the page asks for the status on its own, one request
// at a time, and not at all while the window is minimised, hidden or another
// window is active for long.
TEST_F(HomePageTest, theStatusIsAskedForWhileTheWindowIsInViewOneRequestAtATime)
{
    HomePage& p = showActivePage({1280, 820});
    // Short intervals, and one long enough that an inactive window is never asked.
    p.statusPolling().setIntervals({.active = std::chrono::milliseconds(30), .inactive = std::chrono::minutes(10)});
    const auto asked = [&] { return count("status"); };
    const auto asksAgain = [&] {
        const int before = asked();
        return QTest::qWaitFor([&] { return asked() >= before + 2; }, 5000);
    };
    const auto asksNothingFor = [&](std::chrono::milliseconds time) {
        const int before = asked();
        QTest::qWait(static_cast<int>(time.count()));
        return asked() == before;
    };
    EXPECT_TRUE(asksAgain()) << "active";

    Gate daemonAnswers;
    services->nextStatusGate = &daemonAnswers;
    ASSERT_TRUE(QTest::qWaitFor([&] { return services->nextStatusGate == nullptr; }, 5000));
    EXPECT_TRUE(asksNothingFor(std::chrono::milliseconds(300))) << "while a request waits for its answer";
    daemonAnswers.open();
    EXPECT_TRUE(asksAgain()) << "once it has its answer";

    p.window()->showMinimized();
    QTest::qWait(50); // a request under way ends
    EXPECT_TRUE(asksNothingFor(std::chrono::milliseconds(300))) << "minimised";
    p.window()->showNormal();
    QApplication::setActiveWindow(&p);
    EXPECT_TRUE(asksAgain()) << "shown again";

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::qWait(50);
    EXPECT_TRUE(asksNothingFor(std::chrono::milliseconds(300))) << "another window active";
    QApplication::setActiveWindow(&p);
    EXPECT_TRUE(asksAgain()) << "active again";

    p.hide();
    QTest::qWait(50);
    EXPECT_TRUE(asksNothingFor(std::chrono::milliseconds(300))) << "hidden";
    p.show();
    QApplication::setActiveWindow(&p);
    EXPECT_TRUE(asksAgain()) << "shown";
}

namespace {

std::vector<std::string> cardNames(HomePage& p)
{
    std::vector<std::string> names;
    const QAbstractItemModel* model = p.ruleList().view().model();
    for (int row = 0; row < model->rowCount(); ++row)
        names.push_back(model->index(row, 0).data(RuleListModel::NameRole).toString().toStdString());
    return names;
}

} // namespace

// Ctrl+F from anywhere puts the keyboard in "Find rules"; the list shows what it
// finds, the editor keeps the selected rule, Down and Enter reach the cards found,
// Escape brings the whole list back, and the search outlives what changes the
// rules, a rule just added shown beside what it finds.
TEST_F(HomePageTest, findRulesFiltersTheListAndTheKeysGoFromTheFieldToTheCardsAndBack)
{
    services->fileContent = configWithRules({"alpha", "beta", "gamma", "delta"});
    HomePage& p = showActivePage({1280, 820});
    RuleListPanel& panel = p.ruleList();
    TextField& find = panel.searchField();
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    EXPECT_FALSE(find.isVisible()) << "closed, the panel holds the cards alone";
    const QRect cardsClosed = panel.view().geometry();

    p.editor()->field("Name")->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(find.isVisible());
    EXPECT_TRUE(find.isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&find)->text(QAccessible::Name), "Find rules");
    QTest::keyClicks(QApplication::focusWidget(), "TA");
    EXPECT_EQ(cardNames(p), (std::vector<std::string>{"beta", "delta"}));
    EXPECT_EQ(find.caret(), (TextField::Caret{.position = 2, .anchor = 2})) << "typing goes on where it was";
    EXPECT_EQ(panel.matchCountText(), "2 of 4 rules");
    EXPECT_EQ(p.editor()->rule().name, "alpha") << "the selection does not change by itself";
    auto* heard = panel.findChild<Announcer*>();
    ASSERT_NE(heard, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard->text() == "2 of 4 rules"; }, 3000)) << "said once typing pauses";

    press(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), &panel.view());
    EXPECT_EQ(p.state().selectedIndex(), 1) << "the first card found, beta, has the keyboard";
    press(Qt::Key_Escape);
    EXPECT_FALSE(find.isVisible());
    EXPECT_EQ(cardNames(p), (std::vector<std::string>{"alpha", "beta", "gamma", "delta"}));
    EXPECT_EQ(p.state().selectedIndex(), 1);

    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(find.text().isEmpty()) << "a closed search starts anew";
    QTest::keyClicks(QApplication::focusWidget(), "delta");
    press(Qt::Key_Return);
    EXPECT_EQ(p.state().selectedIndex(), 3);
    press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(cardNames(p), (std::vector<std::string>{"delta", "New rule"})) << "what was just added shows";
    EXPECT_EQ(panel.matchCountText(), "2 of 5 rules");
    QCoro::waitFor(p.state().load());
    EXPECT_EQ(cardNames(p), std::vector<std::string>{"delta"}) << "a refresh is searched as well";
    p.state().undo();
    EXPECT_EQ(cardNames(p), std::vector<std::string>{"delta"}) << "and what undo brings back";

    find.setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Escape);
    EXPECT_FALSE(find.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), &panel.view()) << "the keyboard leaves the closed field for the list";
    EXPECT_EQ(cardNames(p).size(), 5u);
    QCoreApplication::processEvents(); // laid out again
    EXPECT_EQ(panel.view().geometry(), cardsClosed) << "closed again, the cards are where they were";
}
