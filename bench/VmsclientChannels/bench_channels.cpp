// Per-packet cost of the live play channel: the stand-in stream server reads a clip file without
// pacing and the channel feeds a plug-in that only counts; beside it the same server feeding the
// same plug-in directly from its packet callback.
#include "channels/ChannelManager.h"
#include "modules/DeviceSDK.h"
#include "modules/ServerLibrary.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

using namespace VMSCLIENT;

namespace {
std::atomic<int64_t> g_packets{0};

int IsSupported(int type) { return type == STREAM_H264; }
VplugHandle OpenPlay(VplugWindow, const VplugOpenOptions*) { return 1; }
uint8_t InputDataBlocking(VplugHandle, VplugWindow, int, const char*, int) {
    g_packets.fetch_add(1, std::memory_order_relaxed);
    return 1;
}
int Close(VplugHandle) { return 1; }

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
void OnChannelException(int, int, int, VmsWindowHandle, void*) { MarkEnded(); }
void OnDirectException(int, int, int, void*) { MarkEnded(); }

const DEVICE_SDK_INTERFACE* g_table = nullptr;
void OnDirectPacket(int, SSPacketInfo info, const char* data, int length, void*) {
    g_table->InputDataBlocking(1, nullptr, PacketDataType(info.kind), data, length);
}

std::string Clip() {
    static std::string path = [] {
        std::string p = "/tmp/bench_channels_clip.mp4";
        const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=3:size=320x240:rate=25 "
                                "-c:v libx264 -g 25 " + p;
        return std::system(cmd.c_str()) == 0 ? p : std::string();
    }();
    return path;
}

bool Setup() {
    static bool ok = [] {
        if (Clip().empty()) return false;
        if (LoadServerLibrary(GetServerLibrary(), BENCH_BIN_DIR "/") != 0 && !GetServerLibrary().SSOpen) return false;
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
    manager.CloseAllLive();
    GetMediaCallbacks().SetException(nullptr, nullptr);
}
BENCHMARK(BM_LiveChannel)->Unit(benchmark::kMillisecond);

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
    lib.SSSetExceptionCallback(nullptr, nullptr);
}
BENCHMARK(BM_ServerIntoPluginDirectly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
