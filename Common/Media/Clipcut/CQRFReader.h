#pragma once
// QRF recordings: reads the video and stream-header frames of a file from its first well-formed
// frame on (audio is read and dropped, and SoundLeftOut tells so), and writes files of one video stream with a key-frame
// index. The writer reserves the file header when it makes the file and fills it at the first
// video frame.
#include "CIFileReader.h"
#include "QrfInput.h"
#include "QrfOutput.h"

#include <cstdint>
#include <string>

class CQRFReader : public CIFileReader {
public:
    ~CQRFReader() override;

    int StartRead(const char* path) override;
    void StopRead() override;
    int CreateTargetFile(const char* path) override;
    int WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) override;
    int CloseTarget() override;
    int GetFileInfo(const char* path, ZVFV_FRAME_INFO* info) override;

    static constexpr size_t kReadBuffer = media::QrfInput::kReadBuffer;
    static constexpr size_t kLargeBuffer = media::QrfInput::kLargeBuffer;
    static constexpr size_t kSearchWindow = media::QrfInput::kSearchWindow;
    static constexpr size_t kFileHeader = media::QrfInput::kHeaderSize;

private:
    void ReadLoop();
    // The chosen stream's facts into the record; 0 or the failure's code.
    int ReadHeader(ZVFV_FRAME_INFO* info, uint64_t* consumed);
    void Fail(int code);

    media::QrfOutput m_output;
    std::string m_outputPath;
    media::QrfInput m_input;
};
