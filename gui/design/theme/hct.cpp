/*
 * Splits a colour into CAM16 hue and chroma plus L* tone, and leaves the way back to the solver.
 */
#include "theme/hct.h"

#include "theme/cam16.h"
#include "theme/hct_solver.h"
#include "theme/srgb.h"

namespace wendrel::gui {

Hct hctFromArgb(Argb argb)
{
    const Cam16 cam = cam16FromArgb(argb);
    return {.hue = cam.hue, .chroma = cam.chroma, .tone = lstarFromArgb(argb)};
}

Argb argbFromHct(const Hct& hct) { return solveHct(hct.hue, hct.chroma, hct.tone); }

} // namespace wendrel::gui
