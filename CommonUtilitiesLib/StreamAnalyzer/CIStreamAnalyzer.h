#pragma once
// The analyzer of one stream, behind Fluxscan's exports.
#include "Fluxscan.h"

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
