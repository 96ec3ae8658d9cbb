// Ten threads load and parse the whole device tree, as Pilotcli's workers do but without their
// pause, for a fixed time against the platform simulator. Reports loads per second and the
// process's peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "NodeList.h"
#include "ROZediv_SDK.h"
#include "zv_test_support.h"

namespace {

constexpr int kThreads = 10;

void OnTree(const char* text, void* user) {
    auto* nodes = static_cast<std::vector<NodeId>*>(user);
    nodes->clear();
    ParseNodeList(text, *nodes);
}

// args: run time in ms, devices, channels per device.
void BM_TreeLoadsTenThreads(benchmark::State& state) {
    const int runMs = int(state.range(0));
    zvtest::TempDir dir;
    const std::string src = ZV_BENCH_SOURCE_DIR;
    const zvtest::ProcessResult gen =
        zvtest::RunProcess({zvtest::Python(), src + "/tests/Pilotcli/tree_scenario.py", "--devices",
                            std::to_string(state.range(1)), "--channels", std::to_string(state.range(2))});
    if (gen.exitCode != 0) return state.SkipWithError("tree_scenario.py failed");
    zvtest::WriteFile(dir.File("scenario.json"), gen.out);
    zvtest::ChildProcess simulator;
    const int port = simulator.StartServer(
        {zvtest::Python(), src + "/tests/support/bms_simulator.py", "--scenario", dir.File("scenario.json")});
    if (port <= 0) return state.SkipWithError("platform simulator did not start");

    void* handle = nullptr;
    const int login = ROZediv_SDK_Login(&handle, "127.0.0.1", port, "sysadmin", "5c0e7a91f3d2b846a07e1c95d3f28b4e", 0);
    if (login != 0) return state.SkipWithError(("login failed: " + std::to_string(login)).c_str());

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
                    if (ROZediv_SDK_GetAllNodeDataInfo(handle, 0, &OnTree, &nodes, 15000) == 0)
                        ok.fetch_add(1, std::memory_order_relaxed);
                    else
                        failed.fetch_add(1, std::memory_order_relaxed);
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(runMs));
        stop = true;
        for (auto& t : threads) t.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        loads += ok;
        failures += failed;
    }
    ROZediv_SDK_Logout(handle);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["loads_per_second"] = seconds > 0 ? double(loads) / seconds : 0;
    state.counters["failures"] = double(failures);
    state.counters["peak_rss_KiB"] = double(usage.ru_maxrss);
}
BENCHMARK(BM_TreeLoadsTenThreads)
    ->ArgNames({"ms", "devices", "channels"})
    ->Args({3000, 2, 4})
    ->Args({3000, 50, 16})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (ROZediv_SDK_Init() != 0) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ROZediv_SDK_UnInit();
    return 0;
}
