#include "PluginHarness.h"

#include "PlayWindow.h"

#include "zv_test_support.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>

namespace vendortest {

namespace sleepseam {
namespace {
std::atomic<bool> g_real{true};
std::atomic<int> g_calls{0};
std::atomic<int64_t> g_totalMs{0};
std::atomic<bool> g_mixed{false};
std::atomic<int> g_firstMs{-1};
std::mutex g_mu;
std::condition_variable g_cv;
int g_gateAt = 0;
bool g_arrived = false;
bool g_released = false;
}  // namespace

void Reset(bool sleepForReal) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_real = sleepForReal;
    g_calls = 0;
    g_totalMs = 0;
    g_mixed = false;
    g_firstMs = -1;
    g_gateAt = 0;
    g_arrived = g_released = false;
}

int Calls() {
    return g_calls;
}

int64_t TotalMs() {
    return g_totalMs;
}

bool AllWere(int ms) {
    return !g_mixed && (g_firstMs == -1 || g_firstMs == ms);
}

void GateAt(int call) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_gateAt = call;
    g_arrived = g_released = false;
}

bool WaitGate(int timeoutMs) {
    std::unique_lock<std::mutex> lock(g_mu);
    return g_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_arrived; });
}

void Release() {
    std::lock_guard<std::mutex> lock(g_mu);
    g_released = true;
    g_cv.notify_all();
}

void Sleep(uint32_t ms) {
    const int n = ++g_calls;
    g_totalMs += ms;
    int expected = -1;
    if (!g_firstMs.compare_exchange_strong(expected, static_cast<int>(ms)) &&
        expected != static_cast<int>(ms))
        g_mixed = true;
    {
        std::unique_lock<std::mutex> lock(g_mu);
        if (n == g_gateAt) {
            g_arrived = true;
            g_cv.notify_all();
            g_cv.wait_for(lock, std::chrono::seconds(10), [] { return g_released; });
        }
    }
    if (g_real) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}  // namespace sleepseam

Plugin::Plugin(const std::string& name) {
    const std::string path = BinDir() + name + "/lib" + name + ".so";
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        ADD_FAILURE() << "cannot open " << path << ": " << dlerror();
        return;
    }
    auto get = reinterpret_cast<GetSDKInterfaceFn>(dlsym(module_, VPLUG_DEVICE_ENTRY));
    if (!get) {
        ADD_FAILURE() << path << " has no " << VPLUG_DEVICE_ENTRY;
        return;
    }
    loaded_ = get(&table_) != 0;
}

// The plug-in stays loaded for the rest of the process, as in Vmsclient until it shuts down.
Plugin::~Plugin() = default;

void PictureSink::Add(Picture p) {
    std::lock_guard<std::mutex> lock(mu_);
    pictures_.push_back(std::move(p));
    cv_.notify_all();
}

void PictureSink::OnDecoded(int port, const char* frame, int size, const void* frameInfo,
                            const int* pictureTime, void* user, int) {
    auto* sink = static_cast<PictureSink*>(user);
    if (!sink) return;
    Picture p;
    p.port = port;
    p.size = size;
    p.user = user;
    if (frameInfo) {
        int32_t info[5];
        std::memcpy(info, frameInfo, sizeof info);
        p.width = info[0];
        p.height = info[1];
        p.frameRate = info[4];
    }
    if (frame && size > 0) p.data.assign(frame, static_cast<size_t>(size));
    if (pictureTime) {
        p.timed = true;
        std::memcpy(p.time, pictureTime, sizeof p.time);
    }
    sink->Add(std::move(p));
}

void PictureSink::OnFrameEx(int port, const char* frame, int size, const void* frameInfo, void* user,
                            int reserved) {
    OnDecoded(port, frame, size, frameInfo, nullptr, user, reserved);
}

void PictureSink::OnDraw(VplugWindow, void* dc, void* user) {
    DrawMark(dc);
    auto* sink = static_cast<PictureSink*>(user);
    std::lock_guard<std::mutex> lock(sink->mu_);
    ++sink->draws_;
    sink->cv_.notify_all();
}

std::vector<Picture> PictureSink::Pictures() {
    std::lock_guard<std::mutex> lock(mu_);
    return pictures_;
}

size_t PictureSink::Count() {
    std::lock_guard<std::mutex> lock(mu_);
    return pictures_.size();
}

int PictureSink::Draws() {
    std::lock_guard<std::mutex> lock(mu_);
    return draws_;
}

bool PictureSink::WaitCount(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pictures_.size() >= n; });
}

std::vector<std::string> Blocks(const std::string& bytes, size_t size) {
    std::vector<std::string> blocks;
    for (size_t i = 0; i < bytes.size(); i += size) blocks.push_back(bytes.substr(i, size));
    return blocks;
}

void FeedDecodeOnly(const DEVICE_SDK_INTERFACE& t, VplugHandle h, const std::string& bytes) {
    for (const std::string& b : Blocks(bytes)) {
        int tries = 0;
        while (!t.InputData(h, VPLUG_DATA_STREAM, b.data(), static_cast<int>(b.size()), nullptr, nullptr)) {
            ASSERT_LT(++tries, 5000) << "the player never took the block";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

std::vector<std::pair<const char*, int>> CallHandleEntries(const DEVICE_SDK_INTERFACE& t, VplugHandle h) {
    int a = 0, b = 0, c = 0, d = 0, six[6] = {};
    char buffer[24];
    VplugRect rect{};
    const char data[4] = {};
    PictureSink sink;
    std::vector<std::pair<const char*, int>> results;
    auto call = [&](const char* name, const void* entry, const std::function<int()>& run) {
        if (entry) results.emplace_back(name, run());
    };
#define ZV_ENTRY(name, ...) \
    call(#name, reinterpret_cast<const void*>(t.name), [&] { return int(t.name(__VA_ARGS__)); })
    ZV_ENTRY(SetDecodeCallback, h, PictureSink::OnDecoded, &sink);
    ZV_ENTRY(StartDecodeCallback, h, nullptr, nullptr);
    ZV_ENTRY(Replay, h, kWindow);
    ZV_ENTRY(GetBufferedAmount, h);
    ZV_ENTRY(InputDataBlocking, h, kWindow, VPLUG_DATA_STREAM, data, 4);
    ZV_ENTRY(InputData, h, VPLUG_DATA_STREAM, data, 4, nullptr, nullptr);
    ZV_ENTRY(Snapshot, h, "/tmp/none.jpg");
    ZV_ENTRY(SoundOn, h);
    ZV_ENTRY(SetVolume, h, 1);
    ZV_ENTRY(SoundOff, h);
    ZV_ENTRY(Fast, h);
    ZV_ENTRY(Slow, h);
    ZV_ENTRY(Pause, h, 1);
    ZV_ENTRY(StepFrame, h);
    ZV_ENTRY(ResumeNormal, h);
    ZV_ENTRY(GetPlayState, h, &a);
    ZV_ENTRY(GetPictureTime, h, six);
    ZV_ENTRY(SetDisplayRegion, h, 0, &rect, kWindow, 1);
    ZV_ENTRY(GetPictureSize, h, &a, &b);
    ZV_ENTRY(SetColor, h, 0, 1, 2, 3, 4);
    ZV_ENTRY(GetColor, h, 0, &a, &b, &c, &d);
    ZV_ENTRY(SetDecodeCallbackEx, h, PictureSink::OnFrameEx, &sink);
    ZV_ENTRY(QueryInfo, h, 1, buffer, 24, &a);
    ZV_ENTRY(RefreshPlay, h, 0);
    ZV_ENTRY(ResetBuffer, h);
    ZV_ENTRY(MarkClosing, h);
    ZV_ENTRY(Close, h);
#undef ZV_ENTRY
    return results;
}

std::string Ptr(const void* p) {
    if (!p) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

std::vector<std::string> WithPort(std::vector<std::string> calls, int port) {
    for (auto& c : calls)
        for (size_t at; (at = c.find("{p}")) != std::string::npos;) c.replace(at, 3, std::to_string(port));
    return calls;
}

void RunSteps(StandIn& player, const std::vector<Step>& steps, int port) {
    for (const Step& s : steps) {
        EXPECT_EQ(s.run(), s.result) << s.what;
        EXPECT_EQ(player.Take(), WithPort(s.calls, port)) << s.what;
    }
}

}  // namespace vendortest

// Bedrock's ZVSleep, interposed for the plug-ins this program loads.
extern "C" __attribute__((visibility("default"))) void ZVSleep(uint32_t milliseconds) {
    vendortest::sleepseam::Sleep(milliseconds);
}
