/*
 * Decodes queued H.264 data on a thread of its own, then draws each picture and passes it to
 * callbacks. Input fills the queue, Run empties it through DecodeBlock and SendPacket, and Emit
 * stores, draws and delivers what the codec returns. OpenStream has to come before Play and Input.
 * mu_ guards the queue, the control state and the callbacks, pictureMu_ the last picture and its
 * counters; where both are held, mu_ is taken first. Each stop raises generation_, by which an
 * older loop learns that it must leave.
 */
#include "DecodePort.h"

#include "ZVOwnThread.h"
#include "ZVLeftThreads.h"
#include "ZVServeSent.h"

#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

namespace zvkit {

// The parser and codec of one open stream. It is held by shared_ptr, so a loop that is still
// ending can use it after CloseStream has dropped the port's reference.
struct DecodePort::Decoder {
    ~Decoder() {
        av_parser_close(parser);
        avcodec_free_context(&codec);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
    bool Open() {
        const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!h264) return false;
        codec = avcodec_alloc_context3(h264);
        parser = av_parser_init(AV_CODEC_ID_H264);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        // Whatever was allocated before a failure is freed by the destructor, whose calls accept
        // null members.
        if (!codec || !parser || !packet || !frame) return false;
        // One thread: pictures come out in the order and at the moment their data went in.
        codec->thread_count = 1;
        return avcodec_open2(codec, h264, nullptr) == 0;
    }
    void Reset() {
        // Flushing drops the codec's held pictures and lets it take data again after a drain. The
        // parser has no such call, so it is replaced to lose its partial unit.
        avcodec_flush_buffers(codec);
        av_parser_close(parser);
        parser = av_parser_init(AV_CODEC_ID_H264);
    }
    int StreamRate() const {
        if (!codec || codec->framerate.num <= 0 || codec->framerate.den <= 0) return 0;
        // Rounded to whole frames: 30000/1001 gives 30. Zero stands for a rate the stream does not
        // tell.
        return static_cast<int>(std::lround(av_q2d(codec->framerate)));
    }

    AVCodecParserContext* parser = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
};

// What one decoding thread owns: the picture it hands out, the YV12 copy of the decode callbacks
// and the renders of its windows. A thread that a callback stopped may still be returning from
// that callback while the next one runs, so nothing here is shared between threads.
struct DecodePort::Worker {
    ~Worker() {
        av_frame_free(&picture);
        sws_freeContext(toYuv);
    }
    AVFrame* picture = av_frame_alloc();
    std::vector<uint8_t> yv12;
    // Stays null until ToYv12 meets a frame that is not 4:2:0.
    SwsContext* toYuv = nullptr;
    WindowRender window;
    WindowRender regions[kRegions];
};

namespace {

size_t Yv12Size(int w, int h) {
    // Chroma sides round up, so odd sizes keep their last column and row: 5x3 needs 15 + 2 * 3 * 2
    // = 27 bytes.
    return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
}

// The frame as YV12 (Y, V, U, rows without padding) in out; 4:2:0 frames are copied, others
// converted with the scaler (created or reused in *scaler).
bool ToYv12(const AVFrame* f, std::vector<uint8_t>& out, SwsContext** scaler) {
    const int w = f->width, h = f->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (w <= 0 || h <= 0) return false;
    out.resize(Yv12Size(w, h));
    // Indexed in FFmpeg's order Y, U, V, although V lies first in memory. For 4x2, Y starts at 0,
    // V at 8 and U at 10.
    uint8_t* planes[3] = {out.data(), out.data() + static_cast<size_t>(w) * h + static_cast<size_t>(cw) * ch,
                          out.data() + static_cast<size_t>(w) * h};  // Y, U, V
    const int strides[3] = {w, cw, cw};
    if (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) {
        // Copied row by row, because a frame's linesize may be larger than the visible width.
        for (int p = 0; p < 3; ++p) {
            const int rows = p ? ch : h, bytes = strides[p];
            for (int y = 0; y < rows; ++y)
                std::memcpy(planes[p] + static_cast<ptrdiff_t>(y) * bytes,
                            f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p], static_cast<size_t>(bytes));
        }
        return true;
    }
    *scaler = sws_getCachedContext(*scaler, w, h, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The call above reuses a context that still fits and frees one that does not, so *scaler is
    // either usable or null for its owner to free.
    if (!*scaler) return false;
    int dstStride[4] = {strides[0], strides[1], strides[2], 0};
    uint8_t* dst[4] = {planes[0], planes[1], planes[2], nullptr};
    sws_scale(*scaler, f->data, f->linesize, 0, h, dst, dstStride);
    return true;
}

}  // namespace

DecodePort::DecodePort(int number) : number_(number), last_(av_frame_alloc()) {}

// A running loop holds a reference to the port, so this cannot begin before Run has returned. The
// thread object must still be joined or handed on, since destroying a joinable std::thread ends
// the process.
DecodePort::~DecodePort() {
    {
        std::unique_lock<std::mutex> lock(mu_);
        StopThread(lock);
    }
    av_frame_free(&last_);
}

bool DecodePort::OpenStream(size_t bufferBytes, int frameRate) {
    std::unique_lock<std::mutex> lock(mu_);
    if (open_) return false;
    auto decoder = std::make_shared<Decoder>();
    // Opened before any member changes, so a failure leaves the port as it was.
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
    if (last_) av_frame_unref(last_);
    // Without a time from SetBaseTime, the clock of the pictures starts when the stream is opened.
    // A time that was set stays in force for later streams.
    if (!baseTimeSet_) baseTime_ = static_cast<int64_t>(std::time(nullptr));
    return true;
}

// The last picture and its size are left alone, so they can still be asked for until the next
// OpenStream.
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

// Starts the loop, or resumes a paused one; in both cases steps not yet used are dropped.
bool DecodePort::Play() {
    std::unique_lock<std::mutex> lock(mu_);
    if (!open_) return false;
    paused_ = false;
    steps_ = 0;
    if (running_) {
        cv_.notify_all();
        return true;
    }
    std::shared_ptr<Worker> worker = std::make_shared<Worker>();
    if (!worker->picture) return false;
    running_ = true;
    // Read under mu_, which the new thread also needs before its first check, so the loop starts
    // with the number that belongs to it.
    const uint64_t generation = generation_;
    std::shared_ptr<Decoder> decoder = decoder_;
    std::shared_ptr<DecodePort> self = shared_from_this();
    // One flag for each thread, so a loop left to end by itself cannot mark its successor as
    // ended.
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    try {
        thread_ = std::thread([self, decoder, worker, generation, ended]() mutable {
            self->threadSystemId_ = static_cast<unsigned long>(syscall(SYS_gettid));
            self->Run(generation, std::move(decoder), std::move(worker));
            {
                // Set under mu_ so that a waiter cannot test the flag, miss the notification and
                // then sleep on.
                std::lock_guard<std::mutex> over(self->mu_);
                *ended = true;
            }
            self->endedCv_.notify_all();
        });
        threadEnded_ = std::move(ended);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[player port %d] no thread: %s\n", number_, e.what());
        running_ = false;
        return false;
    }
    return true;
}

// Drops the queued data but leaves the stream and its decoder open, so Play can start a new loop.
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
    // Cleared before the thread is stopped, so that Input or Play is refused if it gets the lock
    // during the wait.
    open_ = false;
    StopThread(lock);
    queue_.clear();
    queuedBytes_ = 0;
}

// The caller holds mu_ through lock. It is passed in because the wait must be able to give it up:
// the ending thread needs mu_ to set its flag.
void DecodePort::StopThread(std::unique_lock<std::mutex>& lock) {
    // The loop compares numbers instead of reading running_, so an old one still leaves after Play
    // has set running_ for a new one.
    ++generation_;
    running_ = false;
    cv_.notify_all();
    // Wakes callers of Drain, which see running_ false and stop waiting.
    drainCv_.notify_all();
    // None when called from a callback: the loop ends when the callback returns.
    std::thread t = ZVTakeThreadToJoin(thread_);
    if (!t.joinable()) return;
    // The caller may be the host's thread that a picture callback of this thread sends to (a host
    // forwarding its pictures to its UI thread with SendMessage): what is sent to it is served
    // while it waits for the loop to return. Called from the window procedure serving what that
    // callback sent, it leaves the loop to end once the procedure returns, as it does for a stop
    // from the callback itself.
    const std::shared_ptr<std::atomic<bool>> ended = threadEnded_;
    if (!ZVJoinServingSent(lock, endedCv_, t, ended ? threadSystemId_.load() : 0,
                           [&] { return !ended || ended->load(); }))
        ZVLeaveThread(std::move(t), [ended] { return ended->load(); });
}

bool DecodePort::Pause(bool pause) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!open_) return false;
    paused_ = pause;
    if (!pause) steps_ = 0;
    cv_.notify_all();
    return true;
}

// Each call allows one more picture. Run lowers steps_ by the pictures a block gave, so blocks
// without one are passed through until a picture appears.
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
    // If another thread changed the level since it was read, nothing is stored and the result is
    // false.
    return speed_.compare_exchange_strong(level, next);
}

// Refuses data when the queue is full, keeping nothing of it, so the caller can offer the same
// block again. A negative depth means no limit on the number of blocks; the byte limit still
// applies.
bool DecodePort::Input(const char* data, int length, int depth) {
    if (!data || length <= 0) return false;
    std::lock_guard<std::mutex> lock(mu_);
    if (!open_) return false;
    if (depth >= 0 && queue_.size() >= static_cast<size_t>(depth)) return false;
    if (queuedBytes_ + static_cast<size_t>(length) > bufferBytes_) return false;
    // The parser reads a little past the end of what it is given.
    std::string& block = queue_.emplace_back();
    // Room for data and padding at once, so appending the padding does not move the block.
    block.reserve(static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE);
    block.assign(data, static_cast<size_t>(length));
    block.append(AV_INPUT_BUFFER_PADDING_SIZE, '\0');
    // Counts the data without its padding; Run takes off the same amount.
    queuedBytes_ += static_cast<size_t>(length);
    cv_.notify_all();
    return true;
}

// Empties the queue only. A partial unit in the parser and the pictures held by the codec stay
// until ResetDecoder.
void DecodePort::ResetSource() {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.clear();
    queuedBytes_ = 0;
}

void DecodePort::ResetDecoder() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!open_) return;
    if (running_) {
        // The decoder is in the loop's hands while it runs, so the loop is asked to reset it
        // between two blocks.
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

// Emit copies callback and user together under mu_, so the pair always matches. A picture already
// being delivered may still reach the old callback after this returns.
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

void DecodePort::SetWindow(void* window) {
    std::lock_guard<std::mutex> lock(mu_);
    // Null makes Emit skip drawing to the main window.
    window_ = NoWindow(window) ? nullptr : window;
}

bool DecodePort::SetRegion(int region, const RenderRect* source, void* window, bool enable) {
    if (region < 0 || region >= kRegions) return false;
    // The source rectangle and window are needed only to switch a region on. The rectangle is
    // copied, so the caller need not keep it.
    if (enable && (!source || NoWindow(window))) return false;
    std::lock_guard<std::mutex> lock(mu_);
    Region& r = regions_[region];
    r.on = enable;
    r.source = enable ? *source : RenderRect{};
    r.window = enable ? window : nullptr;
    return true;
}

bool DecodePort::PictureSize(int* width, int* height) const {
    std::lock_guard<std::mutex> lock(pictureMu_);
    if (pictures_ == 0) return false;
    if (width) *width = width_;
    if (height) *height = height_;
    return true;
}

// Works out the local time of the last picture from the base time, the picture count and the rate,
// not from timestamps in the stream.
bool DecodePort::GetPictureTime(PictureTime* out) const {
    if (!out) return false;
    std::lock_guard<std::mutex> lock(pictureMu_);
    if (pictures_ == 0) return false;
    const int64_t index = pictures_ - 1;
    const int rate = lastRate_ > 0 ? lastRate_ : 25;
    // The 63rd picture at 25 a second has index 62: 2 whole seconds, and 12 * 1000 / 25 = 480 ms
    // for the remainder.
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
    // data[0] is null when StorePicture let go of the old picture but could not reference the new
    // one.
    if (pictures_ == 0 || !last_ || !last_->data[0]) return false;
    // A scaler of its own, since the worker's belongs to the decoding thread and this may run on
    // another.
    SwsContext* scaler = nullptr;
    const bool ok = ToYv12(last_, yv12, &scaler);
    sws_freeContext(scaler);
    if (!ok) return false;
    *width = width_;
    *height = height_;
    return true;
}

void DecodePort::SetBaseTime(int64_t epochSeconds) {
    std::lock_guard<std::mutex> lock(pictureMu_);
    baseTime_ = epochSeconds;
    baseTimeSet_ = true;
}

// Has everything queued decoded, even while paused, and the delayed pictures delivered. Without a
// loop it succeeds only if nothing is queued. Called from a picture callback it would wait for its
// own thread until the timeout.
bool DecodePort::Drain(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!running_) return queue_.empty();
    const uint64_t target = drainsDone_ + 1;
    ++drainRequests_;
    cv_.notify_all();
    return drainCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // A stop also ends the wait, but the test after it then returns false unless the drain was
        // completed.
        return drainsDone_ >= target || !running_;
    }) && drainsDone_ >= target;
}

// The loop of one generation. It serves a stop first, then a decoder reset, then queued blocks,
// and a drain once the queue is empty. Decoder and worker come by value, so they live as long as
// the loop even if the port has let go of them.
void DecodePort::Run(uint64_t generation, std::shared_ptr<Decoder> decoder, std::shared_ptr<Worker> worker) {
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
        // Tested again because the wait also ends for other reasons. A pending drain overrides the
        // pause.
        if (!queue_.empty() && (!paused_ || steps_ > 0 || drainRequests_ > 0)) {
            std::string block = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= block.size() - AV_INPUT_BUFFER_PADDING_SIZE;
            // Decoding runs without mu_, so Input is not held up and callbacks can call the port
            // without deadlock.
            lock.unlock();
            const int pictures = DecodeBlock(*decoder, *worker, generation, block);
            lock.lock();
            // After a stop, steps_ and the drain counters may already belong to a newer loop.
            if (generation != generation_) return;
            // One block may give more pictures than were asked for: 1 step and 2 pictures leave 0,
            // not -1.
            if (pictures > 0 && steps_ > 0) steps_ = std::max(0, steps_ - pictures);
            continue;
        }
        if (drainRequests_ > 0) {
            lock.unlock();
            Flush(*decoder, *worker, generation);
            lock.lock();
            if (generation != generation_) return;
            // One flush answers all requests made so far.
            drainRequests_ = 0;
            ++drainsDone_;
            drainCv_.notify_all();
        }
    }
}

// Blocks need not match access units: the parser gathers bytes across calls and gives out a unit
// when it sees the next one begin. The last unit therefore stays inside until more data or Flush.
int DecodePort::DecodeBlock(Decoder& d, Worker& w, uint64_t generation, const std::string& block) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(block.data());
    int left = static_cast<int>(block.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    int pictures = 0;
    while (left > 0 && Current(generation)) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used =
            av_parser_parse2(d.parser, d.codec, &out, &outSize, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0) break;
        p += used;
        left -= used;
        if (outSize > 0) pictures += SendPacket(d, w, generation, out, outSize);
        // Without progress in either direction the loop would not end.
        if (used == 0 && outSize == 0) break;
    }
    return pictures;
}

int DecodePort::SendPacket(Decoder& d, Worker& w, uint64_t generation, const uint8_t* data, int size) {
    // The packet gets its own buffer, because the parser's output is only good until its next
    // call.
    if (av_new_packet(d.packet, size) < 0) return 0;
    std::memcpy(d.packet->data, data, static_cast<size_t>(size));
    const int r = avcodec_send_packet(d.codec, d.packet);
    av_packet_unref(d.packet);
    // EAGAIN means that pictures are waiting to be taken, so Emit runs then too.
    return r < 0 && r != AVERROR(EAGAIN) ? 0 : Emit(d, w, generation);
}

int DecodePort::Flush(Decoder& d, Worker& w, uint64_t generation) {
    int pictures = 0;
    uint8_t* out = nullptr;
    int outSize = 0;
    // Empty input makes the parser give out the unit it was still gathering.
    av_parser_parse2(d.parser, d.codec, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize > 0) pictures += SendPacket(d, w, generation, out, outSize);
    if (!Current(generation)) return pictures;
    // A null packet puts the codec into draining, which brings out the pictures it holds back for
    // reordering. After that it refuses data until flushed, hence the Reset below.
    if (avcodec_send_packet(d.codec, nullptr) == 0) pictures += Emit(d, w, generation);
    if (Current(generation)) d.Reset();
    return pictures;
}

// Takes each finished picture from the codec, stores it, draws it and then runs the callbacks. The
// generation is checked again after each step that can run host code, since that code may stop the
// port.
int DecodePort::Emit(Decoder& d, Worker& w, uint64_t generation) {
    int pictures = 0;
    while (Current(generation) && avcodec_receive_frame(d.codec, d.frame) == 0) {
        // Moving into a frame that still holds a reference would leak it.
        av_frame_unref(w.picture);
        av_frame_move_ref(w.picture, d.frame);
        if (!StorePicture(d, w)) continue;
        ++pictures;
        PictureRecord record{};
        {
            std::lock_guard<std::mutex> lock(pictureMu_);
            const int rate = lastRate_;
            // The time stamp is in milliseconds from the first picture: the 26th at rate 25 gives
            // 25 * 1000 / 25 = 1000. With no known rate it is 0.
            record = {width_, height_, static_cast<int32_t>(rate > 0 ? (pictures_ - 1) * 1000 / rate : 0),
                      PICTURE_YV12, rate};
        }
        PictureCallback decode, extra;
        void *decodeUser, *extraUser, *drawUser, *window;
        DrawCallback draw;
        Region regions[kRegions];
        {
            // Copied so that drawing and callbacks run without mu_; a callback that changes a
            // setting affects the next picture.
            std::lock_guard<std::mutex> lock(mu_);
            decode = decodeCallback_;
            decodeUser = decodeUser_;
            extra = extraCallback_;
            extraUser = extraUser_;
            draw = drawCallback_;
            drawUser = drawUser_;
            window = window_;
            std::copy(std::begin(regions_), std::end(regions_), std::begin(regions));
        }
        // On screen first: the decode callbacks' copy can wait.
        const RenderPicture picture = FramePicture(w.picture);
        // The port number carried in a pointer-sized value, not an address.
        void* const port = reinterpret_cast<void*>(static_cast<intptr_t>(number_));
        if (window) w.window.Draw(window, picture, nullptr, draw, port, drawUser);
        for (int i = 0; i < kRegions && Current(generation); ++i)
            if (regions[i].on) w.regions[i].Draw(regions[i].window, picture, &regions[i].source);
        // Without a decode or extra callback, the YV12 conversion is skipped.
        if (!Current(generation) || (!decode && !extra)) continue;
        if (!ToYv12(w.picture, w.yv12, &w.toYuv)) continue;
        const char* yv12 = reinterpret_cast<const char*>(w.yv12.data());
        const int size = static_cast<int>(w.yv12.size());
        // The buffer is reused for the next picture and record is a local, so a callback has to
        // copy what it wants to keep.
        if (decode) decode(number_, yv12, size, &record, decodeUser, 0);
        if (extra && Current(generation)) extra(number_, yv12, size, &record, extraUser, 0);
    }
    return pictures;
}

bool DecodePort::StorePicture(const Decoder& d, Worker& w) {
    const AVFrame* f = w.picture;
    if (f->width <= 0 || f->height <= 0) return false;
    const int streamRate = d.StreamRate();
    std::lock_guard<std::mutex> lock(pictureMu_);
    av_frame_unref(last_);
    // Takes another reference to the same picture data instead of copying pixels.
    if (av_frame_ref(last_, f) < 0) return false;
    width_ = f->width;
    height_ = f->height;
    ++pictures_;
    const int override = rateOverride_.load();
    // An override other than INT_MIN wins, then a header rate of 0 or more, then the stream's own.
    // A header rate of 0 thus hides a stream rate of 30, and GetPictureTime then counts with 25.
    lastRate_ = override != INT_MIN ? override : headerRate_ >= 0 ? headerRate_ : streamRate;
    return true;
}

}  // namespace zvkit
