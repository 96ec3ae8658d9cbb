#pragma once
// Camlink's last error: one value for the whole process, whichever thread wrote it last.
#include <cstdint>

enum : int32_t {
    CAMLINK_ERR_INVALID_HANDLE = -10,  // invalid handle, no free slot
    CAMLINK_ERR_CONNECT = -27,         // the device could not be reached, or no 4G session carries the id
    CAMLINK_ERR_LISTEN = -301,         // the 4G listener could not be started
};

void CamlinkSetLastError(int32_t error);
int32_t CamlinkGetLastError();
