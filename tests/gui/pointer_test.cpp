// The page driven by a person's pointer: presses, moves, releases and wheel turns
// sent through the X server (XTEST) to the page in a real window, on an X server
// this test starts itself, over the controls where the page draws them; then the
// state a user would see change is checked on the page.
#include "fake_home_services.h"
#include "loopback_http_server.h"
#include "x11_client.h"
#include "xvfb.h"

#include "controls/button.h"
#include "controls/drop_down.h"
#include "controls/drop_down_popup.h"
#include "controls/icon_button.h"
#include "controls/segmented_button.h"
#include "controls/snackbar.h"
#include "controls/text_field.h"
#include "home/header.h"
#include "home/home_page.h"
#include "home/rule_editor.h"
#include "home/rule_list.h"
#include "home/settings_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

using namespace wendrel;
using namespace wendrel::gui;
using namespace std::chrono_literals;
using wendrel::test::processEventsUntil;

namespace {

// Set by main once the X server has started and before RUN_ALL_TESTS; SetUp reads it to connect
// the client.
std::string display; // the X server's, for the client that sends the input

// Turns a client step into something ASSERT_TRUE can test and print. The stream operator binds
// tighter than the conditional, so the error text joins the failure alone, and error() is not read
// when the step succeeded, which would be undefined.
testing::AssertionResult done(const std::expected<void, std::string>& step)
{
    return step ? testing::AssertionSuccess() : testing::AssertionFailure() << step.error();
}

// The application's own settings dialog in place of the fake's answer.
class RealDialogServices : public test::FakeHomeServices {
public:
    // Hands back the real dialog's own task, so the page awaits the answer a click gives. The
    // Settings rows then find that dialog among the page's children.
    QCoro::Task<std::optional<AppThemeMode>> chooseThemeMode(AppThemeMode initial, QWidget* parent) override
    {
        return SettingsDialog::ask(initial, parent);
    }
};

// The page in a window of its own, active, and a client that moves the pointer.
class PointerTest : public testing::Test {
protected:
    // A fatal failure here, or within open, makes googletest skip the test body; TearDown still
    // runs.
    void SetUp() override
    {
        auto client = test::X11Client::connect(display);
        ASSERT_TRUE(client.has_value()) << client.error();
        x11 = std::move(*client);
        open(3);
    }

    // Left to the destructor, the members would go in reverse order and x11 would close before the
    // page. Resetting here takes the window down while the client is still connected.
    void TearDown() override { page.reset(); }

    // A new page with `rules` rules, at `size`, in place of the one before.
    void open(int rules, QSize size = {1280, 820})
    {
        // The old page goes first, so two pages don't exist at once and clicks can't land on the
        // wrong window. Pointers into the old page are dead from here on.
        page.reset();
        // New services for each page start their records afresh. The Refresh row depends on it: it
        // expects two loads, one from opening the page and one from the click.
        services = std::make_shared<RealDialogServices>();
        std::vector<std::string> names;
        // Names count from 1 while indexes count from 0, so the rule at index 1 is "rule 2", as
        // the card rows expect.
        for (int i = 1; i <= rules; ++i)
            names.push_back("rule " + std::to_string(i));
        // The content has to be in place before the page exists, since the page gets its rules
        // from these services.
        services->fileContent = test::configWithRules(names);
        page = std::make_unique<HomePage>(services);
        page->resize(size);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // The editor is null until the rules have arrived. Waiting here lets the tests use
        // page->editor() straight away.
        ASSERT_TRUE(processEventsUntil([&] { return page->editor() != nullptr; }, 10s));
        // Under the xcb platform winId is the X11 window's id, which the client needs to aim its
        // input. It belongs to this page and is read anew for each one.
        window = static_cast<std::uint32_t>(page->winId());
        // The window takes the keyboard as a user's click gives it.
        ASSERT_TRUE(done(x11->click(window, QPoint(4, 4))));
        // Activation comes back from the server as an event, so it is waited for.
        ASSERT_TRUE(processEventsUntil([&] { return page->isActiveWindow(); }, 10s));
    }

    // The centre of `widget`, or `local` in it, in the window.
    QPoint at(const QWidget* widget, std::optional<QPoint> local = std::nullopt) const
    {
        // mapTo needs the page to be an ancestor of the widget. As the page is itself the
        // top-level window, its coordinates are also the ones the client takes.
        return widget->mapTo(page.get(), local.value_or(widget->rect().center()));
    }

    // Lets the page handle what the server sent it, until `condition` holds.
    static bool settle(const std::function<bool()>& condition = [] { return false; },
                       std::chrono::milliseconds timeout = 300ms)
    {
        // The default condition is never true, so a bare settle() handles events for the whole 300
        // ms and its result means nothing. With a real condition the result tells whether it came
        // to hold in time.
        return processEventsUntil(condition, timeout);
    }

    // Looks the field up in the current editor on each call; the reference must not be kept across
    // open().
    TextField& field(const char* label) const
    {
        TextField* found = page->editor()->field(QString::fromUtf8(label));
        EXPECT_NE(found, nullptr) << label;
        return *found;
    }

    // Shared with the page, so a test can set what the services answer and read back what the page
    // asked of them.
    std::shared_ptr<RealDialogServices> services;
    std::unique_ptr<HomePage> page;
    std::unique_ptr<test::X11Client> x11;
    std::uint32_t window = 0;
};

// A middle click pastes the primary selection, X11's other clipboard, where it
// lands; with nothing selected anywhere it does nothing, in one line or many.
TEST_F(PointerTest, aMiddleClickPastesWhatIsSelectedAndNothingWhenNothingIs)
{
    const char* args = "Args (newline separated)";
    struct Case {
        const char* name;
        const char* target;
        bool selectFirst; // the word "python3" in Command, selected with a double click
        const char* expected; // in the target; nullptr: as it was
    };
    // The four cases run on one page, and what one pastes is still there for the next. That is why
    // each compares with the text it finds rather than with a fixed one.
    const Case cases[] = {
        {"into Args, nothing selected", args, false, nullptr},
        {"into Name, nothing selected", "Name", false, nullptr},
        {"into Args, a word selected", args, true, "python3"},
        {"into Name, a word selected", "Name", true, "python3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also drops the selection an earlier case made; without this, "python3" would outlive its
        // case.
        ASSERT_TRUE(done(x11->clearPrimarySelection()));
        // Lets Qt hear that the selection has gone before the middle click asks for it.
        settle();
        if (c.selectFirst) {
            TextField& command = field("Command");
            // 12 pixels from the left edge at half height falls inside the first word of the
            // field.
            const QPoint word = at(command.editor(), QPoint(12, command.editor()->height() / 2));
            // Nothing is awaited between the two clicks: they must fall within the double-click
            // interval to select the word.
            ASSERT_TRUE(done(x11->click(window, word)));
            ASSERT_TRUE(done(x11->click(window, word)));
            // Dragging or clicking on before the selection is published would paste nothing, so
            // the test waits until the clipboard's selection holds the word.
            ASSERT_TRUE(settle([&] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == "python3"; },
                               5s));
        }
        TextField& target = field(c.target);
        const QString before = target.text();
        // Past the end of the text, where the caret goes to its end.
        const QPoint end = at(target.editor(), QPoint(target.editor()->width() - 4, target.editor()->height() - 4));
        ASSERT_TRUE(done(x11->click(window, end, test::X11Client::middle)));
        // When nothing should happen there is no change to wait for, so the page gets a fixed time
        // in which a wrong paste would show.
        settle();
        if (c.expected) {
            // The paste joins whatever text the field already held, so the word is looked for
            // within it.
            EXPECT_TRUE(settle([&] { return target.text().contains(QString::fromUtf8(c.expected)); }, 5s))
                << target.text().toStdString();
        } else {
            EXPECT_EQ(target.text(), before);
        }
    }
}

// Every pointer interaction of the page, as a person makes it: the press, any
// move, and the release, over the control where it is drawn. Each row starts from
// a new page and checks what the user sees change.
TEST_F(PointerTest, everyControlDoesWhatThePointerAsksOfIt)
{
    using X = test::X11Client;
    struct Row {
        const char* name;
        int rules;
        QSize size;
        // An ASSERT inside returns from this function and no further, so the loop below checks
        // HasFatalFailure after calling it.
        std::function<void()> act; // also checks what must hold on the way
        // Asked repeatedly for up to five seconds after act, so it must have no side effects and
        // must bear states on the way to the final one.
        std::function<bool()> seen;
    };
    // These helpers look their control up at each call. The rows are built once, while the first
    // page is open, but each runs on a page made later; a pointer kept here would dangle.
    const auto dropDown = [&] { return page->editor()->readinessDropDown(); };
    const auto readiness = [&] { return page->state().selectedRule()->readiness.type; };
    const auto openMenu = [&] {
        ASSERT_TRUE(done(x11->click(window, at(dropDown()))));
        ASSERT_TRUE(settle([&] { return dropDown()->popup() != nullptr; }, 5s)) << "the menu did not open";
        // The popup appears on the press, so finding it is not enough: the release may still be on
        // its way, and the check below must come after it.
        settle(); // a click opens it and leaves it open
        ASSERT_NE(dropDown()->popup(), nullptr) << "the click's release closed the menu";
    };
    // Valid while the menu is open, since popup() is null otherwise. The menu is a descendant of
    // the page, so its items are reached through the page's own window.
    const auto item = [&](int index) {
        DropDownPopup* menu = dropDown()->popup();
        return menu->mapTo(page.get(), menu->itemRect(index).center());
    };
    const auto listBar = [&] { return page->ruleList().view().verticalScrollBar(); };
    const auto formBar = [&] { return page->editor()->findChild<QScrollArea*>()->verticalScrollBar(); };
    // Null once the dialog is gone, which is how the rows below see that it closed.
    const auto settings = [&] { return page->findChild<SettingsDialog*>(); };
    const auto openSettings = [&] {
        ASSERT_TRUE(done(x11->click(window, at(page->header().settingsButton()))));
        ASSERT_TRUE(settle([&] { return settings() && settings()->isVisible(); }, 5s)) << "no settings dialog";
    };
    // Reads the page's configuration, not the dialog's choice, so a segment clicked but not
    // applied doesn't show here.
    const auto theme = [&] { return page->state().config()->settings.themeMode; };
    const Row rows[] = {
        {"the drop-down: a click opens it, a click on an item chooses it", 3, {1280, 820},
         [&] {
             openMenu();
             ASSERT_TRUE(done(x11->click(window, item(1))));
         },
         [&] { return !dropDown()->popup() && readiness() == ReadinessType::stdoutRegex; }},
        {"the drop-down: the other item, back again", 3, {1280, 820},
         [&] {
             openMenu();
             ASSERT_TRUE(done(x11->click(window, item(1))));
             settle([&] { return readiness() == ReadinessType::stdoutRegex; }, 5s);
             openMenu();
             ASSERT_TRUE(done(x11->click(window, item(0))));
         },
         [&] { return !dropDown()->popup() && readiness() == ReadinessType::healthUrl; }},
        {"the drop-down: pressed, dragged to an item and released there", 3, {1280, 820},
         [&] {
             const QPoint from = at(dropDown());
             ASSERT_TRUE(done(x11->moveTo(window, from)));
             ASSERT_TRUE(done(x11->press(X::left)));
             ASSERT_TRUE(settle([&] { return dropDown()->popup() != nullptr; }, 5s)) << "the press did not open it";
             // Can be worked out once the press has opened the menu, not before.
             const QPoint to = item(1);
             for (int step = 1; step <= 8; ++step) {
                 // Multiplying before dividing makes the last step land exactly on the item. Over
                 // 100 pixels, step 1 moves 12.5, rounded to 13, and step 8 gives 800 / 8 = 100;
                 // dividing first would end at 8 times 13 = 104.
                 ASSERT_TRUE(done(x11->moveTo(window, from + (to - from) * step / 8)));
                 // Gives the page time to handle each move, so it sees a drag and not one jump.
                 settle([] { return false; }, 20ms);
             }
             ASSERT_TRUE(done(x11->release(X::left)));
         },
         [&] { return !dropDown()->popup() && readiness() == ReadinessType::stdoutRegex; }},
        {"the drop-down: a click outside closes it unchanged", 3, {1280, 820},
         [&] {
             openMenu();
             ASSERT_TRUE(done(x11->click(window, QPoint(4, 4))));
         },
         [&] { return !dropDown()->popup() && readiness() == ReadinessType::healthUrl; }},
        {"a click on a card selects its rule", 3, {1280, 820},
         [&] {
             RuleListView& list = page->ruleList().view();
             // Card rectangles are in the viewport's coordinates, so they are mapped from the
             // viewport and not from the list view around it.
             ASSERT_TRUE(done(x11->click(window, list.viewport()->mapTo(page.get(), list.cardRectOf(1).center()))));
         },
         [&] { return page->state().selectedIndex() == 1 && page->editor()->field("Name")->text() == "rule 2"; }},
        {"a click on a card's delete button removes its rule", 3, {1280, 820},
         [&] {
             RuleListView& list = page->ruleList().view();
             ASSERT_TRUE(
                 done(x11->click(window, list.viewport()->mapTo(page.get(), list.deleteButtonRectOf(0).center()))));
         },
         [&] { return page->state().config()->rules.size() == 2 && page->state().config()->rules[0].name == "rule 2"; }},
        {"Add rule adds one", 3, {1280, 820},
         [&] { ASSERT_TRUE(done(x11->click(window, at(page->header().addRuleButton())))); },
         [&] { return page->state().config()->rules.size() == 4 && page->editor()->field("Name")->text() == "New rule"; }},
        {"Refresh loads the file again", 3, {1280, 820},
         [&] { ASSERT_TRUE(done(x11->click(window, at(page->header().refreshButton())))); },
         [&] { return std::ranges::count(services->calls, "load") == 2; }},
        {"Save config saves", 3, {1280, 820},
         [&] { ASSERT_TRUE(done(x11->click(window, at(page->header().saveButton())))); },
         [&] { return services->saved.size() == 1; }},
        {"Settings: a segment, then Apply", 3, {1280, 820},
         [&] {
             openSettings();
             ASSERT_TRUE(done(x11->click(window, at(settings()->segments()->segment(2)))));
             // The choice must have reached the dialog before Apply is clicked, or the row could
             // apply the old theme.
             ASSERT_TRUE(settle([&] { return settings()->themeMode() == AppThemeMode::dark; }, 5s));
             ASSERT_TRUE(done(x11->click(window, at(settings()->applyButton()))));
         },
         [&] { return !settings() && theme() == AppThemeMode::dark; }},
        {"Settings: a segment, then Cancel", 3, {1280, 820},
         [&] {
             openSettings();
             ASSERT_TRUE(done(x11->click(window, at(settings()->segments()->segment(1)))));
             // Proves that the dialog did take the light theme, so that finding the system theme
             // afterwards shows Cancel dropped it.
             ASSERT_TRUE(settle([&] { return settings()->themeMode() == AppThemeMode::light; }, 5s));
             ASSERT_TRUE(done(x11->click(window, at(settings()->cancelButton()))));
         },
         [&] { return !settings() && theme() == AppThemeMode::system; }},
        {"Settings: a click on the scrim closes them unchanged", 3, {1280, 820},
         [&] {
             openSettings();
             ASSERT_TRUE(done(x11->click(window, at(settings()->segments()->segment(2)))));
             // Near the left edge at half the window's height (820 / 2 = 410), beside the dialog
             // and not on it.
             ASSERT_TRUE(done(x11->click(window, QPoint(20, 410))));
         },
         [&] { return !settings() && theme() == AppThemeMode::system; }},
        {"the snackbar's close button dismisses it", 3, {1280, 820},
         [&] {
             services->saveOutcome.backup = {.path = "/c/config.yaml.bak", .reason = BackupReason::notShown,
                                             .unkept = {}};
             ASSERT_TRUE(done(x11->click(window, at(page->header().saveButton()))));
             ASSERT_TRUE(settle([&] { return page->snackbar().isVisible(); }, 5s)) << "no message";
             // isVisible is already true while the snackbar moves. The button's place is worked
             // out after this wait, when it has come to rest.
             settle([] { return false; }, 400ms); // it slides in
             ASSERT_TRUE(done(x11->click(window, at(page->snackbar().closeButton()))));
         },
         [&] { return !page->snackbar().isVisible(); }},
        {"a click in a field puts the caret under the pointer", 3, {1280, 820},
         [&] {
             auto* line = qobject_cast<QLineEdit*>(field("Command").editor());
             ASSERT_NE(line, nullptr);
             // Just past "pyt" of "python3".
             const QPoint inside(line->fontMetrics().horizontalAdvance(QStringLiteral("pyt")) + 3, line->height() / 2);
             // Checks the aim before the click: three pixels past the width of "pyt" must still
             // count as position 3, between "t" and "h". If a font breaks that, the row fails here
             // and not as a misplaced caret.
             ASSERT_EQ(line->cursorPositionAt(inside), 3);
             ASSERT_TRUE(done(x11->click(window, at(line, inside))));
         },
         [&] {
             auto* line = qobject_cast<QLineEdit*>(field("Command").editor());
             return line->hasFocus() && line->cursorPosition() == 3 && !line->hasSelectedText();
         }},
        {"the list's scroll bar, dragged", 60, {1280, 820},
         [&] {
             QScrollBar* bar = listBar();
             // Sixty rules are there to overfill the list; without a range the drag could prove
             // nothing.
             ASSERT_GT(bar->maximum(), 0);
             // The list starts at its top, so the handle does too, and 12 pixels down the bar is
             // on it.
             const QPoint handle = at(bar, QPoint(bar->width() / 2, 12));
             ASSERT_TRUE(done(x11->drag(window, handle, handle + QPoint(0, 150))));
         },
         [&] { return listBar()->value() > 0; }},
        {"the page's scroll bar, dragged, in a low window", 3, {1280, 560},
         [&] {
             QScrollBar& bar = page->scrollBar();
             // The window is 560 high here instead of 820, which is what brings the page's own bar
             // out.
             ASSERT_TRUE(bar.isVisible());
             const QPoint handle = at(&bar, QPoint(bar.width() / 2, 12));
             ASSERT_TRUE(done(x11->drag(window, handle, handle + QPoint(0, 200))));
         },
         [&] { return page->scrollBar().value() > 0; }},
        {"the wheel over the list scrolls the list", 60, {1280, 820},
         [&] { ASSERT_TRUE(done(x11->wheel(window, at(&page->ruleList().view()), -3))); },
         [&] { return listBar()->value() > 0; }},
        {"the wheel over the form scrolls the form", 3, {1280, 820},
         [&] {
             ASSERT_GT(formBar()->maximum(), 0) << "the form fits: nothing to scroll";
             // A negative turn scrolls down, the one way a form at its top can move.
             ASSERT_TRUE(done(x11->wheel(window, at(&field("Idle timeout (sec)")), -3)));
         },
         [&] { return formBar()->value() > 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open(row.rules, row.size);
        // The ASSERTs in open leave open alone; without this check the row would act on a page
        // that isn't ready.
        if (HasFatalFailure())
            return;
        row.act();
        if (HasFatalFailure())
            return;
        // An EXPECT, so a row whose result is wrong doesn't keep the later rows from running,
        // while a fatal failure above ends the test.
        EXPECT_TRUE(settle(row.seen, 5s));
    }
}

} // namespace

// What system libraries loaded by Qt's xcb platform keep until exit, as
// tests/support/lsan_suppressions.txt lists for the programs the tests start.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    // LeakSanitizer's runtime finds this function by its C name and reads one suppression a line;
    // each leaves out leaks whose stack passes through a matching library.
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no X server.
    std::unique_ptr<wendrel::test::Xvfb> server;
    const bool listing = argc > 1 && std::strncmp(argv[1], "--gtest_list_tests", 18) == 0;
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        // The screen is larger than the biggest window the tests open, 1280 by 820, so the whole
        // page can be on it and within the pointer's reach.
        auto started = wendrel::test::Xvfb::start("1400x900x24");
        if (!started) {
            std::fprintf(stderr, "no X server: %s\n", started.error().c_str());
            return 1;
        }
        // Held by a variable declared before the application, so the server is destroyed after it
        // and Qt can still close its connection properly.
        server = std::move(*started);
        display = server->display();
        // The environment must be complete before QApplication is constructed, as that is when Qt
        // picks its platform plugin and connects.
        qputenv("DISPLAY", QByteArray::fromStdString(display));
        qputenv("QT_QPA_PLATFORM", "xcb");
        // Keeps anything that looks for a Wayland session away from the desktop the test was
        // started from.
        qunsetenv("WAYLAND_DISPLAY");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
