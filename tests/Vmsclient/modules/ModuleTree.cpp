#include "ModuleTree.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

// The install folder's own name holds both keys: only the part below it may count.
ModuleTree::ModuleTree() : m_folder(m_dir.path() + "/Vplug_Aplug_install/") {
    fs::create_directories(m_folder);
}

namespace {

// A library of the build's module folder by its file name: at the top, else in a sub-folder.
std::string InBuildBin(const std::string& name) {
    const fs::path bin = ZV_TEST_BIN_DIR;
    if (fs::exists(bin / name)) return (bin / name).string();
    for (const auto& e : fs::recursive_directory_iterator(bin))
        if (e.is_regular_file() && e.path().filename() == name) return e.path().string();
    return {};
}

}  // namespace

void ModuleTree::LoadLinkedLibraries(const char* library) {
    const auto r = zvtest::RunProcess({"readelf", "-d", library});
    size_t at = 0;
    while ((at = r.out.find("(NEEDED)", at)) != std::string::npos) {
        const size_t open = r.out.find('[', at), close = r.out.find(']', open);
        at = close;
        if (open == std::string::npos || close == std::string::npos) break;
        const std::string name = r.out.substr(open + 1, close - open - 1);
        const std::string path = InBuildBin(name);
        // The system's libraries stay loaded too: one that came and went with the copy would
        // leave its thread-local block behind, which the leak checker trips over at exit.
        EXPECT_NE(dlopen(path.empty() ? name.c_str() : path.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
    }
}

std::string ModuleTree::Put(const char* source, const std::string& relative) {
    const fs::path target = m_folder + relative;
    fs::create_directories(target.parent_path());
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    return target.string();
}

std::string ModuleTree::PutText(const std::string& relative, const std::string& text) {
    const fs::path target = m_folder + relative;
    fs::create_directories(target.parent_path());
    zvtest::WriteFile(target.string(), text);
    return target.string();
}

DataHome::DataHome() {
    setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
    setenv("HOME", m_dir.path().c_str(), 1);
}

void* Sym(void* module, const char* name) {
    void* p = module ? dlsym(module, name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    return p;
}

std::string ModuleFileOf(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname) return {};
    return info.dli_fname;
}
