#pragma once
// Opening shared objects by absolute path and looking entries up by name, for the loaders of
// the module host. The working directory is never changed: dependencies of a loaded library
// come from its own run path.
#include <string>

namespace VMSCLIENT {

// The folder with a trailing '/'; the module folder of Vmsclient when folder is empty.
std::string ModuleFolderOr(const std::string& folder);
// dlopen of the path; null on failure with the loader's text in error.
void* OpenModule(const std::string& path, std::string& error);
// The entry's address or null (text in error).
void* FindEntry(void* module, const char* name, std::string& error);

template <class Fn>
bool ResolveEntry(void* module, const char* name, Fn& out, std::string& error) {
    out = reinterpret_cast<Fn>(FindEntry(module, name, error));
    return out != nullptr;
}

}  // namespace VMSCLIENT
