// Ends as a host meets them: a data callback that closes its own device, a handle kept across
// NET_Cleanup and NET_Init, NET_Cleanup while another caller's exchange waits on a slow camera,
// and requests on a connection the camera ended.
#include <atomic>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CameraTestUtil.h"
#include "Camlink.h"
#include "CamlinkError.h"
#include "OnvifTestUtil.h"
#include "SessionTestUtil.h"
#include "onvif/CClient_Onvif_Mgr.h"
#include "onvif/GProfile.h"
#include "onvif/OnvifSoap.h"
#include "jyrh/JyrhProtocol.h"
#include "session/CCMDServer4G.h"
#include "session/Managers.h"
#include "zv_test_support.h"

namespace cbend {

using camtest::FakeCamera;
using Clock = std::chrono::steady_clock;

std::string Le32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[size_t(i)] = char(v >> (8 * i));
    return out;
}

// Whole one-fragment media packets (3002) of a channel, back to back, so that they reach the
// library in one receive.
std::string MediaBurst(int channel, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const std::string payload(64, char('a' + i));
        std::string packet = "JYRH" + Le32(uint32_t(24 + payload.size())) + Le32(JYRH_MSG_MEDIA);
        packet += char(1);  // the last fragment
        packet += char(channel);
        packet += char(i);
        packet += char(0);
        packet += Le32(1) + Le32(2) + payload;
        out += packet;
    }
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A whole command packet of that code.
std::string Packet(uint32_t code, const std::string& payload) {
    return "JYRH" + Le32(uint32_t(kJyrhHeaderSize + payload.size())) + Le32(code) + payload;
}

// ---- closes from inside data, audio and event callbacks ---------------------------------------

// Event: the device's event callback of a camera that keeps registering.
enum class Data { Video, Audio, Event };
enum class Link { Dialled, DialIn, Onvif };

struct CloseRow {
    Link link;
    Data data;
};

const char* Name(Link link) {
    static const char* const names[] = {"Dialled", "DialIn", "Onvif"};
    return names[int(link)];
}

const char* Name(Data data) {
    static const char* const names[] = {"Video", "Audio", "Event"};
    return names[int(data)];
}

void PrintTo(const CloseRow& row, std::ostream* out) {
    *out << Name(row.link) << Name(row.data);
}

std::string CloseRowName(const testing::TestParamInfo<CloseRow>& info) {
    return std::string(Name(info.param.link)) + Name(info.param.data);
}

// What the host keeps for its stream: freed by the callback that closes the device, as a host
// frees its context once the close returned.
struct HostContext {
    // Set once the open returned: the event callback is handed the context at the open.
    std::atomic<int> handle;
    Data data;
};

// What a kept handle answers once closed: a second close, and a stop of the stream.
struct Answers {
    int close = -7;
    int closeError = 0;
    int stop = -7;
    int stopError = 0;
};

Answers AskClosed(int handle, Data data) {
    Answers a;
    a.close = NET_CloseDev(handle);
    a.closeError = NET_GetLastError();
    a.stop = data != Data::Audio ? NET_StopRealPlay(handle * 65536 + (handle >= NET_HANDLE_BASE_ONVIF ? 5 : 1))
                                 : NET_StopAudio(handle);
    a.stopError = NET_GetLastError();
    return a;
}

std::atomic<int> g_calls{0};
std::atomic<int> g_afterClose{0};
std::atomic<int> g_closeResult{-7};
// What the handle answered in the same callback once closed.
Answers g_inCallback;
std::atomic<bool> g_closed{false};
constexpr int kCloseOnCall = 3;
constexpr int kRegisterEveryMs = 100;

void Count(void* user) {
    if (g_closed) {
        ++g_afterClose;
        return;
    }
    auto* context = static_cast<HostContext*>(user);
    if (++g_calls == kCloseOnCall) {
        g_closeResult = NET_CloseDev(context->handle);
        g_inCallback = AskClosed(context->handle, context->data);
        g_closed = true;
        // The closing callback stays a while, as a host's may: the checks of the registering
        // camera go on meanwhile.
        if (context->data == Data::Event)
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * kRegisterEveryMs));
        delete context;
    }
}

void OnVideo(int32_t, const char*, int32_t, JYRH_FRAME_INFO*, void* user) {
    Count(user);
}

void OnAudio(int32_t, const char*, int32_t, int32_t, void* user) {
    Count(user);
}

void OnEvent(int32_t, NET_DEVICE_MSG, void* user) {
    Count(user);
}

class CloseFromData : public testing::TestWithParam<CloseRow> {
protected:
    void SetUp() override {
        g_calls = 0;
        g_afterClose = 0;
        g_closeResult = -7;
        g_inCallback = Answers{};
        g_closed = false;
        m_saved = TheOnvifManager().Settings();
    }
    void TearDown() override {
        NET_SetDeviceStatusCallBack(nullptr, nullptr);
        EXPECT_EQ(NET_Cleanup(), 1);
        camtest::DefaultIntervals(TheCMDServer());
        camtest::DefaultIntervals(TheCMDServer4G());
        TheOnvifManager().SetSettings(m_saved);
    }
    OnvifSettings m_saved;
};

TEST_P(CloseFromData, NothingAfterTheCloseReturned) {
    const CloseRow row = GetParam();
    if (row.link == Link::Onvif && !onviftest::TheClip().ok) GTEST_SKIP() << "ffmpeg could not make the clip";
    static const char* const kId = "CLOSEDATA0123456789ABCDEF0123456";  // 32 characters
    static std::atomic<bool> registered{false};
    registered = false;
    NET_INIT_PARAM p{};
    p.receiveTimeoutMs = camtest::kSlowReceiveTimeoutMs;
    camtest::HeldPort held;  // until the listener takes it
    if (row.link == Link::DialIn) {
        p.checkIntervalMs = camtest::kCheckMs;
        strcpy(p.listenAddress, "127.0.0.1");
        p.listenPort = held.port();
    }
    ASSERT_EQ(NET_Init(&p), 1);
    TheCMDServer().SetReplyTimeoutS(camtest::kReplyTimeoutS);
    TheCMDServer4G().SetReplyTimeoutS(camtest::kReplyTimeoutS);
    FakeCamera camera;
    zvtest::ChildProcess rtspServer;
    camtest::HeldPort noOnvif, noDb;
    int handle = -1;
    auto* context = new HostContext{handle, row.data};
    if (row.link == Link::Onvif) {
        OnvifSettings s = m_saved;
        s.onvifPort = noOnvif.port();
        s.dbPort = noDb.port();
        s.rtspPort = rtspServer.StartServer({ZV_PYTHON, zvtest::SourceDir() + "/tests/support/rtsp_server.py",
                                             "--clip", onviftest::TheClip().mp4, "--path",
                                             "/PSIA/Streaming/channels/1", "--port", "0"});
        ASSERT_GT(s.rtspPort, 0);
        TheOnvifManager().SetSettings(s);
        handle = NET_Login(camtest::LoginTo(554), nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_GE(handle, NET_HANDLE_BASE_ONVIF);
    } else if (row.link == Link::DialIn) {
        // The closed device is not reported again, registered nor gone.
        NET_SetDeviceStatusCallBack(
            [](const char*, int32_t state, void*) {
                if (g_closed) ++g_afterClose;
                if (state == 1) registered = true;
            },
            nullptr);
        std::vector<std::string> options{"--dial", std::to_string(p.listenPort), "--device-id", kId};
        if (row.data == Data::Event)
            options.insert(options.end(), {"--register-every", std::to_string(kRegisterEveryMs)});
        ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions(options)));
        ASSERT_TRUE(camtest::WaitFor([] { return registered.load(); }));
        const DeviceMsgCallBack events = row.data == Data::Event ? &OnEvent : nullptr;
        handle = NET_OpenDev(nullptr, nullptr, kId, events, context, nullptr, nullptr);
        ASSERT_GE(handle, NET_HANDLE_BASE_4G);
    } else {
        ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions()));
        handle = NET_Login(camtest::LoginTo(camera.port()), nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_GE(handle, 0);
    }
    context->handle = handle;
    int channel = 0;
    if (row.data == Data::Event) {
        // Events and registrations in one write: those behind the closing event are still queued
        // when the close returns.
        std::string burst;
        for (int i = 0; i < 10; ++i)
            burst += Packet(JYRH_MSG_EVENT, std::string(kJyrhEventPayloadSize, char('a' + i))) +
                     Packet(JYRH_MSG_REGISTER, std::string(4, '\0') + kId);
        ASSERT_TRUE(camera.Command("send cmd " + Hex(burst)));
    } else if (row.link == Link::Onvif) {
        channel = 5;
        ASSERT_EQ(NET_StartRealPlay(handle, 0, channel, nullptr, &OnVideo, context), handle * 65536 + channel);
    } else if (row.data == Data::Video) {
        channel = 1;
        ASSERT_EQ(NET_StartRealPlay(handle, 0, channel, nullptr, &OnVideo, context), handle * 65536 + channel);
    } else {
        channel = 2;
        ASSERT_EQ(NET_StartAudio(handle, 0, &OnAudio, 0, context), handle);
    }
    if (row.link == Link::Dialled && row.data != Data::Event) {
        ASSERT_TRUE(camera.WaitRecords("bind", [](const std::vector<std::string>& r) { return !r.empty(); }));
    }
    if (row.link != Link::Onvif && row.data != Data::Event) {
        // Ten packets in one write: the close on the third leaves seven in the same receive.
        const std::string burst = Hex(MediaBurst(channel, 10));
        ASSERT_TRUE(camera.Command((row.link == Link::DialIn ? "send cmd " : "send media ") + burst));
    }
    ASSERT_TRUE(camtest::WaitFor([] { return g_closed.load(); }));
    EXPECT_EQ(g_closeResult, 1);
    CServer& manager = row.link == Link::DialIn  ? static_cast<CServer&>(TheCMDServer4G())
                       : row.link == Link::Onvif ? static_cast<CServer&>(TheOnvifManager())
                                                 : static_cast<CServer&>(TheCMDServer());
    EXPECT_TRUE(camtest::WaitFor([&] { return manager.UsedSlots().empty(); }));
    EXPECT_EQ(g_afterClose, 0) << "callbacks entered after NET_CloseDev returned";
    EXPECT_EQ(g_calls, kCloseOnCall);
    // The closed handle fails alike in the callback that closed it and on the host's thread after.
    const int expectedError = row.link == Link::Onvif ? CAMLINK_ERR_INVALID_HANDLE : CAMLINK_ERR_OFFLINE;
    const Answers after = AskClosed(handle, row.data);
    EXPECT_EQ(after.close, 0);
    EXPECT_EQ(after.closeError, expectedError);
    EXPECT_EQ(after.stop, 0);
    EXPECT_EQ(g_inCallback.close, after.close) << "a second close in the callback";
    EXPECT_EQ(g_inCallback.closeError, after.closeError);
    EXPECT_EQ(g_inCallback.stop, after.stop) << "a stop after the close in the callback";
    EXPECT_EQ(g_inCallback.stopError, after.stopError);
}

INSTANTIATE_TEST_SUITE_P(EveryLink, CloseFromData,
                         testing::Values(CloseRow{Link::Dialled, Data::Video}, CloseRow{Link::Dialled, Data::Audio},
                                         CloseRow{Link::DialIn, Data::Video}, CloseRow{Link::DialIn, Data::Audio},
                                         CloseRow{Link::DialIn, Data::Event},
                                         CloseRow{Link::Onvif, Data::Video}),
                         CloseRowName);

// ---- a close from another device's callback during a reconnection -----------------------------

struct ReconnectClose {
    std::atomic<int> device{-1};
    std::atomic<bool> linkLost{false};
    std::atomic<bool> closeNow{false};
    std::atomic<int> closeResult{-7};
    std::atomic<bool> closing{false};
    std::atomic<bool> closed{false};
    std::atomic<int> afterClose{0};
};
ReconnectClose g_reconnect;

// The reconnecting device's status.
void OnReconnectStatus(int32_t, uint32_t event, uint32_t, void*) {
    if (g_reconnect.closing) ++g_reconnect.afterClose;
    if (event == NET_STATUS_LINK_LOST) g_reconnect.linkLost = true;
}

// Another device's frames, on another thread: the first after closeNow closes the reconnecting one.
void OnOtherFrame(int32_t, const char*, int32_t, JYRH_FRAME_INFO*, void*) {
    if (!g_reconnect.closeNow.exchange(false)) return;
    g_reconnect.closing = true;
    g_reconnect.closeResult = NET_CloseDev(g_reconnect.device);
    g_reconnect.closed = true;
}

// A dialled device whose reconnection waits on a login the camera does not answer, closed from a
// callback of another device: the close returns at once, without waiting for the reconnection,
// which the close wakes and which reports nothing more, during the close or after.
class CloseFromOtherDevice : public testing::Test {
protected:
    void SetUp() override {
        g_reconnect.device = -1;
        g_reconnect.linkLost = false;
        g_reconnect.closeNow = false;
        g_reconnect.closeResult = -7;
        g_reconnect.closing = false;
        g_reconnect.closed = false;
        g_reconnect.afterClose = 0;
    }
    void TearDown() override {
        EXPECT_EQ(NET_Cleanup(), 1);
        camtest::DefaultIntervals(TheCMDServer());
    }
};

TEST_F(CloseFromOtherDevice, ReconnectionReportsNothingAfter) {
    // The unanswered login waits this long, far beyond the close.
    constexpr int kReceiveTimeoutMs = 20000;
    ASSERT_TRUE(camtest::InitReconnecting(kReceiveTimeoutMs));
    const std::vector<std::string> options = {"--receive-timeout", std::to_string(kReceiveTimeoutMs)};
    FakeCamera reconnecting, other;
    ASSERT_TRUE(reconnecting.Start(camtest::CameraOptions(options)));
    ASSERT_TRUE(other.Start(camtest::CameraOptions(options)));
    const int device =
        NET_Login(camtest::LoginTo(reconnecting.port()), nullptr, nullptr, nullptr, &OnReconnectStatus, nullptr);
    ASSERT_GE(device, 0);
    g_reconnect.device = device;
    const int otherDevice = NET_Login(camtest::LoginTo(other.port()), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(otherDevice, 0);
    ASSERT_EQ(NET_StartRealPlay(otherDevice, 0, 1, nullptr, &OnOtherFrame, nullptr), otherDevice * 65536 + 1);
    ASSERT_TRUE(other.WaitRecords("bind", [](const std::vector<std::string>& r) { return !r.empty(); }));

    ASSERT_TRUE(reconnecting.Command("mute"));
    ASSERT_TRUE(reconnecting.Command("close"));
    ASSERT_TRUE(camtest::WaitFor([] { return g_reconnect.linkLost.load(); }));
    // Into the unanswered login.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    g_reconnect.closeNow = true;
    ASSERT_TRUE(other.Command("frames 1 1"));
    ASSERT_TRUE(camtest::WaitFor([] { return g_reconnect.closed.load(); }));
    EXPECT_EQ(g_reconnect.closeResult, 1);
    // Freed once the reconnection left it.
    EXPECT_TRUE(camtest::WaitFor([&] { return TheCMDServer().UsedSlots().size() == 1; }));
    EXPECT_EQ(g_reconnect.afterClose, 0) << "status entered once NET_CloseDev was called";
    EXPECT_EQ(NET_CloseDev(otherDevice), 1);
}

// ---- a handle kept across NET_Cleanup and NET_Init ------------------------------------------

std::atomic<int> g_units{0};
std::atomic<bool> g_cleanedUp{false};
std::atomic<int> g_unitsAfterCleanup{0};

void OnUnit(int32_t, const char*, int32_t, JYRH_FRAME_INFO*, void*) {
    ++g_units;
    if (g_cleanedUp) ++g_unitsAfterCleanup;
}

// An ONVIF handle outlives NET_Cleanup in its slot: its stream cannot start until NET_Init, and
// a stream started then ends with the next NET_Cleanup, threads and callbacks alike.
TEST(KeptHandle, OnvifStreamStartsOnlyBetweenInitAndCleanup) {
    if (!onviftest::TheClip().ok) GTEST_SKIP() << "ffmpeg could not make the clip";
    g_units = 0;
    g_cleanedUp = false;
    g_unitsAfterCleanup = 0;
    const int threads = zvtest::ThreadCount();
    const OnvifSettings saved = TheOnvifManager().Settings();
    // No account: NET_Cleanup wipes the passwords a kept session held.
    zvtest::ChildProcess server;
    OnvifSettings s = saved;
    camtest::HeldPort noOnvif, noDb;
    s.onvifPort = noOnvif.port();
    s.dbPort = noDb.port();
    s.rtspPort = server.StartServer({ZV_PYTHON, zvtest::SourceDir() + "/tests/support/rtsp_server.py", "--clip",
                                     onviftest::TheClip().mp4, "--path", "/PSIA/Streaming/channels/1", "--port",
                                     "0"});
    ASSERT_GT(s.rtspPort, 0);
    TheOnvifManager().SetSettings(s);
    NET_INIT_PARAM p{};
    p.receiveTimeoutMs = camtest::kSlowReceiveTimeoutMs;
    ASSERT_EQ(NET_Init(&p), 1);
    const int handle = NET_Login(camtest::LoginTo(554), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(handle, NET_HANDLE_BASE_ONVIF);
    const int stream = handle * 65536 + 5;
    ASSERT_EQ(NET_Cleanup(), 1);

    EXPECT_EQ(NET_StartRealPlay(handle, 0, 5, nullptr, &OnUnit, nullptr), -1) << "started on a stopped library";
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_OFFLINE);
    EXPECT_EQ(zvtest::ThreadCount(), threads);

    ASSERT_EQ(NET_Init(&p), 1);
    ASSERT_EQ(NET_StartRealPlay(handle, 0, 5, nullptr, &OnUnit, nullptr), stream);
    EXPECT_TRUE(camtest::WaitFor([] { return g_units > 0; }));
    EXPECT_EQ(NET_Cleanup(), 1);
    g_cleanedUp = true;
    EXPECT_EQ(zvtest::ThreadCount(), threads) << "threads left running by NET_Cleanup";
    // Units the stream would have sent by now are not delivered.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(g_unitsAfterCleanup, 0) << "callbacks after NET_Cleanup returned";
    EXPECT_EQ(zvtest::ThreadCount(), threads);

    EXPECT_EQ(NET_CloseDev(handle), 1);
    TheOnvifManager().SetSettings(saved);
    server.Stop();
}

// A windowed stream's player is the library's too: NET_Cleanup ends its thread with the others,
// and a stream the session restarts after NET_Init plays in its window again.
TEST(KeptHandle, WindowedStreamsPlayerEndsWithCleanup) {
    const int threads = zvtest::ThreadCount();
    FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions()));
    ASSERT_TRUE(camtest::InitReconnecting(camtest::kSlowReceiveTimeoutMs));
    const int handle = NET_Login(camtest::LoginTo(camera.port()), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(handle, 0);
    void* window = reinterpret_cast<void*>(intptr_t(0x700));
    ASSERT_EQ(NET_StartRealPlay(handle, 0, 1, window, nullptr, nullptr), handle * 65536 + 1);
    ASSERT_TRUE(camera.Command("frames 1 2"));
    EXPECT_EQ(NET_Cleanup(), 1);
    EXPECT_EQ(zvtest::ThreadCount(), threads) << "the player's thread outlived NET_Cleanup";

    // Reconnected after NET_Init (a login starts the checks): the stream plays in its window again.
    ASSERT_TRUE(camtest::InitReconnecting(camtest::kSlowReceiveTimeoutMs));
    FakeCamera other;
    ASSERT_TRUE(other.Start(camtest::SlowCameraOptions()));
    const int second = NET_Login(camtest::LoginTo(other.port()), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(camtest::WaitFor([&] {
        CSlotReader reader(TheCMDServer(), handle);
        return reader.Session() && reader.Session()->ChannelPlayer(1) != CClient::kPlayerNone;
    })) << "the restarted stream has no player";
    EXPECT_EQ(NET_CloseDev(handle), 1);
    EXPECT_EQ(NET_CloseDev(second), 1);
    EXPECT_EQ(NET_Cleanup(), 1);
    EXPECT_TRUE(camtest::WaitFor([&] { return zvtest::ThreadCount() == threads; }));
    camtest::DefaultIntervals(TheCMDServer());
}

// ---- NET_Cleanup while another caller's exchange waits on a camera -----------------------------

enum class Exchange { Ptz, ProfileDatabase };

std::string ExchangeName(const testing::TestParamInfo<Exchange>& info) {
    return info.param == Exchange::Ptz ? "Ptz" : "ProfileDatabase";
}

// A camera that takes each request and never answers: the ONVIF endpoint for PTZ, the profile
// database for the configuration. NET_Cleanup cuts the exchange short (the export fails) and
// returns within its 2 s.
class CleanupDuringExchange : public testing::TestWithParam<Exchange> {};

TEST_P(CleanupDuringExchange, CutsItShortAndKeepsItsBound) {
    const Exchange kind = GetParam();
    const OnvifSettings saved = TheOnvifManager().Settings();
    onviftest::OnvifFake fake;
    ASSERT_TRUE(fake.Start());
    fake.Control(R"({"mode": "silence", "hold": 30})");
    zvtest::TempDir dir;
    zvtest::ChildProcess database;
    const int dbPort = database.StartServer(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Camlink/mysql_peer.py", "silent", dir.File("log")});
    ASSERT_GT(dbPort, 0);
    camtest::HeldPort noRtsp;
    OnvifSettings s = saved;
    s.onvifPort = fake.port();
    s.dbPort = dbPort;
    s.rtspPort = noRtsp.port();
    TheOnvifManager().SetSettings(s);
    NET_INIT_PARAM p{};
    ASSERT_EQ(NET_Init(&p), 1);
    const int handle = NET_Login(camtest::LoginTo(554), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(handle, NET_HANDLE_BASE_ONVIF);

    std::function<int()> call;
    std::function<bool()> asked;
    int failed;
    if (kind == Exchange::Ptz) {
        call = [handle] { return NET_PtzCtrl(handle, ONVIF_PTZ_UP, 5, 5); };
        asked = [&fake] { return !fake.Requests().empty(); };
        failed = 0;
    } else {
        call = [handle] {
            char reply[400] = {};
            int length = 0;
            return NET_TransConfig(handle, ONVIF_TRANS_DEV_INFO, nullptr, 0, reply, &length, sizeof reply);
        };
        asked = [&dir] { return !zvtest::ReadFile(dir.File("log")).empty(); };
        failed = -1;
    }
    std::atomic<long> returnedAt{0};
    const auto origin = Clock::now();
    std::future<int> export_ = std::async(std::launch::async, [&] {
        const int r = call();
        returnedAt = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - origin).count());
        return r;
    });
    ASSERT_TRUE(camtest::WaitFor(asked)) << "the camera was never asked";
    const auto t0 = Clock::now();
    EXPECT_EQ(NET_Cleanup(), 1);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_LT(took, 2000) << "NET_Cleanup waited for the caller's exchange";
    ASSERT_EQ(export_.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(export_.get(), failed);
    const long cleanupAt = long(std::chrono::duration_cast<std::chrono::milliseconds>(t0 - origin).count());
    EXPECT_LT(returnedAt - cleanupAt, 2000) << "the exchange ran on after NET_Cleanup";

    EXPECT_EQ(NET_CloseDev(handle), 1);
    TheOnvifManager().SetSettings(saved);
    database.Stop();
}

INSTANTIATE_TEST_SUITE_P(Both, CleanupDuringExchange, testing::Values(Exchange::Ptz, Exchange::ProfileDatabase),
                         ExchangeName);

// ---- requests on a connection that ended ------------------------------------------------------

enum class DeadLink { LoginClosed, LoginReset, StopAfterClose };

std::string DeadLinkName(const testing::TestParamInfo<DeadLink>& info) {
    static const char* const names[] = {"LoginClosed", "LoginReset", "StopAfterClose"};
    return names[int(info.param)];
}

// A camera that closes or resets its connection instead of answering: the request waiting for
// the answer fails at once, not after the reply time-out (10 s).
class EndedConnection : public testing::TestWithParam<DeadLink> {};

TEST_P(EndedConnection, FailsTheWaitingRequestAtOnce) {
    const DeadLink kind = GetParam();
    NET_INIT_PARAM p{};
    p.receiveTimeoutMs = camtest::kSlowReceiveTimeoutMs;
    ASSERT_EQ(NET_Init(&p), 1);
    TheCMDServer().SetReplyTimeoutS(CServer::kDefaultReplyTimeoutS);
    FakeCamera camera;
    const std::string login = std::to_string(JYRH_CMD_LOGIN);
    std::vector<std::string> options;
    if (kind == DeadLink::LoginClosed) options = {"--close-on", login};
    if (kind == DeadLink::LoginReset) options = {"--reset-on", login};
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions(options)));
    const auto t0 = Clock::now();
    const int handle = NET_Login(camtest::LoginTo(camera.port()), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto since = [](Clock::time_point from) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
    };
    if (kind != DeadLink::StopAfterClose) {
        EXPECT_EQ(handle, -1);
        EXPECT_LT(since(t0), 3000) << "the login waited out the reply time-out";
    } else {
        ASSERT_GE(handle, 0);
        ASSERT_EQ(NET_StartRealPlay(handle, 0, 1, nullptr, nullptr, nullptr), handle * 65536 + 1);
        ASSERT_TRUE(camera.Command("close"));
        ASSERT_TRUE(camera.WaitRecords("closed", [](const std::vector<std::string>& r) { return !r.empty(); }));
        const auto t1 = Clock::now();
        // Stopped here whatever the camera says: the device cannot be told any more.
        EXPECT_EQ(NET_StopRealPlay(handle * 65536 + 1), 1);
        EXPECT_LT(since(t1), 3000) << "the stop waited out the reply time-out";
        EXPECT_EQ(NET_CloseDev(handle), 1);
    }
    EXPECT_EQ(NET_Cleanup(), 1);
    camtest::DefaultIntervals(TheCMDServer());
}

INSTANTIATE_TEST_SUITE_P(Each, EndedConnection,
                         testing::Values(DeadLink::LoginClosed, DeadLink::LoginReset, DeadLink::StopAfterClose),
                         DeadLinkName);

}  // namespace cbend
