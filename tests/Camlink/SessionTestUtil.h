#pragma once
// What the session tests share: a recorder of the sessions' callbacks, the settings that shorten
// the managers' intervals, and opening a dialled session on the fake camera.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CameraTestUtil.h"
#include "Camlink.h"
#include "session/CCMDClient.h"
#include "session/CCMDServer.h"
#include "session/CServer.h"
#include "session/Managers.h"

namespace camtest {

// Test intervals: a check every 200 ms, a device heard from within 3 s, replies within 2 s.
constexpr int kCheckMs = 200;
constexpr int kReceiveTimeoutMs = 3000;
constexpr int kReplyTimeoutS = 2;

inline void ShortenIntervals(CServer& server, int reconnect) {
    server.SetCheckIntervalMs(kCheckMs);
    server.SetReceiveTimeoutMs(kReceiveTimeoutMs);
    server.SetReplyTimeoutS(kReplyTimeoutS);
    server.SetReconnect(reconnect);
}

inline void DefaultIntervals(CServer& server) {
    server.SetCheckIntervalMs(CServer::kDefaultCheckIntervalMs);
    server.SetReceiveTimeoutMs(CServer::kDefaultReceiveTimeoutMs);
    server.SetReplyTimeoutS(CServer::kDefaultReplyTimeoutS);
    server.SetReconnect(0);
}

// What a fake camera needs to accept the logins of these tests and keep the sessions alive.
inline std::vector<std::string> CameraOptions(std::vector<std::string> more = {}) {
    std::vector<std::string> options = {"--receive-timeout", std::to_string(kReceiveTimeoutMs),
                                        "--answer-heartbeat"};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// The exports' tests: sessions stay online for 30 s without a word from the camera, so that a
// slow (sanitized) run does not lose them between two requests; the camera checks that the
// logins carry it.
constexpr int kSlowReceiveTimeoutMs = 30000;

inline std::vector<std::string> SlowCameraOptions(std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"--receive-timeout", std::to_string(kSlowReceiveTimeoutMs)});
    return CameraOptions(more);
}

// NET_Init with the tests' check interval, this receive time-out and reconnection on; replies
// within the tests' time.
inline bool InitReconnecting(int receiveTimeoutMs) {
    NET_INIT_PARAM p{};
    p.checkIntervalMs = kCheckMs;
    p.receiveTimeoutMs = receiveTimeoutMs;
    p.reconnect = 1;
    if (NET_Init(&p) != 1) return false;
    TheCMDServer().SetReplyTimeoutS(kReplyTimeoutS);
    return true;
}

inline NET_DEVICE_LOGIN_INFO LoginTo(int port) {
    NET_DEVICE_LOGIN_INFO info{};
    strcpy(info.address, "127.0.0.1");
    info.port = uint16_t(port);
    strcpy(info.user, "admin");
    return info;
}

struct Frame {
    int32_t stream;
    std::string bytes;
    JYRH_FRAME_INFO info;
};

// Every callback of a session, in order, with waits that have a bound.
class Events {
public:
    std::vector<uint32_t> Status() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_status;
    }
    std::vector<Frame> Frames(int32_t stream) {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<Frame> out;
        for (const Frame& f : m_frames)
            if (f.stream == stream) out.push_back(f);
        return out;
    }
    std::vector<std::string> Texts(const std::string& kind) {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_texts.find(kind);
        return it == m_texts.end() ? std::vector<std::string>() : it->second;
    }
    void Add(const std::string& kind, const std::string& text) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_texts[kind].push_back(text);
        m_changed.notify_all();
    }
    // Waits (at most timeoutMs) until pred(*this) holds, with the lock released.
    template <class Pred>
    bool Wait(Pred pred, int timeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            guard.unlock();
            const bool done = pred(*this);
            guard.lock();
            if (done) return true;
            if (m_changed.wait_until(guard, end) == std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= end) {
                guard.unlock();
                return pred(*this);
            }
        }
    }

    static void OnStatus(int32_t, uint32_t event, uint32_t, void* user) {
        auto* self = static_cast<Events*>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_status.push_back(event);
        self->m_changed.notify_all();
    }
    static void OnFrame(int32_t stream, const char* frame, int32_t length, JYRH_FRAME_INFO* info,
                        void* user) {
        auto* self = static_cast<Events*>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_frames.push_back({stream, std::string(frame, size_t(length)), *info});
        self->m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<uint32_t> m_status;
    std::vector<Frame> m_frames;
    std::map<std::string, std::vector<std::string>> m_texts;
};

// A dialled session on the camera: its slot, or the login's failure (negative) with the slot freed.
inline int OpenDirect(CCMDServer& server, int port, Events* events, NET_DEVICE_INFO* info = nullptr,
                      DeviceMsgCallBack message = nullptr) {
    const int slot = server.AllocSlot();
    if (slot < 0) return slot;
    const NET_DEVICE_LOGIN_INFO login = LoginTo(port);
    int result;
    {
        CSlotReader reader(server, slot);
        result = reader.Session()->Login(&login, info, message, nullptr, events ? &Events::OnStatus : nullptr,
                                         events);
    }
    if (result != 0) {
        server.CloseSlot(slot);
        return result < 0 ? result : -result;
    }
    return slot;
}

template <class F>
auto WithSession(CServer& server, int slot, F f) {
    CSlotReader reader(server, slot);
    return f(static_cast<CCMDClient*>(reader.Session()));
}

inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace camtest
