// Channels over real sockets against the Python ZVZov peer: order, flow limits, overload drops,
// early data and the fate of pending sends.
#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "test_stack_fixture.h"

using namespace nwtest;

namespace {

class ChannelTest : public StackTest {
protected:
    // Connects a client to a peer started in `mode`; the channel is receiving unless told not to.
    int ConnectTo(const std::string& mode, const std::vector<std::string>& args = {}, bool receive = true) {
        port = StartPeer(peer, mode, args);
        EXPECT_GT(port, 0);
        client = NewClient(rec);
        EXPECT_EQ(client->Connect("127.0.0.1", port, nullptr, 0, 1), 0);
        int channel = client->GetChannel();
        EXPECT_NE(channel, 0);
        if (receive) {
            EXPECT_EQ(CommonStackStartRcvMsg(channel), 0);
        }
        return channel;
    }
    void TearDown() override {
        CommonStackDestroyCommonClient(client);
        peer.Stop();
        StackTest::TearDown();
    }

    zvtest::ChildProcess peer;
    Recorder rec;
    CommonClient* client = nullptr;
    int port = 0;
};

std::string Json(int i) {
    return "{\"CommandID\":101,\"SessionId\":" + std::to_string(i) + "}";
}

TEST_F(ChannelTest, TenThousandJsonMessagesComeBackInOrder) {
    int channel = ConnectTo("echo");
    const int count = 10000;
    for (int i = 0; i < count; ++i) {
        int r;
        // The flow limit is far away at this size, but a refused send is retried, never lost.
        while ((r = Send(channel, Json(i))) == -5) std::this_thread::yield();
        ASSERT_EQ(r, 0) << i;
    }
    ASSERT_TRUE(rec.WaitMessages(count, 60000));
    std::vector<Message> got = rec.Messages();
    ASSERT_EQ(got.size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(got[i].body, Json(i)) << i;
        EXPECT_EQ(got[i].kind, 1u);
        EXPECT_EQ(got[i].contentType, 3u);
        EXPECT_EQ(got[i].channel, channel);
    }
    EXPECT_NE(got[0].header.find("ZVZov: RESPONSE"), std::string::npos);
    EXPECT_NE(got[0].header.find("Content-Length: " + std::to_string(Json(0).size())), std::string::npos);
}

std::mutex g_doneLock;
std::vector<std::pair<intptr_t, int>> g_done;
void RecordDone(int, void* user, int status, void*) {
    std::lock_guard<std::mutex> guard(g_doneLock);
    g_done.emplace_back(reinterpret_cast<intptr_t>(user), status);
}

TEST_F(ChannelTest, StalledPeerHitsFlowLimitAndChannelStaysUsable) {
    int channel = ConnectTo("stall");
    g_done.clear();
    const std::string piece(64 * 1024, 'p');
    int accepted = 0;
    int refused = 0;
    testing::internal::CaptureStderr();
    // Nothing is read on the other side, so the queue must reach 6 MiB; 2000 pieces (125 MiB) is
    // far beyond any socket buffering.
    for (int i = 0; i < 2000 && refused == 0; ++i) {
        std::string body = std::to_string(accepted) + ":" + piece;
        int r = Send(channel, body, 0, 0, &RecordDone, reinterpret_cast<void*>(intptr_t(accepted)));
        if (r == 0)
            ++accepted;
        else if (r == -5)
            ++refused;
        else
            FAIL() << "send result " << r;
    }
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(refused, 1);
    // More than 6 MiB were queued before the refusal; the kernel holds some more.
    EXPECT_GT(int64_t(accepted) * int64_t(piece.size()), int64_t(0x600000));
    EXPECT_NE(err.find("flowout isSendComplete:0, Ticks:"), std::string::npos) << err;
    EXPECT_EQ(CommonStackIsConnect(channel), 1);

    // Let the peer read: it echoes every accepted piece, and the channel carries on. The echoes
    // come back as fast as the queue drains, and this side's receive limit is as large as the send
    // limit: when delivery falls behind (a slow, loaded machine), the oldest are reported dropped.
    // Each piece either arrives, in order, or is reported dropped; none is lost unreported.
    peer.WriteStdin("go\n");
    ASSERT_TRUE(rec.WaitFor(
        [&] {
            return rec.messages.size() + rec.CountEventsHeld(COMMONSTACK_EVENT_MESSAGE_DROPPED) >=
                   size_t(accepted);
        },
        60000));
    const size_t arrived = rec.Messages().size();
    ASSERT_EQ(Send(channel, "after"), 0);
    ASSERT_TRUE(rec.WaitMessages(arrived + 1, 20000));
    std::vector<Message> got = rec.Messages();
    EXPECT_EQ(got[arrived].body, "after");
    auto number = [](const std::string& body) { return std::stoi(body.substr(0, body.find(':'))); };
    std::vector<int> seen;
    for (size_t i = 0; i < arrived; ++i) {
        seen.push_back(number(got[i].body));
        if (i > 0) {
            ASSERT_LT(seen[i - 1], seen[i]) << "out of order";
        }
    }
    for (const Event& e : rec.Events())
        if (e.event == COMMONSTACK_EVENT_MESSAGE_DROPPED) seen.push_back(number(e.dropped));
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), size_t(accepted));
    for (int i = 0; i < accepted; ++i) ASSERT_EQ(seen[size_t(i)], i);
    std::lock_guard<std::mutex> guard(g_doneLock);
    ASSERT_EQ(g_done.size(), size_t(accepted));
    for (int i = 0; i < accepted; ++i) EXPECT_EQ(g_done[i], std::make_pair(intptr_t(i), 0));
}

// Sends without a done callback may leave from the sending thread itself; those with one are
// reported from the loop thread. Both kinds, mixed on one channel by two threads, keep each
// thread's order.
std::mutex g_doneThreadLock;
std::vector<std::thread::id> g_doneThreads;
void RecordDoneThread(int channel, void* user, int status, void* user2) {
    RecordDone(channel, user, status, user2);
    std::lock_guard<std::mutex> guard(g_doneThreadLock);
    g_doneThreads.push_back(std::this_thread::get_id());
}

TEST_F(ChannelTest, SendsWithAndWithoutDoneCallbacksKeepEachThreadsOrder) {
    int channel = ConnectTo("echo");
    g_done.clear();
    g_doneThreads.clear();
    const int perThread = 400;
    std::thread::id senders[2];
    std::atomic<int> withDone{0};
    auto sendAll = [&](int t) {
        senders[t] = std::this_thread::get_id();
        for (int i = 0; i < perThread; ++i) {
            const std::string body =
                std::to_string(t) + ":" + std::to_string(i) + std::string(i % 7 * 300, 'x');
            const bool done = i % 3 == 0;
            int r;
            while ((r = Send(channel, body, 0, 3, done ? &RecordDoneThread : nullptr,
                             reinterpret_cast<void*>(intptr_t(t * perThread + i)))) == -5)
                std::this_thread::yield();
            ASSERT_EQ(r, 0);
            withDone += done;
        }
    };
    std::thread a(sendAll, 0), b(sendAll, 1);
    a.join();
    b.join();
    ASSERT_TRUE(rec.WaitMessages(2 * perThread, 60000));
    int next[2] = {0, 0};
    for (const Message& m : rec.Messages()) {
        const int t = m.body[0] - '0';
        ASSERT_TRUE(t == 0 || t == 1) << m.body.substr(0, 16);
        ASSERT_EQ(m.body.substr(
                      2, m.body.find('x') == std::string::npos ? std::string::npos : m.body.find('x') - 2),
                  std::to_string(next[t]));
        ++next[t];
    }
    // Done callbacks come from the loop thread, not through the recorder: poll, with a bound.
    auto doneCount = [] {
        std::lock_guard<std::mutex> guard(g_doneLock);
        return int(g_done.size());
    };
    for (int waited = 0; doneCount() < withDone.load() && waited < 20000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(doneCount(), withDone.load());
    std::lock_guard<std::mutex> guard(g_doneThreadLock);
    for (std::thread::id id : g_doneThreads) {
        EXPECT_NE(id, senders[0]);
        EXPECT_NE(id, senders[1]);
    }
    std::lock_guard<std::mutex> doneGuard(g_doneLock);
    std::set<intptr_t> seen;
    for (auto& [user, status] : g_done) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(seen.insert(user).second) << "reported twice: " << user;
    }
}

TEST_F(ChannelTest, ShutdownReportsEveryPendingSendOnceAndRefusesMore) {
    int channel = ConnectTo("stall");
    g_done.clear();
    const std::string piece(256 * 1024, 'q');
    // Up to the flow limit: the kernel's buffers on loopback can take several MiB, the queue
    // behind them holds 6 MiB more, so some pieces are surely still pending at the shutdown.
    int accepted = 0;
    int r = 0;
    testing::internal::CaptureStderr();  // the refusal's "flowout" line
    while (r == 0 && accepted < 2000) {
        r = Send(channel, piece, 0, 0, &RecordDone, reinterpret_cast<void*>(intptr_t(accepted)));
        if (r == 0) ++accepted;
    }
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, -5);
    EXPECT_EQ(CommonStackShutdownChannel(channel), 0);
    EXPECT_EQ(Send(channel, piece), -2);
    ASSERT_TRUE(rec.WaitEvent(COMMONSTACK_EVENT_DISCONNECTED));
    std::lock_guard<std::mutex> guard(g_doneLock);
    // Pieces the kernel took complete with 0; the rest fail with -2; none is reported twice.
    std::vector<int> seen(accepted, 0);
    int failed = 0;
    for (auto& [piece_, status] : g_done) {
        ASSERT_LT(piece_, accepted);
        ++seen[piece_];
        EXPECT_TRUE(status == 0 || status == -2) << status;
        failed += status == -2;
    }
    for (int i = 0; i < accepted; ++i) EXPECT_EQ(seen[i], 1) << i;
    EXPECT_GT(failed, 0);
}

TEST_F(ChannelTest, LatchedCallbackDropsOldestMessagesInOrder) {
    // 40 messages of 256 KiB: 10 MiB, while the first delivery is held. The latch outlives the
    // test body (the last delivery may still be in its callback when the body ends) and opens on
    // every way out of it.
    struct Latch {
        std::mutex lock;
        std::condition_variable cond;
        bool released = false;
        void Open() {
            {
                std::lock_guard<std::mutex> guard(lock);
                released = true;
            }
            cond.notify_all();
        }
    };
    auto latch = std::make_shared<Latch>();
    struct OpenAtExit {
        std::shared_ptr<Latch> latch;
        ~OpenAtExit() { latch->Open(); }
    } openAtExit{latch};
    rec.onMessage = [latch](const Message&) {
        std::unique_lock<std::mutex> guard(latch->lock);
        latch->cond.wait(guard, [&] { return latch->released; });
    };
    int channel = ConnectTo("flood", {"40", "262144"});
    ASSERT_TRUE(rec.WaitEvent(COMMONSTACK_EVENT_MESSAGE_DROPPED));
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line, 20000));
    ASSERT_EQ(line, "sent");
    // Every byte reached the channel once the count of seen messages reaches 40.
    auto seen = [&] { return rec.CountEventsHeld(COMMONSTACK_EVENT_MESSAGE_DROPPED) + rec.messages.size(); };
    latch->Open();
    ASSERT_TRUE(rec.WaitFor([&] { return seen() == 40; }, 30000));

    std::vector<int> dropped, delivered;
    for (const Event& e : rec.Events()) {
        if (e.event == COMMONSTACK_EVENT_MESSAGE_DROPPED) {
            EXPECT_EQ(e.channel, channel);
            dropped.push_back(std::stoi(e.dropped.substr(0, 8)));
        }
    }
    for (const Message& m : rec.Messages()) delivered.push_back(std::stoi(m.body.substr(0, 8)));
    ASSERT_FALSE(dropped.empty());
    EXPECT_TRUE(std::is_sorted(dropped.begin(), dropped.end()));
    EXPECT_TRUE(std::is_sorted(delivered.begin(), delivered.end()));
    std::vector<int> all = dropped;
    all.insert(all.end(), delivered.begin(), delivered.end());
    std::sort(all.begin(), all.end());
    for (int i = 0; i < 40; ++i) ASSERT_EQ(all[i], i);
    // Drops stop below 1 MiB: the newest messages survive.
    EXPECT_EQ(delivered.back(), 39);
    EXPECT_EQ(CommonStackIsConnect(channel), 1);
}

TEST_F(ChannelTest, DataBeforeStartRcvMsgIsKeptAndDelivered) {
    int channel = ConnectTo("greet", {}, false);
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line, 20000));
    ASSERT_EQ(line, "greeted");
    // Give the loop thread time to read the greeting before delivery is bound.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(CommonStackIsConnect(channel), 1);
    ASSERT_EQ(CommonStackStartRcvMsg(channel), 0);
    ASSERT_TRUE(rec.WaitMessages(1));
    EXPECT_EQ(rec.Messages()[0].body, "hello");
    EXPECT_EQ(rec.Messages()[0].kind, 0u);
    EXPECT_EQ(rec.Messages()[0].contentType, 1u);
    // A second bind is refused and changes nothing.
    EXPECT_EQ(CommonStackStartRcvMsg(channel), -8);
    ASSERT_EQ(Send(channel, "ping"), 0);
    ASSERT_TRUE(rec.WaitMessages(2));
    EXPECT_EQ(rec.Messages()[1].body, "ping");
    EXPECT_EQ(rec.CountEvents(COMMONSTACK_EVENT_DISCONNECTED), 0u);
}

TEST_F(ChannelTest, MalformedFrameClosesTheChannel) {
    port = StartPeer(peer, "garbage");
    client = NewClient(rec);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Asynchronous: the link may already be gone when a synchronous connect would look.
    int r = client->AsyncConnect("127.0.0.1", port);
    bool closed = rec.WaitEvent(COMMONSTACK_EVENT_DISCONNECTED);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(r, 0);
    ASSERT_TRUE(closed);
    int channel = rec.Events().front().channel;
    EXPECT_EQ(rec.Events().front().event, COMMONSTACK_EVENT_CONNECTED);
    // A diagnostic of the library, in the ANSI code page, never on the host's standard output.
    EXPECT_NE(err.find(zvtest::Gbk("连接 " + std::to_string(channel) + " 操作异常 协议解析失败")),
              std::string::npos)
        << err;
    EXPECT_EQ(out, "");
    EXPECT_TRUE(rec.Messages().empty());
    EXPECT_EQ(CommonStackIsConnect(channel), 0);
    EXPECT_EQ(Send(channel, "x"), -2);
}

TEST_F(ChannelTest, CallbackThatShutsItsChannelDownGetsNoMore) {
    std::atomic<int> calls{0};
    int channelSeen = 0;
    rec.onMessage = [&](const Message& m) {
        if (calls++ == 0) {
            channelSeen = m.channel;
            EXPECT_EQ(CommonStackShutdownChannel(m.channel), 0);
        }
    };
    int channel = ConnectTo("flood", {"50", "100"});
    ASSERT_TRUE(rec.WaitEvent(COMMONSTACK_EVENT_DISCONNECTED));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(channelSeen, channel);
    EXPECT_EQ(rec.Events().back().channel, 0);
}

// A message callback may wait for the very thread that shuts its channel down (a host's lock):
// the shutdown waits for it only within its bound, the callback then returns safely, and the
// message queued behind it is not delivered.
TEST_F(ChannelTest, ShutdownDoesNotWaitWithoutBoundForACallbackThatWaitsForIt) {
    struct HostLock {
        std::mutex lock;
        std::condition_variable cond;
        bool held = true;
        bool entered = false;
        bool left = false;
        bool shutDown = false;
    };
    auto h = std::make_shared<HostLock>();
    rec.onMessage = [h](const Message&) {
        std::unique_lock<std::mutex> guard(h->lock);
        h->entered = true;
        h->cond.notify_all();
        h->cond.wait(guard, [&] { return !h->held; });
        h->left = true;
        h->cond.notify_all();
    };
    int channel = ConnectTo("echo");
    std::thread host([&] {
        {
            std::unique_lock<std::mutex> guard(h->lock);
            if (!h->cond.wait_for(guard, std::chrono::seconds(20), [&] { return h->entered; })) return;
        }
        CommonStackShutdownChannel(channel);
        std::lock_guard<std::mutex> guard(h->lock);
        h->shutDown = true;
        h->held = false;
        h->cond.notify_all();
    });
    ASSERT_EQ(Send(channel, "first"), 0);
    ASSERT_EQ(Send(channel, "second"), 0);
    {
        std::unique_lock<std::mutex> guard(h->lock);
        h->cond.wait_for(guard, std::chrono::seconds(20), [&] { return h->shutDown; });
        EXPECT_TRUE(h->entered);
        EXPECT_TRUE(h->shutDown) << "the shutdown still waits for the callback";
        // Let the callback go either way, so that a stuck shutdown comes back.
        h->held = false;
        h->cond.notify_all();
        EXPECT_TRUE(h->cond.wait_for(guard, std::chrono::seconds(30), [&] { return h->left; }));
    }
    host.join();
    // The second echo was read before the shutdown or never: it is not delivered either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<Message> got = rec.Messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "first");
    EXPECT_EQ(Send(channel, "late"), -2);
}

TEST_F(ChannelTest, AddressRecordAndUserData) {
    int channel = ConnectTo("echo");
    CommonStackAddress a;
    ASSERT_EQ(CommonStackGetAddress(channel, &a), 0);
    EXPECT_STREQ(a.peerIp, "127.0.0.1");
    EXPECT_EQ(a.peerPort, port);
    EXPECT_STREQ(a.localIp, "127.0.0.1");
    EXPECT_GT(a.localPort, 0);
    int marker = 0;
    EXPECT_EQ(CommonStackGetUserData(channel), nullptr);
    EXPECT_EQ(CommonStackSetUserData(channel, &marker), 0);
    EXPECT_EQ(CommonStackGetUserData(channel), &marker);
}

}  // namespace
