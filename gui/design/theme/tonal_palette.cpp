/*
 * Solves each colour from the palette's hue and chroma; only the tone varies.
 */
#include "theme/tonal_palette.h"

#include "theme/hct_solver.h"

namespace wendrel::gui {

Argb TonalPalette::tone(double tone) const { return solveHct(hue, chroma, tone); }

} // namespace wendrel::gui
