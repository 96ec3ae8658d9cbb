#pragma once
// AVI files through the AVI kit: reads files of H.264 video ("H264" or "avc1"), writes AVI files
// of H.264, MPEG-4, "SAVC" or raw I420 video with the audio given with them.
#include "AviInput.h"
#include "AviOutput.h"
#include "CIFileReader.h"
#include "StampRate.h"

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
    int WriteDroppedFrame(const ZVFV_FRAME_INFO* info) override;
    int CloseTarget() override;
    void ReadLoop() override;

    static constexpr long kFrameBuffer = media::AviInput::kFrameBuffer;
    // The file's formats are fixed by its first chunk. Frames wait until the first picture and the
    // first audio frame have told them, or until this many frames or bytes have come.
    static constexpr size_t kHoldFrames = 50;
    static constexpr size_t kHoldBytes = 8 << 20;

private:
    struct Held {
        std::vector<unsigned char> data;
        ZVFV_FRAME_INFO info;
    };
    // Epoch seconds of the recording's first frame: the extra text, else the file's time.
    int64_t StartTime() const;
    // The video format from the first picture; 0 or the failure's code.
    int TakeVideoFormat(const ZVFV_FRAME_INFO* info, const unsigned char* data, int length);
    // Sets the formats known and writes the frames held; 0 or the first failure's code.
    int FixFormats();
    int Put(const unsigned char* data, int length, const ZVFV_FRAME_INFO& info);
    // At close: the rate the pictures' time stamps tell, where the source gave no exact one.
    void TakeMeasuredRate();

    media::AviInput m_input;
    media::AviOutput m_output;
    std::string m_path;
    std::string m_extra;
    // The output's formats, and the frames that wait for them.
    bool m_formatsFixed = false;
    bool m_haveVideo = false;
    int m_width = 0, m_height = 0;
    // The size is the pictures' or the record's, not the usual camera size taken for want of one.
    bool m_sizeKnown = false;
    double m_rate = 0;
    // The records give whole-number rates: the exact one comes from the source (m_rateExact) or
    // from the pictures' time stamps.
    int m_givenRate = 0;
    bool m_rateExact = false;
    media::StampRate m_stamps;
    const char* m_fourcc = nullptr;
    bool m_haveAudio = false;
    media::AviAudioFormat m_audio;
    std::vector<Held> m_held;
    size_t m_heldBytes = 0;
    // Pictures taken: an H.264 frame counts when it holds a slice. A file without one is none.
    long m_pictures = 0;
};

// Whether a frame holds a coded picture: an H.264 slice, or an H.265 slice segment.
bool HoldsCodedPicture(const unsigned char* data, int size);
// The size the pictures decode to, from the SPS in the first 1024 bytes of an H.264 frame (its
// cropping applied); false without a whole one.
bool ReadFrameSps(const unsigned char* data, int length, int* width, int* height);
// The audio format of an audio frame of the codec: AAC (779) by its ADTS header, anything else as
// 16-bit PCM at 8000 Hz, mono, the platform's voice format.
media::AviAudioFormat AudioFormatOf(int codecId, const unsigned char* data, int length);
