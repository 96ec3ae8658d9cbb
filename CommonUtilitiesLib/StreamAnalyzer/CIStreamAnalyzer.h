#pragma once
// The analyzer of one stream, behind Fluxscan's exports.
#include "Fluxscan.h"

#include <ctime>

class CIStreamAnalyzer {
public:
    virtual ~CIStreamAnalyzer() = default;
    // The vendor parser's answer: nonzero when the block was taken.
    virtual int InputData(const char* data, int length) = 0;
    // 1 when a frame was produced, 0 when none.
    virtual int GetOneFrame(ZVANA_FRAME_INFO* frame) = 0;
    // 1 ok, 0 failure.
    virtual int Start() = 0;
};

// Fills a produced frame's record; the codec only when the frame has one (codec >= 0).
inline void FillFrame(ZVANA_FRAME_INFO* out, int kind, int vendorValue, time_t time, int sourceStreamType,
                      const char* data, int length, const char* data2, int length2, int codec) {
    out->kind = kind;
    out->vendorValue = vendorValue;
    out->timeSec = static_cast<int32_t>(time);
    out->sourceStreamType = sourceStreamType;
    out->data = data;
    out->length = length;
    out->data2 = data2;
    out->length2 = length2;
    if (codec >= 0) out->codec = codec;
}
