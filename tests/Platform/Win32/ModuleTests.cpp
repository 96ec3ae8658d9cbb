#include "ZVWin32Base.h"
#include "ZVWin32Module.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string RealFolderOf(const std::string& path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return "realpath failed: " + path;
    std::string real(resolved);
    return real.substr(0, real.rfind('/'));
}

TEST(Module, LoadedObjectFindsItsOwnFolder) {
    HMODULE module = LoadLibraryA(ZV_WIN32_PROBE_PATH);
    ASSERT_NE(module, nullptr) << ZVGetLoadError();
    typedef int (*ProbeFn)(char*, int);
    auto probe = reinterpret_cast<ProbeFn>(GetProcAddress(module, "ZVWin32Probe_ModuleFolder"));
    ASSERT_NE(probe, nullptr) << ZVGetLoadError();
    char folder[4096] = {};
    ASSERT_GT(probe(folder, sizeof(folder)), 0);
    EXPECT_EQ(std::string(folder), RealFolderOf(ZV_WIN32_PROBE_PATH));
    EXPECT_TRUE(FreeLibrary(module));
}

void FunctionInTheExecutable() {}

TEST(Module, ExecutableAndLibraryFolders) {
    const std::string exeFolder = RealFolderOf("/proc/self/exe");
    EXPECT_EQ(ZVGetExecutableFolder(), exeFolder);
    EXPECT_EQ(ZVGetModuleFolder(reinterpret_cast<const void*>(&FunctionInTheExecutable)), exeFolder);
    // ZVWin32 itself sits in the deliverables' folder.
    EXPECT_EQ(ZVGetModuleFolder(reinterpret_cast<const void*>(&GetTickCount)),
              RealFolderOf(std::string(ZV_TEST_BIN_DIR) + "/libZVWin32.so"));
}

TEST(Module, AddressOutsideAnyModuleGivesEmpty) {
    auto heap = std::make_unique<int>(0);
    EXPECT_EQ(ZVGetModuleFolder(nullptr), "");
    EXPECT_EQ(ZVGetModuleFolder(heap.get()), "");
}

TEST(Module, LoadFailuresReportCodeAndText) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadLibraryA("/nonexistent/folder/libNothing.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_NE(ZVGetLoadError().find("/nonexistent/folder/libNothing.so"), std::string::npos)
        << ZVGetLoadError();

    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    HMODULE module = LoadLibraryA(ZV_WIN32_PROBE_PATH);
    ASSERT_NE(module, nullptr) << ZVGetLoadError();
    EXPECT_EQ(GetProcAddress(module, "ZVWin32Probe_NoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(ZVGetLoadError().find("ZVWin32Probe_NoSuchEntry"), std::string::npos) << ZVGetLoadError();
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(nullptr));
}

}  // namespace
