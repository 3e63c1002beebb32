#pragma once

#include "theme/hct.h"
#include "theme/tonal_palette.h"

namespace wendrel::gui {

// The palettes the "tonal spot" style derives from a seed: the seed's hue,
// muted, for primary, secondary and the neutrals; the hue turned by 60 degrees
// for tertiary; and a fixed red for errors. The seed's own chroma and tone play
// no part, so any seed of a hue gives the same scheme.
struct TonalSpotPalettes {
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;

    friend bool operator==(const TonalSpotPalettes&, const TonalSpotPalettes&) = default;
};

TonalSpotPalettes tonalSpotPalettes(const Hct& seed);

} // namespace wendrel::gui
