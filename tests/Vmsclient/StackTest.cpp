// The session stack's link states and reconnects, the keep-alive schedule and the push handlers,
// with a fake link and messages fed straight to the dispatcher.
#include "BMSSessionStack.h"
#include "NoticeRunner.h"
#include "BMSSessionStackList.h"
#include "ExportFrame.h"
#include "VmsTestSupport.h"
#include "sessions/DataVersionTable.h"
#include "sessions/SessionQueueMgt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using vmstest::FakeTransport;
using vmstest::Gbk;
using vmstest::LogText;

struct Recorded {
    std::mutex mu;
    std::vector<std::string> events;  // "net:<event>", "srv:<event>:<param>", "sync:<text>"
    void Add(std::string e) {
        std::lock_guard<std::mutex> g(mu);
        events.push_back(std::move(e));
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> g(mu);
        return std::exchange(events, {});
    }
};

void OnNet(void*, int event, void* user) { static_cast<Recorded*>(user)->Add("net:" + std::to_string(event)); }
void OnSrv(void*, int event, const char* param, void* user) {
    static_cast<Recorded*>(user)->Add("srv:" + std::to_string(event) + ":" + (param ? param : "null"));
}
void OnSync(const char* text, void* user) { static_cast<Recorded*>(user)->Add(std::string("sync:") + text); }

class StackTest : public ::testing::Test {
protected:
    void SetUp() override {
        vmstest::OpenTestLog();
        CBMSSessionStack::SetReleasePauseMs(0);
        m_stack = new CBMSSessionStack;
        m_stack->SetLoginValues(70000, "127.0.0.1", "u", "p", 0);
        m_stack->AttachTransport(&m_link);
    }
    void TearDown() override {
        GetPushCallbacks().netEvent = {nullptr, nullptr};
        GetPushCallbacks().srvEvent = {nullptr, nullptr};
        GetPushCallbacks().syncEvent = {nullptr, nullptr};
        m_stack->Release();
    }
    void Deliver(const std::string& text) { m_stack->OnReceive(text.data(), int(text.size())); }

    FakeTransport m_link;
    CBMSSessionStack* m_stack = nullptr;
    Recorded m_rec;
};

TEST_F(StackTest, LostLinkIsReconnectedWithOrWithoutANetEventCallback) {
    EXPECT_EQ(m_stack->GetPort(), 4464);  // kept as an unsigned 16-bit value
    for (bool withCallback : {false, true}) {
        GetPushCallbacks().netEvent = {withCallback ? OnNet : nullptr, &m_rec};
        m_link.SetConnected(false);
        m_stack->OnLinkEvent(2);
        EXPECT_EQ(m_stack->GetState(), CBMSSessionStack::STATE_LINK_LOST);
        // A second loss report and other events change nothing.
        m_stack->OnLinkEvent(2);
        m_stack->OnLinkEvent(1);
        m_link.SetReconnectResult(0);
        m_stack->Reconnect();
        EXPECT_EQ(m_stack->GetState(), CBMSSessionStack::STATE_CONNECTED);
        std::vector<std::string> want;
        if (withCallback) want = {"net:1", "net:0"};
        EXPECT_EQ(m_rec.Take(), want) << withCallback;
    }
    EXPECT_NE(LogText().find(Gbk("与服务器断开连接,IP[127.0.0.1],端口[4464]")), std::string::npos);
    EXPECT_NE(LogText().find(Gbk("与服务器重连成功,IP[127.0.0.1],端口[4464]")), std::string::npos);
}

TEST_F(StackTest, FailedReconnectsAreCountedAndAFailedStartGoesBackToLinkLost) {
    GetPushCallbacks().netEvent = {OnNet, &m_rec};
    m_stack->Reconnect();  // connected: nothing to do
    EXPECT_EQ(m_stack->GetReconnectFailures(), 0);
    m_stack->OnLinkEvent(2);
    m_link.SetReconnectResult(-8);
    for (int i = 0; i < 10; ++i) m_stack->Reconnect();
    EXPECT_EQ(m_stack->GetReconnectFailures(), 10);
    EXPECT_NE(LogText().find(Gbk("第[10]次重连失败")), std::string::npos);
    EXPECT_EQ(m_stack->GetState(), CBMSSessionStack::STATE_LINK_LOST);

    // Connected, but nothing would be received: no event 0, and the next round tries again.
    m_link.SetReconnectResult(0, -8);
    m_stack->Reconnect();
    EXPECT_EQ(m_stack->GetReconnectFailures(), 0);
    EXPECT_EQ(m_stack->GetState(), CBMSSessionStack::STATE_LINK_LOST);
    m_link.SetReconnectResult(0, 0);
    m_stack->Reconnect();
    EXPECT_EQ(m_stack->GetState(), CBMSSessionStack::STATE_CONNECTED);
    EXPECT_EQ(m_rec.Take(), (std::vector<std::string>{"net:1", "net:0"}));
}

TEST_F(StackTest, ReplyDuringLinkLossIsDroppedAndItsWaiterTimesOut) {
    vmstest::CEchoSession s(m_stack, 4, 300);
    int result = -1;
    std::thread caller([&] { result = s.Send(m_stack, true); });
    ASSERT_FALSE(m_link.Pop().empty());
    m_stack->OnLinkEvent(2);
    Deliver("{\"SessionId\":" + std::to_string(s.GetSessionId()) +
            ",\"CommandID\":7002,\"Message\":{\"iOperResult\":0,\"iValue\":8}}");
    caller.join();
    EXPECT_EQ(result, 10006);
    EXPECT_EQ(s.out(), -1);
}

TEST_F(StackTest, LogoutEndsTheRequestsWaitingOnTheLogin) {
    m_stack->AddRef();  // the list's reference, released by the logout
    GetSessionStackList()->Add(m_stack);
    vmstest::CEchoSession waiting(m_stack, 4, 60000);
    int result = -1;
    std::thread caller([&] { result = waiting.Send(m_stack, true); });
    ASSERT_FALSE(m_link.Pop().empty());
    EXPECT_EQ(GetSessionStackList()->Logout(m_stack), 0);
    caller.join();  // at once, not after the minute
    EXPECT_EQ(result, 10006);
    // One that was still on its way when the login ended does not wait either.
    vmstest::CEchoSession late(m_stack, 5, 60000);
    EXPECT_EQ(late.Send(m_stack, true), 10006);
}

// A keep-alive reconnect that completes after the login's logout has begun raises no
// "reconnected" event, nor a push after it: the host heard its logout return.
TEST_F(StackTest, NoNoticeOfALoginComesAfterItsLogoutBegan) {
    GetPushCallbacks().netEvent = {OnNet, &m_rec};
    GetPushCallbacks().srvEvent = {OnSrv, &m_rec};
    m_stack->OnLinkEvent(2);
    EXPECT_EQ(m_rec.Take(), (std::vector<std::string>{"net:1"}));
    m_stack->AddRef();  // the list's reference, released by the logout
    GetSessionStackList()->Add(m_stack);
    ASSERT_EQ(GetSessionStackList()->Logout(m_stack), 0);
    m_link.SetReconnectResult(0, 0);
    m_stack->Reconnect();
    Deliver("{\"SessionId\":0,\"CommandID\":906,\"Message\":{\"iNoticeType\":0}}");
    EXPECT_TRUE(m_rec.Take().empty());
}

// The platform's pushes wait for a host that is slow in its callback up to the queue's cap; past
// it they are dropped, while a link notice still joins.
TEST(NoticeQueue, PushesBeyondTheCapAreDroppedAndLinkNoticesStillJoin) {
    NoticeRunner::Start();
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    ASSERT_TRUE(NoticeRunner::Post([&] {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait_for(lk, std::chrono::seconds(10), [&] { return release; });
    }));
    const size_t push = 256 * 1024;
    size_t queued = 0;
    while (NoticeRunner::Post([] {}, push) && queued < 2 * NoticeRunner::kMaxQueuedBytes) queued += push;
    EXPECT_LE(queued, NoticeRunner::kMaxQueuedBytes);
    EXPECT_GE(queued + push, NoticeRunner::kMaxQueuedBytes);
    EXPECT_TRUE(NoticeRunner::Post([] {}));
    {
        std::lock_guard<std::mutex> g(mu);
        release = true;
    }
    cv.notify_all();
    NoticeRunner::Stop(5000);
}

TEST_F(StackTest, HeartbeatIsTheFixedTextAndWaitsForNothing) {
    m_stack->SendHeartbeat();
    EXPECT_EQ(m_link.Pop(),
              "{\"SessionId\":0,\"DstPlatformID\":0,\"Message\":{},\"CommandID\":0,\"DstID\":0,"
              "\"SrcPlatformID\":0,\"SysID\":0}");
    EXPECT_EQ(m_stack->GetSessionQueue()->Count(), 0u);
}

// Each push with what it must raise, in order; nothing else may be raised.
TEST_F(StackTest, PushTableRaisesExactlyTheSpecifiedCallbacks) {
    DataVersionTable& table = DataVersionTable::Instance();
    table.Reset();
    table.SetGroup1(0, {11, 100});
    table.SetGroup1(1, {12, 200});
    GetPushCallbacks().srvEvent = {OnSrv, &m_rec};
    GetPushCallbacks().syncEvent = {OnSync, &m_rec};
    auto push = [](int command, const std::string& message) {
        return "{\"SessionId\":0,\"CommandID\":" + std::to_string(command) + ",\"Message\":" + message + "}";
    };
    auto versions = [](const std::string& items) { return "{\"stDataVersion\":[" + items + "]}"; };
    std::string longList;  // 22 slots of type 99, then a group 1 change that does not fit
    for (int i = 0; i < 22; ++i) longList += "{\"iDataTypeVersion\":99,\"iDataVersion\":1},";
    longList += "{\"iDataTypeVersion\":11,\"iDataVersion\":555}";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"904 type 11 changed, 12 equal", push(904, versions("{\"iDataTypeVersion\":11,\"iDataVersion\":101},"
                                                             "{\"iDataTypeVersion\":12,\"iDataVersion\":200}")),
         {"srv:10:null"}},
        {"904 same versions again", push(904, versions("{\"iDataTypeVersion\":11,\"iDataVersion\":101},"
                                                       "{\"iDataTypeVersion\":12,\"iDataVersion\":200}")),
         {}},
        {"904 type 0 version 7", push(904, versions("{\"iDataTypeVersion\":0,\"iDataVersion\":7}")),
         {"srv:0:null", "srv:5:null"}},
        {"904 empty array", push(904, versions("")), {"srv:0:null", "srv:5:null"}},  // unused slots are {0,0}
        {"904 empty array again", push(904, versions("")), {}},
        {"904 cut to 22 slots", push(904, versions(longList)), {}},
        {"904 without Message", "{\"SessionId\":0,\"CommandID\":904}", {}},
        {"906 type 0", push(906, "{\"iNoticeType\":0}"), {"srv:1:null"}},
        {"906 type 1", push(906, "{\"iNoticeType\":1,\"iDataLen\":16,\"szData\":\"AAAABBBBCCCCDDDD\"}"),
         {"srv:2:1094795585_#_1111638594_1128481603_1145324612"}},
        {"906 type 1 short data", push(906, "{\"iNoticeType\":1,\"iDataLen\":16,\"szData\":\"AAAA\"}"), {}},
        {"906 type 1 short length", push(906, "{\"iNoticeType\":1,\"iDataLen\":8,\"szData\":\"AAAABBBBCCCCDDDD\"}"),
         {}},
        {"906 type 2", push(906, "{\"iNoticeType\":2}"), {"srv:4:null"}},
        {"906 type 3", push(906, "{\"iNoticeType\":3}"), {"srv:3:null"}},
        {"906 type 4", push(906, "{\"iNoticeType\":4}"), {"srv:6:null"}},
        {"906 type 5", push(906, "{\"iNoticeType\":5}"), {"srv:14:null"}},
        {"906 type 6", push(906, "{\"iNoticeType\":6}"), {}},
        {"906 type 7", push(906, "{\"iNoticeType\":7}"), {"srv:7:null"}},
        {"906 type 8", push(906, "{\"iNoticeType\":8}"), {"srv:9:null"}},
        {"906 no type", push(906, "{}"), {"srv:1:null"}},
        {"1047", push(1047, "{\"szJson\":{\"szCmdName\":\"Old\",\"a\":1}}"),
         {"srv:11:{\n\t\"szCmdName\":\t\"Old\",\n\t\"a\":\t1,\n\t\"szCmdName\":\t\"IncrementUpdate\"\n}"}},
        {"1047 without szJson", push(1047, "{}"), {}},
        {"1048", push(1048, "{\"x\":2}"), {"srv:13:{\n\t\"x\":\t2\n}"}},
        {"1056", push(1056, "{\"szJson\":\"{\\\"k\\\":1}\"}"), {"srv:12:{\"k\":1}"}},
        {"1056 szJson not text", push(1056, "{\"szJson\":5}"), {}},
        {"808", push(808, "{\"stDateTime\":{\"iYear\":2017,\"iMonth\":1,\"iDay\":13,\"iHour\":7,\"iMinute\":5,"
                          "\"iSecond\":9,\"iMilliSecond\":3}}"),
         {"sync:2017-1-13 7:5:9"}},
        {"808 missing fields", push(808, "{\"stDateTime\":{\"iYear\":2020}}"), {"sync:2020-0-0 0:0:0"}},
        {"753", push(753, "{}"), {}},
        {"unknown 4711", push(4711, "{\"szPassword\":\"secret\"}"), {}},
        {"not JSON", "{\"SessionId\":0,", {}},
    };
    for (const Case& c : cases) {
        Deliver(c.text);
        EXPECT_EQ(m_rec.Take(), c.want) << c.what;
    }
    EXPECT_EQ(table.Get(1, 0).version, 101);
    EXPECT_EQ(table.Get(1, 1).version, 200);
    std::string log = LogText();
    EXPECT_NE(log.find(Gbk("服务消息推送,没有找到相关命令") + "{\"SessionId\":0,\"CommandID\":4711"), std::string::npos);
    EXPECT_EQ(log.find(Gbk("服务消息推送,没有找到相关命令") + "{\"SessionId\":0,\"CommandID\":753"), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);

    // Without registrations the same pushes raise nothing.
    GetPushCallbacks().srvEvent = {nullptr, &m_rec};
    GetPushCallbacks().syncEvent = {nullptr, &m_rec};
    for (const Case& c : cases) Deliver(c.text);
    EXPECT_TRUE(m_rec.Take().empty());
}

TEST_F(StackTest, RegistrationsChangeSafelyWhilePushesArrive) {
    Recorded other;
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        while (!stop) Deliver("{\"SessionId\":0,\"CommandID\":906,\"Message\":{\"iNoticeType\":0}}");
    });
    for (int i = 0; i < 2000; ++i) GetPushCallbacks().srvEvent = {i % 2 ? OnSrv : nullptr, i % 3 ? &m_rec : &other};
    stop = true;
    pusher.join();
    // Every event reached one of the two records with a callback that was registered with it.
    for (auto* r : {&m_rec, &other})
        for (const std::string& e : r->Take()) EXPECT_EQ(e, "srv:1:null");
}

// The password a login keeps for its relogins is zeroed when the stack ends (its logout or the
// library's shutdown release it) and when new login values replace it: the memory it lay in, here
// inside the object as short texts are kept, holds it no more.
TEST(StackPassword, IsZeroedWhenTheStackEndsOrItIsReplaced) {
    const std::string password = "Pw-0123456789";  // short: kept inside the object
    // Its tail: what a shorter value written over it would leave behind.
    const std::string tail = password.substr(3);
    auto holds = [&](const void* p, size_t n) { return memmem(p, n, tail.data(), tail.size()) != nullptr; };
    alignas(CBMSSessionStack) unsigned char storage[sizeof(CBMSSessionStack)];
    auto* stack = new (storage) CBMSSessionStack;
    stack->SetLoginValues(9000, "127.0.0.1", "operator", password.c_str(), 0);
    ASSERT_EQ(stack->GetPassword(), password);
    ASSERT_TRUE(holds(storage, sizeof storage));
    stack->SetLoginValues(9000, "127.0.0.1", "operator", "pw", 0);
    EXPECT_FALSE(holds(storage, sizeof storage)) << "replaced";
    stack->SetLoginValues(9000, "127.0.0.1", "operator", password.c_str(), 0);
    stack->~CBMSSessionStack();
    EXPECT_FALSE(holds(storage, sizeof storage)) << "ended";
}

TEST(KeepAlive, RoundsComeAfterTheirIntervalsAndRestartAfterTheTickWraps) {
    KeepAliveMarks m;
    struct Step {
        uint32_t tick;
        int due;
    };
    const Step steps[] = {
        {20000, KEEPALIVE_RECONNECT | KEEPALIVE_HEARTBEAT},  // marks start at 0
        {25000, 0},                                          // not more than 5000 ms
        {25001, KEEPALIVE_RECONNECT},
        {30001, KEEPALIVE_HEARTBEAT},
        {30002, KEEPALIVE_RECONNECT},
        {100, 0},  // wrapped: both marks restart here
        {5100, 0},
        {5101, KEEPALIVE_RECONNECT},
        {10101, KEEPALIVE_HEARTBEAT},
    };
    for (const Step& s : steps) EXPECT_EQ(KeepAliveDue(m, s.tick, 5000, 10000), s.due) << s.tick;

    KeepAliveMarks w;
    w.lastReconnect = 1000;
    w.lastHeartbeat = 900;
    EXPECT_EQ(KeepAliveWaitMs(w, 1000, 5000, 10000), 5001u);
    EXPECT_EQ(KeepAliveWaitMs(w, 7000, 5000, 10000), 1u);
    w.lastReconnect = 4000000000u;  // the tick wrapped since: woken soon enough to restart
    EXPECT_LE(KeepAliveWaitMs(w, 10, 5000, 10000), 10001u);
}

}  // namespace
