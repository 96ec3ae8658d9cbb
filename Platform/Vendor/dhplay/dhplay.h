#pragma once
// Stand-in for the second camera maker's player library. Ports decode an H.264 elementary
// stream with libavcodec on a thread each, draw every picture into the window of DHP_Play
// (scaled to its client area) and into each display region's window, and hand YV12 pictures to
// the decode callbacks. Streams open without a header. Results are nonzero on success; DHP_GetLastError
// (ordinal 37) tells why a call failed (DHPLAY_ERR_*).
//
// The library is imported by ordinal: DHPLAY_ORDINALS lists every entry as (ordinal, exported
// name), and DHPLAY_ORDINAL(name) gives an entry's ordinal.
#include <stdint.h>

#define DHPLAY_API __attribute__((visibility("default")))

#define DHPLAY_ORDINALS(X)               \
    X(5, DHP_Play)                       \
    X(6, DHP_Stop)                       \
    X(7, DHP_Pause)                      \
    X(8, DHP_Fast)                       \
    X(9, DHP_Slow)                       \
    X(10, DHP_OneByOne)                  \
    X(14, DHP_SetVolume)                 \
    X(17, DHP_OpenStream)                \
    X(18, DHP_InputData)                 \
    X(19, DHP_CloseStream)               \
    X(34, DHP_SetStreamOpenMode)         \
    X(37, DHP_GetLastError)              \
    X(40, DHP_GetPictureSize)            \
    X(42, DHP_PlaySound)                 \
    X(43, DHP_StopSound)                 \
    X(49, DHP_GetSourceBufferRemain)     \
    X(50, DHP_ResetSourceBuffer)         \
    X(69, DHP_SetDecodeStream)           \
    X(70, DHP_SetDisplayRegion)          \
    X(79, DHP_RegisterDrawFun)           \
    X(82, DHP_ResetBuffer)               \
    X(83, DHP_GetBufferValue)            \
    X(88, DHP_SetColor)                  \
    X(89, DHP_GetColor)                  \
    X(101, DHP_QueryInfo)                \
    X(109, DHP_SetDecodeCallBack)        \
    X(111, DHP_GetFreePort)              \
    X(112, DHP_ReleasePort)              \
    X(116, DHP_CatchPicture)             \
    X(118, DHP_SetVisibleDecodeCallBack) \
    X(127, DHP_StartDataRecord)          \
    X(128, DHP_StopDataRecord)

#define DHPLAY_ORDINAL_ENUM(ordinal, name) name##_ORDINAL = ordinal,
enum DhplayOrdinal { DHPLAY_ORDINALS(DHPLAY_ORDINAL_ENUM) };
#undef DHPLAY_ORDINAL_ENUM
#define DHPLAY_ORDINAL(name) name##_ORDINAL

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DHPLAY_OK = 0,
    DHPLAY_ERR_ARGUMENT = 1,
    DHPLAY_ERR_ORDER = 2,  // no stream open, or one open already
    DHPLAY_ERR_PORT = 3,
    DHPLAY_ERR_FULL = 4,  // the input buffer is full: try the block again later
    DHPLAY_ERR_NO_PICTURE = 5,
    DHPLAY_ERR_DECODER = 6,
    DHPLAY_ERR_FILE = 7,
    DHPLAY_ERR_BUFFER = 8,
    DHPLAY_ERR_INJECTED = 99,  // a failure a test asked for
};

enum { DHPLAY_STREAM_LIVE = 0, DHPLAY_STREAM_FILE = 1 };
enum { DHPLAY_QUERY_PICTURE_TIME = 1 };  // six ints: year, month, day, hour, minute, second
enum { DHPLAY_BUFFER_DECODED = 3 };      // the player buffer of DHP_ResetBuffer / DHP_GetBufferValue
enum { DHPLAY_PICTURE_JPEG = 1 };
enum { DHPLAY_RECORD_RAW = 0 };  // the record file holds the stream's data as it came, without headers

typedef void* DHPLAY_HWND;
#define DHPLAY_NO_WINDOW ((DHPLAY_HWND)(intptr_t)-1)

typedef struct DHPLAY_FRAME_INFO {
    int32_t nWidth;
    int32_t nHeight;
    int32_t nStamp;  // milliseconds from the stream's start
    int32_t nType;   // DHPLAY_PICTURE_YV12
    int32_t nFrameRate;
} DHPLAY_FRAME_INFO;
enum { DHPLAY_PICTURE_YV12 = 3 };

typedef struct DHPLAY_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} DHPLAY_RECT;

// frameInfo points to a DHPLAY_FRAME_INFO; the picture is YV12 (Y, V, U). Called on the port's
// decoding thread.
typedef void (*DHPLAY_DECODE_CALLBACK)(int port, const char* picture, int size, const void* frameInfo,
                                       void* user, int reserved);
// port: the port number in a pointer-sized argument; dc: the play window's, the picture just drawn
// on it. Not called for a picture that was not drawn (no window, or one hidden or gone).
typedef void (*DHPLAY_DRAW_CALLBACK)(void* port, void* dc, void* user);

DHPLAY_API int DHP_GetFreePort(int* port);
DHPLAY_API int DHP_ReleasePort(int port);
DHPLAY_API uint32_t DHP_GetLastError(int port);
DHPLAY_API int DHP_SetStreamOpenMode(int port, int mode);
// No header is needed: header may be null with headerSize 0.
DHPLAY_API int DHP_OpenStream(int port, const char* header, int headerSize, int bufferSize);
DHPLAY_API int DHP_CloseStream(int port);
DHPLAY_API int DHP_RegisterDrawFun(int port, DHPLAY_DRAW_CALLBACK callback, void* user);
// window DHPLAY_NO_WINDOW (or null): decode for the callbacks only.
DHPLAY_API int DHP_Play(int port, DHPLAY_HWND window);
DHPLAY_API int DHP_Stop(int port);
// False with DHPLAY_ERR_FULL while the input buffer is full.
DHPLAY_API int DHP_InputData(int port, const char* data, int length);
DHPLAY_API int DHP_SetDecodeStream(int port, int stream);
DHPLAY_API int DHP_SetDecodeCallBack(int port, DHPLAY_DECODE_CALLBACK callback, void* user);
DHPLAY_API int DHP_SetVisibleDecodeCallBack(int port, DHPLAY_DECODE_CALLBACK callback, void* user);
// DHPLAY_QUERY_PICTURE_TIME fills 24 bytes; *returned receives the length written.
DHPLAY_API int DHP_QueryInfo(int port, int command, char* buffer, int length, int* returned);
DHPLAY_API int DHP_ResetSourceBuffer(int port);
DHPLAY_API int DHP_ResetBuffer(int port, int buffer);
// Bytes waiting in the input buffer; -1 for an unknown port.
DHPLAY_API int DHP_GetSourceBufferRemain(int port);
// Pictures waiting in the player buffer (pictures are handed out at once here: 0); -1 on error.
DHPLAY_API int DHP_GetBufferValue(int port, int buffer);
DHPLAY_API int DHP_PlaySound(int port);
DHPLAY_API int DHP_StopSound(int port);
DHPLAY_API int DHP_SetVolume(int port, int volume);
DHPLAY_API int DHP_CatchPicture(int port, const char* path, int format);
DHPLAY_API int DHP_Fast(int port);
DHPLAY_API int DHP_Slow(int port);
DHPLAY_API int DHP_Pause(int port, int pause);
DHPLAY_API int DHP_OneByOne(int port);
// Regions 0 to 15: the source rectangle (picture pixels) of every picture drawn into the window.
DHPLAY_API int DHP_SetDisplayRegion(int port, int region, const DHPLAY_RECT* source, DHPLAY_HWND window,
                                    int enable);
DHPLAY_API int DHP_SetColor(int port, int region, int brightness, int contrast, int saturation, int hue);
DHPLAY_API int DHP_GetColor(int port, int region, int* brightness, int* contrast, int* saturation, int* hue);
DHPLAY_API int DHP_GetPictureSize(int port, int* width, int* height);
// Records every block the port takes from now on into the file (created anew); the stream
// header blocks are left out, so a stream of H.264 makes a raw H.264 file. One record per port;
// it ends with DHP_StopDataRecord, DHP_CloseStream or DHP_ReleasePort.
DHPLAY_API int DHP_StartDataRecord(int port, const char* path, int fileType, int reserved);
DHPLAY_API int DHP_StopDataRecord(int port);

// Test controls, as PlayCtrl's: recorded calls, injected failures, settings ("inputDepth",
// "frameRate", "baseTime") and draining every playing port.
DHPLAY_API int DhplayTest_Calls(char* out, int size);
DHPLAY_API void DhplayTest_Reset(void);
DHPLAY_API void DhplayTest_Fail(const char* name, int count);
DHPLAY_API void DhplayTest_Set(const char* key, int64_t value);
DHPLAY_API void DhplayTest_SetText(const char* key, const char* value);
DHPLAY_API int DhplayTest_Drain(int timeoutMs);

#ifdef __cplusplus
}  // extern "C"
#endif
