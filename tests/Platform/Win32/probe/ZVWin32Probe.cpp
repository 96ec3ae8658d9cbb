// Loaded by the module tests: reports the folder of the shared object that holds its own code.
#include "ZVWin32Module.h"

#include <cstring>

extern "C" __attribute__((visibility("default"))) int ZVWin32Probe_ModuleFolder(char* buffer, int size) {
    const std::string folder = ZVGetModuleFolder(reinterpret_cast<const void*>(&ZVWin32Probe_ModuleFolder));
    if (size <= 0 || folder.size() >= static_cast<size_t>(size)) return -1;
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<int>(folder.size());
}
