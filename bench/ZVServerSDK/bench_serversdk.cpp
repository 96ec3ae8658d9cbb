// Packets per second the stream library delivers from a local file (no pacing), beside
// `ffmpeg -i clip -c copy -f null -` reading the same clip in the same run.
#include "ZVServerSDK.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

struct Clip {
    std::string folder;
    std::string path;
    Clip() {
        char templ[] = "/tmp/zvss-bench.XXXXXX";
        if (!mkdtemp(templ)) return;
        folder = templ;
        path = folder + "/clip.mp4";
        const std::string cmd =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=20:size=640x360:rate=25 -f lavfi -i "
            "sine=frequency=440:duration=20 -c:v libx264 -preset ultrafast -g 25 -c:a aac -shortest " +
            path;
        if (std::system(cmd.c_str()) != 0) path.clear();
    }
    ~Clip() {
        if (!folder.empty()) std::system(("rm -rf " + folder).c_str());
    }
};

const Clip& TheClip() {
    static Clip clip;
    return clip;
}

struct Sink {
    std::mutex mu;
    std::condition_variable cv;
    int64_t packets = 0;
    bool ended = false;
    static void OnPacket(int, SS_PACKET_INFO info, const char* data, int length, void* user) {
        benchmark::DoNotOptimize(data[length - 1]);
        if (info.iKind != SS_PACKET_HEADER) ++static_cast<Sink*>(user)->packets;
    }
    static void OnException(int, int, int, void* user) {
        auto* s = static_cast<Sink*>(user);
        std::lock_guard<std::mutex> lock(s->mu);
        s->ended = true;
        s->cv.notify_all();
    }
};

void BM_FileDeliveryUnpaced(benchmark::State& state) {
    const Clip& clip = TheClip();
    if (clip.path.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    SSInit();
    int64_t total = 0;
    for (auto _ : state) {
        Sink sink;
        SSSetExceptionCallback(&Sink::OnException, &sink);
        int stream = 0, type = 0;
        if (SSOpen(clip.path.c_str(), &stream, &Sink::OnPacket, &sink, &type, 0, 0) != SS_OK)
            return state.SkipWithError("SSOpen failed");
        SSPlay(stream);
        {
            std::unique_lock<std::mutex> lock(sink.mu);
            sink.cv.wait(lock, [&] { return sink.ended; });
        }
        SSClose(stream);
        total += sink.packets;
    }
    SSUninit();
    state.counters["packets_per_second"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FileDeliveryUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegCopyToNull(benchmark::State& state) {
    const Clip& clip = TheClip();
    if (clip.path.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    // Packet count of the clip, from ffprobe.
    int64_t perRun = 0;
    const std::string count = "ffprobe -v error -show_entries packet=stream_index -of csv=p=0 " + clip.path;
    if (FILE* f = popen(count.c_str(), "r")) {
        for (int c; (c = std::fgetc(f)) != EOF;) perRun += c == '\n';
        pclose(f);
    }
    // Ten passes in one process, so that ffmpeg's start-up does not swamp the copying.
    constexpr int kPasses = 10;
    const std::string cmd = "ffmpeg -nostdin -v error -stream_loop " + std::to_string(kPasses - 1) + " -i " +
                            clip.path + " -c copy -f null -";
    int64_t total = 0;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
        total += perRun * kPasses;
    }
    state.counters["packets_per_second"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegCopyToNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
