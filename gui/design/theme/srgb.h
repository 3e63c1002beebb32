#pragma once

#include "theme/color_scheme.h"

#include <array>

namespace wendrel::gui {

// A 3-vector and a row-major 3x3 matrix. Products are summed left to right, in
// the same order everywhere, because the colour maths must round exactly as
// Material's own tools do for the generated colours to match theirs bit for bit.
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 operator*(const Mat3& m, const Vec3& v);

// Linear sRGB with the D65 white at 100, the scale CAM16 and L* work on.
inline constexpr Mat3 kXyzFromLinearRgb{{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};

inline constexpr Vec3 kWhitePointD65{95.047, 100.0, 108.883};

int redOf(Argb argb);
int greenOf(Argb argb);
int blueOf(Argb argb);
Argb argbFromRgb(int red, int green, int blue);

// An sRGB channel (0..255, fractions allowed) as a linear component (0..100).
double linearized(double channel);
// A linear component (0..100) as an unrounded sRGB channel (0..255).
double delinearizedExact(double component);
// A linear component (0..100) as the nearest sRGB channel, clamped to 0..255.
int delinearized(double component);

Argb argbFromLinearRgb(const Vec3& linear);

// Tone in HCT is L* of CIELAB; Y is relative luminance on the 0..100 scale.
double yFromLstar(double lstar);
double lstarFromY(double y);
double lstarFromArgb(Argb argb);
// The grey with the given L*.
Argb argbFromLstar(double lstar);

} // namespace wendrel::gui
