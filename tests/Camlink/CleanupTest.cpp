// NET_Cleanup while callbacks call back: a JYRH status or frame callback and an ONVIF status or
// frame callback is in progress as NET_Cleanup begins and then logs in again and starts a stream,
// closes its device and starts its stream again, or blocks past the cleanup's bound. The logins
// and starts fail at once, NET_Cleanup returns within 2 s of the callbacks' return (within its
// bound when one blocks), and once it has returned no thread of the library runs and no callback
// begins.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CameraTestUtil.h"
#include "Camlink.h"
#include "CamlinkError.h"
#include "OnvifTestUtil.h"
#include "SessionTestUtil.h"
#include "onvif/CClient_Onvif_Mgr.h"
#include "session/CCMDServer.h"
#include "session/CServer.h"
#include "session/Managers.h"
#include "zv_test_support.h"

namespace {
namespace cleanuptest {

using camtest::FakeCamera;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

enum class Trigger { JyrhStatus, JyrhData, OnvifStatus, OnvifData };
enum class Act { LogInAgain, CloseAndStart, Block };

const char* Name(Trigger t) {
    static const char* const names[] = {"JyrhStatus", "JyrhData", "OnvifStatus", "OnvifData"};
    return names[int(t)];
}

const char* Name(Act a) {
    static const char* const names[] = {"LogInAgain", "CloseAndStart", "Block"};
    return names[int(a)];
}

struct Row {
    Trigger trigger;
    Act act;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << Name(row.trigger) << Name(row.act);
}

// How long NET_Cleanup may wait for a callback that does not return, in this test.
constexpr int kBoundMs = 1500;

// What the callbacks do once NET_Cleanup has begun, and what they saw.
struct Caller {
    Act act = Act::LogInAgain;
    int handle = -1;
    int channel = 0;
    NET_DEVICE_LOGIN_INFO again{};  // what a login from the callback opens
    std::atomic<bool> cleaning{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> release{false};
    std::atomic<int> entered{0};
    std::atomic<int> late{0};  // callbacks begun after NET_Cleanup returned
    std::atomic<int> acted{0};
    std::atomic<int> active{0};
    std::mutex lock;
    std::vector<std::string> refusals;  // what the logins and starts answered
    std::vector<int> opened;            // handles they opened all the same
    Clock::time_point lastExit{};

    void Note(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        refusals.push_back(what);
    }

    // A login and a start from the callback.
    void LogInAgain(bool onvif) {
        const auto t0 = Clock::now();
        const int handle = NET_Login(again, nullptr, nullptr, nullptr, nullptr, nullptr);
        const int error = NET_GetLastError();
        const long ms = long(std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count());
        int stream = -1;
        if (handle >= 0) {
            std::lock_guard<std::mutex> guard(lock);
            opened.push_back(handle);
        }
        if (handle >= 0) stream = NET_StartRealPlay(handle, 0, onvif ? 5 : 1, nullptr, &Caller::OnFrameIdle, this);
        Note("login " + std::to_string(handle) + " error " + std::to_string(error) + " in " +
             std::to_string(ms) + " ms, start " + std::to_string(stream));
    }

    void Perform(bool onvif) {
        switch (act) {
            case Act::LogInAgain:
                LogInAgain(onvif);
                break;
            case Act::CloseAndStart: {
                if (acted.exchange(1)) return;
                const int closed = NET_CloseDev(handle);
                const int started =
                    NET_StartRealPlay(handle, 0, channel, nullptr, &Caller::OnFrameIdle, this);
                Note("close " + std::to_string(closed) + " start " + std::to_string(started) + " error " +
                     std::to_string(NET_GetLastError()));
                break;
            }
            case Act::Block:
                if (acted.exchange(1)) return;
                for (int i = 0; i < 3000 && !release; ++i) std::this_thread::sleep_for(milliseconds(10));
                break;
        }
    }

    // Every callback: counted; from the first on, each waits for NET_Cleanup to begin (bounded),
    // lets it get under way, then acts.
    void Called(bool onvif) {
        if (returned) ++late;
        ++active;
        ++entered;
        for (int i = 0; i < 1000 && !cleaning; ++i) std::this_thread::sleep_for(milliseconds(5));
        if (cleaning) {
            // NET_Cleanup waits for this callback, so a long wait costs nothing but lets its thread
            // get under way on a loaded machine (50 ms was too short under the thread sanitizer).
            std::this_thread::sleep_for(milliseconds(500));
            Perform(onvif);
        }
        std::lock_guard<std::mutex> guard(lock);
        lastExit = Clock::now();
        --active;
    }

    static void OnJyrhStatus(int32_t, uint32_t event, uint32_t, void* user) {
        if (event == NET_STATUS_LINK_LOST || event == NET_STATUS_RECONNECT_FAILED)
            static_cast<Caller*>(user)->Called(false);
    }
    static void OnOnvifStatus(int32_t, uint32_t, uint32_t, void* user) { static_cast<Caller*>(user)->Called(true); }
    static void OnJyrhFrame(int32_t, const char*, int32_t, JYRH_FRAME_INFO*, void* user) {
        static_cast<Caller*>(user)->Called(false);
    }
    static void OnOnvifFrame(int32_t, const char*, int32_t, JYRH_FRAME_INFO*, void* user) {
        static_cast<Caller*>(user)->Called(true);
    }
    // The streams the callbacks start: only counted.
    static void OnFrameIdle(int32_t, const char*, int32_t, JYRH_FRAME_INFO*, void* user) {
        auto* self = static_cast<Caller*>(user);
        if (self->returned) ++self->late;
    }
};

// NET_Cleanup on a thread of its own: one that never returns ends the program with a message
// rather than leaving it hanging.
struct CleanupRun {
    int result = -1;
    Clock::time_point begun;
    Clock::time_point ended;
};

CleanupRun RunCleanup(Caller& caller) {
    CleanupRun run;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    caller.cleaning = true;
    run.begun = Clock::now();
    std::thread cleanup([&] {
        run.result = NET_Cleanup();
        run.ended = Clock::now();
        caller.returned = true;
        done.set_value();
    });
    if (finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        fprintf(stderr, "NET_Cleanup has not returned after 60 s\n");
        fflush(stderr);
        std::abort();
    }
    cleanup.join();
    return run;
}

class CleanupTest : public testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        m_threads = zvtest::ThreadCount();
        ASSERT_TRUE(camtest::InitReconnecting(camtest::kSlowReceiveTimeoutMs));
        CServer::SetStopBoundForTest(kBoundMs);
        m_saved = TheOnvifManager().Settings();
        m_caller.act = GetParam().act;
    }
    void TearDown() override {
        m_caller.release = true;
        if (!m_caller.returned) NET_Cleanup();
        // Sessions stay in their slots through NET_Cleanup: closed here.
        NET_CloseDev(m_caller.handle);
        for (int handle : m_caller.opened) NET_CloseDev(handle);
        CServer::SetStopBoundForTest(0);
        TheOnvifManager().SetSettings(m_saved);
        camtest::DefaultIntervals(TheCMDServer());
    }

    // A JYRH camera, logged in with reconnection; its status or frames go to the caller.
    void StartJyrh(bool status) {
        ASSERT_TRUE(m_camera.Start(camtest::SlowCameraOptions()));
        m_caller.again = camtest::LoginTo(m_camera.port());
        m_caller.channel = 1;
        m_caller.handle = NET_Login(camtest::LoginTo(m_camera.port()), nullptr, nullptr, nullptr,
                                    status ? &Caller::OnJyrhStatus : nullptr, &m_caller);
        ASSERT_GE(m_caller.handle, 0);
        ASSERT_EQ(NET_StartRealPlay(m_caller.handle, 0, 1, nullptr, status ? nullptr : &Caller::OnJyrhFrame,
                                    &m_caller),
                  m_caller.handle * 65536 + 1);
        // The link lost (the camera gone) or frames.
        if (status)
            m_camera.Stop();
        else
            ASSERT_TRUE(m_camera.Command("frames 1 20"));
    }

    // An ONVIF camera whose RTSP server is down (its stream fails) or serves a clip.
    void StartOnvif(bool status) {
        if (!status && !onviftest::TheClip().ok) GTEST_SKIP() << "ffmpeg could not make the clip";
        OnvifSettings s = m_saved;
        s.onvifPort = m_noOnvif.port();
        s.dbPort = m_noDb.port();
        s.rtspPort = m_noRtsp.port();
        if (!status) {
            s.rtspPort = m_server.StartServer(
                {ZV_PYTHON, zvtest::SourceDir() + "/tests/support/rtsp_server.py", "--clip",
                 onviftest::TheClip().mp4, "--path", "/PSIA/Streaming/channels/1", "--port", "0", "--auth",
                 "digest", "--user", "admin", "--password", "qorvt"});
            ASSERT_GT(s.rtspPort, 0);
        }
        TheOnvifManager().SetSettings(s);
        m_caller.again = camtest::LoginTo(554);
        m_caller.channel = 5;
        m_caller.handle = NET_Login(camtest::LoginTo(554), nullptr, nullptr, nullptr,
                                    status ? &Caller::OnOnvifStatus : nullptr, &m_caller);
        ASSERT_GE(m_caller.handle, NET_HANDLE_BASE_ONVIF);
        ASSERT_EQ(NET_StartRealPlay(m_caller.handle, 0, 5, nullptr, status ? nullptr : &Caller::OnOnvifFrame,
                                    &m_caller),
                  m_caller.handle * 65536 + 5);
    }

    Caller m_caller;
    FakeCamera m_camera;
    zvtest::ChildProcess m_server;
    camtest::HeldPort m_noOnvif, m_noDb, m_noRtsp;
    OnvifSettings m_saved;
    int m_threads = 0;
};

TEST_P(CleanupTest, CallbacksCannotOutliveIt) {
    const Row row = GetParam();
    switch (row.trigger) {
        case Trigger::JyrhStatus:
        case Trigger::JyrhData:
            StartJyrh(row.trigger == Trigger::JyrhStatus);
            break;
        case Trigger::OnvifStatus:
        case Trigger::OnvifData:
            StartOnvif(row.trigger == Trigger::OnvifStatus);
            break;
    }
    if (HasFatalFailure() || IsSkipped()) return;
    // A callback is under way as NET_Cleanup begins.
    ASSERT_TRUE(camtest::WaitFor([&] { return m_caller.entered > 0; })) << "no callback came";
    const CleanupRun run = RunCleanup(m_caller);
    const int threadsAfter = zvtest::ThreadCount();
    EXPECT_EQ(run.result, 1);

    Clock::time_point callbacksDone;
    {
        std::lock_guard<std::mutex> guard(m_caller.lock);
        callbacksDone = std::max(run.begun, m_caller.lastExit);
    }
    const auto tookMs = [](Clock::time_point from, Clock::time_point to) {
        return long(std::chrono::duration_cast<milliseconds>(to - from).count());
    };
    if (row.act == Act::Block) {
        // One callback does not return: NET_Cleanup gives up on it at its bound, and that one
        // thread is all that runs after it.
        EXPECT_LT(tookMs(run.begun, run.ended), kBoundMs + 2000);
        EXPECT_LE(threadsAfter, m_threads + 1);
        m_caller.release = true;
        EXPECT_TRUE(camtest::WaitFor([&] { return zvtest::ThreadCount() == m_threads; }))
            << zvtest::ThreadCount() << " threads, " << m_threads << " before";
    } else {
        EXPECT_EQ(m_caller.active, 0) << "a callback still runs";
        EXPECT_LT(tookMs(callbacksDone, run.ended), 2000)
            << "NET_Cleanup took " << tookMs(run.begun, run.ended) << " ms";
        EXPECT_EQ(threadsAfter, m_threads) << "threads left running by NET_Cleanup";
    }
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(m_caller.late, 0) << "callbacks after NET_Cleanup returned";
    EXPECT_EQ(zvtest::ThreadCount(), m_threads);

    std::lock_guard<std::mutex> guard(m_caller.lock);
    // The logins and starts made while it ran failed at once.
    EXPECT_TRUE(m_caller.opened.empty());
    for (const std::string& what : m_caller.refusals) {
        if (row.act == Act::LogInAgain) {
            EXPECT_EQ(what.find("login -1 error " + std::to_string(CAMLINK_ERR_INVALID_HANDLE)), 0u) << what;
            const size_t in = what.find(" in ");
            EXPECT_LT(std::stol(what.substr(in + 4)), 500) << what;
        } else {
            EXPECT_EQ(what, "close 1 start -1 error " + std::to_string(CAMLINK_ERR_OFFLINE));
        }
    }
    if (row.act != Act::Block) {
        EXPECT_FALSE(m_caller.refusals.empty()) << "the callback did not act";
    }
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (Trigger t : {Trigger::JyrhStatus, Trigger::JyrhData, Trigger::OnvifStatus, Trigger::OnvifData})
        for (Act a : {Act::LogInAgain, Act::CloseAndStart, Act::Block}) rows.push_back({t, a});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryCallback, CleanupTest, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                             return std::string(Name(info.param.trigger)) + Name(info.param.act);
                         });

// An ONVIF stream whose RTSP server holds its client up (silent, trickling a reply, flooding):
// NET_Cleanup still ends and joins the client's thread within its bound, and no status or data
// callback follows.
std::atomic<int> g_stallCalls{0};
std::atomic<bool> g_stallReturned{false};
std::atomic<int> g_stallLate{0};

void StallCalled() {
    ++g_stallCalls;
    if (g_stallReturned) ++g_stallLate;
}

class StalledRtsp : public testing::TestWithParam<const char*> {};

TEST_P(StalledRtsp, CleanupJoinsItsThreadWithinTheBound) {
    g_stallCalls = 0;
    g_stallReturned = false;
    g_stallLate = 0;
    const int threads = zvtest::ThreadCount();
    const OnvifSettings saved = TheOnvifManager().Settings();
    zvtest::ChildProcess server;
    camtest::HeldPort noOnvif, noDb;
    OnvifSettings s = saved;
    s.onvifPort = noOnvif.port();
    s.dbPort = noDb.port();
    s.rtspPort = server.StartServer({ZV_PYTHON, zvtest::SourceDir() + "/tests/Camlink/rtsp_stall_peer.py", GetParam()});
    ASSERT_GT(s.rtspPort, 0);
    TheOnvifManager().SetSettings(s);
    NET_INIT_PARAM p{};
    p.receiveTimeoutMs = camtest::kSlowReceiveTimeoutMs;
    ASSERT_EQ(NET_Init(&p), 1);
    CServer::SetStopBoundForTest(kBoundMs);
    const int handle = NET_Login(camtest::LoginTo(554), nullptr, nullptr, nullptr,
                                 [](int32_t, uint32_t, uint32_t, void*) { StallCalled(); }, nullptr);
    ASSERT_GE(handle, NET_HANDLE_BASE_ONVIF);
    ASSERT_EQ(NET_StartRealPlay(handle, 0, 5, nullptr,
                                [](int32_t, const char*, int32_t, JYRH_FRAME_INFO*, void*) { StallCalled(); },
                                nullptr),
              handle * 65536 + 5);
    // The client's thread is up and talking to the server.
    ASSERT_TRUE(camtest::WaitFor([&] { return zvtest::ThreadCount() > threads; }));
    std::this_thread::sleep_for(milliseconds(300));  // lets the server begin its part, not asserted
    const auto begun = Clock::now();
    EXPECT_EQ(NET_Cleanup(), 1);
    const long took = long(std::chrono::duration_cast<milliseconds>(Clock::now() - begun).count());
    g_stallReturned = true;
    EXPECT_EQ(zvtest::ThreadCount(), threads) << "threads left running by NET_Cleanup";
    EXPECT_LT(took, kBoundMs + 2000);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(g_stallLate, 0) << "callbacks after NET_Cleanup returned";
    EXPECT_EQ(zvtest::ThreadCount(), threads);
    NET_CloseDev(handle);
    CServer::SetStopBoundForTest(0);
    TheOnvifManager().SetSettings(saved);
}

INSTANTIATE_TEST_SUITE_P(EachPeer, StalledRtsp, testing::Values("silent", "trickle", "flood"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace cleanuptest
}  // namespace
