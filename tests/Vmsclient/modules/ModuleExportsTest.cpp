// The module host through the deliverable's exports after ROZediv_SDK_Init: the module folder is
// the folder of libVmsclient.so, so a tree without the side libraries is a copy of the library
// alone, and the build's bin folder is the tree with the stand-in and the test plug-in.
#include "ModuleTree.h"
#include "ModulesDoubles.h"
#include "ROZediv_SDK.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

template <class F>
struct ThirdArg;
template <class R, class A, class B, class C>
struct ThirdArg<R (*)(A, B, C)> {
    using type = C;
};

// The exports of one loaded copy of the library.
class Library {
public:
    explicit Library(const std::string& path) : m_module(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(m_module, nullptr) << dlerror();
    }
    // The copy stays loaded: plug-ins it loaded keep running code of it until the process ends.
    template <class F>
    F Get(const char* name) const {
        return reinterpret_cast<F>(Sym(m_module, name));
    }
    bool Loaded() const { return m_module != nullptr; }

private:
    void* m_module;
};
#define VMS_EXPORT(lib, name) (lib).Get<decltype(&name)>(#name)

bool IsLoaded(const std::string& path) {
    void* m = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (m) dlclose(m);  // drops only the reference NOLOAD took
    return m != nullptr;
}

}  // namespace

TEST(ModuleExports, WithoutTheSideLibrariesTheirExportsReturn10001) {
    DataHome home;
    ModuleTree tree;
    ModuleTree::LoadLinkedLibraries(ZV_TEST_BIN_DIR "/libVmsclient.so");
    const Library vms(tree.Put(ZV_TEST_BIN_DIR "/libVmsclient.so", "libVmsclient.so"));
    ASSERT_TRUE(vms.Loaded());
    ASSERT_EQ(VMS_EXPORT(vms, ROZediv_SDK_Init)(), 0);

    ZVFV_CONVERT_PARAM task{};
    task.source = "in.qrf";
    task.target = "out.avi";
    int taskId = -1, talk = -1, devTalk = -1;
    JYR_IET_PARAM enhance{};
    enhance.type = 2;
    const std::string picture = tree.Folder() + "in.jpg", result = tree.Folder() + "out/out.jpg";
    std::vector<char> talkRecord(1024, 0);
    const auto talkInfo = reinterpret_cast<ThirdArg<decltype(&ROZediv_SDK_SSStartVoiceTalk)>::type>(talkRecord.data());
    struct Case {
        const char* name;
        std::function<int()> call;
        int result;
    } cases[] = {
        {"Clarifix",
         [&] { return VMS_EXPORT(vms, ROZediv_SDK_Clarifix)(picture.c_str(), result.c_str(), 0, 0, 16, 16, 0); },
         10001},
        {"Clarifix_Ex",
         [&] {
             return VMS_EXPORT(vms, ROZediv_SDK_Clarifix_Ex)(picture.c_str(), result.c_str(), 0, 0, 16, 16,
                                                             enhance);
         },
         10001},
        {"ConvertStart",
         [&] { return VMS_EXPORT(vms, ROZediv_SDK_ConvertStart)(&task, &taskId, nullptr, nullptr); }, 10001},
        {"SSStartVoiceTalk", [&] { return VMS_EXPORT(vms, ROZediv_SDK_SSStartVoiceTalk)(1, &talk, talkInfo); },
         10001},
        // Device talk needs a plug-in for the maker's talk, not a side library.
        {"StartVoiceTalkByDev",
         [&] {
             return VMS_EXPORT(vms, ROZediv_SDK_StartVoiceTalkByDev)(&devTalk, "127.0.0.1", 8000, "admin", "pw",
                                                                     30001);
         },
         10067},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(taskId, -1);
    EXPECT_EQ(talk, -1);
    EXPECT_EQ(devTalk, -1);
    EXPECT_EQ(VMS_EXPORT(vms, ROZediv_SDK_UnInit)(), 0);
}

TEST(ModuleExports, ClarifixExportsTakeHeightBeforeWidthAndTheRecordByValue) {
    DataHome home;
    ModuleTree tree;
    ModuleTree::LoadLinkedLibraries(ZV_TEST_BIN_DIR "/libVmsclient.so");
    const Library vms(tree.Put(ZV_TEST_BIN_DIR "/libVmsclient.so", "libVmsclient.so"));
    void* enhancer = dlopen(tree.Put(MODTEST_ENHANCER, "Clarifix/libClarifix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(vms.Loaded() && enhancer);
    ASSERT_EQ(VMS_EXPORT(vms, ROZediv_SDK_Init)(), 0);
    const auto last = [&] {
        EnhancerDoubleCall c{};
        reinterpret_cast<EnhancerDouble_LastFn>(Sym(enhancer, "EnhancerDouble_Last"))(&c);
        return c;
    };
    const std::string result = tree.Folder() + "out/out.jpg";
    // (x, y, height, width) reach the library as (x, y, width, height).
    ASSERT_EQ(VMS_EXPORT(vms, ROZediv_SDK_Clarifix)("in.jpg", result.c_str(), 1, 2, 3, 4, 0), 0);
    EnhancerDoubleCall c = last();
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ((std::vector<int>{c.x, c.y, c.width, c.height}), (std::vector<int>{1, 2, 4, 3}));

    JYR_IET_PARAM param{};
    param.type = 5;
    param.brightness = 0.75;
    param.denoise = 12.0;  // not an algorithm-5 field: the default goes on
    ASSERT_EQ(VMS_EXPORT(vms, ROZediv_SDK_Clarifix_Ex)("in.jpg", result.c_str(), 5, 6, 7, 8, param), 0);
    c = last();
    EXPECT_EQ(c.calls, 2);
    EXPECT_EQ((std::vector<int>{c.x, c.y, c.width, c.height}), (std::vector<int>{5, 6, 8, 7}));
    JYR_IET_PARAM sent;
    static_assert(sizeof sent == sizeof c.param);
    memcpy(&sent, c.param, sizeof sent);
    EXPECT_EQ(sent.type, 5);
    EXPECT_EQ(sent.brightness, 0.75);
    EXPECT_EQ(sent.denoise, 30.0);
    param.type = 10;
    EXPECT_EQ(VMS_EXPORT(vms, ROZediv_SDK_Clarifix_Ex)("in.jpg", result.c_str(), 5, 6, 7, 8, param), 39);
    EXPECT_EQ(VMS_EXPORT(vms, ROZediv_SDK_UnInit)(), 0);
}

TEST(ModuleExports, InitLoadsTheServerLibraryAndThePluginBesideTheLibrary) {
    DataHome home;
    const std::string bin = ZV_TEST_BIN_DIR;
    const Library vms(bin + "/libVmsclient.so");
    ASSERT_TRUE(vms.Loaded());
    ASSERT_EQ(VMS_EXPORT(vms, ROZediv_SDK_Init)(), 0);
    EXPECT_TRUE(IsLoaded(bin + "/libZVServerSDK.so"));
    EXPECT_TRUE(IsLoaded(bin + "/Vplug_0Test/libVplug_Test.so"));
    // The camera plug-in takes the maker's own cameras' talk kind: the talk reaches it, and fails there
    // with no camera listening.
    int devTalk = -1;
    const int talk =
        VMS_EXPORT(vms, ROZediv_SDK_StartVoiceTalkByDev)(&devTalk, "127.0.0.1", 1, "admin", "pw", 150001);
    EXPECT_NE(talk, 0);
    EXPECT_NE(talk, 10067);
    EXPECT_EQ(VMS_EXPORT(vms, ROZediv_SDK_UnInit)(), 0);
    // Init after UnInit runs the loaders again and stops as cleanly.
    ASSERT_EQ(VMS_EXPORT(vms, ROZediv_SDK_Init)(), 0);
    EXPECT_EQ(VMS_EXPORT(vms, ROZediv_SDK_UnInit)(), 0);
}
