#pragma once
// Readers of the PTZ item replies a JYRH camera sends (the whole packet, header included): they
// read only within the reply's length and write only within the caller's buffer.
#include <cstdint>

#include "Camlink.h"

enum {
    PTZ_ITEM_KEEP_WATCH = 31,
    PTZ_ITEM_CRUISE_LIST = 46,
    PTZ_ITEM_CRUISE = 47,
    PTZ_ITEM_PRESETS = 49,
    PTZ_REPLY_MAX = 4611,
    PTZ_CRUISE_LIST_REPLY_MAX = 237,
    PTZ_CRUISE_REPLY_MAX = 85,
};

// The timed tasks a PTZ keeps: a timed-task reply or setting carries all of them.
inline constexpr int kPtzTimedTasks = 8;

// The reply echoes {first, count, item} at 16..18.
bool PtzEchoes(const char* reply, int length, uint8_t first, uint8_t count, uint8_t item);
// A query's item data: reply length - 24 bytes from offset 23 into out (for one cruise the first
// out byte then becomes the number of points). 1, or 0 with the last error set (-310 no echo,
// -306 a length outside 24 (25 for one cruise)..maxLength, a negative device result).
int PtzReadQueryReply(const char* reply, int length, uint8_t item, char* out, int maxLength);
// The eight timed tasks of a timed-task reply: 1, or 0 when it is not one.
int PtzReadTimedTasks(const char* reply, int length, NET_PTZ_TIMED_TASK out[8]);
