// The stream transform on arbitrary bytes: the first byte chooses the mode (stream to AVI, units to
// frames, or a file to AVI), a framing marker put in front (none, a JYRH prefix, a pack header or
// an SPS start code) and the size of the buffers the rest is fed in.
#include "Avimux.h"

#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

const std::string kBase = "/tmp/fuzz_avimux." + std::to_string(getpid());
const std::string kSource = kBase + ".src";
const std::string kTarget = kBase + ".avi";

// The files go when the fuzzer ends.
const int kCleanUp = std::atexit([] {
    std::remove(kSource.c_str());
    std::remove(kTarget.c_str());
});

struct Sink {
    unsigned sum = 0;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
};

void OnFrame(int, JYR_FRM_INFO* info, long user) {
    // Touch every byte handed out, so that the sanitizer sees a bad pointer or length.
    auto* sink = reinterpret_cast<Sink*>(user);
    for (uint32_t i = 0; i < info->length; ++i) sink->sum += info->data[i];
}

void OnProgress(int, unsigned int* percent, long user) {
    if (*percent != 100) return;
    auto* sink = reinterpret_cast<Sink*>(user);
    std::lock_guard<std::mutex> lock(sink->mu);
    sink->done = true;
    sink->cv.notify_all();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const uint8_t selector = data[0];
    std::string input;
    switch ((selector >> 2) & 3) {
        case 1:
            input.assign("JYRH\0\0\0\0\0\0\0\0", 12);
            break;
        case 2:
            input.assign("\0\0\1\xBA\x44\0\4\0\4\1\1\x89\xC3\xF8", 14);
            break;
        case 3:
            input.assign("\0\0\0\1\x67", 5);
            break;
        default:
            break;
    }
    input.append(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t chunk = 64 + 97 * static_cast<size_t>(selector >> 4);

    int handle = -1;
    if (JyrTrans_Create(&handle, JYR_TRANS_PARA{28}) != 0) return 0;
    Sink sink;
    const auto feed = [&] {
        for (size_t at = 0; at < input.size(); at += chunk) {
            const std::string piece = input.substr(at, chunk);
            JyrTrans_InputData(handle, JYR_DATA_TYPE_STREAM,
                               reinterpret_cast<unsigned char*>(const_cast<char*>(piece.data())),
                               static_cast<unsigned long>(piece.size()));
        }
    };
    switch (selector & 3) {
        case 0:
        case 3:
            if (JyrTrans_Start(handle, nullptr, kTarget.c_str()) == 0) feed();
            break;
        case 1:
            JyrTrans_SetDecFrmCB(handle, OnFrame, reinterpret_cast<long>(&sink));
            if (JyrTrans_Start(handle, nullptr, nullptr) == 0) feed();
            break;
        case 2:
            if (FILE* f = std::fopen(kSource.c_str(), "wb")) {
                std::fwrite(input.data(), 1, input.size(), f);
                std::fclose(f);
                JyrTrans_SetProgressCB(handle, OnProgress, reinterpret_cast<long>(&sink));
                // A started conversion always ends with 100.
                if (JyrTrans_Start(handle, kSource.c_str(), kTarget.c_str()) == 0) {
                    std::unique_lock<std::mutex> lock(sink.mu);
                    sink.cv.wait(lock, [&] { return sink.done; });
                }
            }
            break;
    }
    // Release ends a conversion still running and finishes the AVI file.
    JyrTrans_Stop(handle);
    JyrTrans_Release(handle);
    return 0;
}
