#include "ZVWin32Module.h"

#include "ZVWin32Base.h"
#include "ZVWin32Internal.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace {

thread_local std::string t_loadError;

void RecordLoadError(DWORD code, const char* caller, const char* what) {
    const char* text = dlerror();
    t_loadError = text ? text : "unknown loader error";
    zvwin32::Log("%s(%s): %s", caller, what ? what : "(null)", t_loadError.c_str());
    SetLastError(code);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string RealPath(const char* path) {
    char resolved[PATH_MAX];
    if (!path || !realpath(path, resolved)) return {};
    return resolved;
}

}  // namespace

extern "C" {

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    if (!lpLibFileName || !*lpLibFileName) {
        t_loadError = "empty library path";
        zvwin32::Log("LoadLibraryA: empty library path");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* handle = dlopen(lpLibFileName, RTLD_NOW);
    if (!handle) {
        RecordLoadError(ERROR_MOD_NOT_FOUND, "LoadLibraryA", lpLibFileName);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (!hModule || !lpProcName) {
        t_loadError = "null module or name";
        zvwin32::Log("GetProcAddress: null module or name");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(reinterpret_cast<void*>(hModule), lpProcName);
    if (!symbol) {
        RecordLoadError(ERROR_PROC_NOT_FOUND, "GetProcAddress", lpProcName);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE hLibModule) {
    if (!hLibModule) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (dlclose(reinterpret_cast<void*>(hLibModule)) != 0) {
        RecordLoadError(ERROR_INVALID_HANDLE, "FreeLibrary", "");
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"

std::string ZVGetModuleFolder(const void* addressInModule) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!addressInModule ||
        dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return {};
    }
    // The executable's link map has an empty name; shared objects carry the path they were
    // opened by, which may be relative.
    if (!map->l_name || !*map->l_name) return ZVGetExecutableFolder();
    return FolderOf(RealPath(map->l_name));
}

std::string ZVGetExecutableFolder() {
    return FolderOf(RealPath("/proc/self/exe"));
}

std::string ZVGetLoadError() {
    return t_loadError;
}
