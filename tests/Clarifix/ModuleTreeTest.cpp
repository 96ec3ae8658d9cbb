// The library where Vmsclient finds it: a module folder with libVmsclient.so and the real
// Clarifix/ beside it. The SDK's requests must write what a direct request writes.
#include "ModuleTree.h"
#include "ROZediv_SDK.h"
#include "ZVCrashDump.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <string>

namespace {

template <class F>
F Get(void* module, const char* name) {
    return reinterpret_cast<F>(Sym(module, name));
}
#define EXPORT(module, name) Get<decltype(&name)>(module, #name)

JYR_IET_PARAM Record(int type) {
    JYR_IET_PARAM p;
    memset(&p, 0, sizeof p);
    p.type = type;
    return p;
}

// A picture for the requests: a gradient with a bright square.
std::string WritePicture(const std::string& path) {
    const int width = 96, height = 64;
    std::string pgm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool square = x > 30 && x < 60 && y > 20 && y < 44;
            pgm += char(square ? 250 : x * 2);
            pgm += char(square ? 240 : y * 3);
            pgm += char(square ? 230 : (x + y) % 256);
        }
    zvtest::WriteFile(path, pgm);
    return path;
}

class ClarifixModuleTree : public ::testing::Test {
protected:
    void SetUp() override {
        tree.Put(CLARIFIX_LIBRARY, "Clarifix/libClarifix.so");
        tree.Put(CRASHSNAP_LIBRARY, "Clarifix/libCrashsnap.so");
        picture = WritePicture(tree.Folder() + "in.ppm");
    }
    DataHome home;
    ModuleTree tree;
    std::string picture;
};

}  // namespace

TEST_F(ClarifixModuleTree, SdkRequestsWriteWhatADirectRequestWrites) {
    ModuleTree::LoadLinkedLibraries(ZV_TEST_BIN_DIR "/libVmsclient.so");
    void* vms = dlopen(tree.Put(ZV_TEST_BIN_DIR "/libVmsclient.so", "libVmsclient.so").c_str(),
                       RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(vms, nullptr) << dlerror();
    ASSERT_EQ(EXPORT(vms, ROZediv_SDK_Init)(), 0);
    // The copy Vmsclient loaded, not another one.
    void* clarifix = dlopen((tree.Folder() + "Clarifix/libClarifix.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(clarifix, nullptr) << "Vmsclient did not load the library of its module folder";
    const auto detect = EXPORT(clarifix, JYR_IET_ImageDetect);

    JYR_IET_PARAM lens = Record(IET_ALG_UNDISTORT);
    lens.focalFactor = 9;
    const float raw[4] = {305, 2, 0.5f, -0.5f};
    memcpy(lens.lensCoefficients, raw, sizeof raw);
    JYR_IET_PARAM blur = Record(IET_ALG_DEBLUR);
    blur.blurLength = 6;
    blur.blurAngle = 20;
    JYR_IET_PARAM bright = Record(IET_ALG_BRIGHT_ADJUST);
    bright.brightness = 2;
    JYR_IET_PARAM light = Record(IET_ALG_LIGHT_COMPENSATION);
    light.lightCompensation = 0.6;
    for (const JYR_IET_PARAM& p :
         {lens, blur, bright, light, Record(IET_ALG_REMOVE_FOG), Record(IET_ALG_DENOISE)}) {
        const std::string viaSdk = tree.Folder() + "sdk/" + std::to_string(p.type) + ".png";
        const std::string direct = tree.Folder() + "direct" + std::to_string(p.type) + ".png";
        // The SDK takes (x, y, height, width); the library (x, y, width, height).
        ASSERT_EQ(EXPORT(vms, ROZediv_SDK_Clarifix_Ex)(picture.c_str(), viaSdk.c_str(), 5, 7, 40, 70, p), 0)
            << p.type;
        JYR_IET_PARAM sent = p;
        if (p.type == IET_ALG_DENOISE) sent.denoise = 0;  // as the caller gave it
        ASSERT_EQ(detect(picture.c_str(), direct.c_str(), 5, 7, 70, 40, 3, sent), 0) << p.type;
        const std::string a = zvtest::ReadFile(viaSdk), b = zvtest::ReadFile(direct);
        EXPECT_FALSE(a.empty()) << p.type;
        EXPECT_EQ(a, b) << p.type;
    }

    // The simple request sets the strength of strong-light suppression itself (3.0).
    const std::string viaSdk = tree.Folder() + "sdk/simple7.png", direct = tree.Folder() + "direct7.png";
    ASSERT_EQ(EXPORT(vms, ROZediv_SDK_Clarifix)(picture.c_str(), viaSdk.c_str(), 0, 0, 64, 96, 7), 0);
    JYR_IET_PARAM strong = Record(IET_ALG_DE_STRONG_LIGHT);
    strong.deStrongLight = 3.0;
    ASSERT_EQ(detect(picture.c_str(), direct.c_str(), 0, 0, 96, 64, 3, strong), 0);
    EXPECT_EQ(zvtest::ReadFile(viaSdk), zvtest::ReadFile(direct));

    // The library's refusal reaches the SDK's caller as a failure.
    EXPECT_EQ(EXPORT(vms, ROZediv_SDK_Clarifix_Ex)(picture.c_str(), viaSdk.c_str(), 90, 0, 40, 70,
                                                   Record(IET_ALG_IMAGE_SHARP)),
              1);
    dlclose(clarifix);
    EXPECT_EQ(EXPORT(vms, ROZediv_SDK_UnInit)(), 0);
}

TEST_F(ClarifixModuleTree, InitCallsItsOwnCrashLibraryNotToolbelts) {
    // Toolbelt is loaded globally by this program and exports a function of the same name, which
    // installs signal handlers.
    ASSERT_NE(ModuleFileOf(reinterpret_cast<const void*>(&Crashsnap)).find("libToolbelt"), std::string::npos);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &before), 0);
    void* clarifix = dlopen((tree.Folder() + "Clarifix/libClarifix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(clarifix, nullptr) << dlerror();
    EXPECT_EQ(EXPORT(clarifix, JYR_IET_Init)(0, ""), 0);
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &after), 0);
    EXPECT_EQ(reinterpret_cast<void*>(after.sa_sigaction), reinterpret_cast<void*>(before.sa_sigaction));
    EXPECT_EQ(after.sa_flags, before.sa_flags);
    dlclose(clarifix);
}
