#include "fake_home_services.h"

#include "controls/button.h"
#include "home/header.h"
#include "home/home_page.h"
#include "home/rule_editor.h"
#include "home/rule_list.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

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
        page->resize(width, height);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return *page;
    }

    int count(const std::string& call) const { return static_cast<int>(std::ranges::count(services->calls, call)); }

    std::shared_ptr<FakeHomeServices> services = std::make_shared<FakeHomeServices>();
    std::unique_ptr<HomePage> page;
};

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
    EXPECT_EQ(save->text(), "Saving...");
    EXPECT_FALSE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::keyClick(&p, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(count("save"), 1) << "no second save while one runs";
    EXPECT_TRUE(p.header().refreshButton()->isEnabled());
    writing.open();
    EXPECT_EQ(save->text(), "Save config");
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
