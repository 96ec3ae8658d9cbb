// A camera's reply to a PTZ query or a timed-task query: the first byte picks the query, the
// rest is the reply packet. Out buffers have exactly the size the exports document.
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/PtzReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    const std::vector<char> reply(data + 1, data + size);
    const int length = int(reply.size());
    switch (data[0] % 4) {
        case 0: {
            std::vector<char> out(NET_PRESET_LIST_SIZE);
            PtzReadQueryReply(reply.data(), length, PTZ_ITEM_PRESETS, out.data(), PTZ_REPLY_MAX);
            break;
        }
        case 1: {
            std::vector<char> out(NET_CRUISE_LIST_SIZE);
            PtzReadQueryReply(reply.data(), length, PTZ_ITEM_CRUISE_LIST, out.data(),
                              PTZ_CRUISE_LIST_REPLY_MAX);
            break;
        }
        case 2: {
            std::vector<char> out(NET_CRUISE_INFO_SIZE);
            PtzReadQueryReply(reply.data(), length, PTZ_ITEM_CRUISE, out.data(), PTZ_CRUISE_REPLY_MAX);
            break;
        }
        default: {
            std::vector<NET_PTZ_TIMED_TASK> out(8);
            PtzReadTimedTasks(reply.data(), length, out.data());
            break;
        }
    }
    return 0;
}
