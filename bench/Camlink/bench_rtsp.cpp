// Depacketising interleaved RTP as the RTSP client's receive side does it (reads of at most the
// free part of its buffer, frames cut out, FU-A units reassembled, every NAL unit handed to the
// data callback), over bytes recorded from GStreamer's RTSP server playing an ffmpeg-made clip;
// beside memcpy of the same bytes in reads of the same size, which is the ceiling.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "rtsp/MsgStack.h"
#include "rtsp/RtspClient.h"
#include "zv_test_support.h"

namespace {

// What the server sent from the PLAY reply on: recorded once per run. Empty when a peer is missing.
const std::string& Recording(int mtu) {
    static std::string recordings[2];
    static bool made[2];
    const int slot = mtu > 1400 ? 1 : 0;
    if (made[slot]) return recordings[slot];
    made[slot] = true;
    zvtest::TempDir dir;
    const std::string clip = dir.File("clip.mp4");
    if (zvtest::RunProcess(
            {"ffmpeg",  "-v",        "error",     "-y",
             "-f",      "lavfi",     "-i",        "testsrc2=size=960x540:rate=25,noise=alls=20:allf=p",
             "-f",      "lavfi",     "-i",        "sine=frequency=440:sample_rate=48000",
             "-t",      "3",         "-c:v",      "libx264",
             "-preset", "ultrafast", "-crf",      "16",
             "-bf",     "0",         "-g",        "25",
             "-c:a",    "aac",       "-shortest", clip})
            .exitCode != 0)
        return recordings[slot];
    zvtest::ChildProcess server;
    const int port = server.StartServer({ZV_PYTHON, zvtest::SourceDir() + "/tests/support/rtsp_server.py",
                                         "--clip", clip, "--mtu", std::to_string(mtu)});
    if (port <= 0) return recordings[slot];
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/clip";
    if (zvtest::RunProcess({ZV_PYTHON, zvtest::SourceDir() + "/tests/support/rtsp_record.py", "--url", url,
                            "--out", dir.File("recording"), "--seconds", "4"})
            .exitCode == 0)
        recordings[slot] = zvtest::ReadFile(dir.File("recording"));
    server.Stop();
    return recordings[slot];
}

int CountUnit(const unsigned char*, int length, uint32_t, uint16_t, intptr_t user) {
    *reinterpret_cast<int64_t*>(user) += length;
    return 0;
}

void BM_Depacketize(benchmark::State& state) {
    const std::string& bytes = Recording(int(state.range(0)));
    if (bytes.empty()) {
        state.SkipWithError("no recording (ffmpeg, GStreamer's RTSP server)");
        return;
    }
    sys_buf_init();
    int64_t delivered = 0;
    for (auto _ : state) {
        auto client = std::make_unique<RtspClient>();
        client->dataCallback = CountUnit;
        client->user = reinterpret_cast<intptr_t>(&delivered);
        client->audioChannel = 2;
        RtspFeed(client.get(), bytes.data(), int(bytes.size()));
        benchmark::DoNotOptimize(delivered);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["nal_bytes_per_pass"] = double(delivered) / double(state.iterations());
}
BENCHMARK(BM_Depacketize)->Arg(1400)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_MemcpyReads(benchmark::State& state) {
    const std::string& bytes = Recording(int(state.range(0)));
    if (bytes.empty()) {
        state.SkipWithError("no recording (ffmpeg, GStreamer's RTSP server)");
        return;
    }
    std::vector<char> buffer(RTSP_RECV_SIZE);
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size(); at += buffer.size()) {
            memcpy(buffer.data(), bytes.data() + at, std::min(buffer.size(), bytes.size() - at));
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_MemcpyReads)->Arg(1400)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
