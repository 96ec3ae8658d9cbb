#pragma once
// One open handle of Vplug_Dahua, made by OpenPlay or OpenDecode and freed by Close; the table's
// play handle is the record's address.
#include "VplugInterface.h"
#include "VplugPlayState.h"

#include <atomic>
#include <cstdint>

struct DahuaPlayHandle {
    int32_t port = -1;  // the player's port
    uint8_t reserved1 = 0;
    VplugWindow window = nullptr;       // the window of OpenPlay; Replay does not change it
    std::atomic<int32_t> playState{0};  // VPLUG_STATE_*; 0 on decode-only handles
    int32_t fileMode = 0;               // 1: a recorded stream
    int32_t reserved2 = 0;
};
