#include "CAVIReader.h"

#include "Adts.h"

#include "ClipcutLog.h"
#include "VplugInterface.h"
#include "ZVDateTime.h"
#include "ZVOSUtil.h"
#include "sps_pps.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The offset of the NAL header after the next start code (00 00 01, also ending 00 00 00 01)
// from `from` on, or -1.
long NextUnit(const unsigned char* data, long size, long from) {
    for (long i = from; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i + 3;
    }
    return -1;
}

// The picture size the first SPS of an H.264 frame gives, cropped as a decoder crops it; false
// without an SPS that holds it.
bool SpsPictureSize(const unsigned char* data, long length, int* width, int* height) {
    if (!data) return false;
    for (long at = NextUnit(data, length, 0); at >= 0 && at < length; at = NextUnit(data, length, at)) {
        if ((data[at] & 0x1F) != 7) continue;
        const long next = NextUnit(data, length, at + 1);
        long end = next < 0 ? length : next - 3;
        while (end > at + 1 && data[end - 1] == 0) --end;  // the zeros before the next start code
        SpsBitReader reader;
        SpsInitReader(&reader, data + at + 1, int(std::min(end - at - 1, 4096L)));
        SpsRecord sps{};
        return h264dec_seq_parameter_set(&reader, &sps) == 0 && h264_get_cropped_size(&sps, width, height) == 0;
    }
    return false;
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
    if (!m_input.Open(path)) {
        CLIP_LOG(CLIP_LOG_ERROR, "read avi file fail. file: " + m_inputPath);
        return CLIPCUT_READ_OPEN;
    }
    if (!StartThread([this] { ReadLoop(); })) {
        m_input.Close();
        return CLIPCUT_READ_OPEN;
    }
    return 0;
}

void CAVIReader::StopRead() {
    if (!m_input.IsOpen()) return;
    StopThread();
    // From the reader's own callback the loop still reads: the input is closed with the reader.
    if (!OnReadThread()) m_input.Close();
}

void CAVIReader::ReadBroke() {
    CLIP_LOG(CLIP_LOG_ERROR, "avi file could not be read on, error " + std::to_string(AVI_errno) + ". file: " +
                                 m_inputPath);
    ClearRunning();
    Deliver(nullptr, 0, nullptr, 0, CLIPCUT_READ_FAILED);
}

void CAVIReader::ReadLoop() {
    std::vector<uint8_t> video, audio;
    if (!m_input.PrepareBuffer(video) || !m_input.PrepareBuffer(audio)) {
        ClearRunning();
        return Deliver(nullptr, 0, nullptr, 0, CLIPCUT_READ_FAILED);
    }
    const int rate = m_input.FrameRate();
    const int width = m_input.Width();
    const int height = m_input.Height();
    const char* compressor = m_input.Compressor();
    const int codec = AviCodec(compressor);
    if (!codec) {
        CLIP_LOG(CLIP_LOG_ERROR, std::string("avi video codec is no support: ") +
                                     (compressor ? compressor : "") + " file: " + m_inputPath);
        ClearRunning();
        return Deliver(nullptr, 0, nullptr, 0, CLIPCUT_READ_FAILED);
    }
    CLIP_LOG(CLIP_LOG_INFO, "get avi file header. width: " + std::to_string(width) + " ,height: " +
                                std::to_string(height) + " ,frameRate: " + std::to_string(rate));

    // AAC goes on in ADTS frames, which the AVI kit makes of AAC stored raw with its
    // configuration. Raw AAC without one no decoder could read after the merge: refused.
    AviAudioFormat sound;
    const bool aac = m_input.Audio(&sound) && sound.format == media::kWaveFormatAac;

    // The pictures' seconds from the file's time, at its exact rate (also below one a second); a
    // dropped frame keeps its time.
    const int64_t start = ZVGetLastModifiedTime(m_inputPath.c_str());
    const double pictureRate = m_input.ExactFrameRate() > 0 ? m_input.ExactFrameRate() : 25;
    const long frames = m_input.Frames();
    int lastSent = -1;
    for (long i = 0; i < frames && Running(); ++i) {
        int percent = int(100 * (i + 1) / frames);
        if (percent == lastSent) percent = -1;
        ZVFV_FRAME_INFO info{ZVFV_FRAME_VIDEO, codec, width, height, rate, 0, 0};
        int key = 0;
        const long length = m_input.ReadFrame(i, video, &key);
        // The audio read with frame i goes under the picture's record, piece by piece when it is
        // long. The new percent comes with the frame's last delivery: a reader's 100 is its end,
        // and its owner may end the reading there.
        long got = m_input.ReadAudio(audio);
        bool more = m_input.AudioPending();
        // A file that fails under the read ends the merge as a failed read: what follows cannot
        // be trusted, and the output must not stand as a complete merge.
        if ((length < 0 || got < 0) && media::AviInput::ReadBroke()) return ReadBroke();
        if (percent >= 0) lastSent = percent;
        info.timeStamp = uint32_t(start + int64_t(double(i + 1) / pictureRate + 1e-9));
        if (length > 0) {
            info.keyFrame = key ? 1 : 0;
            Deliver(video.data(), int(length), &info, got > 0 ? -1 : percent, 0);
        } else {
            // A dropped frame (an empty chunk) or an unusable one: a picture's record without data,
            // for the time it stands for.
            Deliver(nullptr, 0, &info, got > 0 ? -1 : percent, 0);
        }
        info.frameType = ZVFV_FRAME_AUDIO;
        while (got > 0 && Running()) {
            if (aac && !media::IsAdtsHeader(audio.data(), got)) {
                CLIP_LOG(CLIP_LOG_ERROR,
                         "avi audio is AAC without ADTS headers or its configuration, no output could "
                         "carry it. file: " +
                             m_inputPath);
                ClearRunning();
                return Deliver(nullptr, 0, nullptr, 0, CLIPCUT_READ_FAILED);
            }
            Deliver(audio.data(), int(got), &info, more ? -1 : percent, 0);
            if (!more) break;
            got = m_input.ReadAudio(audio);
            more = m_input.AudioPending();
            if (got < 0 && media::AviInput::ReadBroke()) return ReadBroke();
        }
    }
    if (Running()) Deliver(nullptr, 0, nullptr, lastSent < 0 ? 0 : lastSent, CLIPCUT_READ_END);
}

int CAVIReader::GetFileInfo(const char* path, ZVFV_FRAME_INFO* info) {
    media::AviInput input;
    if (!input.Open(path)) {
        CLIP_LOG(CLIP_LOG_ERROR, std::string("open avi file fail. file: ") + (path ? path : ""));
        return CLIPCUT_E_INPUT;
    }
    info->frameRate = input.FrameRate();
    m_exactRate = input.ExactFrameRate();
    info->height = input.Height();
    info->width = input.Width();
    if (const int codec = AviCodec(input.Compressor())) info->codecId = codec;
    return 0;
}

bool CAVIReader::ReadAudioFormat(const char* path, AviAudioFormat* audio) {
    media::AviInput input;
    return input.Open(path) && input.Audio(audio);
}

long CAVIReader::ReadFrameCount(const char* path) {
    media::AviInput input;
    return input.Open(path) ? std::max(input.Frames(), 0L) : 0;
}

void CAVIReader::SetAudioFormat(const AviAudioFormat& audio) {
    m_audio = audio;
    m_haveAudio = true;
}

int CAVIReader::CreateTargetFile(const char* path) {
    if (!path) return CLIPCUT_WRITE_CREATE;
    m_outputPath = path;
    CloseTarget();
    NewTarget();
    if (!m_output.Create(path)) {
        CLIP_LOG(CLIP_LOG_ERROR, "create avi file fail. file: " + m_outputPath);
        return CLIPCUT_WRITE_CREATE;
    }
    m_headerWritten = false;
    return 0;
}

int CAVIReader::WriteHeader(const ZVFV_FRAME_INFO* info, const unsigned char* data, int length) {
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
    int width = info->width, height = info->height;
    // A record of 0 x 0 (the client SDK's recordings) names no size: the picture's SPS does.
    if ((width <= 0 || height <= 0) && info->frameType == ZVFV_FRAME_VIDEO && info->codecId == STREAM_H264 &&
        SpsPictureSize(data, length, &width, &height))
        CLIP_LOG(CLIP_LOG_INFO, "the frame record names no picture size, the first picture's SPS does.");
    const double rate = m_exactRate > 0 && int(m_exactRate) == info->frameRate ? m_exactRate : info->frameRate;
    if (!m_output.SetFormats(width, height, rate, fourcc, m_haveAudio ? &m_audio : nullptr)) {
        CLIP_LOG(CLIP_LOG_ERROR, std::string("write frame into avi file fail. ") + AVI_strerror());
        return CLIPCUT_WRITE_FAILED;
    }
    CLIP_LOG(CLIP_LOG_INFO, "set avi header. width: " + std::to_string(width) +
                                " ,height: " + std::to_string(height) +
                                " ,rate: " + std::to_string(info->frameRate) + " ,codeid: " + fourcc);
    m_headerWritten = true;
    return 0;
}

int CAVIReader::WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) {
    if (!m_output.IsOpen()) {
        CLIP_LOG(CLIP_LOG_ERROR, "write frame into avi file fail. invalid file: " + m_outputPath);
        return CLIPCUT_WRITE_FAILED;
    }
    if (!info || length < 0 || (length > 0 && !data)) return CLIPCUT_WRITE_FAILED;
    if (!m_headerWritten) {
        // A frame that is no picture and names no size (a stream header) leaves the format to the
        // first picture.
        const bool sized = info->width > 0 && info->height > 0;
        if (!sized && info->frameType != ZVFV_FRAME_VIDEO && info->frameType != ZVFV_FRAME_AUDIO) return 0;
        if (const int rc = WriteHeader(info, data, length); rc != 0) return rc;
    }
    bool written = true;
    if (info->frameType == ZVFV_FRAME_AUDIO) {
        written = m_output.WriteAudio(data, length);
    } else if (info->frameType == ZVFV_FRAME_VIDEO) {
        written = m_output.WriteVideo(data, length, info->keyFrame != 0);
    } else {
        return 0;
    }
    if (!written) {
        CLIP_LOG(CLIP_LOG_ERROR, "write frame into avi file fail.");
        return CLIPCUT_WRITE_FAILED;
    }
    return 0;
}

int CAVIReader::CloseTarget() {
    if (!m_output.IsOpen()) return 0;
    m_headerWritten = false;
    const bool keep = KeepTarget();
    if (!m_output.Close(keep) && keep) {
        CLIP_LOG(CLIP_LOG_ERROR, "close avi file fail. file: " + m_outputPath);
        return CLIPCUT_WRITE_FAILED;
    }
    return 0;
}
