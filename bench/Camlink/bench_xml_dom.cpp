// The XML DOM reader on documents that grow one way at a time: one element with 10k, 100k and 1M
// attributes, and a root with as many empty children. Both runs carry a complexity fit that
// should come out as linear (O(N)); each size is also set beside a plain scan of the same text
// (counting its '=' or '<'), the ceiling no parser can beat.
#include <malloc.h>

#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchRatios.h"
#include "xml/XmlDom.h"

namespace {

std::string Attributes(long count) {
    std::string text = "<Root";
    text.reserve(size_t(count) * 12 + 16);
    for (long i = 0; i < count; ++i) text += " a" + std::to_string(i) + "='1'";
    return text + "/>";
}

std::string Children(long count) {
    std::string text = "<Root>";
    text.reserve(size_t(count) * 6 + 16);
    for (long i = 0; i < count; ++i) text += "<a/>";
    return text + "</Root>";
}

void Parse(benchmark::State& state, const std::string& text) {
    XmlDomFree(XmlDomParse(text.c_str()));  // the heap grown once, outside the timing
    for (auto _ : state) {
        XmlDomTree tree(XmlDomParse(text.c_str()));
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void Scan(benchmark::State& state, const std::string& text, char c) {
    for (auto _ : state) {
        long n = 0;
        for (const char* p = text.c_str(); (p = strchr(p, c)) != nullptr; ++p) ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_XmlDomAttributes(benchmark::State& state) {
    Parse(state, Attributes(state.range(0)));
}
BENCHMARK(BM_XmlDomAttributes)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_XmlDomChildren(benchmark::State& state) {
    Parse(state, Children(state.range(0)));
}
BENCHMARK(BM_XmlDomChildren)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_ScanAttributes(benchmark::State& state) {
    Scan(state, Attributes(state.range(0)), '=');
}
BENCHMARK(BM_ScanAttributes)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

void BM_ScanChildren(benchmark::State& state) {
    Scan(state, Children(state.range(0)), '<');
}
BENCHMARK(BM_ScanChildren)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Blocks a parse frees stay in the heap for the next one, as in a long-running client: the
    // first touch of fresh pages from the system (costly on some virtual machines) is not the
    // parser's time.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::vector<benchratio::Pair> pairs;
    for (const char* n : {"10000", "100000", "1000000"}) {
        pairs.push_back({std::string("BM_XmlDomAttributes/") + n, std::string("BM_ScanAttributes/") + n});
        pairs.push_back({std::string("BM_XmlDomChildren/") + n, std::string("BM_ScanChildren/") + n});
    }
    return benchratio::Main(argc, argv, pairs);
}
