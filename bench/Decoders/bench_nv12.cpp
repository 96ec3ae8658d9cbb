// NV12 surfaces of a 1080p picture at a padded pitch to I420, as the decoders copy every picture,
// beside libswscale's nv12 -> yuv420p on the same buffers.
#include "StreamDecLibrary.h"

extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/pixfmt.h>
}

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// 128 bytes of padding follow each row of 1920, so a conversion cannot copy a whole plane as one
// block.
constexpr int kPitch = 2048;
constexpr int kRows = 1088;  // coded rows: chroma starts at pitch * 1088

// The source is 2048 * 1088 * 3 / 2 = 3,342,336 bytes with padding, and the packed I420 result is
// 3,110,400.
struct Buffers {
    std::vector<uint8_t> surface;
    std::vector<uint8_t> picture;
    Buffers()
        : surface(static_cast<size_t>(kPitch) * kRows * 3 / 2),
          picture(static_cast<size_t>(kWidth) * kHeight * 3 / 2) {
        // i >> 11 is the row number, as a row has 2048 bytes. Without it every row would be the
        // same, since 7 * 2048 is a multiple of 256.
        for (size_t i = 0; i < surface.size(); ++i) surface[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    }
    uint8_t* y() { return picture.data(); }
    // U starts at byte 2,073,600 and V a quarter of a luma plane later, at 2,592,000.
    uint8_t* u() { return y() + kWidth * kHeight; }
    uint8_t* v() { return u() + kWidth * kHeight / 4; }
};

void BM_Nv12ToI420(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        Nv12ToI420(b.surface.data(), b.surface.data() + kPitch * kRows, kPitch, kWidth, kHeight, b.y(), b.u(),
                   b.v());
        benchmark::DoNotOptimize(b.picture.data());
        benchmark::ClobberMemory();
    }
    // Counts the bytes of the packed result, not the padded source, in both benchmarks, so their
    // rates compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.picture.size()));
}

// The anchor: libswscale's own conversion of the same picture.
void BM_SwscaleNv12ToYuv420p(benchmark::State& state) {
    Buffers b;
    // Source and destination sizes are equal, so nothing is scaled and the work is copying luma
    // and separating the interleaved chroma.
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_NV12, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws) {
        state.SkipWithError("no swscale context");
        return;
    }
    // NV12 has two planes, luma and interleaved UV, so the last two entries stay null with a
    // stride of 0.
    const uint8_t* src[4] = {b.surface.data(), b.surface.data() + kPitch * kRows, nullptr, nullptr};
    const int srcStride[4] = {kPitch, kPitch, 0, 0};
    uint8_t* dst[4] = {b.y(), b.u(), b.v(), nullptr};
    const int dstStride[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    for (auto _ : state) {
        sws_scale(sws, src, srcStride, 0, kHeight, dst, dstStride);
        benchmark::DoNotOptimize(b.picture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.picture.size()));
    sws_freeContext(sws);
}

BENCHMARK(BM_Nv12ToI420)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwscaleNv12ToYuv420p)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
