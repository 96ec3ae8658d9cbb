#pragma once
// Plays a local AVI (or any file libavformat reads) through the FFmpeg libraries that Vmsclient
// loads at run time from Media_SDK/ beside it.
#include "channels/PlayRecordFileBase.h"

#include <cstdint>
#include <mutex>

struct AVFormatContext;
struct AVPacket;
struct AVStream;
struct AVInputFormat;
struct AVDictionary;
struct AVIOContext;
struct AVRational;

namespace VMSCLIENT {

// The process-wide set of FFmpeg entry points. Each AVI player holds one reference while it
// lives, so a player going away never unloads the libraries under another one that plays.
class CLoadFFmpegMgt {
public:
    static CLoadFFmpegMgt& Instance();
    // 0, or 10011 (logged) when a library or an entry point is missing.
    int Load();
    void Unload();
    bool Loaded() const { return m_loaded; }

    int (*avformat_open_input)(AVFormatContext**, const char*, const AVInputFormat*,
                               AVDictionary**) = nullptr;
    int (*av_format_inject_global_side_data)(AVFormatContext*) = nullptr;
    int (*avformat_find_stream_info)(AVFormatContext*, AVDictionary**) = nullptr;
    void (*avformat_close_input)(AVFormatContext**) = nullptr;
    void (*av_dump_format)(AVFormatContext*, int, const char*, int) = nullptr;
    int (*av_read_frame)(AVFormatContext*, AVPacket*) = nullptr;
    int (*avformat_seek_file)(AVFormatContext*, int, int64_t, int64_t, int64_t, int) = nullptr;
    int (*av_seek_frame)(AVFormatContext*, int, int64_t, int) = nullptr;
    int64_t (*avio_size)(AVIOContext*) = nullptr;
    void (*av_packet_unref)(AVPacket*) = nullptr;
    AVRational (*av_guess_frame_rate)(AVFormatContext*, AVStream*, void*) = nullptr;
    AVPacket* (*av_packet_alloc)() = nullptr;
    void (*av_packet_free)(AVPacket**) = nullptr;

private:
    void Clear();

    std::mutex m_lock;
    int m_users = 0;
    bool m_loaded = false;
    void* m_avformat = nullptr;
    void* m_avcodec = nullptr;
};

class CPlayAVIRecordFile : public CPlayRecordFileBase {
public:
    static constexpr int kAviStreamType = 8960;

    CPlayAVIRecordFile() = default;
    ~CPlayAVIRecordFile() override;

    bool StepBack() override { return false; }
    int GetPlayTime(int* out) override;
    int SeekPercent(int percent) override;
    void ReportProgress() override;
    int OpenFile(const char* path, int* outTimes) override;
    void PlayThreadProc() override;

    int FrameRate() const { return m_frameRate; }

protected:
    void CloseSource() override;
    void ClearSource() override;

private:
    // Closes the context; returns rc.
    int FailOpen(int rc);
    // The decoder of the file: the installation's AVI decoder, else the plug-in of the video codec.
    bool OpenAviDecoder();
    void SendMediaInfo();

    bool m_holdsFFmpeg = false;
    AVFormatContext* m_context = nullptr;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    // Read by GetPlayTime without the player mutex.
    std::atomic<int64_t> m_fileSize{0};
    std::atomic<int> m_duration{0};
    std::atomic<int> m_startTime{0};
    std::atomic<int64_t> m_position{0};
    bool m_skipToKey = false;
    int m_codecStreamType = 0;  // 0: the decoder takes the AVI media record
};

}  // namespace VMSCLIENT
