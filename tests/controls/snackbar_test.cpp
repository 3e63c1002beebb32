/*
 * Checks where a Snackbar sits, how it goes away and which colour it paints. Each case builds a
 * new Placed, which gives the snackbar a parent of known size and a theme context, and then calls
 * showMessage, which makes it visible. Position is compared with the parent's area, dismissal
 * through the dismissed signal and visibility, and colour by reading a painted pixel.
 */
#include "control_test_support.h"

#include "controls/icon_button.h"
#include "controls/label.h"
#include "controls/snackbar.h"
#include "theme/theme_context.h"

#include <gtest/gtest.h>

#include <functional>

using namespace wendrel::gui;
using namespace wendrel::test;

namespace {

// A parent of `size` with a snackbar placed in the whole of it.
struct Placed {
    // The context is installed on the parent before the snackbar exists, and the area is set
    // before any message is shown, so showMessage already has both.
    explicit Placed(QSize size)
    {
        parent.resize(size);
        context.install(&parent);
        snackbar = new Snackbar(&parent);
        snackbar->placeIn(parent.rect());
        show(parent);
    }
    // Declared before the parent and therefore destroyed after it, so the context outlives the
    // widgets that use it.
    ThemeContext context;
    QWidget parent;
    // Owned by the parent, which deletes it as its child.
    Snackbar* snackbar;
};

} // namespace

TEST(Snackbar, sitsAtTheBottomCentreAsWideAsItsTextNeedsWithinTheArea)
{
    struct Case {
        const char* name;
        QSize area;
        QString text;
        int expectedWidth; // 0: as the text needs, less than the widest
    };
    const QString longText = QStringLiteral(
        "Saved. The previous file held text this editor does not keep: it is in config.yaml.bak.");
    const Case cases[] = {
        {"short text in a wide area", {1280, 800}, QStringLiteral("Saved."), 0},
        {"long text in a wide area: the widest it gets", {1280, 800}, longText, Snackbar::maximumWidth},
        {"long text in a narrow area: the area less its margins", {360, 640}, longText, 360 - 2 * Snackbar::margin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Placed placed(c.area);
        Snackbar& snackbar = *placed.snackbar;
        snackbar.showMessage(c.text);
        const QRect at = snackbar.geometry();
        if (c.expectedWidth)
            EXPECT_EQ(at.width(), c.expectedWidth);
        else
            EXPECT_LT(at.width(), Snackbar::maximumWidth);
        // QRect::bottom() is the last row inside: an area 800 high ends at row 799, and the margin
        // is taken off from there.
        EXPECT_EQ(at.bottom(), c.area.height() - 1 - Snackbar::margin);
        // Centres are whole pixels, so an odd and an even width can differ by one.
        EXPECT_LE(std::abs(at.center().x() - placed.parent.rect().center().x()), 1);
        EXPECT_GE(at.height(), 48);
        // The whole text shows: the label is as tall as its wrapped lines.
        const Label* label = snackbar.findChild<Label*>("snackbarText");
        ASSERT_NE(label, nullptr);
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        // The button's geometry is relative to the snackbar and is moved by the snackbar's corner
        // into the parent's coordinates, in which `at` is given.
        EXPECT_TRUE(at.contains(snackbar.closeButton()->geometry().translated(at.topLeft())));
    }
}

TEST(Snackbar, goesWhenDismissedByItsButtonByEscapeOrByItsTime)
{
    struct Case {
        const char* name;
        std::function<void(Snackbar&)> act;
    };
    const Case cases[] = {
        {"its close button", [](Snackbar& s) { QTest::mouseClick(s.closeButton(), Qt::LeftButton); }},
        {"Escape on the close button", [](Snackbar& s) {
             s.closeButton()->setFocus();
             QTest::keyClick(s.closeButton(), Qt::Key_Escape);
         }},
        {"its time", [](Snackbar& s) { QTest::qWait(120); (void)s; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Placed placed({800, 600});
        QSignalSpy dismissed(placed.snackbar, &Snackbar::dismissed);
        // The 60 ms end well within the 120 ms that the last case waits.
        placed.snackbar->showMessage(QStringLiteral("Saved."), std::chrono::milliseconds(60));
        // Without this check a snackbar that never showed would pass the wait for it to be hidden.
        ASSERT_TRUE(placed.snackbar->isVisible());
        c.act(*placed.snackbar);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !placed.snackbar->isVisible(); }, 2000));
        EXPECT_EQ(dismissed.count(), 1);
    }
}

TEST(Snackbar, paintsTheInverseSurfaceOfEitherTheme)
{
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::light ? "light" : "dark");
        Placed placed({800, 600});
        // Set after the snackbar was made and shown, so it has to follow a change of theme and not
        // only the theme it started with.
        placed.context.setTheme(Theme::build(brightness), false);
        placed.snackbar->showMessage(QStringLiteral("Saved."));
        // Between the rounded corner and the text.
        EXPECT_TRUE(near(paintedAt(*placed.snackbar, QPoint(6, placed.snackbar->height() / 2)),
                         Theme::rgba(Theme::build(brightness).colors.inverseSurface)));
    }
}
