#pragma once
// The analyzer of the second camera maker's streams (5120 to 5124), over its stream parser.
#include "CIStreamAnalyzer.h"

#include <cstdint>
#include <ctime>

class CDaHuaSteramAnalyzer : public CIStreamAnalyzer {
public:
    // A parser that asks for more data after this many bytes without a frame is replaced.
    static constexpr uint64_t kResetBytes = 104857600;

    CDaHuaSteramAnalyzer(int streamType, int parameter) : m_streamType(streamType), m_param(parameter) {}
    ~CDaHuaSteramAnalyzer() override;
    int InputData(const char* data, int length) override;
    int GetOneFrame(ZVANA_FRAME_INFO* frame) override;
    int Start() override;

private:
    [[maybe_unused]] int m_streamType;  // the type asked for
    bool m_started = false;
    int m_param;
    void* m_parser = nullptr;
    time_t m_lastTime = 0;
    uint64_t m_counter = 0;  // bytes fed since the last frame or reset
};
