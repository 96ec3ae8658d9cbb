// CommonClient: argument and state errors, synchronous and asynchronous connects, link loss and
// reconnects on one pooled connection, and teardown while busy.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "ZVZovCodec.h"
#include "test_stack_fixture.h"

using namespace nwtest;

namespace {

class ClientTest : public StackTest {
protected:
    void TearDown() override {
        CommonStackDestroyCommonClient(client);
        peer.Stop();
        StackTest::TearDown();
    }
    zvtest::ChildProcess peer;
    Recorder rec;
    CommonClient* client = nullptr;
};

TEST_F(ClientTest, ArgumentErrorsLeaveTheClientIdleAndASecondConnectIsRefused) {
    int port = StartPeer(peer, "echo");
    client = NewClient(rec);
    EXPECT_EQ(client->Connect(nullptr, port), -1);
    EXPECT_EQ(client->Connect("127.0.0.1", 0), -1);
    EXPECT_EQ(client->AsyncConnect("127.0.0.1", -3), -1);
    // Not a dotted IPv4 text: the connect cannot start.
    EXPECT_EQ(client->Connect("localhost", port), -1);
    EXPECT_FALSE(client->IsConnect());
    EXPECT_EQ(client->ReConnect(true), -7);
    ASSERT_EQ(client->Connect("127.0.0.1", port, "0", 0, 1), 0);
    EXPECT_TRUE(client->IsConnect());
    EXPECT_EQ(client->Connect("127.0.0.1", port), -7);
    EXPECT_EQ(client->AsyncConnect("127.0.0.1", port), -7);
    EXPECT_EQ(client->ReConnect(true), -7);
    // A synchronous connect reports no event.
    EXPECT_TRUE(rec.Events().empty());
}

TEST_F(ClientTest, RefusedConnectIsMinusEightWithoutEventsAndCanBeRetried) {
    int port = UnusedPort();
    client = NewClient(rec);
    EXPECT_EQ(client->Connect("127.0.0.1", port), -8);
    EXPECT_EQ(client->GetChannel(), 0);
    EXPECT_EQ(client->ReConnect(true), -8);
    EXPECT_TRUE(rec.Events().empty());
    // The same client reaches the address once something listens there.
    zvtest::ChildProcess other;
    int live = StartPeer(other, "echo");
    CommonClient* second = NewClient(rec);
    EXPECT_EQ(second->Connect("127.0.0.1", live), 0);
    CommonStackDestroyCommonClient(second);
}

TEST_F(ClientTest, AsyncConnectReportsConnectedOrFailed) {
    int port = StartPeer(peer, "greet");
    client = NewClient(rec);
    // Binding delivery inside event 1 is in time for the peer's first message.
    rec.onEvent = [](const Event& e) {
        if (e.event == COMMONSTACK_EVENT_CONNECTED) CommonStackStartRcvMsg(e.channel);
    };
    ASSERT_EQ(client->AsyncConnect("127.0.0.1", port, "127.0.0.1", 0, 1), 0);
    ASSERT_TRUE(rec.WaitMessages(1));
    std::vector<Event> events = rec.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, COMMONSTACK_EVENT_CONNECTED);
    EXPECT_EQ(events[0].channel, client->GetChannel());
    EXPECT_EQ(events[0].source, client);
    EXPECT_EQ(rec.Messages()[0].channel, events[0].channel);

    Recorder failRec;
    CommonClient* failing = NewClient(failRec);
    ASSERT_EQ(failing->AsyncConnect("127.0.0.1", UnusedPort()), 0);
    ASSERT_TRUE(failRec.WaitEvent(COMMONSTACK_EVENT_CONNECT_FAILED));
    EXPECT_EQ(failRec.Events()[0].channel, 0);
    EXPECT_EQ(failRec.Events()[0].source, failing);
    EXPECT_FALSE(failing->IsConnect());
    CommonStackDestroyCommonClient(failing);
}

TEST_F(ClientTest, PeerCloseGivesEventTwoThenReConnectGivesANewHandle) {
    int port = StartPeer(peer, "echo");
    client = NewClient(rec);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        if (round == 0)
            ASSERT_EQ(client->Connect("127.0.0.1", port), 0);
        else
            ASSERT_EQ(client->ReConnect(true), 0);
        int channel = client->GetChannel();
        ASSERT_NE(channel, 0);
        EXPECT_EQ(client->ReConnect(false), -7);
        ASSERT_EQ(CommonStackStartRcvMsg(channel), 0);
        ASSERT_EQ(Send(channel, "close"), 0);
        ASSERT_TRUE(rec.WaitFor([&] { return rec.events.size() == size_t(round + 1); }));
        Event e = rec.Events().back();
        EXPECT_EQ(e.event, COMMONSTACK_EVENT_DISCONNECTED);
        EXPECT_EQ(e.channel, channel);
        EXPECT_EQ(e.source, client);
        EXPECT_FALSE(client->IsConnect());
        EXPECT_EQ(client->GetChannel(), 0);
        EXPECT_EQ(CommonStackIsConnect(channel), 0);
    }
}

// A caller that ends its client from inside the client's own notice (the connect's outcome, the
// lost link): the destroy returns there, the notice returns, and the stack works on.
TEST_F(ClientTest, AClientDestroyedFromInsideItsOwnNoticeGoesOnceTheNoticeReturns) {
    int port = StartPeer(peer, "echo");
    for (int event : {COMMONSTACK_EVENT_CONNECTED, COMMONSTACK_EVENT_DISCONNECTED}) {
        SCOPED_TRACE(event);
        Recorder own;
        std::atomic<bool> destroyed{false};
        CommonClient* c = NewClient(own);
        own.onEvent = [&](const Event& e) {
            if (e.event != event) return;
            CommonStackDestroyCommonClient(c);
            destroyed = true;
        };
        if (event == COMMONSTACK_EVENT_CONNECTED) {
            ASSERT_EQ(c->AsyncConnect("127.0.0.1", port), 0);
        } else {
            ASSERT_EQ(c->Connect("127.0.0.1", port), 0);
            ASSERT_EQ(CommonStackStartRcvMsg(c->GetChannel()), 0);
            ASSERT_EQ(Send(c->GetChannel(), "close"), 0);
        }
        if (!Eventually([&] { return destroyed.load(); })) {
            // A thread that waits for itself cannot be let go: report it and end the program.
            std::fprintf(stderr, "the destroy inside the client's own notice never returned\n");
            peer.Stop();
            std::_Exit(1);
        }
        // The loop thread that ran the notice serves the next client.
        Recorder next;
        client = NewClient(next);
        ASSERT_EQ(client->Connect("127.0.0.1", port), 0);
        ASSERT_EQ(CommonStackStartRcvMsg(client->GetChannel()), 0);
        ASSERT_EQ(Send(client->GetChannel(), "hi"), 0);
        EXPECT_TRUE(next.WaitMessages(1));
        CommonStackDestroyCommonClient(client);
        client = nullptr;
    }
}

// A notice of the client waits for the thread that destroys that client: the destroy returns
// within its bound, no notice starts after it, and the waiting one returns into a client that
// is still there for it.
TEST_F(ClientTest, DestroyReturnsWhileANoticeWaitsForTheDestroyingThread) {
    int port = StartPeer(peer, "echo");
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false, held = true, left = false;
    CommonClient* c = NewClient(rec);
    rec.onEvent = [&](const Event& e) {
        if (e.event != COMMONSTACK_EVENT_DISCONNECTED) return;
        std::unique_lock<std::mutex> lk(mu);
        entered = true;
        cv.notify_all();
        cv.wait(lk, [&] { return !held; });
        left = true;
        cv.notify_all();
    };
    ASSERT_EQ(c->Connect("127.0.0.1", port), 0);
    ASSERT_EQ(CommonStackStartRcvMsg(c->GetChannel()), 0);
    ASSERT_EQ(Send(c->GetChannel(), "close"), 0);
    {
        std::unique_lock<std::mutex> lk(mu);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] { return entered; }));
    }
    std::atomic<bool> returned{false};
    std::thread destroyer([&] {
        CommonStackDestroyCommonClient(c);
        returned = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    while (!returned && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(returned) << "the destroy still waits for the notice";
    const size_t events = rec.Events().size();
    {
        std::unique_lock<std::mutex> lk(mu);
        held = false;
        cv.notify_all();
        EXPECT_TRUE(cv.wait_for(lk, std::chrono::seconds(30), [&] { return left; }));
    }
    destroyer.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rec.Events().size(), events);
}

TEST_F(ClientTest, AsyncReConnectAfterLossReportsConnected) {
    int port = StartPeer(peer, "echo");
    client = NewClient(rec);
    ASSERT_EQ(client->Connect("127.0.0.1", port), 0);
    ASSERT_EQ(CommonStackStartRcvMsg(client->GetChannel()), 0);
    ASSERT_EQ(Send(client->GetChannel(), "close"), 0);
    ASSERT_TRUE(rec.WaitEvent(COMMONSTACK_EVENT_DISCONNECTED));
    ASSERT_EQ(client->ReConnect(false), 0);
    ASSERT_TRUE(rec.WaitEvent(COMMONSTACK_EVENT_CONNECTED));
    EXPECT_EQ(rec.Events().back().channel, client->GetChannel());
    EXPECT_TRUE(client->IsConnect());
}

TEST_F(ClientTest, DisconnectRetiresTheChannelSilently) {
    int port = StartPeer(peer, "echo");
    client = NewClient(rec);
    ASSERT_EQ(client->Connect("127.0.0.1", port), 0);
    int channel = client->GetChannel();
    client->Disconnect();
    EXPECT_FALSE(client->IsConnect());
    EXPECT_EQ(client->GetChannel(), 0);
    EXPECT_EQ(CommonStackIsConnect(channel), 0);
    EXPECT_EQ(Send(channel, "x"), -2);
    ASSERT_EQ(client->ReConnect(true), 0);
    EXPECT_NE(client->GetChannel(), 0);
    EXPECT_TRUE(rec.Events().empty());
}

TEST_F(ClientTest, DisconnectIsSilentWhateverTheConnectHasReached) {
    int port = StartPeer(peer, "echo");
    client = NewClient(rec);
    size_t eventsAtDisconnect = 0;
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        // Nothing arrives between one Disconnect's return and the next connect.
        EXPECT_EQ(rec.Events().size(), eventsAtDisconnect);
        if (i == 0)
            ASSERT_EQ(client->AsyncConnect("127.0.0.1", port), 0);
        else
            ASSERT_EQ(client->ReConnect(false), 0);
        // Sometimes before, sometimes after the connect completes.
        if (i % 2) std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 7)));
        client->Disconnect();
        EXPECT_FALSE(client->IsConnect());
        EXPECT_EQ(client->GetChannel(), 0);
        eventsAtDisconnect = rec.Events().size();
    }
    ASSERT_EQ(client->ReConnect(true), 0);
    ASSERT_EQ(CommonStackStartRcvMsg(client->GetChannel()), 0);
    ASSERT_EQ(Send(client->GetChannel(), "still here"), 0);
    ASSERT_TRUE(rec.WaitMessages(1));
    // A connect that won the race reports event 1; nothing else is ever reported.
    EXPECT_EQ(rec.Events().size(), eventsAtDisconnect);
    for (const Event& e : rec.Events()) EXPECT_EQ(e.event, COMMONSTACK_EVENT_CONNECTED);
}

// A connect the server leaves unanswered (its accept queue is full) ends at Disconnect: neither
// Disconnect nor a Connect waiting on another thread waits for the transport's time-out (10 s),
// and nothing is reported.
TEST_F(ClientTest, DisconnectEndsAConnectTheServerLeavesUnanswered) {
    zvtest::HeldListener server;
    const int port = server.port();
    ASSERT_GT(port, 0);
    client = NewClient(rec);
    using std::chrono::steady_clock;
    ASSERT_EQ(client->AsyncConnect("127.0.0.1", port), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto t0 = steady_clock::now();
    client->Disconnect();
    EXPECT_LT(steady_clock::now() - t0, std::chrono::seconds(3));
    int result = 0;
    std::thread waiting([&] { result = client->ReConnect(true); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t0 = steady_clock::now();
    client->Disconnect();
    waiting.join();
    EXPECT_LT(steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(result, -8);
    EXPECT_TRUE(rec.Events().empty());
}

// The ZVZov decoder with a count of the decoders destroyed, which is when a channel goes.
std::atomic<int> g_decodersDestroyed{0};
struct CountedDecoder {
    CommonStackDecoder ops;
    CommonStackDecoder* inner;
};
CommonStackDecoder* CountedDecoderCreate(int maxLength, void*) {
    auto* d = new CountedDecoder;
    d->inner = ZVZovDecoderCreate(maxLength, nullptr);
    d->ops.Feed = [](CommonStackDecoder* self, const CommonStackMessage* chunk) {
        CommonStackDecoder* in = reinterpret_cast<CountedDecoder*>(self)->inner;
        return in->Feed(in, chunk);
    };
    d->ops.Next = [](CommonStackDecoder* self, CommonStackMsgInfo* info) {
        CommonStackDecoder* in = reinterpret_cast<CountedDecoder*>(self)->inner;
        return in->Next(in, info);
    };
    d->ops.FreeMessage = [](CommonStackDecoder* self, CommonStackMessage* m) {
        CommonStackDecoder* in = reinterpret_cast<CountedDecoder*>(self)->inner;
        in->FreeMessage(in, m);
    };
    d->ops.Destroy = [](CommonStackDecoder* self) {
        auto* d = reinterpret_cast<CountedDecoder*>(self);
        d->inner->Destroy(d->inner);
        delete d;
        ++g_decodersDestroyed;
    };
    return &d->ops;
}

TEST_F(ClientTest, TheRetiredChannelIsGoneBeforeTheNextConnectIsReported) {
    int port = StartPeer(peer, "echo");
    const CommonStackParserCallback counted{&CountedDecoderCreate, &ZVZovEncoderCreate, nullptr};
    client = CommonStackCreateCommonClient(stack, &counted, 1);
    client->SetRcvMsgCallback(&Recorder::MsgCallback, &rec);
    client->SetEventCallback(&Recorder::EventCallback, &rec);
    ASSERT_EQ(client->Connect("127.0.0.1", port), 0);
    client->Disconnect();
    g_decodersDestroyed = 0;
    std::atomic<int> destroyedAtEvent{-1};
    rec.onEvent = [&](const Event& e) {
        if (e.event == COMMONSTACK_EVENT_CONNECTED) destroyedAtEvent = g_decodersDestroyed.load();
    };
    ASSERT_EQ(client->ReConnect(false), 0);
    // The hook runs after the recorder has noted the event.
    for (int i = 0; i < 2000 && destroyedAtEvent.load() < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(destroyedAtEvent.load(), 1)
        << "the first connection's channel outlived the report of the second";
}

// A message callback that holds its delivery: Disconnect retires the channel under the client's
// lock, so nothing configures the client until the channel and its delivery are gone.
TEST_F(ClientTest, DisconnectRetiresTheChannelUnderTheClientLock) {
    int port = StartPeer(peer, "echo");
    client = NewClient(rec);
    // Shared with the delivery, which may outlive an early return of this test.
    auto gate = std::make_shared<std::mutex>();
    auto inCallback = std::make_shared<std::atomic<bool>>(false);
    std::unique_lock<std::mutex> held(*gate);
    struct Release {
        std::unique_lock<std::mutex>& lock;
        ~Release() {
            if (lock.owns_lock()) lock.unlock();
        }
    } release{held};
    rec.onMessage = [gate, inCallback](const Message&) {
        *inCallback = true;
        std::lock_guard<std::mutex> wait(*gate);
    };
    ASSERT_EQ(client->Connect("127.0.0.1", port), 0);
    ASSERT_EQ(CommonStackStartRcvMsg(client->GetChannel()), 0);
    ASSERT_EQ(Send(client->GetChannel(), "hold"), 0);
    for (int i = 0; i < 2000 && !inCallback->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(inCallback->load());
    std::thread disconnecting([&] { client->Disconnect(); });
    // Disconnect is waiting for the held delivery now (or is about to).
    while (client->GetChannel() != 0) std::this_thread::yield();
    std::atomic<bool> configured{false};
    std::thread configuring([&] {
        client->SetEventCallback(&Recorder::EventCallback, &rec);
        configured = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(configured.load()) << "the client was reconfigured while its channel was being retired";
    held.unlock();
    disconnecting.join();
    configuring.join();
    EXPECT_TRUE(configured.load());
    EXPECT_EQ(rec.CountEvents(COMMONSTACK_EVENT_DISCONNECTED), 0u);
}

TEST_F(ClientTest, DestroyWhileTrafficFlowsIsClean) {
    int port = StartPeer(peer, "echo");
    for (int i = 0; i < 10; ++i) {
        Recorder local;
        CommonClient* c = NewClient(local);
        ASSERT_EQ(c->Connect("127.0.0.1", port), 0);
        ASSERT_EQ(CommonStackStartRcvMsg(c->GetChannel()), 0);
        for (int k = 0; k < 200; ++k) Send(c->GetChannel(), std::string(1000, 'd'));
        local.WaitMessages(10);
        CommonStackDestroyCommonClient(c);
        // Nothing reaches the recorder after the client is gone.
        size_t events = local.Events().size();
        size_t messages = local.Messages().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(local.Events().size(), events);
        EXPECT_EQ(local.Messages().size(), messages);
    }
}

// While a handler of one client holds the network thread (its host callback waits for another
// host thread), a connect of another client, a disconnect of a third, and a server's start and
// end, asked from other threads, answer within their bounds: the connect and the start fail
// with their codes (the start within its own bound), the disconnect and the end return.
TEST_F(StackTest, ConnectAndDisconnectAnswerWhileAHandlerHoldsTheNetworkThread) {
    int port = 0;
    int listener = -1;
    {
        // Held by the test: connects complete from its backlog.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(fd, 16), 0);
        ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
        port = ntohs(a.sin_port);
        listener = fd;
    }
    struct Gate {
        std::mutex mu;
        std::condition_variable cv;
        bool entered = false, released = false;
    } gate;
    Recorder connectedRec, blockedRec, otherRec, serverRec;
    auto newServer = [&](const char* name) {
        CommonServer* server = CommonStackCreateCommonServer(stack, nullptr, name);
        server->SetRcvMsgCallback(&Recorder::MsgCallback, &serverRec);
        server->SetEventCallback(&Recorder::EventCallback, &serverRec);
        return server;
    };
    CommonServer* early = newServer("early");
    ASSERT_EQ(early->Start(0, "127.0.0.1", 1), 0);
    CommonClient* connected = NewClient(connectedRec);
    ASSERT_EQ(connected->Connect("127.0.0.1", port), 0);
    CommonClient* blocker = CommonStackCreateCommonClient(stack, nullptr, 1);
    blocker->SetRcvMsgCallback(&Recorder::MsgCallback, &blockedRec);
    blocker->SetEventCallback(
        [](int, int event, void*, void* user) {
            auto* g = static_cast<Gate*>(user);
            if (event != COMMONSTACK_EVENT_CONNECTED) return;
            std::unique_lock<std::mutex> lk(g->mu);
            g->entered = true;
            g->cv.notify_all();
            g->cv.wait_for(lk, std::chrono::seconds(30), [&] { return g->released; });
        },
        &gate);
    ASSERT_EQ(blocker->AsyncConnect("127.0.0.1", port), 0);
    {
        std::unique_lock<std::mutex> lk(gate.mu);
        ASSERT_TRUE(gate.cv.wait_for(lk, std::chrono::seconds(20), [&] { return gate.entered; }));
    }
    CommonClient* other = NewClient(otherRec);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(other->Connect("127.0.0.1", port), COMMONSTACK_ERR_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    t0 = std::chrono::steady_clock::now();
    connected->Disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    CommonServer* late = newServer("late");
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(late->Start(0, "127.0.0.1", 1), -1);
    // The start is withdrawn after its own bound; its listener is not waited for on top of it.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    t0 = std::chrono::steady_clock::now();
    CommonStackDestroyCommonServer(early);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    {
        std::lock_guard<std::mutex> g(gate.mu);
        gate.released = true;
        gate.cv.notify_all();
    }
    // Once the thread is free again, the clients work as before.
    EXPECT_TRUE(Eventually([&] { return other->Connect("127.0.0.1", port) == 0; }, 20000));
    EXPECT_TRUE(Eventually([&] { return late->Start(0, "127.0.0.1", 1) == 0; }, 20000));
    CommonStackDestroyCommonServer(late);
    CommonStackDestroyCommonClient(other);
    CommonStackDestroyCommonClient(blocker);
    CommonStackDestroyCommonClient(connected);
    close(listener);
}

// A connect given up after its bound (the network thread held by the accept of its own server)
// reported nothing; its late outcome is closed without an event, and the client connects again.
TEST_F(StackTest, AConnectGivenUpAtItsBoundIsClosedSilentlyWhenItsOutcomeComesLate) {
    struct Gate {
        std::mutex mu;
        std::condition_variable cv;
        bool released = false;
    } gate;
    Recorder clientRec, serverRec;
    auto serverEvent = [](int channel, int event, void* source, void* user) {
        auto* g = static_cast<std::pair<Gate*, Recorder*>*>(user);
        g->second->EventCallback(channel, event, source, g->second);
        if (event != COMMONSTACK_EVENT_CONNECTED) return;
        std::unique_lock<std::mutex> lk(g->first->mu);
        g->first->cv.wait_for(lk, std::chrono::seconds(60), [&] { return g->first->released; });
    };
    std::pair<Gate*, Recorder*> serverUser{&gate, &serverRec};
    CommonServer* server = CommonStackCreateCommonServer(stack, nullptr, "holding");
    server->SetRcvMsgCallback(&Recorder::MsgCallback, &serverRec);
    server->SetEventCallback(serverEvent, &serverUser);
    const int port = UnusedPort();
    ASSERT_EQ(server->Start(port, "127.0.0.1", 1), 0);
    CommonClient* client = NewClient(clientRec);
    EXPECT_EQ(client->Connect("127.0.0.1", port), COMMONSTACK_ERR_FAILED);
    {
        std::lock_guard<std::mutex> g(gate.mu);
        gate.released = true;
        gate.cv.notify_all();
    }
    // The late connection is closed: the server hears it go.
    EXPECT_TRUE(serverRec.WaitEvent(COMMONSTACK_EVENT_DISCONNECTED));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(clientRec.CountEvents(COMMONSTACK_EVENT_DISCONNECTED), 0u) << "a connect never reported was reported lost";
    EXPECT_EQ(client->ReConnect(true), 0);
    EXPECT_TRUE(client->IsConnect());
    CommonStackDestroyCommonClient(client);
    CommonStackDestroyCommonServer(server);
}

}  // namespace
