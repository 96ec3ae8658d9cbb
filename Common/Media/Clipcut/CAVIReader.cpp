#include "CAVIReader.h"

#include "ClipcutLog.h"
#include "VplugInterface.h"
#include "ZVDateTime.h"
#include "ZVOSUtil.h"

#include <strings.h>

#include <vector>

namespace {

// Grows the buffer to a chunk's size, unless the chunk claims more than the whole file holds.
void FitChunk(std::vector<unsigned char>& buffer, long size, int64_t fileSize) {
    if (size <= long(buffer.size()) || size > fileSize) return;
    try {
        buffer.resize(size_t(size));
    } catch (...) {
        // The read then fails for want of room and the chunk is passed over.
    }
}

}  // namespace

int AviCodec(const char* compressor) {
    if (!compressor) return 0;
    if (strcasecmp(compressor, "h264") == 0 || strcasecmp(compressor, "avc1") == 0) return STREAM_H264;
    if (strcasecmp(compressor, "xvid") == 0) return STREAM_MPEG4;
    return 0;
}

CAVIReader::~CAVIReader() {
    StopRead();
    CloseTarget();
}

int CAVIReader::StartRead(const char* path) {
    if (!path) return CLIPCUT_READ_OPEN;
    m_inputPath = path;
    m_input = AVI_open_input_file(path, 1);
    if (!m_input) {
        CLIP_LOG(CLIP_LOG_ERROR, "read avi file fail. file: " + m_inputPath);
        return CLIPCUT_READ_OPEN;
    }
    if (!StartThread([this] { ReadLoop(); })) {
        AVI_close(m_input);
        m_input = nullptr;
        return CLIPCUT_READ_OPEN;
    }
    return 0;
}

void CAVIReader::StopRead() {
    if (!m_input) return;
    StopThread();
    AVI_close(m_input);
    m_input = nullptr;
}

void CAVIReader::ReadLoop() {
    std::vector<unsigned char> video, audio;
    try {
        video.resize(size_t(kFrameBuffer));
        audio.resize(size_t(kFrameBuffer));
    } catch (...) {
        ClearRunning();
        return Deliver(nullptr, 0, nullptr, 0, CLIPCUT_READ_FAILED);
    }
    int rate = int(AVI_frame_rate(m_input));
    if (rate < 1) rate = 25;
    const int width = AVI_video_width(m_input);
    const int height = AVI_video_height(m_input);
    const char* compressor = AVI_video_compressor(m_input);
    const int codec = AviCodec(compressor);
    if (!codec) {
        CLIP_LOG(CLIP_LOG_ERROR, std::string("avi video codec is no support: ") +
                                     (compressor ? compressor : "") + " file: " + m_inputPath);
        ClearRunning();
        return Deliver(nullptr, 0, nullptr, 0, CLIPCUT_READ_FAILED);
    }
    CLIP_LOG(CLIP_LOG_INFO, "get avi file header. width: " + std::to_string(width) + " ,height: " +
                                std::to_string(height) + " ,frameRate: " + std::to_string(rate));

    ZVDateTime clock(ZVGetLastModifiedTime(m_inputPath.c_str()));
    const int64_t fileSize = ZVGetFileSize(m_inputPath.c_str());
    const long frames = AVI_video_frames(m_input);
    int lastSent = -1;
    for (long i = 0; i < frames && Running(); ++i) {
        AVI_set_video_position(m_input, i);
        int percent = int(100 * (i + 1) / frames);
        if (percent == lastSent) percent = -1;
        ZVFV_FRAME_INFO info{ZVFV_FRAME_VIDEO, codec, width, height, rate, 0, 0};
        FitChunk(video, AVI_frame_size(m_input, i), fileSize);
        int key = 0;
        const long length =
            AVI_read_frame(m_input, reinterpret_cast<char*>(video.data()), long(video.size()), &key);
        if (length > 0) {
            clock.AddMilliseconds(1000 / rate);
            info.keyFrame = key ? 1 : 0;
            info.timeStamp = uint32_t(clock.Timestamp());
            if (percent >= 0) lastSent = percent;
            Deliver(video.data(), int(length), &info, percent, 0);
        }
        // The audio read with frame i, under the picture's record.
        FitChunk(audio, AVI_read_audio(m_input, nullptr, 0), fileSize);
        const long got = AVI_read_audio(m_input, reinterpret_cast<char*>(audio.data()), long(audio.size()));
        if (got > 0 && Running()) {
            info.frameType = ZVFV_FRAME_AUDIO;
            if (percent >= 0) lastSent = percent;
            Deliver(audio.data(), int(got), &info, percent, 0);
        }
    }
    if (Running()) Deliver(nullptr, 0, nullptr, lastSent < 0 ? 0 : lastSent, CLIPCUT_READ_END);
}

int CAVIReader::GetFileInfo(const char* path, ZVFV_FRAME_INFO* info) {
    avi_t* avi = path ? AVI_open_input_file(path, 1) : nullptr;
    if (!avi) {
        CLIP_LOG(CLIP_LOG_ERROR, std::string("open avi file fail. file: ") + (path ? path : ""));
        return CLIPCUT_E_INPUT;
    }
    info->frameRate = int(AVI_frame_rate(avi));
    if (info->frameRate < 1) info->frameRate = 25;
    info->height = AVI_video_height(avi);
    info->width = AVI_video_width(avi);
    if (const int codec = AviCodec(AVI_video_compressor(avi))) info->codecId = codec;
    AVI_close(avi);
    return 0;
}

bool CAVIReader::ReadAudioFormat(const char* path, AviAudioFormat* audio) {
    avi_t* avi = path ? AVI_open_input_file(path, 1) : nullptr;
    if (!avi) return false;
    audio->channels = AVI_audio_channels(avi);
    audio->rate = AVI_audio_rate(avi);
    audio->bits = AVI_audio_bits(avi);
    audio->format = AVI_audio_format(avi);
    audio->mp3rate = AVI_audio_mp3rate(avi);
    AVI_close(avi);
    return audio->channels > 0 && audio->rate > 0;
}

void CAVIReader::SetAudioFormat(const AviAudioFormat& audio) {
    m_audio = audio;
    m_haveAudio = true;
}

int CAVIReader::CreateTargetFile(const char* path) {
    if (!path) return CLIPCUT_WRITE_CREATE;
    m_outputPath = path;
    CloseTarget();
    m_output = AVI_open_output_file(path);
    if (!m_output) {
        CLIP_LOG(CLIP_LOG_ERROR, "create avi file fail. file: " + m_outputPath);
        return CLIPCUT_WRITE_CREATE;
    }
    m_headerWritten = false;
    return 0;
}

int CAVIReader::WriteHeader(const ZVFV_FRAME_INFO* info) {
    const char* fourcc = nullptr;
    switch (info->codecId) {
        case STREAM_MPEG4:
            fourcc = "XVID";
            break;
        case STREAM_H264:
            fourcc = "H264";
            break;
        case STREAM_SAVC:
            fourcc = "SAVC";
            break;
        case STREAM_RAW_I420:
            fourcc = "I420";
            break;
        default:
            CLIP_LOG(CLIP_LOG_ERROR, "write frame into avi file fail. codeid is no support!");
            return CLIPCUT_WRITE_NO_FOURCC;
    }
    if (AVI_set_video(m_output, info->width, info->height, info->frameRate, fourcc) != 0 ||
        (m_haveAudio && AVI_set_audio(m_output, m_audio.channels, m_audio.rate, m_audio.bits, m_audio.format,
                                      m_audio.mp3rate) != 0)) {
        CLIP_LOG(CLIP_LOG_ERROR, std::string("write frame into avi file fail. ") + AVI_strerror());
        return CLIPCUT_WRITE_FAILED;
    }
    CLIP_LOG(CLIP_LOG_INFO, "set avi header. width: " + std::to_string(info->width) +
                                " ,height: " + std::to_string(info->height) +
                                " ,rate: " + std::to_string(info->frameRate) + " ,codeid: " + fourcc);
    m_headerWritten = true;
    return 0;
}

int CAVIReader::WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) {
    if (!m_output) {
        CLIP_LOG(CLIP_LOG_ERROR, "write frame into avi file fail. invalid file: " + m_outputPath);
        return CLIPCUT_WRITE_FAILED;
    }
    if (!info || length < 0 || (length > 0 && !data)) return CLIPCUT_WRITE_FAILED;
    if (!m_headerWritten) {
        if (const int rc = WriteHeader(info); rc != 0) return rc;
    }
    int rc = 0;
    if (info->frameType == ZVFV_FRAME_AUDIO) {
        rc = AVI_write_audio(m_output, reinterpret_cast<const char*>(data), length);
    } else if (info->frameType == ZVFV_FRAME_VIDEO) {
        rc = AVI_write_frame(m_output, reinterpret_cast<const char*>(data), length, info->keyFrame);
    } else {
        return 0;
    }
    if (rc != 0) {
        CLIP_LOG(CLIP_LOG_ERROR, "write frame into avi file fail.");
        return CLIPCUT_WRITE_FAILED;
    }
    return 0;
}

int CAVIReader::CloseTarget() {
    if (!m_output) return 0;
    const int rc = AVI_close(m_output);
    m_output = nullptr;
    m_headerWritten = false;
    if (rc != 0) {
        CLIP_LOG(CLIP_LOG_ERROR, "close avi file fail. file: " + m_outputPath);
        return CLIPCUT_WRITE_FAILED;
    }
    return 0;
}
