#pragma once
// AVI files through the AVI kit: reads files of H.264 ("h264", "avc1") or MPEG-4 ("xvid") video
// with their audio (a dropped frame, an empty chunk, as a picture's record without data), and
// writes AVI files of H.264, MPEG-4, "SAVC" or raw I420 video (a record without data as a dropped
// frame). An output
// that is to carry audio is given the audio format before its first frame. The picture size is the
// first frame's record's; a record of 0 x 0 (the client SDK's recordings) leaves it to the SPS of
// the first H.264 picture.
#include "AviInput.h"
#include "AviOutput.h"
#include "CIFileReader.h"

#include <string>

using AviAudioFormat = media::AviAudioFormat;

class CAVIReader : public CIFileReader {
public:
    ~CAVIReader() override;

    int StartRead(const char* path) override;
    void StopRead() override;
    int CreateTargetFile(const char* path) override;
    int WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) override;
    int CloseTarget() override;
    int GetFileInfo(const char* path, ZVFV_FRAME_INFO* info) override;

    // The output's audio, set before the first frame; without it audio frames cannot be written.
    void SetAudioFormat(const AviAudioFormat& audio);
    // The audio format of the file; false when it cannot be opened or has no audio.
    static bool ReadAudioFormat(const char* path, AviAudioFormat* audio);
    // The number of video frames the file's index tells; 0 when it cannot be opened.
    static long ReadFrameCount(const char* path);

    static constexpr long kFrameBuffer = media::AviInput::kFrameBuffer;

private:
    void ReadLoop();
    // Ends the reading with a failed read, logged.
    void ReadBroke();
    // The formats from the frame's record; where it names no size (0 x 0), from the SPS of the
    // H.264 picture in data.
    int WriteHeader(const ZVFV_FRAME_INFO* info, const unsigned char* data, int length);

    media::AviInput m_input;
    media::AviOutput m_output;
    bool m_headerWritten = false;
    std::string m_outputPath;
    std::string m_inputPath;
    bool m_haveAudio = false;
    AviAudioFormat m_audio;
};

// The codec of an AVI compressor code: 17 for "h264" and "avc1", 16 for "xvid" (in any case),
// else 0.
int AviCodec(const char* compressor);
