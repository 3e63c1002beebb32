#pragma once

#include "theme/color_scheme.h"
#include "theme/srgb.h"

namespace wendrel::gui {

// The CAM16 parameters that depend only on how a colour is viewed. We only ever
// view colours one way: an sRGB screen in an averagely lit room (200 lux, a mid
// grey background, average surround, no discounting of the illuminant).
struct ViewingConditions {
    double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
    Vec3 rgbD;
};

const ViewingConditions& defaultViewingConditions();

// CAM16's cone responses (M16) of an XYZ colour.
inline constexpr Mat3 kConeFromXyz{{
    {0.401288, 0.650173, -0.051461},
    {-0.250268, 1.204414, 0.045854},
    {-0.002079, 0.048952, 0.953127},
}};

// The appearance correlates HCT needs; hue in degrees, 0 <= hue < 360.
struct Cam16 {
    double hue, chroma, j;
};

Cam16 cam16FromArgb(Argb argb);

} // namespace wendrel::gui
