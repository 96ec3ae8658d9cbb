#pragma once
// The local file players: a file read on a play thread of its own, paced by the frame rate and
// the speed, every frame handed to a device or decoder plug-in that draws into the window.
#include "ROZediv_SDK.h"
#include "modules/DeviceSDK.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace VMSCLIENT {

// A manual-reset gate for the play thread: set = running, reset = held; Pulse lets exactly one
// frame through, also when the thread reaches the gate a moment later.
class CPlayGate {
public:
    void Set();
    void Reset();
    void Pulse();
    // The speed changed: a paced wait under way ends (see Changes).
    void Poke();
    // Returns when the gate is open, a pulse is taken, or stop is set (Wake); true when it let
    // the thread through on a pulse alone.
    bool Wait(const std::atomic<bool>& stop);
    // Sleeps up to ms while the gate stays open, nothing changed since changes and stop is not set.
    void SleepWhileOpen(int ms, const std::atomic<bool>& stop, uint64_t changes);
    void Wake();
    bool IsOpen();
    // How often a Wait found the gate closed (the thread was held: paused, stepped, sought).
    uint64_t Holds();
    // Counts every opening, closing, pulse and poke: a sleeper that compares it sees a pause and
    // play (or a seek) that closed and opened the gate again before it woke.
    uint64_t Changes();

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_set = false;
    bool m_pulse = false;
    uint64_t m_holds = 0;
    uint64_t m_changes = 0;
};

// A frame rate as a fraction: frames a second = num / den.
struct StreamRate {
    int64_t num;
    int64_t den;
};

// The frame rate of a QRF stream descriptor: its frame-rate byte plus its fraction byte read as the
// decimal digits after the point (29 and 97: 29.97 frames a second); a frame-rate byte of 0 is 25.
StreamRate QrfDescriptorRate(uint8_t frameRate, uint8_t fraction);

// The frame pacing shared by the players and the instant replay. Video frames are due one frame
// of the stream apart, divided by the speed, counted from an anchor (the start, the last change of
// speed, the last hold): a frame handed on late makes the next waits shorter, so the rate holds
// over the whole stream whatever one cycle took. The rate is a fraction (30000 / 1001 for NTSC):
// a whole number of frames a second would play such a stream slow or fast by up to 4 %.
class CFramePacer {
public:
    // A rate that is not positive paces at 25 frames a second.
    void Start(StreamRate rate);
    void Start(int frameRate) { Start(StreamRate{frameRate, 1}); }
    // The wait in ms before the next frame is handed on (0 for audio and for a late frame); speed
    // n > 1 is n times faster, -n n times slower.
    int Next(bool audio, int speed);
    // As Next, at tick now.
    int NextAt(uint32_t now, bool audio, int speed);
    // The next frame is due at once and the stream's clock runs on from it (after a hold).
    void Restart();
    int Interval() const { return int(m_frameMs); }
    // One frame of the stream in ms, as paced.
    double FrameMs() const { return m_frameMs; }

private:
    double m_frameMs = 40;   // one frame of the stream
    uint32_t m_anchor = 0;   // tick when the anchor frame was due
    int64_t m_frames = 0;    // video frames handed on since the anchor
    int m_speed = 1;         // the speed the anchor was taken at
    bool m_restart = false;  // anchor at the next frame
};

// The longest a play thread sleeps between two frames before it looks at its state again.
inline constexpr int kMaxPaceWaitMs = 100;
// The longest a seek waits for the frame being handed on to be done.
inline constexpr int kHandOffWaitMs = 500;

enum LocalPlayState {
    PLAY_STATE_PLAYING = 1,
    PLAY_STATE_PAUSED = 2,
    PLAY_STATE_STEP = 3,
    PLAY_STATE_STOPPED = 4,
    PLAY_STATE_STEP_BACK = 5
};

// Callbacks run with no lock of the player held and may call back into it (a tool bar's stop at
// 100 %, say): a stop from the play thread's own callback ends the thread without joining it,
// and a call from inside a callback never waits for a caller that is waiting for that callback.
class CPlayRecordFileBase : public std::enable_shared_from_this<CPlayRecordFileBase> {
public:
    CPlayRecordFileBase() = default;
    // Concrete players stop themselves in their destructors (Stop is virtual).
    virtual ~CPlayRecordFileBase();
    CPlayRecordFileBase(const CPlayRecordFileBase&) = delete;
    CPlayRecordFileBase& operator=(const CPlayRecordFileBase&) = delete;

    virtual int Attach(VmsWindowHandle window);
    virtual int Detach();
    virtual bool StepBack() = 0;
    virtual int Play(VmsWindowHandle window, const char* path, int* outTimes);
    // 0, or for a seek (512) what SeekPercent answers.
    virtual int Control(int code, int parameter, int unused);
    virtual int GetPlayTime(int* out);
    virtual int EnableSound(int on);
    virtual int SetVolume(int volume);
    virtual int Refresh();
    virtual int Capture(const char* path);
    // Installs the first-picture callback; a first picture of the playback that came before it is
    // reported now, on the caller's thread (once for the playback, as any first picture).
    virtual int SetImageFrameNotify(ImageFrameNotifyCallback callback, void* user);
    VmsWindowHandle GetOwner() const { return m_window; }
    virtual void InputFrame(int dataType, const char* data, int length);
    virtual bool OpenDecoder(int streamType);
    virtual bool Fast();
    virtual bool Slow();
    virtual bool Stop();
    // 0 when the playback moved; VMS_BAD_ARGUMENT above 100 %, VMS_NO_PLAYBACK when nothing plays
    // (stopped, or the file has ended), VMS_TOO_FEW_KEY_FRAMES between the ends of a QRF without a
    // key frame. 100 % moves to the end of the file, which ends it.
    virtual int SeekPercent(int percent);
    virtual void ReportProgress() {}
    virtual int OpenFile(const char* path, int* outTimes);
    virtual void PlayThreadProc() {}

    int State() const { return m_state.load(); }
    int Speed() const { return m_speed.load(); }

protected:
    // Closes the source under the player mutex (Stop step 3) and clears the source fields (step 6).
    virtual void CloseSource() {}
    virtual void ClearSource() {}
    // The progress callback of the play thread, marked as a callback of this player.
    void CallProgress(int percent);
    bool OnPlayThread() const { return m_playThreadId.load() == std::this_thread::get_id(); }
    enum class Paced { Go, Drop, Stop };
    // Waits the paced time for a frame read at seek generation seek, with file (the file lock)
    // let go meanwhile. A pause holds the frame until the play, a step lets it through, a speed
    // change lets it go now; any of them starts the stream's clock again from it. Drop: the file
    // was moved (a seek) since the frame was read, so it is not handed on and the thread reads
    // from where the file now is. Stop: the player is stopping. Returns with file locked.
    Paced PaceFrame(bool audio, std::unique_lock<std::mutex>& file, uint64_t seek);
    // Moves of the file (seek, step back) since play: taken with m_fileLock held.
    uint64_t SeekGeneration() const { return m_seekGeneration; }
    void FileMoved() { ++m_seekGeneration; }
    // The hand-off of a frame (decoder input, progress) runs with the file let go: begun with
    // m_fileLock held once the frame is known to be from the file's current place, ended after the
    // progress report.
    void BeginHandOff() { m_handingOff = true; }
    void EndHandOff();
    // For a seek, with file holding m_fileLock: waits up to kHandOffWaitMs for a hand-off under way
    // to end, so that nothing read before the seek is reported after it. A host callback that blocks
    // only delays the seek by that bound. Not on the play thread or in one of the player's
    // callbacks, which may be that very hand-off.
    void WaitForHandOff(std::unique_lock<std::mutex>& file);
    bool Stopping() const { return m_stopFlag.load(); }
    // The play thread met the end of its file (or a frame it cannot read): set under the player
    // mutex, so that a seek either lands before it or finds the file ended.
    void MarkEnded() { m_ended = true; }
    bool Ended() const { return m_ended.load(); }

    static void FirstPictureDetector(int port, const char* frame, int size, const void* frameInfo, void* user,
                                     int reserved);

    VmsWindowHandle m_window = nullptr;
    int m_frameRate = 25;
    // The file's own rate, exactly, for the pacing (m_frameRate is its whole frames a second).
    StreamRate m_paceRate{25, 1};
    CPlayGate m_gate;
    std::atomic<bool> m_stopFlag{false};
    std::atomic<int> m_speed{1};
    std::mutex m_fileLock;
    CDeviceSDK m_sdk;
    // The plug-ins stay while m_sdk has a player of theirs open: the SDK's end may come from one
    // of this player's callbacks, and the close is then left to the caller that holds the player.
    std::optional<CPluginHold> m_openHold;
    std::atomic<bool> m_detached{false};  // the SDK's end dropped the player: it plays no more
    std::atomic<int> m_state{PLAY_STATE_STOPPED};
    CFramePacer m_pacer;
    uint64_t m_pacedHolds = 0;  // the gate's holds the pacer has seen (play thread)
    uint64_t m_pacedChanges = 0;  // the gate's changes the pacer has seen (play thread)
    uint64_t m_seekGeneration = 0;  // under m_fileLock
    uint64_t m_pacedSeek = 0;       // the seek generation of the last paced frame (play thread)
    bool m_handingOff = false;      // under m_fileLock
    std::condition_variable m_handOffDone;

    std::mutex m_callbackLock;
    ImageFrameNotifyCallback m_firstPicture = nullptr;
    void* m_firstPictureUser = nullptr;
    std::atomic<bool> m_fired{false};  // written under m_callbackLock
    bool m_firedUntold = false;        // the first picture came while no callback was installed
    std::thread m_thread;
    std::atomic<std::thread::id> m_playThreadId{};
    std::atomic<unsigned long> m_playSystemId{0};  // the play thread's system id while it runs
    // The play thread's routine is over (under m_threadEndLock, told through m_threadEnd).
    bool m_threadOver = true;
    std::mutex m_threadEndLock;
    std::condition_variable m_threadEnd;
    std::atomic<bool> m_ended{false};
    std::atomic<int> m_lastPercent{-1};  // the progress last reported for this playback

private:
    class ControlGuard;
    class CallbackScope;
    bool StopLocked();
    // A new playback, or none: no first picture yet.
    void ResetFirstPicture();
    // Joins a play thread that has ended (or is ending) unless this is that thread.
    void ReapThread();

    // One control operation at a time (play, stop, control codes, plug-in calls); never held by
    // the callbacks' threads while a callback runs.
    std::mutex m_controlLock;
    // A stop that found the control lock held (by a call it could not wait for) left the rest of the
    // stop to the holder, which makes it as it lets go (ControlGuard).
    std::mutex m_leftLock;
    bool m_stopLeft = false;  // under m_leftLock
};

}  // namespace VMSCLIENT
