// ZVZov encode and decode throughput against a plain memcpy of the same body bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZVZovCodec.h"

namespace {

constexpr int kMaxLength = 1 << 24;

std::string Body(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

std::string EncodeOnce(const std::string& body) {
    CommonStackEncoder* e = ZVZovEncoderCreate(kMaxLength, nullptr);
    CommonStackMessage m{0, 3, const_cast<char*>(body.data()), static_cast<int32_t>(body.size())};
    e->Encode(e, &m, 0);
    CommonStackMessage* out = e->Take(e);
    std::string frame(out->data, out->length);
    e->FreeOutput(e, out);
    e->Destroy(e);
    return frame;
}

void BM_Memcpy(benchmark::State& state) {
    const std::string body = Body(state.range(0));
    std::vector<char> dst(body.size());
    for (auto _ : state) {
        memcpy(dst.data(), body.data(), body.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Encode(benchmark::State& state) {
    std::string body = Body(state.range(0));
    CommonStackEncoder* e = ZVZovEncoderCreate(kMaxLength, nullptr);
    CommonStackMessage m{0, 3, body.data(), static_cast<int32_t>(body.size())};
    for (auto _ : state) {
        if (e->Encode(e, &m, 0) != 0) state.SkipWithError("encode failed");
        CommonStackMessage* out = e->Take(e);
        benchmark::DoNotOptimize(out->data);
        e->FreeOutput(e, out);
    }
    e->Destroy(e);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// range(1): bytes per Feed; 0 feeds the whole frame at once.
void BM_Decode(benchmark::State& state) {
    const std::string frame = EncodeOnce(Body(state.range(0)));
    const size_t chunk = state.range(1) > 0 ? static_cast<size_t>(state.range(1)) : frame.size();
    CommonStackDecoder* d = ZVZovDecoderCreate(kMaxLength, nullptr);
    CommonStackMsgInfo info{};
    for (auto _ : state) {
        for (size_t pos = 0; pos < frame.size(); pos += chunk) {
            size_t n = std::min(chunk, frame.size() - pos);
            CommonStackMessage in{0, 0, const_cast<char*>(frame.data() + pos), static_cast<int32_t>(n)};
            if (d->Feed(d, &in) != 0) state.SkipWithError("decode failed");
        }
        CommonStackMessage* m = d->Next(d, &info);
        benchmark::DoNotOptimize(m->data);
        d->FreeMessage(d, m);
    }
    d->Destroy(d);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Encode)->Arg(1024)->Arg(65536);
// Whole frames, and frames arriving in 1460-byte pieces as from a TCP stream.
BENCHMARK(BM_Decode)->Args({1024, 0})->Args({65536, 0})->Args({65536, 1460});

BENCHMARK_MAIN();
