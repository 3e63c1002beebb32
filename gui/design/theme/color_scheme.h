#pragma once

#include <cstdint>

namespace wendrel::gui {

using Argb = std::uint32_t;

// The Material colour roles of one brightness, generated from a seed colour with
// the tonal palettes of Material's dynamic colour (the 2021 "tonal spot" scheme at
// standard contrast). Colours are 0xAARRGGBB.
struct ColorScheme {
    Argb primary, onPrimary, primaryContainer, onPrimaryContainer;
    Argb secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    Argb tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    Argb error, onError, errorContainer, onErrorContainer;
    Argb surface, onSurface, surfaceVariant, onSurfaceVariant;
    Argb outline, outlineVariant, shadow, scrim;
    Argb inverseSurface, inverseOnSurface, inversePrimary, surfaceTint;
    Argb surfaceDim, surfaceBright;
    Argb surfaceContainerLowest, surfaceContainerLow, surfaceContainer;
    Argb surfaceContainerHigh, surfaceContainerHighest;
    Argb background, onBackground;

    friend bool operator==(const ColorScheme&, const ColorScheme&) = default;
};

enum class Brightness { light, dark };
// Whether the desktop asks for more contrast than the app's own colours give.
enum class Contrast { standard, high };

ColorScheme colorSchemeFromSeed(Argb seed, Brightness brightness);

} // namespace wendrel::gui
