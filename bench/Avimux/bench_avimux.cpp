// MB/s of a 1080p raw H.264 file converted to AVI by the file mode, beside
// `ffmpeg -i clip.h264 -c copy -f avi` converting the same file in the same run.
#include "Avimux.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// Encodes the clip once in the constructor. An empty path means it could not be made; the
// destructor removes the whole folder, converted files included.
struct Clip {
    std::string folder;
    std::string path;
    std::string target;
    int64_t size = 0;
    Clip() {
        char templ[] = "/tmp/avimux-bench.XXXXXX";
        if (!mkdtemp(templ)) return;
        folder = templ;
        path = folder + "/clip.h264";
        target = folder + "/out.avi";
        const std::string cmd =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 250 "
            "-c:v libx264 -preset ultrafast -g 50 -f h264 " +
            path;
        // Only path is cleared on failure: folder stays set, so the destructor still removes it.
        struct stat st {};
        if (std::system(cmd.c_str()) != 0 || stat(path.c_str(), &st) != 0) {
            path.clear();
            return;
        }
        size = st.st_size;
    }
    ~Clip() {
        if (!folder.empty()) std::system(("rm -rf " + folder).c_str());
    }
};

// Built on the first call and kept until exit, so both benchmarks convert the same file and the
// encoding is never timed.
const Clip& TheClip() {
    static Clip clip;
    return clip;
}

struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    // The user value carries the address of the waiting Done. The flag is set and the notify sent
    // under the mutex, so the waiter can neither miss the wake-up nor destroy Done before the
    // notify has returned.
    static void OnProgress(int, unsigned int* percent, long user) {
        if (*percent != 100) return;
        auto* self = reinterpret_cast<Done*>(user);
        std::lock_guard<std::mutex> lock(self->mu);
        self->done = true;
        self->cv.notify_all();
    }
};

void BM_FileToAvi(benchmark::State& state) {
    const Clip& clip = TheClip();
    if (clip.path.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    for (auto _ : state) {
        Done done;
        int handle = -1;
        if (JyrTrans_Create(&handle, JYR_TRANS_PARA{28}) != JYR_TRANS_OK)
            return state.SkipWithError("no handle");
        // Registered before the start, so a quick conversion cannot reach 100 percent unheard.
        JyrTrans_SetProgressCB(handle, &Done::OnProgress, reinterpret_cast<long>(&done));
        if (JyrTrans_Start(handle, clip.path.c_str(), clip.target.c_str()) != JYR_TRANS_OK) {
            JyrTrans_Release(handle);
            return state.SkipWithError("JyrTrans_Start failed");
        }
        {
            std::unique_lock<std::mutex> lock(done.mu);
            done.cv.wait(lock, [&] { return done.done; });
        }
        JyrTrans_Stop(handle);  // finishes the AVI file: part of the work
        JyrTrans_Release(handle);
    }
    // Counts the bytes of the H.264 input, as the ffmpeg benchmark does, so the two rates compare
    // directly.
    state.SetBytesProcessed(state.iterations() * clip.size);
}
// Wall time, because this thread sleeps while the conversion runs.
BENCHMARK(BM_FileToAvi)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegCopyToAvi(benchmark::State& state) {
    const Clip& clip = TheClip();
    if (clip.path.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    const std::string cmd = "ffmpeg -nostdin -v error -y -i " + clip.path + " -c copy -f avi " + clip.target;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
    }
    state.SetBytesProcessed(state.iterations() * clip.size);
}
// The work is done in a child process, whose CPU time this thread's clock would miss.
BENCHMARK(BM_FfmpegCopyToAvi)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
