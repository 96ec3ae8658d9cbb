#pragma once
// The tables through which Vmsclient drives device, decoder and audio plug-ins. A plug-in
// exports GetSDKInterface (device/decoder) or GetAudioSDKInterface (audio) and fills the zeroed
// table it is given; an entry left 0 is never called. Every entry uses the C calling convention.
// Tables hold one pointer-sized slot per entry, in the fixed order below: never reorder them.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VPLUG_EXPORT __attribute__((visibility("default")))

// The int that names a codec or vendor stream kind, shared by Vmsclient, the plug-ins, the
// stream analyzer and the converters.
enum StreamTypeCode {
    STREAM_MPEG4 = 16,
    STREAM_H264 = 17,
    STREAM_SAVC = 18,  // the other video kind, "SAVC" in AVI files
    STREAM_AAC = 779,
    STREAM_RAW_I420 = 1538,
    STREAM_MAKER_FIRST = 4096,  // the maker's own stream kinds, 4096 to 4106
    STREAM_MAKER_CAMERA = 4106,
    STREAM_MAKER_DECODE = 4105,  // plug-in chosen for the maker's stream-server kinds
    STREAM_MAKER_LAST = 4106,
    STREAM_TALK_AUDIO = 4107,  // render plug-in's audio output for stream-server talk
    STREAM_HIK_FIRST = 4864,   // 4864 to 4868
    STREAM_HIK_TALK = 4865,
    STREAM_HIK_LAST = 4868,
    STREAM_DAHUA_FIRST = 5120,  // 5120 to 5124
    STREAM_DAHUA_TALK = 5121,
    STREAM_DAHUA_LAST = 5124,
};

// Data types of InputDataBlocking / InputData.
enum { VPLUG_DATA_STREAM = 1, VPLUG_DATA_AUDIO = 2, VPLUG_DATA_HEADER = 64 };

// Window a plug-in draws into (0 for none).
typedef void* VplugWindow;
// Plug-in play or decode handle; -1 means none.
typedef intptr_t VplugHandle;
#define VPLUG_INVALID_HANDLE ((VplugHandle)-1)

typedef struct VplugRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} VplugRect;

typedef void (*VplugDrawCallback)(VplugWindow window, void* dc, void* user);
// A decoded picture (decode-only handles). Same shape as the client API's callback of that name.
// pictureTime: year, month, day, hour, minute, second of the picture, or null when unknown.
typedef void (*DecodedFrameCallback)(int port, const char* frame, int size, const void* frameInfo,
                                     const int* pictureTime, void* user, int reserved);
// A decoded picture of a display handle; frameInfo starts with width and height (two ints).
typedef void (*VplugFrameCallbackEx)(int port, const char* frame, int size, const void* frameInfo, void* user,
                                     int reserved);
typedef void (*VplugARLabelCallback)(intptr_t source, intptr_t value1, intptr_t value2, const void* label,
                                     void* user);
typedef void (*VplugARParamCallback)(intptr_t source, const char* param, void* user);
typedef void (*VplugCaptureCallback)(const char* data, int length, void* user);

// Second argument of OpenPlay; null means no draw callback.
enum { VPLUG_MODE_LIVE = 0, VPLUG_MODE_RECORD = 1 };
typedef struct VplugOpenOptions {
    VplugDrawCallback drawCallback;
    void* drawUser;
    int32_t mode;  // VPLUG_MODE_*
} VplugOpenOptions;

typedef struct DEVICE_SDK_INTERFACE {
    intptr_t typeCode;                                                                        // 0
    intptr_t version;                                                                         // 1
    int (*IsSupported)(int streamType);                                                       // 2
    VplugHandle (*OpenPlay)(VplugWindow window, const VplugOpenOptions* options);             // 3
    VplugHandle (*OpenDecode)(void);                                                          // 4
    int (*SetDecodeCallback)(VplugHandle handle, DecodedFrameCallback callback, void* user);  // 5
    int (*StartDecodeCallback)(VplugHandle handle, void* vendorCallback, void* user);         // 6
    int (*Replay)(VplugHandle handle, VplugWindow window);                                    // 7
    int (*GetBufferedAmount)(VplugHandle handle);                                             // 8
    uint8_t (*InputDataBlocking)(VplugHandle handle, VplugWindow window, int dataType, const char* data,
                                 int length);                                              // 9
    // The decode-only channels pass their picture callback again after the length; a plug-in
    // may use it or the one given to SetDecodeCallback.
    uint8_t (*InputData)(VplugHandle handle, int dataType, const char* data, int length, DecodedFrameCallback callback,
                         void* user);  // 10
    int (*Close)(VplugHandle handle);                                                      // 11
    int (*Snapshot)(VplugHandle handle, const char* path);                                 // 12
    int (*SoundOn)(VplugHandle handle);                                                    // 13
    int (*SetVolume)(VplugHandle handle, int volume);                                      // 14
    int (*SoundOff)(VplugHandle handle);                                                   // 15
    int (*StartTalk)(const char* address, int port, const char* user, const char* password,
                     int* outLogin);                            // 16
    int (*SetTalkVolume)(int talkId, int volume);               // 17
    int (*StopTalk)(int talkId, int login);                     // 18
    int (*Fast)(VplugHandle handle);                            // 19
    int (*Slow)(VplugHandle handle);                            // 20
    int (*Pause)(VplugHandle handle, int pause);                // 21
    int (*StepFrame)(VplugHandle handle);                       // 22
    int (*ResumeNormal)(VplugHandle handle);                    // 23
    int (*GetPlayState)(VplugHandle handle, int* state);        // 24
    int (*GetPictureTime)(VplugHandle handle, int* sixValues);  // 25
    int (*SetDisplayRegion)(VplugHandle handle, int region, VplugRect* source, VplugWindow window,
                            int enable);                                 // 26
    int (*GetPictureSize)(VplugHandle handle, int* width, int* height);  // 27
    int (*SetColor)(VplugHandle handle, int region, int brightness, int contrast, int saturation,
                    int hue);  // 28
    int (*GetColor)(VplugHandle handle, int region, int* brightness, int* contrast, int* saturation,
                    int* hue);                                                                   // 29
    int (*SetDecodeCallbackEx)(VplugHandle handle, VplugFrameCallbackEx callback, void* user);   // 30
    int (*QueryInfo)(VplugHandle handle, int command, char* buffer, int length, int* returned);  // 31
    int (*RefreshPlay)(VplugHandle handle, int region);                                          // 32
    int (*ResetBuffer)(VplugHandle handle);                                                      // 33
    int (*MarkClosing)(VplugHandle handle);                                                      // 34
    void (*Redraw)(VplugHandle handle);                                                          // 35
    void (*Unload)(void);                                                                        // 36
    int (*SetARLabelCallback)(VplugHandle handle, VplugARLabelCallback callback, void* user);    // 37
    int (*SetARParamCallback)(VplugHandle handle, VplugARParamCallback callback, void* user);    // 38
    int (*GetFreeARId)(VplugHandle handle, int* id);                                             // 39
    int (*ConvertXY)(VplugHandle handle, int x, int y, int* outX, int* outY);                    // 40
    int (*EnableAR)(VplugHandle handle, int enable);                                             // 41
    int (*QueryARLabel)(VplugHandle handle, void* labels, int* count);                           // 42
    int (*AudioCaptureOpen)(int format1, int format2, int format3, int format4, int format5,
                            VplugCaptureCallback callback, void* user);            // 43
    int (*AudioCaptureClose)(int port);                                            // 44
    int (*AudioSetVolume)(int port, int volume);                                   // 45
    int (*AudioOpen)(int value1, int value2, int value3, int value4, int value5);  // 46
    int (*AudioInputData)(int port, const char* data, int length);                 // 47
    int (*AudioClose)(int port);                                                   // 48
} DEVICE_SDK_INTERFACE;

// Sound format handed to an audio plug-in's Play; its layout belongs to the audio output library.
typedef struct SoundoutFormat SoundoutFormat;

typedef struct AUDIO_SDK_INTERFACE {
    intptr_t typeCode;                                         // 0
    intptr_t reserved;                                         // 1
    int (*IsSupported)(int codec);                             // 2
    int (*Init)(void);                                         // 3
    void (*UnInit)(void);                                      // 4
    void (*EnableLog)(int on);                                 // 5
    int (*GetPort)(int* port);                                 // 6
    void (*FreePort)(int port);                                // 7
    int (*Play)(int port, const SoundoutFormat* format);       // 8
    void (*Stop)(int port);                                    // 9
    int (*InputData)(int port, const char* data, int length);  // 10
    int (*GetVolume)(int port, int* volume);                   // 11
    int (*SetVolume)(int port, int volume);                    // 12
} AUDIO_SDK_INTERFACE;

// Entry points a plug-in exports.
typedef int (*GetSDKInterfaceFn)(DEVICE_SDK_INTERFACE* table);
typedef int (*GetAudioSDKInterfaceFn)(AUDIO_SDK_INTERFACE* table);
#define VPLUG_DEVICE_ENTRY "GetSDKInterface"
#define VPLUG_AUDIO_ENTRY "GetAudioSDKInterface"

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(DEVICE_SDK_INTERFACE) == 49 * sizeof(void*), "49 entries");
static_assert(offsetof(DEVICE_SDK_INTERFACE, IsSupported) == 2 * sizeof(void*), "entry 2");
static_assert(offsetof(DEVICE_SDK_INTERFACE, InputDataBlocking) == 9 * sizeof(void*), "entry 9");
static_assert(offsetof(DEVICE_SDK_INTERFACE, MarkClosing) == 34 * sizeof(void*), "entry 34");
static_assert(offsetof(DEVICE_SDK_INTERFACE, Unload) == 36 * sizeof(void*), "entry 36");
static_assert(offsetof(DEVICE_SDK_INTERFACE, AudioClose) == 48 * sizeof(void*), "entry 48");
static_assert(sizeof(AUDIO_SDK_INTERFACE) == 13 * sizeof(void*), "13 entries");
static_assert(offsetof(AUDIO_SDK_INTERFACE, SetVolume) == 12 * sizeof(void*), "entry 12");
static_assert(sizeof(VplugRect) == 16, "rectangle");
#endif
