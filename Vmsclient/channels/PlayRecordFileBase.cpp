#include "channels/PlayRecordFileBase.h"

#include "SdkLog.h"
#include "channels/ChannelLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"
#include "channels/ChannelManager.h"
#include "channels/VideoChannel.h"
#include "ZVServeSent.h"

#include <chrono>
#include <string>
#include <thread>

namespace VMSCLIENT {

// ---- play gate -------------------------------------------------------------------------------

void CPlayGate::Set() {
    std::lock_guard<std::mutex> g(m_lock);
    // A play while playing changes nothing: it must not cut a paced wait short.
    if (!m_set) ++m_changes;
    m_set = true;
    m_cv.notify_all();
}

void CPlayGate::Reset() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_set || m_pulse) ++m_changes;
    m_set = false;
    m_pulse = false;
    m_cv.notify_all();
}

void CPlayGate::Pulse() {
    std::lock_guard<std::mutex> g(m_lock);
    m_pulse = true;
    ++m_changes;
    m_cv.notify_all();
}

void CPlayGate::Poke() {
    std::lock_guard<std::mutex> g(m_lock);
    ++m_changes;
    m_cv.notify_all();
}

bool CPlayGate::Wait(const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> g(m_lock);
    if (!m_set) ++m_holds;
    m_cv.wait(g, [&] { return m_set || m_pulse || stop.load(); });
    const bool pulsed = !m_set && m_pulse;
    m_pulse = false;
    return pulsed;
}

void CPlayGate::SleepWhileOpen(int ms, const std::atomic<bool>& stop, uint64_t changes) {
    std::unique_lock<std::mutex> g(m_lock);
    m_cv.wait_for(g, std::chrono::milliseconds(ms),
                  [&] { return !m_set || m_changes != changes || stop.load(); });
}

bool CPlayGate::IsOpen() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_set;
}

uint64_t CPlayGate::Holds() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_holds;
}

uint64_t CPlayGate::Changes() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_changes;
}

void CPlayGate::Wake() {
    std::lock_guard<std::mutex> g(m_lock);
    m_cv.notify_all();
}

// ---- pacing ----------------------------------------------------------------------------------

namespace {
// Later than this, a frame is not made up for: the stream's clock starts again from it (a decoder
// that held the thread, a machine that stalled).
constexpr int64_t kMaxLagMs = 1000;
}  // namespace

StreamRate QrfDescriptorRate(uint8_t frameRate, uint8_t fraction) {
    if (frameRate == 0) return {25, 1};
    int64_t den = 1;
    while (den <= fraction) den *= 10;
    return {int64_t(frameRate) * den + fraction, den};
}

void CFramePacer::Start(StreamRate rate) {
    m_frameMs = rate.num > 0 && rate.den > 0 ? 1000.0 * double(rate.den) / double(rate.num) : 40.0;
    m_speed = 1;
    m_restart = true;
}

void CFramePacer::Restart() {
    m_restart = true;
}

int CFramePacer::Next(bool audio, int speed) {
    return NextAt(SdkGetTickCount(), audio, speed);
}

int CFramePacer::NextAt(uint32_t now, bool audio, int speed) {
    if (audio) return 0;
    if (speed != m_speed) {
        m_speed = speed;
        m_restart = true;
    }
    double step = m_frameMs;
    if (speed > 1) step /= speed;
    if (speed < -1) step *= -speed;
    // The tick count wraps: the distance from the anchor is taken in 32 bits.
    const int64_t since = int64_t(int32_t(now - m_anchor));
    if (!m_restart && double(since) - double(m_frames) * step > double(kMaxLagMs)) m_restart = true;
    if (m_restart) {
        m_restart = false;
        m_anchor = now;
        m_frames = 0;
    }
    const double due = double(m_frames) * step - double(int32_t(now - m_anchor));
    ++m_frames;
    return due > 0 ? int(due + 0.5) : 0;
}

// ---- player ----------------------------------------------------------------------------------

namespace {
// The player whose callback runs on this thread, if any.
thread_local const CPlayRecordFileBase* t_callbackOf = nullptr;
}  // namespace

// Marks the current thread as running one of the player's callbacks.
class CPlayRecordFileBase::CallbackScope {
public:
    explicit CallbackScope(const CPlayRecordFileBase* player) : m_mark(player), m_outer(t_callbackOf) {
        t_callbackOf = player;
    }
    ~CallbackScope() { t_callbackOf = m_outer; }

private:
    SdkCallbackMark m_mark;
    const CPlayRecordFileBase* m_outer;
};

// The control lock, except for a call from inside one of the player's callbacks that finds it
// taken: the holder may be waiting for that very callback (a stop joins the play thread, and the
// plug-in's close waits for its decode thread), so such a call goes on without it. A stop (mayLeave)
// from inside any of the SDK's callbacks does the same: the holder may be a call that waits in the
// plug-in for the thread that runs that callback.
// Any other call waits for the holder within the end's bound. A stop that still finds the lock taken
// leaves the rest of the stop to the holder, which makes it as it lets go; any other call is not
// made (Busy).
class CPlayRecordFileBase::ControlGuard {
public:
    explicit ControlGuard(CPlayRecordFileBase& p, bool mayLeave = false)
        : m_player(p), m_lock(p.m_controlLock, std::defer_lock) {
        // The window procedure serving what a callback sent to this thread counts as that callback.
        const bool inCallback =
            t_callbackOf == &p || CallbackWaitsOnThisThread(&p) || (mayLeave && InSdkCallbackOrItsSend());
        if (inCallback) {
            m_lock.try_lock();
        } else {
            const auto until = PlayerCallWaitUntil(kPlayerCallWaitMs);
            while (!m_lock.try_lock()) {
                if (std::chrono::steady_clock::now() >= until) {
                    WriteSdkLog(kLogError, mayLeave ? "local playback: a call still in the plug-in finishes the stop"
                                                    : "local playback: a call still in the plug-in holds the player");
                    m_busy = !mayLeave;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (mayLeave && !m_lock.owns_lock()) Leave();
    }
    // A stop left to this holder is made before the lock goes, also one left while it made another.
    ~ControlGuard() {
        if (!m_lock.owns_lock()) return;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(m_player.m_leftLock);
                if (!m_player.m_stopLeft) {
                    m_lock.unlock();
                    return;
                }
                m_player.m_stopLeft = false;
            }
            m_player.StopLocked();
        }
    }
    bool Held() const { return m_lock.owns_lock(); }
    // Waited the bound for a call stuck in the plug-in: the call is not made.
    bool Busy() const { return m_busy; }
    ControlGuard(const ControlGuard&) = delete;
    ControlGuard& operator=(const ControlGuard&) = delete;

private:
    // The holder lets go of the control lock only under m_leftLock, after it found no stop left: so
    // the lock is either free here, and this stop is made by its caller, or its holder still has to
    // look and finds this one. A left stop never outlives the holder it was left to.
    void Leave() {
        std::lock_guard<std::mutex> g(m_player.m_leftLock);
        if (m_lock.try_lock()) return;
        m_player.m_stopFlag = true;
        m_player.m_stopLeft = true;
        m_player.m_gate.Set();
    }

    CPlayRecordFileBase& m_player;
    CPluginHold m_hold;  // before the lock: what the holder does with the plug-in outlasts an end
    std::unique_lock<std::mutex> m_lock;
    bool m_busy = false;
};

CPlayRecordFileBase::~CPlayRecordFileBase() {
    // Normally stopped by the concrete player already; this only catches a thread left running.
    m_stopFlag = true;
    m_gate.Wake();
    // The play thread itself lets go of the player last when the player was dropped meanwhile (the
    // SDK's end from one of its callbacks): it is over once this returns.
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else if (m_thread.joinable())
        m_thread.join();
}

void CPlayRecordFileBase::ReapThread() {
    if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) return;
    // The play thread waits, inside its callback, in a SendMessage this thread serves: it ends once
    // the window procedure returns, and the next stop or play reaps it.
    // Otherwise what the play thread sends to this thread meanwhile (its progress) is served.
    const unsigned long id = m_playSystemId.load();
    if (id != 0 && id == SystemThreadId()) return;
    std::unique_lock<std::mutex> l(m_threadEndLock);
    ZVJoinServingSent(l, m_threadEnd, m_thread, id, [this] { return m_threadOver; });
}

void CPlayRecordFileBase::CallProgress(int percent) {
    // A stopped playback (the SDK's end too) tells nothing more.
    if (Stopping()) return;
    const MediaCallbackStore::Progress cb = GetMediaCallbacks().GetProgress();
    if (!cb.callback) return;
    m_lastPercent = percent;
    CallbackScope scope(this);
    cb.callback(m_window, percent, cb.user);
}

int CPlayRecordFileBase::Attach(VmsWindowHandle window) {
    if (!window) return VMS_BAD_ARGUMENT;
    ControlGuard guard(*this);
    if (guard.Busy()) return VMS_TASK_BUSY;
    m_window = window;
    return 0;
}

int CPlayRecordFileBase::Detach() {
    // Never played again: a play that took the player before the end refuses once it sees this.
    m_detached = true;
    ControlGuard guard(*this, true);
    // From one of the SDK's callbacks while a caller holds the player (stopping it, most likely), or
    // beside a call stuck in the plug-in: the thread was told to end, and the holder closes it.
    if (!guard.Held()) return 0;
    if (m_state.load() != PLAY_STATE_STOPPED) StopLocked();
    ReapThread();
    m_window = nullptr;
    return 0;
}

int CPlayRecordFileBase::Play(VmsWindowHandle window, const char* path, int* outTimes) {
    if (!window || IsEmptyString(path)) return VMS_BAD_ARGUMENT;
    // The play thread cannot start its own successor: its callbacks may stop, not replay.
    if (OnPlayThread()) {
        WriteSdkLog(kLogError, AcpText("开启播放录像文件线程失败"));
        return VMS_NO_REPLY_DATA;
    }
    ControlGuard guard(*this);
    if (guard.Busy()) return VMS_TASK_BUSY;
    // Any running thread goes first (a file that reached its end left state 1 behind).
    if (m_state.load() != PLAY_STATE_STOPPED) StopLocked();
    ReapThread();
    if (m_detached.load()) return VMS_NOT_INITIALISED;
    // Nor can the window procedure serving what its callback sent: that thread ends once it returns.
    if (m_thread.joinable()) return VMS_TASK_BUSY;
    ResetFirstPicture();
    m_stopFlag = false;
    m_ended = false;
    m_lastPercent = -1;
    m_speed = 1;
    m_gate.Reset();
    m_window = window;
    const int rc = OpenFile(path, outTimes);
    if (rc != 0) return rc;
    if (m_sdk.HasHandle() && m_sdk.table->SetDecodeCallbackEx)
        m_sdk.table->SetDecodeCallbackEx(m_sdk.handle, &CPlayRecordFileBase::FirstPictureDetector, this);
    m_state = PLAY_STATE_PLAYING;
    m_gate.Set();
    {
        std::lock_guard<std::mutex> l(m_threadEndLock);
        m_threadOver = false;
    }
    try {
        m_thread = std::thread([this, keep = weak_from_this()] {
            // The player stays until its thread is over, also when its owner lets go meanwhile.
            const std::shared_ptr<CPlayRecordFileBase> self = keep.lock();
            m_playThreadId = std::this_thread::get_id();
            m_playSystemId = SystemThreadId();
            PlayThreadProc();
            // Every end of the file is the end of the playback, also one before its last frame (a
            // frame that cannot be read, a file cut short): its 100 comes once.
            if (m_ended.load() && !Stopping() && m_lastPercent.load() != 100) CallProgress(100);
            m_playSystemId = 0;
            m_playThreadId = std::thread::id();
            std::lock_guard<std::mutex> l(m_threadEndLock);
            m_threadOver = true;
            m_threadEnd.notify_all();
        });
    } catch (...) {
        StopLocked();
        WriteSdkLog(kLogError, AcpText("开启播放录像文件线程失败"));
        return VMS_NO_REPLY_DATA;
    }
    // The SDK's end dropped the player meanwhile, from a callback that could not wait for this play.
    if (m_detached.load()) {
        StopLocked();
        return VMS_NOT_INITIALISED;
    }
    return 0;
}

int CPlayRecordFileBase::Control(int code, int parameter, int) {
    ControlGuard guard(*this, code == 2);
    // A stop from a callback while a caller holds the player (stopping it, most likely), or beside a
    // call stuck in the plug-in: the thread was told to end, and the holder finishes the stop.
    if (code == 2 && !guard.Held()) return 0;
    if (guard.Busy()) return VMS_TASK_BUSY;
    const DEVICE_SDK_INTERFACE* t = m_sdk.HasHandle() ? m_sdk.table : nullptr;
    const int state = m_state.load();
    const bool active = state == PLAY_STATE_PLAYING || state == PLAY_STATE_PAUSED ||
                        state == PLAY_STATE_STEP || state == PLAY_STATE_STEP_BACK;
    int rc = 0;
    switch (code) {
        case 1:
            if (t && t->Pause) t->Pause(m_sdk.handle, 0);
            // Playing before the thread goes on: the frame it hands on next reports its progress.
            m_state = PLAY_STATE_PLAYING;
            m_gate.Set();
            break;
        case 2:
            StopLocked();
            break;
        case 4:
            if (t && t->Pause) t->Pause(m_sdk.handle, 1);
            m_gate.Reset();
            m_state = PLAY_STATE_PAUSED;
            break;
        case 8:
            m_sdk.Fast();
            Fast();
            break;
        case 32:
            if (active) {
                m_gate.Reset();
                m_state = PLAY_STATE_STEP;
                m_sdk.StepFrame();
                m_gate.Pulse();
            }
            break;
        case 64:
            if (active) StepBack();
            break;
        case 128:
            m_sdk.Slow();
            Slow();
            break;
        case 512:
            rc = SeekPercent(parameter);
            break;
        default:
            break;
    }
    return rc;
}

int CPlayRecordFileBase::GetPlayTime(int*) {
    return 0;
}

int CPlayRecordFileBase::EnableSound(int on) {
    ControlGuard guard(*this);
    if (guard.Busy()) return VMS_TASK_BUSY;
    if (m_sdk.HasHandle()) {
        if (on == 1) {
            if (m_sdk.table->SoundOn) m_sdk.table->SoundOn(m_sdk.handle);
        } else if (m_sdk.table->SoundOff) {
            m_sdk.table->SoundOff(m_sdk.handle);
        }
    }
    return 0;
}

int CPlayRecordFileBase::SetVolume(int volume) {
    ControlGuard guard(*this);
    if (guard.Busy()) return VMS_TASK_BUSY;
    if (m_sdk.HasHandle() && m_sdk.table->SetVolume) m_sdk.table->SetVolume(m_sdk.handle, volume);
    return 0;
}

int CPlayRecordFileBase::Refresh() {
    ControlGuard guard(*this);
    if (guard.Busy()) return VMS_TASK_BUSY;
    if (m_sdk.HasHandle() && m_sdk.table->Redraw) m_sdk.table->Redraw(m_sdk.handle);
    return 0;
}

int CPlayRecordFileBase::Capture(const char* path) {
    if (IsEmptyString(path)) return VMS_BAD_ARGUMENT;
    const std::string p = path;
    size_t cut = p.rfind('\\');
    if (cut == std::string::npos) cut = p.rfind('/');
    if (cut == std::string::npos) return VMS_BAD_ARGUMENT;
    if (MakeDirectories(p.substr(0, cut).c_str()) != 0) return VMS_BAD_ARGUMENT;
    ControlGuard guard(*this);
    if (guard.Busy()) return VMS_TASK_BUSY;
    return m_sdk.Snapshot(path) ? 0 : VMS_SNAPSHOT_FAILED;
}

int CPlayRecordFileBase::SetImageFrameNotify(ImageFrameNotifyCallback callback, void* user) {
    {
        std::lock_guard<std::mutex> g(m_callbackLock);
        m_firstPicture = callback;
        m_firstPictureUser = user;
        // The caller can only ask once the play returned; a picture decoded before is told now.
        if (!callback || !m_firedUntold) return 0;
        m_firedUntold = false;
    }
    callback(0, user);
    return 0;
}

void CPlayRecordFileBase::ResetFirstPicture() {
    std::lock_guard<std::mutex> g(m_callbackLock);
    m_fired = false;
    m_firedUntold = false;
}

void CPlayRecordFileBase::InputFrame(int dataType, const char* data, int length) {
    // The plug-in stays past an end from one of its callbacks until its call returns.
    const CPluginHold hold;
    if (!m_sdk.HasHandle() || !m_sdk.table->InputDataBlocking) return;
    if (!m_sdk.table->InputDataBlocking(m_sdk.handle, m_sdk.window, dataType, data, length))
        WriteSdkLog(kLogError,
                    AcpText("传送码流至设备厂家SDK进行解码显示失败,长度:") + std::to_string(length));
}

bool CPlayRecordFileBase::OpenDecoder(int streamType) {
    if (streamType == -1) return false;
    const int lookup = MapDisplayStreamType(streamType);
    const DEVICE_SDK_INTERFACE* table = GetDeviceSDKManager()->FindByStreamType(lookup);
    if (!table) {
        WriteSdkLog(kLogError, AcpText("查找不到解码库:") + std::to_string(streamType));
        m_sdk.table = nullptr;
        return false;
    }
    WriteSdkLog(kLogError, AcpText("设置解码库:") + std::to_string(streamType));
    m_sdk.table = table;
    if (m_window && table->OpenPlay) {
        const VplugOpenOptions options{nullptr, nullptr, VPLUG_MODE_RECORD};
        m_sdk.handle = table->OpenPlay(m_window, &options);
        if (m_sdk.handle != VPLUG_INVALID_HANDLE) {
            m_sdk.window = m_window;
            m_openHold.emplace();
            return true;
        }
    }
    m_sdk.table = nullptr;
    m_sdk.handle = VPLUG_INVALID_HANDLE;
    WriteSdkLog(kLogError, AcpText("打开设备SDK流失败"));
    return false;
}

bool CPlayRecordFileBase::Fast() {
    const int state = m_state.load();
    if (state != PLAY_STATE_PLAYING && state != PLAY_STATE_PAUSED && state != PLAY_STATE_STEP) return false;
    int speed = m_speed.load();
    if (speed >= 16) return false;
    if (speed > 0) {
        speed *= 2;
    } else {
        speed /= 2;
        if (speed == -1) speed = 1;
    }
    m_speed = speed;
    m_gate.Poke();
    return true;
}

bool CPlayRecordFileBase::Slow() {
    const int state = m_state.load();
    if (state != PLAY_STATE_PLAYING && state != PLAY_STATE_PAUSED && state != PLAY_STATE_STEP) return false;
    int speed = m_speed.load();
    if (speed <= -16) return false;
    if (speed == 1) speed = -1;
    speed = speed > 0 ? speed / 2 : speed * 2;
    m_speed = speed;
    m_gate.Poke();
    return true;
}

bool CPlayRecordFileBase::Stop() {
    ControlGuard guard(*this, true);
    if (!guard.Held()) return true;
    return StopLocked();
}

bool CPlayRecordFileBase::StopLocked() {
    if (m_state.load() == PLAY_STATE_STOPPED) {
        ReapThread();
        return false;
    }
    m_stopFlag = true;
    if (m_sdk.HasHandle() && m_sdk.table->MarkClosing) m_sdk.table->MarkClosing(m_sdk.handle);
    m_gate.Set();
    // Stopped from its own callback, the play thread ends once the callback returns; the next
    // stop or play reaps it.
    ReapThread();
    {
        std::lock_guard<std::mutex> g(m_fileLock);
        CloseSource();
    }
    m_speed = 1;
    m_gate.Reset();
    m_state = PLAY_STATE_STOPPED;
    if (m_sdk.HasHandle())
        m_sdk.Close();
    else
        WriteSdkLog(kLogError, AcpText("关闭SDK库解码显示操作失败"));
    m_sdk.table = nullptr;
    m_sdk.handle = VPLUG_INVALID_HANDLE;
    m_openHold.reset();
    ResetFirstPicture();
    m_window = nullptr;
    ClearSource();
    return true;
}

int CPlayRecordFileBase::SeekPercent(int percent) {
    return percent <= 100 ? 0 : VMS_BAD_ARGUMENT;
}

int CPlayRecordFileBase::OpenFile(const char*, int*) {
    return 0;
}

CPlayRecordFileBase::Paced CPlayRecordFileBase::PaceFrame(bool audio, std::unique_lock<std::mutex>& file,
                                                           uint64_t seek) {
    const uint64_t changes = m_gate.Changes();
    const uint64_t holds = m_gate.Holds();
    // Held since the last frame, or closed and opened again before the thread was back at the gate
    // (a pause and play from the host's notice of that frame): the clock starts again here.
    if (holds != m_pacedHolds || changes != m_pacedChanges) {
        m_pacedHolds = holds;
        m_pacer.Restart();
    }
    m_pacedChanges = changes;
    // The first frame after a seek goes at once, also when the seek came while the thread was not
    // held (inside a callback, say).
    if (seek != m_pacedSeek) {
        m_pacedSeek = seek;
        m_pacer.Restart();
    }
    const int wait = m_pacer.Next(audio, m_speed.load());
    if (wait <= 0) return m_stopFlag.load() ? Paced::Stop : Paced::Go;
    // The file is let go while the thread waits, so that a seek or step back is not held up by it.
    file.unlock();
    // In slices, so the thread sees its state at least every kMaxPaceWaitMs of a long wait.
    const uint32_t due = SdkGetTickCount() + uint32_t(wait);
    bool changed = false;
    for (int left = wait; left > 0 && !m_stopFlag.load(); left = int(int32_t(due - SdkGetTickCount()))) {
        m_gate.SleepWhileOpen(left < kMaxPaceWaitMs ? left : kMaxPaceWaitMs, m_stopFlag, changes);
        // Also a gate closed before the wait began: the sleep returns at once on it.
        if (m_gate.Changes() != changes || !m_gate.IsOpen()) {
            changed = true;
            break;
        }
    }
    // Paused or stepped meanwhile: the frame waits at the gate with the thread.
    bool pulsed = false;
    if (changed && !m_stopFlag.load() && !m_gate.IsOpen()) pulsed = m_gate.Wait(m_stopFlag);
    file.lock();
    if (m_stopFlag.load()) return Paced::Stop;
    if (SeekGeneration() != seek) {
        // The step that let this frame through was for the frame at the new place.
        if (pulsed) m_gate.Pulse();
        // The frame from the new place goes at once.
        m_pacer.Restart();
        m_pacedHolds = m_gate.Holds();
        m_pacedChanges = m_gate.Changes();
        return Paced::Drop;
    }
    if (changed) {
        // The frame goes now, and the stream's clock runs on from it.
        m_pacer.Restart();
        m_pacer.Next(audio, m_speed.load());
        m_pacedHolds = m_gate.Holds();
        m_pacedChanges = m_gate.Changes();
    }
    return Paced::Go;
}

void CPlayRecordFileBase::EndHandOff() {
    {
        std::lock_guard<std::mutex> g(m_fileLock);
        m_handingOff = false;
    }
    m_handOffDone.notify_all();
}

void CPlayRecordFileBase::WaitForHandOff(std::unique_lock<std::mutex>& file) {
    if (OnPlayThread() || t_callbackOf == this) return;
    m_handOffDone.wait_for(file, std::chrono::milliseconds(kHandOffWaitMs), [&] { return !m_handingOff; });
}

void CPlayRecordFileBase::FirstPictureDetector(int, const char*, int, const void* frameInfo, void* user,
                                               int) {
    auto* self = static_cast<CPlayRecordFileBase*>(user);
    if (!self || !frameInfo || self->m_fired.load()) return;
    const auto* size = static_cast<const int*>(frameInfo);
    if (size[0] == 0 || size[1] == 0) return;
    ImageFrameNotifyCallback callback;
    void* callbackUser;
    {
        // Decided with the callback, so that a registration at the same moment either finds the
        // picture untold and tells it, or is the callback told here.
        std::lock_guard<std::mutex> g(self->m_callbackLock);
        if (self->m_fired.load()) return;
        self->m_fired = true;
        callback = self->m_firstPicture;
        callbackUser = self->m_firstPictureUser;
        self->m_firedUntold = callback == nullptr;
    }
    // No lock held: the callback may unregister itself or ask the player for its state.
    CallbackScope scope(self);
    if (callback) callback(0, callbackUser);
}

}  // namespace VMSCLIENT
