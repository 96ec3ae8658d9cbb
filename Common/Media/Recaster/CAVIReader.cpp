#include "CAVIReader.h"

#include "Adts.h"

#include "RecasterLog.h"
#include "VplugInterface.h"
#include "ZVDateTime.h"
#include "ZVOSUtil.h"
#include "sps_pps.h"

#include <strings.h>

#include <cstring>
#include <utility>

namespace {

// Start codes 00 00 01 and 00 00 00 01: the offset of the byte after the code, or -1.
int NextUnit(const unsigned char* data, int size, int from) {
    for (int i = from; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i + 3;
    }
    return -1;
}

constexpr int kWavePcm = 1;  // the WAVE format tags of PCM, A-law and mu-law
constexpr int kWaveAlaw = 6;
constexpr int kWaveMulaw = 7;
constexpr int kMaxPictureSide = 16384;  // the widest or tallest picture H.264 can code, and more

// Whether an H.264 frame holds a coded slice (NAL type 1, or 5 of an IDR picture): a picture. An
// H.265 stream read as H.264 never does, its NAL headers giving even types only.
bool HoldsH264Slice(const unsigned char* data, int size) {
    for (int at = NextUnit(data, size, 0); at >= 0 && at < size; at = NextUnit(data, size, at)) {
        const int type = data[at] & 0x1F;
        if (type == 1 || type == 5) return true;
    }
    return false;
}

}  // namespace

bool HoldsCodedPicture(const unsigned char* data, int size) {
    if (!data || size <= 0) return false;
    if (HoldsH264Slice(data, size)) return true;
    // H.265: a slice segment (types 0 to 21) of the base layer with a temporal id.
    for (int at = NextUnit(data, size, 0); at >= 0 && at + 1 < size; at = NextUnit(data, size, at)) {
        const int type = (data[at] >> 1) & 0x3F;
        const bool baseLayer = (data[at] & 0x81) == 0 && (data[at + 1] & 0xF8) == 0;
        if (type <= 21 && baseLayer && (data[at + 1] & 7) != 0) return true;
    }
    return false;
}

bool ReadFrameSps(const unsigned char* data, int length, int* width, int* height) {
    if (!data || length < 6) return false;
    const int searched = length < 1024 ? length : 1024;
    for (int at = NextUnit(data, searched, 0); at >= 0 && at < searched; at = NextUnit(data, searched, at)) {
        if ((data[at] & 0x1F) != 7) continue;
        const int next = NextUnit(data, searched, at + 1);
        if (next < 0) return false;  // the SPS does not end within the searched bytes
        int end = next - 3;
        if (end > at + 1 && data[end - 1] == 0) --end;  // the first zero of a 4-byte code
        SpsBitReader reader;
        SpsInitReader(&reader, data + at + 1, end - at - 1);
        SpsRecord sps{};
        if (h264dec_seq_parameter_set(&reader, &sps) != 0) return false;
        // The size the pictures decode to (the coded size less the cropping); sizes past an int, or
        // past any picture's, come from corrupt data: the record's size stands.
        int w = 0, h = 0;
        if (h264_get_cropped_size(&sps, &w, &h) != 0 || w > kMaxPictureSide || h > kMaxPictureSide) return false;
        *width = w;
        // Cameras that code 1080 lines as 1088 without saying so in the cropping.
        *height = h == 1088 && !sps.frame_cropping_flag ? 1080 : h;
        return true;
    }
    return false;
}

media::AviAudioFormat AudioFormatOf(int codecId, const unsigned char* data, int length) {
    media::AviAudioFormat format;
    format.channels = 1;
    format.rate = 8000;
    format.bits = 16;
    format.format = kWavePcm;
    if (codecId != STREAM_AAC) return format;
    format.format = media::kWaveFormatAac;
    // ADTS: 12 sync bits, then the sampling frequency index and the channel configuration.
    static const long kAdtsRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
    if (media::IsAdtsHeader(data, length)) {
        const int rateIndex = (data[2] >> 2) & 0x0F;
        const int channels = ((data[2] & 0x01) << 2) | (data[3] >> 6);
        if (rateIndex < int(sizeof kAdtsRates / sizeof kAdtsRates[0])) format.rate = kAdtsRates[rateIndex];
        if (channels > 0) format.channels = channels;
    }
    return format;
}

CAVIReader::~CAVIReader() {
    StopRead();
    CloseTarget();
}

int CAVIReader::StartRead(const char* path, const char* extra) {
    if (!path) return ZVFV_E_SOURCE;
    m_path.assign(path, strnlen(path, ZVFV_MAX_PATH - 1));
    m_extra = extra ? std::string(extra, strnlen(extra, ZVFV_MAX_EXTRA - 1)) : std::string();
    if (!m_input.Open(m_path.c_str())) {
        ConvertLog("read avi file fail. file: " + m_path, LOG_ERROR);
        return ZVFV_E_SOURCE;
    }
    if (!StartThread()) {
        m_input.Close();
        return ZVFV_E_NO_MEMORY;
    }
    return ZVFV_OK;
}

void CAVIReader::StopRead() {
    StopThread();
    if (!OnReadThread()) m_input.Close();
}

int64_t CAVIReader::StartTime() const {
    int64_t start = 0;
    if (m_extra.size() >= 11) {
        ZVDateTime when;  // the current time stays when the text does not parse
        when.SetFromFormat(m_extra.c_str());
        start = when.Timestamp();
    }
    if (start <= 0) start = ZVGetLastModifiedTime(m_path.c_str());
    return start;
}

void CAVIReader::ReadLoop() {
    std::vector<unsigned char> buffer, audio;
    if (!m_input.PrepareBuffer(buffer) || !m_input.PrepareBuffer(audio)) {
        Deliver(nullptr, 0, nullptr, 0, ZVFV_E_NO_MEMORY);
        return;
    }
    const int rate = m_input.FrameRate();
    m_exactRate = m_input.ExactFrameRate();
    const int width = m_input.Width();
    const int height = m_input.Height();
    const char* fourcc = m_input.Compressor();
    if (!fourcc || (strncasecmp(fourcc, "H264", 4) != 0 && strncasecmp(fourcc, "avc1", 4) != 0)) {
        ConvertLog(std::string("avi video is not h264, fourcc: ") + (fourcc ? fourcc : ""), LOG_ERROR);
        Deliver(nullptr, 0, nullptr, 0, ZVFV_E_UNSUPPORTED);
        return;
    }
    ConvertLog("get avi file header. width: " + std::to_string(width) +
                   " ,height: " + std::to_string(height) + " ,frameRate: " + std::to_string(rate) +
                   " ,codeId: " + std::to_string(STREAM_H264),
               LOG_INFO);

    // The sound goes on with its pictures, in the file's own format (the records name none): AAC
    // in ADTS frames, which the AVI kit makes of AAC stored raw with its configuration.
    // Only formats whose chunks hold whole samples or whole frames on their own pass through: the
    // AVI kit keeps no block size or samples per block (ADPCM), and merges a picture's chunks into
    // one (MP3 counts a frame a chunk), so any other sound would not decode or keep its time.
    media::AviAudioFormat sound;
    m_haveSourceAudio = m_input.Audio(&sound);
    if (m_haveSourceAudio && sound.format != kWavePcm && sound.format != kWaveAlaw && sound.format != kWaveMulaw &&
        sound.format != media::kWaveFormatAac) {
        ConvertLog("avi audio format " + std::to_string(sound.format) + " is not carried, it is left out. file: " +
                       m_path,
                   LOG_INFO);
        m_haveSourceAudio = false;
    }
    if (m_haveSourceAudio) m_sourceAudio = sound;
    const bool aac = m_haveSourceAudio && sound.format == media::kWaveFormatAac;
    bool soundLeftOut = false;

    // The pictures' seconds from the start at the file's exact rate: whole milliseconds of the
    // whole part would drift (16 ms for 60 a second loses a second a minute).
    const int64_t start = StartTime();
    const double pictureRate = m_exactRate > 0 ? m_exactRate : rate;
    const long frames = m_input.Frames();
    int lastSent = -1;
    long delivered = 0;
    for (long i = 0; i < frames && Running(); ++i) {
        int percent = int(100 * (i + 1) / frames);
        int key = 0;
        const long length = m_input.ReadFrame(i, buffer, &key);
        // The sound stored with the picture, piece by piece when it is long.
        long got = m_haveSourceAudio ? m_input.ReadAudio(audio) : 0;
        if ((length < 0 || got < 0) && media::AviInput::ReadBroke()) {
            // The file failed under the read: what follows cannot be trusted.
            ConvertLog("avi file could not be read on, error " + std::to_string(AVI_errno) + ". file: " + m_path,
                       LOG_ERROR);
            Deliver(nullptr, 0, nullptr, 0, ZVFV_E_SOURCE);
            return;
        }
        const int64_t second = start + int64_t(double(i + 1) / pictureRate + 1e-9);
        // The picture's new percent goes with the last frame delivered for it: the end's 100 ends
        // the conversion. An unusable picture, or a dropped frame, hands nothing on; its time passes.
        if (percent == lastSent) percent = -1;
        auto tell = [&](bool last) {
            if (!last || percent < 0) return -1;
            lastSent = percent;
            return std::exchange(percent, -1);
        };
        if (length > 0) {
            ZVFV_FRAME_INFO info{ZVFV_FRAME_VIDEO, STREAM_H264, width, height, rate, key ? 1 : 0, uint32_t(second)};
            ++delivered;
            Deliver(buffer.data(), int(length), &info, tell(got <= 0), ZVFV_OK);
        } else if (length == 0) {
            // A dropped frame, also before the first picture: counted for a conversion's target
            // that counts time in frames.
            ++m_droppedFrames;
        }
        ZVFV_FRAME_INFO info{ZVFV_FRAME_AUDIO, aac ? int32_t(STREAM_AAC) : 0, 0, 0, rate, 0, uint32_t(second)};
        while (got > 0 && Running()) {
            const bool more = m_input.AudioPending();
            if (!aac || media::IsAdtsHeader(audio.data(), got)) {
                Deliver(audio.data(), int(got), &info, tell(!more), ZVFV_OK);
            } else if (!soundLeftOut) {
                // Raw AAC without its configuration: no decoder could read it in any target.
                ConvertLog("avi audio is AAC without ADTS headers or its configuration, it is left out. file: " + m_path,
                           LOG_ERROR);
                soundLeftOut = true;
            }
            if (!more) break;
            got = m_input.ReadAudio(audio);
            if (got < 0 && media::AviInput::ReadBroke()) {
                ConvertLog("avi file could not be read on, error " + std::to_string(AVI_errno) + ". file: " + m_path,
                           LOG_ERROR);
                Deliver(nullptr, 0, nullptr, 0, ZVFV_E_SOURCE);
                return;
            }
        }
    }
    if (!Running()) return;
    // The last frame carries 100; when it could not be read, or there was none, the end is told here.
    if (delivered == 0) {
        ConvertLog("avi file has no video frame. file: " + m_path, LOG_ERROR);
        Deliver(nullptr, 0, nullptr, 0, ZVFV_E_SOURCE);
    } else if (lastSent != 100) {
        Deliver(nullptr, 0, nullptr, 100, ZVFV_OK);
    }
}

int CAVIReader::CreateTargetFile(const char* path) {
    if (!path) return ZVFV_E_PATH;
    CloseTarget();
    NewTarget();
    m_path.assign(path, strnlen(path, ZVFV_MAX_PATH - 1));
    if (!m_output.Create(m_path.c_str())) {
        ConvertLog("create avi file fail. file: " + m_path, LOG_ERROR);
        return ZVFV_E_PATH;
    }
    return ZVFV_OK;
}

int CAVIReader::TakeVideoFormat(const ZVFV_FRAME_INFO* info, const unsigned char* data, int length) {
    const char* fourcc = nullptr;
    switch (info->codecId) {
        case STREAM_MPEG4:
            fourcc = "MP4 ";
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
            ConvertLog("Source file code type is no support! codeId: " + std::to_string(info->codecId),
                       LOG_ERROR);
            return ZVFV_E_UNSUPPORTED;
    }
    int width = info->width, height = info->height;
    if (info->codecId == STREAM_H264) ReadFrameSps(data, length, &width, &height);
    // Only a size that neither the pictures nor the record give takes the usual camera size.
    m_sizeKnown = width > 0 && width <= kMaxPictureSide && height > 0 && height <= kMaxPictureSide;
    if (!m_sizeKnown) {
        width = 704;
        height = 576;
    }
    m_width = width;
    m_height = height;
    // The source's exact rate when it is the rate of this stream; the record has its whole part.
    const double exact = ExactRate();
    m_rateExact = exact > 0 && int(exact) == info->frameRate;
    m_rate = m_rateExact ? exact : info->frameRate;
    m_givenRate = info->frameRate;
    m_fourcc = fourcc;
    m_haveVideo = true;
    return ZVFV_OK;
}

int CAVIReader::Put(const unsigned char* data, int length, const ZVFV_FRAME_INFO& info) {
    if (info.frameType == ZVFV_FRAME_AUDIO && !m_haveAudio) {
        ConvertLog("write frame into avi file fail. audio after the file's formats were set", LOG_ERROR);
        return ZVFV_E_WRITE;
    }
    const bool video = info.frameType != ZVFV_FRAME_AUDIO;
    const bool written =
        video ? m_output.WriteVideo(data, length, info.keyFrame != 0) : m_output.WriteAudio(data, length);
    if (!written) {
        ConvertLog("write frame into avi file fail.", LOG_ERROR);
        return ZVFV_E_WRITE;
    }
    if (video && length > 0 && (info.codecId != STREAM_H264 || HoldsH264Slice(data, length))) ++m_pictures;
    return ZVFV_OK;
}

int CAVIReader::FixFormats() {
    m_formatsFixed = true;
    if (!m_output.SetFormats(m_width, m_height, m_rate, m_fourcc, m_haveAudio ? &m_audio : nullptr)) {
        ConvertLog("write frame into avi file fail.", LOG_ERROR);
        m_held.clear();
        return ZVFV_E_WRITE;
    }
    ConvertLog("set avi header. width: " + std::to_string(m_width) + " ,height: " + std::to_string(m_height) +
                   " ,rate: " + std::to_string(m_rate) + " ,codeid: " + m_fourcc,
               LOG_INFO);
    if (m_haveAudio)
        ConvertLog("set avi audio. channels: " + std::to_string(m_audio.channels) +
                       " ,rate: " + std::to_string(m_audio.rate) + " ,format: " + std::to_string(m_audio.format),
                   LOG_INFO);
    int result = ZVFV_OK;
    for (const Held& h : m_held) {
        const int rc = Put(h.data.data(), int(h.data.size()), h.info);
        if (result == ZVFV_OK) result = rc;
    }
    m_held.clear();
    m_held.shrink_to_fit();
    m_heldBytes = 0;
    return result;
}

int CAVIReader::WriteDroppedFrame(const ZVFV_FRAME_INFO* info) {
    if (!m_output.IsOpen()) return ZVFV_E_WRITE;
    // An empty chunk; before the first picture it is held with the sound until that picture
    // gives the formats.
    if (!info) return ZVFV_OK;
    m_stamps.Add(info->timeStamp);
    const ZVFV_FRAME_INFO dropped = *info;
    if (m_formatsFixed) return Put(nullptr, 0, dropped);
    try {
        m_held.push_back(Held{{}, dropped});
    } catch (...) {
        return ZVFV_E_NO_MEMORY;
    }
    return ZVFV_OK;
}

int CAVIReader::WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) {
    if (!m_output.IsOpen()) {
        ConvertLog("inputdata  into avi file fail. writer handle is null", LOG_ERROR);
        return ZVFV_E_WRITE;
    }
    if (!data || length <= 0 || !info) return ZVFV_OK;
    // A stream header or index knows no format and is no chunk of the file.
    if (info->frameType != ZVFV_FRAME_VIDEO && info->frameType != ZVFV_FRAME_AUDIO) return ZVFV_OK;
    if (info->frameType == ZVFV_FRAME_VIDEO) m_stamps.Add(info->timeStamp);
    if (m_formatsFixed) return Put(data, length, *info);
    if (info->frameType == ZVFV_FRAME_VIDEO && !m_haveVideo) {
        if (const int rc = TakeVideoFormat(info, data, length); rc != ZVFV_OK) return rc;
    } else if (info->frameType == ZVFV_FRAME_VIDEO && !m_sizeKnown && info->codecId == STREAM_H264) {
        // A stream that starts within a group of pictures names its size at its first key frame.
        m_sizeKnown = ReadFrameSps(data, length, &m_width, &m_height);
    }
    if (info->frameType == ZVFV_FRAME_AUDIO && !m_haveAudio) {
        // The source's own format where the reader knew it (an AVI source's sound).
        m_audio = SourceAudio() ? *SourceAudio() : AudioFormatOf(info->codecId, data, length);
        m_haveAudio = true;
    }
    const bool full = m_held.size() >= kHoldFrames || m_heldBytes + size_t(length) > kHoldBytes;
    if (m_haveVideo && (m_haveAudio || full)) {
        const int held = FixFormats();
        const int rc = Put(data, length, *info);
        return held != ZVFV_OK ? held : rc;
    }
    if (full) {
        // Audio without a picture to go with: no format for the file yet.
        ConvertLog("write frame into avi file fail. no picture before the audio", LOG_ERROR);
        return ZVFV_E_WRITE;
    }
    try {
        m_held.push_back(Held{std::vector<unsigned char>(data, data + length), *info});
    } catch (...) {
        return ZVFV_E_NO_MEMORY;
    }
    m_heldBytes += size_t(length);
    return ZVFV_OK;
}

void CAVIReader::TakeMeasuredRate() {
    uint32_t rate = 0, scale = 0;
    if (m_rateExact || !m_stamps.Measure(m_givenRate, &rate, &scale)) return;
    if (uint64_t(rate) == uint64_t(m_givenRate) * scale) return;
    if (!m_output.SetVideoRate(rate, scale)) {
        ConvertLog("set avi rate fail, the rate stays " + std::to_string(m_givenRate), LOG_ERROR);
        return;
    }
    ConvertLog("set avi rate from the time stamps. rate: " + std::to_string(rate) + "/" + std::to_string(scale),
               LOG_INFO);
}

int CAVIReader::CloseTarget() {
    if (!m_output.IsOpen()) return ZVFV_OK;
    int result = ZVFV_OK;
    if (!m_formatsFixed && m_haveVideo && FixFormats() != ZVFV_OK) result = ZVFV_E_FAIL;
    if (result == ZVFV_OK && m_haveVideo) TakeMeasuredRate();
    if (result == ZVFV_OK && m_pictures == 0 && KeepTarget()) {
        ConvertLog("no picture was written, the avi file is not made. file: " + m_path, LOG_ERROR);
        result = ZVFV_E_SOURCE;
    }
    m_held.clear();
    m_heldBytes = 0;
    m_pictures = 0;
    m_formatsFixed = m_haveVideo = m_haveAudio = m_rateExact = false;
    m_givenRate = 0;
    m_stamps = media::StampRate();
    const bool keep = KeepTarget() && result == ZVFV_OK;
    if (!m_output.Close(keep) && keep) {
        ConvertLog("close avi file fail. file: " + m_path, LOG_ERROR);
        return ZVFV_E_FAIL;
    }
    return result;
}
