#pragma once
// Stand-in for the second camera maker's network library: logins and two-way voice talk with a
// device over the stand-ins' own line protocol (see VendorKit's DeviceLink.h), not the maker's.
// The caller moves the audio: local capture (DHN_StartCapture; a raw PCM file named by the test
// setting "captureFile", else silence) reaches every running talk's callback with flag 0, and
// audio from the device with flag 1; the caller sends the first (DHN_SendTalkData) and plays the
// second (DHN_PlayTalkAudio, kept here for DhnetTest_Played). DHN_GetLastError tells why a call
// failed.
//
// The library is imported by ordinal: DHNETSDK_ORDINALS lists every entry as (ordinal, name).
#include <stdint.h>

#define DHNETSDK_API __attribute__((visibility("default")))

#define DHNETSDK_ORDINALS(X) \
    X(1, DHN_Init)           \
    X(2, DHN_Cleanup)        \
    X(5, DHN_Login)          \
    X(6, DHN_Logout)         \
    X(90, DHN_GetLastError)  \
    X(93, DHN_StartTalk)     \
    X(94, DHN_SetTalkVolume) \
    X(95, DHN_SendTalkData)  \
    X(96, DHN_StartCapture)  \
    X(97, DHN_StopCapture)   \
    X(98, DHN_PlayTalkAudio) \
    X(99, DHN_StopTalk)      \
    X(120, DHN_SetDeviceMode)

#define DHNETSDK_ORDINAL_ENUM(ordinal, name) name##_ORDINAL = ordinal,
enum DhnetsdkOrdinal { DHNETSDK_ORDINALS(DHNETSDK_ORDINAL_ENUM) };
#undef DHNETSDK_ORDINAL_ENUM

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DHNET_OK = 0,
    DHNET_ERR_PASSWORD = 1,  // user or password refused by the device
    DHNET_ERR_NOT_INIT = 2,
    DHNET_ERR_CONNECT = 3,
    DHNET_ERR_TIMEOUT = 4,
    DHNET_ERR_ARGUMENT = 5,
    DHNET_ERR_HANDLE = 6,
    DHNET_ERR_REFUSED = 7,
    DHNET_ERR_PROTOCOL = 8,
    DHNET_ERR_INJECTED = 99,  // a failure a test asked for
};

// What a login learns of the device (53 bytes).
typedef struct DHNET_DEVICE_INFO {
    char serial[48];
    uint8_t alarmInputs;
    uint8_t alarmOutputs;
    uint8_t disks;
    uint8_t deviceType;
    uint8_t channels;
} DHNET_DEVICE_INFO;

// DHN_SetDeviceMode's talk format (76 bytes).
enum { DHNET_MODE_TALK_FORMAT = 2 };
typedef struct DHNET_TALK_FORMAT {
    int32_t encodeType;  // 2: 16-bit PCM
    int32_t bitsPerSample;
    int32_t samplesPerSecond;
    uint8_t reserved[64];
} DHNET_TALK_FORMAT;

// A login's connection ended without a logout.
typedef void (*DHNET_DISCONNECT_CALLBACK)(int login, const char* address, int port, void* user);
// Talk audio: flag 0 captured here, 1 received from the device.
typedef void (*DHNET_TALK_CALLBACK)(int talk, const char* data, int length, uint8_t flag, void* user);

DHNETSDK_API int DHN_Init(DHNET_DISCONNECT_CALLBACK callback, void* user);
DHNETSDK_API void DHN_Cleanup(void);
DHNETSDK_API uint32_t DHN_GetLastError(void);
// The login id (greater than 0), -1 on failure with *error set.
DHNETSDK_API int DHN_Login(const char* address, int port, const char* user, const char* password,
                           DHNET_DEVICE_INFO* info, int* error);
DHNETSDK_API int DHN_Logout(int login);
DHNETSDK_API int DHN_SetDeviceMode(int login, int mode, const void* value);
// The talk handle (greater than 0), 0 on failure.
DHNETSDK_API int DHN_StartTalk(int login, DHNET_TALK_CALLBACK callback, void* user);
DHNETSDK_API int DHN_SetTalkVolume(int talk, int volume);
// The bytes sent, -1 on failure.
DHNETSDK_API int DHN_SendTalkData(int talk, const char* data, int length);
DHNETSDK_API int DHN_StartCapture(void);
DHNETSDK_API int DHN_StopCapture(void);
DHNETSDK_API int DHN_PlayTalkAudio(const char* data, int length);
DHNETSDK_API int DHN_StopTalk(int talk);

// Test controls: recorded calls, injected failures, settings; DhnetTest_Played gives the bytes
// played and copies up to size of the first ones into out.
DHNETSDK_API int DhnetTest_Calls(char* out, int size);
DHNETSDK_API void DhnetTest_Reset(void);
DHNETSDK_API void DhnetTest_Fail(const char* name, int count);
DHNETSDK_API void DhnetTest_Set(const char* key, int64_t value);
DHNETSDK_API void DhnetTest_SetText(const char* key, const char* value);
DHNETSDK_API int DhnetTest_Played(char* out, int size);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(DHNET_DEVICE_INFO) == 53, "device information");
static_assert(sizeof(DHNET_TALK_FORMAT) == 76, "talk format");
#endif
