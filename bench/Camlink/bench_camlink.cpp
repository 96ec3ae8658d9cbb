// Echo over 127.0.0.1 in 8 KB blocks through the network service (one service accepts and echoes,
// another dials), beside the same echo over plain blocking socket pairs with a thread per pair,
// which is the ceiling. And joining 1400-byte media fragments into frames, beside memcpy of the
// same payload bytes. And the memory the 4G listener takes while 6 peers that never register
// flood it for 6 s: the growth of the process's resident set, which must stay under 16 MB.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Camlink.h"
#include "ResidentMemory.h"
#include "jyrh/CJyrhFrameJoiner.h"
#include "jyrh/JyrhPackets.h"
#include "net/NetService.h"

using namespace NetServiceLib;

namespace {

// Also the size of the read buffer of each echo thread in the blocking benchmark.
constexpr int kBlock = 8192;

// Counts bytes still to come back rather than callbacks, since TCP may split or merge the blocks.
// With 16 channels a round starts at 131072 and ends when that many bytes have arrived, in
// whatever pieces.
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

// Runs as the server's callback and sends the bytes back from inside it; other events are ignored.
int Echo(ISocketChannel* channel, void*, int event, const char* data, int length) {
    if (event == NET_EVENT_DATA) channel->Send(data, length);
    return 0;
}

// The client's callback: user is the Round handed to SetCallback.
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
    // Port 0 lets the system pick a free port, which GetLocalAddress then reads back for the
    // client to dial.
    server->Listen("127.0.0.1", 0, NET_TYPE_TCP, &listener);
    char address[kNetLocalAddressSize];
    uint16_t port = 0;
    listener->GetLocalAddress(address, &port);
    std::vector<ISocketChannel*> dialled(size_t(channels), nullptr);
    for (auto& c : dialled) {
        // After a failed dial the remaining entries stay null, but they are never used: once
        // SkipWithError is called the timed loop runs no iteration.
        if (client->Connect("127.0.0.1", port, nullptr, 0, NET_TYPE_TCP, &c) != NET_OK) {
            state.SkipWithError("connect failed");
            break;
        }
    }
    const std::string block(kBlock, 'e');
    for (auto _ : state) {
        {
            // Set before the first Send, because echoes may be counted while later channels are
            // still being written.
            std::lock_guard<std::mutex> guard(round.lock);
            round.pending = long(channels) * kBlock;
        }
        for (ISocketChannel* c : dialled) c->Send(block.data(), kBlock);
        round.Wait();
    }
    // Times 2 because each block travels there and back: 262144 bytes an iteration with 16
    // channels.
    state.SetBytesProcessed(int64_t(state.iterations()) * channels * kBlock * 2);
    // Both services go while round still exists, as the client's callback writes to it.
    delete client;
    delete server;
}
BENCHMARK(BM_ServiceEcho)->Arg(1)->Arg(16)->UseRealTime();

// A TCP socket bound to a free port of 127.0.0.1 (with address reuse when asked), its address in a.
int BoundLoopback(sockaddr_in* a, bool reuse) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    // Has to be set before bind to have an effect on it.
    if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    *a = sockaddr_in{};
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof *a;
    bind(fd, reinterpret_cast<sockaddr*>(a), sizeof *a);
    // The port was left 0 for bind to choose; this writes the chosen one into a, where the callers
    // read it.
    getsockname(fd, reinterpret_cast<sockaddr*>(a), &len);
    return fd;
}

// The ceiling: each pair echoes on its own thread with blocking reads and writes.
void BM_BlockingSocketPair(benchmark::State& state) {
    const int channels = int(state.range(0));
    sockaddr_in a;
    int listener = BoundLoopback(&a, false);
    listen(listener, 64);
    std::vector<int> clients, servers;
    std::vector<std::thread> echoes;
    for (int i = 0; i < channels; ++i) {
        int c = socket(AF_INET, SOCK_STREAM, 0);
        // Returns before accept is called, as the kernel completes the handshake for a listening
        // socket; that is why one thread can do both ends in turn.
        connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int one = 1;
        // Turns off Nagle's algorithm on the dialling side, so the tail of a block is not held
        // back for an acknowledgement.
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        clients.push_back(c);
        int s = accept(listener, nullptr, nullptr);
        servers.push_back(s);
        // s is captured by value, since the variable ends with this pass of the loop.
        echoes.emplace_back([s] {
            char buffer[kBlock];
            for (;;) {
                const ssize_t n = read(s, buffer, sizeof buffer);
                // A read of 0 comes when the client end is shut down, and ends the thread.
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
        // Read only after every block is written, so the echoes of all channels overlap as they do
        // in BM_ServiceEcho.
        for (int c : clients) {
            // A read may bring part of a block, so it repeats for the rest, never asking for more
            // than is missing.
            for (int got = 0; got < kBlock;) {
                const ssize_t n = read(c, buffer.data(), size_t(kBlock - got));
                if (n <= 0) break;
                got += int(n);
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * channels * kBlock * 2);
    // The shutdown makes the echo threads' reads return, so the joins can finish. The server ends
    // are closed only after that, so no thread is left using a closed descriptor.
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
        // 102400 bytes give 73 full fragments and a last one of 200, 74 in all.
        const size_t n = std::min<size_t>(1400, frameBytes - at);
        JYRH_MEDIA_HEADER h{};
        memcpy(h.header.magic, "JYRH", 4);
        // The length covers header and payload, 1424 for a full fragment. The 24 must match the
        // size of JYRH_MEDIA_HEADER, also in BM_MemcpyFragments, which skips that many bytes.
        h.header.length = uint32_t(24 + n);
        h.header.code = JYRH_MSG_MEDIA;
        // Set on the last fragment only.
        h.flags = at + n == frameBytes ? 1 : 0;
        h.sequence = 1;
        out.push_back(std::string(reinterpret_cast<char*>(&h), sizeof h) + payload.substr(at, n));
    }
    return out;
}

void BM_FrameJoin(benchmark::State& state) {
    const auto fragments = Fragments(size_t(state.range(0)));
    CJyrhFrameJoiner joiner;
    // Allocated once outside the loop, so the timing covers joining alone.
    joiner.Allocate(kJyrhVideoFrameBuffer);
    for (auto _ : state) {
        for (const std::string& f : fragments)
            if (joiner.AddLive(f.data(), uint32_t(f.size()))) {
                // A true result is taken as a finished frame; the reset lets the next iteration
                // join the same fragments anew.
                benchmark::DoNotOptimize(joiner.Frame());
                joiner.Reset();
            }
    }
    // Payload only, without the 24 header bytes of each fragment, so that the rate compares with
    // BM_MemcpyFragments.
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
        // With the clobber below, keeps the compiler from dropping copies whose result nobody
        // reads.
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MemcpyFragments)->Arg(100 * 1024);

using benchmem::ResidentBytes;

// The 12 is the magic plus two 4-byte words, so a payload of 6 bytes gives a length of 18. The
// words go out in the host's byte order.
std::string JyrhPacket(uint32_t code, const std::string& payload) {
    std::string packet = "JYRH";
    const uint32_t words[2] = {uint32_t(12 + payload.size()), code};
    packet.append(reinterpret_cast<const char*>(words), sizeof words);
    return packet + payload;
}

// 6 peers that never register send statuses, events, log messages and registrations without an
// id as fast as the listener takes them, each dialling again when its connection is closed.
void BM_FloodedListenerMemory(benchmark::State& state) {
    const int peers = int(state.range(0));
    const int seconds = int(state.range(1));
    // The listen port, held until the listener takes it.
    sockaddr_in address;
    // Bound but never listening. Address reuse is asked for so that a listener asking for it too
    // can bind the same port on Linux, while the system does not hand the port to others.
    const int held = BoundLoopback(&address, true);
    NET_INIT_PARAM param{};
    param.listenPort = ntohs(address.sin_port);
    strcpy(param.listenAddress, "127.0.0.1");
    if (NET_Init(&param) != 1) {
        state.SkipWithError("the 4G listener did not start");
        close(held);
        return;
    }
    std::string burst;
    std::string noId(36, '\0');
    // One round of the four packets is 18 + 44 + 212 + 48 = 322 bytes; 204 rounds pass 64 KB, at
    // 65688 bytes, so the burst ends on a whole packet.
    while (burst.size() < 64 * 1024)
        burst += JyrhPacket(3003, std::string(6, '\1')) + JyrhPacket(3018, std::string(32, 'E')) +
                 JyrhPacket(3001, std::string(200, 'L')) + JyrhPacket(3022, noId);
    for (auto _ : state) {
        // Taken with the listener running and the burst built, so neither counts as growth.
        const long before = ResidentBytes();
        std::atomic<bool> stop{false};
        std::atomic<long> sent{0}, dials{0};
        std::atomic<long> peak{before};
        std::vector<std::thread> threads;
        for (int i = 0; i < peers; ++i)
            threads.emplace_back([&] {
                while (!stop) {
                    const int fd = socket(AF_INET, SOCK_STREAM, 0);
                    ++dials;
                    const timeval limit{0, 200000};
                    // A send blocked for 200 ms returns with EAGAIN, so a peer whose data is not
                    // being taken still gets to look at stop.
                    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                        // MSG_NOSIGNAL turns a write to a closed connection into an error instead
                        // of a SIGPIPE that would end the process.
                        for (ssize_t n; !stop && (n = send(fd, burst.data(), burst.size(), MSG_NOSIGNAL)) != 0;) {
                            if (n > 0) sent += n;
                            // Timeouts and interruptions are tried again; any other error leaves
                            // the loop, and the peer closes its socket and dials anew.
                            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
                        }
                    }
                    close(fd);
                }
            });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            // Sampled every 50 ms, about 120 times in 6 s; peak starts at before, so the growth
            // cannot come out negative.
            peak = std::max(peak.load(), ResidentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop = true;
        // The threads use this iteration's locals by reference, so they must end before it does.
        for (std::thread& t : threads) t.join();
        const double growthMB = double(peak - before) / (1024.0 * 1024.0);
        state.counters["rss_growth_MB"] = growthMB;
        state.counters["sent_MB"] = double(sent) / (1024.0 * 1024.0);
        state.counters["dials"] = double(dials);
        printf("4G listener, %d unregistered peers flooding for %d s: %.1f MB sent over %ld connections, "
               "resident set grew %.2f MB (limit 16 MB)\n",
               peers, seconds, double(sent) / (1024.0 * 1024.0), dials.load(), growthMB);
        fflush(stdout);
    }
    NET_Cleanup();
    close(held);
}
// Held to one iteration: a second would start from a resident set the first had already grown.
BENCHMARK(BM_FloodedListenerMemory)->Args({6, 6})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
