// Round trips over 127.0.0.1: Netweave (CommonClient -> CommonServer echo -> back) against a plain
// libuv echo pair on its own loop, which is the ceiling for this design. Each round sends one
// message on every channel and waits for all echoes. send_cpu_ns is the sending thread's CPU per
// message inside CommonStackSendData, cpu_ns_per_trip the whole process's CPU per round trip.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <uv.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatios.h"
#include "CommonStack.h"

namespace {

// Measures message echoes over loopback for two stacks with the same sizes and channel counts. In
// both, the benchmark thread sets a Round to the number of channels, starts one message on each,
// and sleeps until the receive callbacks have counted the Round down to zero. The Netweave run
// sends from the benchmark thread itself to a server on a port that the kernel picked. The libuv
// run keeps both ends on one loop thread and only wakes that loop from outside. The main function
// pairs the results by their registered names.
int UnusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// This clock stands still while the thread is blocked, so waiting is not counted as sending cost.
double ThreadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// User and system CPU of the whole process: both ends and every thread of the stack.
double ProcessCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Counts echoes; the benchmark thread waits for a whole round.
struct Round {
    // Guards pending, and in UvEchoPair also the count of connected clients, which shares this
    // lock and condition variable.
    std::mutex lock;
    std::condition_variable done;
    int pending = 0;
    // Called from receive callbacks. With 16 pending, the first 15 calls only count down and the
    // sixteenth wakes the waiter.
    void Arrived() {
        bool last;
        {
            std::lock_guard<std::mutex> guard(lock);
            last = --pending == 0;
        }
        // Notified outside the lock, so the woken thread does not first wait for it.
        if (last) done.notify_one();
    }
    // The count is tested under the lock before sleeping, so a round that finished before this
    // call returns at once instead of missing its wakeup.
    void Wait() {
        std::unique_lock<std::mutex> guard(lock);
        done.wait(guard, [&] { return pending == 0; });
    }
};

// Receiving is switched on for the server's channel once it is connected; the clients make the
// same call right after Connect.
void ServerEvent(int channel, int event, void*, void*) {
    if (event == COMMONSTACK_EVENT_CONNECTED) CommonStackStartRcvMsg(channel);
}

void ServerEcho(int channel, const CommonStackMsgInfo*, const CommonStackMessage* message, void*) {
    // The copy takes over the body pointer and length, so the body goes back unchanged and only
    // kind is set.
    CommonStackMessage reply = *message;
    reply.kind = 1;
    CommonStackSendData(channel, &reply, 0, nullptr, nullptr, nullptr);
}

void ClientMessage(int, const CommonStackMsgInfo*, const CommonStackMessage*, void* user) {
    static_cast<Round*>(user)->Arrived();
}

// Client events need no action, because the setup checks the return values of Connect and
// CommonStackStartRcvMsg.
void ClientEvent(int, int, void*, void*) {}

void BM_NetweaveRoundTrip(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    CommonStackHandle stack = CommonStackInit(0, 104857600);
    CommonServer* server = CommonStackCreateCommonServer(stack, nullptr, "bench");
    server->SetRcvMsgCallback(&ServerEcho, nullptr);
    server->SetEventCallback(&ServerEvent, nullptr);
    int port = UnusedPort();
    if (server->Start(port, "127.0.0.1", 1) != 0) {
        state.SkipWithError("server did not start");
        return;
    }
    // Every client holds a pointer to this one object, so it must outlive them.
    Round round;
    std::vector<CommonClient*> clients;
    for (int i = 0; i < channels; ++i) {
        CommonClient* c = CommonStackCreateCommonClient(stack, nullptr, 1);
        c->SetRcvMsgCallback(&ClientMessage, &round);
        c->SetEventCallback(&ClientEvent, nullptr);
        if (c->Connect("127.0.0.1", port, nullptr, 0, 1) != 0 ||
            CommonStackStartRcvMsg(c->GetChannel()) != 0) {
            state.SkipWithError("client did not connect");
            return;
        }
        clients.push_back(c);
    }
    std::string body(size, 'b');
    // The message points into body and is reused for every send, so body must stay unchanged
    // throughout the loop.
    CommonStackMessage message{0, 0, body.data(), size};
    double sendCpu = 0;  // seconds of this thread's CPU spent in CommonStackSendData
    // Read after all clients are connected, so setup is left out of the CPU per trip.
    const double cpu0 = ProcessCpuSeconds();
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> guard(round.lock);
            // Set before the first send, because an echo can arrive while later channels are still
            // being served. Setting it afterwards would overwrite echoes already counted, and Wait
            // would never return.
            round.pending = channels;
        }
        const double before = ThreadCpuSeconds();
        for (CommonClient* c : clients)
            CommonStackSendData(c->GetChannel(), &message, 0, nullptr, nullptr, nullptr);
        sendCpu += ThreadCpuSeconds() - before;
        round.Wait();
    }
    // One iteration is one trip per channel: 1000 iterations over 16 channels make 16000 trips.
    int64_t trips = int64_t(state.iterations()) * channels;
    state.counters["roundtrips"] = benchmark::Counter(double(trips), benchmark::Counter::kIsRate);
    state.counters["send_cpu_ns"] = trips ? sendCpu * 1e9 / double(trips) : 0;
    state.counters["cpu_ns_per_trip"] = trips ? (ProcessCpuSeconds() - cpu0) * 1e9 / double(trips) : 0;
    // The body travels out and back, so a 1024-byte trip counts as 2048 bytes.
    state.SetBytesProcessed(trips * size * 2);
    // Teardown runs from the inside out: clients, then the server, then the stack that both were
    // created from.
    for (CommonClient* c : clients) CommonStackDestroyCommonClient(c);
    CommonStackDestroyCommonServer(server);
    CommonStackUninit(stack);
}

// The ceiling: raw bytes echoed by libuv, server and clients on one private loop.
class UvEchoPair {
public:
    // Everything is set up on the calling thread before the loop thread starts, since a libuv loop
    // is not thread-safe. After that, other threads reach it only through uv_async_send.
    UvEchoPair(int channels, int size) : m_size(size), m_clients(channels) {
        uv_loop_init(&m_loop);
        uv_async_init(&m_loop, &m_kick, &UvEchoPair::OnKick);
        m_kick.data = this;
        uv_async_init(&m_loop, &m_stop, &UvEchoPair::OnStop);
        m_stop.data = this;
        uv_tcp_init(&m_loop, &m_listener);
        m_listener.data = this;
        sockaddr_in addr;
        uv_ip4_addr("127.0.0.1", 0, &addr);
        uv_tcp_bind(&m_listener, reinterpret_cast<sockaddr*>(&addr), 0);
        uv_listen(reinterpret_cast<uv_stream_t*>(&m_listener), 128, &UvEchoPair::OnAccept);
        int len = sizeof(addr);
        // The listener was bound to port 0, so the port the kernel chose is read back into addr
        // for the clients to connect to.
        uv_tcp_getsockname(&m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_payload.assign(size, 'u');
        for (Client& c : m_clients) {
            c.owner = this;
            uv_tcp_init(&m_loop, &c.tcp);
            // Turns off Nagle's delay, so small messages are not held back to be merged.
            uv_tcp_nodelay(&c.tcp, 1);
            c.tcp.data = &c;
            c.connect.data = &c;
            uv_tcp_connect(&c.connect, &c.tcp, reinterpret_cast<sockaddr*>(&addr), &UvEchoPair::OnConnected);
        }
        m_thread = std::thread([this] { uv_run(&m_loop, UV_RUN_DEFAULT); });
        std::unique_lock<std::mutex> guard(m_round.lock);
        // The connects were only queued above and complete once the loop runs. Waiting here keeps
        // connection time out of the measurement.
        m_round.done.wait(guard, [&] { return m_connected == int(m_clients.size()); });
    }
    // OnStop closes every handle, which lets uv_run return and the thread end; only then can the
    // loop itself be closed.
    ~UvEchoPair() {
        uv_async_send(&m_stop);
        m_thread.join();
        uv_loop_close(&m_loop);
    }
    // libuv may merge several async sends into one callback. That loses nothing here, because each
    // round waits for its echoes before the next kick.
    void RoundTrip() {
        {
            std::lock_guard<std::mutex> guard(m_round.lock);
            m_round.pending = int(m_clients.size());
        }
        uv_async_send(&m_kick);
        m_round.Wait();
    }

private:
    // libuv keeps pointers to these handles, so m_clients gets its full size in the constructor
    // and must not be resized later.
    struct Client {
        UvEchoPair* owner;
        uv_tcp_t tcp;
        uv_connect_t connect;
        uv_write_t write;
        // Bytes received but not yet counted as a whole echo. A 65536-byte echo may come as 40000
        // and then 25536 bytes; only the second read completes it and resets this to 0.
        int received = 0;
    };
    struct Peer {
        uv_tcp_t tcp;
        std::vector<char> buffer;
    };
    struct EchoWrite {
        // Has to live until the write callback, which frees the whole object. That callback casts
        // the request pointer back to EchoWrite, so req must remain the first member.
        uv_write_t req;
        std::vector<char> bytes;
    };

    // The read callbacks own this buffer and free it on every call, including those that bring no
    // data or an error.
    static void Alloc(uv_handle_t*, size_t suggested, uv_buf_t* buf) {
        buf->base = static_cast<char*>(malloc(suggested));
        buf->len = suggested;
    }
    static void OnConnected(uv_connect_t* req, int status) {
        Client* c = static_cast<Client*>(req->data);
        uv_read_start(reinterpret_cast<uv_stream_t*>(&c->tcp), &Alloc, &UvEchoPair::OnClientRead);
        std::lock_guard<std::mutex> guard(c->owner->m_round.lock);
        ++c->owner->m_connected;
        // The waiter tests the count again after each wakeup, so waking it for every client is
        // harmless.
        c->owner->m_round.done.notify_all();
    }
    static void OnAccept(uv_stream_t* listener, int status) {
        auto* self = static_cast<UvEchoPair*>(listener->data);
        auto* p = new Peer;
        uv_tcp_init(&self->m_loop, &p->tcp);
        uv_tcp_nodelay(&p->tcp, 1);
        p->tcp.data = p;
        // The handle must be initialised on the loop before uv_accept, and reading can start only
        // after it.
        uv_accept(listener, reinterpret_cast<uv_stream_t*>(&p->tcp));
        self->m_peers.push_back(p);
        uv_read_start(reinterpret_cast<uv_stream_t*>(&p->tcp), &Alloc, &UvEchoPair::OnPeerRead);
    }
    static void OnPeerRead(uv_stream_t* stream, ssize_t n, const uv_buf_t* buf) {
        if (n > 0) {
            auto* w = new EchoWrite;
            // Copied because the read buffer is freed on return, while the write may still be
            // under way. Each chunk is echoed as it comes, with no regard to message boundaries.
            w->bytes.assign(buf->base, buf->base + n);
            uv_buf_t out = uv_buf_init(w->bytes.data(), unsigned(n));
            uv_write(&w->req, stream, &out, 1,
                     [](uv_write_t* req, int) { delete reinterpret_cast<EchoWrite*>(req); });
        }
        free(buf->base);
    }
    static void OnClientRead(uv_stream_t* stream, ssize_t n, const uv_buf_t* buf) {
        Client* c = static_cast<Client*>(stream->data);
        if (n > 0) {
            c->received += int(n);
            if (c->received >= c->owner->m_size) {
                c->received -= c->owner->m_size;
                c->owner->m_round.Arrived();
            }
        }
        free(buf->base);
    }
    // Runs on the loop thread. All clients send from the same payload, which is never changed
    // after construction.
    static void OnKick(uv_async_t* async) {
        auto* self = static_cast<UvEchoPair*>(async->data);
        for (Client& c : self->m_clients) {
            uv_buf_t out = uv_buf_init(self->m_payload.data(), unsigned(self->m_size));
            uv_write(&c.write, reinterpret_cast<uv_stream_t*>(&c.tcp), &out, 1, nullptr);
        }
    }
    // Runs on the loop thread, the only one allowed to call uv_close.
    static void OnStop(uv_async_t* async) {
        auto* self = static_cast<UvEchoPair*>(async->data);
        uv_close(reinterpret_cast<uv_handle_t*>(&self->m_kick), nullptr);
        uv_close(reinterpret_cast<uv_handle_t*>(&self->m_stop), nullptr);
        uv_close(reinterpret_cast<uv_handle_t*>(&self->m_listener), nullptr);
        for (Client& c : self->m_clients) uv_close(reinterpret_cast<uv_handle_t*>(&c.tcp), nullptr);
        for (Peer* p : self->m_peers)
            uv_close(reinterpret_cast<uv_handle_t*>(&p->tcp),
                     [](uv_handle_t* h) { delete static_cast<Peer*>(h->data); });
    }

    int m_size;
    uv_loop_t m_loop;
    uv_async_t m_kick;
    uv_async_t m_stop;
    uv_tcp_t m_listener;
    std::vector<Client> m_clients;
    std::vector<Peer*> m_peers;
    std::string m_payload;
    std::thread m_thread;
    Round m_round;
    int m_connected = 0;
};

void BM_LibuvEchoRoundTrip(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    UvEchoPair pair(channels, size);
    const double cpu0 = ProcessCpuSeconds();
    for (auto _ : state) pair.RoundTrip();
    int64_t trips = int64_t(state.iterations()) * channels;
    state.counters["roundtrips"] = benchmark::Counter(double(trips), benchmark::Counter::kIsRate);
    state.counters["cpu_ns_per_trip"] = trips ? (ProcessCpuSeconds() - cpu0) * 1e9 / double(trips) : 0;
    state.SetBytesProcessed(trips * size * 2);
}

void Shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bytes", "channels"});
    for (int size : {1024, 65536})
        for (int channels : {1, 16}) b->Args({size, channels});
    // The benchmark thread mostly waits while others work, so rates are taken from wall time. This
    // also adds the real_time suffix to the names.
    b->UseRealTime();
}

BENCHMARK(BM_NetweaveRoundTrip)->Apply(Shapes);
BENCHMARK(BM_LibuvEchoRoundTrip)->Apply(Shapes);

}  // namespace

int main(int argc, char** argv) {
    std::vector<benchratio::Pair> pairs;
    // These strings must match the names that Shapes produces, such as
    // BM_LibuvEchoRoundTrip/bytes:1024/channels:16/real_time, so a changed size or channel count
    // has to be changed here too.
    for (const char* shape : {"bytes:1024/channels:1", "bytes:1024/channels:16", "bytes:65536/channels:1",
                              "bytes:65536/channels:16"})
        pairs.push_back({std::string("BM_NetweaveRoundTrip/") + shape + "/real_time",
                         std::string("BM_LibuvEchoRoundTrip/") + shape + "/real_time"});
    return benchratio::Main(argc, argv, pairs);
}
