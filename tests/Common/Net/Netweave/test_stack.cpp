// The C API around channel handles: handle values and their retirement, answers for unknown
// handles, object creation arguments and the lifetime of a stack.
#include "ZVZovCodec.h"
#include "test_stack_fixture.h"

using namespace nwtest;

namespace {

using StackApiTest = StackTest;

// Every export answers an unknown handle without touching anything.
void ExpectRefused(int channel) {
    SCOPED_TRACE(channel);
    CommonStackAddress a;
    EXPECT_EQ(CommonStackIsConnect(channel), 0);
    EXPECT_EQ(Send(channel, "x"), -2);
    EXPECT_EQ(CommonStackStartRcvMsg(channel), -2);
    EXPECT_EQ(CommonStackGetAddress(channel, &a), -2);
    EXPECT_EQ(CommonStackGetUserData(channel), nullptr);
    EXPECT_EQ(CommonStackSetUserData(channel, &a), -2);
    EXPECT_EQ(CommonStackShutdownChannel(channel), 0);
}

TEST_F(StackApiTest, UnknownHandlesAreRefused) {
    // 32769 names slot 1 with its first generation, before any channel exists.
    for (int channel : {0, 32769, 1, 3000, 3001, 32767, -1, 0x7fffffff, int(0x80000001u)})
        ExpectRefused(channel);
}

TEST_F(StackApiTest, SlotOneHandlesAdvanceAndTheStaleOneIsRefused) {
    zvtest::ChildProcess peer;
    int port = StartPeer(peer, "echo");
    ASSERT_GT(port, 0);
    Recorder rec;
    CommonClient* client = NewClient(rec);
    ASSERT_EQ(client->Connect("127.0.0.1", port, nullptr, 0, 1), 0);
    const int first = client->GetChannel();
    EXPECT_EQ(first, 32769);
    EXPECT_EQ(CommonStackShutdownChannel(first), 0);
    ExpectRefused(first);
    // The close arrives with channel 0: the handle was retired first.
    ASSERT_TRUE(rec.WaitEvent(COMMONSTACK_EVENT_DISCONNECTED));
    EXPECT_EQ(rec.Events().back().channel, 0);

    ASSERT_EQ(client->ReConnect(true), 0);
    const int second = client->GetChannel();
    EXPECT_EQ(second, 65537);
    ExpectRefused(first);
    // Refusing the stale handle left the new channel alone.
    EXPECT_EQ(CommonStackIsConnect(second), 1);
    ASSERT_EQ(CommonStackStartRcvMsg(second), 0);
    ASSERT_EQ(Send(second, "{}"), 0);
    ASSERT_TRUE(rec.WaitMessages(1));
    CommonStackDestroyCommonClient(client);
}

CommonStackDecoder* NoDecoder(int, void*) { return nullptr; }

TEST_F(StackApiTest, ObjectsNeedAStackAndBothFactories) {
    CommonStackParserCallback sip;
    ASSERT_EQ(CommonStackGetParserCallback("sip", &sip), 0);
    CommonStackParserCallback halfTriple{nullptr, ZVZovEncoderCreate, nullptr};
    CommonStackParserCallback noEncoder{ZVZovDecoderCreate, nullptr, nullptr};
    EXPECT_EQ(CommonStackCreateCommonClient(nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(CommonStackCreateCommonServer(nullptr, nullptr, "srv"), nullptr);
    for (const CommonStackParserCallback* triple : {&sip, &halfTriple, &noEncoder}) {
        EXPECT_EQ(CommonStackCreateCommonClient(stack, triple, 1), nullptr);
        EXPECT_EQ(CommonStackCreateCommonServer(stack, triple, "srv"), nullptr);
    }
    CommonStackParserCallback zvsmp;
    ASSERT_EQ(CommonStackGetParserCallback("ZVSMP", &zvsmp), 0);
    CommonClient* client = CommonStackCreateCommonClient(stack, &zvsmp);
    EXPECT_NE(client, nullptr);
    CommonStackDestroyCommonClient(client);
    // Null objects are ignored.
    CommonStackDestroyCommonClient(nullptr);
    CommonStackDestroyCommonServer(nullptr);
    CommonStackUninit(nullptr);
    // A factory that yields nothing: the channel connects but can neither decode nor send.
    zvtest::ChildProcess peer;
    int port = StartPeer(peer, "greet");
    CommonStackParserCallback broken{NoDecoder, [](int, void*) -> CommonStackEncoder* { return nullptr; },
                                     nullptr};
    Recorder rec;
    CommonClient* c = CommonStackCreateCommonClient(stack, &broken);
    c->SetRcvMsgCallback(&Recorder::MsgCallback, &rec);
    c->SetEventCallback(&Recorder::EventCallback, &rec);
    rec.onEvent = [](const Event& e) {
        if (e.event == COMMONSTACK_EVENT_CONNECTED) {
            EXPECT_EQ(Send(e.channel, "x"), -4);
        }
    };
    ASSERT_EQ(c->AsyncConnect("127.0.0.1", port), 0);
    ASSERT_TRUE(rec.WaitEvent(COMMONSTACK_EVENT_DISCONNECTED));
    EXPECT_EQ(rec.Events().front().event, COMMONSTACK_EVENT_CONNECTED);
    EXPECT_TRUE(rec.Messages().empty());
    CommonStackDestroyCommonClient(c);
}

TEST(StackLifetime, ChannelsAndServersKeepTheirStackAlive) {
    CommonStackHandle stack = CommonStackInit(1, 1 << 20);
    ASSERT_NE(stack, nullptr);
    Recorder serverRec;
    CommonServer* server = CommonStackCreateCommonServer(stack, nullptr, "srv");
    ASSERT_NE(server, nullptr);
    EXPECT_STREQ(server->GetName(), "srv");
    serverRec.onEvent = [](const Event& e) {
        if (e.event == COMMONSTACK_EVENT_CONNECTED)
            CommonStackStartRcvMsg(e.channel);
    };
    serverRec.onMessage = [](const Message& m) { Send(m.channel, m.body, 1); };
    server->SetRcvMsgCallback(&Recorder::MsgCallback, &serverRec);
    server->SetEventCallback(&Recorder::EventCallback, &serverRec);
    int port = UnusedPort();
    ASSERT_EQ(server->Start(port, "127.0.0.1", 1), 0);

    // The caller's reference goes first; the server's and its channels' keep the pool working.
    CommonStackUninit(stack);
    zvtest::ProcessResult r =
        zvtest::RunProcess({zvtest::Python(), PeerScript(), "client", std::to_string(port), "200"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok 200\n");
    ASSERT_TRUE(serverRec.WaitEvent(COMMONSTACK_EVENT_DISCONNECTED));
    CommonStackDestroyCommonServer(server);
}

}  // namespace

namespace {

// A host that connects, closes and returns from main leaves no thread of the stack behind: its
// exit handlers (and the leak checker's thread scan under the address sanitizer) meet no thread
// of it.
TEST(StackExit, NoThreadOfTheStackOutlivesMain) {
    zvtest::ChildProcess child;
    ASSERT_TRUE(child.Start({NETWEAVE_EXIT_CHILD}));
    std::string line, last;
    while (child.ReadLine(line, 20000)) last = line;
    EXPECT_EQ(last, "extra threads 0");
    EXPECT_EQ(child.Wait(20000), 0);
}

}  // namespace
