#pragma once
// Camlink's C interface: the login records of the JYRH cameras and the network-service factory.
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

#pragma pack(pop)

static_assert(sizeof(NET_DEVICE_LOGIN_INFO) == 63, "NET_DEVICE_LOGIN_INFO is 63 bytes");
static_assert(sizeof(NET_DEVICE_INFO) == 288, "NET_DEVICE_INFO is 288 bytes");

namespace NetServiceLib {
class INetService;
}

extern "C" {

// A new, stopped network service; the caller deletes it through the interface.
CAMLINK_API NetServiceLib::INetService* CreateNetService();

}  // extern "C"
