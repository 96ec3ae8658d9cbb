#pragma once
// QRF recordings: reads the video and stream-header frames of a file from its first well-formed
// frame on (audio is read and dropped), and writes files of one video stream with a key-frame
// index. The writer reserves the file header when it makes the file and fills it at the first
// video frame.
#include "CIFileReader.h"
#include "QrfFormat.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CQRFReader : public CIFileReader {
public:
    ~CQRFReader() override;

    int StartRead(const char* path) override;
    void StopRead() override;
    int CreateTargetFile(const char* path) override;
    int WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) override;
    int CloseTarget() override;
    int GetFileInfo(const char* path, ZVFV_FRAME_INFO* info) override;

    static constexpr size_t kReadBuffer = 524288;
    static constexpr size_t kLargeBuffer = 5242880;
    static constexpr size_t kSearchWindow = 10012;
    static constexpr size_t kFileHeader = sizeof(qrf::QrfFileHeader) + sizeof(qrf::QrfStreamDesc);

private:
    void ReadLoop();
    // The chosen stream's facts into the record; 0 or the failure's code.
    int ReadHeader(ZVFV_FRAME_INFO* info, uint64_t* consumed);
    // Puts the input on its first well-formed frame; false when there is none.
    bool SeekFirstFrame();
    // A frame header at the offset, followed after its payload by another one or by the end.
    bool IsFrameAt(uint64_t offset);
    void Fail(int code);
    int WriteHeader(const ZVFV_FRAME_INFO* info);

    FILE* m_output = nullptr;
    bool m_headerWritten = false;
    uint32_t m_outputOffset = 0;
    std::string m_outputPath;
    FILE* m_input = nullptr;
    uint64_t m_inputSize = 0;
    std::vector<qrf::QrfIndexEntry> m_index;
};
