#pragma once
// Writer of the second camera maker's recordings: its player plays the stream without a window
// and records what it takes into the target file.
#include "CIFileReader.h"
#include "MediaTarget.h"

#include <atomic>
#include <string>

class CDaHuaReader : public CIFileReader {
public:
    CDaHuaReader() : CIFileReader(FILE_KIND_DAHUA) {}
    ~CDaHuaReader() override;

    int StartRead(const char*, const char*) override { return ZVFV_E_UNSUPPORTED; }
    // Gives the port up (without closing it): a WriteFrame waiting for room gives up too.
    void StopRead() override { m_port = -1; }
    int CreateTargetFile(const char* path) override;
    int WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) override;
    int CloseTarget() override;
    void ReadLoop() override {}

    static constexpr int kStreamBuffer = 921600;
    static constexpr int kInputRetryMs = 10;
    static constexpr int kInputRetries = 3000;  // 30 s of a full buffer
    static constexpr int kDrainPollMs = 100;
    static constexpr int kDrainPolls = 100;  // 10 s for the player to take what it holds

private:
    std::atomic<int> m_port{-1};
    int m_openPort = -1;  // the port to close, also after StopRead gave it up
    media::TargetFile m_target;  // recorded by the player
    long m_pictures = 0;         // pictures the player took: a recording without one is none
};
