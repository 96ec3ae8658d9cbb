// Time per packet of reading a usual interleaved AVI file whole through avilib (every picture, then
// the sound up to the next picture), beside libavformat's AVI demuxer handing over the same chunks
// in the same run. The sound is AAC, or PCM whose stream header gives no sample size: both come a
// chunk at a time, so the reader looks at the chunk headers ahead of every read; the difference to
// the demuxer is that look and the reader's own copying.
extern "C" {
#include <libavformat/avformat.h>
}
#include "BenchRatios.h"
#include "avilib.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

enum Sound { kAac, kPcmWithoutSampleSize };

// The sound stream header's sample size stands 44 bytes into it, after "auds".
bool ClearSampleSize(const std::string& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string head(64 << 10, '\0');
    file.read(head.data(), std::streamsize(head.size()));
    const size_t auds = head.find("auds");
    if (auds == std::string::npos) return false;
    file.clear();
    file.seekp(std::streamoff(auds + 44));
    file.write("\0\0\0\0", 4);
    return file.good();
}

// A minute of 320x240 H.264 at 25 pictures a second with its sound, interleaved as ffmpeg writes;
// `path` stays empty when it could not be made.
struct Clip {
    std::string folder, path;
    explicit Clip(Sound sound) {
        char templ[] = "/tmp/avikit-bench.XXXXXX";
        if (!mkdtemp(templ)) return;
        folder = templ;
        const std::string made = folder + "/clip.avi";
        const std::string cmd =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=60 -f lavfi -i "
            "sine=frequency=440:sample_rate=48000:duration=60 -c:v libx264 -preset ultrafast -g 50 -c:a " +
            std::string(sound == kAac ? "aac" : "pcm_s16le") + " -shortest " + made;
        if (std::system(cmd.c_str()) != 0) return;
        if (sound == kPcmWithoutSampleSize && !ClearSampleSize(made)) return;
        path = made;
    }
    ~Clip() {
        if (!folder.empty()) std::system(("rm -rf " + folder).c_str());
    }
};

const Clip& TheClip(Sound sound) {
    static Clip aac(kAac), pcm(kPcmWithoutSampleSize);
    return sound == kAac ? aac : pcm;
}

// The demuxer as the reader opens it (no parsers, no filled-in values): the packets it hands over,
// or -1 when the file does not open.
long Demux(const std::string& path) {
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return -1;
    ctx->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    if (avformat_open_input(&ctx, path.c_str(), av_find_input_format("avi"), nullptr) < 0) return -1;
    AVPacket* packet = av_packet_alloc();
    long packets = 0;
    while (packet && av_read_frame(ctx, packet) >= 0) {
        ++packets;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&ctx);
    return packets;
}

void BM_Demux(benchmark::State& state, Sound sound) {
    const Clip& clip = TheClip(sound);
    if (clip.path.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    long packets = 0;
    for (auto _ : state) {
        if ((packets = Demux(clip.path)) <= 0) return state.SkipWithError("the demuxer read nothing");
    }
    state.counters["per_packet"] =
        benchmark::Counter(double(packets), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_Demux, aac, kAac)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Demux, pcm_without_sample_size, kPcmWithoutSampleSize)->Unit(benchmark::kMillisecond);

void BM_ReadAvi(benchmark::State& state, Sound sound) {
    const Clip& clip = TheClip(sound);
    if (clip.path.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    const long packets = Demux(clip.path);
    std::vector<char> buffer(1 << 21);
    for (auto _ : state) {
        avi_t* avi = AVI_open_input_file(clip.path.c_str(), 1);
        if (!avi) return state.SkipWithError("the reader did not open the clip");
        bool failed = false;
        for (long i = 0; i < AVI_video_frames(avi) && !failed; ++i) {
            failed = AVI_read_frame(avi, buffer.data(), long(buffer.size()), nullptr) < 0;
            do {
                failed = failed || AVI_read_audio(avi, buffer.data(), long(buffer.size())) < 0;
            } while (!failed && AVI_audio_pending(avi));
        }
        AVI_close(avi);
        if (failed) return state.SkipWithError("a read failed");
    }
    state.counters["per_packet"] =
        benchmark::Counter(double(packets), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_ReadAvi, aac, kAac)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadAvi, pcm_without_sample_size, kPcmWithoutSampleSize)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    return benchratio::Main(argc, argv,
                            {{"BM_ReadAvi/aac", "BM_Demux/aac"},
                             {"BM_ReadAvi/pcm_without_sample_size", "BM_Demux/pcm_without_sample_size"}});
}
