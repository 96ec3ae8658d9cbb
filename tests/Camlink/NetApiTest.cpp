// The NET exports as a caller uses them: the exported names of libCamlink.so, initialisation and
// the 4G listener, logins over the three kinds of device, streams, recordings, upgrade, system
// log and configuration against the fake JYRH camera, the PTZ requests with the replies the fake
// is told to give, and the invalid-handle paths of every export.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CameraTestUtil.h"
#include "Camlink.h"
#include "CamlinkError.h"
#include "CamlinkLog.h"
#include "ZVWin32.h"
#include "OnvifTestUtil.h"
#include "RtspTestUtil.h"
#include "SessionTestUtil.h"
#include "jyrh/JyrhProtocol.h"
#include "net/NetService.h"
#include "onvif/CClient_Onvif_Mgr.h"
#include "onvif/GProfile.h"
#include "onvif/OnvifSoap.h"
#include "rtsp/RtspClient.h"
#include "session/CCMDClient.h"
#include "session/CCMDServer.h"
#include "session/CCMDServer4G.h"
#include "session/Managers.h"
#include "zv_test_support.h"

namespace {

// How long the tests below hold the dialled manager's workers: several check intervals and more
// than a check of every slot takes once the workers are free again.
constexpr int kWorkerHoldMs = 6000;

using camtest::FakeCamera;
using camtest::Field;
using camtest::FieldInt;

std::string Hex(const void* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<const unsigned char*>(data)[i];
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(NetApi, LibraryExportsExactlyTheCInterface) {
    const std::set<std::string> expected = {"CreateNetService",
                                            "DoGetLocalTime",
                                            "DoGetTickCount",
                                            "NET_3DPTZCTRL",
                                            "NET_AR_SetAutoFocus",
                                            "NET_AR_SetLenInit",
                                            "NET_AR_SetNorth",
                                            "NET_Cleanup",
                                            "NET_CloseDev",
                                            "NET_CruiseCtrl",
                                            "NET_DownloadPicFile",
                                            "NET_FindSDFile",
                                            "NET_GetCruiseInfo",
                                            "NET_GetCruiseList",
                                            "NET_GetKeepWatchStatus",
                                            "NET_GetLastError",
                                            "NET_GetPrePoint",
                                            "NET_GetSDKVersions",
                                            "NET_GetSysLog",
                                            "NET_Init",
                                            "NET_IsConnected",
                                            "NET_LogOut",
                                            "NET_Login",
                                            "NET_ModifyCruise",
                                            "NET_ModifyPrePoint",
                                            "NET_OpenDev",
                                            "NET_PrePointCtrl",
                                            "NET_PtzCtrl",
                                            "NET_SendUpdateFile",
                                            "NET_SetDeviceStatusCallBack",
                                            "NET_SetKeepWatchStatus",
                                            "NET_SetPlaybackPos",
                                            "NET_SetPlaybackSpeed",
                                            "NET_SetPostMsgCallBack",
                                            "NET_Snapshot",
                                            "NET_SpeakSendData",
                                            "NET_StartAudio",
                                            "NET_StartGetRecord",
                                            "NET_StartPlayback",
                                            "NET_StartRealPlay",
                                            "NET_StartSpeak",
                                            "NET_StartTalk",
                                            "NET_StopAudio",
                                            "NET_StopGetRecord",
                                            "NET_StopPlayback",
                                            "NET_StopRealPlay",
                                            "NET_StopSpeak",
                                            "NET_StopTalk",
                                            "NET_TransConfig",
                                            "NET_UpdateFile",
                                            "Net_AR_AddReference",
                                            "Net_AR_CmpToRef",
                                            "Net_AR_DelRef",
                                            "Net_AR_GetHeight",
                                            "Net_AR_GetLength",
                                            "Net_AR_GetLocation",
                                            "Net_AR_GetPTZ",
                                            "Net_AR_GetRefPos",
                                            "Net_AR_GetReference",
                                            "Net_AR_SetLocation",
                                            "Net_AR_SetOneReference",
                                            "Net_AR_SetPTZ",
                                            "Net_AR_SetReference",
                                            "Net_GetPTZTimedTask",
                                            "Net_GotoPTZ",
                                            "Net_Lable_Add",
                                            "Net_Lable_Center",
                                            "Net_Lable_Delete",
                                            "Net_Lable_GetPT",
                                            "Net_Lable_GetPT1",
                                            "Net_Lable_Pos_Adjust",
                                            "Net_Lable_Query",
                                            "Net_Lable_Update",
                                            "Net_LableEx_Add",
                                            "Net_LableEx_Query",
                                            "Net_LableEx_Update",
                                            "Net_SendIAResult",
                                            "Net_SetARLableCallBack",
                                            "Net_SetARLableExCallBack",
                                            "Net_SetARParamCallBack",
                                            "Net_SetARPictureCallBack",
                                            "Net_SetARPostMsgCallBack",
                                            "Net_SetPTZTimedTask"};
    const zvtest::ProcessResult nm =
        zvtest::RunProcess({"nm", "-D", "--defined-only", std::string(ZV_TEST_BIN_DIR) + "/libCamlink.so"});
    ASSERT_EQ(nm.exitCode, 0) << nm.err;
    std::set<std::string> names;
    for (const std::string& line : onviftest::Lines(nm.out)) {
        const size_t space = line.rfind(' ');
        if (space != std::string::npos) names.insert(line.substr(space + 1));
    }
    EXPECT_EQ(names, expected);
}

// A port that something listens on, for the listener that cannot bind.
class BusyPort {
public:
    BusyPort() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        socklen_t size = sizeof a;
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_fd, 1);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size);
        m_port = ntohs(a.sin_port);
    }
    ~BusyPort() { close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

NET_INIT_PARAM Param(int check, int receive, int port = 0) {
    NET_INIT_PARAM p{};
    p.checkIntervalMs = check;
    p.receiveTimeoutMs = receive;
    p.listenPort = port;
    return p;
}

class NetApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        NET_INIT_PARAM p = Param(camtest::kCheckMs, camtest::kSlowReceiveTimeoutMs);
        ASSERT_EQ(NET_Init(&p), 1);
        TheCMDServer().SetReplyTimeoutS(camtest::kReplyTimeoutS);
        TheCMDServer4G().SetReplyTimeoutS(camtest::kReplyTimeoutS);
    }
    void TearDown() override {
        for (int h : m_handles) NET_CloseDev(h);
        EXPECT_EQ(NET_Cleanup(), 1);
        camtest::DefaultIntervals(TheCMDServer());
        camtest::DefaultIntervals(TheCMDServer4G());
    }
    // A direct login on the camera: the handle.
    int Login(FakeCamera& camera, NET_DEVICE_INFO* info = nullptr) {
        const int handle =
            NET_Login(camtest::LoginTo(camera.port()), info, nullptr, nullptr, nullptr, nullptr);
        if (handle >= 0) m_handles.push_back(handle);
        return handle;
    }
    std::vector<int> m_handles;
};

TEST_F(NetApiTest, InitSettingsAndTheListener) {
    EXPECT_EQ(NET_Init(nullptr), 1);
    EXPECT_EQ(TheCMDServer().CheckIntervalMs(), camtest::kCheckMs);

    // A check interval longer than the receive time-out becomes the time-out, in both managers.
    NET_INIT_PARAM p = Param(60000, 30000);
    EXPECT_EQ(NET_Init(&p), 1);
    EXPECT_EQ(TheCMDServer().CheckIntervalMs(), 30000);
    EXPECT_EQ(TheCMDServer4G().CheckIntervalMs(), 30000);
    EXPECT_EQ(p.checkIntervalMs, 60000);

    int port = 0;
    {
        BusyPort busy;
        port = busy.port();
        p = Param(0, 0, port);
        strcpy(p.listenAddress, "127.0.0.1");
        EXPECT_EQ(NET_Init(&p), 0);
        EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_LISTEN);
        EXPECT_EQ(TheCMDServer4G().ListenAddress(), "127.0.0.1");
    }
    // Once the port is free, a new NET_Init listens on it.
    EXPECT_EQ(NET_Init(&p), 1);
    EXPECT_EQ(TheCMDServer4G().BoundPort(), port);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
}

TEST_F(NetApiTest, RegisteredDeviceOpensByItsId) {
    TheCMDServer4G().Stop();
    // Held by the test until the listener takes it.
    camtest::HeldPort held;
    const int port = held.port();
    NET_INIT_PARAM p = Param(camtest::kCheckMs, camtest::kSlowReceiveTimeoutMs, port);
    ASSERT_EQ(NET_Init(&p), 1);
    const char* id = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    EXPECT_EQ(NET_OpenDev(nullptr, nullptr, id, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_CONNECT);

    FakeCamera camera;
    ASSERT_TRUE(
        camera.Start(camtest::SlowCameraOptions({"--dial", std::to_string(TheCMDServer4G().BoundPort()),
                                                 "--device-id", id, "--register-every", "500"})));
    int handle = -1;
    ASSERT_TRUE(camtest::WaitFor([&] {
        handle = NET_OpenDev(nullptr, nullptr, id, nullptr, nullptr, nullptr, nullptr);
        return handle >= 0;
    }));
    EXPECT_GE(handle, NET_HANDLE_BASE_4G);
    EXPECT_LT(handle, NET_HANDLE_BASE_4G + 1000);
    // Requests go over the camera's own connection.
    char reply[64] = {};
    int length = 0;
    char request[16] = {};
    EXPECT_EQ(NET_TransConfig(handle, 40001014, request, 16, reply, &length, sizeof reply), 0);
    EXPECT_EQ(length, 20);
    EXPECT_EQ(NET_StartGetRecord(handle, NET_RECORD_QUERY{}, nullptr, nullptr, nullptr), handle);
    EXPECT_EQ(NET_CloseDev(handle), 1);
}

TEST_F(NetApiTest, DirectSessionStreamsRecordsAndUpgrades) {
    FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions()));
    NET_DEVICE_INFO info{};
    const int handle = Login(camera, &info);
    ASSERT_GE(handle, 0);
    ASSERT_LT(handle, 1000);
    EXPECT_NE(std::string(reinterpret_cast<char*>(info.bytes), sizeof info.bytes).find("JYR-ISP-T1"),
              std::string::npos);
    EXPECT_EQ(NET_IsConnected(handle), 1);

    camtest::Events events;
    const int stream = NET_StartRealPlay(handle, 0, 1, nullptr, &camtest::Events::OnFrame, &events);
    EXPECT_EQ(stream, handle * 65536 + 1);
    ASSERT_TRUE(camera.Command("frames 1 3"));
    EXPECT_TRUE(events.Wait([&](camtest::Events& e) { return e.Frames(stream).size() == 3; }));
    // Bits 8..15 of a stream handle are not looked at; a channel above 6 is refused.
    EXPECT_EQ(NET_StopRealPlay(stream | 0x300), 1);
    EXPECT_EQ(NET_StopRealPlay(handle * 65536 + 7), 0);
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_INVALID_HANDLE);
    EXPECT_TRUE(camera.WaitRecords("stream", [](const std::vector<std::string>& r) {
        return r.size() == 2 && Field(r[1], "on") == "0" && Field(r[1], "channel") == "1";
    }));

    uint32_t words[2] = {};
    NET_RECORD_QUERY query{{1, 2, 3, 4, 5}, 6};
    EXPECT_EQ(NET_StartGetRecord(handle, query, nullptr, nullptr, words), handle);
    EXPECT_EQ(words[0], 0x11111111u);
    EXPECT_EQ(NET_StopGetRecord(handle), 1);

    uint32_t upgrade = 0;
    EXPECT_EQ(NET_UpdateFile(handle, 7, 8, &upgrade), 1);
    EXPECT_EQ(upgrade, 0x33333333u);
    const std::string firmware(3000, 'f');
    EXPECT_EQ(NET_SendUpdateFile(handle, firmware.data(), int(firmware.size()), 9), 1);
    EXPECT_TRUE(camera.WaitRecords("packet", [](const std::vector<std::string>& r) {
        std::vector<long> lengths;
        for (const auto& line : r)
            if (FieldInt(line, "code") == 3004) lengths.push_back(FieldInt(line, "length"));
        return lengths == std::vector<long>{16 + 1400, 16 + 1400, 16 + 200};
    }));

    NET_SYSLOG_QUERY log{};
    log.bytes[0] = 0x5a;
    EXPECT_EQ(NET_GetSysLog(handle, log, nullptr, nullptr), 1);
    EXPECT_TRUE(camera.WaitRecords("packet", [](const std::vector<std::string>& r) {
        return std::any_of(r.begin(), r.end(),
                           [](const std::string& l) { return FieldInt(l, "code") == 30001013; });
    }));

    // TransConfig hands back the whole reply and its status, which is also the last error.
    char request[12 + 3] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'};
    char reply[64] = {};
    int length = 0;
    EXPECT_EQ(NET_TransConfig(handle, 40001014, request, sizeof request, reply, &length, sizeof reply), 0);
    EXPECT_EQ(length, 19);
    EXPECT_EQ(std::string(reply + 16, 3), "abc");
    EXPECT_EQ(NET_SetPostMsgCallBack(handle, nullptr, nullptr), 0);

    EXPECT_EQ(NET_StartTalk(handle), handle);
    EXPECT_EQ(NET_StopTalk(handle), 1);
    EXPECT_EQ(NET_LogOut(handle), 1);
    m_handles.clear();
    EXPECT_EQ(NET_IsConnected(handle), 0);
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_OFFLINE);
}

// A switch the device accepts while its media port refuses the connection: the start fails and
// the device is told to switch off again, so it does not send to a port nobody reads.
TEST_F(NetApiTest, SwitchOnWithoutMediaPortFailsAndSwitchesOff) {
    FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions({"--no-media"})));
    const int handle = Login(camera);
    ASSERT_GE(handle, 0);
    struct Case {
        const char* name;
        std::function<int()> start;
        long code;  // of the request, whose packet's byte 12 says on (1) or off (0)
        int byte;   // the offset of that byte in the recorded hex
    };
    const std::vector<Case> cases = {
        {"speak", [&] { return NET_StartSpeak(handle, 0, 0); }, 20001027, 12},
        {"stream", [&] { return NET_StartRealPlay(handle, 0, 1, nullptr, nullptr, nullptr); }, 20001001, 14},
        {"record", [&] { return NET_StartGetRecord(handle, NET_RECORD_QUERY{}, nullptr, nullptr, nullptr); },
         20001028, 12},
    };
    for (const Case& c : cases) {
        CamlinkSetLastError(0);
        EXPECT_EQ(c.start(), -1) << c.name;
        EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_CONNECT) << c.name;
        EXPECT_TRUE(camera.WaitRecords("packet", [&](const std::vector<std::string>& r) {
            std::vector<std::string> switches;
            for (const auto& line : r)
                if (FieldInt(line, "code") == c.code)
                    switches.push_back(Field(line, "hex").substr(size_t(c.byte) * 2, 2));
            return switches == std::vector<std::string>{"01", "00"};
        })) << c.name;
    }
    EXPECT_EQ(NET_IsConnected(handle), 1);
}

// A login record whose address fills its 20 bytes without a terminator is logged as those 20
// characters, not as whatever follows it in memory.
TEST_F(NetApiTest, AddressWithoutTerminatorIsLoggedBounded) {
    zvtest::TempDir logs;
    CamlinkLogClose();
    ASSERT_EQ(1, CamlinkLogOpen(logs.File("CamlinkLOG").c_str()));
    // Three services started elsewhere in the process keep the direct manager's from starting:
    // the login fails at once, before the address would be looked up.
    TheCMDServer().Stop();
    std::vector<NetServiceLib::INetService*> others;
    for (int i = 0; i < 3; ++i) {
        others.push_back(CreateNetService());
        ASSERT_EQ(others.back()->Start(), 0);
    }
    std::unique_ptr<char[]> record(new char[sizeof(NET_DEVICE_LOGIN_INFO)]);  // exactly its size
    memset(record.get(), 'A', sizeof(NET_DEVICE_LOGIN_INFO));
    EXPECT_EQ(NET_OpenDev(reinterpret_cast<NET_DEVICE_LOGIN_INFO*>(record.get()), nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr),
              -1);
    for (NetServiceLib::INetService* s : others) delete s;
    const std::string log = zvtest::ReadFile(CamlinkLogFile());
    EXPECT_NE(log.find("ip=" + std::string(20, 'A') + ",port="), std::string::npos) << log;
    EXPECT_EQ(log.find(std::string(21, 'A')), std::string::npos) << log;
    CamlinkLogClose();
}

// A dialled camera's password, kept for reconnection, is wiped once the session logs out.
TEST_F(NetApiTest, ReconnectionPasswordWipedAtLogout) {
    FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions({"--password", "secret"})));
    NET_DEVICE_LOGIN_INFO login = camtest::LoginTo(camera.port());
    strcpy(login.password, "secret");
    const int handle = NET_Login(login, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(handle, 0);
    auto holds = [&] {
        CSlotReader reader(TheCMDServer(), handle);
        auto* session = static_cast<CCMDClient*>(reader.Session());
        return session && session->HoldsPassword();
    };
    EXPECT_TRUE(holds());
    {
        CSlotReader reader(TheCMDServer(), handle);
        reader.Session()->Logout();
    }
    EXPECT_FALSE(holds());
    EXPECT_EQ(NET_CloseDev(handle), 1);
}

TEST_F(NetApiTest, FailedLoginsTakeNoSlot) {
    NET_DEVICE_LOGIN_INFO login = camtest::LoginTo(0);
    EXPECT_EQ(NET_OpenDev(&login, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_INVALID_HANDLE);
    EXPECT_TRUE(TheCMDServer().UsedSlots().empty());
    FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions({"--password", "secret"})));
    EXPECT_EQ(Login(camera), -1);
    EXPECT_EQ(NET_GetLastError(), -99);
    EXPECT_TRUE(TheCMDServer().UsedSlots().empty());
}

// Every export on handles that name no session: one table.
TEST_F(NetApiTest, InvalidHandles) {
    char buffer[NET_PRESET_LIST_SIZE];
    uint8_t state = 0;
    NET_PTZ_TIMED_TASK tasks[8];
    struct Case {
        const char* name;
        std::function<int(int)> call;
        int failure;
    };
    const std::vector<Case> cases = {
        {"IsConnected", [](int h) { return NET_IsConnected(h); }, 0},
        {"CloseDev", [](int h) { return NET_CloseDev(h); }, 0},
        {"StartRealPlay", [](int h) { return NET_StartRealPlay(h, 0, 1, nullptr, nullptr, nullptr); }, -1},
        {"StartAudio", [](int h) { return NET_StartAudio(h, 0, nullptr, 0, nullptr); }, -1},
        {"StopAudio", [](int h) { return NET_StopAudio(h); }, 0},
        {"StartSpeak", [](int h) { return NET_StartSpeak(h, 0, 0); }, -1},
        {"StopSpeak", [](int h) { return NET_StopSpeak(h); }, 0},
        {"StartTalk", [](int h) { return NET_StartTalk(h); }, -1},
        {"StartGetRecord",
         [](int h) { return NET_StartGetRecord(h, NET_RECORD_QUERY{}, nullptr, nullptr, nullptr); }, -1},
        {"StopGetRecord", [](int h) { return NET_StopGetRecord(h); }, 0},
        {"UpdateFile", [](int h) { return NET_UpdateFile(h, 0, 0, nullptr); }, 0},
        {"SendUpdateFile", [](int h) { return NET_SendUpdateFile(h, "x", 1, 0); }, 0},
        {"GetSysLog", [](int h) { return NET_GetSysLog(h, NET_SYSLOG_QUERY{}, nullptr, nullptr); }, 0},
        {"TransConfig", [](int h) { return NET_TransConfig(h, 40001014, nullptr, 0, nullptr, nullptr, -1); },
         -10},
        {"PtzCtrl", [](int h) { return NET_PtzCtrl(h, 1, 2, 3); }, 0},
        {"PrePointCtrl", [](int h) { return NET_PrePointCtrl(h, 1, 2); }, 0},
        {"GetPrePoint", [&](int h) { return NET_GetPrePoint(h, buffer); }, 0},
        {"GetCruiseInfo", [&](int h) { return NET_GetCruiseInfo(h, 1, buffer); }, 0},
        {"ModifyPrePoint", [](int h) { return NET_ModifyPrePoint(h, 1, nullptr); }, 0},
        {"SetKeepWatch", [](int h) { return NET_SetKeepWatchStatus(h, 1); }, 0},
        {"GetKeepWatch", [&](int h) { return NET_GetKeepWatchStatus(h, &state); }, 0},
        {"3DPTZ", [](int h) { return NET_3DPTZCTRL(h, 1, 100, 2, 50); }, 0},
        {"GetPTZTimedTask", [&](int h) { return Net_GetPTZTimedTask(h, tasks); }, 0},
    };
    // Below 0, a direct or 4G slot above 999, an ONVIF handle above 20999.
    for (int handle : {-1, 5000, 11000, 21000}) {
        for (const Case& c : cases) {
            CamlinkSetLastError(0);
            EXPECT_EQ(c.call(handle), c.failure) << c.name << " " << handle;
            EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_INVALID_HANDLE) << c.name << " " << handle;
        }
    }
    // A valid number whose slot is empty.
    EXPECT_EQ(NET_IsConnected(7), 0);
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_OFFLINE);
    EXPECT_EQ(NET_StartGetRecord(10005, NET_RECORD_QUERY{}, nullptr, nullptr, nullptr), CAMLINK_ERR_OFFLINE);
    EXPECT_EQ(NET_SetPostMsgCallBack(7, nullptr, nullptr), CAMLINK_ERR_OFFLINE);
    // The stubs.
    EXPECT_EQ(NET_Snapshot(1, "x", 2), 0);
    EXPECT_EQ(NET_DownloadPicFile(0), 0);
    EXPECT_EQ(NET_StartPlayback(3, 4), -1);
    SYSTEMTIME now{};
    DoGetLocalTime(&now);
    DoGetLocalTime(nullptr);
    EXPECT_GE(now.wYear, 2020);
}

class NetPtzTest : public NetApiTest {
protected:
    void SetUp() override {
        NetApiTest::SetUp();
        ASSERT_TRUE(m_camera.Start(camtest::SlowCameraOptions()));
        m_handle = Login(m_camera);
        ASSERT_GE(m_handle, 0);
    }
    // The payloads of the configuration requests of a code, in order, as hex.
    std::vector<std::string> Payloads(long code) {
        std::vector<std::string> out;
        for (const std::string& r : m_camera.Records("config"))
            if (FieldInt(r, "code") == code) out.push_back(Field(r, "hex").substr(24));
        return out;
    }
    bool WaitPayloads(long code, size_t count) {
        return camtest::WaitFor([&] { return Payloads(code).size() >= count; });
    }
    FakeCamera m_camera;
    int m_handle = -1;
};

TEST_F(NetPtzTest, ControlsPresetsCruisesAnd3D) {
    EXPECT_EQ(NET_PtzCtrl(m_handle, 21, 4, 5), 1);
    EXPECT_EQ(NET_PrePointCtrl(m_handle, 8, 9), 1);
    EXPECT_EQ(NET_CruiseCtrl(m_handle, 14, 3), 1);
    ASSERT_TRUE(m_camera.WaitRecords("ptz", [](const std::vector<std::string>& r) { return r.size() == 3; }));
    const auto ptz = m_camera.Records("ptz");
    const long expected[3][3] = {{21, 4, 5}, {8, 0, 9}, {14, 3, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FieldInt(ptz[size_t(i)], "code"), 40001107);
        EXPECT_EQ(FieldInt(ptz[size_t(i)], "item"), expected[i][0]);
        EXPECT_EQ(FieldInt(ptz[size_t(i)], "a1"), expected[i][1]);
        EXPECT_EQ(FieldInt(ptz[size_t(i)], "a2"), expected[i][2]);
    }
    // A refusing device result is the last error.
    ASSERT_TRUE(m_camera.Command("ptz-result -7"));
    EXPECT_EQ(NET_PtzCtrl(m_handle, 21, 0, 0), 0);
    EXPECT_EQ(NET_GetLastError(), -7);
    ASSERT_TRUE(m_camera.Command("ptz-result 0"));

    NET_PRESET_RECORD record{{1, 2, 3, 4}, 5};
    EXPECT_EQ(NET_ModifyPrePoint(m_handle, 6, &record), 1);
    ASSERT_TRUE(WaitPayloads(40001110, 1));
    EXPECT_EQ(Payloads(40001110)[0], "01010006" + Hex(&record, sizeof record));

    NET_CRUISE_POINTS points{};
    points.count = 2;
    points.points[0][0] = 0x11;
    points.points[0][1] = 0x12;
    points.points[1][0] = 0x21;
    points.points[1][1] = 0x22;
    EXPECT_EQ(NET_ModifyCruise(m_handle, 4, nullptr, points), 1);
    ASSERT_TRUE(WaitPayloads(40001110, 2));
    EXPECT_EQ(Payloads(40001110)[1], "01010204" + std::string(34, '0'));
    const auto ctrl = Payloads(40001107);
    EXPECT_NE(std::find(ctrl.begin(), ctrl.end(),
                        "0104"
                        "470400"
                        "491112"
                        "492122"
                        "4b0400"),
              ctrl.end());

    EXPECT_EQ(NET_3DPTZCTRL(m_handle, 0x0102, 100, 0x0304, 50), 1);
    EXPECT_EQ(Payloads(40001107).back(),
              "01013c"
              "0201"
              "bc00"
              "0403"
              "ee00");

    // Keep-watch: set through PtzCtrl, read from the state byte.
    EXPECT_EQ(NET_SetKeepWatchStatus(m_handle, 1), 1);
    ASSERT_TRUE(m_camera.Command("ptz-data 31 01"));
    uint8_t state = 9;
    EXPECT_EQ(NET_GetKeepWatchStatus(m_handle, &state), 1);
    EXPECT_EQ(state, 1);
}

TEST_F(NetPtzTest, QueriesCopyTheItemData) {
    ASSERT_TRUE(m_camera.Command("ptz-data 49 " + std::string(40, 'a')));
    std::vector<char> presets(NET_PRESET_LIST_SIZE, 0);
    EXPECT_EQ(NET_GetPrePoint(m_handle, presets.data()), 1);
    EXPECT_EQ(Hex(presets.data(), 21), std::string(40, 'a') + "00");
    // One cruise of 31 bytes: 7 bytes, the first overwritten by the point count.
    ASSERT_TRUE(m_camera.Command("ptz-data 47 ff112233445566"));
    char cruise[NET_CRUISE_INFO_SIZE] = {};
    EXPECT_EQ(NET_GetCruiseInfo(m_handle, 2, cruise), 1);
    EXPECT_EQ(Hex(cruise, 8), "0311223344556600");
    EXPECT_EQ(FieldInt(m_camera.Records("ptz").back(), "a1"), 2);
    EXPECT_EQ(NET_GetCruiseList(m_handle, nullptr), 0);
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_NULL);

    // Timed tasks: eight 'c' items out; in, items as the device lays them out.
    NET_PTZ_TIMED_TASKS tasks{};
    for (int i = 0; i < 8; ++i) tasks.tasks[i].last = uint8_t(0xA0 + i);
    EXPECT_EQ(Net_SetPTZTimedTask(m_handle, tasks), 0);
    ASSERT_TRUE(WaitPayloads(40001107, 1));
    const std::string set = Payloads(40001107).back();
    ASSERT_EQ(set.size(), 138u * 2);
    EXPECT_EQ(set.substr(0, 8),
              "0008"
              "6301");
    EXPECT_EQ(set.substr(4 + 17 * 2 * 7, 4), "6308");
    std::string reply =
        "00000000"
        "0008";
    for (int n = 1; n <= 2; ++n)
        reply +=
            "63"
            "00000000" +
            Hex(&n, 1) + std::string(28, '0') + "5" + std::to_string(n);
    ASSERT_TRUE(m_camera.Command("reply-raw 40001108 " + reply));
    NET_PTZ_TIMED_TASK out[8] = {};
    EXPECT_EQ(Net_GetPTZTimedTask(m_handle, out), 1);
    EXPECT_EQ(out[0].last, 0x51);
    EXPECT_EQ(out[1].last, 0x52);
    EXPECT_EQ(out[2].last, 0);
}

// Replies of every length up to 30 bytes to every query: no read or write outside them, and no
// success without the data.
TEST_F(NetPtzTest, ShortRepliesNeverOverrun) {
    for (int body = 0; body <= 18; ++body) {
        std::string hex =
            "00000000"
            "0101";
        for (uint8_t item : {uint8_t(49), uint8_t(46), uint8_t(47), uint8_t(31)}) {
            std::string bytes = hex + Hex(&item, 1) + std::string(30, '0');
            bytes = bytes.substr(0, size_t(body) * 2);
            ASSERT_TRUE(m_camera.Command("reply-raw 40001108 " + (bytes.empty() ? std::string(".") : bytes)));
            std::vector<char> out(NET_PRESET_LIST_SIZE, 0x55);
            const int length = 12 + body;
            int r = 0;
            uint8_t state = 0x55;
            switch (item) {
                case 49:
                    r = NET_GetPrePoint(m_handle, out.data());
                    break;
                case 46:
                    r = NET_GetCruiseList(m_handle, out.data());
                    break;
                case 47:
                    r = NET_GetCruiseInfo(m_handle, 1, out.data());
                    break;
                default:
                    r = NET_GetKeepWatchStatus(m_handle, &state);
                    break;
            }
            const int minimum = item == 47 ? 25 : 24;
            EXPECT_EQ(r, length >= minimum ? 1 : 0) << int(item) << " " << length;
            if (r == 1 && item != 31) {
                EXPECT_EQ(out[size_t(length - 24)], 0x55) << int(item) << " " << length;
            }
            NET_PTZ_TIMED_TASK tasks[8];
            Net_GetPTZTimedTask(m_handle, tasks);
            EXPECT_GE(NET_PtzCtrl(m_handle, 1, 0, 0), 0);
        }
    }
}

// ONVIF logins with port 554, against the fake ONVIF camera.
class NetOnvifTest : public NetApiTest {
protected:
    void SetUp() override {
        NetApiTest::SetUp();
        ASSERT_TRUE(m_fake.Start());
        m_saved = TheOnvifManager().Settings();
        OnvifSettings s = m_saved;
        s.onvifPort = m_fake.port();
        s.dbPort = m_noDb.port();
        s.rtspPort = m_noRtsp.port();
        TheOnvifManager().SetSettings(s);
    }
    void TearDown() override {
        NetApiTest::TearDown();
        TheOnvifManager().SetSettings(m_saved);
    }
    // A device whose RTSP server is at the port, its status and channel 5 going to the events:
    // the stream handle (the device's is the stream's >> 16), -1 when the login failed.
    int StartChannel5(int rtspPort, camtest::Events& events, bool allowBasic = false) {
        OnvifSettings s = TheOnvifManager().Settings();
        s.rtspPort = rtspPort;
        s.allowBasic = allowBasic;
        TheOnvifManager().SetSettings(s);
        const int handle =
            NET_Login(camtest::LoginTo(554), nullptr, nullptr, nullptr, &camtest::Events::OnStatus, &events);
        if (handle < NET_HANDLE_BASE_ONVIF) return -1;
        return NET_StartRealPlay(handle, 0, 5, nullptr, &camtest::Events::OnFrame, &events);
    }

    onviftest::OnvifFake m_fake;
    OnvifSettings m_saved;
    // No profile database and no RTSP server: connections there are refused.
    camtest::HeldPort m_noDb;
    camtest::HeldPort m_noRtsp;
};

TEST_F(NetOnvifTest, Port554OpensAnOnvifSession) {
    NET_DEVICE_LOGIN_INFO login = camtest::LoginTo(554);
    const int handle = NET_Login(login, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(handle, NET_HANDLE_BASE_ONVIF);
    m_handles.push_back(handle);
    EXPECT_EQ(NET_StartRealPlay(handle, 0, 4, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_ONVIF_CHANNEL);
    // Exports that serve JYRH devices only refuse it.
    EXPECT_EQ(NET_IsConnected(handle), 0);
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_INVALID_HANDLE);
    EXPECT_EQ(NET_StartTalk(handle), -1);
    EXPECT_EQ(NET_GetPrePoint(handle, std::vector<char>(NET_PRESET_LIST_SIZE).data()), 0);
    EXPECT_EQ(NET_PtzCtrl(handle, ONVIF_PTZ_UP, 5, 5), 1);
    EXPECT_TRUE(camtest::WaitFor([&] {
        for (const auto& r : m_fake.Decoded())
            if (r[0] == "ContinuousMove") return true;
        return false;
    }));
    // Without the profile database the configuration exchange fails.
    char reply[8] = {};
    int length = -1;
    EXPECT_EQ(NET_TransConfig(handle, 40001014, nullptr, 0, reply, &length, sizeof reply), -1);
    EXPECT_EQ(NET_CloseDev(handle), 1);
    m_handles.clear();
    EXPECT_EQ(NET_PtzCtrl(handle, ONVIF_PTZ_UP, 5, 5), 0);
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_OFFLINE);
    EXPECT_EQ(NET_CloseDev(handle), 0);
}

// NET_TransConfig on an ONVIF session writes the caller's reply as the session does: untouched
// for codes it does not answer and for an empty row, the texts read so far when one is missing,
// and never more than the caller's buffer holds.
TEST_F(NetOnvifTest, TransConfigLeavesTheReplyAsTheSessionDoes) {
    ASSERT_NE(onviftest::TheDb().port(), 0) << onviftest::TheDb().error();
    OnvifSettings s = TheOnvifManager().Settings();
    s.dbPort = onviftest::TheDb().port();
    TheOnvifManager().SetSettings(s);
    const int handle = NET_Login(camtest::LoginTo(554), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(handle, NET_HANDLE_BASE_ONVIF);
    m_handles.push_back(handle);
    const std::string partial =
        "<Root><Network><IpAddr>192.0.2.10</IpAddr><NetMask>255.255.255.0</NetMask></Network></Root>";
    struct Case {
        const char* name;
        uint32_t code;
        std::string networkRow;
        int size;  // of the caller's reply buffer
        int result;
        bool written;  // the session zeroes 255 bytes and copies IpAddr and NetMask
    } const cases[] = {
        {"unanswered code", 40001099, partial, 400, 1, false},
        {"empty row", 40001075, "", 400, 1, false},
        {"missing gateway", 40001075, partial, 400, -1, true},
        {"small buffer", 40001075, partial, 80, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(onviftest::TheDb().Reset({{"Network", "Parameters", c.networkRow}}));
        std::string reply(400, 'q');
        int length = -5;
        EXPECT_EQ(NET_TransConfig(handle, c.code, nullptr, 0, &reply[0], &length, c.size), c.result);
        std::string expected(400, 'q');
        if (c.written) {
            expected.replace(0, 255, 255, '\0');
            expected.replace(75, 11, std::string("192.0.2.10") + '\0');
            expected.replace(91, 14, std::string("255.255.255.0") + '\0');
            expected.replace(size_t(c.size), 400 - size_t(c.size), 400 - size_t(c.size), 'q');
        }
        EXPECT_EQ(reply, expected);
    }
}

// Channel 5 of an ONVIF session streams the camera's RTSP video to the stream callback.
TEST_F(NetOnvifTest, Channel5StreamsOverRtsp) {
    if (!onviftest::TheClip().ok) GTEST_SKIP() << "ffmpeg could not make the clip";
    zvtest::ChildProcess server;
    const int port =
        server.StartServer({ZV_PYTHON, zvtest::SourceDir() + "/tests/support/rtsp_server.py", "--clip",
                            onviftest::TheClip().mp4, "--path", "/PSIA/Streaming/channels/1", "--auth",
                            "digest", "--user", "admin", "--password", "qorvt"});
    ASSERT_GT(port, 0);
    OnvifSettings s = TheOnvifManager().Settings();
    s.rtspPort = port;
    TheOnvifManager().SetSettings(s);
    const int handle = NET_Login(camtest::LoginTo(554), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(handle, NET_HANDLE_BASE_ONVIF);
    m_handles.push_back(handle);
    camtest::Events events;
    const int stream = NET_StartRealPlay(handle, 0, 5, nullptr, &camtest::Events::OnFrame, &events);
    ASSERT_EQ(stream, handle * 65536 + 5);
    EXPECT_TRUE(events.Wait([&](camtest::Events& e) { return e.Frames(stream).size() >= 10; }));
    EXPECT_EQ(NET_StopRealPlay(stream), 1);
    EXPECT_EQ(NET_StopRealPlay(handle * 65536 + 4), 0);
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_ONVIF_CHANNEL);
}

// The shared camera account goes to an RTSP server in clear only when camlink.ini allows Basic
// answers: by default a Basic challenge ends the stream, which the status callback reports.
TEST_F(NetOnvifTest, BasicChallengeAnsweredOnlyWhenAllowed) {
    if (!onviftest::TheClip().ok) GTEST_SKIP() << "ffmpeg could not make the clip";
    zvtest::TempDir dir;
    zvtest::ChildProcess server;
    const int port = server.StartServer({ZV_PYTHON, zvtest::SourceDir() + "/tests/support/rtsp_server.py",
                                         "--clip", onviftest::TheClip().mp4, "--path",
                                         "/PSIA/Streaming/channels/1", "--auth", "basic", "--user", "admin",
                                         "--password", "qorvt", "--log", dir.File("requests")});
    ASSERT_GT(port, 0);
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        zvtest::WriteFile(dir.File("requests"), "");
        camtest::Events events;
        const int stream = StartChannel5(port, events, allowed);
        const int handle = stream >> 16;
        ASSERT_GE(handle, NET_HANDLE_BASE_ONVIF);
        ASSERT_EQ(stream, handle * 65536 + 5);
        if (allowed) {
            EXPECT_TRUE(events.Wait([&](camtest::Events& e) { return e.Frames(stream).size() >= 3; }));
        } else {
            EXPECT_TRUE(events.Wait([](camtest::Events& e) { return !e.Status().empty(); }));
            EXPECT_EQ(std::vector<uint32_t>{0}, events.Status());
            EXPECT_TRUE(events.Frames(stream).empty());
            EXPECT_EQ(zvtest::ReadFile(dir.File("requests")).find("Basic"), std::string::npos);
        }
        EXPECT_EQ(NET_CloseDev(handle), 1);
    }
}

// An RTSP stream that cannot go on ends and says so through the status callback, as a JYRH link
// that falls silent does: its credentials refused again, its DESCRIBE never answered, no video
// after PLAY (the keep-alives answered all the same). A server that offers Basic before Digest
// gets Digest. The servers are python scripts.
TEST_F(NetOnvifTest, StreamsThatCannotGoOnEndAndSaySo) {
    NET_INIT_PARAM p = Param(camtest::kCheckMs, 2000);  // the receive time-out
    ASSERT_EQ(NET_Init(&p), 1);
    RtspSetTimingForTest(0, 300);
    const std::string sdp =
        R"("v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n")";
    const std::string describeOk =
        R"({"head": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Type: application/sdp\r\n", "body": )" + sdp +
        "}";
    const std::string frame = rtsptest::Hex(rtsptest::Interleaved(0, rtsptest::Rtp(1, 1, rtsptest::Nal(5, 60))));
    struct Case {
        const char* name;
        std::string script;
        bool ends;
        int describes;
    } const cases[] = {
        {"credentials refused",
         R"({"replies": {"DESCRIBE": [{"head": "RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\n)"
         R"(WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\"\r\n"}]}})",
         true, 2},
        {"no answer", R"({"replies": {"DESCRIBE": [{"silent": true}]}})", true, 1},
        {"silent after play", R"({"replies": {"DESCRIBE": [)" + describeOk + R"(]}, "hold": true})", true, 1},
        {"basic then digest",
         R"({"replies": {"DESCRIBE": [{"head": "RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\n)"
         R"(WWW-Authenticate: Basic realm=\"cam\"\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n2\"\r\n"}, )" +
             describeOk + R"(]}, "stream": [{"hex": ")" + frame + R"("}], "hold": true})",
         false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::TempDir dir;
        zvtest::WriteFile(dir.File("script.json"), c.script);
        zvtest::ChildProcess server;
        const int port = server.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/rtsp_fake_server.py",
                                             "--script", dir.File("script.json"), "--log", dir.File("requests")});
        ASSERT_GT(port, 0);
        camtest::Events events;
        const int stream = StartChannel5(port, events);
        const int handle = stream >> 16;
        ASSERT_GE(handle, NET_HANDLE_BASE_ONVIF);
        ASSERT_EQ(stream, handle * 65536 + 5);
        if (c.ends) {
            EXPECT_TRUE(events.Wait([](camtest::Events& e) { return !e.Status().empty(); }, 10000));
            EXPECT_EQ(events.Status(), std::vector<uint32_t>{0});
            EXPECT_TRUE(events.Frames(stream).empty());
        } else {
            EXPECT_TRUE(events.Wait([&](camtest::Events& e) { return !e.Frames(stream).empty(); }, 10000));
            EXPECT_TRUE(events.Status().empty());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string requests = zvtest::ReadFile(dir.File("requests"));
        int describes = 0;
        for (size_t at = 0; (at = requests.find("DESCRIBE rtsp://", at)) != std::string::npos; ++at) ++describes;
        EXPECT_EQ(describes, c.describes) << requests;
        if (c.describes == 2) {
            EXPECT_NE(requests.find("Authorization: Digest username=\"admin\""), std::string::npos) << requests;
        }
        EXPECT_EQ(NET_CloseDev(handle), 1);
    }
    RtspSetTimingForTest(0, 0);
    TheOnvifManager().SetReceiveTimeoutMs(CServer::kDefaultReceiveTimeoutMs);
}

// Peers that trickle their answer (a byte at a time, each read well within its time-out) hold an
// export no longer than the exchange's deadline: the profile database's greeting (a login
// deadline of 2 s here, NET_TransConfig) and an ONVIF reply (2 s here, NET_PtzCtrl).
TEST_F(NetOnvifTest, TricklingPeersHoldAnExportNoLongerThanItsExchange) {
    zvtest::TempDir dir;
    zvtest::ChildProcess database;
    const int dbPort = database.StartServer(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Camlink/mysql_peer.py", "trickle", dir.File("log")});
    ASSERT_GT(dbPort, 0);
    OnvifSettings s = TheOnvifManager().Settings();
    s.dbPort = dbPort;
    TheOnvifManager().SetSettings(s);
    GProfile_SetReadTimeoutForTest(2);
    OnvifSetIdleRoundsForTest(20);
    m_fake.Control(R"({"split": 1, "pause_ms": 90})");
    const int handle = NET_Login(camtest::LoginTo(554), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(handle, NET_HANDLE_BASE_ONVIF);
    m_handles.push_back(handle);
    auto seconds = [](const std::function<void()>& call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    char reply[400] = {};
    int length = 0;
    int r = 7;
    const double config = seconds([&] { r = NET_TransConfig(handle, 40001014, nullptr, 0, reply, &length, sizeof reply); });
    EXPECT_EQ(r, -1);
    EXPECT_LT(config, 5.0);
    EXPECT_NE(zvtest::ReadFile(dir.File("log")).find("connection"), std::string::npos);
    const double ptz = seconds([&] { r = NET_PtzCtrl(handle, ONVIF_PTZ_UP, 5, 5); });
    EXPECT_EQ(r, 0);
    // The connect sequence fails at its first request.
    EXPECT_LT(ptz, 5.0);
    GProfile_SetReadTimeoutForTest(0);
    OnvifSetIdleRoundsForTest(0);
    database.Stop();
}

// A profile database whose row lies about its length (a length-encoded integer cut short at the
// end of the packet) fails the configuration exchange and leaves the reply as it was; the session
// drops that connection and the next exchange opens a new one.
TEST_F(NetOnvifTest, LyingProfileRowFailsTheExchange) {
    zvtest::TempDir dir;
    zvtest::ChildProcess database;
    const int dbPort = database.StartServer(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Camlink/mysql_peer.py", "rows", dir.File("log"), "fc10"});
    ASSERT_GT(dbPort, 0);
    OnvifSettings s = TheOnvifManager().Settings();
    s.dbPort = dbPort;
    TheOnvifManager().SetSettings(s);
    const int handle = NET_Login(camtest::LoginTo(554), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(handle, NET_HANDLE_BASE_ONVIF);
    m_handles.push_back(handle);
    for (int round = 1; round <= 2; ++round) {
        std::string reply(400, 'q');
        int length = -5;
        EXPECT_EQ(NET_TransConfig(handle, 40001014, nullptr, 0, &reply[0], &length, int(reply.size())), -1);
        EXPECT_EQ(reply, std::string(400, 'q'));
        EXPECT_EQ(length, -5);
        EXPECT_EQ(onviftest::Lines(zvtest::ReadFile(dir.File("log"))).size(), size_t(round));
    }
    database.Stop();
}

// The passwords an ONVIF session keeps (its copy of the login record, the RTSP and ONVIF
// accounts) are wiped when it logs out, and when NET_Cleanup shuts the library down.
TEST_F(NetOnvifTest, PasswordsAreWipedAtLogoutAndCleanup) {
    NET_DEVICE_LOGIN_INFO login = camtest::LoginTo(554);
    strcpy(login.password, "callers");
    const int first = NET_Login(login, nullptr, nullptr, nullptr, nullptr, nullptr);
    const int second = NET_Login(login, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(first, NET_HANDLE_BASE_ONVIF);
    ASSERT_GE(second, NET_HANDLE_BASE_ONVIF);
    auto holds = [](int handle) {
        CSlotReader reader(TheOnvifManager(), handle - NET_HANDLE_BASE_ONVIF);
        auto* session = CClient_Onvif_Mgr::SessionOf(reader);
        return session && session->HoldsPassword();
    };
    EXPECT_TRUE(holds(first));
    EXPECT_TRUE(holds(second));
    {
        CSlotReader reader(TheOnvifManager(), first - NET_HANDLE_BASE_ONVIF);
        CClient_Onvif_Mgr::SessionOf(reader)->Logout();
    }
    EXPECT_FALSE(holds(first));
    EXPECT_TRUE(holds(second));
    EXPECT_EQ(NET_CloseDev(first), 1);
    EXPECT_EQ(NET_Cleanup(), 1);
    EXPECT_FALSE(holds(second));
    EXPECT_EQ(NET_CloseDev(second), 1);
}

// A callback that does not return (a stream's frame on a network thread, a link-lost event on a
// manager's worker) does not hold NET_Cleanup: it gives up on that thread after its bound (20 s;
// 300 ms here) with a log line; the thread ends once the callback returns, and is joined later.
TEST(NetApiCleanup, BoundedByACallbackThatDoesNotReturn) {
    static std::atomic<bool> release{false};
    static std::atomic<int> inside{0};
    for (bool status : {false, true}) {
        SCOPED_TRACE(status ? "status" : "frame");
        release = false;
        inside = 0;
        const int threads = zvtest::ThreadCount();
        zvtest::TempDir logs;
        ASSERT_EQ(1, CamlinkLogOpen(logs.File("CamlinkLOG").c_str()));
        NET_INIT_PARAM p = Param(camtest::kCheckMs, camtest::kSlowReceiveTimeoutMs);
        ASSERT_EQ(NET_Init(&p), 1);
        TheCMDServer().SetReplyTimeoutS(camtest::kReplyTimeoutS);
        FakeCamera camera;
        ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions()));
        auto hold = [] {
            ++inside;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        static std::function<void()> held;
        held = hold;
        SessionStatusCallBack onStatus = [](int32_t, uint32_t, uint32_t, void*) { held(); };
        RealDataCallBack onFrame = [](int32_t, const char*, int32_t, JYRH_FRAME_INFO*, void*) { held(); };
        const int handle = NET_Login(camtest::LoginTo(camera.port()), nullptr, nullptr, nullptr,
                                     status ? onStatus : nullptr, nullptr);
        ASSERT_GE(handle, 0);
        ASSERT_EQ(NET_StartRealPlay(handle, 0, 1, nullptr, status ? nullptr : onFrame, nullptr),
                  handle * 65536 + 1);
        ASSERT_TRUE(camera.Command(status ? "close" : "frames 1 1"));
        ASSERT_TRUE(camtest::WaitFor([] { return inside > 0; }));
        // Released after 5 s whatever happens, so that a clean-up that waits for it ends too.
        std::thread watchdog([] {
            for (int i = 0; i < 1000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            release = true;
        });
        CServer::SetStopBoundForTest(300);
        const std::string logFile = CamlinkLogFile();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(NET_Cleanup(), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        const std::string log = zvtest::ReadFile(logFile);
        release = true;
        watchdog.join();
        EXPECT_NE(log.find("still in a callback"), std::string::npos) << log;
        CServer::SetStopBoundForTest(0);
        // The next round joins what was left running.
        ASSERT_EQ(NET_Init(&p), 1);
        EXPECT_EQ(NET_CloseDev(handle), 1);
        EXPECT_EQ(NET_Cleanup(), 1);
        EXPECT_TRUE(camtest::WaitFor([&] { return zvtest::ThreadCount() == threads; }));
    }
    camtest::DefaultIntervals(TheCMDServer());
}

// Stops asked from the link-lost callback, while the camera is silent, are honoured: each
// answers 1, and the reconnection that follows does not switch the stream on again.
TEST(NetApiLinkLost, StopsFromTheLinkLostCallbackHoldThroughTheReconnection) {
    ASSERT_TRUE(camtest::InitReconnecting(camtest::kReceiveTimeoutMs));
    FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::CameraOptions()));
    struct Stops {
        int handle = -1;
        int stream = -1;
        std::atomic<int> streamStop{-7}, audioStop{-7}, recordStop{-7};
        camtest::Events events;
    };
    static Stops stops;
    SessionStatusCallBack onStatus = [](int32_t handle, uint32_t event, uint32_t value, void*) {
        if (event == NET_STATUS_LINK_LOST && stops.streamStop == -7) {
            stops.streamStop = NET_StopRealPlay(stops.stream);
            stops.audioStop = NET_StopAudio(handle);
            stops.recordStop = NET_StopGetRecord(handle);
        }
        camtest::Events::OnStatus(handle, event, value, &stops.events);
    };
    stops.handle = NET_Login(camtest::LoginTo(camera.port()), nullptr, nullptr, nullptr, onStatus, nullptr);
    ASSERT_GE(stops.handle, 0);
    stops.stream = NET_StartRealPlay(stops.handle, 0, 1, nullptr, &camtest::Events::OnFrame, &stops.events);
    ASSERT_EQ(stops.stream, stops.handle * 65536 + 1);
    ASSERT_EQ(NET_StartAudio(stops.handle, 0, nullptr, 0, nullptr), stops.handle);
    ASSERT_EQ(NET_StartGetRecord(stops.handle, NET_RECORD_QUERY{}, nullptr, nullptr, nullptr), stops.handle);

    ASSERT_TRUE(camera.Command("mute"));
    ASSERT_TRUE(camtest::WaitFor([] { return stops.streamStop != -7; }));
    ASSERT_TRUE(camera.Command("unmute"));
    ASSERT_TRUE(stops.events.Wait([](camtest::Events& e) {
        for (uint32_t event : e.Status())
            if (event == NET_STATUS_RECONNECTED) return true;
        return false;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * camtest::kCheckMs));
    EXPECT_EQ(stops.streamStop, 1);
    EXPECT_EQ(stops.audioStop, 1);
    EXPECT_EQ(stops.recordStop, 1);
    int switchedOn = 0;
    for (const std::string& r : camera.Records("stream"))
        if (FieldInt(r, "channel") == 1 && FieldInt(r, "on") == 1) ++switchedOn;
    EXPECT_EQ(switchedOn, 1) << "the reconnection switched the stopped stream on again";
    EXPECT_EQ(NET_CloseDev(stops.handle), 1);
    EXPECT_EQ(NET_Cleanup(), 1);
    camtest::DefaultIntervals(TheCMDServer());
}

// A camera that stops answering while its session still looks online (its last answer is within
// the receive time-out) cannot be told to stop sending: the stops are honoured all the same, answer
// 1, and nothing more reaches the callbacks.
TEST(NetApiLinkLost, StopsTheCameraLeavesUnansweredAreHonoured) {
    ASSERT_TRUE(camtest::InitReconnecting(camtest::kSlowReceiveTimeoutMs));
    FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions()));
    camtest::Events events;
    const int handle = NET_Login(camtest::LoginTo(camera.port()), nullptr, nullptr, nullptr,
                                 &camtest::Events::OnStatus, &events);
    ASSERT_GE(handle, 0);
    const int stream = NET_StartRealPlay(handle, 0, 1, nullptr, &camtest::Events::OnFrame, &events);
    ASSERT_EQ(stream, handle * 65536 + 1);
    ASSERT_EQ(NET_StartAudio(handle, 0, nullptr, 0, nullptr), handle);
    ASSERT_EQ(NET_StartSpeak(handle, 0, 0), handle);
    ASSERT_EQ(NET_StartGetRecord(handle, NET_RECORD_QUERY{}, nullptr, nullptr, nullptr), handle);
    ASSERT_TRUE(camera.Command("frames 1 1"));
    ASSERT_TRUE(events.Wait([&](camtest::Events& e) { return e.Frames(stream).size() == 1; }));

    for (uint32_t code : {uint32_t(JYRH_CMD_STREAM), uint32_t(JYRH_CMD_TALK), uint32_t(JYRH_CMD_RECORD)})
        ASSERT_TRUE(camera.Command("silent " + std::to_string(code)));
    EXPECT_EQ(NET_StopRealPlay(stream), 1);
    EXPECT_EQ(NET_StopAudio(handle), 1);
    EXPECT_EQ(NET_StopSpeak(handle), 1);
    EXPECT_EQ(NET_StopGetRecord(handle), 1);
    ASSERT_TRUE(camera.Command("frames 1 3"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(events.Frames(stream).size(), 1u);
    EXPECT_EQ(NET_CloseDev(handle), 1);
    EXPECT_EQ(NET_Cleanup(), 1);
    camtest::DefaultIntervals(TheCMDServer());
}

// A host slow in its link-lost notices holds every worker of the dialled manager for seconds. Once
// the host lets go, the checks go on: a camera that drops its link afterwards is reported within
// the tests' bound. Cases: checks due every 50 ms, so that many are due while the workers are
// held; and 300 more sessions of one camera, so that the checks waiting when the workers come
// free are many.
struct HeldWorkersCase {
    int checkMs;
    int moreSessions;
};

void PrintTo(const HeldWorkersCase& c, std::ostream* os) {
    *os << "checks every " << c.checkMs << " ms, " << c.moreSessions << " more sessions";
}

class NetApiHeldWorkers : public ::testing::TestWithParam<HeldWorkersCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, NetApiHeldWorkers,
                         ::testing::Values(HeldWorkersCase{50, 0}, HeldWorkersCase{1000, 300}));

TEST_P(NetApiHeldWorkers, ChecksGoOnAfterASlowHostHeldEveryWorker) {
    NET_INIT_PARAM p = Param(GetParam().checkMs, camtest::kSlowReceiveTimeoutMs);
    ASSERT_EQ(NET_Init(&p), 1);
    TheCMDServer().SetReplyTimeoutS(camtest::kReplyTimeoutS);
    constexpr int kHeld = CServer::kWorkers;
    struct Host {
        std::mutex lock;
        std::condition_variable changed;
        int held = 0;
        int released = 0;
        std::vector<int32_t> lost;
    };
    // Static: a notice still held when an assertion ends the test finds it.
    static Host host;
    {
        std::lock_guard<std::mutex> guard(host.lock);
        host.held = host.released = 0;
        host.lost.clear();
    }
    // The first kHeld notices wait for each other, then hold their workers for seconds.
    SessionStatusCallBack onStatus = [](int32_t handle, uint32_t event, uint32_t, void* user) {
        if (event != NET_STATUS_LINK_LOST) return;
        auto* self = static_cast<Host*>(user);
        std::unique_lock<std::mutex> guard(self->lock);
        self->lost.push_back(handle);
        self->changed.notify_all();
        if (self->held == kHeld) return;
        ++self->held;
        self->changed.wait_for(guard, std::chrono::seconds(20), [self] { return self->held == kHeld; });
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(kWorkerHoldMs));
        guard.lock();
        ++self->released;
        self->changed.notify_all();
    };
    std::vector<std::unique_ptr<FakeCamera>> cameras;
    std::vector<int> handles;
    for (int i = 0; i <= kHeld; ++i) {
        cameras.push_back(std::make_unique<FakeCamera>());
        ASSERT_TRUE(cameras.back()->Start(camtest::SlowCameraOptions()));
        handles.push_back(NET_Login(camtest::LoginTo(cameras.back()->port()), nullptr, nullptr, nullptr, onStatus, &host));
        ASSERT_GE(handles.back(), 0);
    }
    FakeCamera many;
    if (GetParam().moreSessions > 0) {
        ASSERT_TRUE(many.Start(camtest::SlowCameraOptions({"--multi"})));
    }
    for (int i = 0; i < GetParam().moreSessions; ++i) {
        handles.push_back(NET_Login(camtest::LoginTo(many.port()), nullptr, nullptr, nullptr, nullptr, nullptr));
        ASSERT_GE(handles.back(), 0);
    }
    for (int i = 0; i < kHeld; ++i) ASSERT_TRUE(cameras[i]->Command("close"));
    {
        std::unique_lock<std::mutex> guard(host.lock);
        ASSERT_TRUE(host.changed.wait_for(guard, std::chrono::seconds(60), [&] { return host.released == kHeld; }));
    }
    ASSERT_TRUE(cameras[kHeld]->Command("close"));
    {
        std::unique_lock<std::mutex> guard(host.lock);
        EXPECT_TRUE(host.changed.wait_for(guard, std::chrono::seconds(20), [&] {
            return std::count(host.lost.begin(), host.lost.end(), handles[kHeld]) == 1;
        })) << "no check ran after the host let go";
    }
    for (int handle : handles) EXPECT_EQ(NET_CloseDev(handle), 1);
    EXPECT_EQ(NET_Cleanup(), 1);
    camtest::DefaultIntervals(TheCMDServer());
}

// Cameras dialling in to the 4G listener (python peers from 127.0.0.2).
class NetDialInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, CamlinkLogOpen(m_logs.File("CamlinkLOG").c_str()));
        NET_INIT_PARAM p = Param(camtest::kCheckMs, camtest::kSlowReceiveTimeoutMs, m_port.port());
        strcpy(p.listenAddress, "127.0.0.1");
        ASSERT_EQ(NET_Init(&p), 1);
        s_registrations = &m_registrations;
        NET_SetDeviceStatusCallBack(
            [](const char* id, int32_t state, void*) {
                s_registrations->Add("register", std::string(id) + ":" + std::to_string(state));
            },
            nullptr);
    }
    void TearDown() override {
        for (auto& peer : m_peers) peer->Stop();
        NET_SetDeviceStatusCallBack(nullptr, nullptr);
        EXPECT_EQ(NET_Cleanup(), 1);
        for (int slot : TheCMDServer4G().UsedSlots()) TheCMDServer4G().FreeSlot(slot);
        s_registrations = nullptr;
        TheCMDServer4G().SetRegisterTimeoutMs(CCMDServer4G::kRegisterTimeoutMs);
        TheCMDServer4G().SetMaxUnregisteredPerAddress(0);
        TheCMDServer4G().SetMaxConnectionsPerAddress(0);
        TheCMDServer4G().SetMaxUnregisteredInAll(0);
        camtest::DefaultIntervals(TheCMDServer4G());
    }
    // N python peers of the kind; answers their first line ("open N").
    zvtest::ChildProcess& Peers(int count, const char* kind, const char* source = "127.0.0.2") {
        m_peers.push_back(std::make_unique<zvtest::ChildProcess>());
        zvtest::ChildProcess& peers = *m_peers.back();
        EXPECT_TRUE(peers.Start({zvtest::Python(), zvtest::SourceDir() + "/tests/Camlink/net_peer.py", "jyrh",
                                 std::to_string(m_port.port()), std::to_string(count), source, kind}));
        std::string line;
        EXPECT_TRUE(peers.ReadLine(line, zvtest::kPeerStartMs));
        EXPECT_EQ(line, "open " + std::to_string(count));
        return peers;
    }
    // Waits until the peers have seen that many of their connections closed.
    static bool Closed(zvtest::ChildProcess& peers, int count, int timeoutMs = 15000) {
        std::string line;
        const std::string want = "closed " + std::to_string(count);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (line != want && std::chrono::steady_clock::now() < end) {
            if (!peers.ReadLine(line, 1000)) line.clear();
        }
        return line == want;
    }
    int Lines(const std::string& text) {
        const std::string log = zvtest::ReadFile(CamlinkLogFile());
        int n = 0;
        for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at) ++n;
        return n;
    }

    static camtest::Events* s_registrations;
    zvtest::TempDir m_logs;
    camtest::HeldPort m_port;  // until the listener takes it
    camtest::Events m_registrations;
    std::vector<std::unique_ptr<zvtest::ChildProcess>> m_peers;
};

camtest::Events* NetDialInTest::s_registrations = nullptr;

// Connections that send everything but a registration with an id (a registration without one,
// statuses, events, log messages) are taken nowhere and closed once the registration time is
// over; nobody hears of them.
TEST_F(NetDialInTest, NothingButARegistrationWithAnIdIsTaken) {
    TheCMDServer4G().SetRegisterTimeoutMs(600);
    zvtest::ChildProcess& peers = Peers(6, "noid");
    EXPECT_TRUE(Closed(peers, 6));
    EXPECT_TRUE(m_registrations.Texts("register").empty());
    EXPECT_TRUE(camtest::WaitFor([] { return TheCMDServer4G().UsedSlots().empty(); }));
}

// A camera that sends more between two checks than a queue holds is closed, and is told once, as
// gone (not as registered and gone in one check); the log says so once, and its registrations
// make one line a check.
TEST_F(NetDialInTest, AFloodingCameraIsClosed) {
    NET_INIT_PARAM p = Param(2000, camtest::kSlowReceiveTimeoutMs);
    ASSERT_EQ(NET_Init(&p), 1);
    zvtest::ChildProcess& peers = Peers(1, "flood");
    EXPECT_TRUE(Closed(peers, 1));
    EXPECT_TRUE(m_registrations.Wait([](camtest::Events& e) { return !e.Texts("register").empty(); }));
    EXPECT_TRUE(camtest::WaitFor([] { return TheCMDServer4G().UsedSlots().empty(); }));
    const std::string id = "PEER0000000000000000000000000000";
    // Its first registration may have had a check of its own before the flood filled the queue
    // (a slow machine): then it was told as registered first, and once as gone at the end.
    std::vector<std::string> told = m_registrations.Texts("register");
    if (told.size() == 2 && told.front() == id + ":1") told.erase(told.begin());
    EXPECT_EQ(told, (std::vector<std::string>{id + ":0"})) << ::testing::PrintToString(m_registrations.Texts("register"));
    EXPECT_EQ(Lines("between two checks: closed"), 1);
    EXPECT_LE(Lines(ZVUtf8ToAnsi("收到心跳包")), 2);
}

// Registered cameras behind one address are not capped; connections from it that have not
// registered are, at camlink.ini's [4G] MaxUnregisteredPerAddress, and the refusals of a burst
// make two log lines, the first and the count of the others.
TEST_F(NetDialInTest, OnlyUnregisteredConnectionsFromOneAddressAreCapped) {
    // 40 cameras dial in at once: a loaded machine may see them all before any registration.
    TheCMDServer4G().SetMaxUnregisteredPerAddress(64);
    const int cameras = 40;
    Peers(cameras, "register");
    ASSERT_TRUE(m_registrations.Wait(
        [&](camtest::Events& e) { return e.Texts("register").size() == size_t(cameras); }, 30000))
        << m_registrations.Texts("register").size() << " registered";
    zvtest::TempDir dir;
    zvtest::WriteFile(dir.File("camlink.ini"), "[4G]\nMaxUnregisteredPerAddress=4\n");
    ASSERT_EQ(TheCMDServer4G().LoadSettings(dir.File("camlink.ini").c_str()), 1);
    EXPECT_EQ(TheCMDServer4G().MaxUnregisteredPerAddress(), 4);
    zvtest::ChildProcess& idle = Peers(7, "noid");
    EXPECT_TRUE(Closed(idle, 3));
    EXPECT_TRUE(camtest::WaitFor([&] { return TheCMDServer4G().UsedSlots().size() == size_t(cameras + 4); }));
    EXPECT_EQ(Lines("refused: 4 unregistered connections from it already"), 1);
    // The burst ends a second after its last refusal, at a check.
    EXPECT_TRUE(camtest::WaitFor([&] { return Lines("2 more connections from one address refused") == 1; }));
}

// A peer that registers made-up ids does not escape the cap on all connections of one address
// (camlink.ini's [4G] MaxConnectionsPerAddress), which is never below the unregistered cap.
TEST_F(NetDialInTest, AllConnectionsFromOneAddressAreCapped) {
    TheCMDServer4G().SetMaxUnregisteredPerAddress(64);
    zvtest::TempDir dir;
    zvtest::WriteFile(dir.File("camlink.ini"), "[4G]\nMaxUnregisteredPerAddress=64\nMaxConnectionsPerAddress=6\n");
    ASSERT_EQ(TheCMDServer4G().LoadSettings(dir.File("camlink.ini").c_str()), 1);
    EXPECT_EQ(TheCMDServer4G().MaxConnectionsPerAddress(), 64);
    // Six register: a loaded machine may see them all before any registration, so the unregistered
    // cap lets all six in. Three more, each under the unregistered cap of 4, are refused.
    TheCMDServer4G().SetMaxUnregisteredPerAddress(6);
    Peers(6, "register");
    ASSERT_TRUE(m_registrations.Wait([](camtest::Events& e) { return e.Texts("register").size() == 6; }));
    TheCMDServer4G().SetMaxUnregisteredPerAddress(4);
    EXPECT_EQ(TheCMDServer4G().MaxConnectionsPerAddress(), 6);
    zvtest::ChildProcess& more = Peers(3, "register");
    EXPECT_TRUE(Closed(more, 3));
    EXPECT_EQ(TheCMDServer4G().UsedSlots().size(), 6u);
    EXPECT_EQ(m_registrations.Texts("register").size(), 6u) << ::testing::PrintToString(m_registrations.Texts("register"));
    EXPECT_EQ(Lines("refused: 6 connections from it already"), 1) << zvtest::ReadFile(CamlinkLogFile());
}

// A host whose registration notices take long holds the workers while the checks of every camera
// keep being queued; once they are free, several checks of one camera may be taken at once. Each
// camera is still told registered once.
TEST_F(NetDialInTest, EveryCameraIsToldRegisteredOnceWhileTheHostIsSlow) {
    static std::atomic<int> slow{0};
    slow = 4;  // the first notices hold every worker for a while
    NET_SetDeviceStatusCallBack(
        [](const char* id, int32_t state, void*) {
            s_registrations->Add("register", std::string(id) + ":" + std::to_string(state));
            if (slow.fetch_sub(1) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        },
        nullptr);
    Peers(12, "register");
    EXPECT_TRUE(m_registrations.Wait([](camtest::Events& e) {
        std::set<std::string> ids;
        for (const std::string& text : e.Texts("register")) ids.insert(text);
        return ids.size() == 12;
    }));
    // Checks taken together run within a few intervals: a second notice would be here by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * camtest::kCheckMs));
    EXPECT_EQ(m_registrations.Texts("register").size(), 12u) << ::testing::PrintToString(m_registrations.Texts("register"));
}

// Connections that do not register, from many addresses, take no more than camlink.ini's [4G]
// MaxUnregisteredInAll slots together: the others stay for cameras that register.
TEST_F(NetDialInTest, UnregisteredConnectionsFromAllAddressesAreCapped) {
    TheCMDServer4G().SetRegisterTimeoutMs(60000);
    TheCMDServer4G().SetMaxUnregisteredPerAddress(4);
    zvtest::TempDir dir;
    zvtest::WriteFile(dir.File("camlink.ini"), "[4G]\nMaxUnregisteredPerAddress=4\nMaxUnregisteredInAll=6\n");
    ASSERT_EQ(TheCMDServer4G().LoadSettings(dir.File("camlink.ini").c_str()), 1);
    EXPECT_EQ(TheCMDServer4G().MaxUnregisteredInAll(), 6);
    Peers(4, "noid", "127.0.0.2");
    ASSERT_TRUE(camtest::WaitFor([] { return TheCMDServer4G().UsedSlots().size() == 4; }));
    zvtest::ChildProcess& second = Peers(4, "noid", "127.0.0.3");
    EXPECT_TRUE(Closed(second, 2));
    EXPECT_EQ(TheCMDServer4G().UsedSlots().size(), 6u);
    EXPECT_EQ(Lines("refused: 6 unregistered connections in all already"), 1);
}

// Init, login, stream and clean-up again and again: every thread of the library ends.
TEST(NetApiRounds, CleanupJoinsEveryThread) {
    const int threads = zvtest::ThreadCount();
    FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions()));
    for (int round = 0; round < 3; ++round) {
        NET_INIT_PARAM p = Param(camtest::kCheckMs, camtest::kSlowReceiveTimeoutMs, 0);
        ASSERT_EQ(NET_Init(&p), 1);
        TheCMDServer().SetReplyTimeoutS(camtest::kReplyTimeoutS);
        const int handle =
            NET_Login(camtest::LoginTo(camera.port()), nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_GE(handle, 0) << round;
        camtest::Events events;
        const int stream = NET_StartRealPlay(handle, 0, 0, nullptr, &camtest::Events::OnFrame, &events);
        ASSERT_EQ(stream, handle * 65536);
        ASSERT_TRUE(camera.Command("frames 0 2"));
        EXPECT_TRUE(events.Wait([&](camtest::Events& e) { return e.Frames(stream).size() == 2; }));
        EXPECT_EQ(NET_StopRealPlay(stream), 1);
        EXPECT_EQ(NET_CloseDev(handle), 1);
        EXPECT_EQ(NET_Cleanup(), 1);
        EXPECT_TRUE(camtest::WaitFor([&] { return zvtest::ThreadCount() == threads; })) << round;
    }
    camtest::DefaultIntervals(TheCMDServer());
}

}  // namespace

// Four cameras come back accepting connections but never answering a login for seconds: every
// worker of the dialled manager is held in their reconnections, one after the other. A camera in a later slot that drops its link meanwhile is reported when the first
// worker comes free, before any of the four has failed a second reconnection.
TEST(NetApiSlowReconnects, ALaterCameraIsReportedBeforeTheSlowOnesTryAgain) {
    // Checks due once a second: the four reconnections start together and end together.
    NET_INIT_PARAM p = Param(1000, camtest::kSlowReceiveTimeoutMs);
    p.reconnect = 1;
    ASSERT_EQ(NET_Init(&p), 1);
    TheCMDServer().SetReplyTimeoutS(kWorkerHoldMs / 1000);
    struct Host {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::pair<int32_t, uint32_t>> events;
    };
    static Host host;
    {
        std::lock_guard<std::mutex> guard(host.lock);
        host.events.clear();
    }
    SessionStatusCallBack onStatus = [](int32_t handle, uint32_t event, uint32_t, void* user) {
        auto* self = static_cast<Host*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->events.emplace_back(handle, event);
        self->changed.notify_all();
    };
    constexpr int kSlow = CServer::kWorkers;
    std::vector<std::unique_ptr<FakeCamera>> cameras;
    std::vector<int> handles;
    for (int i = 0; i <= kSlow; ++i) {
        cameras.push_back(std::make_unique<FakeCamera>());
        ASSERT_TRUE(cameras.back()->Start(camtest::SlowCameraOptions()));
        handles.push_back(NET_Login(camtest::LoginTo(cameras.back()->port()), nullptr, nullptr, nullptr, onStatus, &host));
        ASSERT_GE(handles.back(), 0);
    }
    const int32_t later = handles[kSlow];
    auto count = [](int32_t handle, uint32_t event) {
        return std::count(host.events.begin(), host.events.end(), std::make_pair(handle, event));
    };
    for (int i = 0; i < kSlow; ++i) {
        ASSERT_TRUE(cameras[i]->Command("silent 10001000"));
        ASSERT_TRUE(cameras[i]->Command("close"));
    }
    {
        std::unique_lock<std::mutex> guard(host.lock);
        ASSERT_TRUE(host.changed.wait_for(guard, std::chrono::seconds(20), [&] {
            return std::all_of(handles.begin(), handles.begin() + kSlow,
                               [&](int32_t h) { return count(h, NET_STATUS_LINK_LOST) > 0; });
        }));
    }
    ASSERT_TRUE(cameras[kSlow]->Command("close"));
    {
        std::unique_lock<std::mutex> guard(host.lock);
        auto triedTwice = [&] {
            return std::any_of(handles.begin(), handles.begin() + kSlow,
                               [&](int32_t h) { return count(h, NET_STATUS_RECONNECT_FAILED) >= 2; });
        };
        ASSERT_TRUE(host.changed.wait_for(guard, std::chrono::seconds(60), [&] {
            return count(later, NET_STATUS_LINK_LOST) > 0 || triedTwice();
        }));
        EXPECT_EQ(count(later, NET_STATUS_LINK_LOST), 1) << "the later camera's checks waited behind the slow ones";
    }
    for (int handle : handles) EXPECT_EQ(NET_CloseDev(handle), 1);
    EXPECT_EQ(NET_Cleanup(), 1);
    camtest::DefaultIntervals(TheCMDServer());
}
