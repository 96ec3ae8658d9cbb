#pragma once
// QRF recordings: reads the frames of a file (from its first frame on, as found by a search for
// a well-formed frame header) and writes files of one video stream with a key-frame index.
#include "CIFileReader.h"
#include "QrfInput.h"
#include "QrfOutput.h"

#include <cstdint>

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

private:
    // Reads the header and the chosen stream into the record; 0 or the failure's code.
    int ReadHeader(ZVFV_FRAME_INFO* info, uint64_t* consumed);

    media::QrfInput m_input;
    media::QrfOutput m_output;
    // The chosen video stream's rate byte says nothing: its time stamps tell the rate.
    bool m_rateFromStamps = false;
    long m_pictures = 0;  // video frames written: a recording without one is none
};
