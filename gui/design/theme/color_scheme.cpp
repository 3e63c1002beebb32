#include "theme/color_scheme.h"

#include "theme/hct.h"
#include "theme/tonal_spot.h"

#include <iterator>

namespace wendrel::gui {

namespace {

// Each role's palette and its tone in light and in dark.
//
// Material's tone rules would move a role off this tone to keep its contrast
// with the surface or colour behind it, to keep a container ten tones from its
// accent, or to leave the tones 50 to 59 that suit neither light nor dark text.
// At standard contrast none of them ever fires: contrast depends on tone alone,
// and these tones meet every requirement whatever the seed. They matter only at
// other contrast levels, which we do not offer.
struct RoleTone {
    Argb ColorScheme::*role;
    TonalPalette TonalSpotPalettes::*palette;
    double light;
    double dark;
};

using P = TonalSpotPalettes;
using S = ColorScheme;

constexpr RoleTone kRoleTones[] = {
    {&S::primary, &P::primary, 40, 80},
    {&S::onPrimary, &P::primary, 100, 20},
    {&S::primaryContainer, &P::primary, 90, 30},
    {&S::onPrimaryContainer, &P::primary, 30, 90},
    {&S::secondary, &P::secondary, 40, 80},
    {&S::onSecondary, &P::secondary, 100, 20},
    {&S::secondaryContainer, &P::secondary, 90, 30},
    {&S::onSecondaryContainer, &P::secondary, 30, 90},
    {&S::tertiary, &P::tertiary, 40, 80},
    {&S::onTertiary, &P::tertiary, 100, 20},
    {&S::tertiaryContainer, &P::tertiary, 90, 30},
    {&S::onTertiaryContainer, &P::tertiary, 30, 90},
    {&S::error, &P::error, 40, 80},
    {&S::onError, &P::error, 100, 20},
    {&S::errorContainer, &P::error, 90, 30},
    {&S::onErrorContainer, &P::error, 30, 90},
    {&S::surface, &P::neutral, 98, 6},
    {&S::onSurface, &P::neutral, 10, 90},
    {&S::surfaceVariant, &P::neutralVariant, 90, 30},
    {&S::onSurfaceVariant, &P::neutralVariant, 30, 80},
    {&S::outline, &P::neutralVariant, 50, 60},
    {&S::outlineVariant, &P::neutralVariant, 80, 30},
    {&S::shadow, &P::neutral, 0, 0},
    {&S::scrim, &P::neutral, 0, 0},
    {&S::inverseSurface, &P::neutral, 20, 90},
    {&S::inverseOnSurface, &P::neutral, 95, 20},
    {&S::inversePrimary, &P::primary, 80, 40},
    {&S::surfaceTint, &P::primary, 40, 80},
    {&S::surfaceDim, &P::neutral, 87, 6},
    {&S::surfaceBright, &P::neutral, 98, 24},
    {&S::surfaceContainerLowest, &P::neutral, 100, 4},
    {&S::surfaceContainerLow, &P::neutral, 96, 10},
    {&S::surfaceContainer, &P::neutral, 94, 12},
    {&S::surfaceContainerHigh, &P::neutral, 92, 17},
    {&S::surfaceContainerHighest, &P::neutral, 90, 22},
    {&S::background, &P::neutral, 98, 6},
    {&S::onBackground, &P::neutral, 10, 90},
};

static_assert(std::size(kRoleTones) * sizeof(Argb) == sizeof(ColorScheme),
              "every role of ColorScheme needs a tone");

} // namespace

ColorScheme colorSchemeFromSeed(Argb seed, Brightness brightness)
{
    const TonalSpotPalettes palettes = tonalSpotPalettes(hctFromArgb(seed));
    const bool dark = brightness == Brightness::dark;
    ColorScheme scheme{};
    for (const RoleTone& entry : kRoleTones)
        scheme.*entry.role = (palettes.*entry.palette).tone(dark ? entry.dark : entry.light);
    return scheme;
}

} // namespace wendrel::gui
