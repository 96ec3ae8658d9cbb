// The client SDK's local recordings on arbitrary file bytes: the QRF player (header, key-frame
// index and its repair, frames, seeking and stepping back), the AVI player (FFmpeg's reading, the
// media record it builds for the decoder, the packets) and the record cutter (the header copy
// and the frames of a time span). The players' frames go to a decoder plug-in of this program,
// which reads all it is lent; the play loop runs here without pacing.
//
// Input: byte 0 picks the reader (0 QRF player, 1 AVI player, 2 cutter), byte 1 a seek percent,
// byte 2 the number of steps back, byte 3 is unused; then the cut's start and end time (two
// 32-bit little-endian values), then the file.
#include <dlfcn.h>
#include <malloc.h>
#include <sanitizer/asan_interface.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "FuzzQuiet.h"
#include "RecordFileCutter.h"
#include "channels/ChannelManager.h"
#include "channels/PlayAVIRecordFile.h"
#include "channels/PlayQRFRecordFile.h"
#include "modules/DeviceSDK.h"

// Large blocks (the QRF player's 5 MiB read buffer, the cutter's copy buffer) are kept for the
// next input instead of being unmapped: fresh pages of that size cost well over 100 ms under the
// address sanitizer here, more than the input itself. Every block still comes from malloc, with
// the sanitizer's bounds; a kept block is poisoned until it is handed out again.
namespace {

constexpr size_t kKeptFrom = 1 << 20;
constexpr size_t kKeptPerSize = 4;

struct KeptBlocks {
    std::mutex lock;
    std::multimap<size_t, void*> blocks;
};

KeptBlocks& Kept() {
    static auto* kept = new KeptBlocks;  // outlives every static destructor that frees
    return *kept;
}

void* Allocate(size_t size) {
    if (size >= kKeptFrom) {
        std::lock_guard<std::mutex> g(Kept().lock);
        auto it = Kept().blocks.find(size);
        if (it != Kept().blocks.end()) {
            void* p = it->second;
            Kept().blocks.erase(it);
            ASAN_UNPOISON_MEMORY_REGION(p, size);
            return p;
        }
    }
    if (void* p = malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void Release(void* p) {
    if (!p) return;
    const size_t size = malloc_usable_size(p);
    if (size >= kKeptFrom) {
        std::lock_guard<std::mutex> g(Kept().lock);
        if (Kept().blocks.count(size) < kKeptPerSize) {
            ASAN_POISON_MEMORY_REGION(p, size);
            Kept().blocks.emplace(size, p);
            return;
        }
    }
    free(p);
}

}  // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, size_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}

namespace {

volatile size_t g_sink;

void Bytes(const char* data, int length) {
    if (length < 0 || (length && !data)) abort();
    size_t sum = 0;
    for (int i = 0; i < length; ++i) sum += uint8_t(data[i]);
    g_sink = g_sink + sum;
}

// ---- the decoder plug-in ------------------------------------------------------------------------

int IsSupported(int) {
    return 1;
}
VplugHandle OpenPlay(VplugWindow, const VplugOpenOptions*) {
    return reinterpret_cast<VplugHandle>(intptr_t(7));
}
uint8_t InputDataBlocking(VplugHandle, VplugWindow, int, const char* data, int length) {
    Bytes(data, length);
    return 1;
}
int Close(VplugHandle) {
    return 1;
}

std::string g_folder;

void RemoveFolder() {
    for (const char* name : {"in", "cut.qrf"}) unlink((g_folder + "/" + name).c_str());
    rmdir(g_folder.c_str());
}

void* const kWindow = reinterpret_cast<void*>(intptr_t(0x1000));

// The play loop on this thread: no pacing, the gate open.
template <class Player>
class Driven : public Player {
public:
    void Start() {
        this->m_window = kWindow;
        this->m_state = VMSCLIENT::PLAY_STATE_PLAYING;
        this->m_speed = 1 << 20;
        this->m_stopFlag = false;
        this->m_gate.Set();
    }
    void PlayOn() {
        this->m_state = VMSCLIENT::PLAY_STATE_PLAYING;
        this->m_gate.Set();
        this->PlayThreadProc();
    }
};

void PlayQrf(const std::string& path, int percent, int steps) {
    Driven<VMSCLIENT::CPlayQRFRecordFile> player;
    player.Start();
    int times[2] = {};
    if (player.OpenFile(path.c_str(), times) != 0) return;
    player.PlayOn();
    player.SeekPercent(percent);
    player.PlayOn();
    for (int i = 0; i < steps; ++i) player.StepBack();
    player.PlayOn();
    int at = 0;
    player.GetPlayTime(&at);
}

void PlayAvi(const std::string& path, int percent) {
    Driven<VMSCLIENT::CPlayAVIRecordFile> player;
    player.Start();
    int times[2] = {};
    if (player.OpenFile(path.c_str(), times) != 0) return;
    if (percent) player.SeekPercent(percent);
    player.PlayOn();
    int at = 0;
    player.GetPlayTime(&at);
}

void Cut(const std::string& path, uint32_t start, uint32_t end) {
    // Cut tasks are kept and used again, as the client's free list does.
    static CRecordFileCutter cutter;
    int handle = 0;
    if (cutter.Start((g_folder + "/cut.qrf").c_str(), path.c_str(), start, end, &handle) != 0) return;
    // The copy runs to its end before the stop.
    while (cutter.IsCopying()) std::this_thread::yield();
    cutter.GetPos();
    cutter.Stop();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int GetSDKInterface(DEVICE_SDK_INTERFACE* table) {
    memset(table, 0, sizeof *table);
    table->IsSupported = IsSupported;
    table->OpenPlay = OpenPlay;
    table->InputDataBlocking = InputDataBlocking;
    table->Close = Close;
    return 1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // FFmpeg reports every broken file on stderr.
    QuietLibraryDiagnostics();
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/fuzz_local_files.XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    g_folder = pattern;
    atexit(RemoveFolder);
    // FFmpeg stays loaded: a player would otherwise unload it at its end and load it again.
    if (VMSCLIENT::CLoadFFmpegMgt::Instance().Load() != 0) abort();
    // This program is the decoder plug-in.
    VMSCLIENT::GetDeviceSDKManager()->LoadPlugin(dlopen(nullptr, RTLD_NOW), "fuzz_local_files");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    const int reader = data[0] % 3;
    const int percent = data[1] % 101;
    const int steps = data[2] % 8;
    uint32_t start, end;
    memcpy(&start, data + 4, 4);
    memcpy(&end, data + 8, 4);
    const std::string path = g_folder + "/in";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (fwrite(data + 12, 1, size - 12, f) != size - 12) abort();
    fclose(f);
    switch (reader) {
        case 0:
            PlayQrf(path, percent, steps);
            break;
        case 1:
            PlayAvi(path, percent);
            break;
        default:
            Cut(path, start, end);
            break;
    }
    return 0;
}
