#pragma once

#include "theme/color_scheme.h"
#include "theme/hct.h"
#include "theme/tonal_palette.h"

namespace wendrel::gui {

// The six palettes the "tonal spot" style derives from a seed: the seed's hue
// muted for primary, secondary and the neutrals, a hue turned by 60 degrees for
// tertiary, and a fixed red for errors.
struct TonalSpotPalettes {
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;

    friend bool operator==(const TonalSpotPalettes&, const TonalSpotPalettes&) = default;
};

TonalSpotPalettes tonalSpotPalettes(const Hct& seed);

enum class Role {
    background, onBackground,
    surface, surfaceDim, surfaceBright,
    surfaceContainerLowest, surfaceContainerLow, surfaceContainer,
    surfaceContainerHigh, surfaceContainerHighest,
    onSurface, surfaceVariant, onSurfaceVariant,
    inverseSurface, inverseOnSurface,
    outline, outlineVariant, shadow, scrim, surfaceTint,
    primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary,
    secondary, onSecondary, secondaryContainer, onSecondaryContainer,
    tertiary, onTertiary, tertiaryContainer, onTertiaryContainer,
    error, onError, errorContainer, onErrorContainer,
};

struct DynamicScheme {
    TonalSpotPalettes palettes;
    Brightness brightness = Brightness::light;
};

// The tone a role takes at standard contrast: its nominal tone, moved only as
// far as needed to keep contrast with its background and distance from its
// partner role.
double roleTone(Role role, const DynamicScheme& scheme);
Argb roleColor(Role role, const DynamicScheme& scheme);

} // namespace wendrel::gui
