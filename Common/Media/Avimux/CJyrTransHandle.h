#pragma once
// One Avimux handle: its mode, its AVI output, the work buffer of modes 1 and 2, the mode-2
// conversion thread and the callbacks.
//
// Locks: `mu_` guards the state and is held by every call and by a running conversion for its
// whole run (recursive, so that callbacks may set callbacks). `runMu_` orders the calls that start
// or join the conversion thread; joins happen without `mu_`, so that the thread can finish its
// unit. `stopping_` is the only state touched without a lock.
#include "Avimux.h"
#include "AVIFile.h"
#include "JyrTransStream.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jyrtrans {

class CJyrTransHandle {
public:
    CJyrTransHandle() = default;
    ~CJyrTransHandle();
    CJyrTransHandle(const CJyrTransHandle&) = delete;
    CJyrTransHandle& operator=(const CJyrTransHandle&) = delete;

    void SetIndex(int index) { index_ = index; }
    void SetParameter(JYR_TRANS_PARA para);

    long SetFrameCallback(JyrTransDecFrmCB callback, long user);
    long SetProgressCallback(JyrTransProgressCB callback, long user);
    long Start(const char* source, const char* target);
    long InputData(const unsigned char* data, unsigned long length);
    long DealDataAvi(const unsigned char* data, unsigned long length);
    long WriteAvi(const unsigned char* data, size_t length);
    long CreateStream(FrmInfo info);
    // With the rate as rate / scale frames a second where it is not a whole number.
    long CreateStream(FrmInfo info, uint32_t rate, uint32_t scale);
    long GetFrameType(const unsigned char* data, unsigned long length);
    long GetOneFrame(unsigned char* out, unsigned long* length);
    long DealDataH264(const unsigned char* unit, unsigned long length);
    long Stop();
    long StopAvi();
    // Ends any run and clears the record for the next owner; -1 from inside any handle's callback.
    long Release();

private:
    enum Mode { kIdle = -1, kStreamToAvi = 0, kUnitsToFrames = 1, kFileToAvi = 2 };
    enum Framing { kUnknown = 0, kProgramStream = 1, kJyrh = 2, kRaw = 3 };

    struct AviOutput {
        PAVIFILE file = nullptr;
        PAVISTREAM stream = nullptr;
        int64_t frames = 0;
        bool failed = false;  // a frame did not reach the file: it is cut short
        std::string path;
        std::vector<uint8_t> frame;  // the gathered payloads of one program-stream buffer
    };

    // The video of a program-stream source, cut into access units as it grows.
    struct ElementaryStream {
        std::vector<uint8_t> bytes;
        size_t start = 0;  // of the access unit being gathered
        AccessUnitScan scan;
    };

    // Whether the calling thread is inside a callback of any handle.
    static bool InAnyCallback();
    bool IsOwnVideo(uint8_t streamId);
    // Stops the conversion thread and waits for it; runMu_ held, mu_ not.
    void JoinWorker();
    // Closes what a run left open; mu_ held. JYR_TRANS_E_FAIL when its AVI file is cut short.
    long EndRun();
    long OpenOutput(const char* target);
    long OpenSource(const char* source);
    void Worker();
    void WriteFileUnit(const uint8_t* unit, size_t size, ElementaryStream& es, bool atEnd);
    bool Refill();
    void ReportProgress(unsigned percent);
    void DeliverFrame(JYR_FRM_INFO* info);

    int index_ = -1;
    JYR_TRANS_PARA para_{};

    std::mutex runMu_;
    std::recursive_mutex mu_;
    std::atomic<bool> stopping_{false};

    Mode mode_ = kIdle;
    std::unique_ptr<AviOutput> output_;
    int streamState_ = 0;  // 0 no stream yet, 1 made, -1 making it failed

    // Work buffer of modes 1 and 2: bytes [readPos_, writePos_) are unread.
    std::unique_ptr<uint8_t[]> work_;
    size_t readPos_ = 0;
    size_t writePos_ = 0;
    Framing framing_ = kUnknown;
    uint8_t videoStreamId_ = 0;        // of a program stream
    std::unique_ptr<uint8_t[]> unit_;  // mode 1: the unit cut from the work buffer
    std::vector<uint8_t> gathered_;    // mode 1: the video payloads of a program-stream unit
    int64_t timeStamp_ = 0;            // mode 1, per handle
    int64_t frameInterval_ = 0;

    // Mode 2.
    FILE* source_ = nullptr;
    int64_t fileSize_ = 0;
    int64_t bytesRead_ = 0;
    bool sourceAtEnd_ = false;
    std::thread worker_;

    JyrTransDecFrmCB frameCallback_ = nullptr;
    long frameUser_ = 0;
    JyrTransProgressCB progressCallback_ = nullptr;
    long progressUser_ = 0;
};

}  // namespace jyrtrans
