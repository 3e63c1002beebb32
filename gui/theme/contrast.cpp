#include "theme/contrast.h"

#include "theme/srgb.h"

#include <algorithm>
#include <cmath>

namespace wendrel::gui {

namespace {

double ratioOfYs(double y1, double y2)
{
    const double lighter = y1 > y2 ? y1 : y2;
    const double darker = lighter == y2 ? y1 : y2;
    return (lighter + 5.0) / (darker + 5.0);
}

// Solving for the exact ratio would land on it only before rounding to sRGB, so
// the answer is pushed 0.4 tone further away to keep the ratio after rounding.
constexpr double kGamutMargin = 0.4;

// A ratio missed by at most this much still counts as reached.
constexpr double kRatioTolerance = 0.04;

} // namespace

double ratioOfTones(double toneA, double toneB)
{
    toneA = std::clamp(toneA, 0.0, 100.0);
    toneB = std::clamp(toneB, 0.0, 100.0);
    return ratioOfYs(yFromLstar(toneA), yFromLstar(toneB));
}

std::optional<double> lighterTone(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return std::nullopt;
    const double darkY = yFromLstar(tone);
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    if (realContrast < ratio && std::abs(realContrast - ratio) > kRatioTolerance)
        return std::nullopt;
    const double answer = lstarFromY(lightY) + kGamutMargin;
    if (answer < 0 || answer > 100)
        return std::nullopt;
    return answer;
}

std::optional<double> darkerTone(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return std::nullopt;
    const double lightY = yFromLstar(tone);
    const double darkY = ((lightY + 5.0) / ratio) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    if (realContrast < ratio && std::abs(realContrast - ratio) > kRatioTolerance)
        return std::nullopt;
    const double answer = lstarFromY(darkY) - kGamutMargin;
    if (answer < 0 || answer > 100)
        return std::nullopt;
    return answer;
}

bool prefersLightForeground(double tone)
{
    // People prefer white text from about T60 down; 60 itself goes dark.
    return std::round(tone) < 60.0;
}

double foregroundTone(double backgroundTone, double ratio)
{
    const double lighter = lighterTone(backgroundTone, ratio).value_or(100.0);
    const double darker = darkerTone(backgroundTone, ratio).value_or(0.0);
    const double lighterRatio = ratioOfTones(lighter, backgroundTone);
    const double darkerRatio = ratioOfTones(darker, backgroundTone);
    if (prefersLightForeground(backgroundTone)) {
        // When neither side reaches a high ratio and both fall about equally
        // short, stay light rather than flip to dark for a negligible gain.
        const bool negligibleDifference = std::abs(lighterRatio - darkerRatio) < 0.1
            && lighterRatio < ratio && darkerRatio < ratio;
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference
            ? lighter
            : darker;
    }
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darker : lighter;
}

} // namespace wendrel::gui
