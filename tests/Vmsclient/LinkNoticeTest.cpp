// The host's notices of a login (pushes, lost links) against the platform simulator, as a host
// writes them: callbacks that call back into the SDK, or that wait for another thread of the host
// which is inside an export meanwhile. Every server runs on 127.0.0.1 and is stopped here.
#include "BMSSessionStack.h"
#include "BMSSessionStackList.h"
#include "NetPlatform.h"
#include "ROZediv_SDK.h"
#include "VmsTestSupport.h"
#include "VmsclientError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using vmstest::Platform;

const char kPush906[] = "{\"SessionId\":0,\"CommandID\":906,\"Message\":{\"iNoticeType\":0}}";

// Waits for a condition that nothing announces, up to the bound.
bool Eventually(const std::function<bool()>& done, int timeoutMs) {
    const auto end = steady_clock::now() + milliseconds(timeoutMs);
    while (!done()) {
        if (steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// A host thread that the notice waits for; the test lets the notice go at the end either way.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
    void Enter(int boundMs) {
        std::unique_lock<std::mutex> lk(mu);
        entered = true;
        cv.notify_all();
        cv.wait_for(lk, milliseconds(boundMs), [&] { return released; });
    }
    bool WaitEntered(int boundMs) {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, milliseconds(boundMs), [&] { return entered; });
    }
    void Release() {
        std::lock_guard<std::mutex> g(mu);
        released = true;
        cv.notify_all();
    }
};

class LinkNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("socat")) GTEST_SKIP() << "socat missing";
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        // Registrations outlive an UnInit; the state of an earlier test's callbacks does not.
        ROZediv_SDK_SetNetEventNotify(nullptr, nullptr);
        ROZediv_SDK_SetSrvEventNotify(nullptr, nullptr);
    }
    void TearDown() override {
        ROZediv_SDK_SetNetEventNotify(nullptr, nullptr);
        ROZediv_SDK_SetSrvEventNotify(nullptr, nullptr);
        ROZediv_SDK_UnInit();
        CBMSSessionStackList::SetKeepAliveIntervals(0, 0);
    }
    // Outlives TearDown: the servers stop after the library let go of its connections.
    Platform m_platform;
};

// UnInit cuts a login short while the host's server-event callback of that login runs and waits
// for the host's thread that is in UnInit. The login fails with the not-initialised code, and the
// login is freed only after the callback has returned (AddressSanitizer reports the use of freed
// memory otherwise).
TEST_F(LinkNoticeTest, ALoginCutShortWhileItsPushCallbackRunsIsFreedAfterTheCallback) {
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start({}, R"({"commands": {"1": {"delay_ms": [3000, 3000]}}})"));
    Gate gate;
    ASSERT_EQ(ROZediv_SDK_SetSrvEventNotify(
                  [](void*, int, const char*, void* user) { static_cast<Gate*>(user)->Enter(20000); }, &gate),
              0);
    std::atomic<int> rc{-12345};
    std::thread login([&] {
        void* h = nullptr;
        rc = ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "user", "pw", 0);
    });
    // The push comes while the login waits for its reply.
    ASSERT_TRUE(Eventually([&] { return !p.RecordsOf(1).empty(); }, 10000));
    p.Push(kPush906);
    ASSERT_TRUE(gate.WaitEntered(10000));
    EXPECT_EQ(ROZediv_SDK_UnInit(), 0);
    gate.Release();
    login.join();
    EXPECT_EQ(rc, VMS_NOT_INITIALISED);
    // The library the callback returned into still works.
    ASSERT_EQ(ROZediv_SDK_Init(), 0);
    ASSERT_EQ(ROZediv_SDK_SetSrvEventNotify(nullptr, nullptr), 0);
    void* h = nullptr;
    EXPECT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "user", "pw", 0), 0);
}

// Logs in through a relay and stops it; `inside` runs in the lost-link notice. The notice must
// return within 30 s: one that never does (threads waiting for each other) cannot be unwound,
// and the program ends with a line saying so.
void InsideTheLostLinkNotice(Platform& p, void** login, const std::function<void(void* login)>& inside) {
    const int relay = p.StartRelay();
    ASSERT_GT(relay, 0);
    ASSERT_EQ(ROZediv_SDK_Login(login, "127.0.0.1", relay, "user", "pw", 0), 0);
    struct Host {
        std::mutex mu;
        std::condition_variable cv;
        void* login;
        const std::function<void(void*)>* inside;
        bool once = false, returned = false;
    } host{{}, {}, *login, &inside};
    ASSERT_EQ(ROZediv_SDK_SetNetEventNotify(
                  [](void*, int event, void* user) {
                      auto* h = static_cast<Host*>(user);
                      {
                          std::lock_guard<std::mutex> g(h->mu);
                          if (event != 1 || h->once) return;
                          h->once = true;
                      }
                      (*h->inside)(h->login);
                      std::lock_guard<std::mutex> g(h->mu);
                      h->returned = true;
                      h->cv.notify_all();
                  },
                  &host),
              0);
    p.StopRelay();
    std::unique_lock<std::mutex> lk(host.mu);
    if (!host.cv.wait_for(lk, seconds(30), [&] { return host.returned; })) {
        std::fprintf(stderr, "the lost-link notice never returned\n");
        p.Stop();
        std::_Exit(1);
    }
    lk.unlock();
    ROZediv_SDK_SetNetEventNotify(nullptr, nullptr);
}

// UnInit from inside the lost-link notice while the keep-alive thread reconnects that login (a
// host that takes its time in the notice, then ends): the keep-alive's connect does not wait for
// the thread that runs the notice, and UnInit returns.
TEST_F(LinkNoticeTest, UnInitFromALostLinkNoticeWhileTheKeepAliveReconnectsReturns) {
    CBMSSessionStackList::SetKeepAliveIntervals(100, 0);
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start());
    int rc = -12345;
    void* login = nullptr;
    InsideTheLostLinkNotice(p, &login, [&](void*) {
        // Rounds of the keep-alive try the lost link again meanwhile.
        std::this_thread::sleep_for(milliseconds(1000));
        rc = ROZediv_SDK_UnInit();
    });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(ROZediv_SDK_Init(), 0);
    // The registration outlived the end; the notice's state does not.
    ASSERT_EQ(ROZediv_SDK_SetNetEventNotify(nullptr, nullptr), 0);
    void* again = nullptr;
    EXPECT_EQ(ROZediv_SDK_Login(&again, "127.0.0.1", p.port(), "user", "pw", 0), 0);
}

// The lost-link notice of one login waits for a host thread that is in an export meanwhile: a new
// login, a request or the logout of a second login, or UnInit. The export answers while the
// notice still waits, with its code, and the notice returns when let go.
TEST_F(LinkNoticeTest, ExportsOfAHostThreadAnswerWhileALostLinkNoticeWaitsForIt) {
    struct Case {
        const char* what;
        std::function<int(Platform& p, void* second)> call;
    };
    const Case cases[] = {
        {"a new login",
         [](Platform& p, void*) {
             void* h = nullptr;
             int rc = ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "other", "pw", 0);
             if (rc == 0) ROZediv_SDK_Logout(h);
             return rc;
         }},
        {"a request of a second login", [](Platform&, void* second) { return ROZediv_SDK_Relogin(second); }},
        {"the logout of a second login", [](Platform&, void* second) { return ROZediv_SDK_Logout(second); }},
        {"UnInit with a second login", [](Platform&, void*) { return ROZediv_SDK_UnInit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Platform p;
        ASSERT_TRUE(p.Start());
        void* second = nullptr;
        ASSERT_EQ(ROZediv_SDK_Login(&second, "127.0.0.1", p.port(), "second", "pw", 0), 0);
        Gate gate;
        std::atomic<int> rc{-12345};
        std::atomic<bool> answered{false};
        std::thread host;
        void* login = nullptr;
        std::thread notice([&] {
            InsideTheLostLinkNotice(p, &login, [&](void*) { gate.Enter(20000); });
        });
        ASSERT_TRUE(gate.WaitEntered(15000));
        host = std::thread([&] {
            rc = c.call(p, second);
            answered = true;
        });
        EXPECT_TRUE(Eventually([&] { return answered.load(); }, 10000)) << "the export waits for the notice";
        gate.Release();
        host.join();
        notice.join();
        EXPECT_EQ(rc, 0);
        ROZediv_SDK_UnInit();
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        ASSERT_EQ(ROZediv_SDK_SetNetEventNotify(nullptr, nullptr), 0);
    }
}

// Once a logout from a host thread has returned, no push callback of that login runs nor starts:
// the logout waits for the one under way. A second login's push, which comes after every notice
// queued before it, shows that none of the first login's was left to start.
TEST_F(LinkNoticeTest, NoPushCallbackOfALoginRunsOrStartsAfterItsLogoutReturned) {
    struct Host {
        std::mutex mu;
        std::condition_variable cv;
        void* first = nullptr;
        bool block = false;           // a callback of the first login waits for the logout's return
        bool logoutReturned = false;
        int firstRunning = 0;
        int firstEnteredAfterLogout = 0;
        int firstEntered = 0;
        int secondEntered = 0;
        void Callback(void* login) {
            std::unique_lock<std::mutex> lk(mu);
            if (login != first) {
                ++secondEntered;
                cv.notify_all();
                return;
            }
            ++firstEntered;
            if (logoutReturned) ++firstEnteredAfterLogout;
            ++firstRunning;
            cv.notify_all();
            if (block) {
                cv.wait_for(lk, milliseconds(2000), [&] { return logoutReturned; });
            } else {
                lk.unlock();
                const auto end = steady_clock::now() + microseconds(200);
                while (steady_clock::now() < end) {
                }
                lk.lock();
            }
            --firstRunning;
        }
    };
    struct Case {
        const char* what;
        bool block;
        int rounds;
    };
    const Case cases[] = {
        {"a callback that waits for the logout", true, 1},
        {"a flood of short callbacks", false, 20},
    };
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < c.rounds; ++round) {
            Host host;
            host.block = c.block;
            void* first = nullptr;
            void* second = nullptr;
            ASSERT_EQ(ROZediv_SDK_Login(&first, "127.0.0.1", p.port(), "first", "pw", 0), 0);
            ASSERT_EQ(ROZediv_SDK_Login(&second, "127.0.0.1", p.port(), "second", "pw", 0), 0);
            host.first = first;
            ASSERT_EQ(ROZediv_SDK_SetSrvEventNotify(
                          [](void* login, int, const char*, void* user) { static_cast<Host*>(user)->Callback(login); },
                          &host),
                      0);
            std::atomic<bool> flooding{true};
            std::thread pusher([&] {
                do {
                    p.Push(kPush906);
                } while (!c.block && flooding);
            });
            {
                std::unique_lock<std::mutex> lk(host.mu);
                ASSERT_TRUE(host.cv.wait_for(lk, seconds(10), [&] {
                    return host.firstRunning > 0 || (!c.block && host.firstEntered > 3);
                }));
            }
            int runningAtReturn = 0;
            std::thread logout([&] {
                EXPECT_EQ(ROZediv_SDK_Logout(first), 0);
                std::lock_guard<std::mutex> g(host.mu);
                runningAtReturn = host.firstRunning;
                host.logoutReturned = true;
                host.cv.notify_all();
            });
            logout.join();
            flooding = false;
            pusher.join();
            int seen;
            {
                std::lock_guard<std::mutex> g(host.mu);
                seen = host.secondEntered;
            }
            p.Push(kPush906);
            {
                std::unique_lock<std::mutex> lk(host.mu);
                ASSERT_TRUE(host.cv.wait_for(lk, seconds(10), [&] { return host.secondEntered > seen; }));
                EXPECT_EQ(runningAtReturn, 0) << "round " << round;
                EXPECT_EQ(host.firstEnteredAfterLogout, 0) << "round " << round;
            }
            ASSERT_EQ(ROZediv_SDK_SetSrvEventNotify(nullptr, nullptr), 0);
            EXPECT_EQ(ROZediv_SDK_Logout(second), 0);
            if (HasFailure()) break;
        }
    }
}

// A request asked from inside a callback of its own login is answered: a relogin from the
// server-event callback of a push, and from the lost-link notice of one login a relogin of another.
TEST_F(LinkNoticeTest, ARequestFromInsideACallbackOfItsLoginIsAnswered) {
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start());
    struct Host {
        void* login = nullptr;
        std::atomic<int> rc{-12345};
        std::atomic<bool> done{false};
    } host;
    ASSERT_EQ(ROZediv_SDK_Login(&host.login, "127.0.0.1", p.port(), "user", "pw", 0), 0);
    ASSERT_EQ(ROZediv_SDK_SetSrvEventNotify(
                  [](void*, int, const char*, void* user) {
                      auto* h = static_cast<Host*>(user);
                      if (h->done) return;
                      h->rc = ROZediv_SDK_Relogin(h->login);
                      h->done = true;
                  },
                  &host),
              0);
    p.Push(kPush906);
    ASSERT_TRUE(Eventually([&] { return host.done.load(); }, 20000));
    EXPECT_EQ(host.rc, 0) << "from the push callback";
    ASSERT_EQ(ROZediv_SDK_SetSrvEventNotify(nullptr, nullptr), 0);

    int rc = -12345;
    void* lost = nullptr;
    InsideTheLostLinkNotice(p, &lost, [&](void*) { rc = ROZediv_SDK_Relogin(host.login); });
    EXPECT_EQ(rc, 0) << "from the lost-link notice of another login";
}

// UnInit from inside the reply callback of a request (a device tree handed to the host on the
// thread that asked for it): the end does not wait for the very call it is nested in.
TEST_F(LinkNoticeTest, UnInitFromInsideARequestsReplyCallbackDoesNotWaitForItself) {
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start());
    void* h = nullptr;
    ASSERT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "user", "pw", 0), 0);
    struct Inside {
        int rc = -12345;
        milliseconds took{0};
    } inside;
    const int rc = ROZediv_SDK_GetAllNodeDataInfo(
        h, 0,
        [](const char*, void* user) {
            auto* in = static_cast<Inside*>(user);
            const auto t0 = steady_clock::now();
            in->rc = ROZediv_SDK_UnInit();
            in->took = duration_cast<milliseconds>(steady_clock::now() - t0);
        },
        &inside, 10000);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(inside.rc, 0);
    EXPECT_LT(inside.took.count(), 3000);
    // The network stack, released after that call left, serves a new start.
    ASSERT_EQ(ROZediv_SDK_Init(), 0);
    EXPECT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "user", "pw", 0), 0);
}

// A listener on a given port whose queue is full: a connect there waits for an answer that never
// comes (until the connect's own time-out).
class FullListener {
public:
    explicit FullListener(int port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_fd, 0) != 0) return;
        for (int i = 0; i < 3; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            m_fillers.push_back(fd);
        }
        m_ok = true;
    }
    ~FullListener() {
        for (int fd : m_fillers) close(fd);
        if (m_fd >= 0) close(m_fd);
    }
    bool ok() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
    std::vector<int> m_fillers;
};

// UnInit while the keep-alive reconnects a lost login to an address that does not answer: the
// reconnect is cut short instead of holding the end up to its connect's time-out (10 s).
TEST_F(LinkNoticeTest, UnInitCutsAKeepAliveReconnectShort) {
    CBMSSessionStackList::SetKeepAliveIntervals(100, 0);
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start());
    const int relay = p.StartRelay();
    ASSERT_GT(relay, 0);
    vmstest::NetEvents events;
    ASSERT_EQ(ROZediv_SDK_SetNetEventNotify(vmstest::NetEvents::Callback, &events), 0);
    void* h = nullptr;
    ASSERT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", relay, "user", "pw", 0), 0);
    p.StopRelay();
    ASSERT_TRUE(events.WaitFor(1, 10000));
    FullListener full(relay);
    ASSERT_TRUE(full.ok());
    // Rounds of the keep-alive start connects there meanwhile.
    std::this_thread::sleep_for(milliseconds(500));
    const auto t0 = steady_clock::now();
    EXPECT_EQ(ROZediv_SDK_UnInit(), 0);
    EXPECT_LT(steady_clock::now() - t0, milliseconds(3000));
}

// A host whose push callback takes its time while the platform pushes fast, then the link goes (the
// relay killed, or the platform closing it): the lost-link notice comes as soon as the callback
// under way returns, not behind the login's backlog of pushes, which belong to the gone link and
// are dropped.
TEST_F(LinkNoticeTest, ALostLinkNoticeGoesAheadOfTheLoginsQueuedPushes) {
    struct Host {
        std::mutex mu;
        std::condition_variable cv;
        int pushes = 0;
        int pushesAfterLost = 0;
        bool lost = false;
        steady_clock::time_point lostAt;
    };
    const char* cases[] = {"the relay killed", "the platform closing the link"};
    Platform& p = m_platform;
    ASSERT_TRUE(p.Start());
    for (const char* how : cases) {
        SCOPED_TRACE(how);
        const bool relayCut = how == cases[0];
        const int relay = p.StartRelay();
        ASSERT_GT(relay, 0);
        Host host;
        void* h = nullptr;
        ASSERT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", relay, "user", "pw", 0), 0);
        ASSERT_EQ(ROZediv_SDK_SetSrvEventNotify(
                      [](void*, int, const char*, void* user) {
                          auto* host = static_cast<Host*>(user);
                          {
                              std::lock_guard<std::mutex> g(host->mu);
                              ++host->pushes;
                              if (host->lost) ++host->pushesAfterLost;
                              host->cv.notify_all();
                          }
                          std::this_thread::sleep_for(milliseconds(50));
                      },
                      &host),
                  0);
        ASSERT_EQ(ROZediv_SDK_SetNetEventNotify(
                      [](void*, int event, void* user) {
                          auto* host = static_cast<Host*>(user);
                          std::lock_guard<std::mutex> g(host->mu);
                          if (event != 1 || host->lost) return;
                          host->lost = true;
                          host->lostAt = steady_clock::now();
                          host->cv.notify_all();
                      },
                      &host),
                  0);
        // 400 pushes at 50 ms each: a backlog of about 20 s.
        p.Push(kPush906, 400);
        int pushesAtCut = 0;
        {
            std::unique_lock<std::mutex> lk(host.mu);
            ASSERT_TRUE(host.cv.wait_for(lk, seconds(10), [&] { return host.pushes > 0; }));
            pushesAtCut = host.pushes;
        }
        // Most of the backlog is still queued when the link goes.
        ASSERT_LT(pushesAtCut, 200);
        const auto cut = steady_clock::now();
        if (relayCut)
            p.StopRelay();
        else
            p.Close();
        {
            std::unique_lock<std::mutex> lk(host.mu);
            ASSERT_TRUE(host.cv.wait_for(lk, seconds(30), [&] { return host.lost; }));
            EXPECT_LT(host.lostAt - cut, milliseconds(5000));
            // Not behind the backlog: at most the pushes of those few seconds came first.
            EXPECT_LT(host.pushes - pushesAtCut, 100);
        }
        // Nothing left of the backlog comes after the notice.
        EXPECT_EQ(ROZediv_SDK_Logout(h), 0);
        std::lock_guard<std::mutex> g(host.mu);
        EXPECT_EQ(host.pushesAfterLost, 0);
        ROZediv_SDK_SetSrvEventNotify(nullptr, nullptr);
        ROZediv_SDK_SetNetEventNotify(nullptr, nullptr);
        p.StopRelay();
    }
}

// A logout answers as soon as its link is closed, and UnInit with ten logins likewise: neither
// waits a pause per login on the caller's thread (the library's own settings, no test shortening).
TEST(LinkRelease, ALogoutAndAnUnInitOfTenLoginsAnswerWithoutAPausePerLogin) {
    Platform p;
    ASSERT_TRUE(p.Start());
    ASSERT_EQ(ROZediv_SDK_Init(), 0);
    void* h = nullptr;
    ASSERT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), "user", "pw", 0), 0);
    auto t0 = steady_clock::now();
    EXPECT_EQ(ROZediv_SDK_Logout(h), 0);
    EXPECT_LT(steady_clock::now() - t0, milliseconds(900));
    for (int i = 0; i < 10; ++i) {
        const std::string user = "user" + std::to_string(i);
        ASSERT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", p.port(), user.c_str(), "pw", 0), 0);
    }
    t0 = steady_clock::now();
    EXPECT_EQ(ROZediv_SDK_UnInit(), 0);
    EXPECT_LT(steady_clock::now() - t0, milliseconds(5000));
}

}  // namespace

namespace {

// A host that logs in, ends the SDK and returns from main leaves no thread of the SDK or its
// message stack behind: its exit handlers (and the leak checker's thread scan under the address
// sanitizer) meet no thread of them.
TEST(SdkExit, NoThreadOfTheLibraryOutlivesMainAfterUnInit) {
    vmstest::Platform p;
    ASSERT_TRUE(p.Start());
    zvtest::ChildProcess child;
    ASSERT_TRUE(child.Start({VMSCLIENT_EXIT_CHILD, std::to_string(p.port()), "uninit"}));
    std::string line, last;
    while (child.ReadLine(line, 30000)) last = line;
    EXPECT_EQ(last, "extra threads 0");
    EXPECT_EQ(child.Wait(30000), 0);
}

// A host that ends the SDK from inside the lost-link notice and lets main return while its handler
// finishes: the SDK's exit-time end waits for that notice and joins the thread that ran it.
TEST(SdkExit, NoThreadOfTheLibraryOutlivesMainAfterAnUnInitFromANotice) {
    vmstest::Platform p;
    ASSERT_TRUE(p.Start());
    zvtest::ChildProcess child;
    ASSERT_TRUE(child.Start({VMSCLIENT_EXIT_CHILD, std::to_string(p.port()), "notice"}));
    std::string line, last;
    ASSERT_TRUE(child.ReadLine(line, 30000));
    ASSERT_EQ(line, "login 0");
    p.Stop();
    while (child.ReadLine(line, 30000)) last = line;
    EXPECT_EQ(last, "extra threads 0");
    EXPECT_EQ(child.Wait(30000), 0);
}

// A host that registered its clean-up before ROZediv_SDK_Init ends the SDK from that exit handler,
// which runs after the library's own exit-time clean-up: the end still answers, at once.
TEST(SdkExit, AnUnInitFromAnExitHandlerRegisteredBeforeInitAnswersAtOnce) {
    vmstest::Platform p;
    ASSERT_TRUE(p.Start());
    zvtest::ChildProcess child;
    ASSERT_TRUE(child.Start({VMSCLIENT_EXIT_CHILD, std::to_string(p.port()), "atexit"}));
    std::string line, login, uninit;
    while (child.ReadLine(line, 30000)) {
        if (line.rfind("login ", 0) == 0) login = line;
        if (line.rfind("exit uninit ", 0) == 0) uninit = line;
    }
    EXPECT_EQ(login, "login 0");
    int rc = -1;
    long long ms = -1;
    ASSERT_EQ(std::sscanf(uninit.c_str(), "exit uninit %d %lld ms", &rc, &ms), 2) << "no answer: " << uninit;
    EXPECT_EQ(rc, 0);
    // Its own bound for calls still running is 5 s; nothing runs here.
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(child.Wait(30000), 0);
}

}  // namespace
