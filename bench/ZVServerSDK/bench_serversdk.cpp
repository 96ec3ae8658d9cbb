// Packets per second the stream library delivers from a local file (no pacing), beside an
// in-process av_read_frame loop over the same file in the same run, which is its ceiling: the
// library reads with libavformat too and adds only its delivery.
#include "BenchRatios.h"
#include "MediaClip.h"
#include "ZVServerSDK.h"

#include <condition_variable>
#include <mutex>

namespace {

const benchclip::Clip& TheClip() {
    static benchclip::Clip clip(60);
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

void Report(benchmark::State& state, int64_t packets) {
    state.counters["packets_per_open"] = double(packets) / double(state.iterations());
    state.counters["packets_per_second"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
}

void BM_FileDeliveryUnpaced(benchmark::State& state) {
    const benchclip::Clip& clip = TheClip();
    if (clip.path().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    SSInit();
    int64_t total = 0;
    for (auto _ : state) {
        Sink sink;
        SSSetExceptionCallback(&Sink::OnException, &sink);
        int stream = 0, type = 0;
        if (SSOpen(clip.path().c_str(), &stream, &Sink::OnPacket, &sink, &type, 0, 0) != SS_OK)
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
    Report(state, total);
}
BENCHMARK(BM_FileDeliveryUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AvReadFrameLoop(benchmark::State& state) {
    const benchclip::Clip& clip = TheClip();
    if (clip.path().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    int64_t total = 0;
    for (auto _ : state) {
        const long n = benchclip::ReadEveryPacket(clip.path(), [](const char* data, int size, int, bool) {
            benchmark::DoNotOptimize(data[size - 1]);
        });
        if (n < 0) return state.SkipWithError("the clip does not open");
        total += n;
    }
    Report(state, total);
}
BENCHMARK(BM_AvReadFrameLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv,
                            {{"BM_FileDeliveryUnpaced/real_time", "BM_AvReadFrameLoop/real_time"}});
}
