#include "PtzReply.h"

#include <cstring>

#include "CamlinkError.h"
#include "NetHandle.h"
#include "jyrh/JyrhPackets.h"

namespace {

constexpr int kDataAt = 23;
constexpr int kTimedItemSize = 21;  // 'c', u32 0, number, the 15 task bytes

}  // namespace

bool PtzEchoes(const char* reply, int length, uint8_t first, uint8_t count, uint8_t item) {
    return length >= 19 && uint8_t(reply[16]) == first && uint8_t(reply[17]) == count &&
           uint8_t(reply[18]) == item;
}

int PtzReadQueryReply(const char* reply, int length, uint8_t item, char* out, int maxLength) {
    if (!PtzEchoes(reply, length, 1, 1, item)) return NetFail(CAMLINK_ERR_NO_ECHO, 0);
    // The data starts at 23 and ends a byte before the reply does; one cruise has its point count
    // there too.
    const int minLength = item == PTZ_ITEM_CRUISE ? 25 : 24;
    if (length < minLength || length > maxLength) return NetFail(CAMLINK_ERR_REPLY_LENGTH, 0);
    const int32_t result = JyrhReadI32(reply + 19);
    if (result < 0) return NetFail(result, 0);
    memcpy(out, reply + kDataAt, size_t(length - 24));
    if (item == PTZ_ITEM_CRUISE) out[0] = char((length - 25) / 2);
    return 1;
}

int PtzReadTimedTasks(const char* reply, int length, NET_PTZ_TIMED_TASK out[8]) {
    if (length < 18 || reply[16] != 0 || reply[17] != kPtzTimedTasks) return 0;
    int at = 18;
    for (int k = 0; k < kPtzTimedTasks && at + kTimedItemSize <= length; ++k) {
        if (reply[at] != 'c' || JyrhReadU32(reply + at + 1) != 0) break;
        if (uint8_t(reply[at + 5]) == k + 1) {
            memcpy(&out[k], reply + at + 6, sizeof(NET_PTZ_TIMED_TASK));
            at += kTimedItemSize;
        } else {
            at += 6;
        }
    }
    return 1;
}
