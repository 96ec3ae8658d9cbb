#pragma once
// One opened source: its demuxer and the thread that delivers its packets. A live stream
// (stream-server side) delivers as fast as the source and the callback allow and ends at the
// first loss; a VOD stream starts paused, paces delivery by the recording's time stamps and
// follows the play-control commands.
#include "ZVServerSDK.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVBSFContext;
struct AVPacket;

namespace zvss {

class CMediaStream : public std::enable_shared_from_this<CMediaStream> {
public:
    CMediaStream(int handle, bool vod, int mode, StreamPacketCallback callback, void* user);
    ~CMediaStream();
    CMediaStream(const CMediaStream&) = delete;
    CMediaStream& operator=(const CMediaStream&) = delete;

    // Opens and probes the source on the caller's thread, bounded by the open time-out.
    int Open(const std::string& url);
    int VideoType() const { return videoType_; }
    void FillInfo(VODS_STREAM_INFO* info) const;
    bool IsVod() const { return vod_; }
    void* User() const { return user_; }
    // Whether Stop was called (an open it came into fails).
    bool Stopped() const { return stop_.load(); }
    // Starts the delivery thread; SS_ERR_STATE when it runs already.
    int Start();
    int Control(const VODS_PLAY_CTRL& control);
    // Ends delivery: no callback starts after it. Returns after the last callback has returned,
    // also where another stop of the stream is under way; on this stream's own delivery thread at
    // once (the thread ends after that callback), and where the stream's delivery waits in turn for
    // the caller's (two callbacks closing each other's stream). From another thread during Open,
    // it cuts the open short.
    void Stop();
    // Stopped, and no callback of it runs or is to come.
    bool Quiet();

private:
    struct Packet {
        AVPacket* pkt = nullptr;
        int kind = 0;
        int64_t mediaUs = 0;  // presentation time from the start of the source
        int64_t paceUs = 0;   // decoding time, for pacing
        bool hasTime = false;
    };
    enum class CmdType { Seek, StepBack, Slice };
    struct Cmd {
        CmdType type;
        int64_t a = 0;
        int64_t b = 0;
    };
    // How far a delivered track reached against the end its header told, on the source's clock.
    struct TrackEnd {
        int index = -1;
        int64_t announcedUs = INT64_MIN;  // unknown unless the track tells its own length
        int64_t frameUs = 0;              // one frame's length, for packets that tell none
        int64_t deliveredUs = INT64_MIN;  // the latest end of a packet delivered
    };

    static int InterruptCallback(void* opaque);
    void Run();
    void RunLive();
    void RunVod();
    // 0 with a packet; 1 at the end of the source; 2 on a read error; 3 on time-out; 4 when stopped.
    int ReadPacket(Packet& out);
    void ReleasePacket(Packet& p);
    void Deliver(const Packet& p);
    void DeliverHeader();
    void RaiseOnce(int code);
    // Whether the source ended short of the length it announced.
    bool EndedEarly() const;
    int ReadStatus(int averror) const;
    // VOD commands, on the delivery thread.
    int SeekKeyFrame(int64_t targetMs, Packet& keyFrame);
    void StepBack();
    void Slice(int count, int intervalSeconds);
    bool WaitUntilDue(const Packet& p);
    int64_t TimeSeconds(const Packet& p) const;

    const int handle_;
    const bool vod_;
    const int mode_;
    const StreamPacketCallback callback_;
    void* const user_;

    AVFormatContext* fmt_ = nullptr;
    AVBSFContext* bsf_ = nullptr;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    int videoType_ = -1;
    int audioType_ = 0;
    int frameRate_ = 0;
    int width_ = 0, height_ = 0;
    int sampleRate_ = 0, channels_ = 0, bitsPerSample_ = 0;
    int64_t startUs_ = 0;
    int64_t durationMs_ = -1;
    int64_t announcedUs_ = -1;  // the length the container's header tells, when it tells one
    TrackEnd ends_[2];          // the video and the sound track
    int64_t baseSeconds_ = 0;  // recording start on the wall clock, when the file tells it
    int readTimeoutMs_ = 10000;
    std::vector<char> header_;
    int sequence_ = 0;
    bool headerSent_ = false;
    bool raised_ = false;

    std::atomic<bool> stop_{false};
    std::atomic<int64_t> deadlineMs_{0};
    std::atomic<bool> timedOut_{false};

    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> threadEnded_;  // set under mu_ with thread_
    std::thread::id delivery_;                        // thread_'s, kept once a stop took it
    std::mutex mu_;
    std::condition_variable cv_;
    // VOD state, under mu_.
    bool playing_ = false;
    bool atEnd_ = false;
    int stepForward_ = 0;
    double speed_ = 1.0;
    bool needAnchor_ = true;
    int64_t anchorWallUs_ = 0;
    int64_t anchorMediaUs_ = 0;
    int64_t lastPaceUs_ = INT64_MIN;
    std::deque<Cmd> commands_;
    // Delivery-thread state.
    Packet pending_;
    int64_t lastVideoDts_ = INT64_MIN;  // in the video stream's time base
    int64_t slicePosMs_ = 0;
};

}  // namespace zvss
