// The network service against peers no one here wrote: socat relaying to cat, and python3
// asyncio echo servers and clients. Every peer runs on 127.0.0.1 and is stopped here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Camlink.h"
#include "net/CNetService.h"
#include "net/NetService.h"
#include "zv_test_support.h"

using namespace NetServiceLib;
using namespace std::chrono;

namespace {

constexpr int kBoundMs = 20000;

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool CanConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

std::string Md5Of(const zvtest::TempDir& dir, const std::string& name, const std::string& bytes) {
    zvtest::WriteFile(dir.File(name), bytes);
    zvtest::ProcessResult r = zvtest::RunProcess({"md5sum", dir.File(name)});
    return r.out.substr(0, 32);
}

// Every event the service delivers, per channel. Channels are told apart by their user id:
// the service may reuse the memory of a deleted channel.
class Recorder {
public:
    struct Channel {
        ISocketChannel* channel = nullptr;
        std::vector<int> events;
        std::string data;
    };

    // Optional hook, run inside the callback before the event is recorded.
    std::function<void(ISocketChannel*, int, const char*, int)> hook;
    // Accepted channels get ids from 1000 on, dialled ones the id the test gives them.
    std::atomic<int> nextAcceptedId{1000};
    std::atomic<int> eventsAfterEnd{0};

    static int Callback(ISocketChannel* channel, void* user, int event, const char* data, int length) {
        auto* self = static_cast<Recorder*>(user);
        if (event == NET_EVENT_NEW_CHANNEL) channel->SetUserId(self->nextAcceptedId++);
        if (self->hook) self->hook(channel, event, data, length);
        std::lock_guard<std::mutex> guard(self->m_lock);
        Channel& c = self->m_channels[channel->GetUserId()];
        c.channel = channel;
        if (!c.events.empty() && c.events.back() == NET_EVENT_BROKEN && event != NET_EVENT_RECONNECTED &&
            event != NET_EVENT_RECONNECT_FAILED)
            ++self->eventsAfterEnd;
        c.events.push_back(event);
        if (event == NET_EVENT_DATA) c.data.append(data, static_cast<size_t>(length));
        self->m_changed.notify_all();
        return 0;
    }

    bool WaitFor(const std::function<bool(const std::map<int, Channel>&)>& pred, int timeoutMs = kBoundMs) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, milliseconds(timeoutMs), [&] { return pred(m_channels); });
    }
    bool WaitBytes(int id, size_t bytes) {
        return WaitFor([&](const auto& m) { return m.count(id) && m.at(id).data.size() >= bytes; });
    }
    bool WaitEvent(int id, int event) {
        return WaitFor([&](const auto& m) {
            if (!m.count(id)) return false;
            for (int e : m.at(id).events)
                if (e == event) return true;
            return false;
        });
    }
    int Count(int id, int event) {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        if (m_channels.count(id))
            for (int e : m_channels[id].events) n += e == event;
        return n;
    }
    std::string Data(int id) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_channels[id].data;
    }
    std::map<int, Channel> Snapshot() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_channels;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<int, Channel> m_channels;
};

// A started service with a recorder, destroyed (and its threads joined) by the destructor.
struct Service {
    explicit Service(bool light = false) {
        service = CreateNetService();
        service->SetCallback(&recorder, &Recorder::Callback);
        started = light ? service->StartLight() : service->Start();
    }
    ~Service() { delete service; }
    ISocketChannel* Dial(int port, int id) {
        ISocketChannel* channel = nullptr;
        EXPECT_EQ(NET_OK, service->Connect("127.0.0.1", uint16_t(port), nullptr, 0, NET_TYPE_TCP, &channel));
        if (channel) channel->SetUserId(id);
        return channel;
    }
    Recorder recorder;
    INetService* service = nullptr;
    int started = -1;
};

// An asyncio echo server (or client swarm) on 127.0.0.1.
int StartEchoServer(zvtest::ChildProcess& child) {
    return child.StartServer(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Camlink/net_peer.py", "server"});
}

// socat relaying every connection to its own cat.
int StartSocatEcho(zvtest::ChildProcess& child) {
    const int port = FreePort();
    if (!child.Start(
            {"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork", "EXEC:cat"}))
        return 0;
    for (int i = 0; i < 500 && !CanConnect(port); ++i) std::this_thread::sleep_for(milliseconds(10));
    return port;
}

std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(gen());
    // The asyncio server closes on this marker; keep it out of the payload.
    for (size_t at; (at = out.find("CLOSE!")) != std::string::npos;) out[at] = 'c';
    return out;
}

// 1 MiB in sends of every size from 1 to 8192 bytes (cycling), echoed back md5-equal.
void EchoMegabyte(int port, uint32_t seed) {
    zvtest::TempDir dir;
    Service s;
    ASSERT_EQ(NET_OK, s.started);
    ISocketChannel* channel = s.Dial(port, 1);
    ASSERT_NE(nullptr, channel);
    const std::string sent = RandomBytes(1 << 20, seed);
    size_t at = 0;
    for (int size = 1; at < sent.size(); size = size % kNetMaxSend + 1) {
        const int n = static_cast<int>(std::min<size_t>(size_t(size), sent.size() - at));
        ASSERT_EQ(NET_OK, channel->Send(sent.data() + at, n)) << "at " << at;
        at += size_t(n);
    }
    ASSERT_TRUE(s.recorder.WaitBytes(1, sent.size()));
    const std::string got = s.recorder.Data(1);
    EXPECT_EQ(sent.size(), got.size());
    EXPECT_EQ(Md5Of(dir, "sent", sent), Md5Of(dir, "received", got));
    EXPECT_EQ(0, s.recorder.Count(1, NET_EVENT_BROKEN));
}

TEST(NetService, EchoThroughSocatIsMd5Equal) {
    if (!zvtest::HaveProgram("socat")) GTEST_SKIP() << "socat missing";
    zvtest::ChildProcess socat;
    const int port = StartSocatEcho(socat);
    ASSERT_GT(port, 0);
    EchoMegabyte(port, 1);
}

TEST(NetService, EchoThroughAsyncioIsMd5Equal) {
    zvtest::ChildProcess peer;
    const int port = StartEchoServer(peer);
    ASSERT_GT(port, 0);
    EchoMegabyte(port, 2);
}

}  // namespace
