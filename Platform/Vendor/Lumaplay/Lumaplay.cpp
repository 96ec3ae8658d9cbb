// The player library stand-in: H.264 players over VendorKit's decoding ports, an audio sink and a
// microphone that reads a configured raw PCM file.
#include "Lumaplay.h"

#include <atomic>
#include <chrono>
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

using zvkit::Args;

namespace {

constexpr char kPrefixMagic[4] = {'J', 'Y', 'R', 'H'};
constexpr int kPrefixSize = 12;
constexpr size_t kQueueBytes = 32u << 20;
constexpr int kDefaultBlockBytes = 320;  // 20 ms of 8 kHz 16-bit mono
constexpr int kBlockMs = 20;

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

// One microphone: a thread handing out blocks of the file, then silence, every 20 ms.
class Capture {
public:
    Capture(std::string file, int blockBytes, X_AudioCaptureCallBack callback, void* user)
        : m_file(std::move(file)), m_blockBytes(blockBytes), m_callback(callback), m_user(user) {}

    bool Start(const std::shared_ptr<Capture>& self) {
        try {
            m_thread = std::thread([self] { self->Run(); });
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    // Waits for the thread, unless called from it (the loop then ends after the callback).
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (!m_thread.joinable()) return;
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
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

void CountPicture(int, const char*, int, const void* record, void* user, int) {
    auto* player = static_cast<Player*>(user);
    const auto* r = static_cast<const zvkit::PictureRecord*>(record);
    player->width = r->width;
    player->height = r->height;
    ++player->pictures;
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
    player->port->SetDecodeCallback(&CountPicture, player.get());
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
    if (!data || length <= kPrefixSize || std::memcmp(data, kPrefixMagic, sizeof kPrefixMagic) != 0 ||
        !player->port->Input(data + kPrefixSize, length - kPrefixSize, -1)) {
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
    return lib.playbacks.erase(id) ? 0 : -1;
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
