// The client core against the platform simulator over Netweave, directly or behind a socat
// relay that the tests kill and restart. Every server runs on 127.0.0.1 and is stopped here.
#include "BMSSessionStack.h"
#include "BMSSessionStackList.h"
#include "ROZediv_SDK.h"
#include "VmsTestSupport.h"
#include "NetPlatform.h"
#include "VmsclientError.h"
#include "sessions/DataVersionTable.h"
#include "sessions/PlatformMessage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <string.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

using zvtest::ThreadCount;

using vmstest::NetEvents;
using vmstest::Platform;

class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("socat")) GTEST_SKIP() << "socat missing";
        m_threadsBefore = ThreadCount();
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        // Registrations outlive an UnInit; the state of an earlier test's callbacks does not.
        ROZediv_SDK_SetNetEventNotify(nullptr, nullptr);
        ROZediv_SDK_SetSrvEventNotify(nullptr, nullptr);
    }
    void TearDown() override {
        ROZediv_SDK_UnInit();
        CBMSSessionStackList::SetKeepAliveIntervals(0, 0);
    }
    int m_threadsBefore = 0;
    // Outlives TearDown: the servers stop after the library let go of its connections.
    Platform m_platform;
};

TEST_F(NetTest, LoginSendsTheLoginAndBothDataVersionQueriesInShape) {
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start({"--user", "admin", "--password", "pw", "--platform-id", "7"}));
    DataVersionTable::Instance().Reset();
    void* handle = nullptr;
    ASSERT_EQ(ROZediv_SDK_Login(&handle, "127.0.0.1", p.port(), "admin", "pw", 42), 0);
    ASSERT_NE(handle, nullptr);

    auto records = p.Records();
    ASSERT_EQ(records.size(), 3u);
    cJSON* login = Platform::Pairs(records[0].get());
    EXPECT_EQ(Platform::Keys(login),
              (std::vector<std::string>{"SrcPlatformID", "SysID", "DstPlatformID", "DstID", "CommandID",
                                        "SessionId", "Message"}));
    EXPECT_EQ(Platform::PairInt(login, "CommandID"), 1);
    EXPECT_EQ(Platform::PairInt(login, "SrcPlatformID"), 0);
    cJSON* msg = Platform::Pair(login, "Message");
    EXPECT_EQ(Platform::Keys(msg),
              (std::vector<std::string>{"iLoginID", "iLoginType", "szUserName", "szPassword", "szLoginIP"}));
    EXPECT_EQ(Platform::PairInt(msg, "iLoginID"), 42);
    EXPECT_EQ(Platform::PairInt(msg, "iLoginType"), 107);
    EXPECT_EQ(Platform::PairText(msg, "szUserName"), "admin");
    EXPECT_EQ(Platform::PairText(msg, "szPassword"), "pw");
    EXPECT_EQ(Platform::PairText(msg, "szLoginIP"), "127.0.0.1");

    // The identity of the login reply (platform 7, the simulator's first login id 1000).
    for (int i = 0; i < 2; ++i) {
        cJSON* q = Platform::Pairs(records[1 + i].get());
        EXPECT_EQ(Platform::Keys(q),
                  (std::vector<std::string>{"SessionId", "SrcPlatformID", "SysID", "DstPlatformID", "DstID",
                                            "CommandID", "Message"}));
        EXPECT_EQ(Platform::PairInt(q, "CommandID"), 550);
        EXPECT_EQ(Platform::PairInt(q, "SrcPlatformID"), 7);
        EXPECT_EQ(Platform::PairInt(q, "SysID"), 1000);
        EXPECT_EQ(Platform::PairInt(q, "DstPlatformID"), 7);
        EXPECT_EQ(Platform::PairInt(q, "DstID"), 1000);
        cJSON* m = Platform::Pair(q, "Message");
        EXPECT_EQ(Platform::Keys(m), (std::vector<std::string>{"iClientType", "iDataTypeVersion"}));
        EXPECT_EQ(Platform::PairInt(m, "iClientType"), 107);
        EXPECT_EQ(Platform::PairInt(m, "iDataTypeVersion"), 11 + i);
        DataVersionEntry e = DataVersionTable::Instance().Get(1, i);
        EXPECT_EQ(e.dataType, 11 + i);
        EXPECT_EQ(e.version, 111 + i);  // the simulator answers 100 + the type
    }

    // A push reaches the server-event callback through the connection.
    struct Seen {
        std::mutex mu;
        std::condition_variable cv;
        int event = -1;
    } seen;
    ASSERT_EQ(ROZediv_SDK_SetSrvEventNotify(
                  [](void*, int event, const char*, void* user) {
                      auto* s = static_cast<Seen*>(user);
                      std::lock_guard<std::mutex> g(s->mu);
                      s->event = event;
                      s->cv.notify_all();
                  },
                  &seen),
              0);
    p.Push("{\"SessionId\":0,\"CommandID\":906,\"Message\":{\"iNoticeType\":7}}");
    std::unique_lock<std::mutex> lk(seen.mu);
    EXPECT_TRUE(seen.cv.wait_for(lk, seconds(5), [&] { return seen.event == 7; }));
    lk.unlock();
    ROZediv_SDK_SetSrvEventNotify(nullptr, nullptr);
    EXPECT_EQ(ROZediv_SDK_Logout(handle), 0);
}

TEST_F(NetTest, EqualLoginsShareAHandleAndRefusalsReturnThePlatformsCode) {
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start({"--password", "pw"}));
    void* a = nullptr;
    void* b = nullptr;
    void* c = nullptr;
    EXPECT_EQ(ROZediv_SDK_Login(&a, "127.0.0.1", p.port(), "user", "bad", 0), 5);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(GetSessionStackList()->Count(), 0u);
    EXPECT_EQ(ROZediv_SDK_Login(&a, "127.0.0.1", p.port(), "user", "pw", 0), 0);
    size_t sent = p.Records().size();
    EXPECT_EQ(ROZediv_SDK_Login(&b, "127.0.0.1", p.port(), "user", "pw", 0), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(p.Records().size(), sent);  // no traffic for an equal login
    EXPECT_EQ(ROZediv_SDK_Login(&c, "127.0.0.1", p.port(), "User", "pw", 0), 0);  // case counts
    EXPECT_NE(c, a);
    EXPECT_EQ(GetSessionStackList()->Count(), 2u);
    EXPECT_EQ(ROZediv_SDK_Relogin(a), 0);

    // Racing equal first logins end with one stack.
    ROZediv_SDK_Logout(a);
    std::vector<void*> handles(8, nullptr);
    std::vector<std::thread> racers;
    for (auto& h : handles)
        racers.emplace_back([&p, &h] { ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "user", "pw", 0); });
    for (auto& t : racers) t.join();
    for (void* h : handles) EXPECT_EQ(h, handles[0]);
    EXPECT_EQ(GetSessionStackList()->Count(), 2u);

    EXPECT_EQ(ROZediv_SDK_Logout(handles[0]), 0);
    EXPECT_EQ(ROZediv_SDK_Logout(handles[0]), 1);
    EXPECT_EQ(ROZediv_SDK_Relogin(handles[0]), 10012);
    EXPECT_EQ(ROZediv_SDK_Logout(c), 0);

    void* d = nullptr;
    EXPECT_EQ(ROZediv_SDK_Login(&d, "127.0.0.1", 65536, "user", "pw", 0), 10013);
    EXPECT_EQ(ROZediv_SDK_Login(&d, "127.0.0.1", -1, "user", "pw", 0), 10013);
    EXPECT_EQ(ROZediv_SDK_Login(&d, "127.0.0.1", 0, "user", "pw", 0), 10009);
    EXPECT_EQ(ROZediv_SDK_Login(&d, "127.0.0.1", p.port(), std::string(256, 'u').c_str(), "pw", 0), 10013);
}

TEST_F(NetTest, LostLinkRaisesNetEventsAndTheReconnectedLoginReloginsOnTheSameHandle) {
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start({"--password", "pw"}));
    int relay = p.StartRelay();
    ASSERT_GT(relay, 0);
    NetEvents events;
    ASSERT_EQ(ROZediv_SDK_SetNetEventNotify(NetEvents::Callback, &events), 0);
    void* h = nullptr;
    ASSERT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", relay, "user", "pw", 0), 0);

    p.StopRelay();
    ASSERT_TRUE(events.WaitFor(1, 5000));
    EXPECT_EQ(ROZediv_SDK_Relogin(h), 10006);  // nothing can be sent meanwhile
    ASSERT_EQ(p.StartRelay(relay), relay);
    auto restarted = steady_clock::now();
    steady_clock::time_point back;
    ASSERT_TRUE(events.WaitFor(0, 8000, &back));
    EXPECT_LT(back - restarted, milliseconds(5500 + 500));
    EXPECT_EQ(ROZediv_SDK_Relogin(h), 0);
    EXPECT_EQ(p.RecordsOf(1).size(), 2u);
    ROZediv_SDK_SetNetEventNotify(nullptr, nullptr);
}

// Without a net-event callback, a new login to the simulator and its logout still succeed (the
// network loop that ran the notice runs on).
void ExpectANewLoginWorks(Platform& p) {
    ASSERT_EQ(ROZediv_SDK_SetNetEventNotify(nullptr, nullptr), 0);
    void* again = nullptr;
    EXPECT_EQ(ROZediv_SDK_Login(&again, "127.0.0.1", p.port(), "user", "pw", 0), 0);
    EXPECT_EQ(ROZediv_SDK_Logout(again), 0);
}

// Logs in through a relay, runs `inside` from the lost-link notice that stopping the relay raises,
// and waits for the notice to return. A notice that never returns (a thread waiting for itself)
// cannot be unwound: the program ends with a line saying so.
void* RunInsideTheLostLinkNotice(Platform& p, const std::function<void(void* login)>& inside) {
    const int relay = p.StartRelay();
    EXPECT_GT(relay, 0);
    struct Host {
        std::mutex mu;
        std::condition_variable cv;
        void* login = nullptr;
        const std::function<void(void*)>* inside = nullptr;
        bool returned = false;
    } host;
    host.inside = &inside;
    EXPECT_EQ(ROZediv_SDK_Login(&host.login, "127.0.0.1", relay, "user", "pw", 0), 0);
    EXPECT_EQ(ROZediv_SDK_SetNetEventNotify(
                  [](void*, int event, void* user) {
                      auto* h = static_cast<Host*>(user);
                      if (event != 1) return;
                      (*h->inside)(h->login);
                      std::lock_guard<std::mutex> g(h->mu);
                      h->returned = true;
                      h->cv.notify_all();
                  },
                  &host),
              0);
    p.StopRelay();
    std::unique_lock<std::mutex> lk(host.mu);
    if (!host.cv.wait_for(lk, seconds(60), [&] { return host.returned; })) {
        std::fprintf(stderr, "the call inside the lost-link notice never returned\n");
        p.Stop();
        std::_Exit(1);
    }
    return host.login;
}

// A host that ends the login from inside its lost-link notice, as the notice's own thread: the
// logout answers, the notice returns, and the library still works (its network loop runs on).
TEST_F(NetTest, ALoginEndedFromInsideItsLostLinkNoticeEnds) {
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start());
    int logout = -12345;
    void* login = RunInsideTheLostLinkNotice(p, [&](void* h) { logout = ROZediv_SDK_Logout(h); });
    EXPECT_EQ(logout, 0);
    EXPECT_EQ(ROZediv_SDK_Logout(login), 1) << "the login is gone";
    ExpectANewLoginWorks(p);
}

// A host that logs in again from inside its lost-link notice (to another address, so a new link
// is made there): the notice does not run on the network thread, which completes the connect.
TEST_F(NetTest, ALoginFromInsideALostLinkNoticeAnswers) {
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start());
    int rc = -12345;
    void* second = nullptr;
    RunInsideTheLostLinkNotice(
        p, [&](void*) { rc = ROZediv_SDK_Login(&second, "127.0.0.1", p.port(), "user", "pw", 0); });
    EXPECT_EQ(rc, 0);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(ROZediv_SDK_Logout(second), 0);
    ExpectANewLoginWorks(p);
}

// The lost-link notice waits for the host's thread, which is ending that login (logout) or the
// SDK (UnInit) meanwhile: the end returns within its bound, and the notice, let go afterwards,
// returns into a library that is still there for it.
TEST_F(NetTest, EndingALoginWhileItsLostLinkNoticeWaitsForTheEndingThreadReturns) {
    for (const bool uninit : {false, true}) {
        SCOPED_TRACE(uninit ? "UnInit" : "Logout");
        Platform p;
        ASSERT_TRUE(p.Start());
        const int relay = p.StartRelay();
        ASSERT_GT(relay, 0);
        struct Host {
            std::mutex mu;
            std::condition_variable cv;
            bool held = true, entered = false, left = false;
        } host;
        void* login = nullptr;
        ASSERT_EQ(ROZediv_SDK_Login(&login, "127.0.0.1", relay, "user", "pw", 0), 0);
        ASSERT_EQ(ROZediv_SDK_SetNetEventNotify(
                      [](void*, int event, void* user) {
                          auto* h = static_cast<Host*>(user);
                          if (event != 1) return;
                          std::unique_lock<std::mutex> lk(h->mu);
                          h->entered = true;
                          h->cv.notify_all();
                          h->cv.wait(lk, [&] { return !h->held; });
                          h->left = true;
                          h->cv.notify_all();
                      },
                      &host),
                  0);
        p.StopRelay();
        {
            std::unique_lock<std::mutex> lk(host.mu);
            ASSERT_TRUE(host.cv.wait_for(lk, seconds(10), [&] { return host.entered; }));
        }
        std::atomic<int> rc{-12345};
        std::atomic<bool> returned{false};
        // The host's thread ends the login while its notice waits for it.
        std::thread ender([&] {
            rc = uninit ? ROZediv_SDK_UnInit() : ROZediv_SDK_Logout(login);
            returned = true;
        });
        const auto t0 = steady_clock::now();
        while (!returned && steady_clock::now() - t0 < seconds(20)) std::this_thread::sleep_for(milliseconds(10));
        EXPECT_TRUE(returned) << "the end still waits for the host's notice";
        {
            // Let the notice go either way, so that a stuck end comes back and the test ends.
            std::unique_lock<std::mutex> lk(host.mu);
            host.held = false;
            host.cv.notify_all();
            EXPECT_TRUE(host.cv.wait_for(lk, seconds(30), [&] { return host.left; }));
        }
        ender.join();
        EXPECT_EQ(rc, 0);
        if (uninit) ASSERT_EQ(ROZediv_SDK_Init(), 0);
        ExpectANewLoginWorks(p);
    }
}

TEST_F(NetTest, HeartbeatsArriveAtTheirInterval) {
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start());
    void* h = nullptr;
    ASSERT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "user", "pw", 0), 0);
    CBMSSessionStackList::SetKeepAliveIntervals(5000, 200);
    // Five more beats: four intervals of 200 ms at least, and far less than one of 5000 ms however
    // late a loaded machine delivers them.
    const auto t0 = steady_clock::now();
    const size_t before = p.RecordsOf(0).size();
    size_t beats = before;
    while (beats < before + 5 && steady_clock::now() - t0 < seconds(15)) {
        std::this_thread::sleep_for(milliseconds(20));
        beats = p.RecordsOf(0).size();
    }
    const auto took = steady_clock::now() - t0;
    ASSERT_GE(beats, before + 5) << "the beats keep the 5000 ms interval";
    EXPECT_GE(took, milliseconds(4 * 200 - 50)) << "beats faster than their interval";
    for (auto& r : p.RecordsOf(0))
        EXPECT_EQ(Platform::Keys(Platform::Pairs(r.get())),
                  (std::vector<std::string>{"SessionId", "DstPlatformID", "Message", "CommandID", "DstID",
                                            "SrcPlatformID", "SysID"}));
}

TEST_F(NetTest, ALoginToAListenerThatNeverAcceptsDoesNotDelayRequestsOnAnother) {
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start());
    void* a = nullptr;
    ASSERT_EQ(ROZediv_SDK_Login(&a, "127.0.0.1", p.port(), "user", "pw", 0), 0);

    // A listener whose queue is full: further connects wait for an answer that never comes.
    auto held = std::make_unique<zvtest::HeldListener>();
    const int port = held->port();
    ASSERT_GT(port, 0);
    std::atomic<bool> done{false};
    int secondResult = -1;
    std::thread second([&] {
        void* b = nullptr;
        secondResult = ROZediv_SDK_Login(&b, "127.0.0.1", port, "user", "pw", 0);
        if (secondResult == 0) ROZediv_SDK_Logout(b);
        done = true;
    });
    std::this_thread::sleep_for(milliseconds(300));
    for (int i = 0; i < 5; ++i) {
        auto t0 = steady_clock::now();
        EXPECT_EQ(ROZediv_SDK_Relogin(a), 0);
        EXPECT_LT(steady_clock::now() - t0, milliseconds(1000));
    }
    EXPECT_FALSE(done.load());  // the second login was still waiting meanwhile
    held.reset();
    second.join();
    EXPECT_NE(secondResult, 0);
}

TEST_F(NetTest, SixteenThreadsShareOneConnectionAndEachGetsItsOwnReply) {
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start({}, R"({"seed": 7, "commands": {"7001": {"reply_command": 7002,
        "message": {"iOperResult": 0, "iValue": "$req:iValue"}, "delay_ms": [0, 15]}}})"));
    void* h = nullptr;
    ASSERT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "user", "pw", 0), 0);
    CStackRef ref(h);
    ASSERT_TRUE(ref);
    constexpr int kThreads = 16, kRequests = 200;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                const int value = t * 100000 + i;
                vmstest::CEchoSession s(ref.get(), value, 10000);
                if (s.Send(ref.get(), true) != 0 || s.out() != value) ++wrong;
            }
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(p.RecordsOf(vmstest::kEchoCommand).size(), size_t(kThreads * kRequests));
}

// A reply the link cannot carry ends the link, and with it every request waiting on it: the
// caller hears of it at once, and the same bytes give the same code every time.
TEST_F(NetTest, GarbageOrAResetOnTheLinkFailsTheWaitingRequestAtOnce) {
    struct Case {
        const char* what;
        const char* rule;  // the reply rule of the scenario
    };
    const Case cases[] = {
        {"not a frame", R"({"wire": "GET / HTTP/1.1\r\n\r\n"})"},
        {"a 2 GiB body",
         R"({"wire": "ZVZov: RESPONSE\r\nContent-Type: application/json\r\nContent-Length: 2147483648\r\n\r\n{"})"},
        {"a 100 KB header",
         R"({"wire": "ZVZov: RESPONSE\r\nX-Pad: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "wire_repeat": 1000})"},
        {"a reset", R"({"reset": true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Platform p;
        // The login itself is refused that way.
        ASSERT_TRUE(p.Start({}, std::string(R"({"commands": {"1": )") + c.rule + "}}"));
        for (int attempt = 0; attempt < 3; ++attempt) {
            void* h = nullptr;
            const auto t0 = steady_clock::now();
            EXPECT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "user", "pw", 0), 10006) << attempt;
            // The login's own time-out is 10 s; a lost link does not wait for it.
            EXPECT_LT(steady_clock::now() - t0, seconds(8)) << attempt;
            EXPECT_EQ(h, nullptr);
        }
        // A request of a login that succeeded.
        Platform q;
        ASSERT_TRUE(q.Start({}, std::string(R"({"commands": {"7001": )") + c.rule + "}}"));
        void* h = nullptr;
        ASSERT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", q.port(), "user", "pw", 0), 0);
        {
            CStackRef ref(h);
            ASSERT_TRUE(ref);
            vmstest::CEchoSession s(ref.get(), 5, 10000);
            const auto t0 = steady_clock::now();
            EXPECT_EQ(s.Send(ref.get(), true), 10006);
            EXPECT_LT(steady_clock::now() - t0, seconds(8));
        }
        EXPECT_EQ(ROZediv_SDK_Logout(h), 0);
    }
}

// A server that announces a body of 2 GiB as soon as a client connects, before any request: the
// link ends at once, and every login to it answers one code for that one cause.
TEST_F(NetTest, AServerAnnouncingA2GiBBodyOnConnectGivesOneCodeEveryTime) {
    const char* script =
        "import socket, sys, threading, time\n"
        "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(16)\n"
        "print(s.getsockname()[1], flush=True)\n"
        "head = b'ZVZov: RESPONSE\\r\\nContent-Type: application/json\\r\\nContent-Length: 2147483648\\r\\n\\r\\n{'\n"
        "def serve(c):\n"
        "    try:\n"
        "        c.sendall(head); time.sleep(30)\n"
        "    except OSError:\n"
        "        pass\n"
        "while True:\n"
        "    c, _ = s.accept()\n"
        "    threading.Thread(target=serve, args=(c,), daemon=True).start()\n";
    zvtest::ChildProcess server;
    const int port = server.StartServer({zvtest::Python(), "-c", script});
    ASSERT_GT(port, 0);
    std::vector<int> codes;
    for (int attempt = 0; attempt < 4; ++attempt) {
        void* h = nullptr;
        const auto t0 = steady_clock::now();
        codes.push_back(ROZediv_SDK_Login(&h, "127.0.0.1", port, "user", "pw", 0));
        EXPECT_LT(steady_clock::now() - t0, seconds(8)) << attempt;
        EXPECT_EQ(h, nullptr);
        std::this_thread::sleep_for(milliseconds(attempt * 50));
    }
    // The server took the connection and its bytes ended the link: no reply, as when they come
    // after the request.
    for (int code : codes) EXPECT_EQ(code, 10006);
    server.Stop();
}

TEST_F(NetTest, UnInitLeavesNoThreadButTheNetworkLoop) {
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start());
    void* h = nullptr;
    ASSERT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "user", "pw", 0), 0);
    ASSERT_EQ(ROZediv_SDK_UnInit(), 0);
    const int afterFirst = ThreadCount();
    EXPECT_LE(afterFirst, m_threadsBefore + 1);
    // Init after UnInit starts everything again, and takes it down again.
    ASSERT_EQ(ROZediv_SDK_Init(), 0);
    ASSERT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "user", "pw", 0), 0);
    ASSERT_EQ(ROZediv_SDK_UnInit(), 0);
    EXPECT_EQ(ThreadCount(), afterFirst);
    EXPECT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "user", "pw", 0), 10001);
}

// ---- the SDK's end against logins and relogins on other threads --------------------------------

// UnInit while a login is still connecting: the connect ends before the network stack it uses
// is freed, the login fails with 10001, and UnInit does not wait on the server.
TEST_F(NetTest, UnInitDuringALoginsConnectCutsTheLoginShort) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        zvtest::HeldListener server;
        ASSERT_GT(server.port(), 0);
        int rc = -1;
        void* h = nullptr;
        std::thread login([&] { rc = ROZediv_SDK_Login(&h, "127.0.0.1", server.port(), "user", "pw", 0); });
        std::this_thread::sleep_for(milliseconds(150));
        server.StartAccepting();  // the connect would complete at its next SYN, after UnInit began
        const auto t0 = steady_clock::now();
        EXPECT_EQ(ROZediv_SDK_UnInit(), 0);
        EXPECT_LT(steady_clock::now() - t0, seconds(5));
        login.join();
        EXPECT_EQ(rc, VMS_NOT_INITIALISED);
        EXPECT_EQ(h, nullptr);
        // A login asked after the end began is refused at once.
        EXPECT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", server.port(), "user", "pw", 0), VMS_NOT_INITIALISED);
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
    }
}

// Logins (some followed by their logout) to the simulator against UnInit at every point of their
// way (connect, login request, data-version queries, logout): each ends with 0 before the end or
// 10001, none outlives UnInit, and nothing the login still uses is freed under it.
TEST_F(NetTest, UnInitRacingLoginsToTheSimulatorLeavesNoLoginBehind) {
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start({}, R"({"seed": 3, "default": {"delay_ms": [0, 4]}})"));
    const int threadsRunning = ThreadCount();
    int succeeded = 0, refused = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        int rc = -1;
        void* h = nullptr;
        int logout = -1;
        std::thread login([&] {
            rc = ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "user", "pw", round);
            if (rc == 0 && round % 2) logout = ROZediv_SDK_Logout(h);
        });
        std::this_thread::sleep_for(microseconds(500 * round));
        const auto t0 = steady_clock::now();
        EXPECT_EQ(ROZediv_SDK_UnInit(), 0);
        EXPECT_LT(steady_clock::now() - t0, seconds(5));
        login.join();
        EXPECT_TRUE(rc == 0 || rc == VMS_NOT_INITIALISED) << rc;
        // 1 when the end had released the login first.
        if (rc == 0 && round % 2) {
            EXPECT_TRUE(logout == 0 || logout == 1 || logout == VMS_NOT_INITIALISED) << logout;
        }
        (rc == 0 ? succeeded : refused)++;
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        // The login that won the race ended with the SDK: its handle is gone.
        if (rc == 0) {
            EXPECT_EQ(ROZediv_SDK_Logout(h), 1);
        }
        EXPECT_LE(ThreadCount(), threadsRunning);
    }
    RecordProperty("succeeded", succeeded);
    RecordProperty("refused", refused);
}

// A relogin waiting for its reply when the SDK ends: it returns at once, and before UnInit does,
// having let go of its login. A second UnInit meanwhile (the first waits for a push notice that
// the host holds) does not wait for the first.
TEST_F(NetTest, UnInitWaitsForARunningReloginToLeave) {
    Platform& p = m_platform;
    // Every login reply comes after 1.5 s.
    ASSERT_TRUE(p.Start({}, R"({"commands": {"1": {"delay_ms": [1500, 1500]}}})"));
    void* h = nullptr;
    ASSERT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "user", "pw", 0), 0);
    struct Held {
        std::mutex mu;
        std::condition_variable cv;
        bool entered = false, released = false;
    } held;
    ASSERT_EQ(ROZediv_SDK_SetSrvEventNotify(
                  [](void*, int, const char*, void* user) {
                      auto* n = static_cast<Held*>(user);
                      std::unique_lock<std::mutex> lk(n->mu);
                      n->entered = true;
                      n->cv.notify_all();
                      n->cv.wait_for(lk, milliseconds(2500), [&] { return n->released; });
                  },
                  &held),
              0);
    p.Push("{\"SessionId\":0,\"CommandID\":906,\"Message\":{\"iNoticeType\":0}}");
    {
        std::unique_lock<std::mutex> lk(held.mu);
        ASSERT_TRUE(held.cv.wait_for(lk, seconds(10), [&] { return held.entered; }));
    }
    int rc = -1;
    steady_clock::time_point reloginReturned;
    std::thread relogin([&] {
        rc = ROZediv_SDK_Relogin(h);
        reloginReturned = steady_clock::now();
    });
    // An UnInit beside the running one returns at once.
    steady_clock::time_point secondReturned;
    std::thread second([&] {
        std::this_thread::sleep_for(milliseconds(700));
        EXPECT_EQ(ROZediv_SDK_UnInit(), 0);
        secondReturned = steady_clock::now();
    });
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(ROZediv_SDK_UnInit(), 0);
    const auto uninitReturned = steady_clock::now();
    relogin.join();
    second.join();
    ROZediv_SDK_SetSrvEventNotify(nullptr, nullptr);
    EXPECT_GT(duration_cast<milliseconds>(uninitReturned - secondReturned).count(), 500);
    EXPECT_TRUE(rc == VMS_NO_REPLY || rc == VMS_NOT_INITIALISED) << rc;
    EXPECT_LT(duration_cast<milliseconds>(reloginReturned - uninitReturned).count(), 1000);
}


// The platform password leaves no copy in the process once its login has ended, at logout and at
// UnInit: not in the request texts, not in the message stack's buffers, not in the login's keys.
// The scan reads the process's writable memory as a core would show it.
TEST_F(NetTest, ThePasswordLeavesNoCopyBehindAtLogoutAndUnInit) {
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start());
    const std::string masked = zvtest::MaskSecret("Pw-5e81c0d7-gone");
    auto login = [&](void** handle) {
        char plain[64];
        zvtest::UnmaskSecret(masked, plain, sizeof plain);
        const int rc = ROZediv_SDK_Login(handle, "127.0.0.1", p.port(), "operator", plain, 0);
        explicit_bzero(plain, sizeof plain);
        return rc;
    };
    void* h = nullptr;
    ASSERT_EQ(login(&h), 0);
    ASSERT_EQ(ROZediv_SDK_Relogin(h), 0);
    // Kept for relogins while logged in: the scan finds it.
    ASSERT_GE(zvtest::CountSecretInMemory(masked), 1);
    ASSERT_EQ(ROZediv_SDK_Logout(h), 0);
    EXPECT_EQ(zvtest::CountSecretInMemory(masked), 0) << "after logout";

    ASSERT_EQ(login(&h), 0);
    ASSERT_EQ(ROZediv_SDK_Relogin(h), 0);
    ASSERT_EQ(ROZediv_SDK_UnInit(), 0);
    EXPECT_EQ(zvtest::CountSecretInMemory(masked), 0) << "after UnInit";
}

}  // namespace
