// Echo over 127.0.0.1 in 8 KB blocks through the network service (one service accepts and echoes,
// another dials), beside the same echo over plain blocking socket pairs with a thread per pair,
// which is the ceiling. And joining 1400-byte media fragments into frames, beside memcpy of the
// same payload bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Camlink.h"
#include "jyrh/CJyrhFrameJoiner.h"
#include "jyrh/JyrhPackets.h"
#include "net/NetService.h"

using namespace NetServiceLib;

namespace {

constexpr int kBlock = 8192;

struct Round {
    std::mutex lock;
    std::condition_variable done;
    long pending = 0;
    void Arrived(long bytes) {
        std::lock_guard<std::mutex> guard(lock);
        pending -= bytes;
        if (pending <= 0) done.notify_one();
    }
    void Wait() {
        std::unique_lock<std::mutex> guard(lock);
        done.wait(guard, [&] { return pending <= 0; });
    }
};

int Echo(ISocketChannel* channel, void*, int event, const char* data, int length) {
    if (event == NET_EVENT_DATA) channel->Send(data, length);
    return 0;
}

int Count(ISocketChannel*, void* user, int event, const char*, int length) {
    if (event == NET_EVENT_DATA) static_cast<Round*>(user)->Arrived(length);
    return 0;
}

void BM_ServiceEcho(benchmark::State& state) {
    const int channels = int(state.range(0));
    INetService* server = CreateNetService();
    INetService* client = CreateNetService();
    Round round;
    server->SetCallback(nullptr, &Echo);
    client->SetCallback(&round, &Count);
    server->Start();
    client->Start();
    ISocketChannel* listener = nullptr;
    server->Listen("127.0.0.1", 0, NET_TYPE_TCP, &listener);
    char address[kNetLocalAddressSize];
    uint16_t port = 0;
    listener->GetLocalAddress(address, &port);
    std::vector<ISocketChannel*> dialled(size_t(channels), nullptr);
    for (auto& c : dialled) {
        if (client->Connect("127.0.0.1", port, nullptr, 0, NET_TYPE_TCP, &c) != NET_OK) {
            state.SkipWithError("connect failed");
            break;
        }
    }
    const std::string block(kBlock, 'e');
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> guard(round.lock);
            round.pending = long(channels) * kBlock;
        }
        for (ISocketChannel* c : dialled) c->Send(block.data(), kBlock);
        round.Wait();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * channels * kBlock * 2);
    delete client;
    delete server;
}
BENCHMARK(BM_ServiceEcho)->Arg(1)->Arg(16)->UseRealTime();

// The ceiling: each pair echoes on its own thread with blocking reads and writes.
void BM_BlockingSocketPair(benchmark::State& state) {
    const int channels = int(state.range(0));
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    listen(listener, 64);
    std::vector<int> clients, servers;
    std::vector<std::thread> echoes;
    for (int i = 0; i < channels; ++i) {
        int c = socket(AF_INET, SOCK_STREAM, 0);
        connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        clients.push_back(c);
        int s = accept(listener, nullptr, nullptr);
        servers.push_back(s);
        echoes.emplace_back([s] {
            char buffer[kBlock];
            for (;;) {
                const ssize_t n = read(s, buffer, sizeof buffer);
                if (n <= 0) return;
                if (write(s, buffer, size_t(n)) != n) return;
            }
        });
    }
    const std::string block(kBlock, 'p');
    std::vector<char> buffer(kBlock);
    for (auto _ : state) {
        for (int c : clients)
            if (write(c, block.data(), kBlock) != kBlock) state.SkipWithError("write failed");
        for (int c : clients) {
            for (int got = 0; got < kBlock;) {
                const ssize_t n = read(c, buffer.data(), size_t(kBlock - got));
                if (n <= 0) break;
                got += int(n);
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * channels * kBlock * 2);
    for (int c : clients) shutdown(c, SHUT_RDWR), close(c);
    for (auto& t : echoes) t.join();
    for (int s : servers) close(s);
    close(listener);
}
BENCHMARK(BM_BlockingSocketPair)->Arg(1)->Arg(16)->UseRealTime();

// Frames of 100 KB in 1400-byte fragments.
std::vector<std::string> Fragments(size_t frameBytes) {
    std::vector<std::string> out;
    const std::string payload(frameBytes, 'f');
    for (size_t at = 0; at < frameBytes; at += 1400) {
        const size_t n = std::min<size_t>(1400, frameBytes - at);
        JYRH_MEDIA_HEADER h{};
        memcpy(h.header.magic, "JYRH", 4);
        h.header.length = uint32_t(24 + n);
        h.header.code = JYRH_MSG_MEDIA;
        h.flags = at + n == frameBytes ? 1 : 0;
        h.sequence = 1;
        out.push_back(std::string(reinterpret_cast<char*>(&h), sizeof h) + payload.substr(at, n));
    }
    return out;
}

void BM_FrameJoin(benchmark::State& state) {
    const auto fragments = Fragments(size_t(state.range(0)));
    CJyrhFrameJoiner joiner;
    joiner.Allocate(kJyrhVideoFrameBuffer);
    for (auto _ : state) {
        for (const std::string& f : fragments)
            if (joiner.AddLive(f.data(), uint32_t(f.size()))) {
                benchmark::DoNotOptimize(joiner.Frame());
                joiner.Reset();
            }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FrameJoin)->Arg(100 * 1024);

void BM_MemcpyFragments(benchmark::State& state) {
    const auto fragments = Fragments(size_t(state.range(0)));
    std::vector<char> frame(kJyrhVideoFrameBuffer);
    for (auto _ : state) {
        size_t at = 0;
        for (const std::string& f : fragments) {
            memcpy(frame.data() + at, f.data() + 24, f.size() - 24);
            at += f.size() - 24;
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MemcpyFragments)->Arg(100 * 1024);

}  // namespace

BENCHMARK_MAIN();
