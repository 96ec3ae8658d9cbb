/*
 * Builds an AVI file by handing the caller's encoded chunks to libavformat. Formats are only
 * stored at first; the first chunk, or the close, turns them into streams and writes the header,
 * after which new formats are refused. Chunk times come from running counts of frames, bytes and
 * chunks, which move on only after a successful write. Closing writes the trailer, releases the
 * muxer and then reopens the file by its path to overwrite a few header fields in place. A failed
 * start is remembered, so later writes return an error without reaching the muxer.
 */
#include "AviWriter.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
}

#include <cstdio>
#include <cstring>
#include <new>

namespace avikit {
namespace {

AVCodecID VideoCodec(uint32_t fourcc) {
    // The lookup walks a list of tag tables that must end with a null pointer.
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    // An unknown code (a maker's own, such as "SAVC") stays a codec-less stream with that code.
    return av_codec_get_id(tags, fourcc);
}

// Tag 1 covers PCM of several sample widths, so the bit depth picks the codec; a depth without a
// case gives AV_CODEC_ID_NONE, which SetAudio refuses. Another tag missing from the RIFF table
// gives the same value but is accepted and travels on in codec_tag.
AVCodecID AudioCodec(const AudioFormat& format) {
    if (format.formatTag == 1) {
        switch (format.bits) {
            case 8:
                return AV_CODEC_ID_PCM_U8;
            case 16:
                return AV_CODEC_ID_PCM_S16LE;
            case 24:
                return AV_CODEC_ID_PCM_S24LE;
            case 32:
                return AV_CODEC_ID_PCM_S32LE;
            default:
                return AV_CODEC_ID_NONE;
        }
    }
    const AVCodecTag* const tags[] = {avformat_get_riff_audio_tags(), nullptr};
    return av_codec_get_id(tags, static_cast<unsigned>(format.formatTag));
}

constexpr int kAacFrameSamples = 1024;

int DefaultBitCount(uint32_t fourcc) {
    // Planar 4:2:0 pictures have 12 bits per pixel; everything else is described as 24.
    if (fourcc == FourCC("I420") || fourcc == FourCC("IYUV") || fourcc == FourCC("YV12")) return 12;
    return 24;
}

}  // namespace

// Writes *status on every path, so status must not be null. When a step fails, the half-built
// writer is destroyed on return; Close() copes with that, as it tests both ctx_ and its pb before
// using them.
std::unique_ptr<AviWriter> AviWriter::Create(const char* path, Status* status) {
    *status = Status::kBadArg;
    if (!path || !*path) return nullptr;
    std::unique_ptr<AviWriter> writer(new (std::nothrow) AviWriter);
    if (!writer || !(writer->packet_ = av_packet_alloc())) {
        *status = Status::kMemory;
        return nullptr;
    }
    if (avformat_alloc_output_context2(&writer->ctx_, nullptr, "avi", path) < 0 || !writer->ctx_) {
        *status = Status::kMemory;
        return nullptr;
    }
    if (avio_open(&writer->ctx_->pb, path, AVIO_FLAG_WRITE) < 0) {
        *status = Status::kOpen;
        return nullptr;
    }
    writer->path_ = path;
    *status = Status::kOk;
    return writer;
}

AviWriter::~AviWriter() {
    // A writer dropped without Close() still gets its header and trailer here, but the status is
    // lost.
    Close();
    av_packet_free(&packet_);
}

// Replaces the whole stored format, so a rate set earlier through SetVideoRate is overwritten too.
Status AviWriter::SetVideo(const VideoFormat& format) {
    if (closed_) return Status::kBadArg;
    if (started_) return Status::kStarted;
    // Rate and scale later become the int members of an AVRational, so neither may exceed
    // INT32_MAX, and neither may be 0 as each serves as a denominator.
    if (format.width <= 0 || format.height <= 0 || format.rate == 0 || format.scale == 0 ||
        format.rate > INT32_MAX || format.scale > INT32_MAX)
        return Status::kBadArg;
    video_ = format;
    hasVideo_ = true;
    return Status::kOk;
}

Status AviWriter::SetVideoRate(uint32_t rate, uint32_t scale) {
    if (closed_ || rate == 0 || scale == 0 || rate > INT32_MAX || scale > INT32_MAX) return Status::kBadArg;
    if (!hasVideo_) return Status::kNoFormat;
    // Before the start the stored rate is simply replaced. Afterwards video_ must stay as it is,
    // because WriteVideo still computes times from it; the new rate waits in laterRate_ and
    // laterScale_ for the close.
    if (!started_) {
        video_.rate = rate;
        video_.scale = scale;
    } else if (uint64_t(rate) * video_.scale != uint64_t(scale) * video_.rate) {
        laterRate_ = rate;
        laterScale_ = scale;
    } else {
        // Returning to the rate in use cancels a pending change. Cross products compare the
        // fractions without rounding: with 25/1 in use, 50/2 gives 50 * 1 and 2 * 25, which are
        // equal.
        laterRate_ = laterScale_ = 0;
    }
    return Status::kOk;
}

Status AviWriter::SetAudio(const AudioFormat& format) {
    if (closed_) return Status::kBadArg;
    if (started_) return Status::kStarted;
    if (format.channels <= 0 || format.channels > 64 || format.sampleRate <= 0 || format.bits < 0 ||
        format.formatTag <= 0 || format.formatTag > 0xFFFF)
        return Status::kBadArg;
    AudioFormat f = format;
    // For PCM the caller's block size and bit rate are ignored and derived: stereo 16-bit at 44100
    // Hz gives 2 * 16 / 8 = 4 bytes a block and 1411200 bits per second.
    if (f.formatTag == 1) {
        if (AudioCodec(f) == AV_CODEC_ID_NONE) return Status::kBadArg;
        f.blockAlign = f.channels * f.bits / 8;
        f.bitRate = f.sampleRate * f.channels * f.bits;
    }
    audio_ = f;
    hasAudio_ = true;
    return Status::kOk;
}

Status AviWriter::Start() {
    // Set before anything can fail, so a failed start is not tried again; the next write finds
    // failed_ set and returns kWrite.
    started_ = true;
    if (hasVideo_) {
        AVStream* st = avformat_new_stream(ctx_, nullptr);
        if (!st) return failed_ = true, Status::kMemory;
        videoIndex_ = st->index;
        AVCodecParameters* par = st->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = VideoCodec(video_.fourcc);
        par->codec_tag = video_.fourcc;
        par->width = video_.width;
        par->height = video_.height;
        par->bits_per_coded_sample = video_.bitCount > 0 ? video_.bitCount : DefaultBitCount(video_.fourcc);
        // The time base is one frame's duration, the inverse of the frame rate.
        // avformat_write_header may replace it, so the write methods read st->time_base back
        // instead of assuming this value.
        st->time_base = AVRational{static_cast<int>(video_.scale), static_cast<int>(video_.rate)};
        st->avg_frame_rate = AVRational{static_cast<int>(video_.rate), static_cast<int>(video_.scale)};
        if (!video_.name.empty()) av_dict_set(&st->metadata, "title", video_.name.c_str(), 0);
    }
    if (hasAudio_) {
        AVStream* st = avformat_new_stream(ctx_, nullptr);
        if (!st) return failed_ = true, Status::kMemory;
        audioIndex_ = st->index;
        AVCodecParameters* par = st->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AudioCodec(audio_);
        par->codec_tag = static_cast<uint32_t>(audio_.formatTag);
        par->sample_rate = audio_.sampleRate;
        av_channel_layout_default(&par->ch_layout, audio_.channels);
        par->bits_per_coded_sample = audio_.bits;
        par->block_align = audio_.blockAlign;
        par->bit_rate = audio_.bitRate;
        // AAC is variable-rate audio of 1024-sample frames, one a chunk: the stream is timed
        // in frames, not bytes.
        if (par->codec_id == AV_CODEC_ID_AAC) par->frame_size = kAacFrameSamples;
        st->time_base = AVRational{1, audio_.sampleRate};
    }
    if (avformat_write_header(ctx_, nullptr) < 0) return failed_ = true, Status::kWrite;
    return Status::kOk;
}

// The packet only borrows the caller's memory: it holds no buffer reference, so av_packet_unref
// resets its fields and frees no chunk data. The one packet is reused for both streams.
Status AviWriter::Write(int stream, const void* data, size_t size, bool key, int64_t pts) {
    if (size > static_cast<size_t>(INT32_MAX) - 64) return Status::kBadArg;
    packet_->data = static_cast<uint8_t*>(const_cast<void*>(data));
    packet_->size = static_cast<int>(size);
    packet_->stream_index = stream;
    // Both times are equal, so chunks are timed in the order they are written, with no reordering.
    packet_->pts = packet_->dts = pts;
    packet_->flags = key ? AV_PKT_FLAG_KEY : 0;
    const int rc = av_write_frame(ctx_, packet_);
    av_packet_unref(packet_);
    return rc < 0 ? Status::kWrite : Status::kOk;
}

Status AviWriter::WriteVideo(const void* data, size_t size, bool key, int64_t position) {
    if (closed_ || (size && !data)) return Status::kBadArg;
    if (!hasVideo_) return Status::kNoFormat;
    // Any negative position means the next frame. The checks come before Start(), so a refused
    // call does not fix the formats.
    if (position < 0) position = videoFrames_;
    if (position < videoFrames_) return Status::kBadArg;
    if (!started_) {
        if (Status s = Start(); s != Status::kOk) return s;
    }
    if (failed_) return Status::kWrite;
    AVStream* st = ctx_->streams[videoIndex_];
    const int64_t pts = av_rescale_q(
        position, AVRational{static_cast<int>(video_.scale), static_cast<int>(video_.rate)}, st->time_base);
    if (Status s = Write(videoIndex_, data, size, key, pts); s != Status::kOk) return s;
    // Counts skipped places as well: after frames 0 to 4, a chunk at position 7 makes this 8.
    videoFrames_ = position + 1;
    return Status::kOk;
}

// The time is taken from the counts before this chunk is added. With 1411200 bits per second and a
// time base of 1/44100, 176400 bytes already written give 176400 * 8 * 44100 / 1411200 = 44100,
// one second.
Status AviWriter::WriteAudio(const void* data, size_t size) {
    if (closed_ || (size && !data)) return Status::kBadArg;
    if (!hasAudio_) return Status::kNoAudio;
    if (!started_) {
        if (Status s = Start(); s != Status::kOk) return s;
    }
    if (failed_) return Status::kWrite;
    AVStream* st = ctx_->streams[audioIndex_];
    // Constant-rate audio is timed by its bytes; other audio counts chunks (one frame each).
    const int64_t pts = audio_.blockAlign > 0 && audio_.bitRate > 0
                            ? av_rescale(audioBytes_ * 8, st->time_base.den,
                                         static_cast<int64_t>(audio_.bitRate) * st->time_base.num)
                            : audioChunks_;
    if (Status s = Write(audioIndex_, data, size, true, pts); s != Status::kOk) return s;
    audioBytes_ += static_cast<int64_t>(size);
    ++audioChunks_;
    return Status::kOk;
}

// Runs its work once; a second call returns kOk even if the first one failed.
Status AviWriter::Close() {
    if (closed_) return Status::kOk;
    closed_ = true;
    Status status = Status::kOk;
    if (ctx_) {
        // With a format set but no chunk written, the header is still written, giving a valid
        // place for the trailer.
        if (!started_ && (hasVideo_ || hasAudio_)) status = Start();
        if (started_ && !failed_ && av_write_trailer(ctx_) < 0) status = Status::kWrite;
        // Reports a start that failed during an earlier write; a failure from the Start() just
        // above keeps its own status.
        if (started_ && failed_ && status == Status::kOk) status = Status::kWrite;
        // avformat_free_context does not close pb, so it has to be closed first.
        if (ctx_->pb && avio_closep(&ctx_->pb) < 0 && status == Status::kOk) status = Status::kWrite;
        avformat_free_context(ctx_);
        ctx_ = nullptr;
        // Must come last: the patch opens the file itself, and the muxer has to be finished with
        // it so that nothing overwrites the new values.
        if (status == Status::kOk && started_ && !PatchVideoHeader()) status = Status::kWrite;
    }
    return status;
}

// Scans the first 64 KiB for the headers and rewrites only their bytes, so the file keeps its
// size. Returns true at once when there is nothing to change.
bool AviWriter::PatchVideoHeader() const {
    const bool rate = laterRate_ != 0;
    if (!hasVideo_ || (!video_.handler && !video_.suggestedBufferSize && !rate)) return true;
    FILE* file = std::fopen(path_.c_str(), "r+b");
    if (!file) return false;
    // The headers lie at the start of the file: the main header ("avih", 56 bytes) first, then the
    // video stream's, the first "strh" (56 bytes) of type "vids".
    uint8_t head[65536];
    const size_t n = std::fread(head, 1, sizeof head, file);
    bool mainDone = !rate, done = false;
    // Starts after the 12 bytes of RIFF tag, size and form type. The bound keeps a full 8-byte
    // chunk head and 56-byte body inside the bytes read, so the fixed offsets below stay in range.
    for (size_t i = 12; i + 8 + 56 <= n && !(done && mainDone); ++i) {
        if (AV_RL32(head + i + 4) != 56) continue;
        size_t at = 0, size = 0;
        if (!mainDone && std::memcmp(head + i, "avih", 4) == 0) {
            // Microseconds a frame, as the muxer writes it.
            AV_WL32(head + i + 8, static_cast<uint32_t>(INT64_C(1000000) * laterScale_ / laterRate_));
            at = i + 8;
            size = 4;
            mainDone = true;
        } else if (!done && std::memcmp(head + i, "strh", 4) == 0 && AV_RL32(head + i + 8) == FourCC("vids")) {
            uint8_t* strh = head + i + 8;
            if (video_.handler) AV_WL32(strh + 4, video_.handler);
            if (video_.suggestedBufferSize) AV_WL32(strh + 36, video_.suggestedBufferSize);
            if (rate) {
                // Scale precedes rate in the stream header. For 30000/1001 these become 1001 and
                // 30000, and the main header gets 1000000 * 1001 / 30000 = 33366 microseconds.
                AV_WL32(strh + 20, laterScale_);
                AV_WL32(strh + 24, laterRate_);
            }
            at = i + 8;
            size = 56;
            done = true;
        } else {
            continue;
        }
        // The seek is also required by C between reading and writing on the same stream.
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 || std::fwrite(head + at, 1, size, file) != size) {
            std::fclose(file);
            return false;
        }
    }
    // A header that was not found counts as a failure, as does an error when buffered bytes are
    // flushed by fclose.
    return std::fclose(file) == 0 && done && mainDone;
}

}  // namespace avikit
