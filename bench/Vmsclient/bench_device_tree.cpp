// Loading a device tree of 10,000 and 100,000 nodes through the device-tree session (request,
// reply dispatch, copy of the tree text) beside a plain cJSON parse of the same tree text.
// Peak memory is the high-water mark of heap bytes during one load.
#include "BMSSessionStack.h"
#include "sessions/DeviceSession.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

std::atomic<long long> g_live{0}, g_peak{0};

void Count(long long delta) {
    long long now = g_live.fetch_add(delta) + delta;
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

void* CountedMalloc(size_t n) {
    auto* p = static_cast<size_t*>(malloc(n + 16));
    if (!p) return nullptr;
    *p = n;
    Count((long long)n);
    return reinterpret_cast<char*>(p) + 16;
}
void CountedFree(void* q) {
    if (!q) return;
    auto* p = reinterpret_cast<size_t*>(static_cast<char*>(q) - 16);
    Count(-(long long)*p);
    free(p);
}

// The tree in the platform's form: domains of devices of 8 channels, GBK names.
std::string MakeTree(int nodes) {
    std::string t = "{\"szNodeId\":\"1_0_0_0_98\",\"children\":[";
    int made = 1, dev = 0;
    while (made < nodes) {
        ++dev;
        t += std::string(dev > 1 ? "," : "") + "{\"szNodeId\":\"1_1_" + std::to_string(dev) +
             "_#_100\",\"szNodeName\":\"\xC9\xE8\xB1\xB8" + std::to_string(dev) + "\",\"iNodeType\":100,\"children\":[";
        ++made;
        for (int c = 1; c <= 8 && made < nodes; ++c, ++made)
            t += std::string(c > 1 ? "," : "") + "{\"szNodeId\":\"1_1_" + std::to_string(dev) + "_" +
                 std::to_string(c) + "_101\",\"szNodeName\":\"\xCD\xA8\xB5\xC0" + std::to_string(c) +
                 "\",\"iNodeType\":101,\"iNodeStatus\":1}";
        t += "]}";
    }
    return t + "]}";
}

std::string ReplyBody(const std::string& tree) {
    std::string s = ",\"CommandID\":706,\"Message\":{\"iOperResult\":0,\"root\":\"";
    for (char c : tree) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    return s + "\"}}";
}

// Answers every request at once, on the sender's thread, as the receive worker would.
class LoopbackLink : public IStackTransport {
public:
    explicit LoopbackLink(const std::string& body) : m_body(body) {}
    void Attach(CBMSSessionStack* stack) { m_stack = stack; }
    bool IsConnect() override { return true; }
    void Disconnect() override {}
    bool SendText(const char* text, uint32_t length) override {
        cJSON* req = cJSON_ParseWithLength(text, length);
        int sid = req ? cJSON_GetObjectItem(req, "SessionId")->valueint : 0;
        cJSON_Delete(req);
        std::string reply = "{\"SessionId\":" + std::to_string(sid) + m_body;
        m_stack->OnReceive(reply.data(), int(reply.size()));
        return true;
    }

private:
    const std::string& m_body;
    CBMSSessionStack* m_stack = nullptr;
};

void Keep(const char* text, void* user) { *static_cast<size_t*>(user) = strlen(text); }

void BM_DeviceTreeSession(benchmark::State& state) {
    const std::string tree = MakeTree(int(state.range(0)));
    const std::string body = ReplyBody(tree);
    LoopbackLink link(body);
    CBMSSessionStack::SetReleasePauseMs(0);
    auto* stack = new CBMSSessionStack;
    stack->SetIdentity(1, 1000);
    stack->AttachTransport(&link);
    link.Attach(stack);
    long long peak = 0;
    for (auto _ : state) {
        size_t got = 0;
        g_peak = g_live.load();
        long long base = g_live.load();
        int rc = RequestAllNodeData(stack, 0, &Keep, &got, 15000);
        peak = std::max(peak, g_peak.load() - base);
        if (rc != 0 || got != tree.size()) state.SkipWithError("tree not delivered");
    }
    stack->Release();
    state.counters["peak_heap_MB"] = double(peak) / (1 << 20);
    state.counters["tree_MB"] = double(tree.size()) / (1 << 20);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tree.size()));
}

void BM_PlainCJsonParse(benchmark::State& state) {
    const std::string tree = MakeTree(int(state.range(0)));
    long long peak = 0;
    for (auto _ : state) {
        g_peak = g_live.load();
        long long base = g_live.load();
        cJSON* root = cJSON_ParseWithLength(tree.data(), tree.size());
        peak = std::max(peak, g_peak.load() - base);
        if (!root) state.SkipWithError("parse failed");
        cJSON_Delete(root);
    }
    state.counters["peak_heap_MB"] = double(peak) / (1 << 20);
    state.counters["tree_MB"] = double(tree.size()) / (1 << 20);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tree.size()));
}

BENCHMARK(BM_DeviceTreeSession)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCJsonParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// Heap bytes of both paths: cJSON through its hooks, the rest through operator new.
void* operator new(size_t n) {
    void* p = CountedMalloc(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }

int main(int argc, char** argv) {
    cJSON_Hooks hooks{CountedMalloc, CountedFree};
    cJSON_InitHooks(&hooks);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
