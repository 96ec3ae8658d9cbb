#pragma once
// What Vplug_Test hands with each decoded picture (the frameInfo of the decode callbacks) and
// the play states it reports. The table itself is Common's VplugInterface.h.
#include <stdint.h>

typedef struct VplugFrameInfo {
    int32_t iWidth;
    int32_t iHeight;
    int32_t iType;  // VPLUG_FRAME_YV12
    int32_t iFrameRate;
    int32_t iTimeStamp;  // milliseconds, from the stream
    int32_t iFrameNum;   // pictures decoded before this one on the handle
} VplugFrameInfo;
enum { VPLUG_FRAME_YV12 = 3 };

// Play states of GetPlayState.
enum { VPLUG_STATE_PLAYING = 1, VPLUG_STATE_PAUSED = 2, VPLUG_STATE_STEPPING = 3, VPLUG_STATE_NORMAL = 4 };
