#pragma once
// Placing pan/tilt angles on the picture of a PTZ camera and back, and the heights, ground
// distances and reference points derived from them. Angles are degrees; the picture is a virtual
// 1920 x 1080 screen centred on (960, 540) whatever the stream size. A result that is not a
// finite number is a failure.
#include "CamlinkAR.h"

constexpr int kArScreenWidth = 1920;
constexpr int kArScreenHeight = 1080;
// Where an angle that cannot be placed on the screen goes.
constexpr int kArFailX = -961;
constexpr int kArFailY = -541;

// One stored label position.
struct AR_LABEL_POS {
    float pan;
    float tilt;
    float distance;
};

// Camera at pan a, tilt b with view angle h; target at pan p, tilt t. Failure: (-961, -541).
// Nothing is clipped.
bool ArAngleToScreen(double a, double b, double h, double p, double t, int* x, int* y);
// Screen point to the target's pan (in [0, 360), to thousandths) and tilt. Failure: both 0.
bool ArScreenToAngle(double x, double y, double a, double b, double h, double* pan, double* tilt);
// Height of an object whose top and foot lie at depression angles u and v, seen from height H.
bool ArObjectHeight(float H, float u, float v, float* height);
// Ground distance between two points at depression angles u, v and pans p, q, seen from height H.
bool ArGroundLength(float H, float u, float v, float p, float q, float* length);

// A reference point from two observations (r1 with r2, r3 with r4) and a base height. Only the
// pans of r1 and r3 and the tilts of all four are read.
bool ArComputeReference(const AR_PTZ_STATE& r1, const AR_PTZ_STATE& r2, const AR_PTZ_STATE& r3,
                        const AR_PTZ_STATE& r4, float baseHeight, AR_REFERENCE* out);
// The nearest reference whose radius holds the point (pan, tilt) gives its height and DeltT;
// false, outputs untouched, when none does.
bool ArCompareToReferences(const AR_REFERENCE* references, int count, double pan, double tilt, float* height,
                           float* deltT);
// The centre of a label's positions; a pan spread across north is taken the short way round.
void ArLabelCentre(const AR_LABEL_POS* positions, int count, float* pan, float* tilt);
