// MB/s of the merge on two 1080p recordings (AVI files made by ffmpeg), into an AVI and into a
// QRF output, beside `ffmpeg -f concat -safe 0 -i list.txt -c copy` joining the same two files
// in the same run; and the resident memory a merge takes on for a recording whose sound runs ten
// minutes past its two seconds of pictures, or far ahead of its first picture.
#include "Clipcut.h"
#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

int64_t SizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Two 5-second 1080p recordings and the concat demuxer's list of them.
struct Recordings {
    std::string folder, first, second, list;
    Recordings() {
        char templ[] = "/tmp/clipcut-bench.XXXXXX";
        if (!mkdtemp(templ)) return;
        folder = templ;
        for (const char* name : {"first", "second"}) {
            const std::string make =
                "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 125 "
                "-c:v libx264 -preset ultrafast -g 50 " +
                folder + "/" + name + ".avi";
            if (std::system(make.c_str()) != 0) return;
        }
        list = folder + "/list.txt";
        std::ofstream(list) << "file '" << folder << "/first.avi'\nfile '" << folder << "/second.avi'\n";
        first = folder + "/first.avi";
        second = folder + "/second.avi";
    }
    ~Recordings() {
        if (!folder.empty()) std::system(("rm -rf " + folder).c_str());
    }
    int64_t Bytes() const { return SizeOf(first) + SizeOf(second); }
};

const Recordings& TheRecordings() {
    static Recordings r;
    return r;
}

struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    static int OnProgress(CIClipcut*, int progress, int status, void* user) {
        auto* self = static_cast<Done*>(user);
        const bool end = (progress == 100 && status == CLIPCUT_PROGRESS) || status == CLIPCUT_ENDED_EARLY ||
                         status == CLIPCUT_CODEC_DIFFERS;
        if (!end) return 0;
        std::lock_guard<std::mutex> g(self->mu);
        self->done = true;
        self->ok = status == CLIPCUT_PROGRESS;
        self->cv.notify_all();
        return 0;
    }
};

// One whole merge, the output's completion by Clipcut_Stop included; false on failure.
bool Merge(const std::string& first, const std::string& second, const std::string& output) {
    const ClipcutMergeParam param{first.c_str(), second.c_str(), output.c_str()};
    CIClipcut* editor = nullptr;
    if (Clipcut_Merge(&param, &editor) != CLIPCUT_OK) return false;
    Done done;
    bool ok = Clipcut_Start(editor, &Done::OnProgress, &done) == CLIPCUT_OK;
    if (ok) {
        std::unique_lock<std::mutex> g(done.mu);
        done.cv.wait(g, [&] { return done.done; });
        ok = done.ok;
    }
    Clipcut_Stop(editor);
    Clipcut_Release(editor);
    return ok;
}

void MergeInto(benchmark::State& state, const char* output) {
    const Recordings& r = TheRecordings();
    if (r.first.empty()) return state.SkipWithError("ffmpeg could not make the recordings");
    for (auto _ : state) {
        if (!Merge(r.first, r.second, r.folder + "/" + output)) return state.SkipWithError("merge failed");
    }
    state.SetBytesProcessed(state.iterations() * r.Bytes());
}

void BM_MergeToAvi(benchmark::State& state) {
    MergeInto(state, "out.avi");
}
BENCHMARK(BM_MergeToAvi)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeToQrf(benchmark::State& state) {
    MergeInto(state, "out.qrf");
}
BENCHMARK(BM_MergeToQrf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegConcatCopy(benchmark::State& state) {
    const Recordings& r = TheRecordings();
    if (r.first.empty()) return state.SkipWithError("ffmpeg could not make the recordings");
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f concat -safe 0 -i " + r.list + " -c copy " + r.folder + "/concat.avi";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
    }
    state.SetBytesProcessed(state.iterations() * r.Bytes());
}
BENCHMARK(BM_FfmpegConcatCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

using benchmem::ResidentBytes;

// Two seconds of pictures with ten minutes of 16 kHz mono PCM (19 MB), all of it after the last
// picture in the file, merged after (case 0) and before (case 1) an ordinary recording of the same
// sound format. Case 2: a recording whose 8-channel 32-bit 96 kHz sound runs 1.9 s ahead of its
// pictures (5.9 MB before the first picture, which the demuxer still reads in file order), merged
// after an ordinary recording of that format.
void BM_MergeLongSoundPeakMemory(benchmark::State& state) {
    const Recordings& r = TheRecordings();
    if (r.folder.empty()) return state.SkipWithError("no folder");
    const int which = int(state.range(0));
    const std::string shortClip = r.folder + "/short-sound.avi", longClip = r.folder + "/long-sound.avi";
    const std::string make =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i "
        "sine=frequency=1000:sample_rate=";
    const std::string tail = " -c:v libx264 -preset ultrafast -g 25 ";
    const bool made =
        which < 2 ? std::system((make + "16000:duration=2" + tail + "-c:a pcm_s16le " + shortClip).c_str()) == 0 &&
                        std::system((make + "16000:duration=600" + tail + "-c:a pcm_s16le " + longClip).c_str()) == 0
                  : std::system((make + "96000:duration=2 -ac 8" + tail + "-c:a pcm_s32le " + shortClip).c_str()) == 0 &&
                        std::system((make + "96000:duration=2 -ac 8" + tail +
                                     "-c:a pcm_s32le -audio_preload 1900000 -max_interleave_delta 0 " + longClip)
                                        .c_str()) == 0;
    if (!made) return state.SkipWithError("ffmpeg could not make the recordings");
    double growth = 0;
    for (auto _ : state) {
        const long before = ResidentBytes();
        std::atomic<long> peak{before};
        std::atomic<bool> done{false};
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak.load(), ResidentBytes());
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        const bool ok = which == 1 ? Merge(longClip, shortClip, r.folder + "/long.avi")
                                   : Merge(shortClip, longClip, r.folder + "/long.avi");
        done = true;
        sampler.join();
        if (!ok) return state.SkipWithError("merge failed");
        growth = std::max(growth, double(peak - before) / (1024.0 * 1024.0));
    }
    state.counters["rss_growth_MB"] = growth;
}
BENCHMARK(BM_MergeLongSoundPeakMemory)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("case")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

// The library is not started: its log lines (a few a merge) are dropped.
BENCHMARK_MAIN();
