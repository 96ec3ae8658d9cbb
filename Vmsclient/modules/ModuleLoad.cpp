/*
 * Builds module folder paths and wraps the dynamic loader, turning its failures into a null result
 * with a readable text.
 */
#include "modules/ModuleLoad.h"

#include "SdkUtil.h"

#include <dlfcn.h>

namespace VMSCLIENT {

std::string ModuleFolderOr(const std::string& folder) {
    std::string f = folder.empty() ? GetModulePath() : folder;
    ToForwardSlashes(f);
    // The empty test comes first because back() must not be called on an empty string.
    if (f.empty() || f.back() != '/') f += '/';
    return f;
}

void* OpenModule(const std::string& path, std::string& error) {
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the module's symbols out of later lookups by other libraries.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* text = dlerror();
        error = text ? text : "unknown loader error";
    }
    return module;
}

void* FindEntry(void* module, const char* name, std::string& error) {
    if (!module || !name) return nullptr;
    // Clears an older loader error, so the text read below belongs to this lookup.
    dlerror();
    void* entry = dlsym(module, name);
    if (!entry) {
        const char* text = dlerror();
        error = text ? text : "entry is null";
    }
    return entry;
}

}  // namespace VMSCLIENT
