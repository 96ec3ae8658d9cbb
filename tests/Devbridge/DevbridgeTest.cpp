// The loader of vendor real-play plug-ins, with test plug-ins beside the test program in
// plugin/vendorNN/: each prints what happens to it ("create", "destroy", "unloaded") on standard
// output, where the loader prints its own messages too.
#include "Devbridge.h"
#include "IVendorPlugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string PluginPath(int code) {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    EXPECT_GT(n, 0);
    std::string folder(exe, size_t(n > 0 ? n : 0));
    folder.resize(folder.rfind('/') + 1);
    char nn[3];
    snprintf(nn, sizeof nn, "%02d", code);
    return folder + "plugin/vendor" + nn + "/libRealPlay" + nn + ".so";
}

// Whether the plug-in library of the code is in the process.
bool Loaded(int code) {
    void* handle = dlopen(PluginPath(code).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);  // NOLOAD counts a load when it finds the library
    return handle != nullptr;
}

// What the calls print on standard output.
template <typename F>
std::string Printed(F calls) {
    testing::internal::CaptureStdout();
    calls();
    return testing::internal::GetCapturedStdout();
}

std::string Cwd() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
}

// An object no plug-in library made.
class StrayPlugin final : public IVendorPlugin {
public:
    int Login(const char*, int, const char*, const char*) override { return -1; }
    int Logout() override { return -1; }
    int StartRealPlay(int, void*) override { return -1; }
    int StopRealPlay() override { return -1; }
    int GetVendorType() override { return 1; }
};

TEST(Devbridge, CreatesAnObjectOfTheCodesLibraryAndDestroysItThroughThatLibrary) {
    ASSERT_TRUE(std::ifstream(PluginPath(1)).good()) << PluginPath(1);
    IVendorPlugin* plugin = nullptr;
    EXPECT_EQ(Printed([&] { plugin = CreateRealPlayPlugin(1); }),
              "plugin 1: helper beside the plug-in\nplugin 1: create, live 1\n");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetVendorType(), 1);
    EXPECT_TRUE(Loaded(1));
    EXPECT_EQ(Printed([&] { DestroyRealPlayPlugin(plugin); }),
              "plugin 1: destroy, live 0\nplugin 1: unloaded with live objects 0\n");
    EXPECT_FALSE(Loaded(1));
}

TEST(Devbridge, CodesWithoutAUsablePluginGiveNullAndTheirMessage) {
    const struct {
        int code;
        const char* printed;
    } cases[] = {
        {0, ""},  // outside the table: no file is looked at
        {13, ""},
        {-1, ""},
        {4105, ""},
        {5, " load module fail! -1 \n"},  // in the table, no file
        {12, " load module fail! -1 \n"},
        {3, " get CreatePlugin() fail! -1 \nplugin 3: unloaded with live objects 0\n"},
        {4, " get DestroyPlugin() fail! -1 \nplugin 4: unloaded with live objects 0\n"},
        {6, "plugin 6: create refused 0\nplugin 6: unloaded with live objects 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        IVendorPlugin* plugin = reinterpret_cast<IVendorPlugin*>(1);
        EXPECT_EQ(Printed([&] { plugin = CreateRealPlayPlugin(c.code); }), c.printed);
        EXPECT_EQ(plugin, nullptr);
        if (c.code >= 1 && c.code <= 12) {
            EXPECT_FALSE(Loaded(c.code));  // a library that gave no object is not kept
        }
    }
    // The refused code's entry went with its load: a later object of it is still served.
    IVendorPlugin* plugin = CreateRealPlayPlugin(2);
    ASSERT_NE(plugin, nullptr);
    DestroyRealPlayPlugin(plugin);
    EXPECT_FALSE(Loaded(2));
}

TEST(Devbridge, EveryObjectIsDestroyedOnceAndTheLibraryStaysWhileOneLives) {
    IVendorPlugin *a = nullptr, *b = nullptr, *c = nullptr;
    EXPECT_EQ(Printed([&] {
                  a = CreateRealPlayPlugin(2);
                  c = CreateRealPlayPlugin(1);
                  b = CreateRealPlayPlugin(2);
              }),
              "plugin 2: create, live 1\nplugin 1: helper beside the plug-in\nplugin 1: create, live 1\n"
              "plugin 2: create, live 2\n");
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->GetVendorType(), 2);
    EXPECT_EQ(c->GetVendorType(), 1);

    EXPECT_EQ(Printed([&] { DestroyRealPlayPlugin(a); }), "plugin 2: destroy, live 1\n");
    EXPECT_TRUE(Loaded(2));
    EXPECT_EQ(Printed([&] { DestroyRealPlayPlugin(c); }),
              "plugin 1: destroy, live 0\nplugin 1: unloaded with live objects 0\n");
    EXPECT_TRUE(Loaded(2));
    EXPECT_EQ(Printed([&] { DestroyRealPlayPlugin(b); }),
              "plugin 2: destroy, live 0\nplugin 2: unloaded with live objects 0\n");
    EXPECT_FALSE(Loaded(2));
}

TEST(Devbridge, DestroyAsksTheObjectItsCodeAndPassesOverWhatNoEntryOwns) {
    StrayPlugin stray;
    EXPECT_EQ(Printed([&] {
                  DestroyRealPlayPlugin(nullptr);
                  DestroyRealPlayPlugin(&stray);  // code 1, of which no object is out
              }),
              "");
    // The library of code 7 makes objects that name code 8: its entry is never found, so the
    // object stays with its library, which stays loaded.
    IVendorPlugin* misnamed = CreateRealPlayPlugin(7);
    ASSERT_NE(misnamed, nullptr);
    EXPECT_EQ(misnamed->GetVendorType(), 8);
    EXPECT_EQ(Printed([&] { DestroyRealPlayPlugin(misnamed); }), "");
    EXPECT_TRUE(Loaded(7));
    // The test gives the object back to its library itself.
    void* library = dlopen(PluginPath(7).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    reinterpret_cast<DestroyPluginFn>(dlsym(library, "DestroyPlugin"))(misnamed);
    dlclose(library);
}

TEST(Devbridge, TheWorkingDirectoryOfAThreadBesideItNeverChanges) {
    const std::string start = Cwd();
    ASSERT_FALSE(start.empty());
    std::atomic<bool> done{false};
    std::atomic<int> looks{0}, changes{0};
    std::thread beside([&] {
        while (!done) {
            if (Cwd() != start) ++changes;
            ++looks;
        }
    });
    testing::internal::CaptureStdout();
    for (int round = 0; round < 50; ++round) {
        for (int code : {1, 2, 3, 5}) {
            IVendorPlugin* plugin = CreateRealPlayPlugin(code);
            EXPECT_EQ(Cwd(), start);
            DestroyRealPlayPlugin(plugin);
        }
    }
    testing::internal::GetCapturedStdout();
    // The thread has looked a good many times.
    while (looks < 100) std::this_thread::yield();
    done = true;
    beside.join();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(Cwd(), start);
}

}  // namespace
