// Arbitrary file bytes to the converter's two readers: a file that starts like a RIFF file goes to
// the AVI reader, any other to the QRF reader. Every frame handed out is read whole, so that the
// sanitizers see a bad pointer or length; the reader must end with one end call and close.
#include "FuzzQuiet.h"
#include "FuzzTempFile.h"
#include "Recaster.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

const mediafuzz::TempFile qrfInput("fuzz_recaster.qrf");
const mediafuzz::TempFile aviInput("fuzz_recaster.avi");

struct Sink {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    unsigned sum = 0;
    int ends = 0;
};

int OnFrame(CIFileReader*, unsigned char* data, int length, ZVFV_FRAME_INFO* info, int percent, int error,
            void* user) {
    auto* sink = static_cast<Sink*>(user);
    const bool frame = data && length > 0 && info;
    for (int i = 0; frame && i < length; ++i) sink->sum += data[i];
    // A frame without its record, or an end call that carries data, is a broken delivery.
    if ((data == nullptr) != (info == nullptr)) abort();
    if (percent < -1 || percent > 100) abort();
    std::lock_guard<std::mutex> g(sink->mu);
    if (!frame || percent == 100) {
        ++sink->ends;
        sink->ended = true;
        sink->cv.notify_all();
    }
    if (!frame && error == 0 && percent != 100) abort();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (8u << 20)) return 0;
    const bool avi = size >= 4 && memcmp(data, "RIFF", 4) == 0;
    const std::string& path = (avi ? aviInput : qrfInput).Path();
    if (!(avi ? aviInput : qrfInput).Hold(data, size)) return 0;

    Sink sink;
    CIFileReader* reader = nullptr;
    if (ZVFV_ReadOpen(path.c_str(), &OnFrame, &sink, &reader) != ZVFV_OK) return 0;
    {
        std::unique_lock<std::mutex> g(sink.mu);
        sink.cv.wait(g, [&] { return sink.ended; });
    }
    ZVFV_ReadClose(reader);
    if (sink.ends != 1) abort();
    return 0;
}
