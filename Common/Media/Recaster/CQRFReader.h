#pragma once
// QRF recordings: reads the frames of a file (from its first frame on, as found by a search for
// a well-formed frame header) and writes files of one video stream with a key-frame index.
#include "CIFileReader.h"
#include "QrfFormat.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class CQRFReader : public CIFileReader {
public:
    CQRFReader() : CIFileReader(FILE_KIND_QRF) {}
    ~CQRFReader() override;

    int StartRead(const char* path, const char* extra) override;
    void StopRead() override;
    int CreateTargetFile(const char* path) override;
    int WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) override;
    int CloseTarget() override;
    void ReadLoop() override;

    static constexpr size_t kReadBuffer = 524288;
    static constexpr size_t kLargeBuffer = 5242880;
    static constexpr size_t kSearchWindow = 10012;

private:
    // Reads the header and the chosen stream into the record; 0 or the failure's code.
    int ReadHeader(ZVFV_FRAME_INFO* info, uint64_t* consumed);
    // Puts the file position on the first well-formed frame; false when there is none.
    bool SeekFirstFrame();
    // A frame header at the offset whose payload is followed by another frame header or by the end
    // of the file.
    bool IsFrameAt(uint64_t offset);

    FILE* m_input = nullptr;
    uint64_t m_inputSize = 0;
    FILE* m_output = nullptr;
    bool m_headerWritten = false;
    uint32_t m_outputOffset = 0;
    std::vector<qrf::QrfIndexEntry> m_index;
};
