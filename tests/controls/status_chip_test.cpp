/*
 * Checks that a StatusChip joins its label and value into one text, sizes itself by that text and
 * paints a pill in the right colour. The colour tests render the chip and read single pixels,
 * comparing them with colours taken from a Theme built separately for the same brightness.
 */
#include "control_test_support.h"

#include "controls/status_chip.h"
#include "theme/theme_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace wendrel::gui;
using namespace wendrel::test;

TEST(StatusChip, showsLabelAndValueAndGrowsWithThem)
{
    StatusChip chip(QStringLiteral("listener"), QStringLiteral("down"));
    EXPECT_EQ(chip.text(), QStringLiteral("listener: down"));
    EXPECT_EQ(chip.accessibleName(), QStringLiteral("listener: down"));
    const QSize before = chip.sizeHint();
    chip.setValue(QStringLiteral("bound and busy"));
    EXPECT_EQ(chip.accessibleName(), QStringLiteral("listener: bound and busy"));
    // A longer value may widen the chip, but its height has to stay the same so that chips in a
    // row line up.
    EXPECT_GT(chip.sizeHint().width(), before.width());
    EXPECT_EQ(chip.sizeHint().height(), before.height());
}

TEST(StatusChip, paintsAPillInTheFillItWasGivenFromTheCurrentTheme)
{
    struct Case {
        const char* name;
        Brightness brightness;
        // Empty means setFill is not called, and the chip must then fall back to surfaceContainer.
        std::optional<ThemeColor> fill;
        std::function<QColor(const Theme&)> expected;
    };
    const auto container = [](const Theme& t) { return Theme::rgba(t.colors.surfaceContainer); };
    // Serves both as the fill and as the expected colour. The fill is a function of the theme, so
    // one setting gives the right colour in light and dark.
    const auto chipColour = [](const Theme& t) { return t.page.statusChip; };
    const Case cases[] = {
        {"light, unset", Brightness::light, std::nullopt, container},
        {"dark, unset", Brightness::dark, std::nullopt, container},
        {"light, the page's chip colour", Brightness::light, chipColour, chipColour},
        {"dark, the page's chip colour", Brightness::dark, chipColour, chipColour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThemeContext context;
        context.setTheme(Theme::build(c.brightness), false);
        StatusChip chip(QStringLiteral("pid"), QStringLiteral("-"));
        if (c.fill)
            chip.setFill(*c.fill);
        context.install(&chip);
        chip.resize(chip.sizeHint());
        // Inside the rounded end, before the text; the corner lies outside.
        EXPECT_TRUE(near(paintedAt(chip, QPoint(6, chip.height() / 2)), c.expected(Theme::build(c.brightness))));
        EXPECT_TRUE(near(paintedAt(chip, QPoint(1, 1)), backdrop));
    }
}
