// Vplug_Render and Vplug_Cam: the device plug-ins over the platform maker's own players, which
// share the X_* interface. One source body, built twice: VPLUG_X_RENDER (Ravenplay, the
// augmented-reality streams and the player's audio) or VPLUG_X_CAM (Lumaplay, the maker's camera
// streams and voice talk through Camlink). The player id is the play handle; there is no
// per-handle record.
#include "Lumaplay.h"
#include "VplugInterface.h"
#include "ZVOSUtil.h"

#if defined(VPLUG_X_CAM)
#include "Camlink.h"

#include <mutex>
#endif

#include <atomic>
#include <cstring>
#include <type_traits>

#if defined(VPLUG_X_RENDER) == defined(VPLUG_X_CAM)
#error "build with exactly one of VPLUG_X_RENDER and VPLUG_X_CAM"
#endif

extern "C" VPLUG_EXPORT int GetSDKInterface(DEVICE_SDK_INTERFACE* table);

namespace {

static_assert(std::is_same_v<VplugFrameCallbackEx, X_DecCallBack>, "the Ex callback goes to the player");
static_assert(std::is_same_v<VplugDrawCallback, X_DrawCallBack>, "the draw callback goes to the player");
static_assert(std::is_same_v<VplugARParamCallback, X_ARParamCallBack>, "AR parameter callback");
static_assert(std::is_same_v<VplugARLabelCallback, X_ARLableExCallBack>, "AR label callback");
static_assert(std::is_same_v<VplugCaptureCallback, X_AudioCaptureCallBack>, "capture callback");
static_assert(sizeof(VplugRect) == sizeof(X_RECT), "rectangle");
static_assert(sizeof(X_AUDIO_FORMAT) == 5 * sizeof(int), "the audio format is five words");

#if defined(VPLUG_X_RENDER)
constexpr int kTypeCode = 22;
#else
constexpr int kTypeCode = 14;
#endif
constexpr uint8_t kOpenCodec = X_CODEC_H264;
constexpr int kOpenMode = 1;
constexpr int kInputRetries = 1000;
constexpr int kRetrySleepMs = 10;

// One slot for the whole library: the last SetDecodeCallback wins for every handle.
std::atomic<DecodedFrameCallback> g_decodeCallback{nullptr};

bool Valid(VplugHandle handle) {
    return handle != VPLUG_INVALID_HANDLE;
}

int Id(VplugHandle handle) {
    return static_cast<int>(handle);
}

// The player's decode callback: the user value is the one SetDecodeCallback gave the player.
void DecodeBridge(int id, const char* picture, int size, const void* frameInfo, void* user, int reserved) {
    DecodedFrameCallback callback = g_decodeCallback.load();
    if (!callback || !frameInfo) return;
    X_FRAME_INFO info;
    std::memcpy(&info, frameInfo, sizeof info);
    if (info.frameRate <= 0 || info.frameRate > 60) info.frameRate = 25;
    callback(id, picture, size, &info, nullptr, user, reserved);
}

// The maker's stream kinds besides those StreamTypeCode names.
constexpr int kMakerCameraEarly = 1024;
constexpr int kMakerAugmented = 4108;

int IsSupported(int streamType) {
#if defined(VPLUG_X_RENDER)
    return streamType == STREAM_TALK_AUDIO || streamType == kMakerAugmented;
#else
    return streamType == STREAM_H264 || streamType == kMakerCameraEarly || streamType == STREAM_MAKER_DECODE ||
           streamType == STREAM_MAKER_CAMERA;
#endif
}

VplugHandle OpenPlay(VplugWindow window, const VplugOpenOptions* options) {
    const int id = X_VideoOpen(kOpenCodec, window, kOpenMode);
    if (id == -1) return VPLUG_INVALID_HANDLE;
    if (options) X_SetDrawFun(id, options->drawCallback, options->drawUser);
    return id;
}

VplugHandle OpenDecode() {
    const int id = X_VideoOpen(kOpenCodec, nullptr, kOpenMode);
    return id == -1 ? VPLUG_INVALID_HANDLE : id;
}

int SetDecodeCallback(VplugHandle handle, DecodedFrameCallback callback, void* user) {
    if (!Valid(handle)) return 0;
    g_decodeCallback = callback;
    return X_SetDecCallBack(Id(handle), DecodeBridge, user) ? 1 : 0;
}

uint8_t InputData(VplugHandle handle, int, const char* data, int length, DecodedFrameCallback, void*) {
    if (!Valid(handle) || !data) return 0;
    return X_VideoInputData(Id(handle), data, length) >= 0 ? 1 : 0;
}

// Cannot be interrupted: a full player holds the stream thread for up to about ten seconds.
uint8_t InputDataBlocking(VplugHandle handle, VplugWindow, int, const char* data, int length) {
    if (!Valid(handle) || !data) return 0;
    if (X_VideoInputData(Id(handle), data, length) >= 0) return 1;
    for (int retry = 0; retry < kInputRetries; ++retry) {
        ZVSleep(kRetrySleepMs);
        if (X_VideoInputData(Id(handle), data, length) >= 0) return 1;
    }
    return 0;
}

int Close(VplugHandle handle) {
    if (!Valid(handle)) return 0;
    X_VideoClose(Id(handle));
    return 1;
}

int Snapshot(VplugHandle handle, const char* path) {
    if (!Valid(handle) || !path) return 0;
    return X_Snapshot(Id(handle), path);
}

int SoundOn(VplugHandle handle) {
    return Valid(handle) ? X_VideoCtrl(Id(handle), 1) : 0;
}

int SoundOff(VplugHandle handle) {
    return Valid(handle) ? X_VideoCtrl(Id(handle), 0) : 0;
}

int Fast(VplugHandle handle) {
    return Valid(handle) ? X_Fast(Id(handle)) : 0;
}

int Slow(VplugHandle handle) {
    if (!Valid(handle)) return 0;
    const int slowed = X_Slow(Id(handle));
    const int playing = X_Play(Id(handle));
    return slowed && playing ? 1 : 0;
}

int Pause(VplugHandle handle, int pause) {
    if (!Valid(handle)) return 0;
    return pause ? X_Pause(Id(handle)) : X_Play(Id(handle));
}

// StepFrame and ResumeNormal: the player has no single-step; both resume playing.
int Play(VplugHandle handle) {
    return Valid(handle) ? X_Play(Id(handle)) : 0;
}

int SetDisplayRegion(VplugHandle handle, int region, VplugRect* source, VplugWindow window, int enable) {
    if (!Valid(handle)) return 0;
    return X_SetDisplayRegion(Id(handle), region, reinterpret_cast<X_RECT*>(source), window, enable);
}

int GetPictureSize(VplugHandle handle, int* width, int* height) {
    return Valid(handle) ? X_GetVideoSize(Id(handle), width, height) : 0;
}

int SetColor(VplugHandle handle, int region, int brightness, int contrast, int saturation, int hue) {
    return Valid(handle) ? X_SetColor(Id(handle), region, brightness, contrast, saturation, hue) : 0;
}

int GetColor(VplugHandle handle, int region, int* brightness, int* contrast, int* saturation, int* hue) {
    return Valid(handle) ? X_GetColor(Id(handle), region, brightness, contrast, saturation, hue) : 0;
}

int SetDecodeCallbackEx(VplugHandle handle, VplugFrameCallbackEx callback, void* user) {
    return Valid(handle) && X_SetVisibleDecCallBack(Id(handle), callback, user) ? 1 : 0;
}

int SetARParamCallback(VplugHandle handle, VplugARParamCallback callback, void* user) {
    return Valid(handle) && X_SetARParamCallBack(Id(handle), callback, user) ? 1 : 0;
}

int SetARLabelCallback(VplugHandle handle, VplugARLabelCallback callback, void* user) {
    return Valid(handle) && X_SetARLableExCallBack(Id(handle), callback, user) ? 1 : 0;
}

int GetFreeARId(VplugHandle handle, int* id) {
    return Valid(handle) && X_GetFreeID(Id(handle), id) ? 1 : 0;
}

int ConvertXY(VplugHandle handle, int x, int y, int* outX, int* outY) {
    return Valid(handle) && X_XYConversion(Id(handle), x, y, outX, outY) ? 1 : 0;
}

int EnableAR(VplugHandle handle, int enable) {
    return Valid(handle) && X_EnableAR(Id(handle), enable) ? 1 : 0;
}

int QueryARLabel(VplugHandle handle, void* labels, int* count) {
    return Valid(handle) && X_LableEx_Query(Id(handle), labels, count) ? 1 : 0;
}

#if defined(VPLUG_X_RENDER)

X_AUDIO_FORMAT FormatOf(int value1, int value2, int value3, int value4, int value5) {
    const int words[5] = {value1, value2, value3, value4, value5};
    X_AUDIO_FORMAT format;
    std::memcpy(&format, words, sizeof format);
    return format;
}

// The caller's format is not forwarded: the player captures in its own format.
int AudioCaptureOpen(int, int, int, int, int, VplugCaptureCallback callback, void* user) {
    return X_AudioCaptureOpen(X_AUDIO_FORMAT{}, callback, user);
}

int AudioCaptureClose(int port) {
    return X_AudioCaptureClose(port);
}

int AudioSetVolume(int port, int volume) {
    return X_SetVolume(port, volume);
}

int AudioOpen(int value1, int value2, int value3, int value4, int value5) {
    return X_AudioOpen(FormatOf(value1, value2, value3, value4, value5));
}

int AudioInputData(int port, const char* data, int length) {
    return X_AudioInputData(port, data, length);
}

int AudioClose(int port) {
    return X_AudioClose(port);
}

#else

constexpr size_t kDeviceInfoSize = 288;
static_assert(sizeof(NET_DEVICE_INFO) == kDeviceInfoSize, "device information record");

std::once_flag g_camlinkInit;

void IgnoreDeviceMessage(int32_t, NET_DEVICE_MSG, void*) {}
void IgnoreSessionStatus(int32_t, uint32_t, uint32_t, void*) {}

// Copies at most size - 1 bytes and always terminates.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
    if (!text) return;
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

int StartTalk(const char* address, int port, const char* user, const char* password, int* outLogin) {
    int ignored = 0;
    if (!outLogin) outLogin = &ignored;
    std::call_once(g_camlinkInit, [] { NET_Init(nullptr); });
    NET_DEVICE_LOGIN_INFO login{};
    CopyField(login.address, address);
    login.port = static_cast<uint16_t>(port);
    CopyField(login.user, user);
    CopyField(login.password, password);
    NET_DEVICE_INFO info{};
    const int handle = NET_Login(login, &info, IgnoreDeviceMessage, nullptr, IgnoreSessionStatus, nullptr);
    *outLogin = handle;
    if (handle == -1) return -1;
    if (NET_StartTalk(handle) != -1) return handle;
    // The client SDK never stops a start that failed: its login ends here.
    NET_LogOut(handle);
    *outLogin = -1;
    return -1;
}

int StopTalk(int talk, int login) {
    NET_StopTalk(talk);
    NET_LogOut(login);
    return 1;
}

#endif

}  // namespace

extern "C" int GetSDKInterface(DEVICE_SDK_INTERFACE* t) {
    if (!t) return 0;
    t->typeCode = kTypeCode;
    t->IsSupported = IsSupported;
    t->OpenPlay = OpenPlay;
    t->OpenDecode = OpenDecode;
    t->SetDecodeCallback = SetDecodeCallback;
    t->InputDataBlocking = InputDataBlocking;
    t->InputData = InputData;
    t->Close = Close;
    t->Snapshot = Snapshot;
    t->SoundOn = SoundOn;
    t->SoundOff = SoundOff;
    t->Fast = Fast;
    t->Slow = Slow;
    t->Pause = Pause;
    t->StepFrame = Play;
    t->ResumeNormal = Play;
    t->SetDisplayRegion = SetDisplayRegion;
    t->GetPictureSize = GetPictureSize;
    t->SetColor = SetColor;
    t->GetColor = GetColor;
    t->SetDecodeCallbackEx = SetDecodeCallbackEx;
    t->SetARParamCallback = SetARParamCallback;
    t->SetARLabelCallback = SetARLabelCallback;
    t->GetFreeARId = GetFreeARId;
    t->ConvertXY = ConvertXY;
    t->EnableAR = EnableAR;
    t->QueryARLabel = QueryARLabel;
#if defined(VPLUG_X_RENDER)
    t->AudioCaptureOpen = AudioCaptureOpen;
    t->AudioCaptureClose = AudioCaptureClose;
    t->AudioSetVolume = AudioSetVolume;
    t->AudioOpen = AudioOpen;
    t->AudioInputData = AudioInputData;
    t->AudioClose = AudioClose;
#else
    t->StartTalk = StartTalk;
    t->StopTalk = StopTalk;
#endif
    return 1;
}
