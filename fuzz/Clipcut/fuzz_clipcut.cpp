// Arbitrary file bytes to the merge library's QRF reader: the header facts a merge checks first,
// then a whole read, every frame handed on to a QRF writer as a merge would. Every frame is read
// whole, so that the sanitizers see a bad pointer or length; the reader must tell its end once
// (a frame at 100 % or one end call), say nothing after an end call, and stop when asked.
#include "CQRFReader.h"
#include "FuzzQuiet.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <condition_variable>
#include <mutex>

namespace {

const std::string kBase = "/tmp/fuzz_clipcut." + std::to_string(getpid());
const std::string kInput = kBase + ".qrf";
const std::string kOutput = kBase + ".out.qrf";

const int kCleanUp = std::atexit([] {
    std::remove(kInput.c_str());
    std::remove(kOutput.c_str());
});

struct Sink {
    CQRFReader* writer = nullptr;
    unsigned sum = 0;
    std::mutex mu;
    std::condition_variable cv;
    int ends = 0;
    bool endCall = false;
    void End() {
        std::lock_guard<std::mutex> g(mu);
        ++ends;
        cv.notify_all();
    }
};

int OnFrame(CIFileReader*, unsigned char* data, int length, ZVFV_FRAME_INFO* info, int percent, int error,
            void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (sink->endCall) abort();  // nothing after the end call
    if (percent < -1 || percent > 100) abort();
    if (!info) {
        if (data || length != 0 || error == 0) abort();
        sink->endCall = true;
        sink->End();
        return 0;
    }
    if (!data || length < 0 || error != 0) abort();
    for (int i = 0; i < length; ++i) sink->sum += data[i];
    sink->writer->WriteFrame(data, length, info);
    if (percent == 100) sink->End();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (8u << 20)) return 0;
    FILE* f = fopen(kInput.c_str(), "wb");
    if (!f) return 0;
    const bool written = fwrite(data, 1, size, f) == size;
    if (fclose(f) != 0 || !written) return 0;

    CQRFReader reader;
    ZVFV_FRAME_INFO info{};
    const int facts = reader.GetFileInfo(kInput.c_str(), &info);
    if (facts != 0 && facts != CLIPCUT_E_FAIL) abort();

    CQRFReader writer;
    if (writer.CreateTargetFile(kOutput.c_str()) != 0) return 0;
    Sink sink;
    sink.writer = &writer;
    reader.callback = &OnFrame;
    reader.user = &sink;
    if (reader.StartRead(kInput.c_str()) != 0) abort();
    {
        // The wait has a bound: a reader that never tells its end is a finding.
        std::unique_lock<std::mutex> g(sink.mu);
        if (!sink.cv.wait_for(g, std::chrono::seconds(30), [&] { return sink.ends > 0; })) abort();
    }
    // Whatever the reader still does after its end is joined here and checked by the callback.
    reader.StopRead();
    if (sink.ends != 1) abort();
    writer.CloseTarget();
    return 0;
}
