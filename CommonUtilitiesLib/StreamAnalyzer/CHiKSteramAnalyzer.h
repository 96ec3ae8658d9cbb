#pragma once
// The analyzer of the first camera maker's streams (4864 to 4868), over its analysis library.
#include "CIStreamAnalyzer.h"

#include <cstdint>
#include <ctime>

class CHiKSteramAnalyzer : public CIStreamAnalyzer {
public:
    // The stream's header: the first block, which opens the vendor analyzer.
    static constexpr int kHeaderSize = 40;

    CHiKSteramAnalyzer(int streamType, int parameter) : m_streamType(streamType), m_param(parameter) {}
    ~CHiKSteramAnalyzer() override;
    int InputData(const char* data, int length) override;
    int GetOneFrame(ZVANA_FRAME_INFO* frame) override;
    int Start() override;

private:
    [[maybe_unused]] int m_streamType;  // the type asked for
    bool m_started = false;
    int m_param;
    void* m_handle = nullptr;  // made by the first block
    time_t m_lastTime = 0;
    uint64_t m_counter = 0;  // blocks fed since the last frame
};

// Local time of a frame's date, daylight saving off.
time_t FrameDate(int year, int month, int day, int hour, int minute, int second);
