// Clipcut's merge of two recordings on arbitrary file bytes: both inputs checked, read one after
// the other into one output of either kind, the time stamps rewritten. The merge must come to its
// end (progress 100, or an early end) by itself, Start and Stop answer with their documented
// results, and a merge that did not start or was told to drop its output leaves none.
//
// Input: byte 0 chooses the kinds (bit 0 first input AVI, bit 1 second input AVI, bit 2 output
// AVI; QRF otherwise), bytes 1 to 4 the first input's length (little endian, cut to what there
// is), then the first input's bytes and the second's.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "CVideoMerge.h"
#include "FuzzQuiet.h"
#include "FuzzTempFile.h"

namespace {

const mediafuzz::TempFile qrfInputs[2] = {mediafuzz::TempFile("fuzz_video_merge.a.qrf"),
                                          mediafuzz::TempFile("fuzz_video_merge.b.qrf")};
const mediafuzz::TempFile aviInputs[2] = {mediafuzz::TempFile("fuzz_video_merge.a.avi"),
                                          mediafuzz::TempFile("fuzz_video_merge.b.avi")};
const mediafuzz::TempFile qrfOutput("fuzz_video_merge.out.qrf");
const mediafuzz::TempFile aviOutput("fuzz_video_merge.out.avi");

struct Progress {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    bool removed = false;  // a status that deletes the output at Stop
    int last = -1;

    static int Report(CIClipcut*, int progress, int status, void* user) {
        auto* p = static_cast<Progress*>(user);
        // -1: nothing was read yet (a write failing on the first frame, no input readable).
        if (progress < -1 || progress > 100) abort();
        std::lock_guard<std::mutex> g(p->mu);
        // The progress only climbs (a size or rate change, or a bad stamp, repeats the highest).
        if (progress < p->last && status == CLIPCUT_PROGRESS) abort();
        p->last = progress;
        if (progress == 100 || status == CLIPCUT_ENDED_EARLY) p->ended = true;
        if (status == CLIPCUT_BAD_TIMESTAMPS || status == CLIPCUT_CODEC_DIFFERS) p->removed = true;
        p->cv.notify_all();
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (8u << 20)) return 0;
    const uint8_t kinds = data[0];
    size_t first = size_t(data[1]) | size_t(data[2]) << 8 | size_t(data[3]) << 16 | size_t(data[4]) << 24;
    data += 5;
    size -= 5;
    if (first > size) first = size;
    const mediafuzz::TempFile& a = kinds & 1 ? aviInputs[0] : qrfInputs[0];
    const mediafuzz::TempFile& b = kinds & 2 ? aviInputs[1] : qrfInputs[1];
    const mediafuzz::TempFile& out = kinds & 4 ? aviOutput : qrfOutput;
    if (!a.Hold(data, first) || !b.Hold(data + first, size - first)) return 0;
    unlink(out.c_str());

    Progress progress;
    int started;
    {
        CVideoMerge merge(a.c_str(), b.c_str(), out.c_str());
        merge.SetProgress(&Progress::Report, &progress);
        started = merge.Start();
        if (started != CLIPCUT_OK && started != CLIPCUT_E_FAIL && started != CLIPCUT_E_INPUT &&
            started != CLIPCUT_E_OUTPUT && started != CLIPCUT_E_CODEC)
            abort();
        if (started == CLIPCUT_OK) {
            // A merge that never tells its end is a finding.
            std::unique_lock<std::mutex> g(progress.mu);
            if (!progress.cv.wait_for(g, std::chrono::seconds(30), [&] { return progress.ended; })) abort();
        }
        const int stopped = merge.Stop();
        if (stopped != CLIPCUT_OK && stopped != CLIPCUT_E_OUTPUT) abort();
        // A merge that did not start, or whose output was marked for deletion, leaves none.
        if (access(out.c_str(), F_OK) == 0 && (started != CLIPCUT_OK || progress.removed)) abort();
    }
    return 0;
}
