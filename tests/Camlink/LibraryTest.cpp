// The deliverable as a caller finds it: libCamlink.so with camlink.ini beside it, its export
// loaded by path; and the log object it builds in, with Camlink's settings.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "CamlinkLog.h"
#include "ZVWin32.h"
#include "MonideskBase/IniFile.h"
#include "net/NetService.h"
#include "zv_test_support.h"

namespace {

TEST(CamlinkLibrary, ExportAndIniBesideIt) {
    const std::string bin = ZV_TEST_BIN_DIR;
    CIniFile ini;
    ASSERT_EQ(1, ini.Load((bin + "/camlink.ini").c_str(), '#'));
    EXPECT_EQ(10, ini.GetInt("Recv", "Timeout", -1));
    EXPECT_EQ(32, ini.GetInt("4G", "MaxUnregisteredPerAddress", -1));
    // It holds the cameras' account: its owner's to read.
    struct stat info {};
    ASSERT_EQ(0, stat((bin + "/camlink.ini").c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u);

    void* library = dlopen((bin + "/libCamlink.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
    using Create = NetServiceLib::INetService* (*)();
    auto create = reinterpret_cast<Create>(dlsym(library, "CreateNetService"));
    ASSERT_NE(nullptr, create);
    const int threads = zvtest::ThreadCount();
    NetServiceLib::INetService* service = create();
    ASSERT_NE(nullptr, service);
    EXPECT_EQ(NetServiceLib::NET_OK, service->StartLight());
    NetServiceLib::ISocketChannel* listener = nullptr;
    EXPECT_EQ(NetServiceLib::NET_OK, service->Listen("127.0.0.1", 0, NetServiceLib::NET_TYPE_TCP, &listener));
    delete service;
    EXPECT_EQ(threads, zvtest::ThreadCount());
    dlclose(library);
}

std::string OnlyFile(const std::string& folder) {
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') found = e->d_name;
        closedir(d);
    }
    return found;
}

// One log object: the file sink at level 128 under the folder's day folder, lines in the ANSI
// code page with the function and line first; a second open keeps the first object.
TEST(CamlinkLibrary, LogObject) {
    zvtest::TempDir dir;
    const std::string folder = dir.File("CamlinkLOG");
    ASSERT_EQ(1, CamlinkLogOpen(folder.c_str()));
    EXPECT_EQ(0, CamlinkLogOpen(dir.File("other").c_str()));
    CAMLINK_LOG(" (%s %d) %s:%d####命令包头出错 ！", __FUNCTION__, 7, "x", 8);
    const std::string path = CamlinkLogFile();
    CamlinkLogClose();
    CAMLINK_LOG(" (%s %d) skipped", __FUNCTION__, __LINE__);
    EXPECT_EQ("", CamlinkLogFile());
    const std::string day = OnlyFile(folder);
    EXPECT_EQ(0u, day.find("log"));
    EXPECT_EQ(folder + "/" + day + "/" + OnlyFile(folder + "/" + day), path);
    const std::string text = zvtest::ReadFile(path);
    EXPECT_NE(std::string::npos, text.find("LINFO  no   (TestBody 7) x:8####")) << text;
    EXPECT_NE(std::string::npos, text.find(ZVUtf8ToAnsi("命令包头出错 ！")));
    EXPECT_EQ(std::string::npos, text.find("skipped"));
}

}  // namespace
