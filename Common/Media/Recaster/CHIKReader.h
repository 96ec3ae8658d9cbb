#pragma once
// Writer of the first camera maker's recordings through its stream transform library: the
// transform is made from the stream header frame and gets every later frame as stream data.
#include "CIFileReader.h"
#include "MediaTarget.h"
#include "SystemTransform.h"

#include <string>

class CHIKReader : public CIFileReader {
public:
    CHIKReader() : CIFileReader(FILE_KIND_HIK) {}
    ~CHIKReader() override;

    int StartRead(const char*, const char*) override { return ZVFV_E_UNSUPPORTED; }
    void StopRead() override {}
    int CreateTargetFile(const char* path) override;
    int WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) override;
    int CloseTarget() override;
    void ReadLoop() override {}

    static constexpr uint32_t kHeaderLength = 40;

private:
    SYSTRANS_HANDLE m_handle = nullptr;
    std::string m_path;
    media::TargetFile m_target;  // made by the transform at the first frame
};
