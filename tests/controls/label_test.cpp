#include "control_test_support.h"

#include "controls/label.h"
#include "theme/theme_context.h"

#include <gtest/gtest.h>

using namespace wendrel::gui;
using namespace wendrel::test;

TEST(Label, takesTheFontAndColourOfItsStyleFromTheTheme)
{
    ThemeContext context;
    QWidget page;
    auto* label = new Label(QStringLiteral("wendrel"), &TextStyles::headlineMedium, &page);
    label->setColor([](const Theme& t) { return Theme::rgba(t.colors.primary); });
    context.install(&page);
    for (const Brightness brightness : {Brightness::dark, Brightness::light}) {
        context.setTheme(Theme::build(brightness), false);
        EXPECT_EQ(label->font(), context.theme().text.headlineMedium);
        EXPECT_EQ(label->palette().color(QPalette::WindowText),
                  Theme::rgba(context.theme().colors.primary));
    }
}
