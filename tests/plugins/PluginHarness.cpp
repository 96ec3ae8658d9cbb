#include "PluginHarness.h"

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

void PictureSink::OnDraw(VplugWindow, void*, void* user) {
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

}  // namespace vendortest

// Bedrock's ZVSleep, interposed for the plug-ins this program loads.
extern "C" __attribute__((visibility("default"))) void ZVSleep(uint32_t milliseconds) {
    vendortest::sleepseam::Sleep(milliseconds);
}
