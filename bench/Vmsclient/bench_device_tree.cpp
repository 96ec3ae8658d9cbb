// Loading a device tree of about 10,000 and 100,000 nodes from the platform simulator through
// ROZediv_SDK_GetAllNodeDataInfo (request, frame, reply parse, copy, callback) beside a plain cJSON
// parse of the same tree text. Peak memory is the high-water mark of this process's heap bytes
// during one load: malloc is counted, so the network buffers, cJSON and operator new all show.
#include "ROZediv_SDK.h"
#include "BMSSessionStack.h"
#include "zv_test_support.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<long long> g_live{0}, g_peak{0};

void Count(long long delta) {
    long long now = g_live.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void* Counted(void* p) {
    if (p) Count((long long)malloc_usable_size(p));
    return p;
}

// Resets the high-water mark and returns the base it is measured from.
long long StartPeak() {
    long long base = g_live.load();
    g_peak = base;
    return base;
}

// Tree shapes of the simulator (domains x devices x channels): 1 + d + d*v*(c+1) nodes.
struct Shape {
    int domains, devices, channels;
    long long Nodes() const { return 1 + domains + (long long)domains * devices * (channels + 1); }
};
Shape ShapeFor(int nodes) {
    return nodes >= 100000 ? Shape{25, 250, 15} : Shape{4, 156, 15};
}

// A simulator serving one tree shape and one login to it, for the whole of one benchmark.
class SimulatorLogin {
public:
    explicit SimulatorLogin(const Shape& s) {
        CBMSSessionStack::SetReleasePauseMs(0);
        ROZediv_SDK_Init();
        m_port = m_sim.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                    "--domains", std::to_string(s.domains), "--devices",
                                    std::to_string(s.devices), "--channels", std::to_string(s.channels)});
        if (m_port > 0 && ROZediv_SDK_Login(&m_login, "127.0.0.1", m_port, "bench", "bench", 0) != 0)
            m_login = nullptr;
    }
    ~SimulatorLogin() {
        if (m_login) ROZediv_SDK_Logout(m_login);
        ROZediv_SDK_UnInit();
        m_sim.Stop();
    }
    void* login() const { return m_login; }

private:
    zvtest::ChildProcess m_sim;
    int m_port = 0;
    void* m_login = nullptr;
};

void KeepText(const char* text, void* user) {
    static_cast<std::string*>(user)->assign(text);
}

void Report(benchmark::State& state, const Shape& shape, long long peak, size_t treeBytes) {
    state.counters["nodes"] = double(shape.Nodes());
    state.counters["tree_MB"] = double(treeBytes) / (1 << 20);
    state.counters["peak_heap_MB"] = double(peak) / (1 << 20);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(treeBytes));
}

// The tree as a client receives it; also the text that the plain parse reads.
std::string FetchTree(void* login) {
    std::string tree;
    if (!login || ROZediv_SDK_GetAllNodeDataInfo(login, 0, &KeepText, &tree, 60000) != 0) tree.clear();
    return tree;
}

void BM_LoadTreeFromSimulator(benchmark::State& state) {
    const Shape shape = ShapeFor(int(state.range(0)));
    SimulatorLogin sim(shape);
    if (FetchTree(sim.login()).empty()) return state.SkipWithError("no tree from the simulator");
    long long peak = 0;
    size_t treeBytes = 0;
    for (auto _ : state) {
        // The delivered text is only measured: keeping it would count it against the load.
        size_t got = 0;
        auto measure = [](const char* text, void* user) { *static_cast<size_t*>(user) = strlen(text); };
        const long long base = StartPeak();
        int rc = ROZediv_SDK_GetAllNodeDataInfo(sim.login(), 0, +measure, &got, 60000);
        peak = std::max(peak, g_peak.load() - base);
        if (rc != 0 || got == 0) return state.SkipWithError("tree not delivered");
        treeBytes = got;
    }
    Report(state, shape, peak, treeBytes);
}

void BM_PlainCJsonParse(benchmark::State& state) {
    const Shape shape = ShapeFor(int(state.range(0)));
    std::string tree;
    {
        SimulatorLogin sim(shape);
        tree = FetchTree(sim.login());
    }
    if (tree.empty()) return state.SkipWithError("no tree from the simulator");
    long long peak = 0;
    for (auto _ : state) {
        const long long base = StartPeak();
        cJSON* root = cJSON_ParseWithLength(tree.data(), tree.size());
        peak = std::max(peak, g_peak.load() - base);
        if (!root) return state.SkipWithError("parse failed");
        cJSON_Delete(root);
    }
    Report(state, shape, peak, tree.size());
}

BENCHMARK(BM_LoadTreeFromSimulator)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCJsonParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The whole process's heap, counted by usable size so that frees match their allocations.
extern "C" {
void* malloc(size_t n) {
    return Counted(__libc_malloc(n));
}
void* calloc(size_t n, size_t m) {
    return Counted(__libc_calloc(n, m));
}
void free(void* p) {
    if (p) Count(-(long long)malloc_usable_size(p));
    __libc_free(p);
}
void* realloc(void* p, size_t n) {
    long long before = p ? (long long)malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, n);
    if (q)
        Count((long long)malloc_usable_size(q) - before);
    else if (n == 0)
        Count(-before);
    return q;
}
void* memalign(size_t align, size_t n) {
    return Counted(__libc_memalign(align, n));
}
void* aligned_alloc(size_t align, size_t n) {
    return Counted(__libc_memalign(align, n));
}
int posix_memalign(void** out, size_t align, size_t n) {
    void* p = Counted(__libc_memalign(align, n));
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}

BENCHMARK_MAIN();
