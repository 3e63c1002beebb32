/*
 * Decides which palette and which tone each colour role gets in light and dark mode. A table gives
 * every role a nominal tone and, where it matters, the role it is drawn on, the contrast needed
 * there and a partner to keep away from. roleTone resolves the background's tone first, by
 * recursion, then adjusts the nominal tone against it; roleColor looks the result up in the role's
 * palette. Nothing is cached, so each query walks its chain of backgrounds again.
 */
#include "theme/dynamic_scheme.h"

#include "theme/contrast.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace wendrel::gui {

namespace {

// std::fmod keeps the sign of its argument, so negative results are turned once more: 390 gives
// 30, and -30 gives 330.
double sanitizeDegrees(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

enum class Palette { primary, secondary, tertiary, neutral, neutralVariant, error };

// A container and its accent (primaryContainer and primary, ...) must stay at
// least `delta` tones apart, the container nearer to the surface. Its own
// contrast need is only 1:1, so without this it could sit on top of the accent.
struct TonePair {
    Role nearer;
    Role farther;
    double delta;
};

struct ToneRule {
    Palette palette;
    double tone;                     // nominal tone in this brightness
    std::optional<Role> background;  // what the role is drawn on, if anything
    double contrast = 1.0;           // ratio it needs against that background
    // Read only when a background is set. Both partners must name the same pair and the same
    // background, or their separately computed tones would not fit together.
    std::optional<TonePair> pair;
};

ToneRule toneRule(Role role, bool dark)
{
    using enum Role;
    const auto byBrightness = [dark](double light, double darkTone) { return dark ? darkTone : light; };
    // Foregrounds and accents measure contrast against the surface furthest from
    // them in tone, so they hold up on every surface container.
    const Role highestSurface = dark ? surfaceBright : surfaceDim;
    // In light mode tone 40 on surfaceDim (87) has a ratio of about 4.6, so the nominal tone just
    // passes 4.5 and stays.
    const auto accent = [&](Palette palette, Role container, Role self) {
        return ToneRule{palette, byBrightness(40, 80), highestSurface, 4.5,
                        TonePair{container, self, 10}};
    };
    // Any two tones reach 1:1, so the contrast step never moves a container; only the pair can.
    const auto container = [&](Palette palette, Role self, Role accentRole) {
        return ToneRule{palette, byBrightness(90, 30), highestSurface, 1,
                        TonePair{self, accentRole, 10}};
    };
    const auto on = [&](Palette palette, double light, double darkTone, Role background, double ratio) {
        return ToneRule{palette, byBrightness(light, darkTone), background, ratio, std::nullopt};
    };
    const auto plain = [&](Palette palette, double light, double darkTone) {
        return ToneRule{palette, byBrightness(light, darkTone), std::nullopt, 1.0, std::nullopt};
    };

    switch (role) {
    case background: return plain(Palette::neutral, 98, 6);
    case onBackground: return on(Palette::neutral, 10, 90, background, 3);
    case surface: return plain(Palette::neutral, 98, 6);
    // Besides being a colour, this is the light-mode reference for every role measured against
    // highestSurface. At 86 instead of 87, the light accents would miss 4.5 and turn slightly
    // darker than 40.
    case surfaceDim: return plain(Palette::neutral, 87, 6);
    case surfaceBright: return plain(Palette::neutral, 98, 24);
    case surfaceContainerLowest: return plain(Palette::neutral, 100, 4);
    case surfaceContainerLow: return plain(Palette::neutral, 96, 10);
    case surfaceContainer: return plain(Palette::neutral, 94, 12);
    case surfaceContainerHigh: return plain(Palette::neutral, 92, 17);
    case surfaceContainerHighest: return plain(Palette::neutral, 90, 22);
    case onSurface: return on(Palette::neutral, 10, 90, highestSurface, 7);
    case surfaceVariant: return plain(Palette::neutralVariant, 90, 30);
    case onSurfaceVariant: return on(Palette::neutralVariant, 30, 80, highestSurface, 4.5);
    case inverseSurface: return plain(Palette::neutral, 20, 90);
    case inverseOnSurface: return on(Palette::neutral, 95, 20, inverseSurface, 7);
    case outline: return on(Palette::neutralVariant, 50, 60, highestSurface, 3);
    case outlineVariant: return on(Palette::neutralVariant, 80, 30, highestSurface, 1);
    case shadow: return plain(Palette::neutral, 0, 0);
    case scrim: return plain(Palette::neutral, 0, 0);
    case surfaceTint: return plain(Palette::primary, 40, 80);

    case primary: return accent(Palette::primary, primaryContainer, primary);
    // White on tone 40 reaches only about 6.5, not 7. No lighter tone exists and black does worse,
    // so foregroundTone still returns 100.
    case onPrimary: return on(Palette::primary, 100, 20, primary, 7);
    case primaryContainer: return container(Palette::primary, primaryContainer, primary);
    case onPrimaryContainer: return on(Palette::primary, 30, 90, primaryContainer, 4.5);
    case inversePrimary: return on(Palette::primary, 80, 40, inverseSurface, 4.5);

    case secondary: return accent(Palette::secondary, secondaryContainer, secondary);
    case onSecondary: return on(Palette::secondary, 100, 20, secondary, 7);
    case secondaryContainer: return container(Palette::secondary, secondaryContainer, secondary);
    case onSecondaryContainer: return on(Palette::secondary, 30, 90, secondaryContainer, 4.5);

    case tertiary: return accent(Palette::tertiary, tertiaryContainer, tertiary);
    case onTertiary: return on(Palette::tertiary, 100, 20, tertiary, 7);
    case tertiaryContainer: return container(Palette::tertiary, tertiaryContainer, tertiary);
    case onTertiaryContainer: return on(Palette::tertiary, 30, 90, tertiaryContainer, 4.5);

    case error: return accent(Palette::error, errorContainer, error);
    case onError: return on(Palette::error, 100, 20, error, 7);
    case errorContainer: return container(Palette::error, errorContainer, error);
    case onErrorContainer: return on(Palette::error, 30, 90, errorContainer, 4.5);
    }
    // The switch has no default, so that a compiler can warn when a new Role lacks a rule.
    return plain(Palette::neutral, 0, 0);
}

const TonalPalette& paletteOf(Palette palette, const TonalSpotPalettes& palettes)
{
    switch (palette) {
    case Palette::primary: return palettes.primary;
    case Palette::secondary: return palettes.secondary;
    case Palette::tertiary: return palettes.tertiary;
    case Palette::neutral: return palettes.neutral;
    case Palette::neutralVariant: return palettes.neutralVariant;
    case Palette::error: return palettes.error;
    }
    return palettes.neutral;
}

// A failing tone is replaced by one computed from the background, not nudged from where it was, so
// it may land on the background's other side.
double withContrast(double tone, double backgroundTone, double ratio)
{
    // A tone that already reads well is kept, not "improved".
    return ratioOfTones(backgroundTone, tone) >= ratio ? tone : foregroundTone(backgroundTone, ratio);
}

// Works out both partners whichever one is asked for, so separate calls agree. It reads their
// rules through toneRule, because roleTone would lead back here without end.
double pairedTone(Role role, const TonePair& pair, double backgroundTone, bool dark)
{
    const ToneRule nearer = toneRule(pair.nearer, dark);
    const ToneRule farther = toneRule(pair.farther, dark);
    double nearTone = withContrast(nearer.tone, backgroundTone, nearer.contrast);
    double farTone = withContrast(farther.tone, backgroundTone, farther.contrast);

    // Away from the surface: lighter in dark mode, darker in light mode.
    const double expansion = dark ? 1 : -1;
    const double delta = pair.delta;
    // The farther tone gives way first; the nearer one moves only if the range ends. In light mode
    // with a delta of 10, 90 and 85 become 90 and 80, while 5 and 3 become 10 and 0.
    if ((farTone - nearTone) * expansion < delta) {
        farTone = std::clamp(nearTone + delta * expansion, 0.0, 100.0);
        if ((farTone - nearTone) * expansion < delta)
            nearTone = std::clamp(farTone - delta * expansion, 0.0, 100.0);
    }

    // Tones 50 to 59 suit neither light nor dark text, so no container or accent
    // may rest there.
    if (50 <= nearTone && nearTone < 60) {
        // Both move to the same side of the band, keeping their distance: in dark mode 55 and 65
        // become 60 and 70.
        if (expansion > 0) {
            nearTone = 60;
            farTone = std::max(farTone, nearTone + delta * expansion);
        } else {
            nearTone = 49;
            farTone = std::min(farTone, nearTone + delta * expansion);
        }
    } else if (50 <= farTone && farTone < 60) {
        // Moving away from the nearer tone only widens the gap, so that one can stay.
        farTone = expansion > 0 ? 60 : 49;
    }
    return role == pair.nearer ? nearTone : farTone;
}

} // namespace

// Only the seed's hue is read: seeds that differ just in chroma or tone give equal palettes.
TonalSpotPalettes tonalSpotPalettes(const Hct& seed)
{
    return {
        .primary = {seed.hue, 36.0},
        .secondary = {seed.hue, 16.0},
        .tertiary = {sanitizeDegrees(seed.hue + 60.0), 24.0},
        .neutral = {seed.hue, 6.0},
        .neutralVariant = {seed.hue, 8.0},
        .error = {25.0, 84.0},
    };
}

// The recursion ends at a role without a background, as in onPrimary, primary, surfaceDim. A cycle
// of backgrounds in the table would never return.
double roleTone(Role role, const DynamicScheme& scheme)
{
    const bool dark = scheme.brightness == Brightness::dark;
    const ToneRule rule = toneRule(role, dark);
    if (!rule.background)
        return rule.tone;
    const double backgroundTone = roleTone(*rule.background, scheme);
    if (rule.pair)
        return pairedTone(role, *rule.pair, backgroundTone, dark);
    return withContrast(rule.tone, backgroundTone, rule.contrast);
}

Argb roleColor(Role role, const DynamicScheme& scheme)
{
    const bool dark = scheme.brightness == Brightness::dark;
    return paletteOf(toneRule(role, dark).palette, scheme.palettes).tone(roleTone(role, scheme));
}

} // namespace wendrel::gui
