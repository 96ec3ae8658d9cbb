/*
 * Plays a recording through FFmpeg, which is loaded at run time and shared by a use count: packets
 * are read from the file, paced, and handed to a decoder plug-in. OpenFile must succeed first; it
 * finds the streams, duration and size, opens a decoder and sends it one header record.
 * PlayThreadProc then reads packets under the file lock and hands them over without it, while
 * SeekPercent moves the read position under the same lock. Position, size and duration are shared
 * by these paths, and both play time and progress are worked out from the byte position in the
 * file.
 */
#include "channels/PlayAVIRecordFile.h"

#include "SdkLog.h"
#include "channels/ChannelLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"
#include "channels/ChannelManager.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace VMSCLIENT {

namespace {

#pragma pack(push, 1)
// One stream's entry in the record for the AVI decoder: 1024 bytes of extradata, then 36 integers
// addressed by their byte offset in the entry through Put.
struct AviStreamEntry {
    char extradata[1024];
    int32_t value[36];  // entry byte 1024 + 4 * i
};
// Handed to the plug-in as raw bytes, so field order, sizes and packing are a binary contract.
struct AviMediaInfo {
    char shortName[128];
    char longName[128];
    int32_t flags;
    AviStreamEntry streams[12];
    int32_t streamCount;
    char fileName[512];
};
// The stream header that the system's decoder plug-ins take before a stream of their own codec.
struct CodecStreamHeader {
    char magic[4];  // "ZVSH"
    // Counts the whole record, the extradata behind this struct included: with 40 bytes of
    // extradata it is 44 + 40 = 84.
    int32_t headerSize;
    int32_t videoType;
    int32_t width;
    int32_t height;
    int32_t frameRate;
    int32_t audioType;
    int32_t sampleRate;
    int32_t channels;
    int32_t videoExtraSize;
    int32_t audioExtraSize;
};
#pragma pack(pop)
// These pin the layout at compile time: streams start at 128 + 128 + 4 = 260, the count follows at
// 260 + 12 * 1168 = 14276, and 4 + 512 more bytes give 14792.
static_assert(sizeof(AviStreamEntry) == 1168);
static_assert(sizeof(AviMediaInfo) == 14792);
static_assert(offsetof(AviMediaInfo, streams) == 260);
static_assert(offsetof(AviMediaInfo, streamCount) == 14276);
static_assert(sizeof(CodecStreamHeader) == 44);

// The offset must be a multiple of 4 from 1024 to 1164: byte 1036 becomes index (1036 - 1024) / 4
// = 3. Values are narrowed to 32 bits.
void Put(AviStreamEntry& e, int entryByte, int64_t v) {
    e.value[(entryByte - 1024) / 4] = int32_t(v);
}

// 0 means that the codec has no stream type here; OpenAviDecoder takes it as a failure.
int StreamTypeOfCodec(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_MPEG4:
            return 16;
        case AV_CODEC_ID_H264:
            return 17;
        default:
            return 0;
    }
}
}  // namespace

// ---- FFmpeg loader ---------------------------------------------------------------------------

CLoadFFmpegMgt& CLoadFFmpegMgt::Instance() {
    static CLoadFFmpegMgt* instance = new CLoadFFmpegMgt;  // outlives static destruction for late callers
    return *instance;
}

// Only forgets the entry points; the callers hold m_lock and close the libraries themselves.
void CLoadFFmpegMgt::Clear() {
    avformat_open_input = nullptr;
    av_format_inject_global_side_data = nullptr;
    avformat_find_stream_info = nullptr;
    avformat_close_input = nullptr;
    av_dump_format = nullptr;
    av_read_frame = nullptr;
    avformat_seek_file = nullptr;
    av_seek_frame = nullptr;
    avio_size = nullptr;
    av_packet_unref = nullptr;
    av_guess_frame_rate = nullptr;
    av_packet_alloc = nullptr;
    av_packet_free = nullptr;
    m_loaded = false;
}

// Each successful call counts one user and needs one Unload. A failed call counts none and leaves
// no library open, so a later call starts afresh.
int CLoadFFmpegMgt::Load() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_loaded) {
        ++m_users;
        return 0;
    }
    const std::string folder = GetModulePath() + "Media_SDK/";
    m_avformat = dlopen((folder + "libavformat.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_avformat) {
        WriteSdkLog(kLogError, AcpText("加载ffmpeg avformat-55.dll库操作失败，失败返回错误码") + dlerror());
        return VMS_NO_REPLY_DATA;
    }
    // Opened by itself because the av_packet functions are looked up in this library, the others
    // in libavformat.
    m_avcodec = dlopen((folder + "libavcodec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_avcodec) {
        WriteSdkLog(kLogError, AcpText("加载ffmpeg avcodec-55.dll库操作失败，失败返回错误码") + dlerror());
        dlclose(m_avformat);
        m_avformat = nullptr;
        return VMS_NO_REPLY_DATA;
    }
    bool ok = true;
    // After the first missing symbol the remaining calls do nothing, so one failure gives one log
    // line and the table is dropped as a whole below.
    auto bind = [&](auto& entry, void* module, const char* name) {
        if (!ok) return;
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(module, name));
        if (!entry) {
            WriteSdkLog(kLogError, AcpText("加载ffmpeg ") + name + AcpText("操作失败"));
            ok = false;
        }
    };
    bind(avformat_open_input, m_avformat, "avformat_open_input");
    bind(av_format_inject_global_side_data, m_avformat, "av_format_inject_global_side_data");
    bind(avformat_find_stream_info, m_avformat, "avformat_find_stream_info");
    bind(avformat_close_input, m_avformat, "avformat_close_input");
    bind(av_dump_format, m_avformat, "av_dump_format");
    bind(av_read_frame, m_avformat, "av_read_frame");
    bind(avformat_seek_file, m_avformat, "avformat_seek_file");
    bind(av_seek_frame, m_avformat, "av_seek_frame");
    bind(avio_size, m_avformat, "avio_size");
    bind(av_packet_unref, m_avcodec, "av_packet_unref");
    bind(av_guess_frame_rate, m_avformat, "av_guess_frame_rate");
    bind(av_packet_alloc, m_avcodec, "av_packet_alloc");
    bind(av_packet_free, m_avcodec, "av_packet_free");
    if (!ok) {
        Clear();
        dlclose(m_avcodec);
        dlclose(m_avformat);
        m_avcodec = m_avformat = nullptr;
        return VMS_NO_REPLY_DATA;
    }
    m_loaded = true;
    m_users = 1;
    return 0;
}

// The libraries go with the last user only. The pointers are cleared before the libraries close,
// so none is left pointing into unmapped code.
void CLoadFFmpegMgt::Unload() {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_loaded || --m_users > 0) return;
    Clear();
    dlclose(m_avcodec);
    dlclose(m_avformat);
    m_avcodec = m_avformat = nullptr;
}

// ---- player ----------------------------------------------------------------------------------

CPlayAVIRecordFile::~CPlayAVIRecordFile() {
    // The order matters: playback is stopped first, then the file is closed, which still calls
    // into FFmpeg, and only then is this player's use of the library given up.
    Stop();
    {
        std::lock_guard<std::mutex> g(m_fileLock);
        CloseSource();
    }
    if (m_holdsFFmpeg) CLoadFFmpegMgt::Instance().Unload();
}

// For failures after the file was opened: closes it so that m_context is null again, and passes
// the code through. The caller holds m_fileLock.
int CPlayAVIRecordFile::FailOpen(int rc) {
    CloseSource();
    return rc;
}

int CPlayAVIRecordFile::OpenFile(const char* path, int* outTimes) {
    if (IsEmptyString(path)) return VMS_BAD_ARGUMENT;
    struct stat st {};
    if (stat(path, &st) != 0) {
        WriteSdkLog(kLogError, AcpText("打开文件失败,[") + std::string(path) + "]");
        return VMS_FILE_OPEN_FAILED;
    }
    // libavformat opens the path itself, blocking: a FIFO or device would hold the caller (and
    // the control lock) until a writer came.
    if (!S_ISREG(st.st_mode)) {
        WriteSdkLog(kLogError, AcpText("打开AVI录像文件失败,[") + std::string(path) + "]");
        return VMS_FILE_OPEN_FAILED;
    }
    CLoadFFmpegMgt& ff = CLoadFFmpegMgt::Instance();
    // A player takes one use of FFmpeg at its first file and keeps it until it is destroyed,
    // however many files it opens.
    if (!m_holdsFFmpeg) {
        if (ff.Load() != 0) {
            WriteSdkLog(kLogError, AcpText("CLoadFFmpegMgt初始化ffmpeg库失败"));
            return VMS_NO_REPLY_DATA;
        }
        m_holdsFFmpeg = true;
    }
    // Held until the return, so the play thread and a seek see either no file or one that is fully
    // set up. Closing the last source also leaves m_context null, which makes avformat_open_input
    // allocate a new context.
    std::lock_guard<std::mutex> g(m_fileLock);
    CloseSource();
    if (ff.avformat_open_input(&m_context, path, nullptr, nullptr) < 0) {
        m_context = nullptr;
        WriteSdkLog(kLogError, AcpText("打开AVI录像文件失败,[") + std::string(path) + "]");
        return VMS_FILE_OPEN_FAILED;
    }
    ff.av_format_inject_global_side_data(m_context);
    if (ff.avformat_find_stream_info(m_context, nullptr) < 0) {
        WriteSdkLog(kLogError, AcpText("查找AVI录像文件流失败"));
        return FailOpen(VMS_NO_REPLY_DATA);
    }
    // The container's duration is in microseconds; 5000 is added before cutting to whole seconds,
    // so 59996000 gives 60 and 59990000 gives 59. A result of 0, from an unknown or very short
    // duration, falls back to the frame count below.
    m_duration = m_context->duration != AV_NOPTS_VALUE ? int((m_context->duration + 5000) / 1000000) : 0;
    m_videoIndex = m_audioIndex = -1;
    // With several streams of one type the last one wins. Audio may be missing; video may not.
    for (unsigned i = 0; i < m_context->nb_streams; ++i) {
        const AVMediaType type = m_context->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO) m_videoIndex = int(i);
        if (type == AVMEDIA_TYPE_AUDIO) m_audioIndex = int(i);
    }
    if (m_videoIndex < 0) {
        WriteSdkLog(kLogError, AcpText("查找AVI流信息失败"));
        return FailOpen(VMS_NO_REPLY_DATA);
    }
    AVStream* video = m_context->streams[m_videoIndex];
    // The file's own frame rate paces it, exactly (30000 / 1001 is not 29), whether or not it
    // states its duration, also above 99 or below 1 frame a second.
    m_paceRate = {25, 1};
    const AVRational rate = ff.av_guess_frame_rate(m_context, video, nullptr);
    if (rate.num >= 1 && rate.den >= 1) m_paceRate = {rate.num, rate.den};
    // Whole frames a second for the decoder's header: at least 1.
    m_frameRate = std::max(1, int(m_paceRate.num / m_paceRate.den));
    if (m_duration == 0) {
        if (video->nb_frames <= 0) {
            WriteSdkLog(kLogError, AcpText("查找帧率失败"));
            return FailOpen(VMS_NO_REPLY_DATA);
        }
        // Frames divided by the rate, multiplied first to keep precision: 900 frames at 30000 /
        // 1001 are 900900 / 30000 = 30 seconds.
        m_duration = int(video->nb_frames * m_paceRate.den / m_paceRate.num);
    }
    // The size is the divisor for play time and progress and the base of a seek by percent, so a
    // source that can't state it is refused.
    m_fileSize = m_context->pb ? ff.avio_size(m_context->pb) : -1;
    if (m_fileSize <= 0) {
        WriteSdkLog(kLogError, AcpText("AVI文件大小小于或等于0"));
        return FailOpen(VMS_NO_REPLY_DATA);
    }
    // Has to come before SendMediaInfo, which sends to the opened decoder and picks the header's
    // form by the stream type set here.
    if (!OpenAviDecoder()) {
        WriteSdkLog(kLogError, AcpText("查找AVI解码库失败"));
        return FailOpen(CHANNEL_NO_DECODER);
    }
    m_position = 0;
    m_startTime = 0;
    m_skipToKey = false;
    if (outTimes) {
        outTimes[0] = 0;
        outTimes[1] = m_duration;
    }
    SendMediaInfo();
    return 0;
}

// Leaves m_codecStreamType at 0 when the AVI decoder is used, and sets it only once a codec's own
// plug-in has opened.
bool CPlayAVIRecordFile::OpenAviDecoder() {
    m_codecStreamType = 0;
    if (GetDeviceSDKManager()->FindByStreamType(kAviStreamType)) return OpenDecoder(kAviStreamType);
    // No AVI decoder installed: the plug-in that decodes the video codec, fed like a live stream.
    const int type = StreamTypeOfCodec(m_context->streams[m_videoIndex]->codecpar->codec_id);
    if (type == 0 || !OpenDecoder(type)) return false;
    m_codecStreamType = type;
    return true;
}

// Sends exactly one header: the short stream header with the video extradata appended for a
// codec's own plug-in, or the full AviMediaInfo for the AVI decoder.
void CPlayAVIRecordFile::SendMediaInfo() {
    if (m_codecStreamType != 0) {
        const AVCodecParameters* par = m_context->streams[m_videoIndex]->codecpar;
        const int extra = par->extradata_size > 0 ? par->extradata_size : 0;
        std::string record(sizeof(CodecStreamHeader) + size_t(extra), '\0');
        CodecStreamHeader h{{'Z', 'V', 'S', 'H'},
                            int32_t(record.size()),
                            m_codecStreamType,
                            par->width,
                            par->height,
                            m_frameRate,
                            -1,
                            0,
                            0,
                            extra,
                            0};
        std::memcpy(record.data(), &h, sizeof h);
        if (extra) std::memcpy(record.data() + sizeof h, par->extradata, size_t(extra));
        InputFrame(VPLUG_DATA_HEADER, record.data(), int(record.size()));
        return;
    }
    auto info = std::make_unique<AviMediaInfo>();
    std::memset(info.get(), 0, sizeof *info);
    if (const AVInputFormat* f = m_context->iformat) {
        std::snprintf(info->shortName, sizeof info->shortName, "%s", f->name ? f->name : "");
        std::snprintf(info->longName, sizeof info->longName, "%s", f->long_name ? f->long_name : "");
        info->flags = f->flags;
    }
    info->streamCount = int32_t(m_context->nb_streams);
    std::snprintf(info->fileName, sizeof info->fileName, "%s", m_context->url ? m_context->url : "");
    for (unsigned i = 0; i < m_context->nb_streams && i < 12; ++i) {
        const AVStream* s = m_context->streams[i];
        const AVCodecParameters* par = s->codecpar;
        AviStreamEntry& e = info->streams[i];
        // At most 1023 bytes, so a zero byte always follows them in the buffer. Longer extradata
        // is left out and its length stays 0.
        if (par->extradata_size >= 1 && par->extradata_size <= 1023) {
            std::memcpy(e.extradata, par->extradata, size_t(par->extradata_size));
            Put(e, 1024, par->extradata_size);
        }
        Put(e, 1028, par->width);
        Put(e, 1032, par->height);
        Put(e, 1036, par->codec_id);
        Put(e, 1040, par->codec_type);
        Put(e, 1044, s->time_base.num);
        Put(e, 1048, s->time_base.den);
        Put(e, 1052, 1);
        Put(e, 1056, par->sample_rate);
        Put(e, 1060, par->ch_layout.nb_channels);
        Put(e, 1064, par->block_align);
        Put(e, 1068, par->frame_size);
        Put(e, 1072, par->bits_per_coded_sample);
        Put(e, 1076, par->profile);
        Put(e, 1080, par->level);
        Put(e, 1084, par->video_delay);
        Put(e, 1088, par->format);
        Put(e, 1092, par->video_delay > 0 ? 1 : 0);
        Put(e, 1104, par->codec_tag);
        Put(e, 1108, 0);
        Put(e, 1112, par->bit_rate);
        Put(e, 1116, par->field_order);
        Put(e, 1120, par->color_range);
        Put(e, 1124, par->color_space);
        Put(e, 1128, par->chroma_location);
        Put(e, 1132, par->initial_padding);
        Put(e, 1136, s->time_base.num);
        Put(e, 1140, s->time_base.den);
        Put(e, 1144, s->sample_aspect_ratio.num);
        Put(e, 1148, s->sample_aspect_ratio.den);
        Put(e, 1152, s->avg_frame_rate.num);
        Put(e, 1156, s->avg_frame_rate.den);
        Put(e, 1160, s->r_frame_rate.num);
        Put(e, 1164, s->r_frame_rate.den);
    }
    InputFrame(VPLUG_DATA_HEADER, reinterpret_cast<const char*>(info.get()), int(sizeof *info));
}

// Each round waits at the gate, reads one packet under the file lock, paces it, and hands it over
// unlocked. Every break releases the round's lock with its scope, so the end of the method can
// take it again to close the file.
void CPlayAVIRecordFile::PlayThreadProc() {
    CLoadFFmpegMgt& ff = CLoadFFmpegMgt::Instance();
    AVPacket* packet = ff.av_packet_alloc ? ff.av_packet_alloc() : nullptr;
    if (!packet) return;
    m_pacer.Start(m_paceRate);
    while (!Stopping()) {
        if (!m_context) break;
        m_gate.Wait(m_stopFlag);
        if (Stopping()) break;
        std::unique_lock<std::mutex> g(m_fileLock);
        bool read = false;
        while (!Stopping()) {
            if (!m_context || ff.av_read_frame(m_context, packet) < 0) break;
            // A packet without a known position leaves the last one standing; otherwise the
            // position is the byte just behind the packet.
            m_position = packet->pos >= 0 ? packet->pos + packet->size : m_position.load();
            const bool isVideo = packet->stream_index == m_videoIndex;
            // Single step counts pictures, so audio packets are passed over.
            if (m_state.load() == PLAY_STATE_STEP && !isVideo) {
                ff.av_packet_unref(packet);
                continue;
            }
            // A seek by bytes can land between key frames, where the decoder lacks its reference
            // pictures. Everything, audio too, is dropped until a video packet whose flags are the
            // key flag alone.
            if (m_skipToKey) {
                if (!isVideo || packet->flags != AV_PKT_FLAG_KEY) {
                    ff.av_packet_unref(packet);
                    continue;
                }
                m_skipToKey = false;
            }
            read = true;
            break;
        }
        if (!read) {
            // Marked while the file lock is held, so a seek that gets the lock afterwards sees the
            // end and answers VMS_NO_PLAYBACK.
            if (!Stopping()) MarkEnded();
            // Puts the last report at 100 percent; it is sent without the file lock, which
            // SeekPercent takes.
            m_position = m_fileSize.load();
            g.unlock();
            ReportProgress();
            break;
        }
        const bool isVideo = packet->stream_index == m_videoIndex;
        // The seek generation is read under the lock that the packet was read under, so a seek
        // during the pacing wait can be told from one before the read.
        const Paced paced = PaceFrame(!isVideo, g, SeekGeneration());
        if (paced != Paced::Go) {
            ff.av_packet_unref(packet);
            // Sought meanwhile: this packet is from before the seek.
            if (paced == Paced::Drop) continue;
            break;
        }
        // Announced before the lock is released: a seek that takes the lock next waits in
        // WaitForHandOff until the decoder and the progress report are done with this packet.
        BeginHandOff();
        g.unlock();
        InputFrame(isVideo ? VPLUG_DATA_STREAM : VPLUG_DATA_AUDIO,
                   reinterpret_cast<const char*>(packet->data), packet->size);
        ReportProgress();
        EndHandOff();
        ff.av_packet_unref(packet);
    }
    ff.av_packet_free(&packet);
    std::lock_guard<std::mutex> g(m_fileLock);
    m_position = m_fileSize.load();
    CloseSource();
}

// Estimates the time from the share of bytes read, which assumes an even bit rate: 50000000 of
// 200000000 bytes in a 600 second file gives 150. The product is taken in 64 bits. A size of 0
// means that no file is set up.
int CPlayAVIRecordFile::GetPlayTime(int* out) {
    const int64_t size = m_fileSize.load();
    if (size == 0) return VMS_NO_REPLY_DATA;
    if (out) *out = int(int64_t(m_duration.load()) * m_position.load() / size + m_startTime.load());
    return 0;
}

void CPlayAVIRecordFile::ReportProgress() {
    const int state = m_state.load();
    const int64_t size = m_fileSize.load();
    if (size == 0 || (state != PLAY_STATE_PLAYING && state != PLAY_STATE_STEP)) return;
    CallProgress(int(m_position.load() * 100 / size));
}

// 1 to 100 seek by bytes; 0 and below go to the start. A successful seek always ends in normal
// play, also from pause or single step.
int CPlayAVIRecordFile::SeekPercent(int percent) {
    if (percent > 100) return VMS_BAD_ARGUMENT;
    const int state = m_state.load();
    if (state != PLAY_STATE_PLAYING && state != PLAY_STATE_PAUSED && state != PLAY_STATE_STEP)
        return VMS_NO_PLAYBACK;
    // Keeps the play thread from starting another round until the gate is set again at the end of
    // the seek.
    m_gate.Reset();
    std::unique_lock<std::mutex> g(m_fileLock);
    WaitForHandOff(g);
    // The play thread has left and closed the file.
    if (!m_context || Ended()) return VMS_NO_PLAYBACK;
    CLoadFFmpegMgt& ff = CLoadFFmpegMgt::Instance();
    if (percent > 0) {
        // With the byte flag the bounds are file offsets: 25 percent of 200000000 bytes aims at
        // 50000000.
        const int64_t target = m_fileSize * percent / 100;
        ff.avformat_seek_file(m_context, m_videoIndex, 0, target, m_fileSize, AVSEEK_FLAG_BYTE);
        m_position = target;
        m_skipToKey = true;
    } else {
        ff.av_seek_frame(m_context, m_videoIndex, 0, AVSEEK_FLAG_BACKWARD);
    }
    // Done with the file lock still held, so that a packet read before the seek and still being
    // paced is dropped and not shown after it.
    FileMoved();
    // The decoder is taken out of its pause and the state set before the gate opens, so the play
    // thread's next round already runs as normal play.
    if ((state == PLAY_STATE_PAUSED || state == PLAY_STATE_STEP) && m_sdk.HasHandle() && m_sdk.table->Pause)
        m_sdk.table->Pause(m_sdk.handle, 0);
    m_state = PLAY_STATE_PLAYING;
    m_gate.Set();
    return 0;
}

// The caller holds m_fileLock. Calling it again is harmless, as a null context is skipped, and a
// non-null one implies that FFmpeg is loaded.
void CPlayAVIRecordFile::CloseSource() {
    if (m_context) CLoadFFmpegMgt::Instance().avformat_close_input(&m_context);
    m_context = nullptr;
}

// Resets the figures but doesn't close the file. With the size at 0, GetPlayTime answers
// VMS_NO_REPLY_DATA and ReportProgress stays silent.
void CPlayAVIRecordFile::ClearSource() {
    std::lock_guard<std::mutex> g(m_fileLock);
    m_videoIndex = m_audioIndex = -1;
    m_startTime = 0;
    m_duration = 0;
    m_position = 0;
    m_fileSize = 0;
    m_skipToKey = false;
}

}  // namespace VMSCLIENT
