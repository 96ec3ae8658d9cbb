#pragma once
// AVI files through the AVI kit: reads files of H.264 video ("H264" or "avc1"), writes AVI files
// of H.264, MPEG-4, "SAVC" or raw I420 video.
#include "CIFileReader.h"

#include "avilib.h"

#include <string>
#include <vector>

class CAVIReader : public CIFileReader {
public:
    CAVIReader() : CIFileReader(FILE_KIND_AVI) {}
    ~CAVIReader() override;

    int StartRead(const char* path, const char* extra) override;
    void StopRead() override;
    int CreateTargetFile(const char* path) override;
    int WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) override;
    int CloseTarget() override;
    void ReadLoop() override;

    static constexpr long kFrameBuffer = 5242880;

private:
    // Epoch seconds of the recording's first frame: the extra text, else the file's time.
    int64_t StartTime() const;
    int WriteHeader(const ZVFV_FRAME_INFO* info, const unsigned char* data, int length);

    avi_t* m_input = nullptr;
    avi_t* m_output = nullptr;
    bool m_headerWritten = false;
    std::string m_path;
    std::string m_extra;
};

// Picture size from the SPS in the first 1024 bytes of an H.264 frame; false without a whole one.
bool ReadFrameSps(const unsigned char* data, int length, int* width, int* height);
