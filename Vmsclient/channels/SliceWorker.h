#pragma once
// Worker behind the slice channel: turns each decoded YV12 picture into a full-size JPEG and a
// 176 x 144 thumbnail on a thread of its own, numbers them, and hands them out page by page.
// The decoding thread only copies the picture into a pooled buffer and queues it.
#include "Stillpress.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SwsContext;

// One slice as the page export copies it out to the caller.
struct SliceEntry {
    int32_t index;      // 1 for the first slice
    int32_t timeStamp;  // time of the key frame the picture came from
    char path[260];     // the thumbnail, NUL-terminated
};
static_assert(sizeof(SliceEntry) == 268, "SliceEntry is 268 bytes");

class CSliceWorker {
public:
    static constexpr size_t kBufferSize = 1920 * 1080 * 3;
    static constexpr int kThumbWidth = 176;
    static constexpr int kThumbHeight = 144;
    // GetPage once the recording has ended.

    CSliceWorker();
    ~CSliceWorker();
    CSliceWorker(const CSliceWorker&) = delete;
    CSliceWorker& operator=(const CSliceWorker&) = delete;

    // Makes the prefix's folder, resets the slice list and starts the thread unless it runs.
    // False when the prefix is null or empty or its folder cannot be made.
    bool Start(const char* prefix);
    // Resets every list and deletes the pictures written since the last Stop; with join the
    // thread is stopped and joined as well.
    void Stop(bool join);
    // Time of each media packet of the recording, in arrival order; the n-th picture gets the
    // n-th time.
    void AddTimeStamp(uint32_t t);
    // A decoded picture; frameInfo is the plug-in's frame record (width, height, stamp, type,
    // frame rate: five ints).
    void PushFrame(const char* data, int length, const void* frameInfo);
    // 0, 10013 (first below 1 or no output), 10032 (the stream has ended).
    int GetPage(int first, int pageSize, SliceEntry* out, int* count);

    void SetStreamEnded(bool ended);
    bool StreamEnded() const { return m_streamEnded; }
    int SliceCount();
    bool IsRunning() const { return m_running; }
    std::string Prefix();
    // The picture conversion of the slices: a YV12 picture (Y, V, U planes) into packed RGB rows.
    void ToRgb(const uint8_t* yv12, int width, int height, uint8_t* rgb) const;

private:
    struct FrameInfo {
        int32_t width;
        int32_t height;
        int32_t stamp;
        int32_t type;
        int32_t frameRate;
    };
    struct Buffer {
        std::unique_ptr<char[]> data;
        size_t capacity = 0;
    };
    struct QueuedFrame {
        Buffer buffer;
        size_t length = 0;
        uint32_t timeStamp = 0;
        FrameInfo info{};
    };
    // Manual-reset event.
    class Event {
    public:
        void Set();
        void Reset();
        // True when set within the time.
        bool Wait(int ms);

    private:
        std::mutex m_lock;
        std::condition_variable m_cv;
        bool m_set = false;
    };

    void Run();
    void Convert(const QueuedFrame& frame);
    void YV12ToRgb(int width, int height);
    bool WriteThumbnail(int width, int height, const std::string& path);
    void AddSlice(const std::string& path, uint32_t t);
    void Remember(const std::string& path);
    void StopThread();
    // Whether a picture is still on its way to a slice: queued, being converted, or stamped and not
    // yet handed over by the decoder.
    bool PicturesDue();

    std::string m_prefix;  // under m_sliceLock
    std::unique_ptr<uint8_t[]> m_rgb;
    std::unique_ptr<uint8_t[]> m_yuv;
    std::vector<uint8_t> m_thumb;
    SwsContext* m_scaler = nullptr;  // worker thread only
    CStillpress m_jpeg;              // worker thread only

    int m_yTable[256];
    int m_vrTable[256];
    int m_ubTable[256];
    int m_ugTable[256];
    int m_vgTable[256];
    uint8_t m_clamp[1024];  // index + 384

    std::mutex m_queueLock;
    std::deque<QueuedFrame> m_queue;
    std::mutex m_spareLock;
    std::deque<Buffer> m_spares;
    std::mutex m_timeLock;
    std::vector<uint32_t> m_timeStamps;
    std::mutex m_sliceLock;
    std::vector<SliceEntry> m_slices;
    int m_pageFirst = 0;     // under m_sliceLock
    int m_pageSize = 5;      // under m_sliceLock
    std::mutex m_filesLock;  // pictures written since the last Stop
    std::vector<std::string> m_files;

    Event m_wake;
    Event m_pageReady;
    std::thread m_thread;  // Start, Stop and the destructor only
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_idle{false};
    std::atomic<bool> m_streamEnded{false};
    std::atomic<bool> m_pageSignalled{false};
    std::atomic<int> m_frameCount{0};
};
