#include "control_test_support.h"

#include "controls/icons.h"
#include "theme/theme_context.h"

#include <gtest/gtest.h>

using namespace wendrel::gui;
using namespace wendrel::test;

TEST(Icons, theScreensIconsAreEmbedded)
{
    for (const char* name : {"palette", "add_circle_outline", "refresh", "save", "delete_outline",
                             "arrow_drop_down", "check", "close"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(icons::has(QString::fromLatin1(name)));
    }
    EXPECT_FALSE(icons::has(QStringLiteral("no_such_icon")));
    EXPECT_TRUE(icons::pixmap(QStringLiteral("no_such_icon"), Qt::red, 24, 1).isNull());
}

TEST(Icons, everyIconRendersInTheAskedColourSizeAndRatioOnce)
{
    const QColor color(0x17, 0x6B, 0x87);
    const QStringList names = icons::names();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QPixmap pixmap = icons::pixmap(name, color, 24, 2);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), QSize(48, 48));
        EXPECT_EQ(pixmap.devicePixelRatio(), 2);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        bool solid = false;
        bool clear = false;
        bool otherColour = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                if (p.alpha() == 0)
                    clear = true;
                else if (p.alpha() == 255 && p.rgb() == color.rgb())
                    solid = true;
                else if (p.alpha() == 255)
                    otherColour = true;
            }
        }
        EXPECT_TRUE(solid);
        EXPECT_TRUE(clear);
        EXPECT_FALSE(otherColour);
        EXPECT_EQ(icons::pixmap(name, color, 24, 2).cacheKey(), pixmap.cacheKey());
    }
}
