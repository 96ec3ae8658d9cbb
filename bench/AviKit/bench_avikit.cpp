// Time per packet of reading a usual interleaved AVI file whole through avilib (every picture, then
// the sound up to the next picture), beside libavformat's AVI demuxer handing over the same chunks
// in the same run. The sound is AAC, or PCM whose stream header gives no sample size: both come a
// chunk at a time, so the reader looks at the chunk headers ahead of every read; the difference to
// the demuxer is that look and the reader's own copying. Two damaged files beside them: stray
// bytes before the first chunk of the movie data (where nothing is known yet of the type letters
// the demuxer takes), and stray bytes before every picture chunk, whose type letters change from
// one picture to the next.
extern "C" {
#include <libavformat/avformat.h>
}
#include "BenchRatios.h"
#include "avilib.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

enum Sound { kAac, kPcmWithoutSampleSize, kStrayFirst, kStrayChangingLetters };

std::string Le32(uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
std::string Le16(uint16_t v) {
    return std::string{char(v & 0xFF), char(v >> 8)};
}
std::string Chunk(const std::string& id, const std::string& data) {
    return id + Le32(uint32_t(data.size())) + data + (data.size() & 1 ? std::string(1, '\0') : "");
}
std::string List(const std::string& type, const std::string& body) {
    return "LIST" + Le32(uint32_t(body.size() + 4)) + type + body;
}

// An indexed AVI of `pictures` H.264 pictures of `pictureBytes` each at 25 a second, each followed
// by a chunk of AAC (one frame of 48 kHz stereo), with two stray bytes before the first picture
// chunk or, with `changing`, before every picture chunk, whose type letters then go "dc", "db" in
// turn (the demuxer takes each: a stream's letters change too often to be held to).
bool WriteDamaged(const std::string& path, int pictures, size_t pictureBytes, bool changing) {
    const auto strh = [&](const std::string& kind, const std::string& handler, uint32_t scale, uint32_t rate,
                          uint32_t length) {
        return Chunk("strh", kind + handler + Le32(0) + Le32(0) + Le32(0) + Le32(scale) + Le32(rate) +
                                 Le32(0) + Le32(length) + Le32(0) + Le32(0xFFFFFFFFu) + Le32(0) +
                                 std::string(8, '\0'));
    };
    const std::string bih = Le32(40) + Le32(320) + Le32(240) + Le16(1) + Le16(24) + "H264" +
                            Le32(320 * 240 * 3) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
    const std::string wf =
        Le16(0xFF) + Le16(2) + Le32(48000) + Le32(16000) + Le16(1) + Le16(16) + Le16(2) + "\x11\x90";
    const std::string avih =
        Chunk("avih", Le32(40000) + Le32(0) + Le32(0) + Le32(0x10) + Le32(uint32_t(pictures)) + Le32(0) +
                          Le32(2) + Le32(0) + Le32(320) + Le32(240) + std::string(16, '\0'));
    const std::string hdrl = List(
        "hdrl", avih + List("strl", strh("vids", "H264", 1, 25, uint32_t(pictures)) + Chunk("strf", bih)) +
                    List("strl", strh("auds", std::string(4, '\0'), 1024, 48000, 0) + Chunk("strf", wf)));
    std::string movi, index;
    const std::string sound(300, '\x21');
    for (int i = 0; i < pictures; ++i) {
        if (changing || i == 0) movi += "\xff\xff";
        const std::string id = changing && i % 2 ? "00db" : "00dc";
        std::string picture =
            std::string("\0\0\0\1\x65", 5) + std::string(pictureBytes - 5, char('a' + i % 26));
        index += id + Le32(i % 50 == 0 ? 0x10 : 0) + Le32(uint32_t(movi.size() + 4)) +
                 Le32(uint32_t(picture.size()));
        movi += Chunk(id, picture);
        index += "01wb" + Le32(0x10) + Le32(uint32_t(movi.size() + 4)) + Le32(uint32_t(sound.size()));
        movi += Chunk("01wb", sound);
    }
    const std::string body = "AVI " + hdrl + List("movi", movi) + Chunk("idx1", index);
    std::ofstream file(path, std::ios::binary);
    file << "RIFF" << Le32(uint32_t(body.size())) << body;
    return file.good();
}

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
        if (sound == kStrayFirst || sound == kStrayChangingLetters) {
            // A minute of pictures of 60 kB (about 89 MB), or 2000 small ones.
            if (sound == kStrayFirst ? WriteDamaged(made, 1500, 60000, false)
                                     : WriteDamaged(made, 2000, 2000, true))
                path = made;
            return;
        }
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
    static Clip aac(kAac), pcm(kPcmWithoutSampleSize), strayFirst(kStrayFirst),
        changing(kStrayChangingLetters);
    switch (sound) {
        case kAac:
            return aac;
        case kPcmWithoutSampleSize:
            return pcm;
        case kStrayFirst:
            return strayFirst;
        case kStrayChangingLetters:
            break;
    }
    return changing;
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
BENCHMARK_CAPTURE(BM_Demux, stray_first, kStrayFirst)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Demux, stray_changing_letters, kStrayChangingLetters)->Unit(benchmark::kMillisecond);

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
BENCHMARK_CAPTURE(BM_ReadAvi, stray_first, kStrayFirst)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadAvi, stray_changing_letters, kStrayChangingLetters)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    return benchratio::Main(argc, argv,
                            {{"BM_ReadAvi/aac", "BM_Demux/aac"},
                             {"BM_ReadAvi/pcm_without_sample_size", "BM_Demux/pcm_without_sample_size"},
                             {"BM_ReadAvi/stray_first", "BM_Demux/stray_first"},
                             {"BM_ReadAvi/stray_changing_letters", "BM_Demux/stray_changing_letters"}});
}
