/*
 * Opens a live source or a recording through FFmpeg and hands its packets to a callback from one
 * delivery thread. Open must succeed before Start, because it sets up the demuxer, the stream
 * header and the end marks that the thread relies on. The live loop reads and delivers until stop
 * or the first failed read. The recording loop also obeys commands that Control queues, paces
 * packets against a steady clock and seeks by key frame. The demuxer, filter and held packet
 * belong to the delivery thread once it runs; play state and the queue are shared under mu_.
 */
#include "MediaStream.h"

#include "SdkInternal.h"
#include "ServerConfig.h"
#include "ZVUrlMask.h"
#include "ZVOwnThread.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/common.h>
#include <libavutil/parseutils.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

namespace zvss {
namespace {

constexpr int kH264 = 17;
constexpr int kMpeg4 = 16;
constexpr int kAac = 779;
// Speed limits for recordings. Doubling from normal speed reaches the upper one after four steps
// (2, 4, 8, 16), halving the lower one likewise.
constexpr double kMaxSpeed = 16.0;
constexpr double kMinSpeed = 1.0 / 16.0;

// Steady rather than wall-clock time, so setting the system clock neither stalls nor rushes paced
// delivery.
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Codecs outside the two listed give -1, which the header and the stream info pass on; the stream
// still opens and delivers.
int VideoCode(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_H264:
            return kH264;
        case AV_CODEC_ID_MPEG4:
            return kMpeg4;
        default:
            return -1;
    }
}

std::string ErrorText(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// What a URL may name, and what the protocols it opens may open in turn: the servers' network
// streams; the VOD side also plays the recording files it holds. Nothing else FFmpeg knows (a
// file behind a live address, pipes, concatenations, other hosts over HTTP) is reached.
constexpr char kLiveProtocols[] = "rtsp,rtp,udp,tcp";
constexpr char kVodProtocols[] = "rtsp,rtp,udp,tcp,file";

}  // namespace

CMediaStream::CMediaStream(int handle, bool vod, int mode, StreamPacketCallback callback, void* user)
    : handle_(handle), vod_(vod), mode_(mode), callback_(callback), user_(user) {
    // A download runs at the server's top pace from the start.
    if (vod_ && mode_ == VODS_MODE_DOWNLOAD) speed_ = kMaxSpeed;
}

// The delivery thread uses the held packet, the filter and the demuxer, so they are released only
// after the join. Each free call accepts null, which covers an Open that failed halfway or never
// ran.
CMediaStream::~CMediaStream() {
    stop_ = true;
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    ReleasePacket(pending_);
    av_bsf_free(&bsf_);
    avformat_close_input(&fmt_);
}

// FFmpeg polls this while it blocks, and a nonzero result aborts the call. A deadline of zero
// means no limit, leaving stop_ as the only way to interrupt. timedOut_ records the reason, since
// the error code that comes back does not tell a time-out from a stop.
int CMediaStream::InterruptCallback(void* opaque) {
    auto* self = static_cast<CMediaStream*>(opaque);
    if (self->stop_) return 1;
    const int64_t deadline = self->deadlineMs_;
    if (deadline != 0 && NowMs() > deadline) {
        self->timedOut_ = true;
        return 1;
    }
    return 0;
}

int CMediaStream::Open(const std::string& url) {
    const Timeouts timeouts = LoadTimeouts();
    readTimeoutMs_ = timeouts.readMs;
    fmt_ = avformat_alloc_context();
    if (!fmt_) return SS_ERR_RESOURCE;
    // The callback has to be in place before the open, as connecting may already block.
    fmt_->interrupt_callback.callback = &CMediaStream::InterruptCallback;
    fmt_->interrupt_callback.opaque = this;

    timedOut_ = false;
    // One deadline spans both opening and probing, so a source that connects slowly has less time
    // left for the probe.
    deadlineMs_ = NowMs() + timeouts.openMs;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", vod_ ? kVodProtocols : kLiveProtocols, 0);
    int r = avformat_open_input(&fmt_, url.c_str(), nullptr, &options);  // frees fmt_ on failure
    av_dict_free(&options);
    if (r >= 0) r = avformat_find_stream_info(fmt_, nullptr);
    deadlineMs_ = 0;
    if (r < 0) {
        const bool late = timedOut_;
        SdkLog("open of '%s' failed: %s", ZVUrlForLog(url).c_str(),
               stop_ ? "closed while opening" : late ? "time-out" : ErrorText(r).c_str());
        return late ? SS_ERR_TIMEOUT : SS_ERR_OPEN;
    }

    // Failed searches return various negative error codes. They are folded into -1 below, the one
    // value used for a missing track.
    videoIndex_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    audioIndex_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, videoIndex_, nullptr, 0);
    if (videoIndex_ < 0) videoIndex_ = -1;
    if (audioIndex_ < 0) audioIndex_ = -1;
    if (videoIndex_ < 0 && audioIndex_ < 0) {
        SdkLog("'%s' holds neither video nor sound", ZVUrlForLog(url).c_str());
        return SS_ERR_OPEN;
    }
    // Lets the demuxer skip tracks nobody receives; ReadPacket still drops whatever arrives from
    // them.
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
        if (static_cast<int>(i) != videoIndex_ && static_cast<int>(i) != audioIndex_)
            fmt_->streams[i]->discard = AVDISCARD_ALL;

    const uint8_t* videoExtra = nullptr;
    int videoExtraSize = 0;
    if (videoIndex_ >= 0) {
        AVStream* st = fmt_->streams[videoIndex_];
        const AVCodecParameters* par = st->codecpar;
        videoType_ = VideoCode(par->codec_id);
        width_ = par->width;
        height_ = par->height;
        const AVRational rate = av_guess_frame_rate(fmt_, st, nullptr);
        // Rounded to whole frames, so 30000/1001 (29.97) becomes 30; 0 means the rate is unknown.
        frameRate_ = rate.num > 0 && rate.den > 0 ? static_cast<int>(std::lround(av_q2d(rate))) : 0;
        // Borrowed pointer into the demuxer's parameters, or the filter's further down. Both
        // outlive the copy into header_ at the end of Open.
        videoExtra = par->extradata;
        videoExtraSize = par->extradata_size;
        // Players take H.264 as a start-code stream; MP4-style length prefixes are rewritten.
        if (par->codec_id == AV_CODEC_ID_H264 && par->extradata_size > 0 && par->extradata[0] == 1) {
            const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
            if (!filter || av_bsf_alloc(filter, &bsf_) < 0 ||
                avcodec_parameters_copy(bsf_->par_in, par) < 0) {
                SdkLog("no H.264 start-code filter for '%s'", ZVUrlForLog(url).c_str());
                return SS_ERR_RESOURCE;
            }
            // The filter reads its input parameters and time base during init, so both must be set
            // first. On failure bsf_ stays allocated and the destructor frees it.
            bsf_->time_base_in = st->time_base;
            if ((r = av_bsf_init(bsf_)) < 0) {
                SdkLog("H.264 start-code filter refused '%s': %s", ZVUrlForLog(url).c_str(), ErrorText(r).c_str());
                return SS_ERR_OPEN;
            }
            // The header must carry the rewritten extradata, matching the start-code packets that
            // the filter puts out.
            videoExtra = bsf_->par_out->extradata;
            videoExtraSize = bsf_->par_out->extradata_size;
        }
    }
    const uint8_t* audioExtra = nullptr;
    int audioExtraSize = 0;
    if (audioIndex_ >= 0) {
        const AVCodecParameters* par = fmt_->streams[audioIndex_]->codecpar;
        audioType_ = par->codec_id == AV_CODEC_ID_AAC ? kAac : -1;
        sampleRate_ = par->sample_rate;
        channels_ = par->ch_layout.nb_channels;
        // Falls back to 16 bits when the codec parameters give no raw sample size.
        bitsPerSample_ = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : 16;
        audioExtra = par->extradata;
        audioExtraSize = par->extradata_size;
    }
    // Zero point of the source: ReadPacket subtracts it, so delivered times count from the first
    // time stamp even where the source's clock starts elsewhere.
    startUs_ = fmt_->start_time != AV_NOPTS_VALUE ? fmt_->start_time : 0;
    // Includes lengths guessed from the bit rate, unlike announcedUs_. It only limits how far
    // Slice goes; -1 means unknown.
    durationMs_ = fmt_->duration != AV_NOPTS_VALUE ? fmt_->duration / 1000 : -1;
    // A length guessed from the bit rate is no announcement.
    const bool told = fmt_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    if (told && fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0) announcedUs_ = fmt_->duration;
    // Only the tracks delivered count toward the end; the container's length covers the others too.
    ends_[0].index = videoIndex_;
    ends_[1].index = audioIndex_;
    for (TrackEnd& end : ends_) {
        if (end.index < 0) continue;
        const AVStream* st = fmt_->streams[end.index];
        const AVCodecParameters* par = st->codecpar;
        if (end.index == videoIndex_) {
            const AVRational rate = av_guess_frame_rate(fmt_, const_cast<AVStream*>(st), nullptr);
            // Length of one frame in microseconds: 25 frames a second give 40000. For sound, 1024
            // samples at 48000 Hz give 21333.
            if (rate.num > 0 && rate.den > 0) end.frameUs = av_rescale(AV_TIME_BASE, rate.den, rate.num);
        } else if (par->frame_size > 0 && par->sample_rate > 0) {
            end.frameUs = av_rescale(par->frame_size, AV_TIME_BASE, par->sample_rate);
        }
        if (!told || st->start_time == AV_NOPTS_VALUE || st->duration == AV_NOPTS_VALUE || st->duration <= 0)
            continue;
        // Timings copied from the container's (a track not met while probing) are not the track's own.
        if (fmt_->start_time != AV_NOPTS_VALUE && fmt_->duration != AV_NOPTS_VALUE &&
            st->start_time == av_rescale_q(fmt_->start_time, AV_TIME_BASE_Q, st->time_base) &&
            st->duration == av_rescale_q(fmt_->duration, AV_TIME_BASE_Q, st->time_base))
            continue;
        // End of the track on the source's own clock, start included, because Deliver adds
        // startUs_ back before it compares.
        end.announcedUs = av_rescale_q(av_sat_add64(st->start_time, st->duration), st->time_base, AV_TIME_BASE_Q);
    }
    if (AVDictionaryEntry* created = av_dict_get(fmt_->metadata, "creation_time", nullptr, 0)) {
        int64_t us = 0;
        // Parsed as a date, in microseconds since the epoch, and kept in whole seconds. Without a
        // usable date baseSeconds_ stays 0 and reported times count from the start of the
        // recording.
        if (av_parse_time(&us, created->value, 0) == 0 && us > 0) baseSeconds_ = us / 1000000;
    }

    SS_STREAM_HEADER h{};
    std::memcpy(h.szMagic, SS_STREAM_HEADER_MAGIC, 4);
    h.iVideoType = videoIndex_ >= 0 ? videoType_ : -1;
    h.iWidth = width_;
    h.iHeight = height_;
    h.iFrameRate = frameRate_;
    h.iAudioType = audioIndex_ >= 0 ? audioType_ : 0;
    h.iSampleRate = sampleRate_;
    h.iChannels = channels_;
    h.iVideoExtraSize = videoExtra ? videoExtraSize : 0;
    h.iAudioExtraSize = audioExtra ? audioExtraSize : 0;
    // The block is the fixed struct, then the video extradata, then the sound extradata. The sizes
    // in the struct let a reader find each part, and a missing part has size 0 and takes no room.
    h.iHeaderSize = static_cast<int32_t>(sizeof h) + h.iVideoExtraSize + h.iAudioExtraSize;
    header_.resize(h.iHeaderSize);
    std::memcpy(header_.data(), &h, sizeof h);
    if (h.iVideoExtraSize) std::memcpy(header_.data() + sizeof h, videoExtra, h.iVideoExtraSize);
    if (h.iAudioExtraSize)
        std::memcpy(header_.data() + sizeof h + h.iVideoExtraSize, audioExtra, h.iAudioExtraSize);
    return SS_OK;
}

// Video comes first when both tracks exist. The meaning of the last three values depends on the
// leading kind: width, height and frame rate for 1; sample rate, bits and channels for 2.
void CMediaStream::FillInfo(VODS_STREAM_INFO* info) const {
    std::memset(info, 0, sizeof *info);
    if (videoIndex_ >= 0) info->entries[info->iCount++] = {1, videoType_, width_, height_, frameRate_};
    if (audioIndex_ >= 0)
        info->entries[info->iCount++] = {2, audioType_, sampleRate_, bitsPerSample_, channels_};
}

int CMediaStream::Start() {
    // Under the lock: the new thread may close the stream from its first callback, before this
    // assignment would otherwise be done.
    std::lock_guard<std::mutex> lock(mu_);
    // A stream that was stopped cannot be started again, since stop_ is never cleared.
    if (thread_.joinable() || stop_) return SS_ERR_STATE;
    try {
        // The thread's function holds a reference, so the stream outlives its owner's release for
        // as long as delivery runs. Without a shared_ptr owner this throws, and the catch below
        // turns that into an error code.
        auto self = shared_from_this();
        threadEnded_ = std::make_shared<std::atomic<bool>>(false);
        thread_ = StartDeliveryThread([self] { self->Run(); }, threadEnded_);
        delivery_ = thread_.get_id();
    } catch (const std::exception& e) {
        SdkLog("stream %d: no delivery thread: %s", handle_, e.what());
        return SS_ERR_RESOURCE;
    }
    return SS_OK;
}

void CMediaStream::Stop() {
    std::thread running;
    std::shared_ptr<std::atomic<bool>> ended;
    std::thread::id delivery;
    {
        // stop_ is atomic but is still set under mu_. Otherwise it could change between a waiter's
        // check and its sleep, and the notification would be missed.
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
        // None when closed from its own callback, or when an earlier stop took it.
        running = ZVTakeThreadToJoin(thread_);
        ended = threadEnded_;
        delivery = delivery_;
    }
    // Done after mu_ is released: the delivery thread needs the mutex to wake and finish, so
    // waiting for it with the lock held would deadlock.
    cv_.notify_all();
    // Waited for, unless that delivery waits in turn for the caller's (a callback closing this
    // one's caller): then it ends by itself after its callback.
    EndDeliveryThread(std::move(running), delivery, ended);
}

// A stream that never started has no end flag and is quiet as soon as it is stopped.
bool CMediaStream::Quiet() {
    std::lock_guard<std::mutex> lock(mu_);
    return stop_ && (!threadEnded_ || threadEnded_->load());
}

// Resets every field, so the next ReadPacket into the same object cannot inherit an old time.
// Harmless on an empty packet.
void CMediaStream::ReleasePacket(Packet& p) {
    av_packet_free(&p.pkt);
    p = Packet{};
}

// The time-out flag is checked first because an interrupted read comes back as an ordinary error.
int CMediaStream::ReadStatus(int averror) const {
    if (timedOut_) return 3;
    return averror == AVERROR_EOF ? 1 : 2;
}

int CMediaStream::ReadPacket(Packet& out) {
    for (;;) {
        if (stop_) return 4;
        AVPacket* p = av_packet_alloc();
        if (!p) return 2;
        int r;
        // The filter is drained before more is read, since one packet fed in may yield several.
        // When it has nothing ready, the blank packet is reused for the read below.
        if (bsf_ && (r = av_bsf_receive_packet(bsf_, p)) == 0) {
            p->stream_index = videoIndex_;
        } else {
            timedOut_ = false;
            // Each read gets a fresh deadline, so the limit applies to silence from the source and
            // not to the stream's total length.
            deadlineMs_ = NowMs() + readTimeoutMs_;
            r = av_read_frame(fmt_, p);
            deadlineMs_ = 0;
            if (r < 0) {
                av_packet_free(&p);
                if (stop_) return 4;
                if (r == AVERROR(EAGAIN)) continue;
                return ReadStatus(r);
            }
            if (p->stream_index == videoIndex_ && bsf_) {
                // A packet the filter refuses is logged and skipped; the stream goes on. The
                // packet shell is freed in either case.
                r = av_bsf_send_packet(bsf_, p);  // takes the packet's data
                av_packet_free(&p);
                if (r < 0) SdkLog("stream %d: H.264 packet dropped: %s", handle_, ErrorText(r).c_str());
                continue;
            }
        }
        if (p->stream_index != videoIndex_ && p->stream_index != audioIndex_) {
            av_packet_free(&p);
            continue;
        }
        const bool video = p->stream_index == videoIndex_;
        const AVRational tb = fmt_->streams[p->stream_index]->time_base;
        out.pkt = p;
        out.kind =
            video ? ((p->flags & AV_PKT_FLAG_KEY) ? SS_PACKET_KEY_VIDEO : SS_PACKET_VIDEO) : SS_PACKET_AUDIO;
        // Either time stamp stands in for the other; with both missing the packet counts as
        // untimed. In a 1/90000 time base, a stamp of 180000 with startUs_ at 500000 gives 2000000
        // - 500000 = 1500000 microseconds.
        const int64_t pts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        const int64_t dts = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
        out.hasTime = pts != AV_NOPTS_VALUE;
        if (out.hasTime) {
            out.mediaUs = av_rescale_q(pts, tb, AV_TIME_BASE_Q) - startUs_;
            out.paceUs = av_rescale_q(dts, tb, AV_TIME_BASE_Q) - startUs_;
        }
        return 0;
    }
}

// Live packets carry the current wall clock. Recorded ones carry the recording's start plus whole
// seconds played: a base of 1000 and 2500000 microseconds give 1002. Times before the start are
// held at the base, and untimed packets give 0.
int64_t CMediaStream::TimeSeconds(const Packet& p) const {
    if (!vod_) return static_cast<int64_t>(std::time(nullptr));
    return p.hasTime ? baseSeconds_ + std::max<int64_t>(0, p.mediaUs) / 1000000 : 0;
}

// Sent at once by a live stream, but only before the first packet by a recording, so a paused
// recording stays silent. It does not advance sequence_, and the first media packet is therefore
// numbered 0.
void CMediaStream::DeliverHeader() {
    headerSent_ = true;
    if (stop_) return;
    SS_PACKET_INFO info{SS_PACKET_HEADER,
                        frameRate_,
                        vod_ ? static_cast<int32_t>(baseSeconds_) : static_cast<int32_t>(std::time(nullptr)),
                        0,
                        videoType_,
                        0};
    callback_(handle_, info, header_.data(), static_cast<int>(header_.size()), user_);
}

void CMediaStream::Deliver(const Packet& p) {
    if (!headerSent_) DeliverHeader();
    if (stop_) return;
    SS_PACKET_INFO info{
        p.kind,     frameRate_, static_cast<int32_t>(TimeSeconds(p)), static_cast<int32_t>(p.mediaUs / 1000),
        videoType_, sequence_++};
    // Remembered for StepBack. If neither stamp exists this stores AV_NOPTS_VALUE, which equals
    // INT64_MIN, and StepBack then does nothing.
    if (p.kind != SS_PACKET_AUDIO) lastVideoDts_ = p.pkt->dts != AV_NOPTS_VALUE ? p.pkt->dts : p.pkt->pts;
    for (TrackEnd& end : ends_) {
        if (!p.hasTime || end.index != p.pkt->stream_index) continue;
        // A packet lasts its own length, or one frame when it tells none.
        const int64_t lengthUs =
            p.pkt->duration > 0
                ? av_rescale_q(p.pkt->duration, fmt_->streams[p.pkt->stream_index]->time_base, AV_TIME_BASE_Q)
                : end.frameUs;
        // The maximum is kept because frames arrive in decoding order, so a later packet may end
        // earlier on screen. Seeking back does not lower it either.
        end.deliveredUs = std::max(end.deliveredUs, av_sat_add64(av_sat_add64(startUs_, p.mediaUs), lengthUs));
    }
    // Called without mu_, so the callback may itself call Control or Stop. The callers release the
    // packet right afterwards, so its data must not be used once the callback returns.
    callback_(handle_, info, reinterpret_cast<const char*>(p.pkt->data), p.pkt->size, user_);
}

// Raises at most one exception for each stream, and none after a stop. raised_ needs no lock
// because only the delivery thread touches it.
void CMediaStream::RaiseOnce(int code) {
    if (raised_ || stop_) return;
    raised_ = true;
    RaiseException(vod_, handle_, vod_ ? VODS_EXCEPTION_STREAM_END : SS_EXCEPTION_STREAM_LOST, code);
}

bool CMediaStream::EndedEarly() const {
    // Container time stamps are rounded to a millisecond or so; a whole frame missing is not
    // rounding, so the allowance is half a frame of the track judged.
    static constexpr int64_t kRoundingUs = 5000;
    auto allowance = [](const TrackEnd& end) { return std::max<int64_t>(kRoundingUs, end.frameUs / 2); };
    // The track that runs longest decides, against its own end: a sound track may well end a
    // little before the pictures.
    const TrackEnd* longest = nullptr;
    for (const TrackEnd& end : ends_)
        if (end.index >= 0 && end.announcedUs != INT64_MIN && (!longest || end.announcedUs > longest->announcedUs))
            longest = &end;
    // With 40 ms frames the allowance is 20 ms. If 10000 ms were announced and delivery reached
    // 9960, then 9980 is still short and one missing frame counts as an early end; reaching 9985
    // would pass.
    if (longest) return av_sat_add64(longest->deliveredUs, allowance(*longest)) < longest->announcedUs;
    if (announcedUs_ <= 0) return false;
    // Only the container's length: MP4 and Matroska count it from the clock's zero, others from the
    // first time stamp; the nearer of the two ends is held, so neither reading asks for more.
    const int64_t required = announcedUs_ + std::min<int64_t>(0, startUs_);
    const TrackEnd* latest = nullptr;
    for (const TrackEnd& end : ends_)
        if (end.index >= 0 && (!latest || end.deliveredUs > latest->deliveredUs)) latest = &end;
    return !latest || av_sat_add64(latest->deliveredUs, allowance(*latest)) < required;
}

static int ExceptionCode(int readStatus) {
    switch (readStatus) {
        case 1:
            return SS_EXCEPTION_END_OF_DATA;
        case 3:
            return SS_EXCEPTION_TIMEOUT;
        default:
            return SS_EXCEPTION_READ_ERROR;
    }
}

void CMediaStream::Run() {
    if (vod_)
        RunVod();
    else
        RunLive();
}

// A regular end of the source also raises an exception here, as the live side has no other way to
// finish than a stop.
void CMediaStream::RunLive() {
    DeliverHeader();
    for (;;) {
        Packet p;
        const int r = ReadPacket(p);
        if (r == 4) return;
        if (r != 0) {
            SdkLog("stream %d lost (%d)", handle_, r);
            RaiseOnce(ExceptionCode(r));
            return;
        }
        Deliver(p);
        ReleasePacket(p);
    }
}

// Returns false when the packet must not go out now; it then stays in pending_ and RunVod looks at
// the new state. Untimed packets are due at once.
bool CMediaStream::WaitUntilDue(const Packet& p) {
    std::unique_lock<std::mutex> lock(mu_);
    if (stop_ || !playing_ || !commands_.empty()) return false;
    if (!p.hasTime) return true;
    // The first timed packet after a play, seek or slice goes out immediately and becomes the
    // reference for those that follow.
    if (needAnchor_) {
        needAnchor_ = false;
        anchorWallUs_ = NowUs();
        anchorMediaUs_ = p.paceUs;
        return true;
    }
    for (;;) {
        if (stop_ || !playing_ || !commands_.empty()) return false;
        // At speed 2, a packet 2000000 microseconds past the anchor is due 1000000 after it on the
        // clock. This is worked out anew after each wake-up, so a speed change takes effect during
        // the wait.
        const int64_t due = anchorWallUs_ + static_cast<int64_t>((p.paceUs - anchorMediaUs_) / speed_);
        const int64_t now = NowUs();
        if (now >= due) return true;
        cv_.wait_for(lock, std::chrono::microseconds(due - now));
    }
}

void CMediaStream::RunVod() {
    for (;;) {
        Cmd cmd{};
        bool haveCommand = false;
        bool stepping = false;
        {
            std::unique_lock<std::mutex> lock(mu_);
            // Commands wake the loop even at the end of the recording or while paused, so a seek
            // can revive a finished stream.
            cv_.wait(lock, [&] {
                return stop_ || !commands_.empty() || (!atEnd_ && (playing_ || stepForward_ > 0));
            });
            if (stop_) return;
            // Commands go before packets, one per round, in the order they were given.
            if (!commands_.empty()) {
                cmd = commands_.front();
                commands_.pop_front();
                haveCommand = true;
            } else {
                stepping = !playing_;
            }
        }
        if (haveCommand) {
            switch (cmd.type) {
                case CmdType::Seek: {
                    // The held packet belongs to the old position and would otherwise be delivered
                    // after the jump.
                    ReleasePacket(pending_);
                    Packet key;
                    const int r = SeekKeyFrame(cmd.a, key);
                    if (r == 4) return;
                    slicePosMs_ = cmd.a;
                    std::lock_guard<std::mutex> lock(mu_);
                    needAnchor_ = true;
                    atEnd_ = r != 0;
                    // The key frame is held and not delivered here: it goes out at once when
                    // playing, or waits for play or a step when paused.
                    if (r == 0) pending_ = key;
                    break;
                }
                case CmdType::StepBack:
                    StepBack();
                    break;
                case CmdType::Slice:
                    Slice(static_cast<int>(cmd.a), static_cast<int>(cmd.b));
                    break;
            }
            if (stop_) return;
            bool ended;
            {
                std::lock_guard<std::mutex> lock(mu_);
                ended = atEnd_;
            }
            if (ended) RaiseOnce(SS_EXCEPTION_END_OF_DATA);
            continue;
        }
        // A packet may still be held from a wait that was cut short, a seek or a step back;
        // reading over it would lose it and leak its memory.
        if (!pending_.pkt) {
            const int r = ReadPacket(pending_);
            if (r == 4) return;
            if (r != 0) {
                {
                    std::lock_guard<std::mutex> lock(mu_);
                    atEnd_ = true;
                    stepForward_ = 0;
                }
                if (r != 1) SdkLog("recording stream %d broke (%d)", handle_, r);
                // Only a regular end is checked for missing length; time-outs and read errors keep
                // their own codes.
                if (r == 1 && EndedEarly()) {
                    SdkLog("recording stream %d ended before the length its header told", handle_);
                    RaiseOnce(SS_EXCEPTION_ENDED_EARLY);
                } else {
                    RaiseOnce(ExceptionCode(r));
                }
                continue;
            }
        }
        if (!stepping && !WaitUntilDue(pending_)) continue;
        // Copying a Packet copies only the pointer, so pending_ is emptied to leave a single
        // owner.
        Packet p = pending_;
        pending_ = Packet{};
        Deliver(p);
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (p.hasTime) lastPaceUs_ = p.paceUs;
            // Only a video packet completes a step; sound met on the way is delivered without
            // counting. The count is checked again because a callback may have paused and cleared
            // it.
            if (stepping && p.kind != SS_PACKET_AUDIO && stepForward_ > 0) --stepForward_;
        }
        ReleasePacket(p);
    }
}

int CMediaStream::SeekKeyFrame(int64_t targetMs, Packet& keyFrame) {
    const int index = videoIndex_ >= 0 ? videoIndex_ : audioIndex_;
    AVStream* st = fmt_->streams[index];
    const int64_t startTs = st->start_time != AV_NOPTS_VALUE
                                ? st->start_time
                                : av_rescale_q(startUs_, AV_TIME_BASE_Q, st->time_base);
    // The target in the stream's own ticks: with a 1/90000 time base and a start of 9000, 2000 ms
    // give 189000.
    const int64_t target = startTs + av_rescale_q(targetMs, AVRational{1, 1000}, st->time_base);
    int64_t ts = target;
    int64_t previousKey = AV_NOPTS_VALUE;
    // An index keyed by decoding time can name a key frame shown just after the target; step back
    // one key frame then, so that the picture lands at or before the time asked.
    for (int attempt = 0;; ++attempt) {
        // Each seek is tried only if the one before failed: the asked position, then the track's
        // start, then the start of the whole source.
        if (av_seek_frame(fmt_, index, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(fmt_, index, startTs, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(fmt_, -1, INT64_MIN, fmt_->start_time != AV_NOPTS_VALUE ? fmt_->start_time : 0,
                               INT64_MAX, 0) < 0) {
            SdkLog("recording stream %d cannot seek", handle_);
            return 2;
        }
        // Drops what the filter still holds from before the jump, which would otherwise come out
        // as the first packet of the new position.
        if (bsf_) av_bsf_flush(bsf_);
        Packet p;
        for (;;) {
            const int r = ReadPacket(p);
            if (r != 0) return r;
            // Without video the first packet read serves as the key frame.
            if (videoIndex_ < 0 || p.kind == SS_PACKET_KEY_VIDEO) break;
            ReleasePacket(p);
        }
        const int64_t pts = p.pkt->pts != AV_NOPTS_VALUE ? p.pkt->pts : p.pkt->dts;
        const int64_t dts = p.pkt->dts != AV_NOPTS_VALUE ? p.pkt->dts : pts;
        // Accepts a key frame at or before the target, one without time, the same one found twice
        // (there is no earlier one), or the ninth try. For a target of 189000, a key frame shown
        // at 192000 and decoded at 188000 leads to another seek, to 187999.
        if (pts == AV_NOPTS_VALUE || pts <= target || dts == previousKey || attempt >= 8) {
            keyFrame = p;
            return 0;
        }
        previousKey = dts;
        ts = dts - 1;
        ReleasePacket(p);
    }
}

void CMediaStream::StepBack() {
    if (videoIndex_ < 0 || lastVideoDts_ == INT64_MIN) return;
    const int64_t target = lastVideoDts_;
    ReleasePacket(pending_);
    // Aims just before the last frame shown, so that if it was itself a key frame the previous
    // group is found.
    if (av_seek_frame(fmt_, videoIndex_, target - 1, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(fmt_, videoIndex_, target, AVSEEK_FLAG_BACKWARD) < 0) {
        SdkLog("recording stream %d cannot step back", handle_);
        return;
    }
    if (bsf_) av_bsf_flush(bsf_);
    // From the key frame up to the frame before the one shown last, so the decoder can rebuild it.
    std::vector<Packet> frames;
    for (;;) {
        Packet p;
        if (ReadPacket(p) != 0) break;
        if (p.kind == SS_PACKET_AUDIO) {
            ReleasePacket(p);
            continue;
        }
        const int64_t dts = p.pkt->dts != AV_NOPTS_VALUE ? p.pkt->dts : p.pkt->pts;
        // With frames decoded at 0, 3600, 7200 and 10800, the last being shown, this delivers the
        // first three in one burst. The fourth is held in pending_, so play or a forward step
        // continues with it.
        if (dts >= target) {
            pending_ = p;
            break;
        }
        frames.push_back(p);
    }
    for (Packet& p : frames) {
        Deliver(p);
        ReleasePacket(p);
    }
    std::lock_guard<std::mutex> lock(mu_);
    needAnchor_ = true;
    atEnd_ = false;
}

void CMediaStream::Slice(int count, int intervalSeconds) {
    ReleasePacket(pending_);
    bool ended = false;
    for (int i = 0; i < count && !stop_; ++i) {
        // From position 0, a count of 3 and an interval of 10 ask for 0, 10000 and 20000 ms, and
        // the next slice begins at 30000.
        const int64_t at = slicePosMs_ + static_cast<int64_t>(i) * intervalSeconds * 1000;
        if (durationMs_ >= 0 && at > durationMs_) {
            ended = true;
            break;
        }
        Packet key;
        const int r = SeekKeyFrame(at, key);
        if (r == 4) return;
        if (r != 0) {
            ended = true;
            break;
        }
        Deliver(key);
        ReleasePacket(key);
    }
    // Moves on by the full count even when the end cut the slice short. Only a seek sets the
    // position anew.
    slicePosMs_ += static_cast<int64_t>(count) * intervalSeconds * 1000;
    std::lock_guard<std::mutex> lock(mu_);
    needAnchor_ = true;
    if (ended) atEnd_ = true;
}

// Checks arguments before changing anything, so a refused command leaves playback as it was. Work
// on the demuxer is queued for the delivery thread; pause, play and speed act directly on the
// shared state.
int CMediaStream::Control(const VODS_PLAY_CTRL& c) {
    if (!vod_) return SS_ERR_UNSUPPORTED;
    std::unique_lock<std::mutex> lock(mu_);
    // Needs mu_ held. When a new anchor is already due, the last delivered time may belong to an
    // old position and is left unused.
    auto setSpeed = [&](double speed) {
        speed_ = std::clamp(speed, kMinSpeed, kMaxSpeed);
        // Keep the picture where it is and run on from it at the new pace.
        if (lastPaceUs_ != INT64_MIN && !needAnchor_) {
            anchorWallUs_ = NowUs();
            anchorMediaUs_ = lastPaceUs_;
        }
    };
    switch (c.iCommand) {
        case VODS_CTRL_PLAY:
            playing_ = true;
            // Without a new anchor the time spent paused would count as played, and the packets
            // that fell due meanwhile would rush out.
            needAnchor_ = true;
            break;
        case VODS_CTRL_STOP:
            playing_ = false;
            stepForward_ = 0;
            // Rewinds as well as pausing; the first key frame is then held until play or a step.
            commands_.push_back({CmdType::Seek, 0, 0});
            break;
        case VODS_CTRL_PAUSE:
            playing_ = false;
            stepForward_ = 0;
            break;
        case VODS_CTRL_FAST:
            if (c.iParam1 < 0 || c.iParam1 > kMaxSpeed) return SS_ERR_ARGUMENT;
            // A parameter of 0 doubles the current speed; otherwise it is the speed itself. For
            // slow motion, 4 means a quarter of normal speed and 0 halves the current one.
            setSpeed(c.iParam1 > 0 ? c.iParam1 : speed_ * 2);
            break;
        case VODS_CTRL_SLOW:
            if (c.iParam1 < 0 || c.iParam1 > kMaxSpeed) return SS_ERR_ARGUMENT;
            setSpeed(c.iParam1 > 0 ? 1.0 / c.iParam1 : speed_ / 2);
            break;
        case VODS_CTRL_STEP:
            playing_ = false;
            ++stepForward_;
            break;
        case VODS_CTRL_STEP_BACK:
            playing_ = false;
            stepForward_ = 0;
            commands_.push_back({CmdType::StepBack, 0, 0});
            break;
        case VODS_CTRL_SEEK: {
            // A value at or past the recording's start on the wall clock is taken as a date, a
            // smaller one as an offset. With a start of 1700000000, both 1700000090 and 90 lead to
            // 90000 ms.
            if (c.iParam2 < 0) return SS_ERR_ARGUMENT;
            const int64_t seconds =
                baseSeconds_ > 0 && c.iParam2 >= baseSeconds_ ? c.iParam2 - baseSeconds_ : c.iParam2;
            commands_.push_back({CmdType::Seek, seconds * 1000, 0});
            break;
        }
        case VODS_CTRL_SLICE:
            if (c.iParam1 < 1 || c.iParam1 > 1000 || c.iParam2 < 0) return SS_ERR_ARGUMENT;
            commands_.push_back({CmdType::Slice, c.iParam1, c.iParam2});
            break;
        default:
            SdkLog("recording stream %d: unknown command %d", handle_, c.iCommand);
            return SS_ERR_UNSUPPORTED;
    }
    lock.unlock();
    cv_.notify_all();
    return SS_OK;
}

}  // namespace zvss
