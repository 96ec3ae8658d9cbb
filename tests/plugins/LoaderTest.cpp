// Vmsclient's plug-in loader, given a module tree that holds the two vendor plug-ins in their
// sub-folders and the makers' libraries beside them, picks each plug-in for its stream types.
#include "ModuleTree.h"
#include "modules/DeviceSDK.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace VMSCLIENT;

namespace {

const std::string kBin = std::string(ZV_TEST_BIN_DIR) + "/";

TEST(PluginChoice, VendorStreamTypesGoToTheirPlugins) {
    ModuleTree tree;
    const std::string hik =
        tree.Put((kBin + "Vplug_Hik/libVplug_Hik.so").c_str(), "Vplug_Hik/libVplug_Hik.so");
    const std::string dahua =
        tree.Put((kBin + "Vplug_Dahua/libVplug_Dahua.so").c_str(), "Vplug_Dahua/libVplug_Dahua.so");
    for (const char* lib : {"libPlayCtrl.so", "libHCNetSDK.so", "libdhplay.so", "libdhnetsdk.so"}) {
        ModuleTree::LoadLinkedLibraries((kBin + lib).c_str());  // the window system they draw with
        tree.Put((kBin + lib).c_str(), lib);
    }

    CDeviceSDKManager manager;
    EXPECT_EQ(manager.LoadPlugins(tree.Folder()), 1);
    ASSERT_EQ(manager.Count(), 2u);
    const struct {
        int type;
        std::string plugin;
        int typeCode;
    } cases[] = {{4864, hik, 3},    {4868, hik, 3}, {5120, dahua, 10}, {5121, dahua, 10},
                 {5124, dahua, 10}, {4869, "", 0},  {5122, "", 0},     {17, "", 0}};
    for (const auto& c : cases) {
        const DEVICE_SDK_INTERFACE* t = manager.FindByStreamType(c.type);
        EXPECT_EQ(t ? ModuleFileOf(reinterpret_cast<const void*>(t->IsSupported)) : std::string(), c.plugin)
            << c.type;
        if (t) {
            EXPECT_EQ(t->typeCode, c.typeCode) << c.type;
        }
    }
    // The makers' libraries the plug-ins run on are the tree's own (Vplug_Hik is listed second).
    EXPECT_EQ(std::filesystem::canonical(ModuleFileOf(Sym(manager.ModuleAt(1), "PlayM4_GetPort"))),
              std::filesystem::canonical(tree.Folder() + "libPlayCtrl.so"));
}

}  // namespace
