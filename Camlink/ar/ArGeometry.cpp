#include "ArGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
// The single-precision computations keep the device's own constants, so that their results match
// what other clients of the camera compute.
constexpr float kTwoPiHeight = 6.2831852f;
constexpr float kTwoPiLength = 6.283185f;
constexpr float kPiReference = 3.1415925f;

constexpr int kCentreX = kArScreenWidth / 2;
constexpr int kCentreY = kArScreenHeight / 2;
constexpr double kFocalHalfWidth = 960.0;
constexpr double kMinTan = 0.001;

double Radians(double degrees) {
    return degrees * kPi / 180.0;
}

float RefRadians(float degrees) {
    return degrees * kPiReference / 180.0f;
}

float RefDegrees(float radians) {
    return radians * 180.0f / kPiReference;
}

bool ToInt(double value, int* out) {
    if (!std::isfinite(value) || value < double(INT_MIN) || value > double(INT_MAX)) return false;
    *out = int(value);
    return true;
}

float Round2(float z) {
    return std::trunc(z * 100.0f + 0.5f) / 100.0f;
}

}  // namespace

bool ArAngleToScreen(double a, double b, double h, double p, double t, int* x, int* y) {
    *x = kArFailX;
    *y = kArFailY;
    if (b < 40) {
        // Looking near the horizon, targets far to the side or behind cannot be placed.
        double d = std::fabs(a - p);
        if (d > 180) d = 360 - d;
        if (160 - h / 2 <= d) return false;
    }
    const double T = std::tan(h * kPi / 360.0);
    if (!(T < -kMinTan || T > kMinTan)) return false;
    const double F = kFocalHalfWidth / T;
    const double beta = Radians(b);
    const double G = std::tan(Radians(t));
    const double D = Radians(p - a);
    const double R = F * (std::cos(beta) * G - std::sin(beta) * std::cos(D)) /
                     (std::cos(beta) * std::cos(D) + std::sin(beta) * G);
    int px = 0;
    int py = 0;
    if (!ToInt(std::trunc(std::tan(D) * (F * std::cos(beta) - std::sin(beta) * R)) + kCentreX, &px) ||
        !ToInt(std::trunc(R) + kCentreY, &py))
        return false;
    *x = px;
    *y = py;
    return true;
}

bool ArScreenToAngle(double x, double y, double a, double b, double h, double* pan, double* tilt) {
    *pan = 0;
    *tilt = 0;
    const double T = std::tan(h * kPi / 360.0);
    if (!(T < -kMinTan || T > kMinTan)) return false;
    const double F = kFocalHalfWidth / T;
    const double L = y - kCentreY;
    const double C = std::cos(Radians(b));
    const double S = std::sin(Radians(b));
    const double M = C * F - S * L;
    double O = std::atan((x - kCentreX) / M);
    double tl = std::atan(std::cos(O) * (S * F + C * L) / M);
    if (tl < 0 && M < 0) {
        tl = -tl;
        O = O + kPi;
    }
    // Thousandths of a degree; fmod keeps the sign of the dividend.
    const double p = std::fmod(360000.0 - std::trunc(-(O * 180.0 / kPi + a) * 1000.0), 360000.0) / 1000.0;
    const double t = tl * 180.0 / kPi;
    if (!std::isfinite(p) || !std::isfinite(t)) return false;
    *pan = p;
    *tilt = t;
    return true;
}

bool ArObjectHeight(float H, float u, float v, float* height) {
    if (H < 0.000001f) return false;
    const float U = u * kTwoPiHeight / 360.0f;
    const float V = v * kTwoPiHeight / 360.0f;
    const float result =
        v > u ? H * (1.0f - std::tan(U) / std::tan(V)) : H * (1.0f - std::tan(V) / std::tan(U));
    if (!std::isfinite(result)) return false;
    *height = result;
    return true;
}

bool ArGroundLength(float H, float u, float v, float p, float q, float* length) {
    float d = p - q;
    if (d > 180.0f)
        d = 360.0f - d;
    else if (d < -180.0f)
        d = d + 360.0f;
    else
        d = std::fabs(d);
    if (H < 0.000001f) return false;
    const float g = Round2(H / std::tan(u * kTwoPiLength / 360.0f));
    const float l = Round2(H / std::tan(v * kTwoPiLength / 360.0f));
    const float result = std::sqrt(g * g + l * l - 2.0f * g * l * std::cos(d * kTwoPiLength / 360.0f));
    if (!std::isfinite(result)) return false;
    *length = result;
    return true;
}

bool ArComputeReference(const AR_PTZ_STATE& r1, const AR_PTZ_STATE& r2, const AR_PTZ_STATE& r3,
                        const AR_PTZ_STATE& r4, float baseHeight, AR_REFERENCE* out) {
    if (baseHeight <= 0) return false;
    const float A = r1.tilt + r2.tilt;
    const float B = r3.tilt + r4.tilt;
    const float S1 = std::sin(RefRadians(r1.tilt - r2.tilt));
    const float S2 = std::sin(RefRadians(r3.tilt - r4.tilt));
    const float N = std::sin(RefRadians(B)) * S1 - std::sin(RefRadians(A)) * S2;
    const float Dn = std::cos(RefRadians(A)) * S2 - std::cos(RefRadians(B)) * S1;
    const float E = RefDegrees(std::atan(N / Dn)) / 2.0f;
    const float H = (std::sin(RefRadians(A + 2.0f * E)) / S1 + 1.0f) * baseHeight / 2.0f;
    float R = 0;
    if (!std::isfinite(E) || !std::isfinite(H) ||
        !ArGroundLength(H, r1.tilt + E, r3.tilt + E, r1.pan, r3.pan, &R))
        return false;

    const bool firstSmaller = r1.pan <= r3.pan;
    float Pa = firstSmaller ? r1.pan : r3.pan;
    float Ta = firstSmaller ? r1.tilt : r3.tilt;
    float Tb = firstSmaller ? r3.tilt : r1.tilt;
    const float larger = firstSmaller ? r3.pan : r1.pan;
    if (larger - Pa > 180.0f) {
        // Across north: the larger pan, taken below zero, is the start.
        Pa = larger - 360.0f;
        std::swap(Ta, Tb);
    }
    const float Ga = H / std::tan(RefRadians(Ta + E));
    const float Gb = H / std::tan(RefRadians(Tb + E));
    const float Mh = std::sqrt(2.0f * Ga * Ga + 2.0f * Gb * Gb - R * R) / 2.0f;
    const float tilt = RefDegrees(std::atan(H / Mh)) - E;
    const float K = std::min((Mh * Mh + Ga * Ga - R * R / 4.0f) / (2.0f * Mh * Ga), 1.0f);
    const float pan = RefDegrees(std::acos(K)) + Pa;
    if (!std::isfinite(tilt) || !std::isfinite(pan)) return false;
    *out = AR_REFERENCE{E, H, R, pan, tilt};
    return true;
}

bool ArCompareToReferences(const AR_REFERENCE* references, int count, double pan, double tilt, float* height,
                           float* deltT) {
    bool matched = false;
    float best = 0;
    const AR_REFERENCE* nearest = nullptr;
    for (int i = 0; i < count; ++i) {
        const AR_REFERENCE& r = references[i];
        float dist = 0;
        if (!ArGroundLength(r.height, r.deltT + r.tilt, r.deltT + float(tilt), r.pan, float(pan), &dist))
            continue;
        if (dist < 0 || dist > r.radius) continue;
        if (!matched || dist < best) {
            matched = true;
            best = dist;
            nearest = &r;
        }
    }
    if (!matched) return false;
    *height = nearest->height;
    *deltT = nearest->deltT;
    return true;
}

void ArLabelCentre(const AR_LABEL_POS* positions, int count, float* pan, float* tilt) {
    *pan = 0;
    *tilt = 0;
    if (count <= 0) return;
    float minPan = positions[0].pan, maxPan = positions[0].pan;
    float minTilt = positions[0].tilt, maxTilt = positions[0].tilt;
    for (int i = 1; i < count; ++i) {
        minPan = std::min(minPan, positions[i].pan);
        maxPan = std::max(maxPan, positions[i].pan);
        minTilt = std::min(minTilt, positions[i].tilt);
        maxTilt = std::max(maxTilt, positions[i].tilt);
    }
    if (maxPan - minPan > 180.0f) {
        const float smallest = minPan;
        bool first = true;
        for (int i = 0; i < count; ++i) {
            float p = positions[i].pan;
            if (p - smallest > 180.0f) p -= 360.0f;
            minPan = first ? p : std::min(minPan, p);
            maxPan = first ? p : std::max(maxPan, p);
            first = false;
        }
    }
    *pan = (minPan + maxPan) / 2.0f;
    *tilt = (minTilt + maxTilt) / 2.0f;
}
