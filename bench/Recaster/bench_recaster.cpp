// MB/s of the converter on a 1080p recording, AVI to QRF and QRF to AVI, beside
// `ffmpeg -i clip.avi -c copy -f avi` copying the same AVI file in the same run.
#include "Recaster.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

int64_t SizeOf(const std::string& path) {
    struct stat st {};
    // A failed stat gives -1, so a caller testing for <= 0 treats a missing file and an empty one
    // alike.
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// A 10-second 1080p recording as an AVI file made by ffmpeg, and its QRF made by the converter.
struct Recording {
    // A non-empty avi is the sign of success: the constructor sets it last, after both ffmpeg
    // runs, and each benchmark tests it first. folder is set earlier, so the destructor also
    // removes what a failed run left behind.
    std::string folder, avi, qrf;
    Recording() {
        char templ[] = "/tmp/recaster-bench.XXXXXX";
        if (!mkdtemp(templ)) return;
        folder = templ;
        const std::string h264 = folder + "/clip.h264";
        // 250 frames at 25 per second make the 10 seconds. The raw H.264 file in between has no
        // container timing, so the second ffmpeg is given the rate again by -r 25 before it copies
        // the stream into the AVI.
        const std::string make =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 250 "
            "-c:v libx264 -preset ultrafast -g 50 -f h264 " +
            h264 + " && ffmpeg -nostdin -v error -y -r 25 -i " + h264 + " -c copy " + folder + "/clip.avi";
        if (std::system(make.c_str()) != 0) return;
        avi = folder + "/clip.avi";
    }
    ~Recording() {
        if (!folder.empty()) std::system(("rm -rf " + folder).c_str());
    }
};

const Recording& TheRecording() {
    // Built on the first call, before the caller's timed loop, then shared until the process
    // exits.
    static Recording r;
    return r;
}

struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int error = 0;
    static int OnProgress(CConvertTask*, int percent, int error, void* user) {
        if (percent != 100 && error == 0) return 0;
        auto* self = static_cast<Done*>(user);
        std::lock_guard<std::mutex> g(self->mu);
        self->done = true;
        self->error = error;
        // Notifying with the mutex held keeps the waiter in Convert from returning, and so
        // destroying this object on its stack, before notify_all is through.
        self->cv.notify_all();
        return 0;
    }
};

// One whole conversion, the target's completion by ZVFV_Stop included; false on failure.
bool Convert(const std::string& source, const std::string& target) {
    Done done;
    const ZVFV_CONVERT_PARAM param{source.c_str(), target.c_str(), nullptr};
    CConvertTask* task = nullptr;
    if (ZVFV_Start(&param, &Done::OnProgress, &done, &task) != ZVFV_OK) return false;
    {
        std::unique_lock<std::mutex> g(done.mu);
        // The predicate covers a callback that came before the wait began. There is no timeout:
        // the wait ends only at 100 percent or an error. The lock is dropped before ZVFV_Stop, so
        // a callback arriving then could still take it.
        done.cv.wait(g, [&] { return done.done; });
    }
    ZVFV_Stop(task);
    return done.error == 0;
}

void BM_AviToQrf(benchmark::State& state) {
    const Recording& r = TheRecording();
    if (r.avi.empty()) return state.SkipWithError("ffmpeg could not make the recording");
    const std::string target = r.folder + "/out.qrf";
    for (auto _ : state) {
        if (!Convert(r.avi, target)) return state.SkipWithError("conversion failed");
    }
    state.SetBytesProcessed(state.iterations() * SizeOf(r.avi));
}
// Wall time is used because the calling thread sleeps in Convert while the conversion runs, so its
// own CPU time would say little.
BENCHMARK(BM_AviToQrf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QrfToAvi(benchmark::State& state) {
    const Recording& r = TheRecording();
    if (r.avi.empty()) return state.SkipWithError("ffmpeg could not make the recording");
    const std::string source = r.folder + "/source.qrf";
    // The benchmark library may call this function several times while it settles the iteration
    // count; a source made by an earlier call is reused.
    if (SizeOf(source) <= 0 && !Convert(r.avi, source)) return state.SkipWithError("no QRF to read");
    const std::string target = r.folder + "/out.avi";
    for (auto _ : state) {
        if (!Convert(source, target)) return state.SkipWithError("conversion failed");
    }
    // The rate counts bytes of the QRF read, not of the AVI written.
    state.SetBytesProcessed(state.iterations() * SizeOf(source));
}
BENCHMARK(BM_QrfToAvi)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegCopyToAvi(benchmark::State& state) {
    const Recording& r = TheRecording();
    if (r.avi.empty()) return state.SkipWithError("ffmpeg could not make the recording");
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -i " + r.avi + " -c copy -f avi " + r.folder + "/copy.avi";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
    }
    state.SetBytesProcessed(state.iterations() * SizeOf(r.avi));
}
BENCHMARK(BM_FfmpegCopyToAvi)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
