#pragma once
// The harness of the device plug-in tests: the plug-in opened from its sub-folder of the module
// folder as Vmsclient opens it, a seam in place of Bedrock's ZVSleep, and a sink of decoded
// pictures.
#include "StandInControl.h"
#include "VplugInterface.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <functional>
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
    // Counts the draw and paints the overlay mark (PlayWindow.h) on the DC.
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

// Windows as the plug-ins pass them on; no window is the value -1.
inline VplugWindow const kWindow = reinterpret_cast<VplugWindow>(0x1000);
inline VplugWindow const kWindow2 = reinterpret_cast<VplugWindow>(0x2000);
inline const char* const kNoWindow = "0xffffffffffffffff";

// The fixture of one plug-in's tests: the plug-in, its two stand-ins with fresh recordings and
// settings, a sleep seam that sleeps for real, and the handle record behind a play handle.
template <class HandleRecord>
class PluginTest : public ::testing::Test {
protected:
    PluginTest(const char* name, const char* player, const char* playerPrefix, const char* net,
               const char* netPrefix)
        : plugin(name), player(player, playerPrefix), net(net, netPrefix) {}
    void SetUp() override {
        ASSERT_TRUE(plugin.Loaded());
        player.Reset();
        net.Reset();
        sleepseam::Reset(true);
    }
    const DEVICE_SDK_INTERFACE& t() const { return plugin.T(); }
    static HandleRecord* Record(VplugHandle h) { return reinterpret_cast<HandleRecord*>(h); }
    static int PortOf(VplugHandle h) { return Record(h)->port; }

    Plugin plugin;
    StandIn player;
    StandIn net;
    PictureSink sink;
};

// Every entry of the table that takes a play handle and that the plug-in filled, called with the
// handle and harmless arguments: (entry name, its result).
std::vector<std::pair<const char*, int>> CallHandleEntries(const DEVICE_SDK_INTERFACE& t, VplugHandle h);

// A stream fed in blocks of this size.
std::vector<std::string> Blocks(const std::string& bytes, size_t size = 4096);
// Feeds a stream to a decode-only handle, one try per block; a full player is waited for.
void FeedDecodeOnly(const DEVICE_SDK_INTERFACE& t, VplugHandle h, const std::string& bytes);

// A pointer as the stand-ins record it.
std::string Ptr(const void* p);
// The expected calls with "{p}" replaced by the port.
std::vector<std::string> WithPort(std::vector<std::string> calls, int port);

// One step of a call-order table: what the entry returns and the calls it makes.
struct Step {
    const char* what;
    std::function<int()> run;
    int result;
    std::vector<std::string> calls;  // "{p}": the handle's port
};
// Runs the steps in order, checking each one's result and calls.
void RunSteps(StandIn& player, const std::vector<Step>& steps, int port);

}  // namespace vendortest
