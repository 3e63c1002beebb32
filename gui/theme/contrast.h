#pragma once

#include <optional>

namespace wendrel::gui {

// WCAG contrast ratio (1 to 21) of two tones; tones outside 0..100 are clamped.
double ratioOfTones(double toneA, double toneB);

// The tone at least as light as `tone` that reaches `ratio` against it, if any.
std::optional<double> lighterTone(double tone, double ratio);
// The tone at least as dark as `tone` that reaches `ratio` against it, if any.
std::optional<double> darkerTone(double tone, double ratio);

// Whether text on a background of this tone reads better light than dark.
bool prefersLightForeground(double tone);

// A foreground tone for the background tone that reaches `ratio`, or comes as
// close as the tone range allows.
double foregroundTone(double backgroundTone, double ratio);

} // namespace wendrel::gui
