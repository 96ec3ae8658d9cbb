#pragma once
// Plays a local QRF recording; the key-frame index (rebuilt when a recording was cut short)
// gives the seek points, the step-back points and the progress.
#include "channels/PlayRecordFileBase.h"
#include "QrfFormat.h"
#include "RecordFileIndex.h"

#include <cstdio>
#include <vector>

namespace VMSCLIENT {

class CPlayQRFRecordFile : public CPlayRecordFileBase {
public:
    static constexpr size_t kReadBuffer = 5242880;

    CPlayQRFRecordFile() = default;
    ~CPlayQRFRecordFile() override;

    bool StepBack() override;
    int GetPlayTime(int* out) override;
    int SeekPercent(int percent) override;
    void ReportProgress() override;
    int OpenFile(const char* path, int* outTimes) override;
    void PlayThreadProc() override;

protected:
    void CloseSource() override;
    void ClearSource() override;

private:
    // Closes the file and frees the buffer after a failed open; returns rc.
    int FailOpen(int rc);
    bool ReadFrameHeader(qrf::QrfFrameHeader& header);

    std::vector<char> m_buffer;
    FILE* m_file = nullptr;
    uint32_t m_headerLength = 0;
    CRecordFileIndex m_index;
    std::atomic<uint32_t> m_keyFramePos{0};
    qrf::QrfFrameHeader m_frameHeader{};
    std::atomic<uint32_t> m_playTime{0};
};

}  // namespace VMSCLIENT
