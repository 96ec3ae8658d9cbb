#pragma once
// Instant replay of a live channel: a ring of the last seconds of frames that always starts at a
// key frame; on request copied into a replay that plays into a second window through its own
// decoder plug-in, can be captured and saved as a QRF clip.
#include "ROZediv_SDK.h"
#include "channels/PlayRecordFileBase.h"
#include "modules/BlockPool.h"
#include "modules/DeviceSDK.h"
#include "records/RecordFileWriter.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace VMSCLIENT {

// One buffered frame: seven ints {kind, frame rate, time, 4th, stream type, 6th, payload length}
// and the payload behind them.
struct ReplayFrameRecord {
    int32_t head[7];
    int32_t reserved;
    char* Payload() { return reinterpret_cast<char*>(this + 1); }
    int32_t Kind() const { return head[0]; }
    int32_t Length() const { return head[6]; }
};
static_assert(sizeof(ReplayFrameRecord) == 32);

// The rate of a live stream from its frames' times in ms ({kind, ms} in the order received): the
// frames between two key frames over the time between them, summed over every such stretch whose
// rate lies within 1 to 100 frames a second (a source that restarted its clock is left out). The
// rate the stream states (whole frames a second, rounded) when no stretch tells.
StreamRate RateOfFrameTimes(const std::vector<std::pair<int, int32_t>>& frames, int statedRate);

// Owned through a shared pointer by its channel; its threads keep it alive while they run, so a
// callback may stop or release the replay it is called from.
class CInstantReplay : public std::enable_shared_from_this<CInstantReplay> {
public:
    explicit CInstantReplay(int streamType);
    ~CInstantReplay();
    CInstantReplay(const CInstantReplay&) = delete;
    CInstantReplay& operator=(const CInstantReplay&) = delete;

    int InitReplay(int seconds, InstantReplayCallback callback, void* user);
    void Input(const char* data, int length, const RecordPacketInfo& info);
    int Operate(const char* path, int operation, int code, int parameter, VmsWindowHandle window);
    void Release();

    size_t RingFrames();
    size_t ReplayFrames();
    int State() const { return m_state.load(); }
    int PlayPosition() const { return m_position.load(); }
    // The calling thread is a play or save thread of some replay (a host callback runs there).
    static bool OnAnyReplayThread();

private:
    // What a fed frame reports through the callback.
    struct FedFrame {
        bool fed = false;
        int position = 0;
        int frames = 0;
    };
    class OperationGuard;
    int OperateHeld(const char* path, int operation, int code, int parameter, VmsWindowHandle window,
                    FedFrame& fed);
    void ReleaseHeld();
    // Joins a thread of the replay with the holder's mark set, so that a call from that thread
    // (a callback) does not wait for the holder.
    void JoinMarked(std::thread& thread, bool& joining);
    // The replay's thread of that system id waits, inside its callback, in a SendMessage the calling
    // thread serves: joining it from here would never end.
    static bool WaitsOnThisThread(const std::atomic<unsigned long>& systemId);
    void PushFrame(const char* data, int length, const int32_t head[6]);
    int PlayIntoWindow(VmsWindowHandle window);
    bool TakeSnapshot();
    int ReplayControl(int code, int parameter, FedFrame& fed);
    // Caller holds the replay lock (shared or exclusive); it calls Notify(FedFrame) once it has let
    // go, so that the callback runs with no lock of the replay held.
    FedFrame FeedFrame();
    void Notify(const FedFrame& fed);
    // A step's notice on the asking host thread: none begins once released.
    void NotifyFromHost(const FedFrame& fed);
    // After a release: waits, bounded, for the step notices of other host threads to return.
    void WaitHostNotices();
    // Each thread records its own id as it starts, before any callback: the thread objects are
    // assigned by the starting thread, perhaps after the new thread has called back.
    bool OnPlayThread() const { return m_playThreadId.load() == std::this_thread::get_id(); }
    bool OnSaveThread() const { return m_saveThreadId.load() == std::this_thread::get_id(); }
    int StepBack(FedFrame& fed);
    void SeekSeconds(int seconds);
    int FindKeyFrame(int frame);
    void StopReplay();
    void StopPlayThread();
    void StopSaveThread();
    // Caller holds the replay lock for writing.
    void FreeReplayFrames();
    int CheckCapturePath(const char* path);
    int Save(const char* path);
    void PlayThreadProc();
    void SaveThreadProc(std::string path);
    void Notify(int kind, int a, int b, int c);

    const int m_streamType;
    int m_seconds = 0;
    InstantReplayCallback m_callback = nullptr;
    void* m_user = nullptr;
    std::mutex m_callbackLock;

    // One play, save, control or release at a time, whichever host thread asks: the play and
    // save threads are checked, joined and replaced under it. It is never waited for by a call
    // from the thread its holder is joining, nor by a control other than the stop while its holder
    // joins a thread (those calls are answered at once), and no callback of the host runs while it
    // is held.
    std::mutex m_operationLock;
    std::condition_variable m_operationFree;
    bool m_operating = false;    // under m_operationLock
    bool m_joiningPlay = false;  // under m_operationLock: the holder waits for the play thread
    bool m_joiningSave = false;  // under m_operationLock: the holder waits for the save thread
    // Host threads in a step's notice (it runs on the thread that asked for the step, after the
    // lock is let go), under m_operationLock: a release waits for the others' to return.
    std::vector<std::thread::id> m_hostNotices;
    std::condition_variable m_hostNoticesDone;
    // Released: later operations find no buffer. A release asked from a thread the holder is
    // joining is done by the holder before it lets go.
    std::atomic<bool> m_released{false};

    // The ring.
    std::mutex m_ringLock;
    std::deque<ReplayFrameRecord*> m_ring;
    std::unique_ptr<BlockPool> m_ringPool;
    bool m_started = false;
    std::atomic<bool> m_enabled{false};
    std::string m_streamHeader;  // the stream's latest header packet, under m_ringLock

    // The replay.
    std::shared_mutex m_replayLock;
    std::vector<ReplayFrameRecord*> m_replay;
    std::vector<int> m_keyFrames;
    std::unique_ptr<BlockPool> m_replayPool;
    uint32_t m_firstTime = 0;
    uint32_t m_lastTime = 0;

    int m_frameRate = 25;
    StreamRate m_paceRate{25, 1};  // the replay's exact rate, from its frames' times
    std::atomic<int> m_position{0};
    std::atomic<int> m_keyFrameCount{0};
    std::atomic<int> m_state{PLAY_STATE_STOPPED};
    CPlayGate m_gate;
    CFramePacer m_pacer;
    uint64_t m_pacedHolds = 0;  // the gate's holds the pacer has seen (play thread)
    std::thread m_playThread;
    std::atomic<std::thread::id> m_playThreadId{};
    std::atomic<unsigned long> m_playSystemId{0};
    std::atomic<bool> m_exit{false};
    std::thread m_saveThread;
    std::atomic<std::thread::id> m_saveThreadId{};
    std::atomic<unsigned long> m_saveSystemId{0};
    std::atomic<bool> m_abort{false};
    CDeviceSDK m_sdk;
};

}  // namespace VMSCLIENT
