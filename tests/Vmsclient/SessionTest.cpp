// Request sessions, the pending list and the receive dispatcher, with replies fed straight to
// the stack as the network's worker would.
#include "BMSSessionStack.h"
#include "SdkLog.h"
#include "VmsTestSupport.h"
#include "sessions/ISession.h"
#include "sessions/SessionQueueMgt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using vmstest::FakeTransport;
using vmstest::Gbk;
using vmstest::LogText;

using vmstest::CEchoSession;
using vmstest::kEchoCommand;

std::string Reply(int sessionId, int commandId, const std::string& message) {
    return "{\"SessionId\":" + std::to_string(sessionId) + ",\"CommandID\":" + std::to_string(commandId) +
           ",\"Message\":" + message + "}";
}

int JsonInt(const std::string& text, const char* key) {
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_Parse(text.c_str()));
    if (!root) return -1;
    cJSON* item = cJSON_GetObjectItem(root.get(), key);
    if (!item) item = cJSON_GetObjectItem(cJSON_GetObjectItem(root.get(), "Message"), key);
    return item ? item->valueint : -1;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        vmstest::OpenTestLog();
        CBMSSessionStack::SetReleasePauseMs(0);
        m_stack = new CBMSSessionStack;
        m_stack->AttachTransport(&m_link);
    }
    void TearDown() override {
        if (m_stack) m_stack->Release();
    }
    void Deliver(const std::string& text) { m_stack->OnReceive(text.data(), int(text.size())); }
    // Sends the session on a thread of its own; the result lands in *result.
    std::thread SendAsync(ISession* s, int* result) {
        return std::thread([this, s, result] { *result = s->Send(m_stack, true); });
    }

    FakeTransport m_link;
    CBMSSessionStack* m_stack = nullptr;
};

TEST_F(SessionTest, ManyThreadsEachGetTheirOwnReplyCompletedOutOfOrder) {
    constexpr int kThreads = 16, kRequests = 200;
    std::atomic<bool> stop{false};
    // The peer: takes whatever requests wait, answers them in a shuffled order.
    std::thread peer([&] {
        std::mt19937 rng(12345);
        std::vector<std::string> batch;
        while (!stop) {
            std::string req = m_link.Pop(2);
            if (!req.empty()) batch.push_back(req);
            if (batch.size() < 8 && !req.empty()) continue;
            std::shuffle(batch.begin(), batch.end(), rng);
            for (auto& r : batch)
                Deliver(Reply(JsonInt(r, "SessionId"), kEchoCommand + 1,
                              "{\"iOperResult\":0,\"iValue\":" + std::to_string(JsonInt(r, "iValue") * 2) + "}"));
            batch.clear();
        }
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                int value = t * 100000 + i;
                CEchoSession s(m_stack, value, 10000);
                int rc = s.Send(m_stack, true);
                if (rc != 0 || s.out() != value * 2) ++wrong;
            }
        });
    }
    for (auto& c : callers) c.join();
    stop = true;
    peer.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(m_link.SentCount(), size_t(kThreads * kRequests));
    EXPECT_EQ(m_stack->GetSessionQueue()->Count(), 0u);
}

TEST_F(SessionTest, LateReplyTimesOutThenFindsNoSession) {
    CEchoSession s(m_stack, 5, 100);
    auto t0 = steady_clock::now();
    EXPECT_EQ(s.Send(m_stack, true), 10006);
    EXPECT_GE(steady_clock::now() - t0, milliseconds(100));
    EXPECT_EQ(m_stack->GetSessionQueue()->Count(), 0u);
    EXPECT_NE(LogText().find(Gbk("会话超时[回显会话],命令ID[7001],会话ID[") + std::to_string(s.GetSessionId()) + "]"),
              std::string::npos);

    // The reply arrives after the waiter left: dropped and logged by its ids, without its data.
    std::string late = Reply(s.GetSessionId(), kEchoCommand + 1,
                             "{\"iOperResult\":0,\"iValue\":10,\"szLoginPWD\":\"hunter2\"}");
    Deliver(late);
    std::string log = LogText();
    size_t at = log.find(Gbk("查找不到相关的会话"));
    ASSERT_NE(at, std::string::npos);
    std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(Gbk(",命令ID[7002],会话ID[") + std::to_string(s.GetSessionId()) + "]"), std::string::npos)
        << line;
    EXPECT_EQ(line.find("iValue"), std::string::npos) << line;
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(s.out(), -1);
}

// Replies that settle the session at once, whatever is left of its time-out.
TEST_F(SessionTest, RepliesCompleteAtOnceWithTheirResult) {
    struct Case {
        const char* what;
        int command;
        const char* message;  // the reply's "Message", or null for none
        int result;
        const char* logUtf8;  // expected log text, or null
    };
    const Case cases[] = {
        {"other CommandID", kEchoCommand + 3, "{\"iOperResult\":0,\"iValue\":1}", 10015, nullptr},
        {"Message not an object", kEchoCommand + 1, "\"text\"", 10006, nullptr},
        {"no iOperResult", kEchoCommand + 1, "{\"iValue\":1}", 10006, nullptr},
        {"no Message", kEchoCommand + 1, nullptr, 10006, nullptr},
        {"code 42", kEchoCommand + 1, "{\"iOperResult\":42}", 42, "操作被独占控制锁定"},
        {"code 47", kEchoCommand + 1, "{\"iOperResult\":47}", 47, "超出定义范围的异常的错误"},
    };
    for (const Case& c : cases) {
        CEchoSession s(m_stack, 3, 5000);
        int result = -1;
        auto t0 = steady_clock::now();
        std::thread caller = SendAsync(&s, &result);
        ASSERT_FALSE(m_link.Pop().empty()) << c.what;
        std::string text = c.message ? Reply(s.GetSessionId(), c.command, c.message)
                                     : "{\"SessionId\":" + std::to_string(s.GetSessionId()) + ",\"CommandID\":7002}";
        Deliver(text);
        caller.join();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_LT(steady_clock::now() - t0, milliseconds(2500)) << c.what;
        if (c.logUtf8) {
            std::string want = c.result == 42 ? "Relpy fail! receive the error message 42 : " + Gbk(c.logUtf8)
                                              : "Relpy fail! receive the error message47" + Gbk(c.logUtf8);
            EXPECT_NE(LogText().find(want), std::string::npos) << c.what;
        }
    }
    EXPECT_EQ(m_stack->GetSessionQueue()->Count(), 0u);
}

TEST_F(SessionTest, SpuriousWakeUpsDoNotRestartTheTimeOut) {
    CEchoSession s(m_stack, 1, 300);
    int result = 0;
    auto t0 = steady_clock::now();
    std::thread caller = SendAsync(&s, &result);
    // Keep waking the waiter for well over its time-out.
    std::atomic<bool> done{false};
    std::thread poker([&] {
        while (!done && steady_clock::now() - t0 < milliseconds(3000)) {
            s.Poke();
            std::this_thread::sleep_for(milliseconds(20));
        }
    });
    caller.join();
    auto waited = steady_clock::now() - t0;
    done = true;
    poker.join();
    EXPECT_EQ(result, 10006);
    EXPECT_LT(waited, milliseconds(2000));
}

TEST_F(SessionTest, SessionIdsWrapFrom65535To1AndNeverUse0) {
    SetSessionIdCounter(65534);
    CEchoSession a(m_stack, 1), b(m_stack, 2), c(m_stack, 3);
    EXPECT_EQ(a.GetSessionId(), 65535);
    EXPECT_EQ(b.GetSessionId(), 1);
    EXPECT_EQ(c.GetSessionId(), 2);
    EXPECT_EQ(JsonInt(a.GetRequestInfo()->text, "SessionId"), 65535);
    EXPECT_EQ(JsonInt(b.GetRequestInfo()->text, "SessionId"), 1);
}

TEST_F(SessionTest, DuplicateIdIsSentAnywayAndTheEarlierSessionGetsTheReply) {
    SetSessionIdCounter(99);
    CEchoSession first(m_stack, 1, 3000);
    SetSessionIdCounter(99);
    CEchoSession second(m_stack, 2, 200);
    ASSERT_EQ(first.GetSessionId(), second.GetSessionId());
    int r1 = -1, r2 = -1;
    std::thread t1 = SendAsync(&first, &r1);
    m_link.Pop();
    std::thread t2 = SendAsync(&second, &r2);
    m_link.Pop();
    t2.join();  // never registered: times out
    Deliver(Reply(100, kEchoCommand + 1, "{\"iOperResult\":0,\"iValue\":8}"));
    t1.join();
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(first.out(), 8);
    EXPECT_EQ(r2, 10006);
    EXPECT_NE(LogText().find(Gbk("增加ID会话ID") + "100" + Gbk("已存在")), std::string::npos);
}

TEST_F(SessionTest, SendFailsAtOnceWhenTheLinkIsDown) {
    m_link.SetConnected(false);
    CEchoSession s(m_stack, 1, 5000);
    auto t0 = steady_clock::now();
    EXPECT_EQ(s.Send(m_stack, true), 10006);
    EXPECT_LT(steady_clock::now() - t0, milliseconds(1000));
    EXPECT_EQ(m_stack->GetSessionQueue()->Count(), 0u);
    EXPECT_NE(LogText().find(Gbk("发送会话失败[回显会话],命令ID[7001]")), std::string::npos);
    // Without waiting a send that is accepted returns 0 whatever comes back.
    m_link.SetConnected(true);
    CEchoSession n(m_stack, 1);
    EXPECT_EQ(n.Send(m_stack, false), 0);
    EXPECT_EQ(m_stack->GetSessionQueue()->Count(), 0u);
}

TEST_F(SessionTest, DispatcherDropsWhatMatchesNoSession) {
    CEchoSession s(m_stack, 1, 400);
    int result = -1;
    std::thread caller = SendAsync(&s, &result);
    m_link.Pop();
    const std::string sid = std::to_string(s.GetSessionId());
    // A heartbeat with this session's id, the id beyond 16 bits, a push, broken envelopes:
    // none of them may complete the session.
    Deliver("{\"SessionId\":" + sid + ",\"CommandID\":0,\"Message\":{}}");
    Deliver("{\"SessionId\":" + std::to_string(s.GetSessionId() + 65536) +
            ",\"CommandID\":7002,\"Message\":{\"iOperResult\":0,\"iValue\":1}}");
    Deliver("{\"SessionId\":0,\"CommandID\":4242,\"Message\":{\"szPassword\":\"pw\"}}");
    Deliver("{\"SessionId\":0,\"CommandID\":603,\"Message\":{}}");
    Deliver("{\"CommandID\":7002}");
    Deliver("{\"SessionId\":" + sid + "}");
    Deliver("garbage");
    m_stack->OnReceive(nullptr, 10);
    caller.join();
    EXPECT_EQ(result, 10006);
    std::string log = LogText();
    EXPECT_NE(log.find(Gbk("接收心跳消息")), std::string::npos);
    EXPECT_NE(log.find(Gbk("服务消息推送,没有找到相关命令") + "{\"SessionId\":0,\"CommandID\":4242"), std::string::npos);
    EXPECT_EQ(log.find(Gbk("服务消息推送,没有找到相关命令") + "{\"SessionId\":0,\"CommandID\":603"), std::string::npos);
    EXPECT_NE(log.find(Gbk("协议出错,没有SessionId") + "{\"CommandID\":7002}"), std::string::npos);
    EXPECT_EQ(log.find("\"pw\""), std::string::npos);
}

TEST_F(SessionTest, ClearingThePendingListWakesWaitersWithTheirResult) {
    CEchoSession s(m_stack, 1, 5000);
    int result = -1;
    // The waiter holds its own reference, as a request does.
    m_stack->AddRef();
    auto t0 = steady_clock::now();
    std::thread caller([&] {
        result = s.Send(m_stack, true);
        m_stack->Release();
    });
    m_link.Pop();
    // What the last release does before it closes the link.
    m_stack->GetSessionQueue()->Clear();
    caller.join();
    EXPECT_EQ(result, 10006);
    EXPECT_LT(steady_clock::now() - t0, milliseconds(2000));
    EXPECT_EQ(m_stack->GetReferences(), 1);
}

TEST(SessionQueue, FindHandsOverTheLockAndRemoveIsByIdentity) {
    CSessionQueueMgt q;
    CBMSSessionStack::SetReleasePauseMs(0);
    auto* stack = new CBMSSessionStack;
    CEchoSession a(stack, 1), b(stack, 2);
    EXPECT_FALSE(q.Add(nullptr));
    EXPECT_TRUE(q.Add(&a));
    EXPECT_TRUE(q.Add(&b));
    ISession* found = q.Find(b.GetSessionId());
    ASSERT_EQ(found, &b);
    // The list stays locked until Unlock: another thread's Remove waits.
    std::atomic<bool> removed{false};
    std::thread other([&] { removed = q.Remove(&b); });
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_FALSE(removed.load());
    q.Unlock();
    other.join();
    EXPECT_TRUE(removed.load());
    EXPECT_FALSE(q.Remove(&b));
    EXPECT_EQ(q.Find(b.GetSessionId()), nullptr);
    EXPECT_EQ(q.Count(), 1u);
    q.Clear();
    EXPECT_TRUE(a.IsCompleted());
    EXPECT_EQ(q.Count(), 0u);
    stack->Release();
}

}  // namespace
