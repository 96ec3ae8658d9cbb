// The player library stand-in: H.264 players over VendorKit's decoding ports, an audio sink and a
// microphone that reads a configured raw PCM file.
#include "Lumaplay.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CallRecorder.h"
#include "DecodePort.h"
#include "JpegOut.h"
#include "ZVServerSDK.h"
#include "ZVOwnThread.h"

using zvkit::Args;

namespace {

constexpr char kPrefixMagic[4] = {'J', 'Y', 'R', 'H'};
constexpr int kPrefixSize = 12;
constexpr size_t kQueueBytes = 32u << 20;
constexpr int kDefaultBlockBytes = 640;  // 40 ms of 8 kHz 16-bit mono
constexpr int kBlockMs = 40;
constexpr int kRegions = zvkit::DecodePort::kRegions;

static_assert(sizeof(X_FRAME_INFO) == sizeof(zvkit::PictureRecord), "the frame record is the port's");

struct Player {
    int id = -1;
    int codec = 0;
    int mode = 0;
    X_HWND window = nullptr;
    std::shared_ptr<zvkit::DecodePort> port;
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> refused{0};
    std::atomic<int64_t> pictures{0};
    std::atomic<int32_t> width{0};
    std::atomic<int32_t> height{0};

    std::mutex controlLock;  // the callback and the settings below
    X_DecCallBack decode = nullptr;
    void* decodeUser = nullptr;
    int sound = 0;
    int colors[kRegions][4] = {};
    int nextArId = 0;
    int arEnabled = 0;
    X_ARParamCallBack arParam = nullptr;
    X_ARLableExCallBack arLabel = nullptr;

    X_TEST_VIDEO Snapshot(bool open) const {
        X_TEST_VIDEO v{};
        v.id = id;
        v.codec = codec;
        v.mode = mode;
        v.open = open ? 1 : 0;
        v.frames = frames;
        v.bytes = bytes;
        v.refused = refused;
        v.pictures = pictures;
        v.width = width;
        v.height = height;
        return v;
    }
};

// One microphone: a thread handing out blocks of the file, then silence, every 40 ms.
class Capture {
public:
    Capture(std::string file, int blockBytes, X_AudioCaptureCallBack callback, void* user)
        : m_file(std::move(file)), m_blockBytes(blockBytes), m_callback(callback), m_user(user) {}

    bool Start(const std::shared_ptr<Capture>& self) {
        // Under the lock: the thread may stop the capture from its first callback.
        std::lock_guard<std::mutex> lock(m_lock);
        try {
            m_thread = std::thread([self] { self->Run(); });
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    // Waits for the thread, unless called from it (the loop then ends after the callback).
    void Stop() {
        std::thread running;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
            running = ZVTakeThreadToJoin(m_thread);
        }
        m_wake.notify_all();
        if (running.joinable()) running.join();
    }

private:
    void Run();

    const std::string m_file;
    const int m_blockBytes;
    const X_AudioCaptureCallBack m_callback;
    void* const m_user;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

struct Library {
    zvkit::CallRecorder recorder;
    std::mutex lock;
    std::map<int, std::shared_ptr<Player>> players;
    std::map<X_HWND, std::shared_ptr<Player>> byWindow;  // the latest player of each window
    std::map<int, int> playbacks;                        // id -> block count
    std::map<int, int> volumes;                          // id -> playback volume
    std::map<int, std::shared_ptr<Capture>> captures;
    int nextPlayback = 0;
    int nextCapture = 0;
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> audioBytes{0};
    std::atomic<int64_t> captureBlocks{0};
    std::mutex audioFileLock;
};

Library& Lib() {
    static Library* lib = new Library;  // outlives late callers at process exit
    return *lib;
}

void Capture::Run() {
    FILE* in = m_file.empty() ? nullptr : std::fopen(m_file.c_str(), "rb");
    if (!m_file.empty() && !in)
        std::fprintf(stderr, "[Lumaplay] cannot read '%s'; silence\n", m_file.c_str());
    std::vector<char> block(static_cast<size_t>(m_blockBytes));
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
        lock.unlock();
        const size_t got = in ? std::fread(block.data(), 1, block.size(), in) : 0;
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), 0);
        if (m_callback) m_callback(block.data(), m_blockBytes, m_user);
        ++Lib().captureBlocks;
        next += std::chrono::milliseconds(kBlockMs);
        lock.lock();
        m_wake.wait_until(lock, next, [&] { return m_stop; });
    }
    lock.unlock();
    if (in) std::fclose(in);
}

void OnPicture(int, const char* picture, int size, const void* record, void* user, int reserved) {
    auto* player = static_cast<Player*>(user);
    const auto* r = static_cast<const zvkit::PictureRecord*>(record);
    player->width = r->width;
    player->height = r->height;
    ++player->pictures;
    X_DecCallBack callback;
    void* callbackUser;
    {
        std::lock_guard<std::mutex> lock(player->controlLock);
        callback = player->decode;
        callbackUser = player->decodeUser;
    }
    if (callback) callback(player->id, picture, size, record, callbackUser, reserved);
}

std::shared_ptr<Player> FindPlayer(int id) {
    std::lock_guard<std::mutex> lock(Lib().lock);
    auto it = Lib().players.find(id);
    return it == Lib().players.end() ? nullptr : it->second;
}

int BlockBytes(const X_AUDIO_FORMAT& format) {
    const int perBlock = static_cast<int>(format.bytesPerSec / (1000 / kBlockMs));
    return perBlock > 0 && perBlock <= (1 << 20) ? perBlock : kDefaultBlockBytes;
}

// Records the call; 1 when the player exists and the step succeeds, 0 otherwise (also for an
// injected failure).
template <class Step>
int Control(const char* name, const std::string& args, int id, Step step) {
    if (Lib().recorder.Call(name, args)) return 0;
    std::shared_ptr<Player> player = FindPlayer(id);
    return player && step(*player) ? 1 : 0;
}

bool ValidRegion(int region) {
    return region >= 0 && region < kRegions;
}

bool StartCode(const char* data, int length) {
    return (length >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
           (length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

// The video bytes a block carries for the decoder: a prefixed frame without its prefix, an
// elementary-stream block as it is, the extradata of the stream server's header (maybe empty).
// False for a block of none of these kinds.
bool VideoBytes(const char* data, int length, const char** video, int* videoLength) {
    if (!data || length <= 0) return false;
    if (length > kPrefixSize && std::memcmp(data, kPrefixMagic, sizeof kPrefixMagic) == 0) {
        *video = data + kPrefixSize;
        *videoLength = length - kPrefixSize;
        return true;
    }
    if (length >= static_cast<int>(sizeof(SS_STREAM_HEADER)) &&
        std::memcmp(data, SS_STREAM_HEADER_MAGIC, 4) == 0) {
        SS_STREAM_HEADER h;
        std::memcpy(&h, data, sizeof h);
        const int64_t end = static_cast<int64_t>(sizeof h) + h.iVideoExtraSize;
        if (h.iVideoExtraSize < 0 || h.iHeaderSize > length || end > h.iHeaderSize) return false;
        *video = data + sizeof h;
        *videoLength = h.iVideoExtraSize;
        return true;
    }
    if (!StartCode(data, length)) return false;
    *video = data;
    *videoLength = length;
    return true;
}

}  // namespace

extern "C" {

int X_VideoOpen(uint8_t codec, X_HWND window, int mode) {
    Library& lib = Lib();
    if (lib.recorder.Call("X_VideoOpen", Args(int(codec), static_cast<const void*>(window), mode))) return -1;
    if (codec != X_CODEC_H264_MAIN && codec != X_CODEC_H264) return -1;
    auto player = std::make_shared<Player>();
    player->codec = codec;
    player->mode = mode;
    player->window = window;
    std::lock_guard<std::mutex> lock(lib.lock);
    int id = 0;
    while (lib.players.count(id)) ++id;
    player->id = id;
    player->port = std::make_shared<zvkit::DecodePort>(id);
    player->port->SetDecodeCallback(&OnPicture, player.get());
    player->port->SetWindow(window);
    const int64_t rate = lib.recorder.Get("frameRate", INT_MIN);
    if (rate != INT_MIN) player->port->SetFrameRateOverride(static_cast<int>(rate));
    if (!player->port->OpenStream(kQueueBytes, -1) || !player->port->Play()) {
        player->port->Shutdown();
        return -1;
    }
    lib.players[id] = player;
    if (window) lib.byWindow[window] = player;
    return id;
}

int X_VideoInputData(int id, const char* data, int length) {
    std::shared_ptr<Player> player = FindPlayer(id);
    if (!player) return -1;
    const char* video = nullptr;
    int videoLength = 0;
    if (!VideoBytes(data, length, &video, &videoLength) ||
        (videoLength > 0 && !player->port->Input(video, videoLength, -1))) {
        ++player->refused;
        return -1;
    }
    ++player->frames;
    player->bytes += length;
    ++Lib().frames;
    return 0;
}

int X_VideoClose(int id) {
    Library& lib = Lib();
    lib.recorder.Call("X_VideoClose", Args(id));
    std::shared_ptr<Player> player;
    {
        std::lock_guard<std::mutex> lock(lib.lock);
        auto it = lib.players.find(id);
        if (it == lib.players.end()) return -1;
        player = it->second;
        lib.players.erase(it);
    }
    player->port->Shutdown();
    return 0;
}

int X_SetDrawFun(int id, X_DrawCallBack callback, void* user) {
    return Control("X_SetDrawFun", Args(id, reinterpret_cast<const void*>(callback), user), id, [&](Player& p) {
        p.port->SetDrawCallback(reinterpret_cast<zvkit::DrawCallback>(callback), user);
        return true;
    });
}

int X_SetDecCallBack(int id, X_DecCallBack callback, void* user) {
    return Control("X_SetDecCallBack", Args(id, reinterpret_cast<const void*>(callback), user), id,
                   [&](Player& p) {
                       std::lock_guard<std::mutex> lock(p.controlLock);
                       p.decode = callback;
                       p.decodeUser = user;
                       return true;
                   });
}

int X_SetVisibleDecCallBack(int id, X_DecCallBack callback, void* user) {
    return Control("X_SetVisibleDecCallBack", Args(id, reinterpret_cast<const void*>(callback), user), id,
                   [&](Player& p) {
                       p.port->SetExtraCallback(callback, user);
                       return true;
                   });
}

int X_Snapshot(int id, const char* path) {
    return Control("X_Snapshot", Args(id, path), id, [&](Player& p) {
        std::vector<uint8_t> yv12;
        int width = 0, height = 0;
        return path && p.port->LastPicture(yv12, &width, &height) &&
               zvkit::WriteJpegFile(path, yv12.data(), width, height);
    });
}

int X_VideoCtrl(int id, int command) {
    return Control("X_VideoCtrl", Args(id, command), id, [&](Player& p) {
        if (command != 0 && command != 1) return false;
        std::lock_guard<std::mutex> lock(p.controlLock);
        p.sound = command;
        return true;
    });
}

int X_Fast(int id) {
    return Control("X_Fast", Args(id), id, [](Player& p) { return p.port->ChangeSpeed(1); });
}

int X_Slow(int id) {
    return Control("X_Slow", Args(id), id, [](Player& p) { return p.port->ChangeSpeed(-1); });
}

int X_Play(int id) {
    return Control("X_Play", Args(id), id, [](Player& p) { return p.port->Pause(false); });
}

int X_Pause(int id) {
    return Control("X_Pause", Args(id), id, [](Player& p) { return p.port->Pause(true); });
}

int X_SetDisplayRegion(int id, int region, X_RECT* source, X_HWND window, int enable) {
    return Control("X_SetDisplayRegion", Args(id, region, static_cast<const void*>(window), enable), id,
                   [&](Player& p) {
                       zvkit::RenderRect rect{};
                       if (source) rect = {source->left, source->top, source->right, source->bottom};
                       return p.port->SetRegion(region, source ? &rect : nullptr, window, enable != 0);
                   });
}

int X_GetVideoSize(int id, int* width, int* height) {
    return Control("X_GetVideoSize", Args(id), id,
                   [&](Player& p) { return width && height && p.port->PictureSize(width, height); });
}

int X_SetColor(int id, int region, int brightness, int contrast, int saturation, int hue) {
    return Control("X_SetColor", Args(id, region, brightness, contrast, saturation, hue), id, [&](Player& p) {
        if (!ValidRegion(region)) return false;
        std::lock_guard<std::mutex> lock(p.controlLock);
        const int values[4] = {brightness, contrast, saturation, hue};
        std::memcpy(p.colors[region], values, sizeof values);
        return true;
    });
}

int X_GetColor(int id, int region, int* brightness, int* contrast, int* saturation, int* hue) {
    return Control("X_GetColor", Args(id, region), id, [&](Player& p) {
        if (!ValidRegion(region) || !brightness || !contrast || !saturation || !hue) return false;
        std::lock_guard<std::mutex> lock(p.controlLock);
        *brightness = p.colors[region][0];
        *contrast = p.colors[region][1];
        *saturation = p.colors[region][2];
        *hue = p.colors[region][3];
        return true;
    });
}

int X_SetARParamCallBack(int id, X_ARParamCallBack callback, void* user) {
    return Control("X_SetARParamCallBack", Args(id, reinterpret_cast<const void*>(callback), user), id,
                   [&](Player& p) {
                       std::lock_guard<std::mutex> lock(p.controlLock);
                       p.arParam = callback;
                       return true;
                   });
}

int X_SetARLableExCallBack(int id, X_ARLableExCallBack callback, void* user) {
    return Control("X_SetARLableExCallBack", Args(id, reinterpret_cast<const void*>(callback), user), id,
                   [&](Player& p) {
                       std::lock_guard<std::mutex> lock(p.controlLock);
                       p.arLabel = callback;
                       return true;
                   });
}

int X_GetFreeID(int id, int* freeId) {
    return Control("X_GetFreeID", Args(id), id, [&](Player& p) {
        if (!freeId) return false;
        std::lock_guard<std::mutex> lock(p.controlLock);
        *freeId = ++p.nextArId;
        return true;
    });
}

int X_XYConversion(int id, int x, int y, int* outX, int* outY) {
    return Control("X_XYConversion", Args(id, x, y), id, [&](Player&) {
        if (!outX || !outY) return false;
        *outX = x;
        *outY = y;
        return true;
    });
}

int X_EnableAR(int id, int enable) {
    return Control("X_EnableAR", Args(id, enable), id, [&](Player& p) {
        std::lock_guard<std::mutex> lock(p.controlLock);
        p.arEnabled = enable;
        return true;
    });
}

int X_LableEx_Query(int id, void* labels, int* count) {
    return Control("X_LableEx_Query", Args(id, static_cast<const void*>(labels)), id, [&](Player&) {
        if (!count) return false;
        *count = 0;
        return true;
    });
}

int X_AudioOpen(X_AUDIO_FORMAT format) {
    Library& lib = Lib();
    if (lib.recorder.Call("X_AudioOpen", Args(int(format.samplesPerSec), int(format.bitsPerSample),
                                              int(format.bytesPerSec))))
        return -1;
    std::lock_guard<std::mutex> lock(lib.lock);
    const int id = lib.nextPlayback++;
    lib.playbacks[id] = 0;
    return id;
}

int X_AudioInputData(int id, const char* data, int length) {
    Library& lib = Lib();
    {
        std::lock_guard<std::mutex> lock(lib.lock);
        auto it = lib.playbacks.find(id);
        if (it == lib.playbacks.end() || !data || length <= 0) return -1;
        ++it->second;
    }
    lib.audioBytes += length;
    const std::string file = lib.recorder.GetText("audioFile");
    if (!file.empty()) {
        std::lock_guard<std::mutex> lock(lib.audioFileLock);
        if (FILE* out = std::fopen(file.c_str(), "ab")) {
            std::fwrite(data, 1, static_cast<size_t>(length), out);
            std::fclose(out);
        }
    }
    return 0;
}

int X_AudioClose(int id) {
    Library& lib = Lib();
    lib.recorder.Call("X_AudioClose", Args(id));
    std::lock_guard<std::mutex> lock(lib.lock);
    lib.volumes.erase(id);
    return lib.playbacks.erase(id) ? 0 : -1;
}

int X_SetVolume(int id, int volume) {
    Library& lib = Lib();
    if (lib.recorder.Call("X_SetVolume", Args(id, volume))) return 0;
    std::lock_guard<std::mutex> lock(lib.lock);
    if (!lib.playbacks.count(id) || volume < 0 || volume > 100) return 0;
    lib.volumes[id] = volume;
    return 1;
}

int X_AudioCaptureOpen(X_AUDIO_FORMAT format, X_AudioCaptureCallBack callback, void* user) {
    Library& lib = Lib();
    if (lib.recorder.Call("X_AudioCaptureOpen", Args(int(format.samplesPerSec), int(format.bitsPerSample),
                                                     int(format.bytesPerSec), user)))
        return -1;
    auto capture =
        std::make_shared<Capture>(lib.recorder.GetText("captureFile"), BlockBytes(format), callback, user);
    std::lock_guard<std::mutex> lock(lib.lock);
    if (!capture->Start(capture)) return -1;
    const int id = lib.nextCapture++;
    lib.captures[id] = capture;
    return id;
}

int X_AudioCaptureClose(int id) {
    Library& lib = Lib();
    lib.recorder.Call("X_AudioCaptureClose", Args(id));
    std::shared_ptr<Capture> capture;
    {
        std::lock_guard<std::mutex> lock(lib.lock);
        auto it = lib.captures.find(id);
        if (it == lib.captures.end()) return -1;
        capture = it->second;
        lib.captures.erase(it);
    }
    capture->Stop();
    return 0;
}

int LumaplayTest_Video(X_HWND window, int drainMs, X_TEST_VIDEO* out) {
    Library& lib = Lib();
    std::shared_ptr<Player> player;
    bool open = false;
    {
        std::lock_guard<std::mutex> lock(lib.lock);
        auto it = lib.byWindow.find(window);
        if (it == lib.byWindow.end()) return 0;
        player = it->second;
        auto live = lib.players.find(player->id);
        open = live != lib.players.end() && live->second == player;
    }
    if (open && drainMs > 0) player->port->Drain(drainMs);
    if (out) *out = player->Snapshot(open);
    return 1;
}

int LumaplayTest_Drain(int id, int timeoutMs) {
    std::shared_ptr<Player> player = FindPlayer(id);
    return player && player->port->Drain(timeoutMs) ? 1 : 0;
}

void LumaplayTest_Totals(X_TEST_TOTALS* out) {
    if (!out) return;
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    *out = X_TEST_TOTALS{};
    out->openPlayers = static_cast<int32_t>(lib.players.size());
    out->openPlaybacks = static_cast<int32_t>(lib.playbacks.size());
    out->openCaptures = static_cast<int32_t>(lib.captures.size());
    out->frames = lib.frames;
    out->audioBytes = lib.audioBytes;
    out->captureBlocks = lib.captureBlocks;
}

int LumaplayTest_Calls(char* out, int size) {
    return zvkit::CopyOut(Lib().recorder.Text(), out, size);
}

void LumaplayTest_Reset(void) {
    Library& lib = Lib();
    lib.recorder.Reset();
    std::lock_guard<std::mutex> lock(lib.lock);
    lib.byWindow.clear();
    lib.frames = 0;
    lib.audioBytes = 0;
    lib.captureBlocks = 0;
}

void LumaplayTest_Fail(const char* name, int count) {
    Lib().recorder.Fail(name, count);
}

void LumaplayTest_Set(const char* key, int64_t value) {
    if (key) Lib().recorder.Set(key, value);
}

void LumaplayTest_SetText(const char* key, const char* value) {
    if (key) Lib().recorder.SetText(key, value ? value : "");
}

}  // extern "C"
