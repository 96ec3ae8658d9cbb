// Live panes through the players' own chain: 1, 4 and 16 streams of 1080p25 H.264 (one ffmpeg
// clip, looped) paced at 25 pictures a second into DecodePort ports, each drawing into one pane of
// a 1920 x 1080 desktop that a compositor thread composes 25 times a second. The measure is the
// process's CPU per second of video; the ceiling is libavcodec decoding the same streams alone,
// with the same thread settings, paced the same way. The render-only run draws the clip's decoded
// pictures into the panes with the players' render alone, its share of the chain's CPU.
// Counters of the chain: latency from a packet's input to the end of the first composition that
// holds its picture (median and 99th percentile, ms).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchRatios.h"
#include "DecodePort.h"
#include "WindowRender.h"
#include "ZVGdi.h"
#include "ZVGuiDriver.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 1920, kH = 1080;
constexpr int kFrames = 50;      // pictures in the clip (two seconds), looped
constexpr int kVideoSeconds = 4;  // of video each run plays per stream
constexpr auto kTick = std::chrono::milliseconds(40);

double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The clip's access units, each from its delimiter (made once, in a folder removed at exit).
class Clip {
public:
    Clip() {
        char folder[] = "/tmp/zv-bench-live.XXXXXX";
        if (!mkdtemp(folder)) return;
        folder_ = folder;
        const std::string path = folder_ + "/clip.h264";
        const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                                std::to_string(kFrames) +
                                " -c:v libx264 -preset veryfast -g 25 -bf 0 -pix_fmt yuv420p"
                                " -bsf:v h264_metadata=aud=insert -f h264 " +
                                path;
        if (std::system(cmd.c_str()) != 0) return;
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        Cut(all.str());
    }
    ~Clip() {
        if (!folder_.empty()) std::system(("rm -rf " + folder_).c_str());
    }
    const std::vector<std::string>& Units() const { return units_; }

private:
    void Cut(const std::string& s) {
        std::vector<size_t> starts;
        for (size_t i = 0; i + 4 < s.size(); ++i)
            if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1 && (s[i + 4] & 0x1F) == 9)
                starts.push_back(i);
        for (size_t k = 0; k < starts.size(); ++k)
            units_.push_back(s.substr(starts[k], (k + 1 < starts.size() ? starts[k + 1] : s.size()) - starts[k]));
    }
    std::string folder_;
    std::vector<std::string> units_;
};

const Clip& TheClip() {
    static Clip* clip = new Clip;
    return *clip;
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The desktop: one host window over the screen, split into n x n panes.
class Desktop {
public:
    explicit Desktop(int side) {
        ZVGui_SetScreenSize(kW, kH);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &PlainProc;
        wc.lpszClassName = L"BenchLivePane";
        RegisterClassExW(&wc);
        host_ = CreateWindowExW(0, L"BenchLivePane", L"", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr, nullptr,
                                nullptr, nullptr);
        for (int i = 0; i < side * side; ++i) {
            const int x = (i % side) * kW / side, y = (i / side) * kH / side;
            panes_.push_back(CreateWindowExW(0, L"BenchLivePane", L"", WS_CHILD | WS_VISIBLE, x, y, kW / side,
                                             kH / side, host_, nullptr, nullptr, nullptr));
        }
    }
    ~Desktop() { DestroyWindow(host_); }
    HWND Pane(int i) const { return panes_[static_cast<size_t>(i)]; }

private:
    HWND host_ = nullptr;
    std::vector<HWND> panes_;
};

// Composes the screen every 40 ms on its own thread and keeps when each composition ended.
class Compositor {
public:
    Compositor() : pixels_(size_t(kW) * kH) {
        thread_ = std::thread([this] {
            auto next = Clock::now();
            while (!stop_) {
                ZVGui_ComposeScreen(nullptr, pixels_.data(), kW * 4);
                const auto started = next;
                {
                    std::lock_guard<std::mutex> lock(mu_);
                    done_.push_back({started, Clock::now()});
                }
                next += kTick;
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~Compositor() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // The end of the first composition that started after t; false when none did.
    bool ShownAfter(Clock::time_point t, Clock::time_point* shown) const {
        auto it = std::lower_bound(done_.begin(), done_.end(), t,
                                   [](const Pass& p, Clock::time_point v) { return p.start < v; });
        if (it == done_.end()) return false;
        *shown = it->end;
        return true;
    }

private:
    struct Pass {
        Clock::time_point start, end;
    };
    std::vector<uint32_t> pixels_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<Pass> done_;
    std::thread thread_;
};

// The times of one port's pictures: when each packet went in and when its picture was drawn.
struct PortTimes {
    std::vector<Clock::time_point> input, drawn;
    std::atomic<int> draws{0};
    static void OnDraw(void*, void*, void* user) {
        auto* t = static_cast<PortTimes*>(user);
        const int k = t->draws.load();
        if (k < static_cast<int>(t->drawn.size())) t->drawn[static_cast<size_t>(k)] = Clock::now();
        t->draws.store(k + 1);
    }
};

// Sends the i-th access unit of every stream at each 40 ms tick; the streams start apart.
template <class Send>
void Pace(int streams, int pictures, Send send) {
    const auto start = Clock::now();
    for (int i = 0; i < pictures; ++i) {
        std::this_thread::sleep_until(start + i * kTick);
        for (int s = 0; s < streams; ++s) send(s, i);
    }
}

void BM_LivePanes(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0)), streams = side * side;
    const std::vector<std::string>& units = TheClip().Units();
    if (units.size() != kFrames) {
        state.SkipWithError("ffmpeg did not make the clip");
        return;
    }
    const int pictures = kVideoSeconds * 25;
    std::vector<double> latencies;
    for (auto _ : state) {
        Desktop desktop(side);
        std::vector<std::unique_ptr<PortTimes>> times;
        std::vector<std::shared_ptr<zvkit::DecodePort>> ports;
        for (int s = 0; s < streams; ++s) {
            times.push_back(std::make_unique<PortTimes>());
            times.back()->input.resize(pictures);
            times.back()->drawn.resize(pictures);
            auto port = std::make_shared<zvkit::DecodePort>(s);
            port->OpenStream(64u << 20, 25);
            port->SetWindow(desktop.Pane(s));
            port->SetDrawCallback(&PortTimes::OnDraw, times.back().get());
            port->Play();
            ports.push_back(port);
        }
        Compositor compositor;
        const double cpu0 = ProcessCpu();
        Pace(streams, pictures, [&](int s, int i) {
            const std::string& unit = units[static_cast<size_t>(i % kFrames)];
            times[static_cast<size_t>(s)]->input[static_cast<size_t>(i)] = Clock::now();
            ports[static_cast<size_t>(s)]->Input(unit.data(), static_cast<int>(unit.size()), -1);
        });
        for (auto& port : ports) port->Drain(20000);
        std::this_thread::sleep_for(2 * kTick);  // the last pictures reach the screen
        const double cpu = ProcessCpu() - cpu0;
        compositor.Stop();
        for (auto& port : ports) port->Shutdown();
        state.SetIterationTime(cpu / kVideoSeconds);
        int drawn = 0;
        for (const auto& t : times) {
            drawn += std::min(t->draws.load(), pictures);
            for (int k = 0; k < std::min(t->draws.load(), pictures); ++k) {
                Clock::time_point shown;
                if (compositor.ShownAfter(t->drawn[size_t(k)], &shown))
                    latencies.push_back(std::chrono::duration<double, std::milli>(shown - t->input[size_t(k)]).count());
            }
        }
        state.counters["drawn"] = drawn;
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["latency_med_ms"] = latencies[latencies.size() / 2];
        state.counters["latency_p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
}

// The ceiling: the same streams decoded by libavcodec alone, one thread each, paced the same way.
void BM_DecodeOnly(benchmark::State& state) {
    const int streams = static_cast<int>(state.range(0) * state.range(0));
    const std::vector<std::string>& units = TheClip().Units();
    if (units.size() != kFrames) {
        state.SkipWithError("ffmpeg did not make the clip");
        return;
    }
    const int pictures = kVideoSeconds * 25;
    for (auto _ : state) {
        const double cpu0 = ProcessCpu();
        std::vector<std::thread> decoders;
        for (int s = 0; s < streams; ++s)
            decoders.emplace_back([&units, pictures, s] {
                const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
                AVCodecContext* codec = avcodec_alloc_context3(h264);
                codec->thread_count = 1;  // as the players' ports decode
                avcodec_open2(codec, h264, nullptr);
                AVPacket* packet = av_packet_alloc();
                AVFrame* frame = av_frame_alloc();
                const auto start = Clock::now();
                (void)s;
                for (int i = 0; i < pictures; ++i) {
                    std::this_thread::sleep_until(start + i * kTick);
                    const std::string& unit = units[static_cast<size_t>(i % kFrames)];
                    av_new_packet(packet, static_cast<int>(unit.size()));
                    std::copy(unit.begin(), unit.end(), packet->data);
                    avcodec_send_packet(codec, packet);
                    av_packet_unref(packet);
                    while (avcodec_receive_frame(codec, frame) == 0) av_frame_unref(frame);
                }
                av_frame_free(&frame);
                av_packet_free(&packet);
                avcodec_free_context(&codec);
            });
        for (auto& t : decoders) t.join();
        state.SetIterationTime((ProcessCpu() - cpu0) / kVideoSeconds);
    }
}

// The players' render alone: the clip's pictures, decoded beforehand, drawn into the panes at 25
// pictures a second of video (not paced: CPU per second of video).
void BM_RenderOnly(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0)), streams = side * side;
    const std::vector<std::string>& units = TheClip().Units();
    if (units.size() != kFrames) {
        state.SkipWithError("ffmpeg did not make the clip");
        return;
    }
    std::vector<AVFrame*> frames;
    const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* codec = avcodec_alloc_context3(h264);
    avcodec_open2(codec, h264, nullptr);
    AVPacket* packet = av_packet_alloc();
    for (const std::string& unit : units) {
        av_new_packet(packet, static_cast<int>(unit.size()));
        std::copy(unit.begin(), unit.end(), packet->data);
        avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        for (AVFrame* f = av_frame_alloc(); avcodec_receive_frame(codec, f) == 0; f = av_frame_alloc())
            frames.push_back(f);
    }
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    const int pictures = kVideoSeconds * 25;
    Desktop desktop(side);
    for (auto _ : state) {
        const double cpu0 = ProcessCpu();
        std::vector<std::thread> renders;
        for (int s = 0; s < streams; ++s)
            renders.emplace_back([&frames, &desktop, pictures, s] {
                zvkit::WindowRender render;
                for (int i = 0; i < pictures; ++i)
                    render.Draw(desktop.Pane(s), zvkit::FramePicture(frames[size_t(i) % frames.size()]));
            });
        for (auto& t : renders) t.join();
        state.SetIterationTime((ProcessCpu() - cpu0) / kVideoSeconds);
    }
    for (AVFrame*& f : frames) av_frame_free(&f);
}

// Panes per side: 1, 2 and 4 (1, 4 and 16 panes).
BENCHMARK(BM_DecodeOnly)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOnly)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePanes)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<benchratio::Pair> pairs;
    for (const char* n : {"1", "2", "4"}) {
        // The chain against decoding alone (goal at 16 panes: 1.3 or less) ...
        pairs.push_back({std::string("BM_LivePanes/") + n + "/iterations:1/manual_time",
                         std::string("BM_DecodeOnly/") + n + "/iterations:1/manual_time"});
        // ... and the render's share of the chain.
        pairs.push_back({std::string("BM_RenderOnly/") + n + "/iterations:1/manual_time",
                         std::string("BM_LivePanes/") + n + "/iterations:1/manual_time"});
    }
    return benchratio::Main(argc, argv, pairs);
}
