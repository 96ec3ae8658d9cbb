/*
 * Offers a C interface of numbered player ports on top of one shared zvkit::PlayerCore. Port state
 * lives in that core; this layer converts argument types and turns results into 0 or nonzero. A
 * PlayM4_ entry typically passes its name and printed arguments to Call first and goes on to the
 * core only when Call returns true, so a call that is made to fail leaves the port's playback
 * untouched. The usual order is to take a port, open a stream with its header, play, feed data,
 * then stop, close and free the port.
 */
#include "PlayCtrl.h"

#include "PlayerCore.h"
#include "VendorStreamHeader.h"

#include <type_traits>

using zvkit::Args;

namespace {

// Callbacks go to the core without a cast, so both function types must stay identical; a change on
// either side stops the build here.
static_assert(std::is_same_v<PLAYM4_DECODE_CALLBACK, zvkit::PictureCallback>, "decode callback");
static_assert(std::is_same_v<PLAYM4_DRAW_CALLBACK, zvkit::DrawCallback>, "draw callback");
// Frame information reaches callers through an untyped pointer, which the compiler can't check.
// Equal sizes reveal an added or removed field, but not two swapped fields of the same size, so
// keep the order in step by hand.
static_assert(sizeof(PLAYM4_FRAME_INFO) == sizeof(zvkit::PictureRecord), "frame information");
static_assert(sizeof(PLAYM4_SYSTEM_TIME) == sizeof(zvkit::PictureTime), "picture time");

constexpr uint32_t kVersion = 0x00010000;

// The first call builds the core, and C++ lets only one thread do so. The object is never deleted,
// so no destructor runs at process exit.
zvkit::PlayerCore& Core() {
    static zvkit::PlayerCore* core = new zvkit::PlayerCore;  // ports outlive late callers
    return *core;
}

// True means the entry may go on. Entries that have no port to name pass -1.
bool Call(int port, const char* name, const std::string& args) {
    return Core().Call(port, name, args);
}

}  // namespace

ZVKIT_TEST_EXPORTS(PlayCtrl, Core().Recorder())

extern "C" {

// Goes straight to the core without Call, unlike the PlayM4_ entries.
int PlayCtrlTest_Drain(int timeoutMs) {
    return Core().DrainAll(timeoutMs);
}

// The result of Call is dropped on purpose of the signature: the version is returned whatever Call
// says, as there is no error value to give instead.
uint32_t PlayM4_GetSdkVersion(void) {
    Call(-1, "PlayM4_GetSdkVersion", {});
    return kVersion;
}

// There is no port yet, hence -1. When Call returns false, the && stops before TakePort, so no
// port is used up and *port is not written.
int PlayM4_GetPort(int* port) {
    return Call(-1, "PlayM4_GetPort", {}) && Core().TakePort(port);
}

int PlayM4_FreePort(int port) {
    return Call(port, "PlayM4_FreePort", Args(port)) && Core().FreePort(port);
}

// Uses the recorder directly and ignores its result, so the stored error code is returned in any
// case.
uint32_t PlayM4_GetLastError(int port) {
    Core().Recorder().Call("PlayM4_GetLastError", Args(port));
    return static_cast<uint32_t>(Core().LastError(port));
}

int PlayM4_SetStreamOpenMode(int port, int mode) {
    return Call(port, "PlayM4_SetStreamOpenMode", Args(port, mode)) && Core().SetOpenMode(port, mode);
}

int PlayM4_OpenStream(int port, const char* header, int headerSize, int bufferSize) {
    if (!Call(port, "PlayM4_OpenStream", Args(port, headerSize, bufferSize))) return 0;
    VENDOR_STREAM_HEADER h;
    // h is filled only if the header is accepted, so it must not be read before this test. The
    // size must be positive before the cast below: -1 as size_t would become the largest possible
    // buffer size.
    if (!ReadVendorStreamHeader(header, headerSize, &h) || bufferSize <= 0)
        return Core().Refuse(port, zvkit::PLAYER_ERR_ARGUMENT);
    // Of the header, only the frame rate is passed on to the core.
    return Core().OpenStream(port, static_cast<size_t>(bufferSize), h.frameRate);
}

int PlayM4_CloseStream(int port) {
    return Call(port, "PlayM4_CloseStream", Args(port)) && Core().CloseStream(port);
}

int PlayM4_RegisterDrawFun(int port, PLAYM4_DRAW_CALLBACK callback, void* user) {
    return Call(port, "PlayM4_RegisterDrawFun", Args(port)) && Core().SetDraw(port, callback, user);
}

int PlayM4_Play(int port, PLAYM4_HWND window) {
    return Call(port, "PlayM4_Play", Args(port, window)) && Core().Play(port, window);
}

int PlayM4_Stop(int port) {
    return Call(port, "PlayM4_Stop", Args(port)) && Core().Stop(port);
}

int PlayM4_InputData(int port, const char* data, int length) {
    return Call(port, "PlayM4_InputData", Args(port, length)) && Core().Input(port, data, length);
}

// The stream choice is handed over as a named setting; its range is not checked here.
int PlayM4_SetDecCBStream(int port, int stream) {
    return Call(port, "PlayM4_SetDecCBStream", Args(port, stream)) &&
           Core().Setting(port, "decodeStream", stream);
}

int PlayM4_SetDecodeFrameType(int port, int type) {
    return Call(port, "PlayM4_SetDecodeFrameType", Args(port, type)) &&
           Core().Setting(port, "frameType", type);
}

// Shares SetCallback with the Ex variant; the last argument, false here and true there, tells the
// core which of the two was used.
int PlayM4_SetDecCallBackMend(int port, PLAYM4_DECODE_CALLBACK callback, void* user) {
    return Call(port, "PlayM4_SetDecCallBackMend", Args(port, user)) &&
           Core().SetCallback(port, callback, user, false);
}

int PlayM4_SetDecCallBackExMend(int port, PLAYM4_DECODE_CALLBACK callback, char* buffer, int size,
                                void* user) {
    // buffer and size appear only in the recorded call and are not given to the core. The cast
    // passes the buffer as a plain address instead of as characters.
    return Call(port, "PlayM4_SetDecCallBackExMend", Args(port, static_cast<const void*>(buffer), size, user)) &&
           Core().SetCallback(port, callback, user, true);
}

int PlayM4_PlaySoundShare(int port) {
    return Call(port, "PlayM4_PlaySoundShare", Args(port)) && Core().Sound(port, true);
}

int PlayM4_StopSoundShare(int port) {
    return Call(port, "PlayM4_StopSoundShare", Args(port)) && Core().Sound(port, false);
}

int PlayM4_SetVolume(int port, int volume) {
    return Call(port, "PlayM4_SetVolume", Args(port, volume)) && Core().SetVolume(port, volume);
}

// Fast and Slow are one core operation with a step of 1 or -1; no speed limit is applied at this
// level.
int PlayM4_Fast(int port) {
    return Call(port, "PlayM4_Fast", Args(port)) && Core().ChangeSpeed(port, 1);
}

int PlayM4_Slow(int port) {
    return Call(port, "PlayM4_Slow", Args(port)) && Core().ChangeSpeed(port, -1);
}

int PlayM4_Pause(int port, int pause) {
    // Any nonzero value pauses and 0 resumes, while the recorded call keeps the number as it was
    // given.
    return Call(port, "PlayM4_Pause", Args(port, pause)) && Core().Pause(port, pause != 0);
}

int PlayM4_OneByOne(int port) {
    return Call(port, "PlayM4_OneByOne", Args(port)) && Core().Step(port);
}

int PlayM4_ResetSourceBuffer(int port) {
    return Call(port, "PlayM4_ResetSourceBuffer", Args(port)) && Core().ResetSource(port);
}

int PlayM4_GetSystemTime(int port, PLAYM4_SYSTEM_TIME* time) {
    zvkit::PictureTime t{};
    // A null time is passed on as a null pointer for the core to refuse. The copy below writes
    // through time without a test of its own, so it depends on that refusal.
    if (!Call(port, "PlayM4_GetSystemTime", Args(port)) || !Core().GetPictureTime(port, time ? &t : nullptr))
        return 0;
    *time = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond};
    return 1;
}

int PlayM4_GetPictureSize(int port, int* width, int* height) {
    return Call(port, "PlayM4_GetPictureSize", Args(port)) && Core().PictureSize(port, width, height);
}

int PlayM4_SetDisplayRegion(int port, int region, const PLAYM4_RECT* source, PLAYM4_HWND window, int enable) {
    if (!Call(port, "PlayM4_SetDisplayRegion", Args(port, region, source, window, enable))) return 0;
    zvkit::RenderRect rect{};
    // A null source stays null in the call below, so the core can tell a missing rectangle from
    // one of 0, 0, 0, 0. The copy is a local variable, so its address is good only during the
    // call.
    if (source) rect = {source->left, source->top, source->right, source->bottom};
    return Core().SetRegion(port, region, source ? &rect : nullptr, window, enable != 0);
}

int PlayM4_RefreshPlayEx(int port, int region) {
    return Call(port, "PlayM4_RefreshPlayEx", Args(port, region)) && Core().Region(port, region);
}

int PlayM4_SetColor(int port, int region, int brightness, int contrast, int saturation, int hue) {
    // The order brightness, contrast, saturation, hue is shared with PlayM4_GetColor; change both
    // arrays together, or values read back land in the wrong outputs.
    const int values[4] = {brightness, contrast, saturation, hue};
    return Call(port, "PlayM4_SetColor", Args(port, region, brightness, contrast, saturation, hue)) &&
           Core().SetColor(port, region, values);
}

int PlayM4_GetColor(int port, int region, int* brightness, int* contrast, int* saturation, int* hue) {
    int* values[4] = {brightness, contrast, saturation, hue};
    return Call(port, "PlayM4_GetColor", Args(port, region)) && Core().GetColor(port, region, values);
}

// Only the capacity is recorded; the buffer and the size output go to the core as they came,
// without a null check here.
int PlayM4_GetJPEG(int port, char* buffer, int size, int* jpegSize) {
    return Call(port, "PlayM4_GetJPEG", Args(port, size)) &&
           Core().SnapshotJpeg(port, buffer, size, jpegSize);
}

}  // extern "C"
