#include "theme/theme.h"

#include "theme/fonts.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace wendrel::gui {

namespace {

constexpr Argb seedColor = 0xFF176B87;

// The Material type scale (size in logical pixels, weight, tracking in pixels).
QFont textStyle(const QString& family, int pixelSize, QFont::Weight weight, qreal tracking)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    // Hinting would snap the geometric forms of Space Grotesk to the pixel grid
    // differently at each size; the type scale reads better unhinted.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Every role of the scheme, so blending cannot miss one: the assertion below
// fails to compile when a role is added to ColorScheme and not here.
constexpr std::array colorRoles{
    &ColorScheme::primary, &ColorScheme::onPrimary, &ColorScheme::primaryContainer,
    &ColorScheme::onPrimaryContainer, &ColorScheme::secondary, &ColorScheme::onSecondary,
    &ColorScheme::secondaryContainer, &ColorScheme::onSecondaryContainer,
    &ColorScheme::tertiary, &ColorScheme::onTertiary, &ColorScheme::tertiaryContainer,
    &ColorScheme::onTertiaryContainer, &ColorScheme::error, &ColorScheme::onError,
    &ColorScheme::errorContainer, &ColorScheme::onErrorContainer, &ColorScheme::surface,
    &ColorScheme::onSurface, &ColorScheme::surfaceVariant, &ColorScheme::onSurfaceVariant,
    &ColorScheme::outline, &ColorScheme::outlineVariant, &ColorScheme::shadow,
    &ColorScheme::scrim, &ColorScheme::inverseSurface, &ColorScheme::inverseOnSurface,
    &ColorScheme::inversePrimary, &ColorScheme::surfaceTint, &ColorScheme::surfaceDim,
    &ColorScheme::surfaceBright, &ColorScheme::surfaceContainerLowest,
    &ColorScheme::surfaceContainerLow, &ColorScheme::surfaceContainer,
    &ColorScheme::surfaceContainerHigh, &ColorScheme::surfaceContainerHighest,
    &ColorScheme::background, &ColorScheme::onBackground,
};
static_assert(sizeof(ColorScheme) == std::size(colorRoles) * sizeof(Argb),
              "every colour role must be listed in colorRoles");

// Every colour of PageColors, for blending; the assertion fails to compile when
// one is added there and not here.
constexpr std::array pageColors{
    &PageColors::gradientStart, &PageColors::gradientMiddle, &PageColors::gradientEnd,
    &PageColors::headerCard, &PageColors::headerShadow, &PageColors::panel, &PageColors::ruleList,
    &PageColors::ruleCard, &PageColors::onRuleList, &PageColors::onRuleListVariant,
    &PageColors::selectedRuleName, &PageColors::statusChip, &PageColors::errorText,
};
static_assert(sizeof(PageColors) == std::size(pageColors) * sizeof(QColor),
              "every page colour must be listed in pageColors");

QColor withOpacity(Argb argb, float opacity)
{
    QColor color = QColor::fromRgba(argb);
    color.setAlphaF(opacity);
    return color;
}

PageColors pageColorsFor(const ColorScheme& scheme, bool dark, Contrast contrast)
{
    const auto byBrightness = [dark](Argb light, Argb darkOne) { return QColor::fromRgba(dark ? darkOne : light); };
    PageColors colors{
        .gradientStart = byBrightness(0xFFE8D9C5, 0xFF102125),
        .gradientMiddle = byBrightness(0xFFF6F2EA, 0xFF122C31),
        .gradientEnd = byBrightness(0xFFD8E8EA, 0xFF1C2636),
        .headerCard = withOpacity(scheme.surface, 0.82f),
        .headerShadow = QColor(0, 0, 0, 26), // black at a tenth, whatever the brightness
        .panel = withOpacity(scheme.surface, 0.88f),
        .ruleList = byBrightness(0xFF0F3D3E, 0xFF11282C),
        .ruleCard = QColor(255, 255, 255, 31),
        .onRuleList = QColor(Qt::white),
        .onRuleListVariant = QColor::fromRgba(0xB3FFFFFF),
        .selectedRuleName = QColor::fromRgba(0xFF0F3D3E),
        .statusChip = byBrightness(0xFFE6F2F4, 0xFF183036),
        .errorText = QColor(0xFFFF5252),
    };
    if (contrast == Contrast::high) {
        // The selected card is the surface; the error lies on the header, the
        // surface too; the secondary lines on the dark list take its full white.
        colors.selectedRuleName = QColor::fromRgba(scheme.onSurface);
        colors.errorText = QColor::fromRgba(scheme.error);
        colors.onRuleListVariant = colors.onRuleList;
        // Less of the gradient shows through what the texts lie on.
        colors.headerCard = withOpacity(scheme.surface, 0.96f);
        colors.panel = withOpacity(scheme.surface, 0.96f);
    }
    return colors;
}

int mixChannel(int from, int to, qreal t)
{
    return qRound(from + (to - from) * t);
}

QColor mix(const QColor& from, const QColor& to, qreal t)
{
    return QColor(mixChannel(from.red(), to.red(), t), mixChannel(from.green(), to.green(), t),
                  mixChannel(from.blue(), to.blue(), t), mixChannel(from.alpha(), to.alpha(), t));
}

Argb mix(Argb from, Argb to, qreal t)
{
    return mix(QColor::fromRgba(from), QColor::fromRgba(to), t).rgba();
}

} // namespace

TextStyles typeScale()
{
    const QString family = registerAppFonts();
    return TextStyles{
        .displayLarge = textStyle(family, 57, QFont::Normal, -0.25),
        .displayMedium = textStyle(family, 45, QFont::Normal, 0),
        .displaySmall = textStyle(family, 36, QFont::Normal, 0),
        .headlineLarge = textStyle(family, 32, QFont::Normal, 0),
        .headlineMedium = textStyle(family, 28, QFont::Normal, 0),
        .headlineSmall = textStyle(family, 24, QFont::Normal, 0),
        .titleLarge = textStyle(family, 22, QFont::Normal, 0),
        .titleMedium = textStyle(family, 16, QFont::Medium, 0.15),
        .titleSmall = textStyle(family, 14, QFont::Medium, 0.1),
        .bodyLarge = textStyle(family, 16, QFont::Normal, 0.5),
        .bodyMedium = textStyle(family, 14, QFont::Normal, 0.25),
        .bodySmall = textStyle(family, 12, QFont::Normal, 0.4),
        .labelLarge = textStyle(family, 14, QFont::Medium, 0.1),
        .labelMedium = textStyle(family, 12, QFont::Medium, 0.5),
        .labelSmall = textStyle(family, 11, QFont::Medium, 0.5),
    };
}

Theme Theme::build(Brightness brightness, Contrast contrast)
{
    const bool dark = brightness == Brightness::dark;
    const ColorScheme scheme = colorSchemeFromSeed(seedColor, brightness);
    return Theme{
        .brightness = brightness,
        .contrast = contrast,
        .colors = scheme,
        .pageBackground = rgba(dark ? 0xFF0D1B1E : 0xFFF4EFE6),
        .inputFill = rgba(dark ? 0xFF13272B : 0xFFFFFFFF),
        .inputRadius = 16,
        .page = pageColorsFor(scheme, dark, contrast),
        .text = typeScale(),
        .darkness = dark ? 1.0 : 0.0,
    };
}

Theme Theme::blend(const Theme& from, const Theme& to, qreal t)
{
    t = std::clamp<qreal>(t, 0, 1);
    // The end of the way is the target itself: mixing would round its translucent
    // colours to 8 bits a channel.
    if (t == 1)
        return to;
    Theme mixed = to;
    for (auto role : colorRoles)
        mixed.colors.*role = mix(from.colors.*role, to.colors.*role, t);
    mixed.pageBackground = mix(from.pageBackground, to.pageBackground, t);
    mixed.inputFill = mix(from.inputFill, to.inputFill, t);
    for (auto role : pageColors)
        mixed.page.*role = mix(from.page.*role, to.page.*role, t);
    mixed.inputRadius = from.inputRadius + (to.inputRadius - from.inputRadius) * t;
    mixed.darkness = from.darkness + (to.darkness - from.darkness) * t;
    return mixed;
}

} // namespace wendrel::gui
