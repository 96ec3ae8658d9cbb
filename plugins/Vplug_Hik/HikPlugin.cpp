// Vplug_Hik: plays, decodes and snapshots the first camera maker's streams through its player
// library and carries voice talk through its network library. The player stream opens on the
// first stream header; a full player holds the stream thread back (retries) instead of dropping
// data, unless the handle is being closed or reset from another thread.
#include "HCNetSDK.h"
#include "HikPlayHandle.h"
#include "MediaTarget.h"
#include "PlayCtrl.h"
#include "VplugInterface.h"
#include "VplugPlayState.h"
#include "VplugPortCalls.h"
#include "ZVOSUtil.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

extern "C" VPLUG_EXPORT int GetSDKInterface(DEVICE_SDK_INTERFACE* table);

namespace {

static_assert(std::is_same_v<VplugFrameCallbackEx, PLAYM4_DECODE_CALLBACK>,
              "the Ex callback goes to the player");
static_assert(std::is_same_v<VplugDrawCallback, PLAYM4_DRAW_CALLBACK>,
              "the draw callback goes to the player");
static_assert(sizeof(VplugRect) == sizeof(PLAYM4_RECT), "rectangle");

constexpr int kTypeCode = 3;
constexpr int kLiveBufferSize = 614400;
constexpr int kFileBufferSize = 1048576;
constexpr int kInputRetries = 1000;
constexpr int kRetrySleepMs = 10;
constexpr int kTalkChannel = 1;
constexpr int kFullVolume = 0xFFFF;

// One slot for the whole library: the last SetDecodeCallback wins for every handle.
std::atomic<DecodedFrameCallback> g_decodeCallback{nullptr};

HikPlayHandle* Of(VplugHandle handle) {
    if (handle == 0 || handle == VPLUG_INVALID_HANDLE) return nullptr;
    return reinterpret_cast<HikPlayHandle*>(handle);
}

// The player's decode callback: repacks its YV12 picture (Y, V, U) into I420 (Y, U, V). Chroma
// planes are (w + 1) / 2 x (h + 1) / 2, so odd sizes keep their last column and row; the host is
// told the length of the picture written here, not the player's buffer size.
void DecodeBridge(int port, const char* picture, int size, const void* frameInfo, void* user, int reserved) {
    auto* h = static_cast<HikPlayHandle*>(user);
    if (!h || !frameInfo) return;
    PLAYM4_FRAME_INFO info;
    std::memcpy(&info, frameInfo, sizeof info);
    if (info.nFrameRate <= 0 || info.nFrameRate > 60) info.nFrameRate = 25;
    if (info.nWidth <= 0 || info.nHeight <= 0) return;
    const int64_t luma = static_cast<int64_t>(info.nWidth) * info.nHeight;
    const int64_t chroma = static_cast<int64_t>((info.nWidth + 1) / 2) * ((info.nHeight + 1) / 2);
    const int64_t length = luma + 2 * chroma;
    // One byte more than the picture, as the buffer has always been sized for even pictures.
    const int64_t need = length + 1;
    if (need > INT_MAX || !picture || size < length) return;  // a picture shorter than its size says
    if (!h->i420Buffer || h->i420Size < need) {
        std::free(h->i420Buffer);
        h->i420Buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(need), 1));
        h->i420Size = h->i420Buffer ? static_cast<int32_t>(need) : 0;
        if (!h->i420Buffer) return;
    }
    const size_t y = static_cast<size_t>(luma), c = static_cast<size_t>(chroma);
    std::memcpy(h->i420Buffer, picture, y);
    std::memcpy(h->i420Buffer + y, picture + y + c, c);
    std::memcpy(h->i420Buffer + y + c, picture + y, c);
    if (DecodedFrameCallback callback = g_decodeCallback.load())
        callback(port, reinterpret_cast<const char*>(h->i420Buffer), static_cast<int>(length), &info, nullptr,
                 h->decodeUser.load(), reserved);
}

int IsSupported(int streamType) {
    return streamType >= STREAM_HIK_FIRST && streamType <= STREAM_HIK_LAST;
}

VplugHandle NewHandle(VplugWindow window, int fileMode, int playState, const VplugOpenOptions* options) {
    int port = -1;
    if (!PlayM4_GetPort(&port)) return VPLUG_INVALID_HANDLE;
    if (!PlayM4_SetStreamOpenMode(port, fileMode)) {
        PlayM4_FreePort(port);
        return VPLUG_INVALID_HANDLE;
    }
    auto* h = new (std::nothrow) HikPlayHandle;
    if (!h) {
        PlayM4_FreePort(port);
        return VPLUG_INVALID_HANDLE;
    }
    h->port = port;
    h->window = window;
    h->playState = playState;
    h->fileMode = fileMode;
    if (options && options->drawCallback && options->drawUser) {
        h->drawFn = options->drawCallback;
        h->drawUser = options->drawUser;
    }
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
    HikPlayHandle* h = Of(handle);
    if (!h || h->port < 0) return 0;
    h->decodeUser = user;
    g_decodeCallback = callback;
    return 1;
}

// Opens the player stream with the header, then runs the steps; a failed step closes it again,
// so that a later header tries anew.
template <class Steps>
bool OpenStream(HikPlayHandle* h, const char* header, int length, int bufferSize, Steps steps) {
    if (!PlayM4_OpenStream(h->port, header, length, bufferSize)) return false;
    if (!steps()) {
        PlayM4_CloseStream(h->port);
        return false;
    }
    h->streamOpened = 1;
    return true;
}

uint8_t InputDataBlocking(VplugHandle handle, VplugWindow window, int dataType, const char* data,
                          int length) {
    HikPlayHandle* h = Of(handle);
    // An empty block is refused at once rather than retried for ten seconds.
    if (!h || h->port < 0 || !data || !window || length <= 0) return 0;
    if (dataType == VPLUG_DATA_HEADER && !h->streamOpened) {
        const int bufferSize = h->fileMode == 1 ? kFileBufferSize : kLiveBufferSize;
        return OpenStream(h, data, length, bufferSize, [&] {
            if (h->drawFn && h->drawUser && !PlayM4_RegisterDrawFun(h->port, h->drawFn, h->drawUser))
                return false;
            return PlayM4_Play(h->port, window) != 0;
        });
    }
    if (PlayM4_InputData(h->port, data, length)) return 1;
    for (int retries = 0;; ++retries) {
        if (h->closing) return 1;
        if (retries >= kInputRetries || h->abort) {
            h->abort = 0;
            return 0;
        }
        ZVSleep(kRetrySleepMs);
        if (PlayM4_InputData(h->port, data, length)) return 1;
    }
}

uint8_t InputData(VplugHandle handle, int dataType, const char* data, int length, DecodedFrameCallback,
                  void*) {
    HikPlayHandle* h = Of(handle);
    if (!h || h->port < 0 || !data || length <= 0) return 0;
    if (dataType == VPLUG_DATA_HEADER && !h->streamOpened) {
        return OpenStream(h, data, length, kLiveBufferSize, [&] {
            if (PlayM4_SetDecCBStream(h->port, 1) && PlayM4_SetDecodeFrameType(h->port, 0) &&
                PlayM4_SetDecCallBackMend(h->port, DecodeBridge, h) && PlayM4_Play(h->port, PLAYM4_NO_WINDOW))
                return true;
            PlayM4_GetLastError(h->port);
            return false;
        });
    }
    return PlayM4_InputData(h->port, data, length) ? 1 : 0;
}

int Close(VplugHandle handle) {
    HikPlayHandle* h = Of(handle);
    if (!h) return 0;
    if (!PlayM4_Stop(h->port)) PlayM4_GetLastError(h->port);
    if (!PlayM4_CloseStream(h->port)) PlayM4_GetLastError(h->port);
    if (!PlayM4_FreePort(h->port)) PlayM4_GetLastError(h->port);
    std::free(h->i420Buffer);
    delete h;
    return 1;
}

// Writes the player's JPEG of the current picture to the path, under a temporary name beside it
// that takes the path's name once complete; 0 when any step fails, which leaves a file there as it
// was. A folder, FIFO or other file that is not a regular one, or a write-protected file, is
// refused.
int Snapshot(VplugHandle handle, const char* path) {
    HikPlayHandle* h = Of(handle);
    if (!h || h->port < 0 || !path) return 0;
    int width = 0, height = 0;
    PlayM4_GetPictureSize(h->port, &width, &height);
    const int64_t size = static_cast<int64_t>(width) * height * 3 / 2;
    if (size < 0 || size > INT_MAX) return 0;
    char* buffer = static_cast<char*>(std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1));
    if (!buffer) return 0;
    int jpegSize = 0;
    bool ok = PlayM4_GetJPEG(h->port, buffer, static_cast<int>(size), &jpegSize) && jpegSize > 0;
    if (ok) {
        media::TargetFile target;
        FILE* file = target.Begin(path) ? std::fopen(target.Path().c_str(), "wb") : nullptr;
        ok = file &&
             std::fwrite(buffer, 1, static_cast<size_t>(jpegSize), file) == static_cast<size_t>(jpegSize);
        if (file) ok = std::fclose(file) == 0 && ok;
        ok = ok && target.Commit();
    }
    std::free(buffer);
    return ok ? 1 : 0;
}

int StartTalk(const char* address, int port, const char* user, const char* password, int* outLogin) {
    int ignored = 0;
    if (!outLogin) outLogin = &ignored;
    if (!NET_DVR_Init()) {
        *outLogin = -1;
        return -1;
    }
    HCNET_DEVICE_INFO info{};
    const int login = NET_DVR_Login_V30(address, port, user, password, &info);
    NET_DVR_GetLastError();
    *outLogin = login;
    if (login == -1) return -1;
    const int talk = NET_DVR_StartVoiceCom_V30(login, kTalkChannel, 1, nullptr, nullptr);
    if (talk >= 0) {
        NET_DVR_SetVoiceComClientVolume(talk, kFullVolume);
    } else {
        // The client SDK never stops a start that failed: its login ends here.
        NET_DVR_Logout_V30(login);
        *outLogin = -1;
    }
    return talk;
}

int SetTalkVolume(int talk, int volume) {
    return NET_DVR_SetVoiceComClientVolume(talk, volume);
}

int StopTalk(int talk, int login) {
    NET_DVR_StopVoiceCom(talk);
    NET_DVR_Logout_V30(login);
    return 1;
}

int Pause(VplugHandle handle, int pause) {
    HikPlayHandle* h = Of(handle);
    if (!h) return 0;
    return PauseWithState(
        h->playState, pause, [h](int flag) { return PlayM4_Pause(h->port, flag); },
        [h] { return PlayM4_Play(h->port, h->window); });
}

int StepFrame(VplugHandle handle) {
    HikPlayHandle* h = Of(handle);
    return h ? StepWithState(h->playState, [h] { return PlayM4_OneByOne(h->port); }) : 0;
}

int ResumeNormal(VplugHandle handle) {
    HikPlayHandle* h = Of(handle);
    if (!h) return 0;
    return ResumeNormalWithState(
        h->playState, [h] { return PlayM4_ResetSourceBuffer(h->port) != 0; },
        [h](int flag) { return PlayM4_Pause(h->port, flag); },
        [h] { return PlayM4_Play(h->port, h->window); });
}

int GetPictureTime(VplugHandle handle, int* six) {
    HikPlayHandle* h = Of(handle);
    if (!h || !six) return 0;
    PLAYM4_SYSTEM_TIME t{};
    if (!PlayM4_GetSystemTime(h->port, &t)) return 0;
    const int values[6] = {t.dwYear, t.dwMon, t.dwDay, t.dwHour, t.dwMin, t.dwSec};
    std::memcpy(six, values, sizeof values);
    return 1;
}

int SetDisplayRegion(VplugHandle handle, int region, VplugRect* source, VplugWindow window, int enable) {
    HikPlayHandle* h = Of(handle);
    return h ? PlayM4_SetDisplayRegion(h->port, region, reinterpret_cast<const PLAYM4_RECT*>(source), window,
                                       enable)
             : 0;
}

int SetDecodeCallbackEx(VplugHandle handle, VplugFrameCallbackEx callback, void* user) {
    HikPlayHandle* h = Of(handle);
    return h ? PlayM4_SetDecCallBackExMend(h->port, callback, nullptr, 0, user) : 0;
}

int ResetBuffer(VplugHandle handle) {
    HikPlayHandle* h = Of(handle);
    if (!h) return 0;
    h->abort = 1;
    return PlayM4_ResetSourceBuffer(h->port) ? 1 : 0;
}

int MarkClosing(VplugHandle handle) {
    HikPlayHandle* h = Of(handle);
    if (!h) return 0;
    h->closing = 1;
    return 1;
}

}  // namespace

extern "C" int GetSDKInterface(DEVICE_SDK_INTERFACE* t) {
    if (!t) return 0;
    t->typeCode = kTypeCode;
    t->version = static_cast<intptr_t>(PlayM4_GetSdkVersion());
    t->IsSupported = IsSupported;
    t->OpenPlay = OpenPlay;
    t->OpenDecode = OpenDecode;
    t->SetDecodeCallback = SetDecodeCallback;
    t->InputDataBlocking = InputDataBlocking;
    t->InputData = InputData;
    t->Close = Close;
    t->Snapshot = Snapshot;
    t->SoundOn = OnPort<Of, PlayM4_PlaySoundShare>;
    t->SetVolume = OnPort<Of, PlayM4_SetVolume>;
    t->SoundOff = OnPort<Of, PlayM4_StopSoundShare>;
    t->StartTalk = StartTalk;
    t->SetTalkVolume = SetTalkVolume;
    t->StopTalk = StopTalk;
    t->Fast = OnPort<Of, PlayM4_Fast>;
    t->Slow = OnPort<Of, PlayM4_Slow>;
    t->Pause = Pause;
    t->StepFrame = StepFrame;
    t->ResumeNormal = ResumeNormal;
    t->GetPlayState = PlayStateOf<Of>;
    t->GetPictureTime = GetPictureTime;
    t->SetDisplayRegion = SetDisplayRegion;
    t->GetPictureSize = OnPort<Of, PlayM4_GetPictureSize>;
    t->SetColor = OnPort<Of, PlayM4_SetColor>;
    t->GetColor = OnPort<Of, PlayM4_GetColor>;
    t->SetDecodeCallbackEx = SetDecodeCallbackEx;
    t->RefreshPlay = OnPort<Of, PlayM4_RefreshPlayEx>;
    t->ResetBuffer = ResetBuffer;
    t->MarkClosing = MarkClosing;
    return 1;
}
