#pragma once
// Camlink's last error: one value for the whole process, whichever thread wrote it last.
#include <cstdint>

enum : int32_t {
    CAMLINK_ERR_INVALID_HANDLE = -10,  // invalid handle, no free slot
    CAMLINK_ERR_CONNECT = -27,         // the device could not be reached, or no 4G session carries the id
    CAMLINK_ERR_ONVIF_CHANNEL = -49,   // an ONVIF stream other than channel 5
    CAMLINK_ERR_LISTEN = -301,         // the 4G listener could not be started
    CAMLINK_ERR_NULL = -305,           // a required record or buffer is null
    CAMLINK_ERR_REPLY_LENGTH = -306,   // a PTZ reply length outside its range
    CAMLINK_ERR_OFFLINE = -308,        // no session in the slot, or it is not online
    CAMLINK_ERR_NO_ECHO = -310,        // a PTZ query reply that does not echo its item
    CAMLINK_ERR_NOT_ISP = -312,        // keep-watch on a model that has none
};

void CamlinkSetLastError(int32_t error);
int32_t CamlinkGetLastError();
