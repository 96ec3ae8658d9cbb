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
