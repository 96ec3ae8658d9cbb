#pragma once
// Device-handle dispatch shared by the exports: a handle names a slot of one of the three
// managers (0..999 direct, 10000..10999 4G, 20000..20999 ONVIF).
#include <cstdint>

#include "CamlinkError.h"

class CServer;
class CClient;

struct NetHandle {
    CServer* server = nullptr;
    int slot = -1;
    bool onvif = false;
};

// False for a handle outside the three ranges.
bool DecodeNetHandle(int handle, NetHandle* out);

// Sets the last error and returns the failure value.
inline int NetFail(int32_t error, int failure) {
    CamlinkSetLastError(error);
    return failure;
}

// The JYRH exchange of NET_TransConfig on a session whose slot the caller holds: -308 when it is
// not online, else the exchange's result, which also becomes the last error.
int NetTransConfigOn(CClient* session, uint32_t code, const char* request, int total, char* reply,
                     int* replyLength, int replySize);
