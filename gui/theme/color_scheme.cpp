/*
 * Builds a complete colour scheme from one seed colour and a brightness. The seed is converted to
 * HCT, six palettes are derived from it, and each field then asks roleColor for the role of the
 * same name. Tones and contrast rules are settled behind roleColor; here roles are only matched to
 * fields, and no state is kept between calls.
 */
#include "theme/color_scheme.h"

#include "theme/dynamic_scheme.h"
#include "theme/hct.h"

namespace wendrel::gui {

ColorScheme colorSchemeFromSeed(Argb seed, Brightness brightness)
{
    // The palettes depend on the seed alone, so the light and dark schemes of one seed share them
    // and differ only in the tones that the brightness selects.
    const DynamicScheme scheme{.palettes = tonalSpotPalettes(hctFromArgb(seed)),
                               .brightness = brightness};
    const auto color = [&scheme](Role role) { return roleColor(role, scheme); };
    // Designated initialisers must follow the declaration order of ColorScheme, so a new field
    // goes in at its declared place. One left out here would still compile and silently keep its
    // default.
    return {
        .primary = color(Role::primary),
        .onPrimary = color(Role::onPrimary),
        .primaryContainer = color(Role::primaryContainer),
        .onPrimaryContainer = color(Role::onPrimaryContainer),
        .secondary = color(Role::secondary),
        .onSecondary = color(Role::onSecondary),
        .secondaryContainer = color(Role::secondaryContainer),
        .onSecondaryContainer = color(Role::onSecondaryContainer),
        .tertiary = color(Role::tertiary),
        .onTertiary = color(Role::onTertiary),
        .tertiaryContainer = color(Role::tertiaryContainer),
        .onTertiaryContainer = color(Role::onTertiaryContainer),
        .error = color(Role::error),
        .onError = color(Role::onError),
        .errorContainer = color(Role::errorContainer),
        .onErrorContainer = color(Role::onErrorContainer),
        .surface = color(Role::surface),
        .onSurface = color(Role::onSurface),
        .surfaceVariant = color(Role::surfaceVariant),
        .onSurfaceVariant = color(Role::onSurfaceVariant),
        .outline = color(Role::outline),
        .outlineVariant = color(Role::outlineVariant),
        .shadow = color(Role::shadow),
        .scrim = color(Role::scrim),
        .inverseSurface = color(Role::inverseSurface),
        .inverseOnSurface = color(Role::inverseOnSurface),
        .inversePrimary = color(Role::inversePrimary),
        .surfaceTint = color(Role::surfaceTint),
        .surfaceDim = color(Role::surfaceDim),
        .surfaceBright = color(Role::surfaceBright),
        .surfaceContainerLowest = color(Role::surfaceContainerLowest),
        .surfaceContainerLow = color(Role::surfaceContainerLow),
        .surfaceContainer = color(Role::surfaceContainer),
        .surfaceContainerHigh = color(Role::surfaceContainerHigh),
        .surfaceContainerHighest = color(Role::surfaceContainerHighest),
        .background = color(Role::background),
        .onBackground = color(Role::onBackground),
    };
}

} // namespace wendrel::gui
