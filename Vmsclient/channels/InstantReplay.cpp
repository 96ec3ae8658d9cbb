#include "channels/InstantReplay.h"

#include "SdkLog.h"
#include "channels/ChannelLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"
#include "ZVLeftThreads.h"
#include "ZVServeSent.h"
#include "channels/VideoChannel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

namespace VMSCLIENT {

namespace {
// Set on the play and save threads of every replay: their callbacks run there.
thread_local bool t_onReplayThread = false;
}  // namespace

bool CInstantReplay::OnAnyReplayThread() {
    return t_onReplayThread;
}

namespace {
constexpr int kKindHeader = 0;
// How long a release waits for step notices running on other host threads.
constexpr int kHostNoticeWaitMs = 5000;
constexpr int kKindKey = 1;
constexpr int kKindVideo = 2;
constexpr int kKindAudio = 3;
constexpr int64_t kLongestFrameMs = 60000;
// The ring's blocks are counted at this rate at most: a faster stream holds fewer seconds rather
// than a stated rate sizing the pool without a bound.
constexpr int kMostRingFramesASecond = 240;

std::string TimeText(uint32_t seconds) {
    SdkDateTime dt{};
    TimeToDateTime(&dt, int64_t(seconds));
    char text[64];
    std::snprintf(text, sizeof text, "%4d-%02d-%02d %02d:%02d:%02d", dt.wYear, dt.wMonth, dt.wDay, dt.wHour,
                  dt.wMinute, dt.wSecond);
    return text;
}

int DataTypeOfKind(int kind) {
    switch (kind) {
        case 0:
            return VPLUG_DATA_HEADER;
        case 1:
        case 2:
            return VPLUG_DATA_STREAM;
        case 3:
            return VPLUG_DATA_AUDIO;
        default:
            return 0;
    }
}

int64_t Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}
}  // namespace

StreamRate RateOfFrameTimes(const std::vector<std::pair<int, int32_t>>& frames, int statedRate) {
    int64_t frameSum = 0, msSum = 0;
    int64_t video = 0;      // video frames seen
    int64_t keyAt = -1;     // video frames before the last key frame
    int32_t keyTime = 0;
    for (const auto& [kind, ms] : frames) {
        if (kind != kKindKey && kind != kKindVideo) continue;
        if (kind == kKindKey) {
            if (keyAt >= 0) {
                // Key frames keep their order whatever the frames between them do (B-frames).
                const int64_t n = video - keyAt, span = int64_t(ms) - int64_t(keyTime);
                // Any rate the ms times can tell (up to 1000 frames a second), down to a picture
                // a minute; a clock that went back or jumped is left out.
                if (span >= n && span <= n * kLongestFrameMs) {
                    frameSum += n;
                    msSum += span;
                }
            }
            keyAt = video;
            keyTime = ms;
        }
        ++video;
    }
    if (frameSum > 0 && msSum > 0) return {frameSum * 1000, msSum};
    return {statedRate > 0 ? statedRate : 25, 1};
}

CInstantReplay::CInstantReplay(int streamType) : m_streamType(streamType) {}

CInstantReplay::~CInstantReplay() {
    Release();
    // The last owner was one of the replay's own threads, ending: it cannot join itself and is
    // joined once it has left.
    ZVLeaveOwnThread(std::move(m_playThread));
    ZVLeaveOwnThread(std::move(m_saveThread));
}

int CInstantReplay::InitReplay(int seconds, InstantReplayCallback callback, void* user) {
    {
        std::lock_guard<std::mutex> g(m_callbackLock);
        m_callback = callback;
        m_user = user;
    }
    m_released = false;
    std::lock_guard<std::mutex> g(m_ringLock);
    m_seconds = seconds;
    m_started = false;
    m_enabled = true;
    return 1;
}

void CInstantReplay::Input(const char* data, int length, const RecordPacketInfo& info) {
    if (!data || length <= 0) return;
    if (info.iKind == kKindHeader) {
        std::lock_guard<std::mutex> g(m_ringLock);
        m_streamHeader.assign(data, size_t(length));
    }
    if (info.iKind == kKindAudio) return;
    const int32_t head[6] = {info.iKind,    info.iFrameRate,  info.iTime,
                             info.iUnused4, info.iStreamType, info.iUnused6};
    PushFrame(data, length, head);
}

void CInstantReplay::PushFrame(const char* data, int length, const int32_t head[6]) {
    if (head[0] == kKindAudio || !m_enabled.load()) return;
    std::lock_guard<std::mutex> g(m_ringLock);
    if (!m_enabled.load()) return;
    if (!m_started) {
        if (head[0] != kKindKey) return;
        m_started = true;
    }
    if (!m_ringPool) {
        m_frameRate = head[1] >= 1 ? head[1] : 25;
        auto pool = std::make_unique<BlockPool>();
        const int seconds = m_seconds > 0 ? m_seconds : 1;
        if (!pool->Create(size_t(seconds) * size_t(std::min(m_frameRate, kMostRingFramesASecond)))) return;
        m_ringPool = std::move(pool);
    }
    if (m_ring.size() >= m_ringPool->BlockCount()) {
        const auto begin = std::chrono::steady_clock::now();
        m_ringPool->Release(m_ring.front());
        m_ring.pop_front();
        while (!m_ring.empty() && m_ring.front()->Kind() != kKindKey) {
            m_ringPool->Release(m_ring.front());
            m_ring.pop_front();
        }
        WriteSdkLog(kLogError,
                    AcpText("缓存完成一个周期,释放前面一个I帧及P帧数据,耗时:") + std::to_string(Ms(begin)));
    }
    auto* r = static_cast<ReplayFrameRecord*>(m_ringPool->Alloc(size_t(length) + sizeof(ReplayFrameRecord)));
    if (!r) {
        WriteSdkLog(kLogError, AcpText("申请内存为空,异常"));
        return;
    }
    std::memcpy(r->head, head, 6 * sizeof(int32_t));
    r->head[6] = length;
    r->reserved = 0;
    std::memcpy(r->Payload(), data, size_t(length));
    m_ring.push_back(r);
}

size_t CInstantReplay::RingFrames() {
    std::lock_guard<std::mutex> g(m_ringLock);
    return m_ring.size();
}

size_t CInstantReplay::ReplayFrames() {
    std::shared_lock<std::shared_mutex> g(m_replayLock);
    return m_replay.size();
}

void CInstantReplay::Notify(int kind, int a, int b, int c) {
    InstantReplayCallback callback;
    void* user;
    {
        std::lock_guard<std::mutex> g(m_callbackLock);
        callback = m_callback;
        user = m_user;
    }
    if (!callback) return;
    // On the replay's own threads the callback is one of the SDK's, known with its replay: the host
    // may send what it tells to its UI thread, whose handling of it stops or releases this replay.
    std::optional<SdkCallbackMark> mark;
    if (t_onReplayThread) mark.emplace(this);
    // No lock held: the callback may drive the replay (stop it, say).
    callback(kind, a, b, c, user);
}

void CInstantReplay::Notify(const FedFrame& fed) {
    if (fed.fed) Notify(1, m_frameRate, fed.position, fed.frames);
}

class CInstantReplay::OperationGuard {
public:
    // quick: a control that neither starts nor ends a thread; it does not wait for a holder that is
    // ending the replay's thread, whose callbacks may be waiting for this caller (a lock of the
    // host's, or another replay's control).
    OperationGuard(CInstantReplay& r, bool quick) : m_replay(r) {
        const bool onPlay = r.OnPlayThread(), onSave = r.OnSaveThread();
        std::unique_lock<std::mutex> g(r.m_operationLock);
        r.m_operationFree.wait(g, [&] {
            return !r.m_operating || (onPlay && r.m_joiningPlay) || (onSave && r.m_joiningSave) ||
                   (quick && (r.m_joiningPlay || r.m_joiningSave));
        });
        // Still taken: the holder is waiting for this very thread to end.
        if (r.m_operating) return;
        r.m_operating = true;
        m_held = true;
    }
    ~OperationGuard() {
        if (!m_held) return;
        {
            std::lock_guard<std::mutex> g(m_replay.m_operationLock);
            m_replay.m_operating = false;
        }
        m_replay.m_operationFree.notify_all();
    }
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;
    bool Held() const { return m_held; }

private:
    CInstantReplay& m_replay;
    bool m_held = false;
};

bool CInstantReplay::WaitsOnThisThread(const std::atomic<unsigned long>& systemId) {
    const unsigned long id = systemId.load();
    return id != 0 && id != SystemThreadId() && ZVSendWaitsOnThisThread(id);
}

void CInstantReplay::JoinMarked(std::thread& thread, bool& joining) {
    {
        std::lock_guard<std::mutex> g(m_operationLock);
        joining = true;
    }
    m_operationFree.notify_all();
    thread.join();
    std::lock_guard<std::mutex> g(m_operationLock);
    joining = false;
}

int CInstantReplay::Operate(const char* path, int operation, int code, int parameter,
                            VmsWindowHandle window) {
    FedFrame fed;
    int rc = 0;
    {
        // Every control but the stop (code 2) is quick.
        OperationGuard guard(*this, operation == 1 && code != 2);
        if (!guard.Held()) {
            // Asked while another caller ends the replay's thread (from that thread, or a quick
            // control): the replay is ending under this call, so nothing new starts from it.
            return operation == 1 ? 0 : VMS_TASK_BUSY;
        }
        // The channel's answer when it has no buffer.
        if (m_released.load()) return 1;
        rc = OperateHeld(path, operation, code, parameter, window, fed);
        if (m_released.load()) ReleaseHeld();
    }
    // Released meanwhile from a thread this call joined: that release returns only once the
    // step notices of other host threads have, and so does this call.
    if (m_released.load()) {
        WaitHostNotices();
        return rc;
    }
    NotifyFromHost(fed);
    return rc;
}

void CInstantReplay::NotifyFromHost(const FedFrame& fed) {
    if (!fed.fed) return;
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> g(m_operationLock);
        if (m_released.load()) return;
        m_hostNotices.push_back(self);
    }
    Notify(fed);
    {
        std::lock_guard<std::mutex> g(m_operationLock);
        m_hostNotices.erase(std::find(m_hostNotices.begin(), m_hostNotices.end(), self));
    }
    m_hostNoticesDone.notify_all();
}

void CInstantReplay::WaitHostNotices() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> g(m_operationLock);
    // Bounded: a notice may wait for something the releasing host holds.
    const bool done = m_hostNoticesDone.wait_for(g, std::chrono::milliseconds(kHostNoticeWaitMs), [&] {
        return std::all_of(m_hostNotices.begin(), m_hostNotices.end(),
                           [&](std::thread::id id) { return id == self; });
    });
    if (!done) WriteSdkLog(kLogError, AcpText("释放即时回放时单帧通知仍未返回"));
}

int CInstantReplay::OperateHeld(const char* path, int operation, int code, int parameter,
                                VmsWindowHandle window, FedFrame& fed) {
    switch (operation) {
        case 0:
            return PlayIntoWindow(window);
        case 1:
            return ReplayControl(code, parameter, fed);
        case 2: {
            const int rc = CheckCapturePath(path);
            if (rc != 0) return rc;
            if (!m_sdk.Snapshot(path)) {
                WriteSdkLog(kLogError, AcpText("抓图操作失败:") + std::string(path));
                return VMS_SNAPSHOT_FAILED;
            }
            return 0;
        }
        case 3:
            return Save(path);
        default:
            return 0;
    }
}

int CInstantReplay::PlayIntoWindow(VmsWindowHandle window) {
    // The play thread cannot start its own successor.
    if (OnPlayThread()) return 1;
    // A replay that still plays is stopped first: one play thread and one plug-in handle at a time.
    if (m_playThread.joinable() || m_sdk.HasHandle()) {
        StopPlayThread();
        m_sdk.Close();
        m_sdk.table = nullptr;
    }
    // Nor can the window procedure serving what its callback sent: that thread ends once it returns.
    if (m_playThread.joinable()) return 1;
    const DEVICE_SDK_INTERFACE* table =
        GetDeviceSDKManager()->FindByStreamType(MapDisplayStreamType(m_streamType));
    if (!table) return CHANNEL_NO_DECODER;
    m_sdk.table = table;
    if (window && table->OpenPlay) {
        const VplugOpenOptions options{nullptr, nullptr, VPLUG_MODE_RECORD};
        m_sdk.handle = table->OpenPlay(window, &options);
        if (m_sdk.handle != VPLUG_INVALID_HANDLE) m_sdk.window = window;
    }
    std::string header;
    {
        std::lock_guard<std::mutex> g(m_ringLock);
        header = m_streamHeader;
    }
    if (!header.empty()) m_sdk.InputDataBlocking(VPLUG_DATA_HEADER, header.data(), int(header.size()));
    if (TakeSnapshot()) return 0;
    m_sdk.Close();
    m_sdk.table = nullptr;
    return 1;
}

void CInstantReplay::FreeReplayFrames() {
    for (ReplayFrameRecord* r : m_replay) m_replayPool->Release(r);
    m_replay.clear();
    m_keyFrames.clear();
}

bool CInstantReplay::TakeSnapshot() {
    m_enabled = false;
    std::unique_lock<std::shared_mutex> w(m_replayLock);
    std::unique_lock<std::mutex> g(m_ringLock);
    if (int(m_ring.size()) < std::min(m_frameRate, kMostRingFramesASecond)) {
        m_enabled = true;
        WriteSdkLog(kLogError, AcpText("缓冲数据不足1s，请稍后再试"));
        return false;
    }
    const auto begin = std::chrono::steady_clock::now();
    if (!m_replayPool) {
        m_replayPool = std::make_unique<BlockPool>();
        m_replayPool->Create(m_ring.size());
    }
    FreeReplayFrames();
    for (ReplayFrameRecord* r : m_ring) {
        if (m_replay.empty() && r->Kind() != kKindKey) {
            WriteSdkLog(kLogError, AcpText("缓存的数据拷贝第一帧不是I帧,丢掉"));
        } else {
            const size_t size = sizeof(ReplayFrameRecord) + size_t(r->Length());
            auto* copy = static_cast<ReplayFrameRecord*>(m_replayPool->Alloc(size));
            if (copy) {
                std::memcpy(copy, r, size);
                if (copy->Kind() == kKindKey) m_keyFrames.push_back(int(m_replay.size()));
                if (m_replay.empty()) m_firstTime = uint32_t(copy->head[2]);
                m_lastTime = uint32_t(copy->head[2]);
                m_replay.push_back(copy);
            }
        }
        m_ringPool->Release(r);
    }
    m_ring.clear();
    m_started = false;
    WriteSdkLog(kLogError, AcpText("总帧数:") + std::to_string(m_replay.size()) + AcpText(",I帧数:") +
                               std::to_string(m_keyFrames.size()) + AcpText(",拷贝缓冲耗时:") +
                               std::to_string(Ms(begin)));
    const bool copied = !m_replay.empty() && !m_keyFrames.empty();
    std::vector<std::pair<int, int32_t>> times;
    times.reserve(m_replay.size());
    for (const ReplayFrameRecord* r : m_replay) times.emplace_back(r->Kind(), r->head[3]);
    m_paceRate = RateOfFrameTimes(times, m_frameRate);
    g.unlock();
    m_enabled = true;
    if (!copied) return false;
    m_exit = false;
    m_keyFrameCount = 0;
    m_position = 0;
    m_gate.Set();
    w.unlock();
    try {
        // Null for a replay that no shared pointer owns (the tests make some on the stack).
        m_playThread = std::thread([this, owner = weak_from_this().lock()] {
            m_playThreadId = std::this_thread::get_id();
            m_playSystemId = SystemThreadId();
            t_onReplayThread = true;
            PlayThreadProc();
            m_playSystemId = 0;
            m_playThreadId = std::thread::id();
        });
    } catch (...) {
        WriteSdkLog(kLogError, AcpText("创建即时回放播放线程失败"));
        std::unique_lock<std::shared_mutex> again(m_replayLock);
        FreeReplayFrames();
        m_position = 0;
        return false;
    }
    m_state = PLAY_STATE_PLAYING;
    return true;
}

void CInstantReplay::PlayThreadProc() {
    m_pacer.Start(m_paceRate);
    m_position = 0;
    // The gate's changes the pacing has seen: one made after a frame went, before the thread is
    // back at the gate (a control from the host's notice of that frame), holds nothing there.
    uint64_t pacedChanges = m_gate.Changes();
    while (!m_exit.load()) {
        m_gate.Wait(m_exit);
        if (m_exit.load()) break;
        const uint64_t changes = m_gate.Changes();
        FedFrame fed;
        std::shared_lock<std::shared_mutex> r(m_replayLock);
        if (m_position.load() < int(m_replay.size())) {
            // After a pause, step or seek the stream's clock starts again at this frame, also when
            // the gate was closed and opened again before the thread came back to it.
            const uint64_t holds = m_gate.Holds();
            if (holds != m_pacedHolds || changes != pacedChanges) {
                m_pacedHolds = holds;
                m_pacer.Restart();
            }
            pacedChanges = changes;
            const int wait = m_pacer.Next(false, 1);
            if (wait > 0) {
                // The whole wait, however slow the stream, in slices and with the frames unlocked.
                // A pause, step, seek or stop meanwhile ends it at once, also one whose gate is
                // open again by the time the thread wakes (a seek, a pause and play).
                r.unlock();
                const uint32_t due = SdkGetTickCount() + uint32_t(wait);
                bool changed = false;
                for (int left = wait; left > 0 && !m_exit.load();
                     left = int(int32_t(due - SdkGetTickCount()))) {
                    m_gate.SleepWhileOpen(std::min(left, kMaxPaceWaitMs), m_exit, changes);
                    // Also a gate closed before the wait began: the sleep returns at once on it.
                    if (m_gate.Changes() != changes || !m_gate.IsOpen()) {
                        changed = true;
                        break;
                    }
                }
                if (m_exit.load()) break;
                // Held: the frame waits at the gate with the thread, and goes at once when it
                // opens. The clock starts again here: a play that opens the gate before the
                // thread is back at it leaves no hold behind to say so.
                if (!m_gate.IsOpen()) {
                    m_pacer.Restart();
                    continue;
                }
                if (changed) {
                    // Open again: the frame at the position now goes at once, the clock from it.
                    m_pacer.Restart();
                    m_pacer.Next(false, 1);
                    m_pacedHolds = m_gate.Holds();
                    pacedChanges = m_gate.Changes();
                }
                r.lock();
                if (m_position.load() >= int(m_replay.size())) continue;
            }
            fed = FeedFrame();
            r.unlock();
            Notify(fed);
        } else {
            // Past the end nothing is fed; the thread idles until the replay is sought back or
            // stops, and a seek back plays at once.
            r.unlock();
            m_gate.SleepWhileOpen(kMaxPaceWaitMs, m_exit, changes);
            if (m_gate.Changes() != changes) m_pacer.Restart();
        }
    }
}

CInstantReplay::FedFrame CInstantReplay::FeedFrame() {
    const int position = m_position.load();
    if (position < 0 || position >= int(m_replay.size())) return {};
    ReplayFrameRecord* f = m_replay[size_t(position)];
    const auto begin = std::chrono::steady_clock::now();
    const int result = m_sdk.InputDataBlocking(DataTypeOfKind(f->Kind()), f->Payload(), f->Length());
    const int64_t ms = Ms(begin);
    const int state = m_state.load();
    const bool stepping = state == PLAY_STATE_STEP_BACK || state == PLAY_STATE_STEP;
    if (stepping || ms > 2000)
        WriteSdkLog(kLogError, AcpText("即时回放帧类型") + std::to_string(f->Kind()) + AcpText("解码结果:") +
                                   std::to_string(result) + AcpText(",帧位置") + std::to_string(position) +
                                   AcpText("耗时:") + std::to_string(ms));
    // A seek at the same moment keeps its place: only the position this frame came from moves on.
    int fedPosition = position;
    if (!stepping) m_position.compare_exchange_strong(fedPosition, position + 1);
    if (f->Kind() == kKindKey && state != PLAY_STATE_STEP_BACK) ++m_keyFrameCount;
    return {true, m_position.load(), int(m_replay.size())};
}

int CInstantReplay::ReplayControl(int code, int parameter, FedFrame& fed) {
    const DEVICE_SDK_INTERFACE* t = m_sdk.HasHandle() ? m_sdk.table : nullptr;
    switch (code) {
        case 1:
            m_state = PLAY_STATE_PLAYING;
            if (t && t->Pause) t->Pause(m_sdk.handle, 0);
            m_gate.Set();
            break;
        case 2:
            StopReplay();
            break;
        case 4:
            m_state = PLAY_STATE_PAUSED;
            if (t && t->Pause) t->Pause(m_sdk.handle, 1);
            m_gate.Reset();
            break;
        case 32: {
            m_gate.Reset();
            std::shared_lock<std::shared_mutex> r(m_replayLock);
            ++m_position;
            m_state = PLAY_STATE_STEP;
            m_sdk.StepFrame();
            fed = FeedFrame();
            break;
        }
        case 64:
            return StepBack(fed);
        case 512:
            SeekSeconds(parameter);
            break;
        default:
            break;
    }
    return 0;
}

int CInstantReplay::StepBack(FedFrame& fed) {
    m_gate.Reset();
    if (m_sdk.HasHandle() && m_sdk.table->ResumeNormal) m_sdk.table->ResumeNormal(m_sdk.handle);
    std::shared_lock<std::shared_mutex> r(m_replayLock);
    if (m_keyFrames.empty()) return VMS_BAD_ARGUMENT;
    m_state = PLAY_STATE_STEP_BACK;
    int count = m_keyFrameCount.load() - 1;
    if (count > int(m_keyFrames.size()) - 1) count = int(m_keyFrames.size()) - 1;
    if (count < 0) count = 0;
    m_keyFrameCount = count;
    m_position = m_keyFrames[size_t(count)];
    WriteSdkLog(kLogError, AcpText("StepBack,帧位置:") + std::to_string(m_position.load()));
    fed = FeedFrame();
    return 0;
}

void CInstantReplay::SeekSeconds(int seconds) {
    m_gate.Reset();
    m_state = PLAY_STATE_PLAYING;
    if (m_sdk.HasHandle() && m_sdk.table->Pause) m_sdk.table->Pause(m_sdk.handle, 0);
    if (m_sdk.HasHandle() && m_sdk.table->MarkClosing) m_sdk.table->MarkClosing(m_sdk.handle);
    {
        std::shared_lock<std::shared_mutex> r(m_replayLock);
        m_position = FindKeyFrame(seconds * m_frameRate);
    }
    m_gate.Set();
}

int CInstantReplay::FindKeyFrame(int t) {
    const std::vector<int>& k = m_keyFrames;
    if (t <= 0 || k.empty()) return 0;
    int result = 0;
    if (t <= k.front()) {
        m_keyFrameCount = 0;
        result = 0;
    } else if (t >= k.back()) {
        m_keyFrameCount = int(k.size()) - 1;
        result = k.back();
    } else {
        for (size_t i = 0; i < k.size(); ++i) {
            if (k[i] == t) {
                m_keyFrameCount = int(i);
                result = t;
                break;
            }
            if (k[i] > t) {
                m_keyFrameCount = int(i) - 1;
                result = k[i - 1];
                break;
            }
        }
    }
    if (result >= int(m_replay.size())) {
        m_keyFrameCount = int(k.size()) - 1;
        result = k.back();
    }
    return result;
}

void CInstantReplay::StopPlayThread() {
    m_exit = true;
    m_gate.Set();
    // Stopped from its own callback, or from the window procedure serving what that callback sent
    // to this thread, the play thread ends once the callback returns; whoever stops or starts the
    // replay next reaps it. Its id is cleared as its routine returns, before the reference it holds
    // goes: the last owner's end runs there too.
    if (!OnPlayThread() && m_playThread.joinable() && m_playThread.get_id() != std::this_thread::get_id() &&
        !WaitsOnThisThread(m_playSystemId))
        JoinMarked(m_playThread, m_joiningPlay);
    m_gate.Reset();
}

void CInstantReplay::StopSaveThread() {
    m_abort = true;
    // As the play thread's: one whose notice waits for this thread ends once it returns.
    if (!OnSaveThread() && m_saveThread.joinable() && m_saveThread.get_id() != std::this_thread::get_id() &&
        !WaitsOnThisThread(m_saveSystemId))
        JoinMarked(m_saveThread, m_joiningSave);
}

void CInstantReplay::StopReplay() {
    StopPlayThread();
    StopSaveThread();
    {
        std::unique_lock<std::shared_mutex> w(m_replayLock);
        if (m_replayPool) FreeReplayFrames();
    }
    m_position = 0;
    m_sdk.Close();
    m_sdk.table = nullptr;
    m_state = PLAY_STATE_STOPPED;
}

int CInstantReplay::CheckCapturePath(const char* path) {
    const std::string p = path ? path : "";
    const std::string failed = AcpText("抓图操作失败,路径异常:");
    if (p.empty()) {
        WriteSdkLog(kLogError, failed);
        return VMS_BAD_ARGUMENT;
    }
    size_t cut = p.rfind('\\');
    if (cut == std::string::npos) cut = p.rfind('/');
    if (cut == std::string::npos) {
        WriteSdkLog(kLogError, failed + p);
        return VMS_BAD_ARGUMENT;
    }
    const std::string folder = p.substr(0, cut);
    if (MakeDirectories(folder.c_str()) != 0) {
        WriteSdkLog(kLogError, failed + folder);
        return VMS_BAD_ARGUMENT;
    }
    return 0;
}

int CInstantReplay::Save(const char* path) {
    const int rc = CheckCapturePath(path);
    if (rc != 0) return rc;
    // The save thread cannot start its own successor.
    if (OnSaveThread()) return VMS_TASK_BUSY;
    StopSaveThread();
    // Nor the window procedure serving the earlier save's notice: that save ends once it returns.
    if (m_saveThread.joinable()) return VMS_TASK_BUSY;
    // The new save's own from here: a stop while its thread still makes the file is not lost.
    m_abort = false;
    try {
        m_saveThread = std::thread(
            [this, p = std::string(path), owner = weak_from_this().lock()] {
                m_saveThreadId = std::this_thread::get_id();
                m_saveSystemId = SystemThreadId();
                t_onReplayThread = true;
                SaveThreadProc(p);
                m_saveSystemId = 0;
                m_saveThreadId = std::thread::id();
            });
    } catch (...) {
        WriteSdkLog(kLogError, AcpText("即时回放正在保存录像"));
        return VMS_TASK_BUSY;
    }
    return 0;
}

void CInstantReplay::SaveThreadProc(std::string path) {
    const auto begin = std::chrono::steady_clock::now();
    CRecordFileWriter writer;
    DownloadRecord record;
    std::memset(&record, 0, sizeof record);
    record.iDeviceID = 1;
    record.iChannelID = 1;
    record.iPlatformID = 1;
    std::snprintf(record.szLocalPath, sizeof record.szLocalPath, "%s", path.c_str());
    uint32_t first = 0;
    {
        std::shared_lock<std::shared_mutex> r(m_replayLock);
        first = m_firstTime;
    }
    std::snprintf(record.szStartTime, sizeof record.szStartTime, "%.127s", TimeText(first).c_str());
    record.iRecordType = 3;
    record.iRecordFromType = 2;
    const int rc = writer.OpenRecord("", record);
    if (rc != 0) {
        WriteSdkLog(kLogError, AcpText("即时回放保存录像文件,创建文件失败,路径:") + std::string(path) +
                                   AcpText(",错误码:") + std::to_string(rc));
        Notify(4, rc, 0, 0);
        return;
    }
    std::string header;
    {
        std::lock_guard<std::mutex> g(m_ringLock);
        header = m_streamHeader;
    }
    if (!header.empty()) {
        RecordPacketInfo info{0, m_frameRate, int32_t(first), 0, m_streamType, 0};
        writer.SetStreamHeader(reinterpret_cast<const uint8_t*>(header.data()), int(header.size()), &info);
    }
    int written = 0;
    uint32_t last = first;
    {
        std::shared_lock<std::shared_mutex> r(m_replayLock);
        for (ReplayFrameRecord* f : m_replay) {
            if (m_abort.load()) break;
            RecordPacketInfo info{f->head[0], f->head[1], f->head[2], f->head[3], f->head[4], f->head[5]};
            writer.InputPacket(reinterpret_cast<const uint8_t*>(f->Payload()), f->Length(), &info);
            last = uint32_t(f->head[2]);
            ++written;
        }
    }
    WriteSdkLog(kLogError, AcpText("即时回放保存录像文件完成,帧数:") + std::to_string(written) +
                               AcpText("耗时:") + std::to_string(Ms(begin)));
    // A save stopped part-way or failed to write makes no file; the notice carries why.
    const bool picture = writer.HasPicture();
    int closed = writer.CloseRecord(TimeText(last).c_str(), !m_abort.load());
    // Stopped before its first picture: incomplete, as a recording without a picture is.
    if (!picture && closed == VMS_FILE_WRITE_FAILED) closed = VMS_RECORD_INCOMPLETE;
    Notify(4, closed, 0, 0);
}

void CInstantReplay::Release() {
    {
        // Set under the lock the step notices are counted under: none begins after this.
        std::lock_guard<std::mutex> g(m_operationLock);
        m_released = true;
    }
    m_enabled = false;
    {
        OperationGuard guard(*this, false);
        // Taken by a caller that is joining this thread: it sees the mark and releases before it
        // lets go.
        if (guard.Held()) ReleaseHeld();
    }
    // Not under the operation: a notice's own calls find the replay released and return.
    WaitHostNotices();
}

void CInstantReplay::ReleaseHeld() {
    m_enabled = false;
    StopReplay();
    {
        std::lock_guard<std::mutex> g(m_ringLock);
        if (m_ringPool)
            for (ReplayFrameRecord* r : m_ring) m_ringPool->Release(r);
        m_ring.clear();
        m_ringPool.reset();
    }
    std::unique_lock<std::shared_mutex> w(m_replayLock);
    m_replayPool.reset();
}

}  // namespace VMSCLIENT
