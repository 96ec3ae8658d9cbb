// ZVZov encode and decode beside their anchors in the same run: memcpy of the body bytes, and
// http-parser reading an HTTP/1.1 message of the same fields (a POST with Content-Type and
// Content-Length) and the same body, handing the body over by pointer as its callbacks do.
#include <http_parser.h>

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "BenchRatios.h"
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

// What an HTTP reader learns of the same message: the content type, the length and where the
// body is.
struct HttpSeen {
    bool inType = false;
    uint32_t contentType = 0;
    const char* body = nullptr;
    size_t bodyLength = 0;
    bool complete = false;
};

int OnHeaderField(http_parser* p, const char* at, size_t n) {
    static_cast<HttpSeen*>(p->data)->inType = n == 12 && strncasecmp(at, "Content-Type", 12) == 0;
    return 0;
}
int OnHeaderValue(http_parser* p, const char* at, size_t n) {
    auto* seen = static_cast<HttpSeen*>(p->data);
    if (seen->inType) seen->contentType = memmem(at, n, "json", 4) ? 3 : 0;
    return 0;
}
int OnBody(http_parser* p, const char* at, size_t n) {
    auto* seen = static_cast<HttpSeen*>(p->data);
    if (!seen->body) seen->body = at;
    seen->bodyLength += n;
    return 0;
}
int OnComplete(http_parser* p) {
    static_cast<HttpSeen*>(p->data)->complete = true;
    return 0;
}

void BM_HttpParser(benchmark::State& state) {
    const std::string body = Body(state.range(0));
    const std::string message = "POST / HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    http_parser_settings settings{};
    settings.on_header_field = OnHeaderField;
    settings.on_header_value = OnHeaderValue;
    settings.on_body = OnBody;
    settings.on_message_complete = OnComplete;
    http_parser parser;
    for (auto _ : state) {
        HttpSeen seen;
        http_parser_init(&parser, HTTP_REQUEST);
        parser.data = &seen;
        size_t used = http_parser_execute(&parser, &settings, message.data(), message.size());
        if (used != message.size() || !seen.complete) state.SkipWithError("http-parser failed");
        benchmark::DoNotOptimize(seen.body);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Encode)->Arg(1024)->Arg(65536);
// Whole frames, and frames arriving in 1460-byte pieces as from a TCP stream.
BENCHMARK(BM_Decode)->Args({1024, 0})->Args({65536, 0})->Args({65536, 1460});
BENCHMARK(BM_HttpParser)->Arg(1024)->Arg(65536);

// One thread each: CPU time is compared, so that a loaded machine does not blur the ratios.
int main(int argc, char** argv) {
    return benchratio::Main(argc, argv,
                            {{"BM_Decode/1024/0", "BM_HttpParser/1024", true},
                             {"BM_Decode/65536/0", "BM_HttpParser/65536", true},
                             {"BM_Encode/1024", "BM_Decode/1024/0", true},
                             {"BM_Encode/65536", "BM_Decode/65536/0", true},
                             {"BM_Decode/65536/0", "BM_Memcpy/65536", true},
                             {"BM_Encode/65536", "BM_Memcpy/65536", true}});
}
