// The network service against peers no one here wrote: socat relaying to cat, and python3
// asyncio echo servers and clients. Every peer runs on 127.0.0.1 and is stopped here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

#include "CameraTestUtil.h"
#include "Camlink.h"
#include "CamlinkLog.h"
#include "net/CNetService.h"
#include "net/NetService.h"
#include "zv_test_support.h"

using namespace NetServiceLib;
using namespace std::chrono;

namespace {

constexpr int kBoundMs = 20000;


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

// socat relaying every connection to its own cat, on a port held until socat listens on it.
int StartSocatEcho(zvtest::ChildProcess& child) {
    camtest::HeldPort held;
    const int port = held.port();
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

// Event 4 comes once when the peer ends a channel, never for a channel this side closed, and at
// most once when both close at once; nothing follows it.
TEST(NetService, OneEndEventPerPeerCloseNoneForOwnClose) {
    zvtest::ChildProcess peer;
    const int port = StartEchoServer(peer);
    ASSERT_GT(port, 0);
    Service s;
    ASSERT_EQ(NET_OK, s.started);
    enum { kPeer, kOwn, kBoth };
    std::vector<std::pair<int, int>> cases;  // (id, who)
    int id = 1;
    for (int round = 0; round < 10; ++round)
        for (int who : {kPeer, kOwn, kBoth}) cases.push_back({id++, who});
    for (auto [cid, who] : cases) {
        ISocketChannel* channel = s.Dial(port, cid);
        ASSERT_NE(nullptr, channel);
        ASSERT_EQ(NET_OK, channel->Send("hi", 2));
        ASSERT_TRUE(s.recorder.WaitBytes(cid, 2));
        if (who != kOwn) {
            ASSERT_EQ(NET_OK, channel->Send("CLOSE!", 6));
        }
        if (who != kPeer) {
            ASSERT_EQ(NET_OK, s.service->CloseChannel(channel));
        }
    }
    for (auto [cid, who] : cases)
        if (who == kPeer) {
            EXPECT_TRUE(s.recorder.WaitEvent(cid, NET_EVENT_BROKEN)) << cid;
        }
    // Give a late or second report every chance to show before counting.
    std::this_thread::sleep_for(milliseconds(300));
    for (auto [cid, who] : cases) {
        const int ends = s.recorder.Count(cid, NET_EVENT_BROKEN);
        if (who == kPeer) {
            EXPECT_EQ(1, ends) << cid;
        }
        if (who == kOwn) {
            EXPECT_EQ(0, ends) << cid;
        }
        if (who == kBoth) {
            EXPECT_LE(ends, 1) << cid;
        }
    }
    EXPECT_EQ(0, s.recorder.eventsAfterEnd.load());
}

// Sends on an ended channel are refused; bad sizes never reach the socket.
TEST(NetService, SendArgumentsAndEndedChannel) {
    zvtest::ChildProcess peer;
    const int port = StartEchoServer(peer);
    ASSERT_GT(port, 0);
    Service s;
    ISocketChannel* channel = s.Dial(port, 1);
    ASSERT_NE(nullptr, channel);
    std::string big(kNetMaxSend + 1, 'x');
    EXPECT_EQ(NET_ERR_BAD_ARGUMENT, channel->Send(big.data(), kNetMaxSend + 1));
    EXPECT_EQ(NET_ERR_BAD_ARGUMENT, channel->Send(nullptr, 5));
    EXPECT_EQ(NET_ERR_BAD_ARGUMENT, channel->Send(big.data(), 0));
    EXPECT_EQ(-1, channel->RawSend(big.data(), kNetMaxSend + 1));
    ASSERT_EQ(NET_OK, channel->Send(big.data(), kNetMaxSend));
    ASSERT_TRUE(s.recorder.WaitBytes(1, kNetMaxSend));
    EXPECT_EQ(std::string(kNetMaxSend, 'x'), s.recorder.Data(1));  // nothing of the refused sends
    ASSERT_EQ(NET_OK, channel->Send("CLOSE!", 6));
    ASSERT_TRUE(s.recorder.WaitEvent(1, NET_EVENT_BROKEN));
    EXPECT_EQ(NET_ERR_NOT_OPEN, channel->Send("x", 1));
    EXPECT_EQ(-2, channel->RawSend("x", 1));
    EXPECT_EQ(NET_ERR_BAD_ARGUMENT, s.service->CloseChannel(nullptr));
}

TEST(NetService, ClosedPortFailsWithinTheBound) {
    Service s;
    camtest::HeldPort nobody;  // bound, never listening
    const int port = nobody.port();
    ISocketChannel* channel = reinterpret_cast<ISocketChannel*>(1);
    const auto start = steady_clock::now();
    EXPECT_EQ(NET_ERR_CHANNEL_SETUP,
              s.service->Connect("127.0.0.1", uint16_t(port), nullptr, 0, NET_TYPE_TCP, &channel));
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 10000);
    EXPECT_EQ(reinterpret_cast<ISocketChannel*>(1), channel);  // untouched
    EXPECT_EQ(NET_ERR_BAD_ARGUMENT, s.service->Connect(nullptr, 1, nullptr, 0, NET_TYPE_TCP, &channel));
    EXPECT_EQ(NET_ERR_CHANNEL_SETUP,
              s.service->Connect("127.0.0.1", uint16_t(port), "300.1.1.1", 0, NET_TYPE_TCP, &channel));
    EXPECT_EQ(0, s.service->PrintStatistics());
}

// Start codes, the limit of three started services, interface options, and every thread joined
// once the services are gone.
TEST(NetService, StartStopAndThreads) {
    const int before = zvtest::ThreadCount();
    {
        INetService* idle = CreateNetService();
        EXPECT_EQ(NET_ERR_GENERAL, idle->Connect("127.0.0.1", 1, nullptr, 0, NET_TYPE_TCP, nullptr));
        EXPECT_EQ(NET_ERR_GENERAL, idle->Listen("127.0.0.1", 0, NET_TYPE_TCP, nullptr));
        EXPECT_EQ(NET_OK, idle->Stop());
        EXPECT_EQ(NET_ERR_BAD_ARGUMENT, idle->SetCallback(nullptr, nullptr));
        EXPECT_EQ(NET_ERR_BAD_ARGUMENT, idle->SetMaxChannels(0));
        EXPECT_EQ(NET_ERR_BAD_ARGUMENT, idle->SetRefreshOnReceive(0));
        EXPECT_EQ(NET_ERR_BAD_ARGUMENT, idle->SetOptionA(0));
        EXPECT_EQ(NET_ERR_BAD_ARGUMENT, idle->SetOptionB(-1));
        EXPECT_EQ(NET_OK, idle->SetOptionB(5));
        EXPECT_EQ(NET_ERR_BAD_ARGUMENT, idle->Check(0));
        EXPECT_EQ(NET_OK, idle->Check(1));
        delete idle;
    }
    Service a, b(true), c(true);
    ASSERT_EQ(NET_OK, a.started);
    ASSERT_EQ(NET_OK, b.started);
    ASSERT_EQ(NET_OK, c.started);
    EXPECT_EQ(NET_ERR_ALREADY_STARTED, a.service->Start());
    auto* own = static_cast<CNetService*>(a.service);
    EXPECT_EQ(CNetService::kCompletionThreads + 2, own->ThreadCount());
    EXPECT_EQ(CNetService::kLightCompletionThreads + 2, static_cast<CNetService*>(b.service)->ThreadCount());
    {
        Service fourth;
        EXPECT_EQ(NET_ERR_TOO_MANY_SERVICES, fourth.started);
    }
    EXPECT_EQ(NET_OK, c.service->Stop());
    {
        Service fourth(true);
        EXPECT_EQ(NET_OK, fourth.started);
    }
    EXPECT_EQ(NET_OK, c.service->StartLight());
    EXPECT_EQ(NET_OK, c.service->Stop());
    EXPECT_EQ(NET_OK, c.service->Stop());
    a.service->Stop();
    b.service->Stop();
    EXPECT_EQ(before, zvtest::ThreadCount());
}

// The limit counts live channels and those awaiting deletion: the next dial gets 2007, and an
// accepted connection over the limit is closed without an event.
TEST(NetService, ChannelLimit) {
    zvtest::ChildProcess peer;
    const int port = StartEchoServer(peer);
    ASSERT_GT(port, 0);
    Service s;
    ASSERT_EQ(NET_OK, s.service->SetMaxChannels(3));
    ISocketChannel* listener = nullptr;
    ASSERT_EQ(NET_OK, s.service->Listen("127.0.0.1", 0, NET_TYPE_TCP, &listener));
    char address[kNetLocalAddressSize];
    uint16_t listenPort = 0;
    listener->GetLocalAddress(address, &listenPort);
    EXPECT_STREQ("127.0.0.1", address);
    ISocketChannel* first = s.Dial(port, 1);
    ISocketChannel* second = s.Dial(port, 2);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    ISocketChannel* refused = nullptr;
    EXPECT_EQ(NET_ERR_CHANNEL_LIMIT,
              s.service->Connect("127.0.0.1", uint16_t(port), nullptr, 0, NET_TYPE_TCP, &refused));
    EXPECT_EQ(nullptr, refused);
    EXPECT_EQ(NET_ERR_CHANNEL_LIMIT, s.service->Listen("127.0.0.1", 0, NET_TYPE_TCP, &refused));

    // The accepted connection is closed at once: the client reads its end.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(listenPort);
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char byte;
    EXPECT_LE(recv(fd, &byte, 1, 0), 0);
    close(fd);
    EXPECT_TRUE(s.recorder.Snapshot().count(1000) == 0);  // no event 0

    // A closed channel still counts until it is deleted; then there is room again.
    s.service->CloseChannel(first);
    ISocketChannel* third = nullptr;
    int result = NET_ERR_CHANNEL_LIMIT;
    for (int i = 0; i < 2000 && result == NET_ERR_CHANNEL_LIMIT; ++i) {
        result = s.service->Connect("127.0.0.1", uint16_t(port), nullptr, 0, NET_TYPE_TCP, &third);
        if (result == NET_ERR_CHANNEL_LIMIT) std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(NET_OK, result);
    EXPECT_EQ(NET_OK, s.service->SetMaxChannels(1));  // no limit
    EXPECT_EQ(NET_OK, s.service->Connect("127.0.0.1", uint16_t(port), nullptr, 0, NET_TYPE_TCP, &refused));
}

// A callback may close its own channel (the receive lock it holds is taken again without
// blocking); nothing is delivered after that close, not even event 4.
TEST(NetService, CloseInsideTheCallback) {
    zvtest::ChildProcess peer;
    const int port = StartEchoServer(peer);
    ASSERT_GT(port, 0);
    // Declared before the service, so that it outlives every callback.
    std::atomic<int> closedInside{0};
    Service s;
    s.recorder.hook = [&](ISocketChannel* channel, int event, const char*, int) {
        if (event == NET_EVENT_DATA) {
            EXPECT_EQ(NET_OK, channel->Close());
            EXPECT_EQ(NET_OK, channel->Close());
            EXPECT_EQ(NET_ERR_NOT_OPEN, channel->Send("x", 1));
            ++closedInside;
        }
    };
    for (int id = 1; id <= 5; ++id) {
        ISocketChannel* channel = s.Dial(port, id);
        ASSERT_NE(nullptr, channel);
        ASSERT_EQ(NET_OK, channel->Send("ping", 4));
    }
    // The hook runs before its event is recorded: wait for the records, not for the hook.
    ASSERT_TRUE(s.recorder.WaitFor([](const auto& m) {
        int data = 0;
        for (int id = 1; id <= 5; ++id)
            if (m.count(id)) data += int(std::count(m.at(id).events.begin(), m.at(id).events.end(), NET_EVENT_DATA));
        return data == 5;
    }));
    ASSERT_EQ(5, closedInside.load());
    std::this_thread::sleep_for(milliseconds(300));  // room for a late event to show
    for (int id = 1; id <= 5; ++id) {
        EXPECT_EQ(1, s.recorder.Count(id, NET_EVENT_DATA));
        EXPECT_EQ(0, s.recorder.Count(id, NET_EVENT_BROKEN));
    }
    EXPECT_EQ(0, s.recorder.eventsAfterEnd.load());
}

// A callback that does not return holds its thread, not Stop: Stop gives up on it after its bound
// (20 s; 300 ms here) with a log line, and the thread ends by itself once the callback returns.
TEST(NetService, StopIsBoundedByACallbackThatDoesNotReturn) {
    zvtest::ChildProcess peer;
    const int port = StartEchoServer(peer);
    ASSERT_GT(port, 0);
    zvtest::TempDir logs;
    ASSERT_EQ(1, CamlinkLogOpen(logs.path().c_str()));
    std::atomic<bool> inside{false}, release{false};
    const int threads = zvtest::ThreadCount();
    {
        Service s;
        s.recorder.hook = [&](ISocketChannel*, int event, const char*, int) {
            if (event != NET_EVENT_DATA) return;
            inside = true;
            while (!release) std::this_thread::sleep_for(milliseconds(5));
        };
        ISocketChannel* channel = s.Dial(port, 1);
        ASSERT_NE(nullptr, channel);
        ASSERT_EQ(NET_OK, channel->Send("ping", 4));
        for (int i = 0; i < 2000 && !inside; ++i) std::this_thread::sleep_for(milliseconds(5));
        ASSERT_TRUE(inside);
        // Released after 5 s whatever happens, so that a Stop that waits for it ends too.
        std::thread watchdog([&] {
            for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(milliseconds(5));
            release = true;
        });
        CNetService::SetStopBoundForTest(300);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(NET_OK, s.service->Stop());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_FALSE(static_cast<CNetService*>(s.service)->Drained());
        release = true;
        watchdog.join();
        bool drained = false;
        for (int i = 0; i < 2000 && !drained; ++i) {
            drained = static_cast<CNetService*>(s.service)->Drained();
            if (!drained) std::this_thread::sleep_for(milliseconds(5));
        }
        EXPECT_TRUE(drained);
        CNetService::SetStopBoundForTest(0);
    }
    EXPECT_EQ(threads, zvtest::ThreadCount());
    EXPECT_NE(zvtest::ReadFile(CamlinkLogFile()).find("still in a callback"), std::string::npos);
    CamlinkLogClose();
}

// 200 clients at once: each gets event 0 before its data, is echoed by the callback, and ends
// once when the clients close.
TEST(NetService, TwoHundredClientsAcceptedAtOnce) {
    // What the hook uses is declared before the service, so that it outlives every callback.
    std::mutex order;
    std::map<int, bool> sawNew;
    std::atomic<int> dataBeforeNew{0};
    ISocketChannel* listener = nullptr;
    Service s;
    ASSERT_EQ(NET_OK, s.started);
    s.recorder.hook = [&](ISocketChannel* channel, int event, const char* data, int length) {
        std::lock_guard<std::mutex> guard(order);
        if (event == NET_EVENT_NEW_CHANNEL) {
            sawNew[channel->GetUserId()] = true;
            EXPECT_EQ(listener, channel->GetParent());
            char peerAddress[kNetPeerAddressSize];
            uint16_t peerPort = 0;
            channel->GetPeerAddress(peerAddress, &peerPort);
            EXPECT_STREQ("127.0.0.1", peerAddress);
            EXPECT_NE(0, peerPort);
        }
        if (event == NET_EVENT_DATA) {
            if (!sawNew[channel->GetUserId()]) ++dataBeforeNew;
            channel->Send(data, length);
        }
    };
    {
        std::lock_guard<std::mutex> guard(order);
        ASSERT_EQ(NET_OK, s.service->Listen("127.0.0.1", 0, NET_TYPE_TCP, &listener));
    }
    uint16_t port = 0;
    char address[kNetLocalAddressSize];
    listener->GetLocalAddress(address, &port);
    zvtest::ProcessResult r =
        zvtest::RunProcess({zvtest::Python(), zvtest::SourceDir() + "/tests/Camlink/net_peer.py", "clients",
                            std::to_string(port), "200"},
                           "", {}, 120000);
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ("ok 200\n", r.out);
    ASSERT_TRUE(s.recorder.WaitFor([](const auto& m) {
        int ended = 0;
        for (auto& [id, c] : m) ended += !c.events.empty() && c.events.back() == NET_EVENT_BROKEN;
        return ended == 200;
    }));
    auto channels = s.recorder.Snapshot();
    EXPECT_EQ(200u, channels.size());
    for (auto& [id, c] : channels) {
        ASSERT_FALSE(c.events.empty());
        EXPECT_EQ(NET_EVENT_NEW_CHANNEL, c.events.front()) << id;
        EXPECT_EQ(NET_EVENT_DATA, c.events[1]) << id;
        EXPECT_EQ(3u, c.events.size()) << id;
    }
    EXPECT_EQ(0, dataBeforeNew.load());
    EXPECT_EQ(0, s.recorder.eventsAfterEnd.load());
}

// Automatic reconnection of a dialled channel: the server drops it (4, then 6 and data flows
// again), then the server is gone (4, then 5).
TEST(NetService, AutomaticReconnection) {
    zvtest::ChildProcess peer;
    const int port = StartEchoServer(peer);
    ASSERT_GT(port, 0);
    Service s;
    ASSERT_EQ(NET_OK, s.service->SetAutoReconnect(1));
    ISocketChannel* channel = s.Dial(port, 1);
    ASSERT_NE(nullptr, channel);
    ASSERT_EQ(NET_OK, channel->Send("CLOSE!", 6));
    ASSERT_TRUE(s.recorder.WaitEvent(1, NET_EVENT_RECONNECTED));
    ASSERT_EQ(NET_OK, channel->Send("again", 5));
    ASSERT_TRUE(
        s.recorder.WaitFor([](const auto& m) { return m.at(1).data.find("again") != std::string::npos; }));
    peer.Stop();
    ASSERT_TRUE(s.recorder.WaitEvent(1, NET_EVENT_RECONNECT_FAILED));
    const std::vector<int> events = s.recorder.Snapshot()[1].events;
    const std::vector<int> tail(events.end() - 2, events.end());
    EXPECT_EQ((std::vector<int>{NET_EVENT_BROKEN, NET_EVENT_RECONNECT_FAILED}), tail);
    // The peer's exit closes its connection before its listening socket, so a quick redial may
    // still be accepted once and dropped at once: every reconnection is followed by one break.
    const int reconnected = s.recorder.Count(1, NET_EVENT_RECONNECTED);
    EXPECT_GE(reconnected, 1);
    EXPECT_LE(reconnected, 2);
    EXPECT_EQ(reconnected + 1, s.recorder.Count(1, NET_EVENT_BROKEN));
    EXPECT_EQ(NET_ERR_NOT_OPEN, channel->Send("x", 1));
}

// UDP: a datagram from an unknown sender makes a peer channel (event 0, then its data); the peer
// answers through the listening socket; a closed listening channel is freed.
TEST(NetService, UdpPeers) {
    Service s;
    s.recorder.hook = [](ISocketChannel* channel, int event, const char* data, int length) {
        if (event == NET_EVENT_DATA && channel->GetParent()) channel->Send(data, length);
    };
    ISocketChannel* listener = nullptr;
    ASSERT_EQ(NET_OK, s.service->Listen("127.0.0.1", 0, NET_TYPE_UDP, &listener));
    EXPECT_TRUE(listener->IsUdp());
    uint16_t port = 0;
    char address[kNetLocalAddressSize];
    listener->GetLocalAddress(address, &port);
    ISocketChannel* a = nullptr;
    ISocketChannel* b = nullptr;
    ASSERT_EQ(NET_OK, s.service->Connect("127.0.0.1", port, "127.0.0.1", 0, NET_TYPE_UDP, &a));
    a->SetUserId(1);
    ASSERT_EQ(NET_OK, s.service->Connect("127.0.0.1", port, nullptr, 0, NET_TYPE_UDP, &b));
    b->SetUserId(2);
    ASSERT_EQ(NET_OK, a->Send("one", 3));
    ASSERT_EQ(NET_OK, b->Send("two", 3));
    ASSERT_EQ(NET_OK, a->Send("three", 5));
    ASSERT_TRUE(s.recorder.WaitBytes(1, 8));
    ASSERT_TRUE(s.recorder.WaitBytes(2, 3));
    EXPECT_EQ("onethree", s.recorder.Data(1));
    EXPECT_EQ("two", s.recorder.Data(2));
    auto channels = s.recorder.Snapshot();
    int peers = 0;
    for (auto& [id, c] : channels) {
        if (id < 1000) continue;
        ++peers;
        EXPECT_EQ(NET_EVENT_NEW_CHANNEL, c.events.front());
    }
    EXPECT_EQ(2, peers);
    auto* own = static_cast<CNetService*>(s.service);
    const int before = own->ChannelCount();
    for (auto& [id, c] : channels)
        if (id >= 1000) c.channel->Close();
    listener->Close();
    for (int i = 0; i < 4000 && own->ChannelCount() > before - 3; ++i)
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(before - 3, own->ChannelCount());
}

}  // namespace
