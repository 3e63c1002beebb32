/*
 * Checks that an IconButton answers mouse and keyboard and carries its label as accessible name,
 * and that its static paint helper draws icon and state layer on a plain image without any widget.
 */
#include "control_test_support.h"

#include "controls/icon_button.h"
#include "theme/theme_context.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace wendrel::gui;
using namespace wendrel::test;

TEST(IconButton, clicksAndIsNamedByItsLabel)
{
    IconButton button(QStringLiteral("delete_outline"), QStringLiteral("Remove rule"));
    show(button);
    QSignalSpy clicked(&button, &IconButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Remove rule"));
    EXPECT_EQ(button.sizeHint(), QSize(IconButton::diameter, IconButton::diameter));
}

TEST(IconButton, thePaintHelperDrawsTheIconInTheGivenColourAndTheStateLayer)
{
    const QColor red(Qt::red);
    struct Case {
        const char* name;
        IconButton::State state;
        int layerAlpha;  // at a point of the circle the icon leaves free
    };
    // The layer shows as its alpha: about 20 when hovered and 26 when pressed. The tolerance of 1
    // below still keeps the two apart.
    const Case cases[] = {
        {"idle", {}, 0},
        {"hovered", {.hovered = true}, qRound(255 * 0.08)},
        {"pressed", {.pressed = true}, qRound(255 * 0.10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(60, 60, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            // The block ends the painter before the pixels are read.
            QPainter painter(&image);
            IconButton::paint(painter, QRectF(10, 10, 40, 40), QStringLiteral("check"), red, c.state);
        }
        // One opaque, pure red pixel proves the icon was drawn: smoothed edges are only partly
        // opaque, and the layer is far too faint to pass for it.
        bool iconDrawn = false;
        for (int y = 0; y < image.height() && !iconDrawn; ++y) {
            for (int x = 0; x < image.width() && !iconDrawn; ++x) {
                const QColor p = image.pixelColor(x, y);
                iconDrawn = p.alpha() == 255 && p.red() == 255 && p.green() == 0 && p.blue() == 0;
            }
        }
        EXPECT_TRUE(iconDrawn);
        // The circle spans 10 to 50 both ways, so (14, 30) lies just inside its left edge and (2,
        // 2) outside it, where nothing may be painted.
        EXPECT_NEAR(image.pixelColor(14, 30).alpha(), c.layerAlpha, 1);
        EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
    }
}
