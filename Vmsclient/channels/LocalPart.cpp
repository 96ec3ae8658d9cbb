#include "channels/LocalPart.h"

#include "SdkLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"
#include "channels/ChannelLog.h"
#include "channels/PlayAVIRecordFile.h"
#include "channels/PlayQRFRecordFile.h"
#include "modules/DeviceSDK.h"
#include "records/RecordingRegistry.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <filesystem>
#include <string>

namespace VMSCLIENT {

namespace {
// How long a second stop of a cut waits for the stop under way.
constexpr int kCutStopWaitMs = 5000;
}  // namespace

std::shared_ptr<LocalPlayerEntry> CLocalPart::GetLocalPlayer(VmsWindowHandle window) {
    if (!window) return nullptr;
    std::lock_guard<std::mutex> g(m_playerLock);
    for (auto& e : m_players)
        if (e->window == window) return e;
    auto e = std::make_shared<LocalPlayerEntry>();
    e->window = window;
    m_players.push_back(e);
    return e;
}

std::shared_ptr<LocalPlayerEntry> CLocalPart::FindLocalPlayer(VmsWindowHandle window) {
    std::lock_guard<std::mutex> g(m_playerLock);
    for (auto& e : m_players)
        if (e->window == window) return e;
    return nullptr;
}

int CLocalPart::PlayLocalRecordFile(LocalPlayerEntry& entry, VmsWindowHandle window, const char* path,
                                    int* outTimes) {
    if (!window || IsEmptyString(path)) return VMS_BAD_ARGUMENT;
    // The extension of the file name: a dot in a folder name is no extension.
    std::string p = path;
    const size_t slash = p.find_last_of("/\\");
    if (slash != std::string::npos) p.erase(0, slash + 1);
    const size_t dot = p.rfind('.');
    int kind = -1;
    if (dot != std::string::npos) {
        std::string ext = p.substr(dot + 1);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        kind = ext == "QRF" ? 0 : 1;
    }
    // The entry's lock guards its fields only: players are called without it, so that their
    // callbacks can reach the entry while a player stops.
    std::shared_ptr<CPlayRecordFileBase> previous;
    std::shared_ptr<CPlayRecordFileBase> player;
    {
        std::lock_guard<std::mutex> g(entry.use);
        if (entry.playing) previous = entry.Current();
        entry.playing = false;
        if (kind >= 0) {
            entry.kind = kind;
            std::shared_ptr<CPlayRecordFileBase>& slot = kind == 0 ? entry.qrf : entry.avi;
            if (!slot) {
                if (kind == 0)
                    slot = std::make_shared<CPlayQRFRecordFile>();
                else
                    slot = std::make_shared<CPlayAVIRecordFile>();
            }
            player = slot;
        }
    }
    // The last playback's stop and this play wait for a call stuck in the plug-in within one bound.
    const PlayerCallDeadlineScope deadline(kPlayerCallWaitMs);
    if (previous) previous->Control(2, 0, 0);
    if (!player) return VMS_BAD_ARGUMENT;
    // From the root as it is now: a later change of the host's working folder does not move it.
    std::error_code ec;
    std::string played = std::filesystem::absolute(path, ec).string();
    if (ec) played = path;
    const int rc = player->Play(window, path, outTimes);
    // The entry was found by this window: its key stays as it is.
    if (rc == 0) {
        std::lock_guard<std::mutex> g(entry.use);
        entry.playing = true;
        entry.path = played;
    }
    return rc;
}

bool CLocalPart::IsFileInUse(const char* path) {
    if (IsRecordingPath(path) || IsClaimedTarget(path)) return true;
    std::list<std::shared_ptr<LocalPlayerEntry>> players;
    {
        std::lock_guard<std::mutex> g(m_playerLock);
        players = m_players;
    }
    for (const auto& e : players) {
        std::lock_guard<std::mutex> g(e->use);
        if (e->playing && IsSameFile(e->path.c_str(), path)) return true;
    }
    return false;
}

template <typename Fn>
int CLocalPart::WithPlayer(VmsWindowHandle window, int nullWindowCode, Fn fn) {
    if (!window) return nullWindowCode;
    auto entry = FindLocalPlayer(window);
    if (!entry) return VMS_NO_CHANNEL;
    std::shared_ptr<CPlayRecordFileBase> p;
    {
        std::lock_guard<std::mutex> g(entry->use);
        p = entry->Current();
    }
    // Held for the call: the SDK's end meanwhile takes the player off the entry.
    return p ? fn(*entry, *p) : 0;
}

int CLocalPart::LocalPlayerControl(VmsWindowHandle window, int code, int parameter, int third) {
    return WithPlayer(window, VMS_BAD_LOCAL_ARGUMENT, [&](LocalPlayerEntry& e, CPlayRecordFileBase& p) {
        const int rc = p.Control(code, parameter, third);
        if (code == 2) {
            std::lock_guard<std::mutex> g(e.use);
            e.playing = false;
        }
        return rc;
    });
}

int CLocalPart::GetPlayLocalRecordStamp(VmsWindowHandle window, int* out) {
    return WithPlayer(window, VMS_BAD_LOCAL_ARGUMENT,
                      [&](LocalPlayerEntry&, CPlayRecordFileBase& p) { return p.GetPlayTime(out); });
}

int CLocalPart::LocalCapture(VmsWindowHandle window, const char* path) {
    if (window && !IsEmptyString(path) && IsFileInUse(path)) {
        WriteSdkLog(kLogError, AcpText("抓图目标是正在播放或录制的文件:") + path);
        return VMS_BAD_ARGUMENT;
    }
    return WithPlayer(window, VMS_BAD_LOCAL_ARGUMENT,
                      [&](LocalPlayerEntry&, CPlayRecordFileBase& p) { return p.Capture(path); });
}

int CLocalPart::LocalVoiceListening(VmsWindowHandle window, int on) {
    return WithPlayer(window, VMS_BAD_LOCAL_ARGUMENT,
                      [&](LocalPlayerEntry&, CPlayRecordFileBase& p) { return p.EnableSound(on); });
}

int CLocalPart::LocalSetVolume(VmsWindowHandle window, int volume) {
    return WithPlayer(window, VMS_BAD_LOCAL_ARGUMENT,
                      [&](LocalPlayerEntry&, CPlayRecordFileBase& p) { return p.SetVolume(volume); });
}

int CLocalPart::LocalRefresh(VmsWindowHandle window) {
    return WithPlayer(window, VMS_BAD_LOCAL_ARGUMENT,
                      [&](LocalPlayerEntry&, CPlayRecordFileBase& p) { return p.Refresh(); });
}

int CLocalPart::LocalSetImageFrameNotify(VmsWindowHandle window, ImageFrameNotifyCallback callback,
                                         void* user) {
    return WithPlayer(window, VMS_BAD_ARGUMENT, [&](LocalPlayerEntry&, CPlayRecordFileBase& p) {
        return p.SetImageFrameNotify(callback, user);
    });
}

// A cut truncates its target and reads its source whole: neither path may be a file that a taken
// task reads, nor its source a file being recorded (a target being written is the task's start's to
// refuse). The cut-task lock is held.
bool CLocalPart::CutSourceBusyLocked(const char* targetPath, const char* sourcePath) {
    if (IsRecordingPath(sourcePath)) return true;
    for (const auto& [task, busy] : m_cutSources) {
        if (busy == sourcePath || IsSameFile(busy.c_str(), sourcePath) ||
            IsSameFile(busy.c_str(), targetPath))
            return true;
    }
    return false;
}

int CLocalPart::StartCutLocalRecord(const char* targetPath, const char* sourcePath, uint32_t start,
                                    uint32_t end, int* handle) {
    if (IsEmptyString(targetPath) || IsEmptyString(sourcePath)) return VMS_BAD_LOCAL_ARGUMENT;
    std::shared_ptr<CRecordFileCutter> task;
    {
        // The check, the task and its source are one step: two starts cannot both pass the check.
        std::lock_guard<std::mutex> g(m_cutLock);
        if (CutSourceBusyLocked(targetPath, sourcePath)) return LOCAL_SOURCE_BUSY;
        task = TakeFreeCutTaskLocked();
        if (!task) return VMS_NO_LOCAL_PLAYER;
        m_cutSources[task.get()] = sourcePath;
    }
    // A target that another cut or a recording writes is refused by the task's start
    // (VMS_CUT_TARGET_BUSY): two writers of one name would each answer 0 and only the last stay.
    const int rc = task->Start(targetPath, sourcePath, start, end, handle);
    // A start that failed leaves nothing running: the task goes back to the pool.
    if (rc != 0) {
        task->Stop();
        std::lock_guard<std::mutex> g(m_cutLock);
        m_cutSources.erase(task.get());
        task->SetFree(true);
    }
    return rc;
}

std::shared_ptr<CRecordFileCutter> CLocalPart::FindCutTask(int handle) {
    std::lock_guard<std::mutex> g(m_cutLock);
    for (auto& t : m_cuts)
        if (!t->IsFree() && t->Handle() == handle) return t;
    return nullptr;
}

std::shared_ptr<CRecordFileCutter> CLocalPart::TakeFreeCutTask() {
    std::lock_guard<std::mutex> g(m_cutLock);
    return TakeFreeCutTaskLocked();
}

std::shared_ptr<CRecordFileCutter> CLocalPart::TakeFreeCutTaskLocked() {
    for (auto& t : m_cuts)
        if (t->IsFree()) {
            t->SetFree(false);
            return t;
        }
    try {
        m_cuts.push_back(std::make_shared<CRecordFileCutter>());
    } catch (...) {
        return nullptr;
    }
    m_cuts.back()->SetFree(false);
    return m_cuts.back();
}

void CLocalPart::EndCutStop(CutStop& stop, int rc) {
    {
        std::lock_guard<std::mutex> g(stop.lock);
        stop.over = true;
        stop.rc = rc;
    }
    stop.done.notify_all();
}

int CLocalPart::StopCutTask(int handle) {
    if (handle <= 0) return VMS_BAD_LOCAL_ARGUMENT;
    std::shared_ptr<CRecordFileCutter> task;
    std::shared_ptr<CutStop> stop;
    {
        // Claimed under the lock: a second stop of the same handle finds the first one's stop.
        std::lock_guard<std::mutex> g(m_cutLock);
        for (auto& t : m_cuts)
            if (!t->IsFree() && t->Handle() == handle) {
                task = t;
                break;
            }
        if (!task) {
            const auto under = m_cutStops.find(handle);
            // The end's close of it is over already: the SDK ended it.
            if (under == m_cutStops.end()) return m_cutsClosed ? VMS_NOT_INITIALISED : VMS_NO_CHANNEL;
            stop = under->second;
        } else {
            task->ReleaseHandle();
            stop = std::make_shared<CutStop>();
            m_cutStops[handle] = stop;
        }
    }
    if (!task) {
        // Not from inside a callback of the SDK: the stop under way may wait for it.
        std::unique_lock<std::mutex> g(stop->lock);
        if (!InSdkCallbackOrItsSend())
            stop->done.wait_for(g, std::chrono::milliseconds(kCutStopWaitMs), [&] { return stop->over; });
        return stop->over ? stop->rc : VMS_NO_CHANNEL;
    }
    const int rc = task->Stop();
    {
        std::lock_guard<std::mutex> g(m_cutLock);
        m_cutSources.erase(task.get());
        task->SetFree(true);
        const auto under = m_cutStops.find(handle);
        if (under != m_cutStops.end() && under->second == stop) m_cutStops.erase(under);
    }
    EndCutStop(*stop, rc);
    return rc;
}

void CLocalPart::CloseAllLocal() {
    // Taken off the list first: a progress callback that looks its window up while its player
    // stops must not wait for this.
    std::list<std::shared_ptr<LocalPlayerEntry>> players;
    {
        std::lock_guard<std::mutex> g(m_playerLock);
        players.swap(m_players);
    }
    for (auto& e : players) {
        std::shared_ptr<CPlayRecordFileBase> qrf, avi;
        {
            std::lock_guard<std::mutex> use(e->use);
            qrf = std::move(e->qrf);
            avi = std::move(e->avi);
            e->playing = false;
        }
        if (qrf) qrf->Detach();
        if (avi) avi->Detach();
    }
    // Taken off under the lock and stopped without it: a call that found a task keeps it, and its
    // own start or stop runs before or after this one, never beside it.
    // A host's stop of one of them meanwhile answers that the SDK ended, once its cut has stopped.
    std::list<std::shared_ptr<CRecordFileCutter>> cuts;
    std::list<std::shared_ptr<CutStop>> stops;
    {
        std::lock_guard<std::mutex> g(m_cutLock);
        m_cutsClosed = true;
        cuts.swap(m_cuts);
        m_cutSources.clear();
        for (auto& t : cuts) {
            if (t->IsFree() || t->Handle() <= 0 || m_cutStops.count(t->Handle())) continue;
            stops.push_back(std::make_shared<CutStop>());
            m_cutStops[t->Handle()] = stops.back();
        }
    }
    for (auto& t : cuts) t->Stop();
    {
        std::lock_guard<std::mutex> g(m_cutLock);
        for (auto it = m_cutStops.begin(); it != m_cutStops.end();)
            it = std::find(stops.begin(), stops.end(), it->second) != stops.end() ? m_cutStops.erase(it) : std::next(it);
    }
    for (auto& s : stops) EndCutStop(*s, VMS_NOT_INITIALISED);
}

void CLocalPart::ReopenCuts() {
    std::lock_guard<std::mutex> g(m_cutLock);
    m_cutsClosed = false;
}

}  // namespace VMSCLIENT
