#pragma once

#include "theme/color_scheme.h"

namespace wendrel::gui {

// The colours of one hue and chroma at every tone. Tones are solved on demand;
// a scheme asks for about forty, cheap enough not to cache.
struct TonalPalette {
    double hue = 0.0;
    double chroma = 0.0;

    Argb tone(double tone) const;

    friend bool operator==(const TonalPalette&, const TonalPalette&) = default;
};

} // namespace wendrel::gui
