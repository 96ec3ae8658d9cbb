#pragma once
// Shared by the channel tests: the deliverable's exports reached through dlopen, as a host reaches
// them, a bounded wait, window handles, and the ports of the stream peers on 127.0.0.1.
#include "ROZediv_SDK.h"
#include "zv_test_support.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

inline void* Vms() {
    static void* module = dlopen(ZV_TEST_BIN_DIR "/libVmsclient.so", RTLD_NOW | RTLD_LOCAL);
    return module;
}
template <class F>
F Export(const char* name) {
    void* p = Vms() ? dlsym(Vms(), name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
}
#define VMS(name) Export<decltype(&name)>(#name)

// Polls done until it holds; false after ms (a bound against hangs, not a timing check).
inline bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A window handle of the tests' own (no window behind it).
// A download of the recording at url into path, at speed (1 to 16), for device 3's channel 4.
inline DownloadRecord DownloadOf(const std::string& url, const std::string& path, int speed) {
    DownloadRecord r;
    std::memset(&r, 0, sizeof r);
    r.iDeviceID = 3;
    r.iChannelID = 4;
    r.iPlatformID = 1;
    std::snprintf(r.szURL, sizeof r.szURL, "%s", url.c_str());
    std::snprintf(r.szLocalPath, sizeof r.szLocalPath, "%s", path.c_str());
    std::snprintf(r.szStartTime, sizeof r.szStartTime, "2026-01-02 03:04:05");
    r.iRecordType = 1;
    r.iRecordFromType = 1;
    r.iDownloadSpeed = speed;
    return r;
}

inline VmsWindowHandle Window(uintptr_t n) {
    return reinterpret_cast<VmsWindowHandle>(0x7000 + n);
}

// The test plug-in's own switches and counters, reached in the module the SDK loaded.
struct TestPlugin {
    void (*hold)(int) = nullptr;
    void (*release)() = nullptr;
    int (*held)() = nullptr;
    int (*unknownHandleCalls)() = nullptr;
    int (*unloads)() = nullptr;
    int (*callsAfterUnload)() = nullptr;
    int (*unloadsOnOwnThread)() = nullptr;

    bool Load() {
        void* plugin = dlopen(ZV_TEST_BIN_DIR "/Vplug_0Test/libVplug_Test.so", RTLD_NOW | RTLD_NOLOAD);
        if (!plugin) return false;
        hold = reinterpret_cast<void (*)(int)>(dlsym(plugin, "VplugTest_HoldCalls"));
        release = reinterpret_cast<void (*)()>(dlsym(plugin, "VplugTest_ReleaseCalls"));
        held = reinterpret_cast<int (*)()>(dlsym(plugin, "VplugTest_HeldCalls"));
        unknownHandleCalls = reinterpret_cast<int (*)()>(dlsym(plugin, "VplugTest_UnknownHandleCalls"));
        unloads = reinterpret_cast<int (*)()>(dlsym(plugin, "VplugTest_Unloads"));
        callsAfterUnload = reinterpret_cast<int (*)()>(dlsym(plugin, "VplugTest_CallsAfterUnload"));
        unloadsOnOwnThread = reinterpret_cast<int (*)()>(dlsym(plugin, "VplugTest_UnloadsOnOwnThread"));
        // Loaded by the SDK, which keeps it: this reference only balances the lookup.
        dlclose(plugin);
        return hold && release && held && unknownHandleCalls && unloads && callsAfterUnload && unloadsOnOwnThread;
    }
};

// ffmpeg serving the clip once as MPEG-TS over TCP, at its own pace.
class ClipServer {
public:
    bool Start(const std::string& clip) {
        m_held = std::make_unique<zvtest::HeldPort>();
        m_port = m_held->port();
        const std::string url = "tcp://127.0.0.1:" + std::to_string(m_port);
        if (!m_process.Start({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-i", clip, "-c",
                              "copy", "-f", "mpegts", "-listen", "1", url}))
            return false;
        return m_process.WaitListening(m_port);
    }
    std::string Url() const { return "tcp://127.0.0.1:" + std::to_string(m_port); }
    void Stop() { m_process.Stop(); }

private:
    std::unique_ptr<zvtest::HeldPort> m_held;
    zvtest::ChildProcess m_process;
    int m_port = 0;
};

}  // namespace
