// What the header shows beside its texts: each button's key in its tool tip, one
// layout whether or not a save is running, and a shadow in the theme's colour.
#include "fake_home_services.h"

#include "controls/announcer.h"
#include "controls/button.h"
#include "home/header.h"
#include "home/home_page.h"
#include "theme/theme_context.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace wendrel;
using namespace wendrel::gui;
using wendrel::test::configWithRules;
using wendrel::test::FakeHomeServices;
using wendrel::test::Gate;

TEST(Header, eachButtonsToolTipNamesItsActionAndKey)
{
    auto services = std::make_shared<FakeHomeServices>();
    services->fileContent = configWithRules({"a"});
    HomePage page(services);
    Header& header = page.header();
    struct Case {
        Button* button;
        const char* toolTip;
    };
    const Case cases[] = {
        {header.settingsButton(), "Settings (Ctrl+,)"},
        {header.addRuleButton(), "Add rule (Ctrl+N)"},
        {header.refreshButton(), "Refresh (F5)"},
        {header.saveButton(), "Save config (Ctrl+S)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toolTip);
        EXPECT_EQ(c.button->toolTip(), QString::fromLatin1(c.toolTip));
    }
}

// The shadow's colour is a role of the theme, which the light and dark themes fill
// alike: one made for each case shows whether the header takes it, when the theme
// is installed and at each change.
TEST(Header, itsShadowTakesTheColourOfTheCurrentTheme)
{
    auto services = std::make_shared<FakeHomeServices>();
    services->fileContent = configWithRules({"a"});
    QWidget window;
    ThemeContext context;
    const auto themeWithShadow = [](Brightness brightness, QColor shadow) {
        Theme theme = Theme::build(brightness);
        theme.page.headerShadow = shadow;
        return theme;
    };
    struct Case {
        const char* name;
        Theme theme;
    };
    const Case cases[] = {
        {"installed over a light theme", themeWithShadow(Brightness::light, QColor(10, 20, 30, 40))},
        {"changed to a dark theme", themeWithShadow(Brightness::dark, QColor(50, 60, 70, 80))},
        {"changed back", themeWithShadow(Brightness::light, QColor(10, 20, 30, 40))},
    };
    context.setTheme(cases[0].theme, false);
    auto* page = new HomePage(services, &window);
    context.install(&window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.setTheme(c.theme, false);
        ASSERT_TRUE(page->header().shadow().has_value());
        EXPECT_EQ(page->header().shadow()->color, c.theme.page.headerShadow);
    }
}

// "Saving..." is narrower than "Save config": the button keeps its width, so the
// header's texts do not reflow and the page below does not move while saving.
TEST(Header, aSaveMovesNothing)
{
    for (const int width : {1280, 900, 720}) {
        SCOPED_TRACE(width);
        auto services = std::make_shared<FakeHomeServices>();
        services->fileContent = configWithRules({"a"});
        HomePage page(services);
        page.resize(width, 820);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        const QRect header = page.header().geometry();
        const QRect save = page.header().saveButton()->geometry();
        Gate writing;
        services->nextSaveGate = &writing;
        QTest::mouseClick(page.header().saveButton(), Qt::LeftButton);
        ASSERT_EQ(page.header().saveButton()->label(), "Saving...");
        EXPECT_EQ(page.header().geometry(), header);
        EXPECT_EQ(page.header().saveButton()->geometry(), save);
        writing.open();
        EXPECT_EQ(page.header().saveButton()->label(), "Save config");
    }
}

TEST(Header, tellsScreenReadersOfEachNewErrorOnce)
{
    Header header;
    const QString path = "/home/u/.config/wendrel/config.yaml";
    struct Step {
        const char* name;
        bool saving;
        std::optional<QString> error;
        QString announced; // the announcer's message after the step
    };
    const Step steps[] = {
        {"a load error appears", false, "Broken (line 1, column 2)", "Broken (line 1, column 2)"},
        {"a save starts", true, std::nullopt, "Broken (line 1, column 2)"},
        {"the save failed", false, "Permission denied", "Permission denied"},
        {"another save starts", true, std::nullopt, "Permission denied"},
        // The page's snackbar says so, to everyone.
        {"it ended well: nothing new from the header", false, std::nullopt, "Permission denied"},
        {"the same error again: said once", false, "Permission denied", "Permission denied"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        header.present(path, step.saving, step.error);
        EXPECT_EQ(header.announcer()->text(), step.announced);
    }
}
