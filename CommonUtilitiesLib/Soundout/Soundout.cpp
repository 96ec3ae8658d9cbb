// Soundout: AAC blocks decoded by libavcodec, converted by libswresample and played through one
// SDL audio device per port. SDL is initialised while at least one port thread needs it, so a
// port that ends leaves the others playing.
#include "Soundout.h"

#include "CZVThread.h"
#include "SoundoutDecoder.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace soundout {

std::atomic<bool> g_trace{false};

void Trace(const char* format, ...) {
    if (!g_trace) return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

}  // namespace soundout

namespace {

using soundout::CZVThread;
using soundout::SoundoutDecoder;
using soundout::Trace;

constexpr int kDeviceSamples = 1024;
constexpr int kIdlePollMs = 10;
// How long the device callback waits for the play thread's next samples: briefly when nothing is
// queued; while blocks are on their way, until they are converted (a busy machine must not cut
// gaps into the sound), bounded only against a play thread that is stuck.
constexpr auto kIdleWait = std::chrono::milliseconds(20);
constexpr auto kPendingWait = std::chrono::seconds(5);

struct Block {
    std::unique_ptr<char[]> data;
    int length = 0;
};

struct SoundoutPort {
    explicit SoundoutPort(int n) : number(n) {}

    const int number;
    SoundoutDecoder decoder;  // its sample buffer is what the device mixes from
    // Written by the play thread only while remaining is 0; remaining hands the bytes over.
    std::atomic<int> remaining{0};
    std::atomic<int> readPos{0};
    SDL_AudioDeviceID device = 0;  // the play thread's
    std::atomic<int> volume{50};

    std::mutex queueLock;
    std::deque<Block> queue;
    // Blocks queued or being decoded: while any is, the device callback waits for their samples.
    std::atomic<int> inFlight{0};
    std::mutex feedLock;
    std::condition_variable fed;
    std::atomic<bool> stopping{false};

    CZVThread thread;
};

std::mutex g_lock;  // the port map, and every export while it uses a port
std::map<int, std::unique_ptr<SoundoutPort>> g_ports;
int g_portCounter = 0;
std::mutex g_sdlLock;  // SDL's initialisation count and its device opening and closing
int g_sdlUsers = 0;

SoundoutPort* Find(int port) {
    auto it = g_ports.find(port);
    return it == g_ports.end() ? nullptr : it->second.get();
}

void Notify(SoundoutPort& p) {
    { std::lock_guard<std::mutex> lock(p.feedLock); }
    p.fed.notify_all();
}

bool SdlAcquire() {
    std::lock_guard<std::mutex> lock(g_sdlLock);
    if (g_sdlUsers == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER) != 0) return false;
    ++g_sdlUsers;
    return true;
}

void SdlRelease() {
    std::lock_guard<std::mutex> lock(g_sdlLock);
    if (--g_sdlUsers == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER);
}

// SDL's audio thread: mixes the port's converted samples at its volume, across frames, so that
// consecutive frames play without a gap; silence where none are ready.
void DeviceCallback(void* user, Uint8* stream, int length) {
    auto* p = static_cast<SoundoutPort*>(user);
    std::memset(stream, 0, static_cast<size_t>(length));
    const int level = p->volume.load() * SDL_MIX_MAXVOLUME / SOUNDOUT_MAX_VOLUME;
    int done = 0;
    while (done < length) {
        int remaining = p->remaining.load(std::memory_order_acquire);
        if (remaining == 0) {
            std::unique_lock<std::mutex> lock(p->feedLock);
            if (p->inFlight.load() > 0)
                p->fed.wait_for(lock, kPendingWait, [p] {
                    return p->remaining.load() > 0 || p->stopping.load() || p->inFlight.load() == 0;
                });
            else
                p->fed.wait_for(lock, kIdleWait, [p] { return p->remaining.load() > 0 || p->stopping.load(); });
            remaining = p->remaining.load(std::memory_order_acquire);
            if (remaining == 0 || p->stopping) break;
        }
        const int n = std::min(length - done, remaining);
        const int at = p->readPos.load(std::memory_order_relaxed);
        SDL_MixAudioFormat(stream + done, p->decoder.Pcm() + at, AUDIO_S16SYS, static_cast<Uint32>(n), level);
        p->readPos.store(at + n, std::memory_order_relaxed);
        done += n;
        p->remaining.store(remaining - n, std::memory_order_release);
    }
}

// The device of one port. With SDL's disk driver every device would write the same file: each
// port writes its own, the driver's file name followed by ".<port>".
bool OpenDevice(SoundoutPort& p) {
    SDL_AudioSpec want{};
    want.freq = p.decoder.OutputRate();
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.silence = 0;
    want.samples = kDeviceSamples;
    want.callback = DeviceCallback;
    want.userdata = &p;
    std::lock_guard<std::mutex> lock(g_sdlLock);
    std::string name;
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver && std::strcmp(driver, "disk") == 0) {
        const char* file = SDL_getenv("SDL_DISKAUDIOFILE");
        name = std::string(file && *file ? file : "sdlaudio.raw") + "." + std::to_string(p.number);
    }
    p.device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, nullptr, 0);
    return p.device != 0;
}

void CloseDevice(SoundoutPort& p) {
    if (!p.device) return;
    std::lock_guard<std::mutex> lock(g_sdlLock);
    SDL_CloseAudioDevice(p.device);
    p.device = 0;
}

// Hands one frame's samples to the device and waits until they are consumed; the device opens
// with the first frame. False when the thread is to end.
bool HandOver(CZVThread* thread, SoundoutPort& p, int bytes) {
    const bool first = !p.device;
    if (first && !OpenDevice(p)) {
        Trace("can't open audio.\n");
        return false;
    }
    p.readPos.store(0, std::memory_order_relaxed);
    p.remaining.store(bytes, std::memory_order_release);
    Notify(p);
    Trace("play!\n");
    // Unpaused once: SDL's pause takes the lock that the device callback holds while it waits
    // for the next frame.
    if (first) SDL_PauseAudioDevice(p.device, 0);
    while (p.remaining.load(std::memory_order_acquire) > 0 && !thread->TestStop()) SDL_Delay(1);
    return true;
}

void PlayLoop(CZVThread* thread, void* user) {
    auto& p = *static_cast<SoundoutPort*>(user);
    if (!SdlAcquire()) {
        Trace("Could not initialize SDL - %s\n", SDL_GetError());
        SDL_TLSCleanup();
        return;
    }
    bool running = true;
    while (running && !thread->TestStop()) {
        Block block;
        {
            std::lock_guard<std::mutex> lock(p.queueLock);
            if (!p.queue.empty()) {
                block = std::move(p.queue.front());
                p.queue.pop_front();
            }
        }
        if (!block.data) {
            SDL_Delay(kIdlePollMs);
            continue;
        }
        running = p.decoder.Decode(block.data.get(), block.length,
                                   [&](int bytes) { return HandOver(thread, p, bytes); });
        p.inFlight.fetch_sub(1);
        Notify(p);
    }
    p.stopping = true;
    Notify(p);
    CloseDevice(p);
    SdlRelease();
    // SDL keeps data of its own for every thread that calls it; this thread is not SDL's.
    SDL_TLSCleanup();
}

// Stops the thread, closes the decoder and drops the queued blocks; the port stays.
void StopPort(SoundoutPort& p) {
    p.stopping = true;
    Notify(p);
    if (p.thread.Started()) {
        p.thread.RequestStop();
        p.thread.Join();
    }
    p.decoder.Close();
    {
        std::lock_guard<std::mutex> lock(p.queueLock);
        p.queue.clear();
    }
    p.inFlight = 0;
    p.remaining = 0;
    p.readPos = 0;
    p.stopping = false;
}

}  // namespace

extern "C" {

int Soundout_Init(void) {
    std::lock_guard<std::mutex> lock(g_lock);
    avformat_network_init();
    av_log_set_level(soundout::g_trace ? AV_LOG_DEBUG : AV_LOG_QUIET);
    return SOUNDOUT_OK;
}

void Soundout_UnInit(void) {
    std::lock_guard<std::mutex> lock(g_lock);
    for (auto& entry : g_ports) StopPort(*entry.second);
    g_ports.clear();
    avformat_network_deinit();
}

void Soundout_EnableLog(bool on) {
    soundout::g_trace = on;
    av_log_set_level(on ? AV_LOG_DEBUG : AV_LOG_QUIET);
}

int Soundout_GetPort(int* port) {
    std::lock_guard<std::mutex> lock(g_lock);
    const int number = ++g_portCounter;
    if (!port) return SOUNDOUT_ERR_ARGUMENT;
    std::unique_ptr<SoundoutPort> p(new (std::nothrow) SoundoutPort(number));
    if (!p) return SOUNDOUT_ERR_NO_MEMORY;
    if (!p->decoder.Allocate()) return SOUNDOUT_ERR_FFMPEG;
    g_ports[number] = std::move(p);
    *port = number;
    return SOUNDOUT_OK;
}

void Soundout_FreePort(int port) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_ports.find(port);
    if (it == g_ports.end()) return;
    StopPort(*it->second);
    g_ports.erase(it);
}

int Soundout_Play(int port, const SoundoutFormat* format) {
    std::lock_guard<std::mutex> lock(g_lock);
    SoundoutPort* p = Find(port);
    if (!p || !format) return SOUNDOUT_ERR_ARGUMENT;
    if (p->thread.Started()) StopPort(*p);
    const int opened = p->decoder.Open(format->codec, format->sampleRate, format->channels);
    if (opened != SOUNDOUT_OK) return opened;
    if (!p->thread.Start(PlayLoop, p)) {
        p->decoder.Close();
        return SOUNDOUT_ERR_DECODER;
    }
    return SOUNDOUT_OK;
}

void Soundout_Stop(int port) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (SoundoutPort* p = Find(port)) StopPort(*p);
}

int Soundout_InputData(int port, const char* data, int length) {
    std::lock_guard<std::mutex> lock(g_lock);
    SoundoutPort* p = Find(port);
    // An empty block would tell the decoder that the stream ended.
    if (!p || !data || length <= 0) return SOUNDOUT_ERR_ARGUMENT;
    std::lock_guard<std::mutex> queueLock(p->queueLock);
    if (p->queue.size() >= SOUNDOUT_MAX_QUEUED) return SOUNDOUT_ERR_QUEUE_FULL;
    Block block;
    block.data.reset(new (std::nothrow) char[static_cast<size_t>(length)]);
    if (!block.data) return SOUNDOUT_ERR_NO_MEMORY;
    std::memcpy(block.data.get(), data, static_cast<size_t>(length));
    block.length = length;
    p->queue.push_back(std::move(block));
    p->inFlight.fetch_add(1);
    Trace("nLen : %d.\n", length);
    return SOUNDOUT_OK;
}

int Soundout_GetVolume(int port, int* volume) {
    std::lock_guard<std::mutex> lock(g_lock);
    SoundoutPort* p = Find(port);
    if (!p || !volume) return SOUNDOUT_ERR_ARGUMENT;
    *volume = p->volume;
    return SOUNDOUT_OK;
}

int Soundout_SetVolume(int port, unsigned volume) {
    std::lock_guard<std::mutex> lock(g_lock);
    SoundoutPort* p = Find(port);
    if (!p) return SOUNDOUT_ERR_ARGUMENT;
    if (volume <= SOUNDOUT_MAX_VOLUME) p->volume = static_cast<int>(volume);
    return p->volume == static_cast<int>(volume) ? SOUNDOUT_OK : SOUNDOUT_ERR_ARGUMENT;
}

int Soundout_IsFinish(int port, bool* finished) {
    std::lock_guard<std::mutex> lock(g_lock);
    SoundoutPort* p = Find(port);
    if (!p || !finished) return SOUNDOUT_ERR_ARGUMENT;
    std::lock_guard<std::mutex> queueLock(p->queueLock);
    *finished = p->queue.empty();
    return SOUNDOUT_OK;
}

}  // extern "C"
