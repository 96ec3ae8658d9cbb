// Cameras that dial in to the 4G manager's listener: registration, streams and talk on the one
// connection, messages handled on the checks, a camera falling silent, and one live session per
// device id.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CamlinkLog.h"
#include "Lumaplay.h"
#include "SessionTestUtil.h"
#include "ZVWin32.h"
#include "session/CCMDClient4G.h"
#include "session/CCMDServer4G.h"
#include "session/Managers.h"

using camtest::Events;
using camtest::FieldInt;

namespace {

const std::string kId = "4G00112233445566778899AABBCCDDEE";  // 32 characters

Events* g_registrations = nullptr;

void OnRegister(const char* id, int32_t state, void*) {
    if (g_registrations) g_registrations->Add("register", std::string(id) + ":" + std::to_string(state));
}

class Camera4G : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, CamlinkLogOpen(m_logs.File("CamlinkLOG").c_str()));
        LumaplayTest_Reset();
        g_registrations = &m_registrations;
        camtest::ShortenIntervals(Server(), 0);
        Server().SetRegisterCallBack(&OnRegister, nullptr);
        ASSERT_EQ(0, Server().Start("", 0));
        m_port = Server().BoundPort();
        ASSERT_GT(m_port, 0);
    }
    void TearDown() override {
        for (int slot : Server().UsedSlots()) Server().CloseSlot(slot);
        Server().Stop();
        Server().SetRegisterCallBack(nullptr, nullptr);
        camtest::DefaultIntervals(Server());
        g_registrations = nullptr;
        CamlinkLogClose();
    }
    static CCMDServer4G& Server() { return TheCMDServer4G(); }
    bool Dial(camtest::FakeCamera& camera, std::vector<std::string> more = {}) {
        std::vector<std::string> options = {"--dial", std::to_string(m_port), "--device-id",
                                            kId,      "--register-every",     "400"};
        options.insert(options.end(), more.begin(), more.end());
        return camera.Start(options);
    }
    template <class F>
    auto With(int slot, F f) {
        CSlotReader reader(Server(), slot);
        return f(static_cast<CCMDClient4G*>(reader.Session()));
    }
    std::vector<std::string> Registrations() { return m_registrations.Texts("register"); }

    zvtest::TempDir m_logs;
    zvtest::TempDir m_dir;
    Events m_registrations;
    Events m_events;  // outlives the sessions
    int m_port = 0;
};

// A camera registers (heard once, however often it repeats its registration, each answered),
// is found by its id (the first 32 characters count), streams and talks on its one connection,
// sends a status message; when it falls silent the callback hears 0 and its slot is freed.
TEST_F(Camera4G, RegistrationStreamsTalkAndSilence) {
    const std::string pcm = m_dir.File("voice.pcm");
    std::string voice;
    for (int i = 0; i < 1600; ++i) voice += char(i * 7), voice += char(i >> 3);
    zvtest::WriteFile(pcm, voice);
    LumaplayTest_SetText("captureFile", pcm.c_str());
    const std::string heard = m_dir.File("heard.pcm");

    camtest::FakeCamera camera;
    ASSERT_TRUE(Dial(camera, {"--talk-file", heard, "--frame-sizes", "1500,3000"}));
    ASSERT_TRUE(m_registrations.Wait([](Events& e) { return !e.Texts("register").empty(); }));
    EXPECT_EQ(std::vector<std::string>{kId + ":1"}, Registrations());
    const int slot = Server().FindByDeviceId(kId.c_str());
    ASSERT_GE(slot, 0);
    EXPECT_EQ(slot, Server().FindByDeviceId((kId + "+8MORE..").c_str()));
    EXPECT_EQ(-1, Server().FindByDeviceId("4G001122"));
    EXPECT_EQ(-1, Server().FindByDeviceId(""));
    ASSERT_TRUE(camera.WaitRecords("packet", [](const auto& r) {
        int heartbeats = 0;
        for (auto& line : r) heartbeats += FieldInt(line, "code") == JYRH_CMD_HEARTBEAT;
        return heartbeats >= 3;
    }));
    EXPECT_GE(camera.Records("register").size(), 3u);
    EXPECT_EQ(1u, Registrations().size());

    Events& events = m_events;
    ASSERT_EQ(0, With(slot, [&](CCMDClient4G* s) {
                  return s->Login(nullptr, nullptr, nullptr, nullptr, &Events::OnStatus, &events);
              }));
    EXPECT_TRUE(With(slot, [](CCMDClient4G* s) { return s->IsOnline(); }));
    EXPECT_EQ(NET_HANDLE_BASE_4G + slot, With(slot, [](CCMDClient4G* s) { return s->DeviceHandle(); }));
    ASSERT_EQ(0, With(slot, [&](CCMDClient4G* s) {
                  return s->StartStream(0, nullptr, &Events::OnFrame, &events);
              }));
    ASSERT_TRUE(camera.Command("frames 0 3"));
    const int32_t stream0 = (NET_HANDLE_BASE_4G + slot) * 65536;
    ASSERT_TRUE(events.Wait([&](Events& e) { return e.Frames(stream0).size() == 3; }));
    EXPECT_EQ(1500u + sizeof(JYRH_FRAME_PREFIX), events.Frames(stream0)[0].bytes.size());

    ASSERT_EQ(0, With(slot, [](CCMDClient4G* s) { return s->TalkSwitch(true, true); }));
    ASSERT_TRUE(camtest::WaitFor([&] { return zvtest::ReadFile(heard).size() >= voice.size(); }));
    ASSERT_EQ(0, With(slot, [](CCMDClient4G* s) { return s->TalkSwitch(false, false); }));
    EXPECT_EQ(voice, zvtest::ReadFile(heard).substr(0, voice.size()));

    // A status message waits in the queue for the next check.
    ASSERT_TRUE(camera.Command("packet cmd 3003 010000000200"));
    ASSERT_TRUE(events.Wait([](Events& e) { return !e.Status().empty(); }));
    EXPECT_EQ(std::vector<uint32_t>{0x00020000u}, events.Status());

    ASSERT_TRUE(camera.Command("mute"));
    ASSERT_TRUE(m_registrations.Wait([](Events& e) { return e.Texts("register").size() == 2; }));
    EXPECT_EQ(kId + ":0", Registrations()[1]);
    ASSERT_TRUE(camtest::WaitFor([&] { return Server().UsedSlots().empty(); }));
    EXPECT_EQ(-1, Server().FindByDeviceId(kId.c_str()));
    EXPECT_TRUE(camera.WaitRecords("closed", [](const auto& r) { return !r.empty(); }));
}

// A second camera registering an id that a live session holds is refused and its connection
// closed; the first keeps its slot and stays live.
TEST_F(Camera4G, SecondLiveRegistrationIsRefused) {
    camtest::FakeCamera first;
    ASSERT_TRUE(Dial(first));
    ASSERT_TRUE(m_registrations.Wait([](Events& e) { return !e.Texts("register").empty(); }));
    const int slot = Server().FindByDeviceId(kId.c_str());
    ASSERT_GE(slot, 0);

    camtest::FakeCamera second;
    ASSERT_TRUE(Dial(second));
    ASSERT_TRUE(second.WaitRecords("closed", [](const auto& r) { return !r.empty(); }));
    ASSERT_TRUE(camtest::WaitFor([&] { return Server().UsedSlots().size() == 1; }));
    EXPECT_EQ(slot, Server().FindByDeviceId(kId.c_str()));
    EXPECT_EQ(std::vector<std::string>{kId + ":1"}, Registrations());
    EXPECT_NE(std::string::npos, zvtest::ReadFile(CamlinkLogFile()).find(ZVUtf8ToAnsi("拒绝注册")));
    EXPECT_TRUE(With(slot, [](CCMDClient4G* s) { return s->IsLive(); }));
    EXPECT_TRUE(first.Records("closed").empty());
}

// The listener binds the address it is given, not every interface.
TEST_F(Camera4G, ListenerBindsTheAddressGiven) {
    Server().Stop();
    ASSERT_EQ(0, Server().Start("127.0.0.1", 0));
    const int port = Server().BoundPort();
    ASSERT_GT(port, 0);
    auto dial = [port](const char* address) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, address, &a.sin_addr);
        const int r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        close(fd);
        return r;
    };
    EXPECT_EQ(0, dial("127.0.0.1"));
    EXPECT_EQ(-1, dial("127.0.0.2"));
}

// A crowd from one address that never registers: the listener keeps at most its cap of
// connections from that address and closes the others at once, so a camera from elsewhere
// still finds a slot.
TEST_F(Camera4G, ConnectionsPerPeerAreCapped) {
    const int crowdSize = Server().MaxUnregisteredPerAddress() + 8;
    zvtest::ChildProcess crowd;
    ASSERT_TRUE(crowd.Start({zvtest::Python(), zvtest::SourceDir() + "/tests/Camlink/net_peer.py", "crowd",
                             std::to_string(m_port), std::to_string(crowdSize), "127.0.0.2", "0"}));
    std::string line;
    ASSERT_TRUE(crowd.ReadLine(line, zvtest::kPeerStartMs));
    EXPECT_EQ("open " + std::to_string(crowdSize), line);
    while (line != "closed 8" && crowd.ReadLine(line, 3000)) {
    }
    EXPECT_EQ("closed 8", line);
    EXPECT_TRUE(camtest::WaitFor(
        [&] { return Server().UsedSlots().size() == size_t(Server().MaxUnregisteredPerAddress()); }));
    camtest::FakeCamera camera;
    ASSERT_TRUE(Dial(camera));
    EXPECT_TRUE(camtest::WaitFor([&] { return Server().FindByDeviceId(kId.c_str()) >= 0; }));
    crowd.CloseStdin();
    crowd.Stop();
}

// A connection that has not registered within the registration time is closed, even while it
// sends junk that keeps it heard from.
TEST_F(Camera4G, UnregisteredConnectionsAreClosed) {
    // The camera registers before the registration time is shortened: on a loaded machine its
    // first registration can come later than 600 ms after its connect.
    camtest::FakeCamera camera;
    ASSERT_TRUE(Dial(camera));
    ASSERT_TRUE(camtest::WaitFor([&] { return Server().FindByDeviceId(kId.c_str()) >= 0; }));
    Server().SetRegisterTimeoutMs(600);
    zvtest::ChildProcess crowd;
    ASSERT_TRUE(crowd.Start({zvtest::Python(), zvtest::SourceDir() + "/tests/Camlink/net_peer.py", "crowd",
                             std::to_string(m_port), "3", "127.0.0.2", "100"}));
    std::string line;
    ASSERT_TRUE(crowd.ReadLine(line, zvtest::kPeerStartMs));
    EXPECT_EQ("open 3", line);
    while (line != "closed 3" && crowd.ReadLine(line, 5000)) {
    }
    EXPECT_EQ("closed 3", line);
    // The camera registered in time and stays.
    EXPECT_GE(Server().FindByDeviceId(kId.c_str()), 0);
    EXPECT_TRUE(camera.Records("closed").empty());
    Server().SetRegisterTimeoutMs(CCMDServer4G::kRegisterTimeoutMs);
    crowd.Stop();
}

}  // namespace
