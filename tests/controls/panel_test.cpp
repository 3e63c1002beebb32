#include "control_test_support.h"

#include "controls/panel.h"
#include "theme/theme_context.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace wendrel::gui;
using namespace wendrel::test;

TEST(Panel, blursItsShadowOnceAndReusesItAcrossThemesAndSizes)
{
    QWidget page;
    page.resize(400, 300);
    auto* panel = new Panel(&page);
    panel->setRadius(24);
    panel->setShadow(Shadow{.color = QColor(0, 0, 0, 26), .offset = {0, 10}, .blurRadius = 24});
    panel->setGeometry(40, 40, 300, 200);
    show(page);

    page.grab();
    const qint64 first = panel->shadowTile().cacheKey();
    page.grab();
    page.grab();
    EXPECT_EQ(panel->shadowTile().cacheKey(), first);

    ThemeContext context;
    context.install(&page);
    context.setTheme(Theme::build(Brightness::dark), false);
    page.grab();
    EXPECT_EQ(panel->shadowTile().cacheKey(), first);

    // A larger panel stretches the same blur.
    panel->resize(340, 240);
    page.grab();
    EXPECT_EQ(panel->shadowTile().cacheKey(), first);

    // Another panel of the same look, whatever its size, takes the same tile.
    auto* other = new Panel(&page);
    other->setRadius(24);
    other->setShadow(Shadow{.color = QColor(0, 0, 0, 26), .offset = {0, 10}, .blurRadius = 24});
    other->setGeometry(20, 20, 360, 240);
    page.grab();
    EXPECT_EQ(other->shadowTile().cacheKey(), first);

    panel->setRadius(12);
    page.grab();
    EXPECT_NE(panel->shadowTile().cacheKey(), first);
    EXPECT_EQ(other->shadowTile().cacheKey(), first);
}

TEST(Panel, itsShadowLiesBelowThePanelReachingBeyondIt)
{
    QWidget page;
    page.resize(400, 300);
    auto* before = new QWidget(&page);
    auto* panel = new Panel(&page);
    panel->setShadow(Shadow{.color = QColor(0, 0, 0, 26), .offset = {0, 10}, .blurRadius = 24});
    panel->setGeometry(60, 60, 200, 100);
    show(page);

    auto* shadow = page.findChild<QWidget*>(QStringLiteral("shadow"));
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(shadow->isVisible());
    EXPECT_EQ(shadow->geometry(), panel->shadowGeometry());
    EXPECT_TRUE(shadow->geometry().contains(panel->geometry().translated(0, 10)));
    EXPECT_GT(shadow->geometry().bottom(), panel->geometry().bottom() + 10);
    const QObjectList order = page.children();
    EXPECT_EQ(order.indexOf(shadow) + 1, order.indexOf(panel));
    EXPECT_LT(order.indexOf(before), order.indexOf(shadow));

    panel->move(80, 70);
    EXPECT_EQ(shadow->geometry(), panel->shadowGeometry());
    panel->hide();
    EXPECT_FALSE(shadow->isVisible());
}

namespace {

// The shadow as painted, on transparent pixels.
QImage paintedShadow(const Panel& panel)
{
    QImage image(panel.shadowGeometry().size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    panel.paintShadow(painter);
    return image;
}

} // namespace

TEST(Panel, theShadowFadesAcrossThePanelEdgesAndIsTheSameAllAlongThem)
{
    // Small panels are blurred whole; large ones are stretched from a blur of a
    // smaller one. Both must look like one blurred rounded rectangle, whether the
    // blur is made when the shadow is painted or, for a panel shown before, on a
    // worker thread (a shade apart, so that neither finds the other's blur).
    struct Case {
        QSize size;
        bool shownFirst;
    };
    for (const Case c : {Case{{60, 40}, false}, Case{{200, 120}, false}, Case{{900, 500}, false},
                         Case{{60, 40}, true}, Case{{200, 120}, true}, Case{{900, 500}, true}}) {
        const QSize size = c.size;
        SCOPED_TRACE(QStringLiteral("%1x%2%3")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(c.shownFirst ? QStringLiteral(", shown first") : QString())
                         .toStdString());
        Panel panel;
        panel.setRadius(20);
        panel.resize(size);
        panel.setShadow(Shadow{.color = QColor(0, 0, 0, c.shownFirst ? 201 : 200), .offset = {}, .blurRadius = 12});
        if (c.shownFirst)
            panel.show();
        const QImage image = paintedShadow(panel);
        ASSERT_FALSE(image.isNull());
        const int reach = (image.width() - panel.width()) / 2;
        ASSERT_GT(reach, 0);
        const int middleX = image.width() / 2;
        const int middleY = image.height() / 2;
        const auto alpha = [&](int x, int y) { return image.pixelColor(x, y).alpha(); };

        EXPECT_NEAR(alpha(middleX, middleY), 200, 2);
        EXPECT_EQ(alpha(0, 0), 0);
        const int atEdge = alpha(reach, middleY);
        EXPECT_GT(atEdge, 60);
        EXPECT_LT(atEdge, 140);
        // Falling off steadily outwards, alike on all four sides.
        EXPECT_LT(alpha(reach / 2, middleY), atEdge);
        EXPECT_GT(alpha(reach + reach / 2, middleY), atEdge);
        EXPECT_EQ(alpha(image.width() - 1 - reach, middleY), atEdge);
        EXPECT_EQ(alpha(middleX, reach), alpha(middleX, image.height() - 1 - reach));
        // Along a straight edge, away from the corners, nothing changes.
        for (int x = reach + 40; x < image.width() - reach - 40; x += 7)
            ASSERT_EQ(alpha(x, reach / 2), alpha(middleX, reach / 2)) << "at x " << x;
        // The corners are round: the shadow is fainter at the corner than along an edge.
        EXPECT_LT(alpha(reach, reach), atEdge);
    }
}

TEST(Panel, fillsWithTheThemeColourItWasGiven)
{
    ThemeContext context;
    QWidget page;
    auto* panel = new Panel(&page);
    panel->setRadius(24);
    panel->setFill([](const Theme& t) {
        QColor surface = Theme::rgba(t.colors.surface);
        surface.setAlphaF(0.88f);
        return surface;
    });
    panel->setGeometry(0, 0, 120, 80);
    context.install(&page);
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        context.setTheme(Theme::build(brightness), false);
        const QColor surface = withAlpha(Theme::rgba(context.theme().colors.surface), 0.88);
        EXPECT_TRUE(near(paintedAt(*panel, QPoint(60, 40)), over(surface)));
        EXPECT_TRUE(near(paintedAt(*panel, QPoint(1, 1)), backdrop));
    }
}
