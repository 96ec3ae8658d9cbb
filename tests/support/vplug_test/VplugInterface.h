/*
 * Binary contract between a player host and a device decoder plug-in. The host passes a table to
 * GetSDKInterface, asks IsSupported about a stream type, then opens a player whose handle the
 * later calls carry. Stream data goes in with its header first, and pictures come back through the
 * callbacks until Close. The layout is shared memory between separately built modules, so the
 * order and width of the entries are fixed.
 */
#pragma once
// The device plug-in function table as a plug-in fills it in GetSDKInterface: 49 entries of
// pointer width, the type code and version first, then the entry points in their fixed order.
// An entry left 0 is never called.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* VPLUG_HWND;

// Frame information handed with every decoded picture.
typedef struct VplugFrameInfo {
    int32_t iWidth;
    int32_t iHeight;
    int32_t iType;  // VPLUG_FRAME_YV12
    int32_t iFrameRate;
    // The test plug-in derives it as iFrameNum * 1000 / iFrameRate: picture 50 at 25 per second
    // gets 2000. A rate of 0 gives 0.
    int32_t iTimeStamp;  // milliseconds, from the stream
    int32_t iFrameNum;   // pictures decoded before this one on the handle
} VplugFrameInfo;
enum { VPLUG_FRAME_YV12 = 3 };

// Input data types.
enum { VPLUG_DATA_HEADER = 64, VPLUG_DATA_VIDEO = 1, VPLUG_DATA_AUDIO = 2 };

// Play states of GetPlayState.
enum { VPLUG_STATE_PLAYING = 1, VPLUG_STATE_PAUSED = 2, VPLUG_STATE_STEPPING = 3, VPLUG_STATE_NORMAL = 4 };

// Check dc for null before painting. The test plug-in normally calls this with the player's lock
// held, so calling GetPictureSize or Snapshot on the same handle from here would block on itself.
typedef void (*VplugDrawCallback)(VPLUG_HWND window, void* dc, void* user);
// YV12 picture: Y, then V, then U.
typedef void (*VplugDecodedFrameCallback)(int port, const char* frame, int size, const VplugFrameInfo* info,
                                          uint32_t pictureTime, void* user, int reserved);
// Copy the frame to keep it: the buffer is reused for the next picture. Chroma sides round up, so
// a 5x3 picture takes 15 + 2 * (3 * 2) = 27 bytes.
typedef void (*VplugDecodeExCallback)(int port, const char* frame, int size, const VplugFrameInfo* info,
                                      void* user, int reserved);

typedef struct VplugOpenOptions {
    VplugDrawCallback pfnDraw;
    void* pDrawUser;
    int32_t iMode;  // 0 live stream, 1 recorded data
} VplugOpenOptions;

typedef struct VplugRect {
    int32_t left, top, right, bottom;
} VplugRect;

typedef struct DEVICE_SDK_INTERFACE {
    // Pointer-wide integers, so that the function pointers after them stay on whole entry
    // positions.
    intptr_t iTypeCode;
    intptr_t iVersion;
    int (*IsSupported)(int streamType);
    int (*OpenPlay)(VPLUG_HWND window, const VplugOpenOptions* options);
    int (*OpenDecode)(void);
    int (*SetDecodeCallback)(int handle, VplugDecodedFrameCallback callback, void* user);
    int (*StartDecodeCallback)(int handle, void* callback, void* user);
    int (*Replay)(int handle, VPLUG_HWND window);
    int (*GetBufferedAmount)(int handle);
    unsigned char (*InputDataBlocking)(int handle, VPLUG_HWND window, int dataType, const char* data,
                                       int length);
    // A callback set with SetDecodeCallback takes precedence over the one passed here. Video sent
    // before the header returns 0.
    unsigned char (*InputData)(int handle, int dataType, const char* data, int length,
                               VplugDecodedFrameCallback callback, void* user);
    // Removes the handle, then waits for a decode under way, except when called from that decode's
    // own callback, where waiting would deadlock. The number may be handed out again at once.
    int (*Close)(int handle);
    int (*Snapshot)(int handle, const char* path);
    int (*SoundOn)(int handle);
    int (*SetVolume)(int handle, int volume);
    int (*SoundOff)(int handle);
    int (*StartTalk)(const char* address, int port, const char* user, const char* password, int* outLogin);
    int (*SetTalkVolume)(int talkId, int volume);
    int (*StopTalk)(int talkId, int login);
    int (*Fast)(int handle);
    int (*Slow)(int handle);
    int (*Pause)(int handle, int pause);
    int (*StepFrame)(int handle);
    int (*ResumeNormal)(int handle);
    int (*GetPlayState)(int handle, int* state);
    int (*GetPictureTime)(int handle, int* time6);
    // Turns the region off unless enable, source and window are all nonzero.
    int (*SetDisplayRegion)(int handle, int region, const VplugRect* source, VPLUG_HWND window, int enable);
    int (*GetPictureSize)(int handle, int* width, int* height);
    int (*SetColor)(int handle, int region, int brightness, int contrast, int saturation, int hue);
    int (*GetColor)(int handle, int region, int* brightness, int* contrast, int* saturation, int* hue);
    int (*SetDecodeCallbackEx)(int handle, VplugDecodeExCallback callback, void* user);
    int (*QueryInfo)(int handle, int command, char* buffer, int length, int* returned);
    int (*RefreshPlay)(int handle, int region);
    int (*ResetBuffer)(int handle);
    // Only makes further input return 0; the handle stays open and still needs Close.
    int (*MarkClosing)(int handle);
    void (*Redraw)(int handle);
    void (*Unload)(void);
    int (*SetARLabelCallback)(int handle, void* callback, void* user);
    int (*SetARParamCallback)(int handle, void* callback, void* user);
    int (*GetFreeARId)(int handle, int* id);
    int (*ConvertXY)(int handle, int x, int y, int* outX, int* outY);
    int (*EnableAR)(int handle, int enable);
    int (*QueryARLabel)(int handle, void* labels, int* count);
    int (*AudioCaptureOpen)(void* a, void* b, void* c, void* d, void* e, void* f, void* g);
    int (*AudioCaptureClose)(int port);
    int (*AudioSetVolume)(int port, int volume);
    int (*AudioOpen)(int a, int b, int c, int d, int e);
    int (*AudioInputData)(int port, const char* data, int length);
    int (*AudioClose)(int port);
} DEVICE_SDK_INTERFACE;

typedef int (*GetSDKInterfaceFn)(DEVICE_SDK_INTERFACE* table);

#ifdef __cplusplus
}
static_assert(sizeof(DEVICE_SDK_INTERFACE) == 49 * sizeof(void*), "49 pointer-wide entries");
// Two integers and seven functions come before it; an entry inserted among them would break this
// check.
static_assert(offsetof(DEVICE_SDK_INTERFACE, InputDataBlocking) == 9 * sizeof(void*), "entry 9");
static_assert(offsetof(DEVICE_SDK_INTERFACE, MarkClosing) == 34 * sizeof(void*), "entry 34");
static_assert(offsetof(DEVICE_SDK_INTERFACE, AudioClose) == 48 * sizeof(void*), "entry 48");
#endif
