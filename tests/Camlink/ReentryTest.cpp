// Every kind of Camlink callback calls start, stop and close of its own stream or device from
// inside: the JYRH status events of a link lost and found again, the ONVIF status of GStreamer's
// RTSP server killed mid-stream, JYRH and RTSP stream data, device audio during a talk, and the
// AR callbacks of a stream's AR unit and of an export's refresh. Each call returns, the stream
// restarts where asked, and NET_Cleanup then returns within 2 s with every thread ended.
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "CameraTestUtil.h"
#include "Camlink.h"
#include "CamlinkError.h"
#include "OnvifTestUtil.h"
#include "RtspTestUtil.h"
#include "SessionTestUtil.h"
#include "onvif/CClient_Onvif_Mgr.h"
#include "rtsp/Base64.h"
#include "session/CCMDServer.h"
#include "session/CCMDServer4G.h"
#include "session/Managers.h"
#include "zv_test_support.h"

namespace {

using camtest::FakeCamera;
using Clock = std::chrono::steady_clock;

enum class Kind { JyrhStatus, JyrhData, Talk, ArStream, ArExport, OnvifStatus, OnvifData };
enum class Action { Start, Stop, Close };

const char* Name(Kind k) {
    switch (k) {
        case Kind::JyrhStatus:
            return "JyrhStatus";
        case Kind::JyrhData:
            return "JyrhData";
        case Kind::Talk:
            return "Talk";
        case Kind::ArStream:
            return "ArStream";
        case Kind::ArExport:
            return "ArExport";
        case Kind::OnvifStatus:
            return "OnvifStatus";
        case Kind::OnvifData:
            return "OnvifData";
    }
    return "";
}

const char* Name(Action a) {
    return a == Action::Start ? "Start" : a == Action::Stop ? "Stop" : "Close";
}

// What the callbacks see and do; the test arms it and waits for the action to be done.
struct Probe {
    Action action = Action::Stop;
    std::function<int()> start;  // the kind's own start, as the callback calls it
    std::function<int()> stop;
    std::atomic<int> handle{-1};
    std::atomic<bool> armed{false};
    std::atomic<bool> restartUntilData{false};  // start again at every end until data flows
    std::atomic<int> acted{0};
    std::atomic<int> result{0};
    std::atomic<long> actionMs{0};
    std::atomic<int> data{0};       // data callbacks
    std::atomic<int> dataAfter{0};  // ... after the action
    std::mutex lock;
    std::condition_variable changed;

    // The armed action, once: true on the call that took it.
    bool Act() {
        if (!armed.exchange(false)) return false;
        const auto t0 = Clock::now();
        int r = 0;
        switch (action) {
            case Action::Start:
                r = start();
                break;
            case Action::Stop:
                r = stop();
                break;
            case Action::Close:
                r = NET_CloseDev(handle);
                break;
        }
        actionMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
        result = r;
        std::lock_guard<std::mutex> guard(lock);
        ++acted;
        changed.notify_all();
        return true;
    }
    void Data() {
        ++data;
        if (acted) ++dataAfter;
        std::lock_guard<std::mutex> guard(lock);
        changed.notify_all();
    }
    bool Wait(const std::function<bool()>& pred, int timeoutMs = 20000) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), pred);
    }

    static void OnFrame(int32_t, const char*, int32_t, JYRH_FRAME_INFO*, void* user) {
        auto* p = static_cast<Probe*>(user);
        p->Data();
        p->Act();
    }
    // Data only: the row's trigger is another callback.
    static void OnFrameCounted(int32_t, const char*, int32_t, JYRH_FRAME_INFO*, void* user) {
        static_cast<Probe*>(user)->Data();
    }
    static void OnAudio(int32_t, const char*, int32_t, int32_t, void* user) {
        auto* p = static_cast<Probe*>(user);
        p->Data();
        p->Act();
    }
    static void OnStatus(int32_t, uint32_t event, uint32_t, void* user) {
        auto* p = static_cast<Probe*>(user);
        // A stream is started again once the link is back; stop and close act on its loss.
        const bool trigger =
            p->action == Action::Start ? event == NET_STATUS_RECONNECTED : event == NET_STATUS_LINK_LOST;
        if (trigger) p->Act();
    }
    // ONVIF: 0 the stream ended, 2 it could not connect.
    static void OnOnvifStatus(int32_t, uint32_t, uint32_t, void* user) {
        auto* p = static_cast<Probe*>(user);
        if (p->Act()) return;
        // Every later end is of a start that found the server gone: it is repeated until the
        // server is back. The stream the action started may end before that start has returned.
        if (p->restartUntilData && p->dataAfter == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            p->start();
        }
    }
    static void OnArParam(int32_t, AR_PTZ_STATE*, void* user) { static_cast<Probe*>(user)->Act(); }
};

std::string Le32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[size_t(i)] = char(v >> (8 * i));
    return out;
}

std::string Base64(const std::string& in) {
    std::string out(in.size() * 4 / 3 + 8, '\0');
    out.resize(size_t(Base64Encode(reinterpret_cast<const unsigned char*>(in.data()), int(in.size()), &out[0],
                                   int(out.size()))));
    return out;
}

// One whole frame of a channel in one 3002 packet: an H.264 SEI unit carrying an AR message
// with the lens state.
std::string ArFramePacket(int channel, uint16_t sequence) {
    const std::string xml =
        "<Root type=\"Post\"><Ptz OperType=\"Auto\"><Pan>10</Pan><Tilt>20</Tilt><AngleH>59</AngleH>"
        "</Ptz></Root>";
    const std::string payload = std::string("\0\0\0\1\6", 5) + "ZVAugmentReality" + Base64(xml);
    std::string packet = "JYRH" + Le32(uint32_t(24 + payload.size())) + Le32(3002);
    packet += char(1);  // the last fragment
    packet += char(channel);
    packet += char(sequence & 0xFF);
    packet += char(sequence >> 8);
    packet += Le32(1) + Le32(2) + payload;
    return packet;
}

struct Row {
    Kind kind;
    Action action;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << Name(row.kind) << Name(row.action);
}

std::string RowName(const testing::TestParamInfo<Row>& info) {
    return std::string(Name(info.param.kind)) + Name(info.param.action);
}

class ReentryTest : public testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        m_threads = zvtest::ThreadCount();
        ASSERT_TRUE(camtest::InitReconnecting(camtest::kSlowReceiveTimeoutMs));
        m_saved = TheOnvifManager().Settings();
        m_probe.action = GetParam().action;
    }
    void TearDown() override {
        if (m_probe.action != Action::Close && m_probe.handle >= 0) NET_CloseDev(m_probe.handle);
        const auto t0 = Clock::now();
        EXPECT_EQ(NET_Cleanup(), 1);
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
        TheOnvifManager().SetSettings(m_saved);
        camtest::DefaultIntervals(TheCMDServer());
        EXPECT_TRUE(camtest::WaitFor([&] { return zvtest::ThreadCount() == m_threads; }))
            << zvtest::ThreadCount() << " threads, " << m_threads << " before";
    }

    // The action ran once, returned within its bound and reported what it should.
    void ExpectActed() {
        ASSERT_TRUE(m_probe.Wait([&] { return m_probe.acted > 0; })) << "the callback never acted";
        EXPECT_LT(m_probe.actionMs, 5000);
        switch (m_probe.action) {
            case Action::Start:
                EXPECT_GE(m_probe.result, 0);
                break;
            case Action::Stop:
                // A lost link cannot carry the stop to the camera; the stream stops here all the same.
                if (GetParam().kind != Kind::JyrhStatus) {
                    EXPECT_EQ(m_probe.result, 1);
                }
                break;
            case Action::Close:
                EXPECT_EQ(m_probe.result, 1);
                break;
        }
    }
    // After a start data flows again (within startMs); after a stop or close it does not, and a
    // closed device's slot is free.
    void ExpectAfter(const std::function<void()>& moreData, CServer& manager, int startMs = 20000) {
        if (m_probe.action == Action::Start) {
            EXPECT_TRUE(camtest::WaitFor(
                [&] {
                    moreData();
                    return m_probe.Wait([&] { return m_probe.dataAfter > 0; }, 500);
                },
                startMs));
            return;
        }
        if (m_probe.action == Action::Close) {
            EXPECT_TRUE(camtest::WaitFor([&] { return manager.UsedSlots().empty(); }));
            m_probe.handle = -1;
        }
        const int before = m_probe.dataAfter;
        moreData();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(m_probe.dataAfter, before);
    }

    int LoginDirect(FakeCamera& camera, SessionStatusCallBack status = nullptr) {
        const int handle = NET_Login(camtest::LoginTo(camera.port()), nullptr, nullptr, nullptr, status,
                                     status ? &m_probe : nullptr);
        m_probe.handle = handle;
        return handle;
    }

    void RunJyrh(Kind kind);
    void RunOnvif(Kind kind);

    Probe m_probe;
    OnvifSettings m_saved;
    int m_threads = 0;
};

void ReentryTest::RunJyrh(Kind kind) {
    FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions()));
    const bool status = kind == Kind::JyrhStatus;
    const int handle = LoginDirect(camera, status ? &Probe::OnStatus : nullptr);
    ASSERT_GE(handle, 0);
    const int channel = kind == Kind::Talk ? 2 : kind == Kind::JyrhData ? 1 : 0;
    RealDataCallBack onFrame = kind == Kind::JyrhData ? &Probe::OnFrame : &Probe::OnFrameCounted;
    if (kind == Kind::Talk) {
        m_probe.start = [this, handle] { return NET_StartAudio(handle, 0, &Probe::OnAudio, 0, &m_probe); };
        m_probe.stop = [handle] { return NET_StopTalk(handle); };
        ASSERT_EQ(m_probe.start(), handle);
        ASSERT_EQ(NET_StartSpeak(handle, 0, 0), handle);
    } else {
        m_probe.start = [this, handle, channel, onFrame] {
            return NET_StartRealPlay(handle, 0, channel, nullptr, onFrame, &m_probe);
        };
        m_probe.stop = [handle, channel] { return NET_StopRealPlay(handle * 65536 + channel); };
        ASSERT_EQ(m_probe.start(), handle * 65536 + channel);
    }
    if (kind == Kind::ArStream || kind == Kind::ArExport) {
        ASSERT_EQ(Net_SetARParamCallBack(handle, &Probe::OnArParam, &m_probe), 1);
    }
    ASSERT_TRUE(camera.Command("frames " + std::to_string(channel) + " 2"));
    ASSERT_TRUE(m_probe.Wait([&] { return m_probe.data >= 1; }));

    m_probe.armed = true;
    uint16_t sequence = 1000;
    switch (kind) {
        case Kind::JyrhStatus:
            ASSERT_TRUE(camera.Command("close"));  // the link is lost, and found again
            break;
        case Kind::JyrhData:
        case Kind::Talk:
            ASSERT_TRUE(camera.Command("frames " + std::to_string(channel) + " 3"));
            break;
        case Kind::ArStream:
            ASSERT_TRUE(camera.Command("send media " + rtsptest::Hex(ArFramePacket(channel, sequence++))));
            break;
        case Kind::ArExport: {
            AR_LABEL labels[2];
            int count = 2;
            Net_Lable_Query(handle, labels, &count);
            break;
        }
        default:
            break;
    }
    ExpectActed();
    ExpectAfter([&] { camera.Command("frames " + std::to_string(channel) + " 2"); }, TheCMDServer());
}

void ReentryTest::RunOnvif(Kind kind) {
    if (!onviftest::TheClip().ok) GTEST_SKIP() << "ffmpeg could not make the clip";
    auto startServer = [](zvtest::ChildProcess& server, int port) {
        return server.StartServer({ZV_PYTHON, zvtest::SourceDir() + "/tests/support/rtsp_server.py", "--clip",
                                   onviftest::TheClip().mp4, "--path", "/PSIA/Streaming/channels/1", "--port",
                                   std::to_string(port), "--auth", "digest", "--user", "admin", "--password",
                                   "qorvt"});
    };
    // The server comes back on its port: held all along, so that nothing else takes it while
    // the server is down.
    camtest::HeldPort held;
    const int port = held.port();
    zvtest::ChildProcess server;
    ASSERT_EQ(startServer(server, port), port);
    OnvifSettings s = m_saved;
    s.rtspPort = port;
    camtest::HeldPort noOnvif, noDb;
    s.onvifPort = noOnvif.port();
    s.dbPort = noDb.port();
    TheOnvifManager().SetSettings(s);
    const bool status = kind == Kind::OnvifStatus;
    const int handle = NET_Login(camtest::LoginTo(554), nullptr, nullptr, nullptr,
                                 status ? &Probe::OnOnvifStatus : nullptr, &m_probe);
    ASSERT_GE(handle, NET_HANDLE_BASE_ONVIF);
    m_probe.handle = handle;
    RealDataCallBack onFrame = status ? &Probe::OnFrameCounted : &Probe::OnFrame;
    m_probe.start = [this, handle, onFrame] {
        return NET_StartRealPlay(handle, 0, 5, nullptr, onFrame, &m_probe);
    };
    m_probe.stop = [handle] { return NET_StopRealPlay(handle * 65536 + 5); };
    ASSERT_EQ(m_probe.start(), handle * 65536 + 5);
    ASSERT_TRUE(m_probe.Wait([&] { return m_probe.data >= 1; }));

    m_probe.armed = true;
    if (status) {
        // Killed mid-stream; a start from the status callback finds it again once it is back.
        m_probe.restartUntilData = m_probe.action == Action::Start;
        server.Stop();
        ExpectActed();
        if (m_probe.action == Action::Start) {
            ASSERT_EQ(startServer(server, port), port);
        }
    } else {
        ExpectActed();
    }
    // Once the server is back, the next start finds it. A server that took a DESCRIBE and never
    // answered would end that stream within the receive time-out, and the callback would start
    // another: that bounds the wait for data.
    ExpectAfter([] {}, TheOnvifManager(), TheOnvifManager().ReceiveTimeoutMs() + 20000);
    m_probe.restartUntilData = false;
    server.Stop();
}

TEST_P(ReentryTest, CallbackCallsTheApi) {
    const Kind kind = GetParam().kind;
    if (kind == Kind::OnvifStatus || kind == Kind::OnvifData)
        RunOnvif(kind);
    else
        RunJyrh(kind);
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (Kind k : {Kind::JyrhStatus, Kind::JyrhData, Kind::Talk, Kind::ArStream, Kind::ArExport,
                   Kind::OnvifStatus, Kind::OnvifData})
        for (Action a : {Action::Start, Action::Stop, Action::Close}) rows.push_back({k, a});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ReentryTest, testing::ValuesIn(Rows()), RowName);

// The 4G registration callback opens the device it announces and closes it again, from inside:
// both return, and the closed device's slot is freed.
TEST(ReentryRegistration, OpenAndCloseFromTheRegistrationCallback) {
    static std::atomic<int> opened{-2}, closed{-2};
    static const char* const kId = "REENTRY0123456789ABCDEF012345678";  // 32 characters
    opened = closed = -2;
    NET_INIT_PARAM p{};
    p.checkIntervalMs = camtest::kCheckMs;
    p.receiveTimeoutMs = camtest::kSlowReceiveTimeoutMs;
    strcpy(p.listenAddress, "127.0.0.1");
    camtest::HeldPort held;  // until the listener takes it
    p.listenPort = held.port();
    ASSERT_EQ(NET_Init(&p), 1);
    NET_SetDeviceStatusCallBack(
        [](const char* id, int32_t state, void*) {
            if (state != 1 || opened != -2) return;
            const int handle = NET_OpenDev(nullptr, nullptr, id, nullptr, nullptr, nullptr, nullptr);
            opened = handle;
            closed = NET_CloseDev(handle);
        },
        nullptr);
    FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions(
        {"--dial", std::to_string(p.listenPort), "--device-id", kId, "--register-every", "300"})));
    ASSERT_TRUE(camtest::WaitFor([] { return closed != -2; }));
    EXPECT_GE(opened, NET_HANDLE_BASE_4G);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(camtest::WaitFor([] { return TheCMDServer4G().UsedSlots().empty(); }));
    NET_SetDeviceStatusCallBack(nullptr, nullptr);
    const auto t0 = Clock::now();
    EXPECT_EQ(NET_Cleanup(), 1);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    camtest::DefaultIntervals(TheCMDServer4G());
}

// NET_Cleanup joins the library's threads: called on one of them it is refused, and the
// library goes on.
TEST(ReentryCleanup, RefusedOnTheLibrarysThreads) {
    NET_INIT_PARAM p{};
    p.receiveTimeoutMs = camtest::kSlowReceiveTimeoutMs;
    ASSERT_EQ(NET_Init(&p), 1);
    TheCMDServer().SetReplyTimeoutS(camtest::kReplyTimeoutS);
    FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions()));
    const int handle =
        NET_Login(camtest::LoginTo(camera.port()), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(handle, 0);
    static std::atomic<int> result{-7};
    RealDataCallBack cleanup = [](int32_t, const char*, int32_t, JYRH_FRAME_INFO*, void*) {
        int expected = -7;
        result.compare_exchange_strong(expected, NET_Cleanup());
    };
    ASSERT_EQ(NET_StartRealPlay(handle, 0, 1, nullptr, cleanup, nullptr), handle * 65536 + 1);
    ASSERT_TRUE(camera.Command("frames 1 2"));
    ASSERT_TRUE(camtest::WaitFor([] { return result != -7; }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(NET_IsConnected(handle), 1);
    EXPECT_EQ(NET_StopRealPlay(handle * 65536 + 1), 1);
    EXPECT_EQ(NET_CloseDev(handle), 1);
    EXPECT_EQ(NET_Cleanup(), 1);
    camtest::DefaultIntervals(TheCMDServer());
}

}  // namespace
