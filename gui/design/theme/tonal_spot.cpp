/*
 * Spreads one seed hue over palettes of fixed chroma.
 */
#include "theme/tonal_spot.h"

#include <cmath>

namespace wendrel::gui {

namespace {

double sanitizeDegrees(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    // fmod keeps the sign, so -30 stays -30 and becomes 330 here.
    return degrees < 0 ? degrees + 360.0 : degrees;
}

} // namespace

TonalSpotPalettes tonalSpotPalettes(const Hct& seed)
{
    // A seed hue of 330 gives tertiary 390, wrapped to 30.
    return {
        .primary = {seed.hue, 36.0},
        .secondary = {seed.hue, 16.0},
        .tertiary = {sanitizeDegrees(seed.hue + 60.0), 24.0},
        .neutral = {seed.hue, 6.0},
        .neutralVariant = {seed.hue, 8.0},
        .error = {25.0, 84.0},
    };
}

} // namespace wendrel::gui
