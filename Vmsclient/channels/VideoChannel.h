#pragma once
// The base of every media channel: one stream of the server library bound to one decoder
// plug-in (and, for recorded streams, one audio plug-in).
#include "ROZediv_SDK.h"
#include "modules/AudioSDK.h"
#include "modules/DeviceSDK.h"
#include "modules/ServerLibrary.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace VMSCLIENT {

// The plug-in lookup code of a stream type: the stream server's own kinds go to 4105's plug-in;
// a windowless (decode-only) channel also looks up H.264 under 4105. -1 stays -1 (no decoder).
int MapDisplayStreamType(int streamType);
int MapCallbackStreamType(int streamType);
// Stream types whose first received block already counts as the first picture.
bool FirstPictureOnBlock(int streamType);
// Plug-in data type of a packet kind (header 64, video 1, audio 2); 0 for an unknown kind.
int PacketDataType(int kind);
// One fast (or slow) step of the recorded-playback speed: 0 with *next set, or 10068 at the limit.
int NextSpeedStep(int speed, bool fast, int* next);

// Results of the channel operations.
enum {
    CHANNEL_COLOUR_FAILED = 10028,
    CHANNEL_OPEN_FAILED = 10038,
    CHANNEL_NO_DECODER = 10067,
    CHANNEL_SPEED_LIMIT = 10068,
};

class CVideoChannel : public std::enable_shared_from_this<CVideoChannel> {
public:
    explicit CVideoChannel(ServerLibrary& lib = GetServerLibrary());
    virtual ~CVideoChannel() = default;
    CVideoChannel(const CVideoChannel&) = delete;
    CVideoChannel& operator=(const CVideoChannel&) = delete;

    // Stops the channel's stream and plug-in.
    virtual int CloseChannel() = 0;
    // The server library reported an exception on the channel's stream.
    virtual void OnStreamException(int kind, int code) = 0;

    bool OpenDecoderForDisplay(int mode);
    bool OpenDecoderForCallback(DecodedFrameCallback callback, void* user);
    void OnFirstFrame();

    int Capture(const char* path);
    int SetDisplayRegion(int region, void* source, VmsWindowHandle destination, int enable);
    // The plug-in's answer; 0 without a plug-in handle.
    int GetPictureSize(int* width, int* height);
    int RefreshPlay(int region);
    // The plug-in's Redraw when it has one; 0.
    int Redraw();
    int SetColor(const NodeRecord& node, int region, int brightness, int contrast, int saturation, int hue,
                 int store, const char* userName);
    int GetColor(const char* userName, const NodeRecord& node, int region, int fromDatabase, char* out);
    int PlayCtrl(int command, void* ignored, int value);
    int QueryARLabelInfoEx(ARLabelQueryExCallback callback, void* user);
    int EnableSound(int on);
    // AAC: the audio plug-in port's volume; otherwise the decoder plug-in's. 0.
    int SetVolume(int volume);
    bool OpenAudioDecoder(int codec);
    // 0 when the plug-in answers non-zero, 2 otherwise.
    int EnableAR(int flag);
    int GetFreeARId(int* id);
    int ConvertXY(int x, int y, int* outX, int* outY);

    // Installs the first-picture callback; a first picture that came before it is reported now,
    // on the caller's thread (once for the stream, as any first picture).
    void SetImageFrameNotify(ImageFrameNotifyCallback callback, void* user);
    void SetARLabelCallBack(ARLabelCallback callback, void* user);
    void SetARParamCallBack(ARParamCallback callback, void* user);

    VmsWindowHandle Window() const { return m_window; }
    int StreamHandle() const { return m_stream.load(); }
    int StreamType() const { return m_streamType; }
    int Speed() const;
    // Low 32 bits of the last video packet time.
    int GetPictureTime() const { return int(uint32_t(m_lastPacketTime.load())); }
protected:
    // The calling thread is inside one of the channel's callbacks, or serves what one of them sent
    // to it (a host's window procedure handling a picture of the channel's): the channel's stop may
    // not wait for that callback.
    bool InOwnCallback() const;
    // Opens url on the VOD server into info: 0 with *stream set, 10001 without the library,
    // otherwise the mapped server code.
    int OpenVodStream(const char* url, int mode, SSStreamPacketCallback callback, void* user, VODSStreamInfo* info,
                      int* stream);
    // Stop steps of recorded playback; the caller holds m_mutex.
    int StopRecordedStream();
    int SendServerCommand(int command, int parameter1, int parameter2);
    // Plug-in handle taken off the channel and closed, window forgotten; false without table or
    // handle. The commands using the player are waited for first, except on a thread in a callback
    // of the SDK's (this channel's or another's): such a command may wait inside the plug-in for
    // this very callback, and the last of them closes the handle.
    bool ClosePlugin();
    // The plug-in table, and with it the handle, forgotten.
    void DropPlugin();
    void SetSpeed(int speed);
    // The SDK's end has closed the channel: player commands answer 10001 from now on.
    void MarkEndClosed();

    // What a player command works with, read at once: an open, a close or the end changes it
    // meanwhile on another thread.
    struct DrawTarget;
    struct PlayerState {
        int stream = 0;
        const DEVICE_SDK_INTERFACE* table = nullptr;
        VplugHandle handle = VPLUG_INVALID_HANDLE;
        bool endClosed = false;
        DrawTarget* drawTarget = nullptr;  // a close left to a use: the player's draw target
        bool Plug() const { return table && handle != VPLUG_INVALID_HANDLE; }
    };
    // A use of the channel's player by a command, for the length of its calls into the plug-in:
    // until it ends, the handle is neither closed nor handed to another play, and the plug-in's
    // table stays loaded (the SDK's end drops the plug-ins only after it closed every channel).
    // Never held across a call of the host's.
    class PlayerUse : public PlayerState {
    public:
        explicit PlayerUse(CVideoChannel& channel);
        ~PlayerUse();
        PlayerUse(const PlayerUse&) = delete;
        PlayerUse& operator=(const PlayerUse&) = delete;

    private:
        CPluginHold m_hold;  // before the table is read: the SDK's end may be stepping past it
        CVideoChannel& m_channel;
    };
    // A stop or close of the stream under way: sets closing for its length, and holds the plug-ins
    // meanwhile, since an end from inside one of the channel's callbacks steps past this close,
    // which then still closes the player.
    class ClosingMark {
    public:
        explicit ClosingMark(std::atomic<bool>& closing);
        ~ClosingMark();
        ClosingMark(const ClosingMark&) = delete;
        ClosingMark& operator=(const ClosingMark&) = delete;
        // True while the calling thread itself runs that stop or close, further out (a stop asked
        // from a message the host's thread serves while its own stop waits for the stream).
        static bool OnThisThread(const std::atomic<bool>& closing);

    private:
        CPluginHold m_hold;  // before the mark is seen
        std::atomic<bool>& m_closing;
        const ClosingMark* m_outer;  // the calling thread's marks, innermost first
        static thread_local const ClosingMark* s_innermost;
    };
    // The player's part of one step of the speed: 0 with *speed set to the new speed, or 10068 at
    // the limit.
    int SpeedStep(bool fast, const PlayerState& state, int* speed);

    // Marks the calling thread as inside one of the channel's callbacks (a packet of its stream, a
    // picture or AR notice of its player) while it lasts, and keeps the channel meanwhile: a close
    // from inside the callback cannot wait for it, and the last holder may let go of the channel
    // before the callback is over.
    class CallbackScope {
    public:
        explicit CallbackScope(const CVideoChannel* channel);
        ~CallbackScope();
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;

    private:
        std::shared_ptr<const CVideoChannel> m_keep;  // let go after the thread's mark is restored
        SdkCallbackMark m_mark;
        // The plug-in whose call brought the callback is on the stack: an end from the callback
        // unloads it only once the callback's frame is over, and, being let go while the thread is
        // still marked, on another thread.
        CPluginHold m_hold;
        const CVideoChannel* m_channel;
        const CVideoChannel* m_previous;
        const CallbackScope* m_outer;  // the thread's scopes, innermost first
        static thread_local const CallbackScope* s_innermost;
    };
    // The players whose close a stop left to a callback of the channel that waits for the stop's
    // thread (CallbackWaitsOnThisThread): the plug-in's call that brought the callback may hold
    // what its close waits for. Closed by that thread when its outermost scope of the channel ends.
    void CloseLeftToCallback() const;
    // Takes g's mutex for a stop or an open, serving the messages sent to the calling thread while it
    // waits. From inside one of the channel's callbacks, a stop under way on another thread (closing
    // set) waits for that callback to return: false then, without the lock, and the stream ends once
    // the callback returns. False at once, without the lock, on a thread whose own stop or close of
    // the stream is under way further out (which ends it).
    bool LockForClose(std::unique_lock<std::mutex>& g, const std::atomic<bool>& closing) const;
    // Takes g's mutex for a host's stop or play. Another stop of the stream under way (closing set)
    // is waited for within a bound (it may wait for a callback that the host forwards to this very
    // thread): false when it is still under way then, or as LockForClose from inside one of the
    // channel's callbacks or on the thread that runs that stop.
    bool LockForStop(std::unique_lock<std::mutex>& g, const std::atomic<bool>& closing) const;
    void NotifyFirstPicture(bool log);
    // The stream closed: its first picture, reported or not, is gone (the callback too, when
    // dropCallback).
    void ResetFirstPicture(bool dropCallback);

    static void FirstPictureDetector(int port, const char* frame, int size, const void* frameInfo, void* user,
                                     int reserved);
    // What a player holds as its draw's user: it outlives the channel (a plug-in may draw once more
    // after the channel went), and finds the channel only while it lives.
    // Each player has its own, so that a player whose close is still to come draws nothing once the
    // window plays again.
    struct DrawTarget {
        std::weak_ptr<CVideoChannel> channel;
        CVideoChannel* unshared = nullptr;  // a channel no shared pointer owns (kept by its owner)
        std::atomic<bool> on{false};        // its player is the channel's: its draws pass
        bool held = false;                  // under the channel's m_plugLock: its player is not closed yet
    };
    // The host's draw, through the channel's callback scope (the plug-in may call it from a thread of
    // its own), while the channel's player is on: none once its close took the player off.
    static void DrawRelay(void* window, void* dc, void* user);
    // The plug-in's decoded picture of a stream opened for the host's decoded-frame callback: told
    // to that callback within the channel's callback scope, so that a stop from it (or from what
    // it sends to another thread) is a stop from the channel's own callback.
    static void DecodedRelay(int port, const char* frame, int size, const void* frameInfo, const int* pictureTime,
                             void* user, int reserved);
    void SetDecodedCallback(DecodedFrameCallback callback, void* user);
    static DrawTarget* NewDrawTarget(CVideoChannel& channel);
    static void ARLabelRelay(intptr_t source, intptr_t value1, intptr_t value2, const void* label, void* user);
    static void ARParamRelay(intptr_t source, const char* param, void* user);

    ServerLibrary& m_lib;
    DecodedFrameCallback m_decodedCallback = nullptr;  // with m_decodedUser, under m_callbackLock
    void* m_decodedUser = nullptr;
    std::atomic<DrawCallback> m_draw{nullptr};  // read by the plug-in's draw through DrawRelay
    std::atomic<void*> m_drawUser{nullptr};
    // Under m_plugLock: the channel's draw targets, each made once and never freed, taken again
    // only once the player that had it is closed; and the current player's.
    std::vector<DrawTarget*> m_drawTargets;
    DrawTarget* m_openTarget = nullptr;
    // Under m_plugLock: a free draw target of the channel (made when none is), held for a player.
    DrawTarget* TakeDrawTarget();
    // The player that had target is closed: target may serve another.
    void FreeDrawTarget(DrawTarget* target);
    VmsWindowHandle m_window = nullptr;
    int m_started = 0;
    std::atomic<int> m_stream{0};
    std::atomic<bool> m_firstPictureDone{false};  // written under m_callbackLock
    int m_streamType = 0;
    std::atomic<int> m_audioCodec{0};  // read by the player exports
    std::atomic<bool> m_decoderOpen{false};
    CDeviceSDK m_sdk;
    CAudioSDK m_AudioSDK;  // written under m_plugLock too, read there by the player exports
    int m_audioFormat[3] = {};
    std::atomic<bool> m_audioOutput{false};  // read on the packet thread
    std::atomic<int64_t> m_lastPacketTime{0};
    std::mutex m_mutex;  // open and close
    std::atomic<bool> m_closingStream{false};  // StopRecordedStream ends the stream under m_mutex

    // Held only to read or set m_sdk's table, handle and window, the speed and the end's mark:
    // never across a call into the server library or a plug-in, so that a command from a
    // callback of the channel does not wait for a close that waits for that callback.
    mutable std::mutex m_plugLock;
    int m_speed = 1;
    bool m_endClosed = false;
    int m_playerUses = 0;                 // PlayerUse objects alive
    std::condition_variable m_playerFree;  // m_playerUses came to 0
    // Handles taken off from a callback while commands used them: the last command out closes them.
    std::vector<PlayerState> m_closeAfterUses;
    // Handles whose close was left to the callback of the thread with that system id (a stop from
    // the window procedure that serves what the callback sent); m_closeLeftToCallback while any.
    mutable std::vector<std::pair<unsigned long, PlayerState>> m_closeAfterCallback;
    mutable std::atomic<bool> m_closeLeftToCallback{false};

    // Callbacks the application installs while packets and pictures arrive.
    std::mutex m_callbackLock;
    ImageFrameNotifyCallback m_firstPicture = nullptr;
    void* m_firstPictureUser = nullptr;
    bool m_firstPictureUntold = false;  // the first picture came while no callback was installed
    ARLabelCallback m_arLabel = nullptr;
    void* m_arLabelUser = nullptr;
    ARParamCallback m_arParam = nullptr;
    void* m_arParamUser = nullptr;
};


// Log text of a window handle.
std::string WindowText(VmsWindowHandle window);

}  // namespace VMSCLIENT
