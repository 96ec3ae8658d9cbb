// Loading a device tree of about 10,000 and 100,000 nodes through ROZediv_SDK_GetAllNodeDataInfo
// (request, frame, reply parse, callback) from an in-process stand-in of the platform that sends
// replies serialised once, beside a plain cJSON parse of the same tree text.
// - BM_LoadTree times the client's own CPU per load (the process's CPU less the serving
//   thread's) as its time; its wall time per load is a counter.
// - BM_LoadTreePeakHeap is a separate run that counts the heap: the high-water mark of the
//   process's heap bytes during one load, against the tree text's size. malloc is counted only
//   there, so the timed runs are not slowed by it.
#include "BMSSessionStack.h"
#include "BenchRatios.h"
#include "ROZediv_SDK.h"
#include "TreeReplier.h"

#include <cjson/cJSON.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long long> g_live{0}, g_peak{0};

void Count(long long delta) {
    long long now = g_live.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void* Counted(void* p) {
    if (p && g_counting.load(std::memory_order_relaxed)) Count((long long)malloc_usable_size(p));
    return p;
}

double ProcessCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The stand-in platform and one login to it, for the whole of one benchmark.
class Login {
public:
    explicit Login(const benchtree::Shape& shape) : m_server(benchtree::TreeText(shape)) {
        CBMSSessionStack::SetReleasePauseMs(0);
        ROZediv_SDK_Init();
        if (m_server.port() > 0 &&
            ROZediv_SDK_Login(&m_login, "127.0.0.1", m_server.port(), "bench", "bench", 0) != 0)
            m_login = nullptr;
    }
    ~Login() {
        if (m_login) ROZediv_SDK_Logout(m_login);
        ROZediv_SDK_UnInit();
    }
    void* handle() const { return m_login; }
    const benchtree::TreeReplier& server() const { return m_server; }

private:
    benchtree::TreeReplier m_server;
    void* m_login = nullptr;
};

// The delivered text is only measured: keeping it would count it against the load.
void MeasureText(const char* text, void* user) {
    *static_cast<size_t*>(user) = strlen(text);
}

// One load; the delivered text's length, 0 on failure.
size_t LoadOnce(const Login& login) {
    size_t got = 0;
    const long answered = login.server().Answered();
    if (ROZediv_SDK_GetAllNodeDataInfo(login.handle(), 0, &MeasureText, &got, 60000) != 0) return 0;
    // The server counts its CPU once its tree is out; wait for that to leave it out exactly.
    while (login.server().Answered() == answered) std::this_thread::yield();
    return got;
}

void BM_LoadTree(benchmark::State& state) {
    Login login(benchtree::ShapeFor(int(state.range(0))));
    if (!login.handle()) return state.SkipWithError("no login to the stand-in platform");
    const size_t expected = login.server().tree().size();
    double wall = 0;
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds(), server0 = login.server().ServerCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        if (LoadOnce(login) != expected) return state.SkipWithError("tree not delivered whole");
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime((ProcessCpuSeconds() - cpu0) - (login.server().ServerCpuSeconds() - server0));
    }
    state.counters["nodes"] = double(benchtree::ShapeFor(int(state.range(0))).Nodes());
    state.counters["tree_MB"] = double(expected) / (1 << 20);
    state.counters["wall_ms"] = wall * 1e3 / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(expected));
}

void BM_LoadTreePeakHeap(benchmark::State& state) {
    Login login(benchtree::ShapeFor(int(state.range(0))));
    if (!login.handle()) return state.SkipWithError("no login to the stand-in platform");
    const size_t expected = login.server().tree().size();
    long long peak = 0;
    for (auto _ : state) {
        g_live = 0;
        g_peak = 0;
        g_counting = true;
        const size_t got = LoadOnce(login);
        g_counting = false;
        if (got != expected) return state.SkipWithError("tree not delivered whole");
        peak = std::max(peak, g_peak.load());
    }
    state.counters["tree_MB"] = double(expected) / (1 << 20);
    state.counters["peak_heap_MB"] = double(peak) / (1 << 20);
    state.counters["peak_heap_per_text"] = double(peak) / double(expected);
}

void BM_PlainCJsonParse(benchmark::State& state) {
    const std::string tree = benchtree::TreeText(benchtree::ShapeFor(int(state.range(0))));
    for (auto _ : state) {
        cJSON* root = cJSON_ParseWithLength(tree.data(), tree.size());
        if (!root) return state.SkipWithError("parse failed");
        cJSON_Delete(root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tree.size()));
}

BENCHMARK(BM_LoadTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LoadTreePeakHeap)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainCJsonParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The client's CPU per load (the manual time) against the parse's CPU.
    return benchratio::Main(argc, argv,
                            {{"BM_LoadTree/10000/manual_time", "BM_PlainCJsonParse/10000", false, true},
                             {"BM_LoadTree/100000/manual_time", "BM_PlainCJsonParse/100000", false, true}});
}

// The whole process's heap, counted by usable size so that frees match their allocations.
extern "C" {
void* malloc(size_t n) {
    return Counted(__libc_malloc(n));
}
void* calloc(size_t n, size_t m) {
    return Counted(__libc_calloc(n, m));
}
void free(void* p) {
    if (p && g_counting.load(std::memory_order_relaxed)) Count(-(long long)malloc_usable_size(p));
    __libc_free(p);
}
void* realloc(void* p, size_t n) {
    const bool counting = g_counting.load(std::memory_order_relaxed);
    long long before = p && counting ? (long long)malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, n);
    if (!counting) return q;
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
