// The shell: which theme it applies for each theme mode the home page reports, the
// desktop's appearance before the first load and for "system", and the page as its
// only content. The desktop is played by the application palette (no portal).
#include "fake_home_services.h"

#include "home/home_page.h"
#include "home/home_page_state.h"
#include "shell/wendrel_gui_app.h"
#include "theme/theme_context.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

using namespace wendrel;
using namespace wendrel::gui;
using wendrel::test::FakeHomeServices;
using wendrel::test::Gate;

namespace {

QPalette paletteWithWindow(QColor window)
{
    QPalette palette;
    // Without a colour group this sets the role for active, inactive and disabled alike, so the
    // result does not depend on the window's state.
    palette.setColor(QPalette::Window, window);
    return palette;
}

WendrelConfig configWithThemeMode(AppThemeMode mode)
{
    WendrelConfig config = test::configWithRules({"a"});
    config.settings.themeMode = mode;
    return config;
}

// Plays the desktop through the application palette, which is shared by the whole process. The
// constructor saves the palette before it sets a light one, and the destructor puts the saved one
// back so that no test colours the next. Tests fill in `services` first and then call makeApp(),
// because building the app already starts a load.
class WendrelGuiAppTest : public testing::Test {
protected:
    WendrelGuiAppTest() : m_oldPalette(QApplication::palette()) { setDesktop(Brightness::light); }
    ~WendrelGuiAppTest() override { QApplication::setPalette(m_oldPalette); }

    static void setDesktop(Brightness brightness)
    {
        // The two greys differ only in lightness, so it is the lightness of the window colour that
        // stands for the desktop's appearance.
        QApplication::setPalette(paletteWithWindow(brightness == Brightness::dark ? QColor(0x1E, 0x1E, 0x1E)
                                                                                  : QColor(0xF0, 0xF0, 0xF0)));
    }

    // The fixture keeps ownership; the returned reference is good until `app` is reset or
    // replaced.
    WendrelGuiApp& makeApp()
    {
        // A bus that is not connected: the palette alone speaks for the desktop.
        app = std::make_unique<WendrelGuiApp>(services, QDBusConnection(QStringLiteral("no bus")));
        return *app;
    }

    // Reads the theme being headed for, not the one on screen, so the brightness can be checked
    // right after a change without waiting for the animation.
    static Brightness applied(const WendrelGuiApp& a) { return a.themeContext().target().brightness; }

    std::shared_ptr<FakeHomeServices> services = std::make_shared<FakeHomeServices>();
    std::unique_ptr<WendrelGuiApp> app;

private:
    QPalette m_oldPalette;
};

} // namespace

TEST(WendrelGuiApp, lightAndDarkForceTheirThemeAndSystemFollowsTheDesktop)
{
    // The desktop must make no difference under light and dark, and must decide alone under
    // system, so each mode is tried on both desktops.
    struct Case {
        AppThemeMode mode;
        Brightness desktop;
        Brightness expected;
    };
    const Case cases[] = {
        {AppThemeMode::light, Brightness::light, Brightness::light},
        {AppThemeMode::light, Brightness::dark, Brightness::light},
        {AppThemeMode::dark, Brightness::light, Brightness::dark},
        {AppThemeMode::dark, Brightness::dark, Brightness::dark},
        {AppThemeMode::system, Brightness::light, Brightness::light},
        {AppThemeMode::system, Brightness::dark, Brightness::dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(wireName(c.mode)) + " on a " + (c.desktop == Brightness::dark ? "dark" : "light")
                     + " desktop");
        EXPECT_EQ(WendrelGuiApp::brightnessFor(c.mode, c.desktop), c.expected);
    }
}

TEST_F(WendrelGuiAppTest, beforeTheFirstLoadTheThemeFollowsTheDesktopThenTheFilesMode)
{
    // The desktop is dark and the file says light, so the theme before the load and the one after
    // it cannot be mistaken for each other.
    setDesktop(Brightness::dark);
    services->fileContent = configWithThemeMode(AppThemeMode::light);
    Gate reading;
    // Holds the first load until the gate opens. It has to be set before makeApp(), since the load
    // begins during construction.
    services->nextLoadGate = &reading;
    WendrelGuiApp& a = makeApp();
    // The file's light mode is not known yet, so system applies, and on this desktop that means
    // dark.
    EXPECT_EQ(a.themeMode(), AppThemeMode::system);
    EXPECT_EQ(applied(a), Brightness::dark);
    // The first theme is there at once, not animated in from another.
    EXPECT_EQ(a.themeContext().theme().pageBackground, a.themeContext().target().pageBackground);

    // The load completes inside this call: the checks that follow run no events in between.
    reading.open();
    EXPECT_EQ(a.themeMode(), AppThemeMode::light);
    EXPECT_EQ(applied(a), Brightness::light);
}

TEST_F(WendrelGuiAppTest, theFilesModeDecidesAndSystemFollowsTheDesktopWhileRunning)
{
    services->fileContent = configWithThemeMode(AppThemeMode::dark);
    // With no gate set, the load is over by the time this returns, which is why the first step
    // below has nothing to do.
    WendrelGuiApp& a = makeApp();

    // The steps share one app and build on each other: each starts from the mode, file content and
    // desktop that the previous one left, so their order matters.
    struct Step {
        const char* name;
        std::function<void()> act;
        AppThemeMode mode;
        Brightness expected;
    };
    const Step steps[] = {
        {"the file says dark on a light desktop", [] {}, AppThemeMode::dark, Brightness::dark},
        {"the desktop turns dark and light again under a forced mode",
         [] {
             setDesktop(Brightness::dark);
             // Also leaves the desktop light, which is what makes system come out as light in the
             // next step.
             setDesktop(Brightness::light);
         },
         AppThemeMode::dark, Brightness::dark},
        {"a refresh brings system from the file",
         [&] {
             services->fileContent = configWithThemeMode(AppThemeMode::system);
             QCoro::waitFor(a.homePage().state().load());
         },
         AppThemeMode::system, Brightness::light},
        {"the desktop turns dark", [] { setDesktop(Brightness::dark); }, AppThemeMode::system, Brightness::dark},
        {"the desktop turns light", [] { setDesktop(Brightness::light); }, AppThemeMode::system, Brightness::light},
        {"settings applies dark without saving",
         [&] {
             // Stands in for the user's choice in the dialog. The file content still says system,
             // so the next step's load can show that an unsaved choice gives way to the file.
             services->dialogAnswer = AppThemeMode::dark;
             QCoro::waitFor(a.homePage().state().openSettings());
         },
         AppThemeMode::dark, Brightness::dark},
        {"a refresh before saving brings back the file's mode",
         [&] { QCoro::waitFor(a.homePage().state().load()); }, AppThemeMode::system, Brightness::light},
        {"a failed load leaves the mode",
         [&] {
             // Dark is applied again before the load fails. If the failure fell back to system,
             // the light desktop would turn the theme light and the step would notice.
             services->dialogAnswer = AppThemeMode::dark;
             QCoro::waitFor(a.homePage().state().openSettings());
             services->fileContent = std::unexpected(
                 ConfigError{.kind = ConfigError::Kind::format, .message = "Expected YAML map at config root."});
             QCoro::waitFor(a.homePage().state().load());
         },
         AppThemeMode::dark, Brightness::dark},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(a.themeMode(), s.mode);
        EXPECT_EQ(applied(a), s.expected);
    }
}

TEST_F(WendrelGuiAppTest, aChangeOfThemeIsAnimatedToTheNewTheme)
{
    services->fileContent = configWithThemeMode(AppThemeMode::light);
    WendrelGuiApp& a = makeApp();
    ASSERT_EQ(applied(a), Brightness::light);
    // theme() gives the colours shown at this moment and target() those the animation ends on; the
    // two agree except while a change is under way.
    const QColor lightBackground = a.themeContext().theme().pageBackground;

    services->dialogAnswer = AppThemeMode::dark;
    QCoro::waitFor(a.homePage().state().openSettings());
    const QColor darkBackground = a.themeContext().target().pageBackground;
    // The check after this one says something only if the two themes differ in this colour.
    ASSERT_NE(darkBackground, lightBackground);
    // Read before any further wait, so the shown colour must not have arrived at the dark one yet.
    EXPECT_NE(a.themeContext().theme().pageBackground, darkBackground) << "switched without an animation";

    // Runs the event loop so the animation can advance, and gives up after five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.themeContext().theme().pageBackground == darkBackground; }, 5000));
}

TEST_F(WendrelGuiAppTest, theHomePageIsTheOnlyContentAndFillsTheShell)
{
    services->fileContent = configWithThemeMode(AppThemeMode::system);
    WendrelGuiApp& a = makeApp();
    a.resize(1280, 820);
    a.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&a));

    // Only direct children count; the widgets inside the home page are left out.
    const auto children = a.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.front(), &a.homePage());
    EXPECT_EQ(a.homePage().geometry(), a.rect());
    EXPECT_FALSE(a.objectName().isEmpty());
    EXPECT_FALSE(a.accessibleName().isEmpty());
    // The locale is the same whatever the system's own is.
    EXPECT_EQ(a.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST_F(WendrelGuiAppTest, theWindowIsFirstDrawnLoadedUnlessTheLoadTakesLong)
{
    // Builds the app as a child of `window`, whose updates the shell holds back during the first
    // load. The fixture's `app` owns it as well, so each block resets `app` before its window goes
    // out of scope; otherwise the window would delete its child and leave `app` pointing at a
    // destroyed object.
    const auto appIn = [&](QWidget& window) {
        app = std::make_unique<WendrelGuiApp>(services, QDBusConnection(QStringLiteral("no bus")), &window);
        return app.get();
    };
    services->fileContent = configWithThemeMode(AppThemeMode::system);
    {
        SCOPED_TRACE("a quick load");
        QWidget window;
        Gate reading;
        services->nextLoadGate = &reading;
        appIn(window);
        // The load is still held at the gate, so nothing of the window may be painted yet.
        EXPECT_FALSE(window.updatesEnabled());
        reading.open();
        EXPECT_TRUE(window.updatesEnabled());
        app.reset();
    }
    {
        SCOPED_TRACE("a load that finished while the page was being built");
        QWidget window;
        // No gate this time: the load ends during construction, so no later end of a load will
        // come to switch the updates on.
        appIn(window);
        // Confirms the premise of this case, that the configuration is there already.
        ASSERT_TRUE(app->homePage().state().config().has_value());
        EXPECT_TRUE(window.updatesEnabled());
        app.reset();
    }
    {
        SCOPED_TRACE("a failed load");
        services->fileContent = std::unexpected(ConfigError{.kind = ConfigError::Kind::format,
                                                            .message = "Expected YAML map at config root."});
        QWidget window;
        Gate reading;
        services->nextLoadGate = &reading;
        appIn(window);
        reading.open();
        // A failure has to release the window just as a success does, or it would stay blank
        // instead of showing the page.
        EXPECT_TRUE(window.updatesEnabled());
        app.reset();
    }
    {
        SCOPED_TRACE("a load that never ends");
        QWidget window;
        Gate reading;
        services->nextLoadGate = &reading;
        appIn(window);
        // The gate is still closed, so only a time limit can switch the updates on, and it has to
        // do so within five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.updatesEnabled(); }, 5000));
        // Ends the wait, so the load does not outlive the test.
        reading.open();
        app.reset();
    }
}
