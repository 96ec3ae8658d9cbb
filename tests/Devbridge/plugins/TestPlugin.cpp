// A vendor real-play plug-in for the loader's tests. Built once per vendor code; it prints what
// happens to it on standard output, where the test reads it beside the loader's own messages.
#include "IVendorPlugin.h"

#include <cstdio>

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef TEST_PLUGIN_HELPER
// From a library beside the plug-in, found through the plug-in's run path.
extern "C" const char* RealPlayHelperName();
#endif

namespace {

int live = 0;

void Say(const char* what, int value) {
    printf("plugin %d: %s %d\n", TEST_PLUGIN_CODE, what, value);
    fflush(stdout);
}

class TestPlugin final : public IVendorPlugin {
public:
    int Login(const char*, int, const char*, const char*) override { return -1; }
    int Logout() override { return -1; }
    int StartRealPlay(int, void*) override { return -1; }
    int StopRealPlay() override { return -1; }
    int GetVendorType() override { return TEST_PLUGIN_TYPE; }
};

__attribute__((destructor)) void Unloaded() {
    Say("unloaded with live objects", live);
}

}  // namespace

#ifndef TEST_PLUGIN_NO_CREATE
PLUGIN_EXPORT IVendorPlugin* CreatePlugin() {
#ifdef TEST_PLUGIN_MAKES_NOTHING
    Say("create refused", live);
    return nullptr;
#else
#ifdef TEST_PLUGIN_HELPER
    printf("plugin %d: helper %s\n", TEST_PLUGIN_CODE, RealPlayHelperName());
#endif
    Say("create, live", ++live);
    return new TestPlugin;
#endif
}
#endif

#ifndef TEST_PLUGIN_NO_DESTROY
PLUGIN_EXPORT void DestroyPlugin(IVendorPlugin* plugin) {
    Say("destroy, live", --live);
    delete static_cast<TestPlugin*>(plugin);
}
#endif
