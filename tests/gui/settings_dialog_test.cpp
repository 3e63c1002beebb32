/*
 * Drives the settings dialog with simulated clicks and keys and checks what its caller gets back.
 * Some tests build a dialog directly to read its selection; the others call ask() over a shown
 * page, find the dialog among the page's children, act on it and then wait for the answer. Apply
 * yields the chosen mode, while Cancel, Escape and closing yield nullopt. The last test destroys
 * the page first, so there the answer must be ready without running the event loop.
 */
#include "controls/button.h"
#include "controls/segmented_button.h"
#include "home/settings_dialog.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace wendrel;
using namespace wendrel::gui;

namespace {

// Opens the dialog the way the page does, lets `act` work on it, and returns what
// the dialog gave back.
std::optional<AppThemeMode> askAndAct(AppThemeMode initial, const std::function<void(SettingsDialog&)>& act)
{
    QWidget page;
    page.resize(800, 600);
    page.show();
    // The dialog already exists when ask() hands back its task, so it can be looked up before any
    // events are processed.
    auto asking = SettingsDialog::ask(initial, &page);
    auto* dialog = page.findChild<SettingsDialog*>();
    // The ASSERT_ macros need a function returning void, so a missing dialog is only recorded here
    // and `act` is skipped.
    EXPECT_NE(dialog, nullptr);
    if (dialog) {
        EXPECT_TRUE(dialog->isModal());
        act(*dialog);
    }
    // This runs the event loop until the task ends, so `act` has to close the dialog one way or
    // another.
    return QCoro::waitFor(asking);
}

void choose(SettingsDialog& dialog, int segment)
{
    QTest::mouseClick(dialog.segments()->segment(segment), Qt::LeftButton);
}

} // namespace

TEST(SettingsDialog, opensWithTheModeOfTheConfigurationSelected)
{
    struct Case {
        AppThemeMode mode;
        int segment;
    };
    // These pairs fix the segment order that the indexes in the other tests rely on: 0 system, 1
    // light, 2 dark.
    for (const Case c : {Case{AppThemeMode::system, 0}, Case{AppThemeMode::light, 1}, Case{AppThemeMode::dark, 2}}) {
        SettingsDialog dialog(c.mode);
        EXPECT_EQ(dialog.segments()->selected(), c.segment);
        EXPECT_EQ(dialog.themeMode(), c.mode);
    }
}

TEST(SettingsDialog, returnsTheChoiceOnlyOnApply)
{
    struct Case {
        const char* name;
        AppThemeMode initial;
        std::function<void(SettingsDialog&)> act;
        std::optional<AppThemeMode> result;
    };
    const Case cases[] = {
        {"apply unchanged", AppThemeMode::dark,
         [](SettingsDialog& d) { QTest::mouseClick(d.applyButton(), Qt::LeftButton); }, AppThemeMode::dark},
        {"dark, system, apply", AppThemeMode::light,
         [](SettingsDialog& d) {
             // The last choice must win: starting from light, segment 2 then segment 0 gives
             // system, not dark.
             choose(d, 2);
             choose(d, 0);
             QTest::mouseClick(d.applyButton(), Qt::LeftButton);
         },
         AppThemeMode::system},
        {"light, cancel", AppThemeMode::system,
         [](SettingsDialog& d) {
             choose(d, 1);
             QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
         },
         std::nullopt},
        {"escape", AppThemeMode::system,
         [](SettingsDialog& d) {
             // Moving to dark first means a choice that leaked out on Escape would show up as dark
             // instead of nullopt.
             choose(d, 2);
             QTest::keyClick(&d, Qt::Key_Escape);
         },
         std::nullopt},
        {"closed by the window", AppThemeMode::system,
         [](SettingsDialog& d) {
             choose(d, 2);
             d.close();
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(askAndAct(c.initial, c.act), c.result);
    }
}

TEST(SettingsDialog, choosingTheSelectedSegmentKeepsTheSelection)
{
    SettingsDialog dialog(AppThemeMode::light);
    // Segment 1 is already selected, so this click must not toggle it off and leave no mode
    // chosen.
    choose(dialog, 1);
    EXPECT_EQ(dialog.segments()->selected(), 1);
    EXPECT_EQ(dialog.themeMode(), AppThemeMode::light);
}

TEST(SettingsDialog, opensOverThePageWithTheFocusOnTheSelectedSegment)
{
    QWidget page;
    page.resize(800, 600);
    page.show();
    auto asking = SettingsDialog::ask(AppThemeMode::dark, &page);
    auto* dialog = page.findChild<SettingsDialog*>();
    ASSERT_NE(dialog, nullptr);
    // Lets pending events run before the focus is checked.
    QCoreApplication::processEvents();
    // The dialog is a widget inside the page's window, not a top-level window of its own.
    EXPECT_EQ(dialog->window(), &page);
    EXPECT_TRUE(dialog->segments()->segment(2)->hasFocus());
    // The key goes to the focused segment rather than to the dialog, so Escape has to work from
    // there too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(QCoro::waitFor(asking), std::nullopt);
}

// The window may close with the dialog open, or between its closing and the caller
// hearing of it: the page and the dialog go together, and the wait ends with them.
TEST(SettingsDialog, givesNothingBackWhenItsPageGoesFirst)
{
    struct Case {
        const char* name;
        std::function<void(SettingsDialog&)> act;
    };
    const Case cases[] = {
        {"open", [](SettingsDialog&) {}},
        {"applied, not yet answered", [](SettingsDialog& d) { d.accept(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = std::make_unique<QWidget>();
        page->resize(800, 600);
        page->show();
        auto asking = SettingsDialog::ask(AppThemeMode::dark, page.get());
        auto* dialog = page->findChild<SettingsDialog*>();
        ASSERT_NE(dialog, nullptr);
        c.act(*dialog);
        // Even after accept() the answer must still be pending here, otherwise the second case
        // would not reach the gap it is meant to cover.
        ASSERT_FALSE(asking.isReady());
        // Takes the dialog down with the page. No events run before the next check, so the task
        // must finish during the destruction itself.
        page.reset();
        ASSERT_TRUE(asking.isReady());
        // In the accepted case too the result is nullopt, not the dark mode the dialog held.
        EXPECT_EQ(QCoro::waitFor(asking), std::nullopt);
    }
}
