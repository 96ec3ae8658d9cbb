// The AR geometry against a version written again in python3 with its math module, over a grid
// of pans, tilts and view angles, and the values the device's own documentation gives.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ar/ArGeometry.h"
#include "zv_test_support.h"

namespace {

double PanDistance(double a, double b) {
    const double d = std::fabs(std::fmod(a - b, 360.0));
    return std::min(d, 360.0 - d);
}

AR_PTZ_STATE Ptz(float pan, float tilt) {
    AR_PTZ_STATE s{};
    s.pan = pan;
    s.tilt = tilt;
    return s;
}

TEST(ArGeometry, AgreesWithPythonOverAGrid) {
    const zvtest::ProcessResult r =
        zvtest::RunProcess({zvtest::Python(), zvtest::SourceDir() + "/tests/support/ar_geometry.py"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string text;
    int counted[6] = {};
    while (std::getline(lines, text)) {
        SCOPED_TRACE(text);
        std::istringstream in(text);
        std::string fn;
        in >> fn;
        int ok = 0;
        if (fn == "a2s") {
            double a, b, h, p, t;
            int x, y;
            in >> a >> b >> h >> p >> t >> ok >> x >> y;
            int cx = 0, cy = 0;
            ASSERT_EQ(ArAngleToScreen(a, b, h, p, t, &cx, &cy), ok == 1);
            EXPECT_NEAR(cx, x, 1);
            EXPECT_NEAR(cy, y, 1);
            ++counted[0];
        } else if (fn == "s2a") {
            double x, y, a, b, h, pan, tilt;
            in >> x >> y >> a >> b >> h >> ok >> pan >> tilt;
            double cpan = -1, ctilt = -1;
            ASSERT_EQ(ArScreenToAngle(x, y, a, b, h, &cpan, &ctilt), ok == 1);
            EXPECT_LE(PanDistance(cpan, pan), 1e-3);
            EXPECT_GE(cpan, 0);
            EXPECT_LT(cpan, 360);
            EXPECT_NEAR(ctilt, tilt, 1e-3);
            ++counted[1];
        } else if (fn == "height") {
            float H, u, v, value;
            in >> H >> u >> v >> ok >> value;
            float c = 0;
            ASSERT_EQ(ArObjectHeight(H, u, v, &c), ok == 1);
            if (ok) {
                EXPECT_NEAR(c, value, 1e-4 * std::max(1.0f, std::fabs(value)));
            }
            ++counted[2];
        } else if (fn == "length") {
            float H, u, v, p, q, value;
            in >> H >> u >> v >> p >> q >> ok >> value;
            float c = 0;
            ASSERT_EQ(ArGroundLength(H, u, v, p, q, &c), ok == 1);
            if (ok) {
                EXPECT_NEAR(c, value, 1e-4 * std::max(1.0f, value));
            }
            ++counted[3];
        } else if (fn == "ref") {
            float p1, t1, t2, p3, t3, t4, H0;
            AR_REFERENCE e{};
            in >> p1 >> t1 >> t2 >> p3 >> t3 >> t4 >> H0 >> ok >> e.deltT >> e.height >> e.radius >> e.pan >>
                e.tilt;
            AR_REFERENCE c{};
            ASSERT_EQ(ArComputeReference(Ptz(p1, t1), Ptz(-1, t2), Ptz(p3, t3), Ptz(-1, t4), H0, &c),
                      ok == 1);
            if (ok) {
                EXPECT_NEAR(c.deltT, e.deltT, 1e-3);
                EXPECT_NEAR(c.height, e.height, 1e-3 * e.height);
                EXPECT_NEAR(c.radius, e.radius, 1e-3 * e.radius);
                EXPECT_NEAR(c.pan, e.pan, 1e-3);
                EXPECT_NEAR(c.tilt, e.tilt, 1e-3);
            }
            ++counted[4];
        } else if (fn == "centre") {
            int n = 0;
            in >> n;
            std::vector<AR_LABEL_POS> positions(size_t(n), AR_LABEL_POS{});
            for (AR_LABEL_POS& p : positions) in >> p.pan >> p.tilt;
            float pan, tilt, cpan, ctilt;
            in >> pan >> tilt;
            ArLabelCentre(positions.data(), n, &cpan, &ctilt);
            EXPECT_NEAR(cpan, pan, 1e-4);
            EXPECT_NEAR(ctilt, tilt, 1e-4);
            ++counted[5];
        } else {
            ADD_FAILURE() << "unknown line";
        }
        if (HasFatalFailure()) return;
    }
    for (int n : counted) EXPECT_GT(n, 0);
}

TEST(ArGeometry, DocumentedValues) {
    int x = 0, y = 0;
    EXPECT_TRUE(ArAngleToScreen(123.4, 17.5, 59, 123.4, 17.5, &x, &y));
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 540);
    // Near the horizon a target 150 degrees to the side cannot be placed; looking down it can.
    EXPECT_FALSE(ArAngleToScreen(10, 30, 60, 160, 30, &x, &y));
    EXPECT_EQ(x, kArFailX);
    EXPECT_EQ(y, kArFailY);
    EXPECT_TRUE(ArAngleToScreen(10, 45, 60, 160, 30, &x, &y));
    EXPECT_TRUE(ArAngleToScreen(350, 30, 60, 10, 30, &x, &y));  // 20 degrees across north
    EXPECT_GT(x, 960);

    double pan = -1, tilt = -1;
    EXPECT_TRUE(ArScreenToAngle(960, 540, 217.25, 33.5, 59, &pan, &tilt));
    EXPECT_NEAR(pan, 217.25, 1e-3);
    EXPECT_NEAR(tilt, 33.5, 1e-9);
    EXPECT_TRUE(ArScreenToAngle(1000, 540, 359.9, 10, 59, &pan, &tilt));
    EXPECT_GT(pan, 0);
    EXPECT_LT(pan, 10);

    float h = 0;
    EXPECT_TRUE(ArObjectHeight(10, 20, 40, &h));
    EXPECT_NEAR(h, 5.662f, 1e-3);
    float h2 = 0;
    EXPECT_TRUE(ArObjectHeight(10, 40, 20, &h2));
    EXPECT_EQ(h, h2);
    EXPECT_FALSE(ArObjectHeight(0.0000009f, 20, 40, &h));

    // Equal pans: the two ground distances on one line.
    float length = 0;
    EXPECT_TRUE(ArGroundLength(10, 30, 45, 77, 77, &length));
    EXPECT_NEAR(length, std::fabs(std::round(10 / std::tan(30 * M_PI / 180) * 100) / 100 - 10.0), 1e-2);
    EXPECT_FALSE(ArGroundLength(0, 30, 45, 77, 77, &length));
}

// The view angle's tangent must exceed 0.001 either way; both directions refuse it.
TEST(ArGeometry, ViewAngleNearZeroFails) {
    struct Case {
        double h;
        bool ok;
    };
    const double hAt = [](double T) { return 2 * std::atan(T) * 360 / (2 * M_PI); }(0.0009);
    const Case cases[] = {{0, false},   {hAt, false},          {-hAt, false},
                          {360, false}, {2 * hAt * 1.3, true}, {-2 * hAt * 1.3, true},
                          {59, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        int x = 0, y = 0;
        EXPECT_EQ(ArAngleToScreen(0, 50, c.h, 0, 50, &x, &y), c.ok);
        if (!c.ok) {
            EXPECT_EQ(x, kArFailX);
        }
        double pan = -1, tilt = -1;
        EXPECT_EQ(ArScreenToAngle(960, 540, 10, 20, c.h, &pan, &tilt), c.ok);
        if (!c.ok) {
            EXPECT_EQ(pan, 0);
            EXPECT_EQ(tilt, 0);
        }
    }
}

TEST(ArGeometry, ReferenceComparison) {
    AR_REFERENCE refs[] = {
        {0.5f, 12.0f, 5.0f, 40.0f, 30.0f},
        {0.0f, 8.0f, 50.0f, 45.0f, 20.0f},
        {-0.5f, 20.0f, 100.0f, 41.0f, 31.0f},
    };
    float height = -1, deltT = -1;
    // Inside the first and third radius: the nearer (the first) wins.
    ASSERT_TRUE(ArCompareToReferences(refs, 3, 40.2, 29.8, &height, &deltT));
    EXPECT_EQ(height, 12.0f);
    EXPECT_EQ(deltT, 0.5f);
    // Far from every reference: outputs untouched.
    height = deltT = -7;
    EXPECT_FALSE(ArCompareToReferences(refs, 3, 200, 5, &height, &deltT));
    EXPECT_EQ(height, -7);
    EXPECT_EQ(deltT, -7);
    EXPECT_FALSE(ArCompareToReferences(refs, 0, 40, 30, &height, &deltT));
}

}  // namespace
