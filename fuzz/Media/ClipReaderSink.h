#pragma once
// Shared by the fuzz targets of Clipcut's readers: the check of a reader's calls.
#include "CIFileReader.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace mediafuzz {

// The calls of a Clipcut reader, checked as they come: frames whole (every byte is read, so that
// the sanitizers see a bad pointer or length) and handed to the writer; one end, an end call (or,
// when frameAt100Ends, a frame at 100 %), and nothing after an end call.
struct ClipReaderSink {
    CIFileReader* writer = nullptr;
    bool frameAt100Ends = false;
    unsigned sum = 0;
    std::mutex mu;
    std::condition_variable cv;
    int ends = 0;
    bool endCall = false;

    static int OnFrame(CIFileReader*, unsigned char* data, int length, ZVFV_FRAME_INFO* info, int percent,
                       int error, void* user) {
        auto* sink = static_cast<ClipReaderSink*>(user);
        if (sink->endCall) abort();
        if (percent < -1 || percent > 100) abort();
        if (!info) {
            if (data || length != 0 || error == 0) abort();
            sink->endCall = true;
            sink->End();
            return 0;
        }
        if (!data || length < 0 || error != 0) abort();
        for (int i = 0; i < length; ++i) sink->sum += data[i];
        if (sink->writer) sink->writer->WriteFrame(data, length, info);
        if (sink->frameAt100Ends && percent == 100) sink->End();
        return 0;
    }
    // The wait has a bound: a reader that never tells its end is a finding.
    void WaitEnd() {
        std::unique_lock<std::mutex> g(mu);
        if (!cv.wait_for(g, std::chrono::seconds(30), [&] { return ends > 0; })) abort();
    }

private:
    void End() {
        std::lock_guard<std::mutex> g(mu);
        ++ends;
        cv.notify_all();
    }
};

}  // namespace mediafuzz
