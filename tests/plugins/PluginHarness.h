#pragma once
// The harness of the device plug-in tests: the plug-in opened from its sub-folder of the module
// folder as Vmsclient opens it, a seam in place of Bedrock's ZVSleep, and a sink of decoded
// pictures.
#include "StandInControl.h"
#include "VplugInterface.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vendortest {

// This program defines ZVSleep and exports it, so the plug-ins' calls come here. By default a
// call sleeps as Bedrock's does; Count() makes calls return at once. A gate holds the n-th call
// until the test releases it, so that another thread can act while an input is blocked.
namespace sleepseam {
void Reset(bool sleepForReal);
int Calls();
int64_t TotalMs();
// Every call so far asked for ms (true when none was made).
bool AllWere(int ms);
void GateAt(int call);
// Waits until the gated call arrived; false after the time.
bool WaitGate(int timeoutMs = 10000);
void Release();
}  // namespace sleepseam

class Plugin {
public:
    // name: "Vplug_Hik" opens <bin>/Vplug_Hik/libVplug_Hik.so.
    explicit Plugin(const std::string& name);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    const DEVICE_SDK_INTERFACE& T() const { return table_; }
    bool Loaded() const { return loaded_; }

private:
    void* module_ = nullptr;
    bool loaded_ = false;
    DEVICE_SDK_INTERFACE table_{};
};

struct Picture {
    int port = 0;
    std::string data;
    int size = 0;
    int width = 0, height = 0, frameRate = 0;
    bool timed = false;
    int time[6] = {};
    void* user = nullptr;
};

// Keeps what the decode callbacks deliver; the callbacks pass the sink as their user value.
class PictureSink {
public:
    static void OnDecoded(int port, const char* frame, int size, const void* frameInfo,
                          const int* pictureTime, void* user, int reserved);
    static void OnFrameEx(int port, const char* frame, int size, const void* frameInfo, void* user,
                          int reserved);
    static void OnDraw(VplugWindow port, void* dc, void* user);

    std::vector<Picture> Pictures();
    size_t Count();
    int Draws();
    bool WaitCount(size_t n, int timeoutMs = 10000);

private:
    void Add(Picture p);
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Picture> pictures_;
    int draws_ = 0;
};

// A stream fed in blocks of this size.
std::vector<std::string> Blocks(const std::string& bytes, size_t size = 4096);

}  // namespace vendortest
