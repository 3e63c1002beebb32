// The two themes, their animated change, and how widgets find theirs.
#include "contrast.h"
#include "theme/fonts.h"
#include "theme/theme.h"
#include "theme/theme_context.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using namespace wendrel::gui;

namespace {

// Includes the alpha, as "#aarrggbb", so colours that differ in opacity alone compare unequal and
// a failure prints readable values.
std::string name(const QColor& color)
{
    return color.name(QColor::HexArgb).toStdString();
}

// Judges red, green and blue separately: a channel that is the same at both ends must keep that
// value, and one that differs must lie strictly inside. Between 0xF4 and 0x0D, 0x80 passes but
// 0xF4 does not. Neighbours such as 5 and 6 leave no room and fail, so the callers need ends that
// are well apart.
bool strictlyBetween(const QColor& c, const QColor& a, const QColor& b)
{
    const auto between = [](int v, int x, int y) {
        return x == y ? v == x : (v > std::min(x, y) && v < std::max(x, y));
    };
    return between(c.red(), a.red(), b.red()) && between(c.green(), a.green(), b.green())
        && between(c.blue(), a.blue(), b.blue()) && c != a && c != b;
}

// Counts the change events a widget receives from its context.
class ChangeCounter : public QWidget {
public:
    using QWidget::QWidget;
    // Tests reset this after installing a context, so that events from the installation itself do
    // not count.
    int changes = 0;

protected:
    bool event(QEvent* event) override
    {
        // The event is counted and then still passed to QWidget, so the widget's normal handling
        // goes on.
        if (event->type() == ThemeContext::changeEventType())
            ++changes;
        return QWidget::event(event);
    }
};

// Counts its paint events; opaque and filling its parent when asked, as the
// application's shell and page are.
class PaintCounter : public QWidget {
public:
    explicit PaintCounter(QWidget* parent, bool opaque) : QWidget(parent)
    {
        // Promises Qt that paintEvent covers the whole widget, which lets Qt skip drawing what
        // lies behind it. The fill of the full rect in paintEvent is what keeps that promise.
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Counts paint events, not calls to update(), which Qt may merge into one paint. The fill
        // colour is looked up at paint time, so a repaint picks up the context's current theme.
        ++paints;
        QPainter(this).fillRect(rect(), Theme::rgba(ThemeContext::of(this).colors.surface));
    }
};

} // namespace

// Pins the values that tell the two themes apart. The expected primaries differ from the seed
// itself, 0xFF116682 in light against 0xFF176B87, so a theme that passed the seed straight through
// would fail.
TEST(Theme, eachBrightnessHasItsPageBackgroundInputFillAndScheme)
{
    // The primaries are the tonal-spot scheme's for the app's seed 0xFF176B87.
    struct Case {
        const char* name;
        Brightness brightness;
        Argb pageBackground;
        Argb inputFill;
        Argb primary;
        bool dark;
    };
    const Case cases[] = {
        {"light", Brightness::light, 0xFFF4EFE6, 0xFFFFFFFF, 0xFF116682, false},
        {"dark", Brightness::dark, 0xFF0D1B1E, 0xFF13272B, 0xFF8BD0EF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Theme theme = Theme::build(c.brightness);
        // Both sides go through name(), so the literal's alpha byte is compared along with its
        // three colour channels.
        EXPECT_EQ(name(theme.pageBackground), name(Theme::rgba(c.pageBackground)));
        EXPECT_EQ(name(theme.inputFill), name(Theme::rgba(c.inputFill)));
        EXPECT_EQ(name(Theme::rgba(theme.colors.primary)), name(Theme::rgba(c.primary)));
        EXPECT_EQ(theme.inputRadius, 16);
        EXPECT_EQ(theme.isDark(), c.dark);
    }
}

TEST(Theme, everyTextStyleDrawsWithTheEmbeddedSpaceGroteskInItsWeight)
{
    // The fonts must be registered before the styles are resolved below, or the lookup could
    // settle on some other installed family.
    const QString family = registerAppFonts();
    EXPECT_EQ(family, QStringLiteral("Space Grotesk"));
    const Theme theme = Theme::build(Brightness::light);
    // Pointers to members let one loop visit the styles. A failure is traced by its index here: 0
    // is displayLarge and 14 is labelSmall.
    const QFont TextStyles::* styles[] = {
        &TextStyles::displayLarge, &TextStyles::displayMedium, &TextStyles::displaySmall,
        &TextStyles::headlineLarge, &TextStyles::headlineMedium, &TextStyles::headlineSmall,
        &TextStyles::titleLarge, &TextStyles::titleMedium, &TextStyles::titleSmall,
        &TextStyles::bodyLarge, &TextStyles::bodyMedium, &TextStyles::bodySmall,
        &TextStyles::labelLarge, &TextStyles::labelMedium, &TextStyles::labelSmall,
    };
    for (std::size_t i = 0; i < std::size(styles); ++i) {
        SCOPED_TRACE(i);
        const QFont& font = theme.text.*styles[i];
        // A QFont holds what was asked for, while QFontInfo tells what the font system really
        // chose. Comparing the two exposes a silent substitute, such as a fallback family or a
        // missing weight.
        const QFontInfo resolved(font);
        EXPECT_EQ(resolved.family(), family);
        EXPECT_EQ(resolved.weight(), font.weight());
        EXPECT_TRUE(resolved.exactMatch());
    }
}

// The font database belongs to the whole process, so another test may have registered the fonts
// already. Comparing the styles before and after a further call works in either case.
TEST(Theme, registeringTheFontsAgainAddsNoFaces)
{
    const QString family = registerAppFonts();
    const QStringList styles = QFontDatabase::styles(family);
    EXPECT_EQ(registerAppFonts(), family);
    EXPECT_EQ(QFontDatabase::styles(family), styles);
    // The list is joined into the message so that a failure shows which faces are there, not just
    // how many.
    EXPECT_EQ(styles.size(), 3) << styles.join(u',').toStdString();
}

TEST(Theme, blendMixesEveryColourAndTakesTheRestFromTheTarget)
{
    const Theme light = Theme::build(Brightness::light);
    const Theme dark = Theme::build(Brightness::dark);

    // At 0 the colours are still the light theme's, yet the brightness is already dark: what
    // cannot be mixed comes from the target from the first step on.
    const Theme start = Theme::blend(light, dark, 0);
    EXPECT_EQ(start.colors, light.colors);
    EXPECT_EQ(name(start.pageBackground), name(light.pageBackground));
    EXPECT_EQ(start.brightness, Brightness::dark);

    const Theme end = Theme::blend(light, dark, 1);
    EXPECT_EQ(end.colors, dark.colors);
    EXPECT_EQ(name(end.inputFill), name(dark.inputFill));

    // Halfway, each compared channel must have left both ends, unless the two themes share its
    // value. This catches a colour that was left out of the mixing and simply copied from one
    // side.
    const Theme half = Theme::blend(light, dark, 0.5);
    EXPECT_TRUE(strictlyBetween(half.pageBackground, light.pageBackground, dark.pageBackground))
        << name(half.pageBackground);
    EXPECT_TRUE(strictlyBetween(half.inputFill, light.inputFill, dark.inputFill));
    EXPECT_TRUE(strictlyBetween(Theme::rgba(half.colors.surface), Theme::rgba(light.colors.surface),
                                Theme::rgba(dark.colors.surface)));
    EXPECT_TRUE(strictlyBetween(Theme::rgba(half.colors.onBackground),
                                Theme::rgba(light.colors.onBackground),
                                Theme::rgba(dark.colors.onBackground)));
    // Unlike brightness, which has two values and jumps to the target's, darkness moves along with
    // the blend position.
    EXPECT_DOUBLE_EQ(half.darkness, 0.5);
    // The page's own colours too, those that differ between the two themes.
    EXPECT_TRUE(strictlyBetween(half.page.statusChip, light.page.statusChip, dark.page.statusChip));
    EXPECT_TRUE(strictlyBetween(half.page.gradientEnd, light.page.gradientEnd, dark.page.gradientEnd));
    EXPECT_TRUE(strictlyBetween(half.page.panel, light.page.panel, dark.page.panel));
    // strictlyBetween does not check that alpha lies between the ends, so the panel's opacity
    // needs its own comparison.
    EXPECT_EQ(half.page.panel.alpha(), light.page.panel.alpha()) << "translucent all the way";

    // A position past 1 stops at the target instead of running on beyond its colours.
    const Theme beyond = Theme::blend(light, dark, 1.5);
    EXPECT_EQ(beyond.colors, dark.colors);
}

TEST(ThemeContext, ofFindsTheNearestInstalledContextOrFallsBackToLight)
{
    const Theme dark = Theme::build(Brightness::dark);
    const Theme light = Theme::build(Brightness::light);
    ThemeContext context;
    // Without animation the dark theme is in force at once, so the lookups below need no event
    // loop or stepping.
    context.setTheme(dark, false);

    QWidget root;
    auto* middle = new QWidget(&root);
    auto* leaf = new QWidget(middle);
    // A window of its own (a dialog or popup) still belongs to the tree of its parent.
    auto* window = new QWidget(leaf, Qt::Window);
    QWidget stranger;
    // The widgets exist before the context is installed, so this also shows that a tree built
    // earlier finds it.
    context.install(&root);

    EXPECT_EQ(ThemeContext::contextOf(leaf), &context);
    EXPECT_EQ(ThemeContext::contextOf(window), &context);
    EXPECT_EQ(ThemeContext::of(leaf).colors, dark.colors);
    // contextOf reports the lack of a context as null, while of still yields a usable theme, the
    // light one. Code that needs just colours can therefore call of without a check.
    EXPECT_EQ(ThemeContext::contextOf(&stranger), nullptr);
    EXPECT_EQ(ThemeContext::of(&stranger).colors, light.colors);

    // A second context further down hides the outer one for its own subtree and leaves the widgets
    // above it alone: leaf now resolves to inner, root still to context.
    ThemeContext inner;
    inner.setTheme(light, false);
    inner.install(middle);
    EXPECT_EQ(ThemeContext::contextOf(leaf), &inner);
    EXPECT_EQ(ThemeContext::contextOf(&root), &context);
}

// The inner block ends the context's life while the widgets live on. Looking it up afterwards must
// give null and not a pointer to the destroyed object.
TEST(ThemeContext, aDestroyedContextLeavesItsTreeOnTheFallback)
{
    QWidget root;
    auto* child = new QWidget(&root);
    {
        ThemeContext context;
        context.setTheme(Theme::build(Brightness::dark), false);
        context.install(&root);
        // Shows that the dark theme did reach the child; otherwise the light result after the
        // block would prove nothing.
        ASSERT_TRUE(ThemeContext::of(child).isDark());
    }
    EXPECT_EQ(ThemeContext::contextOf(child), nullptr);
    EXPECT_FALSE(ThemeContext::of(child).isDark());
}

TEST(ThemeContext, anAnimatedChangeShowsTheBlendOnTheWayAndTellsEveryWidget)
{
    const Theme light = Theme::build(Brightness::light);
    const Theme dark = Theme::build(Brightness::dark);
    ThemeContext context;
    ChangeCounter root;
    auto* child = new ChangeCounter(&root);
    context.install(&root);
    // Connected after the installation and paired with the reset of both counters, so notices and
    // change events are counted from the same moment.
    int notices = 0;
    QObject::connect(&context, &ThemeContext::themeChanged, [&] { ++notices; });
    root.changes = child->changes = 0;

    // Leaving out the second argument asks for the animated change. target() gives the final theme
    // straight away, while theme() moves towards it.
    context.setTheme(dark);
    EXPECT_EQ(context.target().colors, dark.colors);
    ASSERT_EQ(context.animation().state(), QAbstractAnimation::Running);
    EXPECT_EQ(context.animation().duration(), 200);

    // Step the animation instead of waiting for frames.
    context.animation().setCurrentTime(100);
    // 100 of 200 ms is neither end, whatever the exact mix, so the test asks for a colour in
    // between and does not fix the easing curve.
    EXPECT_TRUE(strictlyBetween(context.theme().pageBackground, light.pageBackground,
                                dark.pageBackground))
        << name(context.theme().pageBackground);
    EXPECT_TRUE(strictlyBetween(ThemeContext::of(child).inputFill, light.inputFill, dark.inputFill));
    EXPECT_GT(notices, 0);
    // One change event per widget for each themeChanged, for the root and its child alike.
    // Comparing with notices keeps the test independent of how many steps the animation takes.
    EXPECT_EQ(root.changes, notices);
    EXPECT_EQ(child->changes, notices);

    // At the full duration the colours must equal the target's exactly, with no rounding left over
    // from the mixing.
    context.animation().setCurrentTime(200);
    EXPECT_EQ(context.theme().colors, dark.colors);
    EXPECT_EQ(name(context.theme().pageBackground), name(dark.pageBackground));
}

TEST(ThemeContext, aChangeDuringAnAnimationStartsFromWhatIsShown)
{
    const Theme light = Theme::build(Brightness::light);
    ThemeContext context;
    context.setTheme(Theme::build(Brightness::dark));
    context.animation().setCurrentTime(100);
    // Taken as a copy, because the next setTheme changes the theme that the context holds.
    const QColor shown = context.theme().pageBackground;

    context.setTheme(light);
    // Time 0 shows the second animation's starting point. It must be the half-mixed colour from
    // before; starting from the full dark theme would make the window jump.
    context.animation().setCurrentTime(0);
    EXPECT_EQ(name(context.theme().pageBackground), name(shown));
    context.animation().setCurrentTime(200);
    EXPECT_EQ(context.theme().colors, light.colors);
}

TEST(ThemeContext, aChangeWithoutAnimationAppliesAtOnce)
{
    ThemeContext context;
    int notices = 0;
    QObject::connect(&context, &ThemeContext::themeChanged, [&] { ++notices; });
    context.setTheme(Theme::build(Brightness::dark), false);
    EXPECT_TRUE(context.theme().isDark());
    EXPECT_EQ(context.animation().state(), QAbstractAnimation::Stopped);
    // A direct change sends a single notice, where an animated one may send several on its way.
    EXPECT_EQ(notices, 1);
}

TEST(ThemeContext, aChangeRepaintsEveryWidgetOnceUnderOpaqueWidgetsThatFillTheirParents)
{
    // A window whose content is an opaque shell holding an opaque page holding a
    // control: the application's own nesting, with the context installed on the
    // shell rather than on the window.
    QWidget window;
    auto* windowLayout = new QVBoxLayout(&window);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    auto* shell = new PaintCounter(&window, true);
    // With its margins at zero the layout stretches the shell over the whole window, and the next
    // one does the same for the page in the shell. Margins would leave strips of the parent
    // visible and so change the nesting under test.
    windowLayout->addWidget(shell);
    auto* shellLayout = new QVBoxLayout(shell);
    shellLayout->setContentsMargins(0, 0, 0, 0);
    auto* page = new PaintCounter(shell, true);
    shellLayout->addWidget(page);
    auto* control = new PaintCounter(page, false);
    // The control is in no layout and keeps this fixed place on the page, so the page stays partly
    // visible around it.
    control->setGeometry(10, 10, 50, 20);
    ThemeContext context;
    context.install(shell);
    window.resize(200, 120);
    window.show();
    // Widgets get no paint events until their window is shown. Waiting for exposure and then
    // emptying the event queue gets the first paints over with before the counts are taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    const int pagePaints = page->paints;
    const int controlPaints = control->paints;
    context.setTheme(Theme::build(Brightness::dark), false);
    QCoreApplication::processEvents();
    // Counted as a difference from the settled state. 0 would mean the widget still shows the old
    // colours, and 2 that it was painted twice for one change.
    EXPECT_EQ(page->paints - pagePaints, 1);
    EXPECT_EQ(control->paints - controlPaints, 1);
}

// Every focus indicator the controls draw, against what lies behind it, in both
// themes: a ring or outline that does not reach 3:1 is not seen by many users.
// (The rule list's rings are checked on painted pixels in its own test.)
TEST(Theme, everyFocusIndicatorReachesThreeToOneAgainstWhatIsBehindIt)
{
    using Pick = std::function<QColor(const Theme&)>;
    // Turns a colour role into a function of the theme, so the table can mix roles with plain
    // theme fields such as inputFill. The inner lambda copies the member pointer, since it
    // outlives this call.
    const auto role = [](Argb ColorScheme::*member) { return [member](const Theme& t) { return Theme::rgba(t.colors.*member); }; };
    struct Case {
        const char* name;
        Pick indicator;
        Pick behind;
    };
    const Case cases[] = {
        {"a focused text field's outline, inside", role(&ColorScheme::primary), [](const Theme& t) { return t.inputFill; }},
        {"a focused text field's outline, on a panel", role(&ColorScheme::primary), role(&ColorScheme::surface)},
        {"a filled button's ring", role(&ColorScheme::onPrimary), role(&ColorScheme::primary)},
        {"a tonal button's ring", role(&ColorScheme::onSecondaryContainer), role(&ColorScheme::secondaryContainer)},
        {"a text button's ring in a dialog", role(&ColorScheme::primary), role(&ColorScheme::surfaceContainerHigh)},
        {"an icon button's ring", role(&ColorScheme::onSurfaceVariant), role(&ColorScheme::surface)},
        {"a selected segment's ring", role(&ColorScheme::onSecondaryContainer), role(&ColorScheme::secondaryContainer)},
        {"a segment's ring in a dialog", role(&ColorScheme::onSurface), role(&ColorScheme::surfaceContainerHigh)},
        {"the snackbar's close button's ring", role(&ColorScheme::inverseOnSurface), role(&ColorScheme::inverseSurface)},
    };
    // The table holds functions and not colours, so the same nine pairs are worked out again for
    // each theme, 18 checks in total.
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const Theme theme = Theme::build(brightness);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (brightness == Brightness::light ? ", light" : ", dark"));
            EXPECT_GE(wendrel::test::contrastRatio(c.indicator(theme), c.behind(theme)), 3.0)
                << name(c.indicator(theme)) << " on " << name(c.behind(theme));
        }
    }
}

// When the desktop asks for more contrast, the page's texts that its own colours
// draw faint reach 4.5:1 against what they lie on, translucent panels composited
// over the lightest and darkest of the page's gradient; without that request the
// page keeps its own colours.
TEST(Theme, highContrastTextsReachFourAndAHalfToOneAndStandardKeepsThePagesColours)
{
    // A translucent colour as it shows over an opaque one.
    const auto over = [](const QColor& top, const QColor& below) {
        // The top colour counts with its alpha and the lower one with the rest: white at alpha 0.7
        // over black gives 0.7 in each channel. The lower colour's own alpha is ignored and the
        // result is opaque, so stacked layers must be combined from the bottom up.
        const double a = top.alphaF();
        return QColor::fromRgbF(static_cast<float>(top.redF() * a + below.redF() * (1 - a)),
                                static_cast<float>(top.greenF() * a + below.greenF() * (1 - a)),
                                static_cast<float>(top.blueF() * a + below.blueF() * (1 - a)));
    };
    using Pick = std::function<QColor(const Theme&)>;
    struct Case {
        const char* name;
        Pick text;
        std::function<std::vector<QColor>(const Theme&)> behind; // every background it may lie on
    };
    // The gradient's three stops stand for the backgrounds that a translucent panel may lie on.
    const auto gradient = [](const Theme& t) {
        return std::vector<QColor>{t.page.gradientStart, t.page.gradientMiddle, t.page.gradientEnd};
    };
    // Text that is itself translucent is composited as well: for a card's ports, the card goes
    // over the list first and the text over that result, because the contrast depends on the
    // colours as seen.
    const Case cases[] = {
        {"the selected card's name", [](const Theme& t) { return t.page.selectedRuleName; },
         [](const Theme& t) { return std::vector<QColor>{Theme::rgba(t.colors.surface)}; }},
        {"the header's error text", [](const Theme& t) { return t.page.errorText; },
         [&](const Theme& t) {
             // Yields one background per gradient stop, and the text has to reach the ratio on all
             // three, not on their average.
             std::vector<QColor> under;
             for (const QColor& g : gradient(t))
                 under.push_back(over(t.page.headerCard, g));
             return under;
         }},
        {"a card's ports and status lines", [&](const Theme& t) { return over(t.page.onRuleListVariant, over(t.page.ruleCard, t.page.ruleList)); },
         [&](const Theme& t) { return std::vector<QColor>{over(t.page.ruleCard, t.page.ruleList)}; }},
        {"a field's label and the editor's secondary lines", [](const Theme& t) { return Theme::rgba(t.colors.onSurfaceVariant); },
         [&](const Theme& t) {
             std::vector<QColor> under;
             for (const QColor& g : gradient(t))
                 under.push_back(over(t.page.panel, g));
             return under;
         }},
    };
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const Theme high = Theme::build(brightness, Contrast::high);
        EXPECT_EQ(high.contrast, Contrast::high);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (brightness == Brightness::light ? ", light" : ", dark"));
            // The nested loop takes the worst case: a text that is readable at one end of the
            // gradient but faint at the other still fails.
            for (const QColor& background : c.behind(high)) {
                EXPECT_GE(wendrel::test::contrastRatio(c.text(high), background), 4.5)
                    << name(c.text(high)) << " on " << name(background);
            }
        }
        // Built without a contrast argument, so this also checks that standard is the default.
        const Theme standard = Theme::build(brightness);
        EXPECT_EQ(standard.contrast, Contrast::standard);
        EXPECT_EQ(standard.page.selectedRuleName, QColor::fromRgba(0xFF0F3D3E)) << "the page's own colours by default";
        EXPECT_EQ(standard.page.errorText, QColor::fromRgba(0xFFFF5252));
        // The leading 0xB3 is the alpha, about 70 %, and fromRgba keeps it. These three literals
        // are expected in light and dark alike.
        EXPECT_EQ(standard.page.onRuleListVariant, QColor::fromRgba(0xB3FFFFFF));
    }
}
