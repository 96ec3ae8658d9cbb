#include "DecodePort.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zvkit {

struct DecodePort::Decoder {
    ~Decoder() {
        av_parser_close(parser);
        avcodec_free_context(&codec);
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(toYuv);
    }
    bool Open() {
        const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!h264) return false;
        codec = avcodec_alloc_context3(h264);
        parser = av_parser_init(AV_CODEC_ID_H264);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!codec || !parser || !packet || !frame) return false;
        // One thread: pictures come out in the order and at the moment their data went in.
        codec->thread_count = 1;
        return avcodec_open2(codec, h264, nullptr) == 0;
    }
    void Reset() {
        avcodec_flush_buffers(codec);
        av_parser_close(parser);
        parser = av_parser_init(AV_CODEC_ID_H264);
    }
    int StreamRate() const {
        if (!codec || codec->framerate.num <= 0 || codec->framerate.den <= 0) return 0;
        return static_cast<int>(std::lround(av_q2d(codec->framerate)));
    }

    AVCodecParserContext* parser = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* toYuv = nullptr;
    std::vector<uint8_t> converted;
};

DecodePort::DecodePort(int number) : number_(number) {}

DecodePort::~DecodePort() {
    std::unique_lock<std::mutex> lock(mu_);
    StopThread(lock);
}

bool DecodePort::OpenStream(size_t bufferBytes, int frameRate) {
    std::unique_lock<std::mutex> lock(mu_);
    if (open_) return false;
    auto decoder = std::make_shared<Decoder>();
    if (!decoder->Open()) {
        std::fprintf(stderr, "[player port %d] no H.264 decoder\n", number_);
        return false;
    }
    decoder_ = std::move(decoder);
    open_ = true;
    paused_ = false;
    steps_ = 0;
    queue_.clear();
    queuedBytes_ = 0;
    bufferBytes_ = bufferBytes;
    std::lock_guard<std::mutex> guard(pictureMu_);
    headerRate_ = frameRate;
    pictures_ = 0;
    width_ = height_ = 0;
    if (!baseTimeSet_) baseTime_ = static_cast<int64_t>(std::time(nullptr));
    return true;
}

bool DecodePort::CloseStream() {
    std::unique_lock<std::mutex> lock(mu_);
    if (!open_) return false;
    StopThread(lock);
    open_ = false;
    queue_.clear();
    queuedBytes_ = 0;
    decoder_.reset();  // a port thread still ending keeps its own reference
    return true;
}

bool DecodePort::StreamOpen() const {
    std::lock_guard<std::mutex> lock(mu_);
    return open_;
}

bool DecodePort::Play() {
    std::unique_lock<std::mutex> lock(mu_);
    if (!open_) return false;
    paused_ = false;
    steps_ = 0;
    if (running_) {
        cv_.notify_all();
        return true;
    }
    running_ = true;
    const uint64_t generation = generation_;
    std::shared_ptr<Decoder> decoder = decoder_;
    std::shared_ptr<DecodePort> self = shared_from_this();
    try {
        thread_ = std::thread([self, decoder, generation] { self->Run(generation, decoder); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[player port %d] no thread: %s\n", number_, e.what());
        running_ = false;
        return false;
    }
    return true;
}

bool DecodePort::Stop() {
    std::unique_lock<std::mutex> lock(mu_);
    if (!open_) return false;
    StopThread(lock);
    queue_.clear();
    queuedBytes_ = 0;
    return true;
}

void DecodePort::Shutdown() {
    std::unique_lock<std::mutex> lock(mu_);
    open_ = false;
    StopThread(lock);
    queue_.clear();
    queuedBytes_ = 0;
}

void DecodePort::StopThread(std::unique_lock<std::mutex>& lock) {
    ++generation_;
    running_ = false;
    cv_.notify_all();
    drainCv_.notify_all();
    std::thread t = std::move(thread_);
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id()) {
        t.detach();  // called from a callback: the loop ends when the callback returns
        return;
    }
    lock.unlock();
    t.join();
    lock.lock();
}

bool DecodePort::Pause(bool pause) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!open_) return false;
    paused_ = pause;
    if (!pause) steps_ = 0;
    cv_.notify_all();
    return true;
}

bool DecodePort::Step() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!open_) return false;
    paused_ = true;
    ++steps_;
    cv_.notify_all();
    return true;
}

bool DecodePort::ChangeSpeed(int delta) {
    int level = speed_.load();
    const int next = level + delta;
    if (next < -4 || next > 4) return false;
    return speed_.compare_exchange_strong(level, next);
}

bool DecodePort::Input(const char* data, int length, int depth) {
    if (!data || length <= 0) return false;
    std::lock_guard<std::mutex> lock(mu_);
    if (!open_) return false;
    if (depth >= 0 && queue_.size() >= static_cast<size_t>(depth)) return false;
    if (queuedBytes_ + static_cast<size_t>(length) > bufferBytes_) return false;
    // The parser reads a little past the end of what it is given.
    std::string& block = queue_.emplace_back();
    block.reserve(static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE);
    block.assign(data, static_cast<size_t>(length));
    block.append(AV_INPUT_BUFFER_PADDING_SIZE, '\0');
    queuedBytes_ += static_cast<size_t>(length);
    cv_.notify_all();
    return true;
}

void DecodePort::ResetSource() {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.clear();
    queuedBytes_ = 0;
}

void DecodePort::ResetDecoder() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!open_) return;
    if (running_) {
        resetDecoder_ = true;
        cv_.notify_all();
    } else if (decoder_) {
        decoder_->Reset();
    }
}

size_t DecodePort::QueuedBytes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return queuedBytes_;
}

void DecodePort::SetDecodeCallback(PictureCallback callback, void* user) {
    std::lock_guard<std::mutex> lock(mu_);
    decodeCallback_ = callback;
    decodeUser_ = user;
}

void DecodePort::SetExtraCallback(PictureCallback callback, void* user) {
    std::lock_guard<std::mutex> lock(mu_);
    extraCallback_ = callback;
    extraUser_ = user;
}

void DecodePort::SetDrawCallback(DrawCallback callback, void* user) {
    std::lock_guard<std::mutex> lock(mu_);
    drawCallback_ = callback;
    drawUser_ = user;
}

bool DecodePort::PictureSize(int* width, int* height) const {
    std::lock_guard<std::mutex> lock(pictureMu_);
    if (pictures_ == 0) return false;
    if (width) *width = width_;
    if (height) *height = height_;
    return true;
}

bool DecodePort::GetPictureTime(PictureTime* out) const {
    if (!out) return false;
    std::lock_guard<std::mutex> lock(pictureMu_);
    if (pictures_ == 0) return false;
    const int64_t index = pictures_ - 1;
    const int rate = lastRate_ > 0 ? lastRate_ : 25;
    const time_t t = static_cast<time_t>(baseTime_ + index / rate);
    struct tm local {};
    if (!localtime_r(&t, &local)) return false;
    *out = {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int32_t>((index % rate) * 1000 / rate)};
    return true;
}

bool DecodePort::LastPicture(std::vector<uint8_t>& yv12, int* width, int* height) const {
    std::lock_guard<std::mutex> lock(pictureMu_);
    if (pictures_ == 0) return false;
    const size_t w = static_cast<size_t>(width_), h = static_cast<size_t>(height_);
    const size_t size = w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    yv12.assign(picture_.begin(), picture_.begin() + static_cast<std::ptrdiff_t>(size));
    *width = width_;
    *height = height_;
    return true;
}

void DecodePort::SetBaseTime(int64_t epochSeconds) {
    std::lock_guard<std::mutex> lock(pictureMu_);
    baseTime_ = epochSeconds;
    baseTimeSet_ = true;
}

bool DecodePort::Drain(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!running_) return queue_.empty();
    const uint64_t target = drainsDone_ + 1;
    ++drainRequests_;
    cv_.notify_all();
    return drainCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return drainsDone_ >= target || !running_;
    }) && drainsDone_ >= target;
}

void DecodePort::Run(uint64_t generation, std::shared_ptr<Decoder> decoder) {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        cv_.wait(lock, [&] {
            return generation != generation_ || resetDecoder_ || drainRequests_ > 0 ||
                   (!queue_.empty() && (!paused_ || steps_ > 0));
        });
        if (generation != generation_) return;
        if (resetDecoder_) {
            resetDecoder_ = false;
            lock.unlock();
            decoder->Reset();
            lock.lock();
            continue;
        }
        if (!queue_.empty() && (!paused_ || steps_ > 0 || drainRequests_ > 0)) {
            std::string block = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= block.size() - AV_INPUT_BUFFER_PADDING_SIZE;
            lock.unlock();
            const int pictures = DecodeBlock(*decoder, block);
            lock.lock();
            if (pictures > 0 && steps_ > 0) steps_ = std::max(0, steps_ - pictures);
            continue;
        }
        if (drainRequests_ > 0) {
            lock.unlock();
            Flush(*decoder);
            lock.lock();
            drainRequests_ = 0;
            ++drainsDone_;
            drainCv_.notify_all();
        }
    }
}

int DecodePort::DecodeBlock(Decoder& d, const std::string& block) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(block.data());
    int left = static_cast<int>(block.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    int pictures = 0;
    while (left > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used =
            av_parser_parse2(d.parser, d.codec, &out, &outSize, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0) break;
        p += used;
        left -= used;
        if (outSize > 0) pictures += SendPacket(d, out, outSize);
        if (used == 0 && outSize == 0) break;
    }
    return pictures;
}

int DecodePort::SendPacket(Decoder& d, const uint8_t* data, int size) {
    if (av_new_packet(d.packet, size) < 0) return 0;
    std::memcpy(d.packet->data, data, static_cast<size_t>(size));
    const int r = avcodec_send_packet(d.codec, d.packet);
    av_packet_unref(d.packet);
    return r < 0 && r != AVERROR(EAGAIN) ? 0 : Emit(d);
}

int DecodePort::Flush(Decoder& d) {
    int pictures = 0;
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(d.parser, d.codec, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize > 0) pictures += SendPacket(d, out, outSize);
    if (avcodec_send_packet(d.codec, nullptr) == 0) pictures += Emit(d);
    d.Reset();
    return pictures;
}

int DecodePort::Emit(Decoder& d) {
    int pictures = 0;
    while (avcodec_receive_frame(d.codec, d.frame) == 0) {
        const bool stored = StorePicture(d);
        av_frame_unref(d.frame);
        if (!stored) continue;
        ++pictures;
        PictureRecord record{};
        int size = 0;
        {
            std::lock_guard<std::mutex> lock(pictureMu_);
            const int rate = lastRate_;
            record = {width_, height_, static_cast<int32_t>(rate > 0 ? (pictures_ - 1) * 1000 / rate : 0),
                      PICTURE_YV12, rate};
            size = width_ * height_ + 2 * ((width_ + 1) / 2) * ((height_ + 1) / 2);
        }
        PictureCallback decode, extra;
        void *decodeUser, *extraUser, *drawUser;
        DrawCallback draw;
        {
            std::lock_guard<std::mutex> lock(mu_);
            decode = decodeCallback_;
            decodeUser = decodeUser_;
            extra = extraCallback_;
            extraUser = extraUser_;
            draw = drawCallback_;
            drawUser = drawUser_;
        }
        // Only this thread writes the picture, so it stays put while the callbacks read it.
        const char* picture = reinterpret_cast<const char*>(picture_.data());
        if (decode) decode(number_, picture, size, &record, decodeUser, 0);
        if (extra) extra(number_, picture, size, &record, extraUser, 0);
        if (draw) draw(reinterpret_cast<void*>(static_cast<intptr_t>(number_)), nullptr, drawUser);
    }
    return pictures;
}

bool DecodePort::StorePicture(Decoder& d) {
    AVFrame* f = d.frame;
    const int w = f->width, h = f->height;
    if (w <= 0 || h <= 0) return false;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const uint8_t* src[4] = {f->data[0], f->data[1], f->data[2], nullptr};
    int stride[4] = {f->linesize[0], f->linesize[1], f->linesize[2], 0};
    if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) {
        d.toYuv = sws_getCachedContext(d.toYuv, w, h, static_cast<AVPixelFormat>(f->format), w, h,
                                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, w, h, 1);
        if (!d.toYuv || size < 0) return false;
        d.converted.resize(static_cast<size_t>(size));
        uint8_t* dst[4] = {};
        av_image_fill_arrays(dst, stride, d.converted.data(), AV_PIX_FMT_YUV420P, w, h, 1);
        sws_scale(d.toYuv, f->data, f->linesize, 0, h, dst, stride);
        for (int i = 0; i < 3; ++i) src[i] = dst[i];
    }
    const size_t need = static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch;
    const int streamRate = d.StreamRate();
    std::lock_guard<std::mutex> lock(pictureMu_);
    if (picture_.size() < need) picture_.resize(need);
    uint8_t* out = picture_.data();
    for (int y = 0; y < h; ++y, out += w) std::memcpy(out, src[0] + static_cast<ptrdiff_t>(y) * stride[0], w);
    for (int plane : {2, 1})
        for (int y = 0; y < ch; ++y, out += cw)
            std::memcpy(out, src[plane] + static_cast<ptrdiff_t>(y) * stride[plane], cw);
    width_ = w;
    height_ = h;
    ++pictures_;
    const int override = rateOverride_.load();
    lastRate_ = override != INT_MIN ? override : headerRate_ >= 0 ? headerRate_ : streamRate;
    return true;
}

}  // namespace zvkit
