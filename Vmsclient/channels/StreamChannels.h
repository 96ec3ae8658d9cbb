#pragma once
// Channels that decode without a window: a live stream and a recording handed picture by
// picture to the caller's callback, and the one slice channel that turns key frames of a
// recording into numbered thumbnails.
#include "channels/SliceWorker.h"
#include "channels/VideoChannel.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace VMSCLIENT {

class CRealTimeStreamChannel : public CVideoChannel {
public:
    explicit CRealTimeStreamChannel(ServerLibrary& lib = GetServerLibrary()) : CVideoChannel(lib) {}
    ~CRealTimeStreamChannel() override;

    int CloseChannel() override { return CloseRealTimeStream(); }
    void OnStreamException(int kind, int code) override;

    int Open(const char* url, int* streamHandle, DecodedFrameCallback callback, void* user);
    int CloseRealTimeStream();

    static void OnPacket(int stream, SSPacketInfo info, const char* data, int length, void* user);
};

class CRecordStreamChannel : public CVideoChannel {
public:
    explicit CRecordStreamChannel(ServerLibrary& lib = GetServerLibrary()) : CVideoChannel(lib) {}
    ~CRecordStreamChannel() override;

    int CloseChannel() override;
    void OnStreamException(int kind, int code) override;

    int Open(const char* url, int* streamHandle, DecodedFrameCallback callback, void* user);

    static void OnPacket(int stream, SSPacketInfo info, const char* data, int length, void* user);

private:
    VODSStreamInfo m_info{};
};

class CSliceChannel : public CVideoChannel {
public:
    static constexpr size_t kKeptPacketSize = 3110400;
    enum { SLICE_PREFIX_REFUSED = 10065, SLICE_NOT_STARTED = 10034 };

    explicit CSliceChannel(ServerLibrary& lib = GetServerLibrary());
    ~CSliceChannel() override;

    int CloseChannel() override { return 0; }
    void OnStreamException(int kind, int code) override;

    int Start(const char* prefix, const char* url);
    int Stop();
    // The stop at the SDK's end: no start after it runs until Reopen (the next Init).
    int End();
    void Reopen();
    int GetSliceImgByPage(int first, int perPage, int interval, SliceEntry* out, int* count);
    int SetPoint(int timePoint);

    bool Started() const { return m_startedFlag.load(); }
    CSliceWorker& Worker() { return m_worker; }

    static void OnPacket(int stream, SSPacketInfo info, const char* data, int length, void* user);
    static void OnPicture(int port, const char* frame, int size, const void* frameInfo, const int* pictureTime,
                          void* user, int reserved);

private:
    // Manual-reset event between the packet thread and the decoding thread.
    class PacingEvent {
    public:
        void Set();
        void Reset();
        void Wait(int ms);

    private:
        std::mutex m_lock;
        std::condition_variable m_cv;
        bool m_set = false;
    };

    int StopHeld();
    bool IsHikStream() const;
    void Keep(int dataType, const char* data, int length, int32_t time);

    PacingEvent m_pacing;
    std::vector<char> m_kept;  // {int, type << 25 | length, time} then the payload
    std::atomic<bool> m_keptFlag{false};
    // The run's stream type is a maker's own: set by a start under m_controlLock, read by the stream's
    // thread and by page requests, which do not take the lock.
    std::atomic<bool> m_hikStream{false};
    // Start, stop and a new time point one at a time, whichever host thread asks: the worker's
    // thread is checked, joined and replaced under it. A stop under it waits in the server library
    // for the stream's thread, so a stop or a new point asked from the host's notice on that
    // thread does not wait for it while the stream is ending (LockControl).
    std::mutex m_controlLock;
    // The lock, or false when asked from the notice's thread while another caller ends the stream.
    bool LockControl(std::unique_lock<std::mutex>& g);
    std::atomic<bool> m_ending{false};                 // a stop is closing the stream
    // Set by the SDK's end before it takes m_controlLock; a start under the lock sees it.
    std::atomic<bool> m_ended{false};
    std::atomic<std::thread::id> m_noticeThread{};     // the thread in the host's notice, if any
    std::atomic<bool> m_startedFlag{false};
    std::string m_prefix;
    VODSStreamInfo m_info{};
    CSliceWorker m_worker;
};

}  // namespace VMSCLIENT
