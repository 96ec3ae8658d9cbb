// Vplug_Dahua: plays, decodes and snapshots the second camera maker's streams through its player
// library and carries voice talk through its network library, both imported by ordinal. The
// player stream opens with the handle; only recorded streams wait for room in a full player,
// live data is never held back.
#include "DahuaPlayHandle.h"
#include "VplugInterface.h"
#include "VplugPlayState.h"
#include "VplugPortCalls.h"
#include "ZVOSUtil.h"
#include "dhnetsdk.h"
#include "dhplay.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <type_traits>

extern "C" VPLUG_EXPORT int GetSDKInterface(DEVICE_SDK_INTERFACE* table);

namespace {

static_assert(std::is_same_v<VplugFrameCallbackEx, DHPLAY_DECODE_CALLBACK>,
              "the Ex callback goes to the player");
static_assert(std::is_same_v<VplugDrawCallback, DHPLAY_DRAW_CALLBACK>,
              "the draw callback goes to the player");
static_assert(sizeof(VplugRect) == sizeof(DHPLAY_RECT), "rectangle");

constexpr int kTypeCode = 10;
constexpr int kStreamBufferSize = 2073600;
constexpr int kInputRetries = 3000;
constexpr int kRetrySleepMs = 5;
constexpr int kFullVolume = 0xFFFF;

// One slot for the whole library: the last SetDecodeCallback wins for every handle.
std::atomic<DecodedFrameCallback> g_decodeCallback{nullptr};

// The logins of talks, counted from before the network library's initialisation until their stop,
// so that the library-wide clean-up (and the microphone's stop) comes with the last of them and
// never under a login that is being made. A start waits while a clean-up is under way; a stop that
// finds a start under way leaves the clean-up to it. No library call runs under the lock.
struct TalkCount {
    std::mutex mu;
    std::condition_variable cleaned;
    std::set<int> logins;      // logins open for a StopTalk
    int starting = 0;          // StartTalk calls under way
    bool cleaning = false;     // the last user is cleaning the library up
    bool cleanupOwed = false;  // a stop left its clean-up to the starts under way
};
TalkCount g_talk;

// With the lock held: whether the caller is the last user, who then cleans up.
bool TakeCleanupLocked() {
    if (!g_talk.logins.empty() || g_talk.starting > 0) return false;
    g_talk.cleaning = true;
    g_talk.cleanupOwed = false;
    return true;
}

void EndCleanup() {
    std::lock_guard<std::mutex> lock(g_talk.mu);
    g_talk.cleaning = false;
    g_talk.cleaned.notify_all();
}

// A start ends: the login of a running talk stays counted until StopTalk. A failed start that
// was the last user does the clean-up a stop left to it, or, when it initialised the library,
// its own.
void EndStart(int login, bool initialised) {
    bool cleanUp = false;
    {
        std::lock_guard<std::mutex> lock(g_talk.mu);
        --g_talk.starting;
        if (login > 0) {
            g_talk.logins.insert(login);
        } else if (initialised || g_talk.cleanupOwed) {
            cleanUp = TakeCleanupLocked();
        }
    }
    if (!cleanUp) return;
    DHN_StopCapture();
    DHN_Cleanup();
    EndCleanup();
}

DahuaPlayHandle* Of(VplugHandle handle) {
    if (handle == 0 || handle == VPLUG_INVALID_HANDLE) return nullptr;
    auto* h = reinterpret_cast<DahuaPlayHandle*>(handle);
    return h->port == -1 ? nullptr : h;
}

// The player's decode callback: adds the picture time and passes the picture on as it is.
void DecodeBridge(int port, const char* picture, int size, const void* frameInfo, void* user, int reserved) {
    const DecodedFrameCallback callback = g_decodeCallback.load();
    if (!callback) return;
    int32_t time[6] = {};
    int returned = 0;
    const bool timed = DHP_QueryInfo(port, DHPLAY_QUERY_PICTURE_TIME, reinterpret_cast<char*>(time),
                                     static_cast<int>(sizeof time), &returned) != 0;
    DHPLAY_FRAME_INFO info{};
    if (frameInfo) std::memcpy(&info, frameInfo, sizeof info);
    if (info.nFrameRate <= 0 || info.nFrameRate > 60) info.nFrameRate = 25;
    callback(port, picture, size, frameInfo ? &info : nullptr, timed ? time : nullptr, user, reserved);
}

void Disconnected(int, const char*, int, void*) {}

// Talk audio: what the microphone captured goes to the device, what the device sent is played.
void TalkData(int talk, const char* data, int length, uint8_t flag, void*) {
    if (flag == 0)
        DHN_SendTalkData(talk, data, length);
    else if (flag == 1)
        DHN_PlayTalkAudio(data, length);
}

int IsSupported(int streamType) {
    return streamType == 5120 || streamType == 5121 || streamType == 5124;
}

VplugHandle NewHandle(VplugWindow window, int fileMode, int playState, const VplugOpenOptions* options) {
    int port = -1;
    if (!DHP_GetFreePort(&port)) return VPLUG_INVALID_HANDLE;
    const bool display = playState != 0;
    const bool ok = DHP_SetStreamOpenMode(port, fileMode) &&
                    DHP_OpenStream(port, nullptr, 0, kStreamBufferSize) &&
                    (!display || !options || !options->drawCallback || !options->drawUser ||
                     DHP_RegisterDrawFun(port, options->drawCallback, options->drawUser)) &&
                    (!display || DHP_Play(port, window));
    auto* h = ok ? new (std::nothrow) DahuaPlayHandle : nullptr;
    if (!h) {
        DHP_ReleasePort(port);
        return VPLUG_INVALID_HANDLE;
    }
    h->port = port;
    h->window = window;
    h->playState = playState;
    h->fileMode = fileMode;
    return reinterpret_cast<VplugHandle>(h);
}

VplugHandle OpenPlay(VplugWindow window, const VplugOpenOptions* options) {
    const int fileMode = options && options->mode == VPLUG_MODE_RECORD ? 1 : 0;
    return NewHandle(window, fileMode, VPLUG_STATE_PLAYING, options);
}

VplugHandle OpenDecode() {
    return NewHandle(nullptr, 0, 0, nullptr);
}

int SetDecodeCallback(VplugHandle handle, DecodedFrameCallback callback, void* user) {
    DahuaPlayHandle* h = Of(handle);
    if (!h || !DHP_SetDecodeStream(h->port, 1)) return 0;
    g_decodeCallback = callback;
    return DHP_SetDecodeCallBack(h->port, DecodeBridge, user) && DHP_Play(h->port, DHPLAY_NO_WINDOW) ? 1 : 0;
}

int StartDecodeCallback(VplugHandle handle, void* vendorCallback, void* user) {
    DahuaPlayHandle* h = Of(handle);
    if (!h) return 0;
    if (!DHP_Stop(h->port)) {
        DHP_GetLastError(h->port);
        return 0;
    }
    return DHP_ResetSourceBuffer(h->port) && DHP_ResetBuffer(h->port, DHPLAY_BUFFER_DECODED) &&
                   DHP_SetDecodeStream(h->port, 1) &&
                   DHP_SetDecodeCallBack(h->port, reinterpret_cast<DHPLAY_DECODE_CALLBACK>(vendorCallback),
                                         user) &&
                   DHP_Play(h->port, DHPLAY_NO_WINDOW)
               ? 1
               : 0;
}

int Replay(VplugHandle handle, VplugWindow window) {
    DahuaPlayHandle* h = Of(handle);
    if (!h) return 0;
    if (!DHP_Stop(h->port)) {
        DHP_GetLastError(h->port);
        return 0;
    }
    return DHP_Play(h->port, window);
}

int GetBufferedAmount(VplugHandle handle) {
    DahuaPlayHandle* h = Of(handle);
    if (!h) return 0;
    const int source = DHP_GetSourceBufferRemain(h->port);
    const int decoded = DHP_GetBufferValue(h->port, DHPLAY_BUFFER_DECODED);
    return source > decoded ? source : decoded;
}

uint8_t InputDataBlocking(VplugHandle handle, VplugWindow window, int, const char* data, int length) {
    DahuaPlayHandle* h = Of(handle);
    if (!h || !data || !window || length <= 0) return 0;
    if (DHP_InputData(h->port, data, length)) return 1;
    if (h->fileMode != 1) return 0;  // live data is dropped rather than held back
    for (int retry = 0; retry < kInputRetries; ++retry) {
        ZVSleep(kRetrySleepMs);
        if (DHP_InputData(h->port, data, length)) return 1;
    }
    return 0;
}

uint8_t InputData(VplugHandle handle, int, const char* data, int length, DecodedFrameCallback, void*) {
    DahuaPlayHandle* h = Of(handle);
    if (!h || !data) return 0;
    return DHP_InputData(h->port, data, length) ? 1 : 0;
}

int Close(VplugHandle handle) {
    DahuaPlayHandle* h = Of(handle);
    if (!h) return 0;
    if (!DHP_Stop(h->port)) DHP_GetLastError(h->port);
    if (!DHP_CloseStream(h->port)) DHP_GetLastError(h->port);
    DHP_ReleasePort(h->port);
    delete h;
    return 1;
}

int Snapshot(VplugHandle handle, const char* path) {
    DahuaPlayHandle* h = Of(handle);
    return h ? DHP_CatchPicture(h->port, path, DHPLAY_PICTURE_JPEG) : 0;
}

int StartTalk(const char* address, int port, const char* user, const char* password, int* outLogin) {
    {
        std::unique_lock<std::mutex> lock(g_talk.mu);
        g_talk.cleaned.wait(lock, [] { return !g_talk.cleaning; });
        ++g_talk.starting;
    }
    if (!DHN_Init(Disconnected, nullptr)) {
        EndStart(-1, false);
        return -1;
    }
    DHNET_DEVICE_INFO info{};
    int error = 0;
    const int login = DHN_Login(address, port, user, password, &info, &error);
    DHN_GetLastError();
    int talk = -1;
    if (login != -1) {
        DHNET_TALK_FORMAT format{};
        format.encodeType = 2;
        format.bitsPerSample = 16;
        format.samplesPerSecond = 8000;
        DHN_SetDeviceMode(login, DHNET_MODE_TALK_FORMAT, &format);
        talk = DHN_StartTalk(login, TalkData, nullptr);
        if (talk > 0) {
            DHN_SetTalkVolume(talk, kFullVolume);
            DHN_StartCapture();
        } else {
            // The client SDK never stops a start that failed: its login ends here, and the start
            // counts for nothing.
            DHN_Logout(login);
        }
    }
    const int kept = talk > 0 ? login : -1;
    if (outLogin) *outLogin = kept;
    EndStart(kept, true);
    // The caller takes any talk handle of 0 or more as a running talk: a failure must be negative.
    return talk > 0 ? talk : -1;
}

int SetTalkVolume(int talk, int volume) {
    return DHN_SetTalkVolume(talk, volume);
}

// The microphone and the library-wide clean-up serve every talk: they stop with the last one. A
// login no start left counted (none, or one stopped before) ends nothing more than itself.
int StopTalk(int talk, int login) {
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(g_talk.mu);
        if (g_talk.logins.erase(login) > 0) {
            last = TakeCleanupLocked();
            if (!last && g_talk.logins.empty()) g_talk.cleanupOwed = true;
        }
    }
    if (last) DHN_StopCapture();
    DHN_StopTalk(talk);
    DHN_Logout(login);
    if (!last) return 1;
    DHN_Cleanup();
    EndCleanup();
    return 1;
}

int Pause(VplugHandle handle, int pause) {
    DahuaPlayHandle* h = Of(handle);
    if (!h) return 0;
    return PauseWithState(
        h->playState, pause, [h](int flag) { return DHP_Pause(h->port, flag); },
        [h] { return DHP_Play(h->port, h->window); });
}

int StepFrame(VplugHandle handle) {
    DahuaPlayHandle* h = Of(handle);
    return h ? StepWithState(h->playState, [h] { return DHP_OneByOne(h->port); }) : 0;
}

int ResumeNormal(VplugHandle handle) {
    DahuaPlayHandle* h = Of(handle);
    if (!h) return 0;
    return ResumeNormalWithState(
        h->playState,
        [h] { return DHP_ResetSourceBuffer(h->port) && DHP_ResetBuffer(h->port, DHPLAY_BUFFER_DECODED); },
        [h](int flag) { return DHP_Pause(h->port, flag); }, [h] { return DHP_Play(h->port, h->window); });
}

int GetPictureTime(VplugHandle handle, int* six) {
    DahuaPlayHandle* h = Of(handle);
    int returned = 0;
    return h && six ? DHP_QueryInfo(h->port, DHPLAY_QUERY_PICTURE_TIME, reinterpret_cast<char*>(six),
                                    6 * static_cast<int>(sizeof(int)), &returned)
                    : 0;
}

int SetDisplayRegion(VplugHandle handle, int region, VplugRect* source, VplugWindow window, int enable) {
    DahuaPlayHandle* h = Of(handle);
    return h ? DHP_SetDisplayRegion(h->port, region, reinterpret_cast<const DHPLAY_RECT*>(source), window,
                                    enable)
             : 0;
}

int SetDecodeCallbackEx(VplugHandle handle, VplugFrameCallbackEx callback, void* user) {
    DahuaPlayHandle* h = Of(handle);
    return h && DHP_SetVisibleDecodeCallBack(h->port, callback, user) ? 1 : 0;
}

int QueryInfo(VplugHandle handle, int command, char* buffer, int length, int* returned) {
    DahuaPlayHandle* h = Of(handle);
    return h && DHP_QueryInfo(h->port, command, buffer, length, returned) ? 1 : 0;
}

}  // namespace

extern "C" int GetSDKInterface(DEVICE_SDK_INTERFACE* t) {
    if (!t) return 0;
    t->typeCode = kTypeCode;
    t->IsSupported = IsSupported;
    t->OpenPlay = OpenPlay;
    t->OpenDecode = OpenDecode;
    t->SetDecodeCallback = SetDecodeCallback;
    t->StartDecodeCallback = StartDecodeCallback;
    t->Replay = Replay;
    t->GetBufferedAmount = GetBufferedAmount;
    t->InputDataBlocking = InputDataBlocking;
    t->InputData = InputData;
    t->Close = Close;
    t->Snapshot = Snapshot;
    t->SoundOn = OnPort<Of, DHP_PlaySound>;
    t->SetVolume = OnPort<Of, DHP_SetVolume>;
    t->SoundOff = OnPort<Of, DHP_StopSound>;
    t->StartTalk = StartTalk;
    t->SetTalkVolume = SetTalkVolume;
    t->StopTalk = StopTalk;
    t->Fast = OnPort<Of, DHP_Fast>;
    t->Slow = OnPort<Of, DHP_Slow>;
    t->Pause = Pause;
    t->StepFrame = StepFrame;
    t->ResumeNormal = ResumeNormal;
    t->GetPlayState = PlayStateOf<Of>;
    t->GetPictureTime = GetPictureTime;
    t->SetDisplayRegion = SetDisplayRegion;
    t->GetPictureSize = OnPort<Of, DHP_GetPictureSize>;
    t->SetColor = OnPort<Of, DHP_SetColor>;
    t->GetColor = OnPort<Of, DHP_GetColor>;
    t->SetDecodeCallbackEx = SetDecodeCallbackEx;
    t->QueryInfo = QueryInfo;
    return 1;
}
