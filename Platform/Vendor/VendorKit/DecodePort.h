#pragma once
// One port of a player stand-in: a queue of stream blocks, a thread that cuts them into H.264
// pictures, decodes them with libavcodec and draws each into the port's window and its display
// regions' windows (WindowRender), and the last picture for snapshots and picture queries. The
// decode callbacks get each picture in YV12 (Y, then V, then U).
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WindowRender.h"

struct AVFrame;

namespace zvkit {

// The record handed with every picture (five ints, the players' frame information).
struct PictureRecord {
    int32_t width;
    int32_t height;
    int32_t stamp;  // milliseconds from the stream's start
    int32_t type;   // PICTURE_YV12
    int32_t frameRate;
};
enum { PICTURE_YV12 = 3 };

struct PictureTime {
    int32_t year, month, day, hour, minute, second, millisecond;
};

// record points to a PictureRecord; the picture is YV12 of width x height.
typedef void (*PictureCallback)(int port, const char* picture, int size, const void* record, void* user,
                                int reserved);
// port: the port number in a pointer-sized argument; dc: the window's, the picture drawn on it.
typedef void (*DrawCallback)(void* port, void* dc, void* user);

class DecodePort : public std::enable_shared_from_this<DecodePort> {
public:
    static constexpr int kRegions = 16;

    explicit DecodePort(int number);
    ~DecodePort();
    DecodePort(const DecodePort&) = delete;
    DecodePort& operator=(const DecodePort&) = delete;

    int Number() const { return number_; }

    // frameRate < 0: the stream's own. False when a stream is open already or there is no decoder.
    bool OpenStream(size_t bufferBytes, int frameRate);
    // Ends decoding and frees the decoder; false when no stream is open.
    bool CloseStream();
    bool StreamOpen() const;
    // Starts or resumes decoding; false without a stream.
    bool Play();
    // Ends decoding and drops the queued blocks; the stream stays open.
    bool Stop();
    bool Pause(bool pause);
    // While paused: decode up to the next picture.
    bool Step();
    // Moves the speed level by delta within -4..4; false past the ends.
    bool ChangeSpeed(int delta);
    int SpeedLevel() const { return speed_; }
    // Queues a copy of the block. False without a stream, for a bad block, or when the queue is
    // full: past the buffer size, or at depth blocks when depth >= 0.
    bool Input(const char* data, int length, int depth);
    void ResetSource();
    // Forgets the decoder's reference pictures and the partial picture of the cutter.
    void ResetDecoder();
    size_t QueuedBytes() const;

    void SetDecodeCallback(PictureCallback callback, void* user);
    void SetExtraCallback(PictureCallback callback, void* user);
    // Called after each picture was drawn into the window, with its DC; not called for a picture
    // that was not drawn (no window, or one gone, hidden or without area).
    void SetDrawCallback(DrawCallback callback, void* user);
    // The window every picture is drawn into; null or all bits set: none.
    void SetWindow(void* window);
    // Region 0 to 15: the source rectangle of every picture drawn into its own window. False for
    // a region out of range, or when enabling without a rectangle or a window.
    bool SetRegion(int region, const RenderRect* source, void* window, bool enable);

    // False before the first picture.
    bool PictureSize(int* width, int* height) const;
    bool GetPictureTime(PictureTime* out) const;
    bool LastPicture(std::vector<uint8_t>& yv12, int* width, int* height) const;

    // The frame rate reported with every picture from now on; INT_MIN: the stream's.
    void SetFrameRateOverride(int rate) { rateOverride_ = rate; }
    // Local time of the stream's first picture (epoch seconds); by default the time it opened.
    void SetBaseTime(int64_t epochSeconds);
    // Decodes everything queued and flushes the decoder; false when not done within the time,
    // or when blocks wait on a port that is not playing.
    bool Drain(int timeoutMs);
    // Ends the thread for good (the port is being freed). From the port's own thread the thread
    // is left to end by itself.
    void Shutdown();

private:
    struct Decoder;
    struct Worker;
    struct Region {
        bool on = false;
        RenderRect source{};
        void* window = nullptr;
    };
    void Run(uint64_t generation, std::shared_ptr<Decoder> decoder, std::shared_ptr<Worker> worker);
    void StopThread(std::unique_lock<std::mutex>& lock);
    // A thread of an older generation leaves the decoder alone: a stop from one of its own
    // callbacks may have started the next thread on it.
    bool Current(uint64_t generation) const { return generation == generation_.load(); }
    // These run on the port's thread and return the pictures they handed out.
    int DecodeBlock(Decoder& d, Worker& w, uint64_t generation, const std::string& block);
    int SendPacket(Decoder& d, Worker& w, uint64_t generation, const uint8_t* data, int size);
    int Flush(Decoder& d, Worker& w, uint64_t generation);
    int Emit(Decoder& d, Worker& w, uint64_t generation);
    // Keeps the worker's picture as the last one; false for a picture without size.
    bool StorePicture(const Decoder& d, Worker& w);

    const int number_;
    mutable std::mutex mu_;  // everything below except the decoder and the picture
    std::condition_variable cv_;
    std::condition_variable drainCv_;
    std::thread thread_;
    // True (under mu_) once the thread's loop has returned; endedCv_ tells it.
    std::shared_ptr<std::atomic<bool>> threadEnded_;
    std::atomic<unsigned long> threadSystemId_{0};  // the thread's system id, for ZVSendWaitsOnThisThread
    std::condition_variable endedCv_;
    bool running_ = false;
    std::atomic<uint64_t> generation_{0};  // a thread of an older generation ends; written under mu_
    bool open_ = false;
    bool paused_ = false;
    int steps_ = 0;
    bool resetDecoder_ = false;
    int drainRequests_ = 0;
    uint64_t drainsDone_ = 0;
    std::deque<std::string> queue_;  // each block with the parser's zero padding after it
    size_t queuedBytes_ = 0;
    size_t bufferBytes_ = 0;
    std::atomic<int> speed_{0};
    std::atomic<int> rateOverride_{INT_MIN};
    PictureCallback decodeCallback_ = nullptr;
    void* decodeUser_ = nullptr;
    PictureCallback extraCallback_ = nullptr;
    void* extraUser_ = nullptr;
    DrawCallback drawCallback_ = nullptr;
    void* drawUser_ = nullptr;
    void* window_ = nullptr;
    Region regions_[kRegions];

    std::shared_ptr<Decoder> decoder_;  // shared with the port's thread while it runs

    mutable std::mutex pictureMu_;  // the picture and its facts; written only by the decode thread
    AVFrame* last_ = nullptr;  // a reference to the last decoded picture
    int width_ = 0;
    int height_ = 0;
    int64_t pictures_ = 0;  // decoded since the stream opened
    int headerRate_ = -1;
    int64_t baseTime_ = 0;
    bool baseTimeSet_ = false;
    int lastRate_ = 0;
};

}  // namespace zvkit
