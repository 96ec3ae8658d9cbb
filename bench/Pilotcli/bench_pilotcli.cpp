// Ten threads load and parse the whole device tree, as Pilotcli's workers do but without their
// pause, for a fixed time against an in-process stand-in of the platform that sends its reply
// serialised once. Beside it, in the same run, the ceiling: ten threads parsing the same tree
// text with the same parser and no network. Reports loads per second and the peak resident
// memory of the process.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatios.h"
#include "NodeList.h"
#include "ROZediv_SDK.h"
#include "TreeReplier.h"

namespace {

constexpr int kThreads = 10;

// The tree in the shape Pilotcli reads: one domain of devices, each followed by its channels.
std::string PilotTree(int devices, int channels) {
    std::string items;
    for (int dev = 1; dev <= devices; ++dev) {
        for (int chn = 1; chn <= channels; ++chn) {
            items += "{\"ID\": \"1_1_" + std::to_string(dev) + "_" + std::to_string(chn) +
                     "_101\", \"Type\": \"VIDEO_CHN\", \"Status\": \"ONLINE\", \"Name\": \"\xCD\xA8\xB5\xC0" +
                     std::to_string(dev) + "-" + std::to_string(chn) + "\"}, ";
        }
        items += "{\"ID\": \"1_1_" + std::to_string(dev) +
                 "_#_100\", \"Type\": \"DEVICE\", \"Status\": \"ONLINE\", \"Name\": \"\xC9\xE8\xB1\xB8" +
                 std::to_string(dev) + "\"}";
        if (dev < devices) items += ", ";
    }
    return "{\"SubNode\": [{\"ID\": \"1_1_#_#_99\", \"Type\": \"DOMAIN\", \"Name\": \"\xC7\xF8\xD3\xF2"
           "1\", \"SubNode\": [" +
           items + "]}]}";
}

void OnTree(const char* text, void* user) {
    auto* nodes = static_cast<std::vector<NodeId>*>(user);
    nodes->clear();
    ParseNodeList(text, *nodes);
}

void Report(benchmark::State& state, int64_t loads, int64_t failures, double seconds) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["loads_per_second"] = seconds > 0 ? double(loads) / seconds : 0;
    state.counters["failures"] = double(failures);
    state.counters["peak_rss_KiB"] = double(usage.ru_maxrss);
}

// Runs `one` on ten threads for runMs; the manual time of the iteration is the time per load.
template <typename One>
void TenThreads(benchmark::State& state, One one) {
    const int runMs = int(state.range(0));
    int64_t loads = 0, failures = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<int64_t> ok{0}, failed{0};
        std::vector<std::thread> threads;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                std::vector<NodeId> nodes;
                while (!stop.load(std::memory_order_relaxed)) {
                    if (one(nodes))
                        ok.fetch_add(1, std::memory_order_relaxed);
                    else
                        failed.fetch_add(1, std::memory_order_relaxed);
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(runMs));
        stop = true;
        for (auto& t : threads) t.join();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += s;
        loads += ok;
        failures += failed;
        state.SetIterationTime(ok > 0 ? s / double(ok.load()) : s);
    }
    Report(state, loads, failures, seconds);
}

// args: run time in ms, devices, channels per device.
void BM_TreeLoadsTenThreads(benchmark::State& state) {
    benchtree::TreeReplier server(PilotTree(int(state.range(1)), int(state.range(2))));
    void* handle = nullptr;
    const int login =
        server.port() > 0 ? ROZediv_SDK_Login(&handle, "127.0.0.1", server.port(), "sysadmin", "pw", 0) : -1;
    if (login != 0) return state.SkipWithError(("login failed: " + std::to_string(login)).c_str());
    TenThreads(state, [handle](std::vector<NodeId>& nodes) {
        return ROZediv_SDK_GetAllNodeDataInfo(handle, 0, &OnTree, &nodes, 15000) == 0;
    });
    ROZediv_SDK_Logout(handle);
}

void BM_ParseOnlyTenThreads(benchmark::State& state) {
    const std::string tree = PilotTree(int(state.range(1)), int(state.range(2)));
    TenThreads(state, [&tree](std::vector<NodeId>& nodes) {
        OnTree(tree.c_str(), &nodes);
        return true;
    });
}

void Shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"ms", "devices", "channels"})
        ->Args({3000, 2, 4})
        ->Args({3000, 50, 16})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_TreeLoadsTenThreads)->Apply(Shapes);
BENCHMARK(BM_ParseOnlyTenThreads)->Apply(Shapes);

}  // namespace

int main(int argc, char** argv) {
    if (ROZediv_SDK_Init() != 0) return 1;
    std::vector<benchratio::Pair> pairs;
    for (const char* shape : {"ms:3000/devices:2/channels:4", "ms:3000/devices:50/channels:16"})
        pairs.push_back({std::string("BM_TreeLoadsTenThreads/") + shape + "/iterations:1/manual_time",
                         std::string("BM_ParseOnlyTenThreads/") + shape + "/iterations:1/manual_time"});
    const int rc = benchratio::Main(argc, argv, pairs);
    ROZediv_SDK_UnInit();
    return rc;
}
