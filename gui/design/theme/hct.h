#pragma once

#include "theme/color_scheme.h"

namespace wendrel::gui {

// Hue and chroma from CAM16, tone from L*: a colour space where tone alone
// decides contrast, so palettes can vary tone and keep hue and chroma.
struct Hct {
    double hue = 0.0; // degrees, 0 <= hue < 360
    double chroma = 0.0;
    double tone = 0.0; // 0 (black) to 100 (white)

    friend bool operator==(const Hct&, const Hct&) = default;
};

Hct hctFromArgb(Argb argb);
// The nearest sRGB colour; chroma gives way first when the gamut is too small.
Argb argbFromHct(const Hct& hct);

} // namespace wendrel::gui
