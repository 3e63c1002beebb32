/*
 * Converts between packed 8-bit sRGB, linear RGB on a 0 to 100 scale, and L*. Colours are unpacked
 * and linearized on the way in, then encoded, rounded, clamped and packed as opaque on the way
 * out. L* and Y are linked by two inverse functions that turn linear near black.
 */
#include "theme/srgb.h"

#include <algorithm>
#include <cmath>

namespace wendrel::gui {

namespace {

// CIE's exact ratios for the linear segment near black, not the rounded 0.008856.
constexpr double kLabEpsilon = 216.0 / 24389.0;
constexpr double kLabKappa = 24389.0 / 27.0;

double labF(double t)
{
    if (t > kLabEpsilon)
        return std::pow(t, 1.0 / 3.0); // not cbrt: the two differ in the last bit
    // Meets the cube root without a step: at the threshold kappa * t is 8, and 24 / 116 is 6/29.
    return (kLabKappa * t + 16) / 116;
}

double labInverseF(double ft)
{
    const double ft3 = ft * ft * ft;
    // Testing the cube lets both directions switch at the same threshold.
    if (ft3 > kLabEpsilon)
        return ft3;
    return (116 * ft - 16) / kLabKappa;
}

} // namespace

Vec3 operator*(const Mat3& m, const Vec3& v)
{
    return {
        m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
        m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
        m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2],
    };
}

int redOf(Argb argb) { return static_cast<int>((argb >> 16) & 0xFFu); }
int greenOf(Argb argb) { return static_cast<int>((argb >> 8) & 0xFFu); }
int blueOf(Argb argb) { return static_cast<int>(argb & 0xFFu); }

Argb argbFromRgb(int red, int green, int blue)
{
    // Alpha is forced to opaque. The masks wrap rather than clamp, so 256 would become 0.
    return 0xFF000000u | (static_cast<Argb>(red & 0xFF) << 16)
        | (static_cast<Argb>(green & 0xFF) << 8) | static_cast<Argb>(blue & 0xFF);
}

double linearized(double channel)
{
    const double normalized = channel / 255.0;
    // The cut is 0.0031308 * 12.92, matching delinearizedExact: channel 10 is linear, 11 takes the
    // power.
    if (normalized <= 0.040449936)
        return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

double delinearizedExact(double component)
{
    const double normalized = component / 100.0;
    const double encoded = normalized <= 0.0031308
        ? normalized * 12.92
        : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return encoded * 255.0;
}

int delinearized(double component)
{
    // Halves round up; a negative input only ever clamps to 0, so std::round's
    // away-from-zero rule for negative halves cannot show.
    const double rounded = std::round(delinearizedExact(component));
    return static_cast<int>(std::clamp(rounded, 0.0, 255.0));
}

Argb argbFromLinearRgb(const Vec3& linear)
{
    return argbFromRgb(delinearized(linear[0]), delinearized(linear[1]), delinearized(linear[2]));
}

double yFromLstar(double lstar) { return 100.0 * labInverseF((lstar + 16.0) / 116.0); }

double lstarFromY(double y) { return labF(y / 100.0) * 116.0 - 16.0; }

double lstarFromArgb(Argb argb)
{
    const Vec3 linear{linearized(redOf(argb)), linearized(greenOf(argb)), linearized(blueOf(argb))};
    const double y = (kXyzFromLinearRgb * linear)[1];
    return 116.0 * labF(y / 100.0) - 16.0;
}

Argb argbFromLstar(double lstar)
{
    // The luminance weights sum to 1, so a grey's Y equals its linear channel: L* 50 gives Y 18.42
    // and channel 119.
    const int channel = delinearized(yFromLstar(lstar));
    return argbFromRgb(channel, channel, channel);
}

} // namespace wendrel::gui
