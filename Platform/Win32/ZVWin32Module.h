#pragma once
// Module folders and loading shared objects at run time.
#include "ZVWin32Types.h"

#include <string>

extern "C" {

// dlopen(RTLD_NOW) of the path as given; the system passes absolute paths built from a module
// folder. NULL on failure with GetLastError() == ERROR_MOD_NOT_FOUND; ZVGetLoadError() has the text.
ZV_WIN32_API HMODULE LoadLibraryA(LPCSTR lpLibFileName);
// NULL with ERROR_PROC_NOT_FOUND when the symbol is missing.
ZV_WIN32_API FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
ZV_WIN32_API BOOL FreeLibrary(HMODULE hLibModule);

}  // extern "C"

// Absolute folder (no trailing '/') of the shared object or executable that holds the address;
// "" when the address is in no loaded module.
ZV_WIN32_API std::string ZVGetModuleFolder(const void* addressInModule);
// Absolute folder of the running executable (/proc/self/exe).
ZV_WIN32_API std::string ZVGetExecutableFolder();
// The loader's text for this thread's last failed LoadLibraryA / GetProcAddress / FreeLibrary.
ZV_WIN32_API std::string ZVGetLoadError();
