// Device and audio plug-in loading, selection by stream type and the CDeviceSDK wrappers.
#include "ModuleTree.h"
#include "ModulesDoubles.h"
#include "modules/AudioSDK.h"
#include "modules/DeviceSDK.h"

#include <gtest/gtest.h>

using namespace VMSCLIENT;

namespace {

void Accept(void* module, std::initializer_list<int> types) {
    auto set = reinterpret_cast<VplugDouble_SetAcceptedFn>(Sym(module, "VplugDouble_SetAccepted"));
    std::vector<int> v(types);
    set(v.data(), static_cast<int>(v.size()));
}

VplugDoubleCounters Counters(void* module) {
    VplugDoubleCounters c{};
    reinterpret_cast<VplugDouble_CountersFn>(Sym(module, "VplugDouble_Counters"))(&c);
    return c;
}

}  // namespace

TEST(PluginLoader, TreeLoadsOnePluginPerSubFolderAndFirstAcceptingWins) {
    ModuleTree tree;
    const std::string a = tree.Put(MODTEST_VPLUG, "Vplug_A/libVplug_A.so");
    const std::string b1 = tree.Put(MODTEST_VPLUG, "Vplug_B/libVplug_B1.so");
    tree.Put(MODTEST_VPLUG, "Vplug_B/libVplug_B2.so");                                // second candidate
    const std::string noEntry = tree.Put(MODTEST_ANALYZER, "Vplug_C/libVplug_C.so");  // no GetSDKInterface
    tree.PutText("Vplug_D/libVplug_D.so", "not a library");
    tree.Put(MODTEST_VPLUG, "Other/libOther.so");  // no key below the module folder
    tree.Put(MODTEST_VPLUG, "libVplug_Top.so");    // not in a sub-folder
    const std::string inner = tree.Put(MODTEST_VPLUG, "vplug_dir/anything.bin");  // key in the folder

    CDeviceSDKManager manager;
    EXPECT_EQ(manager.LoadPlugins(tree.Folder()), 1);
    // Sorted listing: Other, Vplug_A, Vplug_B, Vplug_C, Vplug_D, vplug_dir.
    ASSERT_EQ(manager.Count(), 4u);
    const std::vector<std::string> expected = {a, b1, noEntry, inner};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ModuleFileOf(Sym(manager.ModuleAt(i), i == 2 ? "ZVANA_Init" : "GetSDKInterface")),
                  expected[i]);
    }

    Accept(manager.ModuleAt(0), {17});
    Accept(manager.ModuleAt(1), {17, 4105});
    Accept(manager.ModuleAt(3), {4105, 4864});
    struct {
        int type;
        std::string owner;
    } cases[] = {{17, a}, {4105, b1}, {4864, inner}, {5120, ""}};
    for (const auto& c : cases) {
        const DEVICE_SDK_INTERFACE* t = manager.FindByStreamType(c.type);
        EXPECT_EQ(t ? ModuleFileOf(reinterpret_cast<const void*>(t->IsSupported)) : std::string(), c.owner)
            << c.type;
    }
}

TEST(PluginLoader, UnloadAllCallsUnloadWhereSetAndEmptiesTheList) {
    ModuleTree tree;
    tree.Put(MODTEST_VPLUG, "Vplug_A/libVplug_A.so");
    tree.Put(MODTEST_VPLUG_NOUNLOAD, "Vplug_B/libVplug_B.so");
    CDeviceSDKManager manager;
    manager.LoadPlugins(tree.Folder());
    ASSERT_EQ(manager.Count(), 2u);
    void* withUnload = manager.ModuleAt(0);
    void* without = manager.ModuleAt(1);
    EXPECT_EQ(manager.UnloadAll(), 1);
    EXPECT_EQ(Counters(withUnload).unload, 1);
    EXPECT_EQ(Counters(without).unload, 0);
    EXPECT_EQ(manager.Count(), 0u);
    EXPECT_EQ(manager.FindByStreamType(17), nullptr);
}

// While a call may still use a plug-in, the end only forgets the plug-ins: the last hold let go
// unloads them, and a start before that takes them back as they are.
TEST(PluginLoader, HeldPluginsGoWithTheLastHoldOrComeBackToTheNextStart) {
    ModuleTree tree;
    tree.Put(MODTEST_VPLUG, "Vplug_A/libVplug_A.so");
    CDeviceSDKManager manager;
    manager.LoadPlugins(tree.Folder());
    void* module = manager.ModuleAt(0);
    Accept(module, {17});
    const DEVICE_SDK_INTERFACE* table = manager.FindByStreamType(17);
    ASSERT_NE(table, nullptr);

    manager.Hold();
    EXPECT_EQ(manager.UnloadAll(), 1);
    EXPECT_EQ(manager.Count(), 0u);
    EXPECT_EQ(manager.FindByStreamType(17), nullptr);
    EXPECT_EQ(Counters(module).unload, 0);
    // The table handed out before stays usable for the holder.
    EXPECT_TRUE(table->IsSupported(17));
    manager.Release();
    EXPECT_EQ(Counters(module).unload, 1);

    manager.LoadPlugins(tree.Folder());
    ASSERT_EQ(manager.Count(), 1u);
    table = manager.FindByStreamType(17);
    manager.Hold();
    manager.UnloadAll();
    manager.LoadPlugins(tree.Folder());
    // The same entry, never unloaded, and no second copy of it.
    ASSERT_EQ(manager.Count(), 1u);
    EXPECT_EQ(manager.FindByStreamType(17), table);
    manager.Release();
    EXPECT_EQ(Counters(module).unload, 1);
    EXPECT_EQ(manager.UnloadAll(), 1);
    EXPECT_EQ(Counters(module).unload, 2);
}

TEST(PluginLoader, MissingModuleFolderLoadsNothing) {
    CDeviceSDKManager manager;
    EXPECT_EQ(manager.LoadPlugins("/nonexistent/zv/modules/"), 1);
    EXPECT_EQ(manager.Count(), 0u);
    std::vector<std::string> paths;
    EXPECT_EQ(ScanPluginFolders("/nonexistent/zv/modules/", "vplug_", paths), -1);
}

TEST(PluginLoader, AudioPluginsAreInitialisedAndChosenByCodec) {
    ModuleTree tree;
    tree.Put(MODTEST_VPLUG, "Aplug_Sound/libAplug_Sound.so");
    tree.Put(MODTEST_VPLUG, "Vplug_A/libVplug_A.so");  // a device plug-in is no audio plug-in
    CAudioSDKManager audio;
    EXPECT_EQ(audio.LoadPlugins(tree.Folder()), 1);
    ASSERT_EQ(audio.Count(), 1u);
    const AUDIO_SDK_INTERFACE* t = audio.FindByCodec(STREAM_AAC);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->typeCode, 1);
    EXPECT_EQ(audio.FindByCodec(STREAM_H264), nullptr);
}

namespace {
int g_closed = 0;
int CloseEntry(VplugHandle) {
    return ++g_closed;
}
int AudioOpenEntry(int a, int b, int c, int d, int e) {
    return a == 0 && b == 1 && c == 8000 && d == 16 && e == 16000 ? 3 : -1;
}
}  // namespace

TEST(DeviceSDK, WrappersGuardTableHandleAndEntry) {
    DEVICE_SDK_INTERFACE table{};
    CDeviceSDK sdk;
    EXPECT_EQ(sdk.Close(), 0);  // no table
    sdk.table = &table;
    EXPECT_EQ(sdk.Close(), 0);  // no handle
    sdk.handle = 5;
    sdk.window = &table;
    EXPECT_EQ(sdk.Close(), 1);  // no entry: still reset
    EXPECT_EQ(sdk.handle, VPLUG_INVALID_HANDLE);
    EXPECT_EQ(sdk.window, nullptr);
    table.Close = CloseEntry;
    sdk.handle = 6;
    EXPECT_EQ(sdk.Close(), 1);
    EXPECT_EQ(g_closed, 1);
    EXPECT_EQ(sdk.InputData(1, "x", 1), 0);
    EXPECT_EQ(sdk.Snapshot("/tmp/x.jpg"), 0);

    // Talk without the entry is no open talk; null texts are refused.
    EXPECT_EQ(sdk.StartTalk("10.0.0.1", 8000, "u", "p"), 0);
    EXPECT_EQ(sdk.talkId, -1);
    EXPECT_EQ(sdk.StartTalk(nullptr, 8000, "u", "p"), 0);

    EXPECT_EQ(sdk.AudioOpen(0, 1, 8000, 16, 16000), 0);
    table.AudioOpen = AudioOpenEntry;
    EXPECT_EQ(sdk.AudioOpen(0, 1, 8000, 16, 16000), 1);
    EXPECT_EQ(sdk.audioPort, 3);
    EXPECT_EQ(sdk.AudioOpen(1, 1, 1, 1, 1), 0);
    EXPECT_EQ(sdk.audioPort, -1);
}
