#include "theme/hct_solver.h"

#include "theme/cam16.h"
#include "theme/srgb.h"

#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

// Solving for a colour of given hue, chroma and tone runs in linear RGB. First a
// Newton iteration on CAM16 lightness J finds the in-gamut colour directly. When
// the chroma is out of reach, the colour on the gamut's surface with the wanted hue
// and Y is found by bisection: the plane of constant Y cuts the RGB cube in a
// polygon, whose edges are bisected first by vertex and then by the "critical
// planes" where an sRGB channel changes its rounded 8-bit value.

namespace wendrel::gui {

namespace {

constexpr double kPi = std::numbers::pi;

double signum(double x) { return x < 0 ? -1.0 : x == 0 ? 0.0 : 1.0; }

Mat3 inverse(const Mat3& m)
{
    const auto& [a, b, c] = m[0];
    const auto& [d, e, f] = m[1];
    const auto& [g, h, i] = m[2];
    const double cofactorA = e * i - f * h;
    const double cofactorB = f * g - d * i;
    const double cofactorC = d * h - e * g;
    const double determinant = a * cofactorA + b * cofactorB + c * cofactorC;
    return {{
        {cofactorA / determinant, (c * h - b * i) / determinant, (b * f - c * e) / determinant},
        {cofactorB / determinant, (a * i - c * g) / determinant, (c * d - a * f) / determinant},
        {cofactorC / determinant, (b * g - a * h) / determinant, (a * e - b * d) / determinant},
    }};
}

// Linear RGB to the illuminant-discounted cone responses, pre-scaled by the
// luminance-level factor FL/100 so that only the compression is left to apply.
struct SolverMatrices {
    Mat3 scaledDiscountFromLinearRgb;
    Mat3 linearRgbFromScaledDiscount;
};

SolverMatrices makeSolverMatrices()
{
    const ViewingConditions& vc = defaultViewingConditions();
    Mat3 forward{};
    for (std::size_t row = 0; row < 3; ++row) {
        const double scale = vc.rgbD[row] * vc.fl / 100;
        for (std::size_t col = 0; col < 3; ++col) {
            double product = 0.0;
            for (std::size_t k = 0; k < 3; ++k)
                product += kConeFromXyz[row][k] * kXyzFromLinearRgb[k][col];
            forward[row][col] = scale * product;
        }
    }
    return {forward, inverse(forward)};
}

const SolverMatrices& solverMatrices()
{
    static const SolverMatrices matrices = makeSolverMatrices();
    return matrices;
}

// The linear value at which sRGB channel value index+0.5 lies, i.e. where the
// rounded channel steps from index to index+1.
const std::array<double, 255>& criticalPlanes()
{
    static const std::array<double, 255> planes = [] {
        std::array<double, 255> result{};
        for (std::size_t i = 0; i < result.size(); ++i)
            result[i] = linearized(static_cast<double>(i) + 0.5);
        return result;
    }();
    return planes;
}

const Vec3& yFromLinearRgb() { return kXyzFromLinearRgb[1]; }

double sanitizeRadians(double angle) { return std::fmod(angle + kPi * 8, kPi * 2); }

double sanitizeDegrees(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

double chromaticAdaptation(double component)
{
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

double inverseChromaticAdaptation(double adapted)
{
    const double adaptedAbs = std::abs(adapted);
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// CAM16 hue, in radians, of a linear RGB colour.
double hueOf(const Vec3& linear)
{
    const Vec3 scaled = solverMatrices().scaledDiscountFromLinearRgb * linear;
    const double rA = chromaticAdaptation(scaled[0]);
    const double gA = chromaticAdaptation(scaled[1]);
    const double bA = chromaticAdaptation(scaled[2]);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

bool areInCyclicOrder(double a, double b, double c)
{
    return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

// The point where segment source->target crosses the plane coordinate on axis.
Vec3 setCoordinate(const Vec3& source, double coordinate, const Vec3& target, std::size_t axis)
{
    const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
    return {
        source[0] + (target[0] - source[0]) * t,
        source[1] + (target[1] - source[1]) * t,
        source[2] + (target[2] - source[2]) * t,
    };
}

bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }

// The nth of the twelve candidate vertices where the plane of constant Y meets
// an edge of the RGB cube, if it lies on that edge.
std::optional<Vec3> nthVertex(double y, int n)
{
    const auto [kR, kG, kB] = yFromLinearRgb();
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    Vec3 vertex{};
    double solved = 0.0;
    if (n < 4) {
        solved = (y - coordA * kG - coordB * kB) / kR;
        vertex = {solved, coordA, coordB};
    } else if (n < 8) {
        solved = (y - coordB * kR - coordA * kB) / kG;
        vertex = {coordB, solved, coordA};
    } else {
        solved = (y - coordA * kR - coordB * kG) / kB;
        vertex = {coordA, coordB, solved};
    }
    if (!isBounded(solved))
        return std::nullopt;
    return vertex;
}

// The edge of the Y-plane polygon whose ends bracket targetHue.
std::pair<Vec3, Vec3> bisectToSegment(double y, double targetHue)
{
    Vec3 left{-1.0, -1.0, -1.0};
    Vec3 right = left;
    double leftHue = 0.0;
    double rightHue = 0.0;
    bool initialized = false;
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const std::optional<Vec3> mid = nthVertex(y, n);
        if (!mid)
            continue;
        const double midHue = hueOf(*mid);
        if (!initialized) {
            left = right = *mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = *mid;
                rightHue = midHue;
            } else {
                left = *mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

int criticalPlaneBelow(double x) { return static_cast<int>(std::floor(x - 0.5)); }
int criticalPlaneAbove(double x) { return static_cast<int>(std::ceil(x - 0.5)); }

// The colour on the gamut's surface with the given Y and hue, in linear RGB.
Vec3 bisectToLimit(double y, double targetHue)
{
    auto [left, right] = bisectToSegment(y, targetHue);
    double leftHue = hueOf(left);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (left[axis] == right[axis])
            continue;
        int lPlane = 0;
        int rPlane = 0;
        if (left[axis] < right[axis]) {
            lPlane = criticalPlaneBelow(delinearizedExact(left[axis]));
            rPlane = criticalPlaneAbove(delinearizedExact(right[axis]));
        } else {
            lPlane = criticalPlaneAbove(delinearizedExact(left[axis]));
            rPlane = criticalPlaneBelow(delinearizedExact(right[axis]));
        }
        // Eight halvings resolve any of the 255 planes.
        for (int i = 0; i < 8 && std::abs(rPlane - lPlane) > 1; ++i) {
            const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
            const double midPlaneCoordinate = criticalPlanes()[static_cast<std::size_t>(mPlane)];
            const Vec3 mid = setCoordinate(left, midPlaneCoordinate, right, axis);
            const double midHue = hueOf(mid);
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return {(left[0] + right[0]) / 2, (left[1] + right[1]) / 2, (left[2] + right[2]) / 2};
}

// Newton's method on J for the in-gamut colour of the given hue, chroma and Y;
// nothing if that colour lies outside sRGB.
std::optional<Argb> findResultByJ(double hueRadians, double chroma, double y)
{
    const ViewingConditions& vc = defaultViewingConditions();
    double j = std::sqrt(y) * 11.0; // close to the answer for mid chromas
    const double tInnerCoeff = 1 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    const auto [kR, kG, kB] = yFromLinearRgb();
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                          inverseChromaticAdaptation(bA)};
        const Vec3 linear = solverMatrices().linearRgbFromScaledDiscount * scaled;
        if (linear[0] < 0 || linear[1] < 0 || linear[2] < 0)
            return std::nullopt;
        const double fnj = kR * linear[0] + kG * linear[1] + kB * linear[2];
        if (fnj <= 0)
            return std::nullopt;
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            if (linear[0] > 100.01 || linear[1] > 100.01 || linear[2] > 100.01)
                return std::nullopt;
            return argbFromLinearRgb(linear);
        }
        // Y grows roughly with J squared, so 2 * fn(j) / j stands in for fn'(j).
        j = j - (fnj - y) * j / (2 * fnj);
    }
    return std::nullopt;
}

} // namespace

Argb solveHct(double hueDegrees, double chroma, double lstar)
{
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999)
        return argbFromLstar(lstar);
    const double hueRadians = sanitizeDegrees(hueDegrees) / 180 * kPi;
    const double y = yFromLstar(lstar);
    if (const std::optional<Argb> exact = findResultByJ(hueRadians, chroma, y))
        return *exact;
    return argbFromLinearRgb(bisectToLimit(y, hueRadians));
}

} // namespace wendrel::gui
