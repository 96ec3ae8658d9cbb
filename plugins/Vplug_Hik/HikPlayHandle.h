#pragma once
// One open handle of Vplug_Hik, made by OpenPlay or OpenDecode and freed by Close; the table's
// play handle is the record's address.
#include "VplugInterface.h"
#include "VplugPlayState.h"

#include <atomic>
#include <cstdint>

struct HikPlayHandle {
    // Set by MarkClosing from another thread: a blocked InputDataBlocking returns success at once.
    std::atomic<uint8_t> closing{0};
    // Set by ResetBuffer from another thread: a blocked InputDataBlocking gives up and clears it.
    std::atomic<uint8_t> abort{0};
    int32_t port = -1;                       // the player's port
    uint8_t streamOpened = 0;                // the stream header has reached the player
    VplugWindow window = nullptr;            // null for decode-only handles
    std::atomic<int32_t> playState{0};       // VPLUG_STATE_*; 0 on decode-only handles
    int32_t fileMode = 0;                    // 1: a recorded stream
    std::atomic<void*> decodeUser{nullptr};  // the user value of SetDecodeCallback
    VplugDrawCallback drawFn = nullptr;      // kept only with a draw user
    void* drawUser = nullptr;
    uint8_t* i420Buffer = nullptr;  // the decode bridge's picture, reused while big enough
    int32_t i420Size = 0;
};
