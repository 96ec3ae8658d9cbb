#pragma once
// Stand-in for the camera maker's network library: logins and two-way voice talk with a device.
// It does not speak the maker's protocol but the stand-ins' own line protocol (see VendorKit's
// DeviceLink.h). Talk audio captured locally (a raw PCM file named by the test setting
// "captureFile", else silence) goes to the device; what the device sends back is played, which
// here means kept for HCNetTest_Played. NET_DVR_GetLastError tells why a call failed.
#include <stdint.h>

#define HCNET_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
    HCNET_OK = 0,
    HCNET_ERR_PASSWORD = 1,  // user or password refused by the device
    HCNET_ERR_NOT_INIT = 2,
    HCNET_ERR_CONNECT = 3,
    HCNET_ERR_TIMEOUT = 4,
    HCNET_ERR_ARGUMENT = 5,
    HCNET_ERR_HANDLE = 6,
    HCNET_ERR_REFUSED = 7,
    HCNET_ERR_PROTOCOL = 8,
    HCNET_ERR_INJECTED = 99,  // a failure a test asked for
};

// What a login learns of the device (80 bytes).
typedef struct HCNET_DEVICE_INFO {
    char serial[48];
    int32_t channels;
    int32_t firstChannel;
    int32_t talkChannels;
    uint8_t reserved[20];
} HCNET_DEVICE_INFO;

// Talk audio: flag 0 captured here, 1 received from the device.
typedef void (*HCNET_VOICE_CALLBACK)(int talk, const char* data, int length, uint8_t flag, void* user);

HCNET_API int NET_DVR_Init(void);
HCNET_API int NET_DVR_Cleanup(void);
HCNET_API uint32_t NET_DVR_GetLastError(void);
// The login id (0 or more), -1 on failure.
HCNET_API int NET_DVR_Login_V30(const char* address, int port, const char* user, const char* password,
                                HCNET_DEVICE_INFO* info);
HCNET_API int NET_DVR_Logout_V30(int login);
// The talk handle (0 or more), -1 on failure. Without a callback the library itself captures and
// plays; with one it also hands both directions to it.
HCNET_API int NET_DVR_StartVoiceCom_V30(int login, int channel, int rawData, HCNET_VOICE_CALLBACK callback,
                                        void* user);
HCNET_API int NET_DVR_SetVoiceComClientVolume(int talk, int volume);
HCNET_API int NET_DVR_StopVoiceCom(int talk);

// Test controls: recorded calls, injected failures, settings; HCNetTest_Played gives the bytes
// played for a talk and copies up to size of the first ones into out.
HCNET_API int HCNetTest_Calls(char* out, int size);
HCNET_API void HCNetTest_Reset(void);
HCNET_API void HCNetTest_Fail(const char* name, int count);
HCNET_API void HCNetTest_Set(const char* key, int64_t value);
HCNET_API void HCNetTest_SetText(const char* key, const char* value);
HCNET_API int HCNetTest_Played(int talk, char* out, int size);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(HCNET_DEVICE_INFO) == 80, "device information");
#endif
