// Per-packet cost of the live play channel: the stand-in stream server reads a minute-long clip
// without pacing and the channel feeds a plug-in that only counts. Beside it, in the same run,
// the same server feeding the same plug-in straight from its packet callback, and the ceiling:
// an in-process av_read_frame loop over the same file into the same plug-in.
#include "channels/ChannelManager.h"
#include "modules/DeviceSDK.h"
#include "modules/ServerLibrary.h"

#include "BenchRatios.h"
#include "MediaClip.h"

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

using namespace VMSCLIENT;

namespace {
std::atomic<int64_t> g_packets{0};

int IsSupported(int type) {
    return type == STREAM_H264;
}
VplugHandle OpenPlay(VplugWindow, const VplugOpenOptions*) {
    return 1;
}
uint8_t InputDataBlocking(VplugHandle, VplugWindow, int, const char*, int) {
    g_packets.fetch_add(1, std::memory_order_relaxed);
    return 1;
}
int Close(VplugHandle) {
    return 1;
}

std::mutex g_lock;
std::condition_variable g_cv;
bool g_ended = false;
void MarkEnded() {
    std::lock_guard<std::mutex> g(g_lock);
    g_ended = true;
    g_cv.notify_all();
}
void WaitEnded() {
    std::unique_lock<std::mutex> g(g_lock);
    g_cv.wait(g, [] { return g_ended; });
    g_ended = false;
}
void OnChannelException(int, int, int, VmsWindowHandle, void*) {
    MarkEnded();
}
void OnDirectException(int, int, int, void*) {
    MarkEnded();
}

const DEVICE_SDK_INTERFACE* g_table = nullptr;
void OnDirectPacket(int, SSPacketInfo info, const char* data, int length, void*) {
    g_table->InputDataBlocking(1, nullptr, PacketDataType(info.kind), data, length);
}

const std::string& Clip() {
    static benchclip::Clip clip(60);
    return clip.path();
}

bool Setup() {
    static bool ok = [] {
        if (Clip().empty()) return false;
        if (LoadServerLibrary(GetServerLibrary(), BENCH_BIN_DIR "/") != 0 && !GetServerLibrary().SSOpen)
            return false;
        GetDeviceSDKManager()->LoadPlugin(dlopen(nullptr, RTLD_NOW), "bench");
        g_table = GetDeviceSDKManager()->FindByStreamType(STREAM_H264);
        return g_table != nullptr;
    }();
    return ok;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int GetSDKInterface(DEVICE_SDK_INTERFACE* t) {
    t->IsSupported = IsSupported;
    t->OpenPlay = OpenPlay;
    t->InputDataBlocking = InputDataBlocking;
    t->Close = Close;
    return 1;
}

static void BM_LiveChannel(benchmark::State& state) {
    if (!Setup()) return state.SkipWithError("server library, plug-in or clip missing");
    CChannelManager manager;
    manager.RegisterServerCallbacks();
    GetMediaCallbacks().SetException(&OnChannelException, nullptr);
    void* const window = reinterpret_cast<void*>(0x1);
    const int64_t before = g_packets.load();
    for (auto _ : state) {
        if (manager.PlayRealVideo(window, Clip().c_str(), nullptr, nullptr) != 0)
            return state.SkipWithError("open failed");
        WaitEnded();
        manager.FindPlayChannel(window)->Close();
    }
    state.SetItemsProcessed(g_packets.load() - before);
    state.counters["packets_per_open"] = double(g_packets.load() - before) / double(state.iterations());
    manager.CloseAllLive();
    GetMediaCallbacks().SetException(nullptr, nullptr);
}
BENCHMARK(BM_LiveChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ServerIntoPluginDirectly(benchmark::State& state) {
    if (!Setup()) return state.SkipWithError("server library, plug-in or clip missing");
    ServerLibrary& lib = GetServerLibrary();
    lib.SSSetExceptionCallback(&OnDirectException, nullptr);
    const int64_t before = g_packets.load();
    for (auto _ : state) {
        int stream = 0, type = 0;
        if (lib.SSOpen(Clip().c_str(), &stream, &OnDirectPacket, nullptr, &type, 0, 0) != 0)
            return state.SkipWithError("open failed");
        lib.SSPlay(stream);
        WaitEnded();
        lib.SSClose(stream);
    }
    state.SetItemsProcessed(g_packets.load() - before);
    state.counters["packets_per_open"] = double(g_packets.load() - before) / double(state.iterations());
    lib.SSSetExceptionCallback(nullptr, nullptr);
}
BENCHMARK(BM_ServerIntoPluginDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_AvReadFrameIntoPlugin(benchmark::State& state) {
    if (!Setup()) return state.SkipWithError("server library, plug-in or clip missing");
    const int64_t before = g_packets.load();
    for (auto _ : state) {
        const long n = benchclip::ReadEveryPacket(Clip(), [](const char* data, int size, int, bool key) {
            g_table->InputDataBlocking(1, nullptr, key ? 1 : 2, data, size);
        });
        if (n < 0) return state.SkipWithError("the clip does not open");
    }
    state.SetItemsProcessed(g_packets.load() - before);
    state.counters["packets_per_open"] = double(g_packets.load() - before) / double(state.iterations());
}
BENCHMARK(BM_AvReadFrameIntoPlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv,
                            {{"BM_LiveChannel/real_time", "BM_AvReadFrameIntoPlugin/real_time"},
                             {"BM_ServerIntoPluginDirectly/real_time", "BM_AvReadFrameIntoPlugin/real_time"},
                             {"BM_LiveChannel/real_time", "BM_ServerIntoPluginDirectly/real_time"}});
}
