#pragma once

#include "theme/color_scheme.h"

namespace wendrel::gui {

// The sRGB colour with the given HCT hue (degrees) and tone (L*) and, if the
// gamut allows it, the given chroma; otherwise the most chromatic colour of that
// hue and tone. It takes Material's own steps in the same order of operations,
// so that generated palettes match Material's to the last bit.
Argb solveHct(double hueDegrees, double chroma, double lstar);

} // namespace wendrel::gui
