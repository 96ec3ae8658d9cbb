#pragma once
// Stand-in for the camera maker's player library. Ports decode an H.264 elementary stream with
// libavcodec on a thread each, draw every picture into the window of PlayM4_Play (scaled to its
// client area) and into each display region's window, and hand YV12 pictures to the decode
// callbacks.
// A stream opens with the stand-ins' 40-byte stream header (VendorStreamHeader.h), whose frame
// rate the pictures report. Results are nonzero on success; PlayM4_GetLastError tells why a
// call failed (PLAYCTRL_ERR_*).
#include <stdint.h>

#define PLAYM4_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PLAYCTRL_OK = 0,
    PLAYCTRL_ERR_ARGUMENT = 1,
    PLAYCTRL_ERR_ORDER = 2,  // no stream open, or one open already
    PLAYCTRL_ERR_PORT = 3,
    PLAYCTRL_ERR_FULL = 4,  // the input buffer is full: try the block again later
    PLAYCTRL_ERR_NO_PICTURE = 5,
    PLAYCTRL_ERR_DECODER = 6,
    PLAYCTRL_ERR_FILE = 7,
    PLAYCTRL_ERR_BUFFER = 8,
    PLAYCTRL_ERR_INJECTED = 99,  // a failure a test asked for
};

enum { PLAYM4_STREAM_LIVE = 0, PLAYM4_STREAM_FILE = 1 };

typedef void* PLAYM4_HWND;
#define PLAYM4_NO_WINDOW ((PLAYM4_HWND)(intptr_t)-1)

// Handed with every picture.
typedef struct PLAYM4_FRAME_INFO {
    int32_t nWidth;
    int32_t nHeight;
    int32_t nStamp;  // milliseconds from the stream's start
    int32_t nType;   // PLAYM4_PICTURE_YV12
    int32_t nFrameRate;
} PLAYM4_FRAME_INFO;
enum { PLAYM4_PICTURE_YV12 = 3 };

typedef struct PLAYM4_SYSTEM_TIME {
    int32_t dwYear;
    int32_t dwMon;
    int32_t dwDay;
    int32_t dwHour;
    int32_t dwMin;
    int32_t dwSec;
    int32_t dwMs;
} PLAYM4_SYSTEM_TIME;

typedef struct PLAYM4_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} PLAYM4_RECT;

// frameInfo points to a PLAYM4_FRAME_INFO; the picture is YV12 (Y, V, U). Called on the port's
// decoding thread.
typedef void (*PLAYM4_DECODE_CALLBACK)(int port, const char* picture, int size, const void* frameInfo,
                                       void* user, int reserved);
// port: the port number in a pointer-sized argument; dc: the play window's, the picture just drawn
// on it. Not called for a picture that was not drawn (no window, or one hidden or gone).
typedef void (*PLAYM4_DRAW_CALLBACK)(void* port, void* dc, void* user);

PLAYM4_API uint32_t PlayM4_GetSdkVersion(void);
PLAYM4_API int PlayM4_GetPort(int* port);
PLAYM4_API int PlayM4_FreePort(int port);
PLAYM4_API uint32_t PlayM4_GetLastError(int port);
PLAYM4_API int PlayM4_SetStreamOpenMode(int port, int mode);
// header: the 40-byte stream header; bufferSize: bytes the input buffer holds.
PLAYM4_API int PlayM4_OpenStream(int port, const char* header, int headerSize, int bufferSize);
PLAYM4_API int PlayM4_CloseStream(int port);
PLAYM4_API int PlayM4_RegisterDrawFun(int port, PLAYM4_DRAW_CALLBACK callback, void* user);
// window PLAYM4_NO_WINDOW (or null): decode for the callbacks only.
PLAYM4_API int PlayM4_Play(int port, PLAYM4_HWND window);
PLAYM4_API int PlayM4_Stop(int port);
// False with PLAYCTRL_ERR_FULL while the input buffer is full.
PLAYM4_API int PlayM4_InputData(int port, const char* data, int length);
PLAYM4_API int PlayM4_SetDecCBStream(int port, int stream);
PLAYM4_API int PlayM4_SetDecodeFrameType(int port, int type);
PLAYM4_API int PlayM4_SetDecCallBackMend(int port, PLAYM4_DECODE_CALLBACK callback, void* user);
PLAYM4_API int PlayM4_SetDecCallBackExMend(int port, PLAYM4_DECODE_CALLBACK callback, char* buffer, int size,
                                           void* user);
PLAYM4_API int PlayM4_PlaySoundShare(int port);
PLAYM4_API int PlayM4_StopSoundShare(int port);
PLAYM4_API int PlayM4_SetVolume(int port, int volume);
PLAYM4_API int PlayM4_Fast(int port);
PLAYM4_API int PlayM4_Slow(int port);
PLAYM4_API int PlayM4_Pause(int port, int pause);
PLAYM4_API int PlayM4_OneByOne(int port);
PLAYM4_API int PlayM4_ResetSourceBuffer(int port);
PLAYM4_API int PlayM4_GetSystemTime(int port, PLAYM4_SYSTEM_TIME* time);
PLAYM4_API int PlayM4_GetPictureSize(int port, int* width, int* height);
// Regions 0 to 15: the source rectangle (picture pixels) of every picture drawn into the window.
PLAYM4_API int PlayM4_SetDisplayRegion(int port, int region, const PLAYM4_RECT* source, PLAYM4_HWND window,
                                       int enable);
PLAYM4_API int PlayM4_RefreshPlayEx(int port, int region);
PLAYM4_API int PlayM4_SetColor(int port, int region, int brightness, int contrast, int saturation, int hue);
PLAYM4_API int PlayM4_GetColor(int port, int region, int* brightness, int* contrast, int* saturation,
                               int* hue);
// The current picture as JPEG bytes; *jpegSize receives their number.
PLAYM4_API int PlayM4_GetJPEG(int port, char* buffer, int size, int* jpegSize);

// Test controls: recorded calls ("name(args)" lines), injected failures, settings
// ("inputDepth": full at that many queued blocks; "frameRate": reported instead of the
// stream's; "baseTime": epoch seconds of the first picture), and draining every playing port.
PLAYM4_API int PlayCtrlTest_Calls(char* out, int size);
PLAYM4_API void PlayCtrlTest_Reset(void);
PLAYM4_API void PlayCtrlTest_Fail(const char* name, int count);
PLAYM4_API void PlayCtrlTest_Set(const char* key, int64_t value);
PLAYM4_API void PlayCtrlTest_SetText(const char* key, const char* value);
PLAYM4_API int PlayCtrlTest_Drain(int timeoutMs);

#ifdef __cplusplus
}  // extern "C"
#endif
