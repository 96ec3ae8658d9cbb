// The exports and the map of loaded plug-in libraries.
#include "Devbridge.h"

#include "IVendorPlugin.h"
#include "VendorPluginTable.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace {

// One loaded plug-in library. Every object made and not yet destroyed holds one load of it.
struct VendorPluginEntry {
    int vendorType = 0;
    CreatePluginFn create = nullptr;
    DestroyPluginFn destroy = nullptr;
    void* module = nullptr;
    int objects = 0;
};

struct LoadedPlugins {
    std::mutex lock;
    std::map<int, VendorPluginEntry> entries;
    bool served = false;  // the first request has emptied the map
};

LoadedPlugins& Plugins() {
    static LoadedPlugins* plugins = new LoadedPlugins;  // a host's late call at exit still finds it
    return *plugins;
}

// The host reads the messages on standard output as they come.
void Print(const char* format, const char* argument = "") {
    printf(format, argument);
    fflush(stdout);
}

// The folder of the host's executable, with its last '/'; empty when it cannot be had.
std::string ExecutableFolder() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    const std::string path(exe, size_t(n));
    return path.substr(0, path.rfind('/') + 1);
}

// Loads the library by its absolute path and enters it for the code, unless the code has an
// entry: that entry stays, and this load of the same library goes to it. The working directory
// is left alone: it belongs to every thread of the host.
bool LoadVendorPlugin(const char* relativePath, int vendorType, void** module) {
    const std::string folder = ExecutableFolder();
    if (folder.empty()) {
        Print("DLL path error! \n");
        return false;
    }
    const std::string full = folder + relativePath;
    void* handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        Print(" load module fail! %s \n", "-1");
        return false;
    }
    auto create = reinterpret_cast<CreatePluginFn>(dlsym(handle, "CreatePlugin"));
    if (!create) {
        Print(" get CreatePlugin() fail! %s \n", "-1");
        dlclose(handle);
        return false;
    }
    auto destroy = reinterpret_cast<DestroyPluginFn>(dlsym(handle, "DestroyPlugin"));
    if (!destroy) {
        Print(" get DestroyPlugin() fail! %s \n", "-1");
        dlclose(handle);
        return false;
    }
    Plugins().entries.try_emplace(vendorType, VendorPluginEntry{vendorType, create, destroy, handle, 0});
    *module = handle;
    return true;
}

}  // namespace

extern "C" {

IVendorPlugin* CreateRealPlayPlugin(int vendorType) {
    LoadedPlugins& plugins = Plugins();
    std::lock_guard<std::mutex> g(plugins.lock);
    if (!plugins.served) {
        plugins.entries.clear();
        plugins.served = true;
    }
    const char* path = VendorPluginPath(vendorType);
    if (!path) return nullptr;
    void* module = nullptr;
    if (!LoadVendorPlugin(path, vendorType, &module)) return nullptr;
    const auto it = plugins.entries.find(vendorType);
    if (it == plugins.entries.end()) return nullptr;
    VendorPluginEntry& entry = it->second;
    IVendorPlugin* plugin = entry.create();
    if (!plugin) {
        // No object holds this load.
        if (entry.objects == 0) plugins.entries.erase(it);
        dlclose(module);
        return nullptr;
    }
    ++entry.objects;
    return plugin;
}

void DestroyRealPlayPlugin(IVendorPlugin* plugin) {
    if (!plugin) return;
    LoadedPlugins& plugins = Plugins();
    std::lock_guard<std::mutex> g(plugins.lock);
    const auto it = plugins.entries.find(plugin->GetVendorType());
    if (it == plugins.entries.end()) return;
    VendorPluginEntry& entry = it->second;
    void* module = entry.module;
    entry.destroy(plugin);
    if (--entry.objects == 0) plugins.entries.erase(it);
    dlclose(module);
}

}  // extern "C"
