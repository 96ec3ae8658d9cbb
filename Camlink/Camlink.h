#pragma once
// Camlink's C interface: the login records of the JYRH cameras, the callbacks of the device
// sessions and the network-service factory.
#include <stdint.h>

#include "JyrhFrame.h"

#if defined(CAMLINK_EXPORTS)
#define CAMLINK_API __attribute__((visibility("default")))
#else
#define CAMLINK_API
#endif

#pragma pack(push, 1)

// Texts are in the process's ANSI code page.
typedef struct NET_DEVICE_LOGIN_INFO {
    char address[20];  // dotted IPv4 text
    uint16_t port;
    char user[17];
    char password[17];
    uint32_t optionWord;
    uint16_t option16;
    uint8_t option8;
} NET_DEVICE_LOGIN_INFO;

// Filled by a JYRH login: bytes 0..224 and 229..287 from the device, 225..228 the session key.
typedef struct NET_DEVICE_INFO {
    uint8_t bytes[288];
} NET_DEVICE_INFO;

// The 32 payload bytes of a device event (3018), passed by value.
typedef struct NET_DEVICE_MSG {
    uint8_t bytes[32];
} NET_DEVICE_MSG;

// One 19-byte entry of a record list (3005), passed by value.
typedef struct NET_RECORD_ENTRY {
    uint8_t bytes[19];
} NET_RECORD_ENTRY;

#pragma pack(pop)

static_assert(sizeof(NET_DEVICE_LOGIN_INFO) == 63, "NET_DEVICE_LOGIN_INFO is 63 bytes");
static_assert(sizeof(NET_DEVICE_INFO) == 288, "NET_DEVICE_INFO is 288 bytes");
static_assert(sizeof(NET_DEVICE_MSG) == 32, "NET_DEVICE_MSG is 32 bytes");
static_assert(sizeof(NET_RECORD_ENTRY) == 19, "NET_RECORD_ENTRY is 19 bytes");

// Device handles: 0..999 a dialled session, 10000..10999 a registered 4G session (slot + 10000),
// 20000..20999 an ONVIF session (slot + 20000). A stream handle is device handle * 65536 + channel.
#define NET_HANDLE_BASE_DIRECT 0
#define NET_HANDLE_BASE_4G 10000
#define NET_HANDLE_BASE_ONVIF 20000

// Events of the session status callback raised by the connection checks (value 0).
#define NET_STATUS_LINK_LOST 0x10
#define NET_STATUS_RECONNECTED 0x1000
#define NET_STATUS_RECONNECT_FAILED 0x2000

// Callbacks of the sessions, user value last. Data is lent for the duration of the call.
// A live frame of a channel: with its JYRH_FRAME_PREFIX, except on channels 5 and 6.
typedef void (*RealDataCallBack)(int32_t streamHandle, const char* frame, int32_t length,
                                 JYRH_FRAME_INFO* info, void* user);
// Device audio (channel 2), 8000 Hz 16-bit; reserved is 0.
typedef void (*AudioDataCallBack)(int32_t deviceHandle, const char* audio, int32_t length, int32_t reserved,
                                  void* user);
// A recorded frame; info points at the frame's first 12 bytes.
typedef void (*RecordDataCallBack)(int32_t deviceHandle, const char* frame, int32_t length,
                                   JYRH_FRAME_INFO* info, void* user);
// Connection checks (NET_STATUS_*, value 0) and the device's status messages.
typedef void (*SessionStatusCallBack)(int32_t deviceHandle, uint32_t event, uint32_t value, void* user);
typedef void (*DeviceMsgCallBack)(int32_t deviceHandle, NET_DEVICE_MSG message, void* user);
// Messages 3019 and 3100..3999: the bytes after the header.
typedef void (*PostMsgCallBack)(int32_t deviceHandle, int32_t code, const char* payload, int32_t length,
                                void* user);
// The whole system-log packet (3001); its length is in its header.
typedef void (*SysLogCallBack)(const char* packet, void* user);
// One record-list entry (bytes 3 and 4 cleared), the list's word at offset 12, the running index.
typedef void (*RecordListCallBack)(NET_RECORD_ENTRY entry, uint32_t word, uint32_t index, void* user);
// A 4G device registered (1) or fell silent (0); id is its 32-character device id.
typedef void (*DeviceRegisterCallBack)(const char* deviceId, int32_t state, void* user);

namespace NetServiceLib {
class INetService;
}

extern "C" {

// A new, stopped network service; the caller deletes it through the interface.
CAMLINK_API NetServiceLib::INetService* CreateNetService();

}  // extern "C"
