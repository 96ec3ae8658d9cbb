#include "CAVIReader.h"

#include "RecasterLog.h"
#include "VplugInterface.h"
#include "ZVDateTime.h"
#include "ZVOSUtil.h"
#include "sps_pps.h"

#include <strings.h>

#include <cstring>

namespace {

// Start codes 00 00 01 and 00 00 00 01: the offset of the byte after the code, or -1.
int NextUnit(const unsigned char* data, int size, int from) {
    for (int i = from; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i + 3;
    }
    return -1;
}

}  // namespace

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
        if (h264dec_seq_parameter_set(&reader, &sps) != 0 || !sps.picture_size_known) return false;
        *width = (sps.pic_width_in_mbs_minus1 + 1) * 16;
        *height = (2 - sps.frame_mbs_only_flag) * (sps.pic_height_in_map_units_minus1 + 1) * 16;
        if (*height == 1088) *height = 1080;
        return true;
    }
    return false;
}

CAVIReader::~CAVIReader() {
    StopRead();
    CloseTarget();
}

int CAVIReader::StartRead(const char* path, const char* extra) {
    if (!path) return ZVFV_E_SOURCE;
    m_path.assign(path, strnlen(path, ZVFV_MAX_PATH - 1));
    m_extra = extra ? std::string(extra, strnlen(extra, ZVFV_MAX_EXTRA - 1)) : std::string();
    m_input = AVI_open_input_file(m_path.c_str(), 1);
    if (!m_input) {
        ConvertLog("read avi file fail. file: " + m_path, LOG_ERROR);
        return ZVFV_E_SOURCE;
    }
    if (!StartThread()) {
        AVI_close(m_input);
        m_input = nullptr;
        return ZVFV_E_NO_MEMORY;
    }
    return ZVFV_OK;
}

void CAVIReader::StopRead() {
    StopThread();
    if (m_input && !OnReadThread()) {
        AVI_close(m_input);
        m_input = nullptr;
    }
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
    std::vector<unsigned char> buffer;
    try {
        buffer.resize(size_t(kFrameBuffer));
    } catch (...) {
        Deliver(nullptr, 0, nullptr, 0, ZVFV_E_NO_MEMORY);
        return;
    }
    int rate = int(AVI_frame_rate(m_input));
    if (rate < 1) rate = 25;
    const int width = AVI_video_width(m_input);
    const int height = AVI_video_height(m_input);
    const char* fourcc = AVI_video_compressor(m_input);
    if (!fourcc || (strncasecmp(fourcc, "H264", 4) != 0 && strncasecmp(fourcc, "avc1", 4) != 0)) {
        ConvertLog(std::string("avi video is not h264, fourcc: ") + (fourcc ? fourcc : ""), LOG_ERROR);
        Deliver(nullptr, 0, nullptr, 0, ZVFV_E_UNSUPPORTED);
        return;
    }
    ConvertLog("get avi file header. width: " + std::to_string(width) +
                   " ,height: " + std::to_string(height) + " ,frameRate: " + std::to_string(rate) +
                   " ,codeId: " + std::to_string(STREAM_H264),
               LOG_INFO);

    const int64_t fileSize = ZVGetFileSize(m_path.c_str());
    ZVDateTime clock(StartTime());
    const long frames = AVI_video_frames(m_input);
    int lastSent = -1;
    long delivered = 0;
    for (long i = 0; i < frames && Running(); ++i) {
        AVI_set_video_position(m_input, i);
        int percent = int(100 * (i + 1) / frames);
        // A chunk larger than the buffer gets a buffer of its size, unless it claims more than the
        // whole file holds.
        const long size = AVI_frame_size(m_input, i);
        if (size > long(buffer.size()) && size <= fileSize) {
            try {
                buffer.resize(size_t(size));
            } catch (...) {
            }
        }
        int key = 0;
        const long length =
            AVI_read_frame(m_input, reinterpret_cast<char*>(buffer.data()), long(buffer.size()), &key);
        if (length <= 0) continue;  // unreadable, or a dropped frame: nothing to hand on
        clock.AddMilliseconds(1000 / rate);
        ZVFV_FRAME_INFO info{ZVFV_FRAME_VIDEO,           STREAM_H264, width, height, rate, key ? 1 : 0,
                             uint32_t(clock.Timestamp())};
        if (percent == lastSent) {
            percent = -1;
        } else {
            lastSent = percent;
        }
        ++delivered;
        Deliver(buffer.data(), int(length), &info, percent, ZVFV_OK);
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
    m_path.assign(path, strnlen(path, ZVFV_MAX_PATH - 1));
    if (m_output) CloseTarget();
    m_output = AVI_open_output_file(m_path.c_str());
    if (!m_output) {
        ConvertLog("create avi file fail. file: " + m_path, LOG_ERROR);
        return ZVFV_E_PATH;
    }
    m_headerWritten = false;
    return ZVFV_OK;
}

int CAVIReader::WriteHeader(const ZVFV_FRAME_INFO* info, const unsigned char* data, int length) {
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
    if (width < 176 || width > 4000 || height < 144 || height > 4000) {
        width = 704;
        height = 576;
    }
    if (AVI_set_video(m_output, width, height, info->frameRate, fourcc) != 0) {
        ConvertLog("write frame into avi file fail.", LOG_ERROR);
        return ZVFV_E_WRITE;
    }
    m_headerWritten = true;
    ConvertLog("set avi header. width: " + std::to_string(width) + " ,height: " + std::to_string(height) +
                   " ,rate: " + std::to_string(info->frameRate) + " ,codeid: " + fourcc,
               LOG_INFO);
    return ZVFV_OK;
}

int CAVIReader::WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) {
    if (!m_output) {
        ConvertLog("inputdata  into avi file fail. writer handle is null", LOG_ERROR);
        return ZVFV_E_WRITE;
    }
    if (!data || length <= 0 || !info) return ZVFV_OK;
    // The header follows the first picture: a stream header or index before it knows no size.
    if (info->frameType != ZVFV_FRAME_VIDEO && info->frameType != ZVFV_FRAME_AUDIO) return ZVFV_OK;
    if (!m_headerWritten && info->frameType == ZVFV_FRAME_VIDEO) {
        const int rc = WriteHeader(info, data, length);
        if (rc != ZVFV_OK) return rc;
    }
    const int rc =
        info->frameType == ZVFV_FRAME_AUDIO
            ? AVI_write_audio(m_output, reinterpret_cast<const char*>(data), length)
            : AVI_write_frame(m_output, reinterpret_cast<const char*>(data), length, info->keyFrame);
    if (rc != 0) {
        ConvertLog("write frame into avi file fail.", LOG_ERROR);
        return ZVFV_E_WRITE;
    }
    return ZVFV_OK;
}

int CAVIReader::CloseTarget() {
    if (!m_output) return ZVFV_OK;
    const int rc = AVI_close(m_output);
    m_output = nullptr;
    m_headerWritten = false;
    if (rc != 0) {
        ConvertLog("close avi file fail. file: " + m_path, LOG_ERROR);
        return ZVFV_E_FAIL;
    }
    return ZVFV_OK;
}
