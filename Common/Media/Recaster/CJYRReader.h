#pragma once
// Writer of AVI files from the camera maker's own streams, through the stream transform (Avimux)
// in its stream-to-AVI mode.
#include "CIFileReader.h"
#include "MediaTarget.h"

#include <string>

class CJYRReader : public CIFileReader {
public:
    CJYRReader() : CIFileReader(FILE_KIND_JYR) {}
    ~CJYRReader() override;

    int StartRead(const char*, const char*) override { return ZVFV_OK; }
    void StopRead() override {}
    int CreateTargetFile(const char* path) override;
    int WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) override;
    int CloseTarget() override;
    void ReadLoop() override {}

private:
    int m_handle = -1;  // -1: none (0 is a handle of the transform)
    media::TargetFile m_target;  // written by the transform
};
