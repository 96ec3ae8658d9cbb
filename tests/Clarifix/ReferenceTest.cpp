// Results on regions of real photographs against references that no one here wrote the engine
// of: OpenCV's own calls through python3-opencv where the library uses them as published, and
// numpy versions of the formulas (numpy.fft for the Fourier-domain filters) elsewhere.
#include "ClarifixTestSupport.h"
#include "JYR_IET_SDK.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using clarifixtest::Param;
using clarifixtest::Photo;

namespace {

// One region of one photograph, run through the library and the reference script with the same
// parameters. The name serves to identify the case in failure messages.
struct Case {
    const char* name;
    JYR_IET_PARAM param;
    const char* photo;
    int x, y, w, h;
    int tolerance;  // largest difference allowed per byte
};

std::string Number(double v) {
    char text[40];
    // Seventeen significant digits let the script read back exactly the same double. A float keeps
    // its own rounding too: 0.01f is written as 0.0099999997764825821, not as 0.01.
    snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Builds one JSON object with the same set of fields whatever the algorithm, so settings that a
// case does not use go out as zeros. Paths are inserted unescaped and therefore must hold no
// quotes or backslashes.
std::string Job(const Case& c, const std::string& out) {
    const JYR_IET_PARAM& p = c.param;
    std::string job = "{\"alg\": " + std::to_string(p.type) + ", \"in\": \"" + Photo(c.photo) +
                      "\", \"x\": " + std::to_string(c.x) + ", \"y\": " + std::to_string(c.y) +
                      ", \"w\": " + std::to_string(c.w) + ", \"h\": " + std::to_string(c.h) +
                      ", \"out\": \"" + out + "\"";
    job += ", \"lightCompensation\": " + Number(p.lightCompensation) +
           ", \"deStrongLight\": " + Number(p.deStrongLight) +
           ", \"focalFactor\": " + std::to_string(p.focalFactor) + ", \"lens\": [" +
           Number(p.lensCoefficients[0]) + ", " + Number(p.lensCoefficients[1]) + ", " +
           Number(p.lensCoefficients[2]) + ", " + Number(p.lensCoefficients[3]) + "]" +
           ", \"blurLength\": " + Number(p.blurLength) + ", \"blurAngle\": " + Number(p.blurAngle) +
           ", \"brightness\": " + Number(p.brightness) + ", \"denoise\": " + Number(p.denoise) + "}";
    return job;
}

// Every case through the library, then all of them through one run of the reference script.
void CompareWithReference(const std::vector<Case>& cases) {
    // Both sides write into this directory under the case index, lib0.png beside ref0.png, which
    // is how the last loop pairs them.
    zvtest::TempDir dir;
    std::string jobs = "[";
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string mine = dir.File("lib" + std::to_string(i) + ".png");
        ASSERT_EQ(JYR_IET_ImageDetect(Photo(c.photo).c_str(), mine.c_str(), c.x, c.y, c.w, c.h, 3, c.param),
                  IET_OK)
            << c.name << ": " << JYR_IET_GetLastErrorMsg();
        // The separator goes before an entry and is left out for the first, since JSON allows no
        // comma after the last one.
        jobs += (i ? ",\n" : "") + Job(c, dir.File("ref" + std::to_string(i) + ".png"));
    }
    jobs += "]";
    zvtest::WriteFile(dir.File("jobs.json"), jobs);
    const zvtest::ProcessResult r =
        zvtest::RunProcess({zvtest::Python(), zvtest::SourceDir() + "/tests/Clarifix/clarifix_reference.py",
                            dir.File("jobs.json")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (size_t i = 0; i < cases.size(); ++i) {
        // IMREAD_UNCHANGED keeps channels and depth as stored. The default mode would turn a grey
        // result into colour and hide a difference in type from MaxDifference.
        const cv::Mat mine = cv::imread(dir.File("lib" + std::to_string(i) + ".png"), cv::IMREAD_UNCHANGED);
        const cv::Mat reference =
            cv::imread(dir.File("ref" + std::to_string(i) + ".png"), cv::IMREAD_UNCHANGED);
        // MaxDifference gives 0 for two empty pictures, so the reference must be known to hold
        // data before the comparison means anything.
        ASSERT_FALSE(reference.empty()) << cases[i].name;
        EXPECT_EQ(mine.size(), cv::Size(cases[i].w, cases[i].h)) << cases[i].name;
        const int difference = clarifixtest::MaxDifference(mine, reference);
        // A mismatch of size or type comes back as -1, which would pass the upper bound below, so
        // the lower bound is checked too.
        EXPECT_GE(difference, 0) << cases[i].name << ": size or type differs";
        EXPECT_LE(difference, cases[i].tolerance) << cases[i].name;
    }
}

JYR_IET_PARAM Lens(int focal, float k1, float k2, float p1, float p2) {
    JYR_IET_PARAM p = Param(IET_ALG_UNDISTORT);
    p.focalFactor = focal;
    // The byte copy keeps the order k1, k2, p1, p2, which Job later reads back by index, so the
    // field must have room for four floats.
    const float raw[4] = {k1, k2, p1, p2};
    memcpy(p.lensCoefficients, raw, sizeof raw);
    return p;
}

// Field is deduced from both the member pointer and the value, and the two must agree. The fields
// used here are doubles, so a setting is written 3.0; a plain 3 would deduce int and not compile.
template <class Field>
JYR_IET_PARAM With(int type, Field JYR_IET_PARAM::*field, Field value) {
    JYR_IET_PARAM p = Param(type);
    p.*field = value;
    return p;
}

JYR_IET_PARAM Blur(double length, double angle) {
    JYR_IET_PARAM p = Param(IET_ALG_DEBLUR);
    p.blurLength = length;
    p.blurAngle = angle;
    return p;
}

}  // namespace

// Sharpening and the Gaussian must match byte for byte, while undistortion may be off by 1. The
// last case runs undistortion with all lens values at zero.
TEST(ClarifixReference, GaussianSharpeningAndUndistortionAreOpenCvsOwn) {
    CompareWithReference({
        {"gaussian astronaut", Param(IET_ALG_DENOISE_B), "astronaut.png", 100, 80, 256, 200, 0},
        {"gaussian hubble jpeg", Param(IET_ALG_DENOISE_B), "hubble_deep_field.jpg", 500, 300, 333, 211, 0},
        {"sharpen coffee", Param(IET_ALG_IMAGE_SHARP), "coffee.png", 37, 21, 301, 200, 0},
        {"sharpen whole chelsea", Param(IET_ALG_IMAGE_SHARP), "chelsea.png", 0, 0, 451, 300, 0},
        // 640 columns: the maps are built in stripes of 6 rows.
        {"undistort barrel", Lens(50, 310, 5, 0.01f, -0.02f), "motorcycle_left.png", 50, 10, 640, 480, 1},
        {"undistort pincushion", Lens(40, 250, -3, 0, 0), "astronaut.png", 0, 0, 512, 512, 1},
        {"undistort none", Lens(0, 0, 0, 0, 0), "rocket.jpg", 10, 20, 300, 200, 1},
    });
}

// Brightness is tried above, below and at zero. Param already leaves settings at zero, so the case
// "light 0" needs no With.
TEST(ClarifixReference, ToneAlgorithmsFollowTheirFormulas) {
    CompareWithReference({
        {"brightness 3", With(IET_ALG_BRIGHT_ADJUST, &JYR_IET_PARAM::brightness, 3.0), "coffee.png", 0, 0,
         600, 400, 1},
        {"brightness -2.5", With(IET_ALG_BRIGHT_ADJUST, &JYR_IET_PARAM::brightness, -2.5), "chelsea.png", 20,
         10, 300, 200, 1},
        {"brightness 0", With(IET_ALG_BRIGHT_ADJUST, &JYR_IET_PARAM::brightness, 0.0), "astronaut.png", 0, 0,
         128, 128, 1},
        {"light 0.3", With(IET_ALG_LIGHT_COMPENSATION, &JYR_IET_PARAM::lightCompensation, 0.3), "chelsea.png",
         0, 0, 451, 300, 1},
        {"light 0", Param(IET_ALG_LIGHT_COMPENSATION), "moon.png", 100, 100, 200, 150, 1},
        {"strong light 3", With(IET_ALG_DE_STRONG_LIGHT, &JYR_IET_PARAM::deStrongLight, 3.0), "rocket.jpg", 0,
         0, 640, 427, 1},
        {"strong light 1.5", With(IET_ALG_DE_STRONG_LIGHT, &JYR_IET_PARAM::deStrongLight, 1.5), "coffee.png",
         50, 50, 250, 250, 1},
        {"stretch hubble", Param(IET_ALG_EQHIST), "hubble_deep_field.jpg", 0, 0, 1000, 872, 1},
        {"stretch moon", Param(IET_ALG_EQHIST), "moon.png", 0, 0, 512, 512, 1},
        {"stretch coffee", Param(IET_ALG_EQHIST), "coffee.png", 301, 99, 299, 301, 1},
    });
}

// No difference is tolerated here, so the script has to reproduce the rounding as well. Odd sizes
// such as 301 and 455 x 331 cannot be split into equal halves.
TEST(ClarifixReference, FogRemovalMatchesANumpyVersionOfTheRegionScheme) {
    CompareWithReference({
        {"300 x 300", Param(IET_ALG_REMOVE_FOG), "astronaut.png", 50, 60, 300, 300, 0},
        {"301 wide", Param(IET_ALG_REMOVE_FOG), "coffee.png", 10, 5, 301, 200, 0},
        {"odd regions", Param(IET_ALG_REMOVE_FOG), "hubble_deep_field.jpg", 17, 33, 455, 331, 0},
        {"hazy", Param(IET_ALG_REMOVE_FOG), "moon.png", 0, 0, 512, 512, 0},
    });
}

// The 20 x 12 and 12 x 20 regions share one corner of the same photograph, so a mix-up of rows and
// columns cannot hide behind a square picture. A difference of 1 leaves room for rounding between
// two Fourier transforms.
TEST(ClarifixReference, DeblurringMatchesANumpyFftVersion) {
    CompareWithReference({
        {"16 x 16", Blur(5, 0), "astronaut.png", 200, 200, 16, 16, 1},
        {"20 x 12", Blur(4, 45), "chelsea.png", 100, 100, 20, 12, 1},
        {"12 x 20", Blur(3, 90), "chelsea.png", 100, 100, 12, 20, 1},
        {"motion blurred photo", Blur(7, 30), "clock_motion.png", 50, 40, 200, 150, 1},
        {"folded angle", Blur(6, -45), "clock_motion.png", 0, 0, 120, 90, 1},
    });
}

// The transform meets both convenient and awkward lengths: 128 is a power of two, while 97 is a
// prime. Strength 0 covers the lower end of the setting.
TEST(ClarifixReference, FrequencyDenoisingMatchesANumpyFftVersion) {
    CompareWithReference({
        {"strength 30", With(IET_ALG_DENOISE, &JYR_IET_PARAM::denoise, 30.0), "coffee.png", 100, 60, 160, 120,
         1},
        {"strength 10", With(IET_ALG_DENOISE, &JYR_IET_PARAM::denoise, 10.0), "astronaut.png", 0, 0, 150, 97,
         1},
        {"strength 0", With(IET_ALG_DENOISE, &JYR_IET_PARAM::denoise, 0.0), "camera.png", 256, 256, 128, 128,
         1},
    });
}
