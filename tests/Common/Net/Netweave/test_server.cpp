// CommonServer: start rules and names, a Python ZVZov client, in-process clients, and teardown
// with live connections.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "test_stack_fixture.h"

using namespace nwtest;

namespace {

// Echoes every request as a response on the same channel.
class ServerTest : public StackTest {
protected:
    void SetUp() override {
        StackTest::SetUp();
        serverRec.onEvent = [](const Event& e) {
            if (e.event == COMMONSTACK_EVENT_CONNECTED) {
                EXPECT_EQ(CommonStackStartRcvMsg(e.channel), 0);
            }
        };
        serverRec.onMessage = [](const Message& m) { EXPECT_EQ(Send(m.channel, m.body, 1, m.contentType), 0); };
    }
    void TearDown() override {
        CommonStackDestroyCommonServer(server);
        StackTest::TearDown();
    }
    int StartServer(const char* name = "srv", int threadsPerChannel = 1) {
        server = CommonStackCreateCommonServer(stack, nullptr, name);
        server->SetRcvMsgCallback(&Recorder::MsgCallback, &serverRec);
        server->SetEventCallback(&Recorder::EventCallback, &serverRec);
        int port = UnusedPort();
        EXPECT_EQ(server->Start(port, "127.0.0.1", threadsPerChannel), 0);
        return port;
    }

    Recorder serverRec;
    CommonServer* server = nullptr;
};

TEST_F(ServerTest, StartNeedsBothCallbacksAndNamesItself) {
    server = CommonStackCreateCommonServer(stack, nullptr, nullptr);
    ASSERT_NE(server, nullptr);
    EXPECT_STREQ(server->GetName(), "null");
    int port = UnusedPort();
    EXPECT_EQ(server->Start(port, "127.0.0.1", 1), -1);
    server->SetEventCallback(&Recorder::EventCallback, &serverRec);
    EXPECT_EQ(server->Start(port, "127.0.0.1", 1), -1);
    server->SetRcvMsgCallback(&Recorder::MsgCallback, &serverRec);
    ASSERT_EQ(server->Start(port, "127.0.0.1", 0), 0);
    EXPECT_EQ(std::string(server->GetName()), "127.0.0.1:" + std::to_string(port));

    // The port is taken now: a second server cannot bind it.
    CommonServer* second = CommonStackCreateCommonServer(stack, nullptr, "second");
    second->SetRcvMsgCallback(&Recorder::MsgCallback, &serverRec);
    second->SetEventCallback(&Recorder::EventCallback, &serverRec);
    testing::internal::CaptureStderr();
    EXPECT_EQ(second->Start(port, "127.0.0.1", 1), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("the tcpserver"), std::string::npos) << err;
    EXPECT_STREQ(second->GetName(), "second");
    EXPECT_EQ(second->Start(UnusedPort(), "not-an-ip", 1), -1);
    CommonStackDestroyCommonServer(second);
}

TEST_F(ServerTest, ServesAPythonClientInOrder) {
    int port = StartServer();
    zvtest::ProcessResult r =
        zvtest::RunProcess({zvtest::Python(), PeerScript(), "client", std::to_string(port), "2000"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok 2000\n");
    ASSERT_TRUE(serverRec.WaitEvent(COMMONSTACK_EVENT_DISCONNECTED));
    std::vector<Event> events = serverRec.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, COMMONSTACK_EVENT_CONNECTED);
    EXPECT_EQ(events[0].source, server);
    EXPECT_EQ(events[1].channel, events[0].channel);
    EXPECT_EQ(CommonStackIsConnect(events[0].channel), 0);
}

TEST_F(ServerTest, InProcessClientsGetTheirOwnChannels) {
    int port = StartServer("srv", 4);
    Recorder recA, recB;
    CommonClient* a = NewClient(recA);
    CommonClient* b = NewClient(recB);
    ASSERT_EQ(a->Connect("127.0.0.1", port), 0);
    ASSERT_EQ(b->Connect("127.0.0.1", port), 0);
    ASSERT_EQ(CommonStackStartRcvMsg(a->GetChannel()), 0);
    ASSERT_EQ(CommonStackStartRcvMsg(b->GetChannel()), 0);
    ASSERT_TRUE(serverRec.WaitFor([&] { return serverRec.events.size() == 2; }));
    std::vector<Event> accepted = serverRec.Events();
    EXPECT_NE(accepted[0].channel, accepted[1].channel);
    for (const Event& e : accepted) {
        EXPECT_EQ(e.event, COMMONSTACK_EVENT_CONNECTED);
        EXPECT_EQ(e.source, server);
    }
    CommonStackAddress addrA;
    ASSERT_EQ(CommonStackGetAddress(a->GetChannel(), &addrA), 0);

    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(Send(a->GetChannel(), "a" + std::to_string(i)), 0);
        ASSERT_EQ(Send(b->GetChannel(), "b" + std::to_string(i)), 0);
    }
    ASSERT_TRUE(recA.WaitMessages(100));
    ASSERT_TRUE(recB.WaitMessages(100));
    // Four deliveries may overlap on the server side, so compare as sets.
    std::set<std::string> gotA, gotB;
    for (const Message& m : recA.Messages())
        gotA.insert(m.body);
    for (const Message& m : recB.Messages())
        gotB.insert(m.body);
    EXPECT_EQ(gotA.size(), 100u);
    EXPECT_EQ(gotB.size(), 100u);
    EXPECT_EQ(gotA.count("a7"), 1u);
    EXPECT_EQ(gotB.count("b7"), 1u);

    // Closing one client reports event 2 for its channel only.
    CommonStackDestroyCommonClient(a);
    ASSERT_TRUE(serverRec.WaitEvent(COMMONSTACK_EVENT_DISCONNECTED));
    std::vector<Event> events = serverRec.Events();
    ASSERT_EQ(serverRec.CountEvents(COMMONSTACK_EVENT_DISCONNECTED), 1u);
    int closed = events.back().channel;
    CommonStackAddress peerOfClosed;
    EXPECT_EQ(CommonStackGetAddress(closed, &peerOfClosed), -2);
    int other = closed == accepted[0].channel ? accepted[1].channel : accepted[0].channel;
    ASSERT_EQ(CommonStackGetAddress(other, &peerOfClosed), 0);
    EXPECT_NE(peerOfClosed.peerPort, addrA.localPort);
    EXPECT_EQ(CommonStackIsConnect(other), 1);
    CommonStackDestroyCommonClient(b);
}

TEST_F(ServerTest, StopClosesAcceptedChannelsWithEventTwo) {
    int port = StartServer();
    Recorder rec;
    CommonClient* c = NewClient(rec);
    ASSERT_EQ(c->Connect("127.0.0.1", port), 0);
    ASSERT_TRUE(serverRec.WaitEvent(COMMONSTACK_EVENT_CONNECTED));
    server->Stop();
    ASSERT_TRUE(serverRec.WaitEvent(COMMONSTACK_EVENT_DISCONNECTED));
    ASSERT_TRUE(rec.WaitEvent(COMMONSTACK_EVENT_DISCONNECTED));
    EXPECT_EQ(c->ReConnect(true), -8);
    // A stopped server can listen again.
    ASSERT_EQ(server->Start(port, "127.0.0.1", 1), 0);
    EXPECT_EQ(c->ReConnect(true), 0);
    CommonStackDestroyCommonClient(c);
}

// A caller that ends its server from inside the server's own notice (a connection accepted, an
// accepted connection lost): the destroy returns there and the stack works on.
TEST_F(ServerTest, AServerDestroyedFromInsideItsOwnNoticeGoesOnceTheNoticeReturns) {
    for (int event : {COMMONSTACK_EVENT_CONNECTED, COMMONSTACK_EVENT_DISCONNECTED}) {
        SCOPED_TRACE(event);
        Recorder own;
        std::atomic<bool> destroyed{false};
        CommonServer* s = CommonStackCreateCommonServer(stack, nullptr, "own");
        s->SetRcvMsgCallback(&Recorder::MsgCallback, &own);
        s->SetEventCallback(&Recorder::EventCallback, &own);
        own.onEvent = [&](const Event& e) {
            if (e.event != event) return;
            CommonStackDestroyCommonServer(s);
            destroyed = true;
        };
        const int port = UnusedPort();
        ASSERT_EQ(s->Start(port, "127.0.0.1", 1), 0);
        Recorder rec;
        CommonClient* c = NewClient(rec);
        // The server may be gone before this connect completes.
        const int connected = c->Connect("127.0.0.1", port);
        if (event == COMMONSTACK_EVENT_DISCONNECTED) {
            ASSERT_EQ(connected, 0);
            c->Disconnect();
        }
        if (!Eventually([&] { return destroyed.load(); })) {
            std::fprintf(stderr, "the destroy inside the server's own notice never returned\n");
            std::_Exit(1);
        }
        CommonStackDestroyCommonClient(c);
        // The loop thread that ran the notice serves a new server and its client.
        const int next = StartServer();
        Recorder echo;
        c = NewClient(echo);
        ASSERT_EQ(c->Connect("127.0.0.1", next), 0);
        ASSERT_EQ(CommonStackStartRcvMsg(c->GetChannel()), 0);
        ASSERT_EQ(Send(c->GetChannel(), "hi"), 0);
        EXPECT_TRUE(echo.WaitMessages(1));
        CommonStackDestroyCommonClient(c);
        CommonStackDestroyCommonServer(server);
        server = nullptr;
    }
}

TEST_F(ServerTest, DestroyWithLiveConnectionsReportsNothingLate) {
    int port = StartServer();
    Recorder rec;
    std::vector<CommonClient*> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(NewClient(rec));
        ASSERT_EQ(clients.back()->Connect("127.0.0.1", port), 0);
        ASSERT_EQ(CommonStackStartRcvMsg(clients.back()->GetChannel()), 0);
        ASSERT_EQ(Send(clients.back()->GetChannel(), "hi"), 0);
    }
    ASSERT_TRUE(rec.WaitMessages(4));
    std::vector<Event> before = serverRec.Events();
    CommonStackDestroyCommonServer(server);
    server = nullptr;
    // Every client sees its link go; the destroyed server hears nothing more.
    ASSERT_TRUE(rec.WaitFor([&] { return rec.events.size() == 4; }));
    EXPECT_EQ(serverRec.Events().size(), before.size());
    for (const Event& e : before)
        EXPECT_EQ(CommonStackIsConnect(e.channel), 0);
    for (CommonClient* c : clients)
        CommonStackDestroyCommonClient(c);
}

}  // namespace

namespace {

// Deliveries of one accepted channel overlap up to the server's threads per channel.
TEST_F(ServerTest, ThreadsPerChannelBoundConcurrentDeliveries) {
    struct Case {
        int threadsPerChannel;
        int expectedPeak;
    };
    for (Case c : {Case{0, 1}, Case{4, 4}}) {
        SCOPED_TRACE(c.threadsPerChannel);
        std::mutex lock;
        std::condition_variable cond;
        int inside = 0;
        int peak = 0;
        int left = 0;
        serverRec.onMessage = [&](const Message&) {
            std::unique_lock<std::mutex> guard(lock);
            peak = std::max(peak, ++inside);
            cond.notify_all();
            // Stay until the expected number is inside; a lone runner gives up after a while.
            cond.wait_for(guard, std::chrono::milliseconds(c.expectedPeak == 1 ? 100 : 10000),
                          [&] { return peak >= c.expectedPeak && c.expectedPeak > 1; });
            --inside;
            ++left;
            cond.notify_all();
        };
        Recorder rec;
        CommonServer* s = CommonStackCreateCommonServer(stack, nullptr, "tpc");
        s->SetRcvMsgCallback(&Recorder::MsgCallback, &serverRec);
        s->SetEventCallback(&Recorder::EventCallback, &serverRec);
        int port = UnusedPort();
        ASSERT_EQ(s->Start(port, "127.0.0.1", c.threadsPerChannel), 0);
        CommonClient* client = NewClient(rec);
        ASSERT_EQ(client->Connect("127.0.0.1", port), 0);
        size_t before = serverRec.Messages().size();
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(Send(client->GetChannel(), "m" + std::to_string(i)), 0);
        ASSERT_TRUE(serverRec.WaitMessages(before + 4));
        // A message is recorded before its hook runs: wait for every hook to have left, which
        // also keeps this case's state alive until the last of them.
        {
            std::unique_lock<std::mutex> guard(lock);
            ASSERT_TRUE(cond.wait_for(guard, std::chrono::seconds(20), [&] { return left == 4; }));
            EXPECT_EQ(peak, c.expectedPeak);
        }
        CommonStackDestroyCommonClient(client);
        CommonStackDestroyCommonServer(s);
        serverRec.onMessage = nullptr;
    }
}

// An echo server destroyed from inside its own message callback while three clients go on
// sending: the network thread's writes then meet sockets whose peer is gone. They must not raise
// SIGPIPE in a host that keeps the default disposition (the process would end with 141).
TEST_F(ServerTest, AServerDestroyedWhileClientsSendRaisesNoSigpipe) {
    for (int round = 0; round < 3; ++round) {
        Recorder own;
        std::atomic<int> echoed{0};
        std::atomic<bool> destroying{false}, destroyed{false};
        CommonServer* s = CommonStackCreateCommonServer(stack, nullptr, "echo");
        s->SetRcvMsgCallback(&Recorder::MsgCallback, &own);
        s->SetEventCallback(&Recorder::EventCallback, &own);
        own.onEvent = [](const Event& e) {
            if (e.event == COMMONSTACK_EVENT_CONNECTED) CommonStackStartRcvMsg(e.channel);
        };
        own.onMessage = [&](const Message& m) {
            Send(m.channel, m.body, 1, m.contentType);
            if (++echoed == 300 && !destroying.exchange(true)) {
                CommonStackDestroyCommonServer(s);
                destroyed = true;  // last: the round may end once it is seen
            }
        };
        const int port = UnusedPort();
        ASSERT_EQ(s->Start(port, "127.0.0.1", 1), 0);
        std::vector<Recorder> recs(3);
        std::vector<CommonClient*> clients;
        std::vector<std::thread> senders;
        // Every client is connected before any sends: the server goes after the first 300.
        for (auto& r : recs) {
            CommonClient* c = NewClient(r);
            clients.push_back(c);
            ASSERT_EQ(c->Connect("127.0.0.1", port), 0);
            ASSERT_EQ(CommonStackStartRcvMsg(c->GetChannel()), 0);
        }
        for (CommonClient* c : clients) {
            senders.emplace_back([channel = c->GetChannel()] {
                const std::string body(2048, 'x');
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                for (int rc = 0; rc != -2 && std::chrono::steady_clock::now() < end;) {
                    rc = Send(channel, body);
                    if (rc == -5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        }
        for (auto& t : senders) t.join();
        EXPECT_TRUE(Eventually([&] { return destroyed.load(); }));
        for (auto& r : recs) EXPECT_TRUE(r.WaitEvent(COMMONSTACK_EVENT_DISCONNECTED));
        for (CommonClient* c : clients) CommonStackDestroyCommonClient(c);
    }
}

}  // namespace
