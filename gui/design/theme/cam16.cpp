#include "theme/cam16.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wendrel::gui {

namespace {

double lerp(double start, double stop, double amount)
{
    return (1.0 - amount) * start + amount * stop;
}

double signum(double x) { return x < 0 ? -1.0 : x == 0 ? 0.0 : 1.0; }

ViewingConditions makeDefaultViewingConditions()
{
    constexpr double pi = std::numbers::pi;
    const Vec3& white = kWhitePointD65;
    const double adaptingLuminance = (200.0 / pi) * yFromLstar(50.0) / 100.0;
    const double backgroundLstar = 50.0;
    const double surround = 2.0;

    const double rW = white[0] * 0.401288 + white[1] * 0.650173 + white[2] * -0.051461;
    const double gW = white[0] * -0.250268 + white[1] * 1.204414 + white[2] * 0.045854;
    const double bW = white[0] * -0.002079 + white[1] * 0.048952 + white[2] * 0.953127;
    const double f = 0.8 + surround / 10.0;
    const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0)
                              : lerp(0.525, 0.59, (f - 0.8) * 10.0);
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    const Vec3 rgbD{
        d * (100.0 / rW) + 1.0 - d,
        d * (100.0 / gW) + 1.0 - d,
        d * (100.0 / bW) + 1.0 - d,
    };
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    const double n = yFromLstar(backgroundLstar) / white[1];
    const double z = 1.48 + std::sqrt(n);
    const double nbb = 0.725 / std::pow(n, 0.2);
    const Vec3 factors{
        std::pow(fl * rgbD[0] * rW / 100.0, 0.42),
        std::pow(fl * rgbD[1] * gW / 100.0, 0.42),
        std::pow(fl * rgbD[2] * bW / 100.0, 0.42),
    };
    const Vec3 rgbA{
        400.0 * factors[0] / (factors[0] + 27.13),
        400.0 * factors[1] / (factors[1] + 27.13),
        400.0 * factors[2] / (factors[2] + 27.13),
    };
    const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
    return {.n = n, .aw = aw, .nbb = nbb, .ncb = nbb, .c = c, .nc = f, .fl = fl,
            .fLRoot = std::pow(fl, 0.25), .z = z, .rgbD = rgbD};
}

} // namespace

const ViewingConditions& defaultViewingConditions()
{
    static const ViewingConditions conditions = makeDefaultViewingConditions();
    return conditions;
}

Cam16 cam16FromArgb(Argb argb)
{
    constexpr double pi = std::numbers::pi;
    const ViewingConditions& vc = defaultViewingConditions();

    const Vec3 linear{linearized(redOf(argb)), linearized(greenOf(argb)), linearized(blueOf(argb))};
    const Vec3 cone = kConeFromXyz * (kXyzFromLinearRgb * linear);

    Vec3 adapted{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double discounted = vc.rgbD[i] * cone[i];
        const double af = std::pow(vc.fl * std::abs(discounted) / 100.0, 0.42);
        adapted[i] = signum(discounted) * 400.0 * af / (af + 27.13);
    }
    const auto [rA, gA, bA] = adapted;

    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0; // redness-greenness
    const double b = (rA + gA - 2.0 * bA) / 9.0;           // yellowness-blueness
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;

    const double atanDegrees = std::atan2(b, a) * 180.0 / pi;
    const double hue = atanDegrees < 0 ? atanDegrees + 360.0
        : atanDegrees >= 360 ? atanDegrees - 360.0
                             : atanDegrees;

    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);

    // The eccentricity curve is defined from hue 20.14 round to 380.14.
    const double huePrime = hue < 20.14 ? hue + 360 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * pi / 180.0 + 2.0) + 3.8);
    const double p1 = (50000.0 / 13.0) * eHue * vc.nc * vc.ncb;
    const double t = p1 * std::sqrt(a * a + b * b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double chroma = alpha * std::sqrt(j / 100.0);

    return {.hue = hue, .chroma = chroma, .j = j};
}

} // namespace wendrel::gui
