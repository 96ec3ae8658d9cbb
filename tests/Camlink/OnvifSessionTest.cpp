// ONVIF sessions on loopback: GStreamer's RTSP server as the camera's stream (127.0.0.1), the fake
// ONVIF camera at the next address (127.0.0.2) and MariaDB as the camera's profile database,
// reached through a manager of the test's own with the ports in its settings.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OnvifTestUtil.h"
#include "onvif/CClient_Onvif.h"
#include "onvif/CClient_Onvif_Mgr.h"
#include "session/Managers.h"

namespace {

using onviftest::TheDb;

using onviftest::TheClip;

// What the session's callbacks received.
struct Events {
    // Guards every vector below. The callbacks fill them while the test body waits on changed, so
    // a reader that skips the lock can meet a vector in the middle of growing.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> frames;
    std::vector<int32_t> handles;
    std::vector<uint32_t> types;
    std::vector<uint32_t> statuses;

    // Static so that it can be handed over as a plain function pointer; the Events object comes
    // back through user. The frame is copied by its length, not as a C string, because video units
    // contain zero bytes. One entry goes into each of frames, handles and types under the same
    // lock, so index i means the same unit in all three.
    static void OnFrame(int32_t handle, const char* frame, int32_t length, JYRH_FRAME_INFO* info,
                        void* user) {
        auto* self = static_cast<Events*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->frames.emplace_back(frame, size_t(length));
        self->handles.push_back(handle);
        self->types.push_back(info->frameType);
        self->changed.notify_all();
    }
    // Only the event code is kept; the handle and the third argument are dropped. A test that
    // needs them has to add a vector here.
    static void OnStatus(int32_t, uint32_t event, uint32_t, void* user) {
        auto* self = static_cast<Events*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->statuses.push_back(event);
        self->changed.notify_all();
    }
    // Runs pred with the lock held, once at the start and again after each wake-up, and returns
    // false if it still fails after ms milliseconds. The predicate must read the vectors directly:
    // calling FrameCount from it would lock the same non-recursive mutex twice and hang.
    template <typename Pred>
    bool Wait(Pred pred, int ms = 30000) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return pred(*this); });
    }
    size_t FrameCount() {
        std::lock_guard<std::mutex> guard(lock);
        return frames.size();
    }
};

// The port and credentials are deliberately unlike the ones the tests expect to find in the
// session, so a value taken from this record by mistake shows up in the checks. The strcpy calls
// have no bound, so address must fit its field.
NET_DEVICE_LOGIN_INFO LoginRecord(const char* address) {
    NET_DEVICE_LOGIN_INFO info{};
    strcpy(info.address, address);
    info.port = 554;
    strcpy(info.user, "someone");
    strcpy(info.password, "else");
    return info;
}

class OnvifSession : public ::testing::Test {
protected:
    // Runs fn on the slot's session under its reader side, as the NET layer does.
    template <typename Fn>
    auto With(Fn fn) {
        // The reader lives until fn has returned, so the session pointer is good only inside fn.
        // Return results by value and don't let the pointer itself out of the lambda.
        CSlotReader reader(m_manager, m_slot);
        return fn(CClient_Onvif_Mgr::SessionOf(reader));
    }
    // The ports go into the manager's settings before the slot is allocated and the login made. A
    // failed ASSERT leaves SetUp early with m_slot at -1 or m_events at null, and TearDown copes
    // with both.
    void SetUp() override {
        ASSERT_TRUE(m_fake.Start());
        m_settings.onvifPort = m_fake.port();
        m_settings.dbPort = m_noDb.port();
        m_settings.rtspPort = m_noRtsp.port();
        m_manager.SetSettings(m_settings);
        RegisterOnvifManager(&m_manager);
        m_slot = m_manager.AllocSlot();
        ASSERT_GE(m_slot, 0);
        NET_DEVICE_LOGIN_INFO info = LoginRecord("127.0.0.1");
        m_events = new Events;
        ASSERT_EQ(With([&](CClient_Onvif* s) {
                      return s->Login(&info, nullptr, nullptr, nullptr, &Events::OnStatus, m_events);
                  }),
                  0);
    }
    // The order matters: the slot is closed first, because its session holds m_events as callback
    // data, and only then is m_events deleted. The process-wide manager is registered again in
    // between, since m_manager dies with the fixture and must not stay registered.
    void TearDown() override {
        if (m_slot >= 0) {
            EXPECT_EQ(m_manager.CloseSlot(m_slot), m_slot);
        }
        RegisterOnvifManager(reinterpret_cast<CServer*>(&TheOnvifManager()));
        delete m_events;
    }
    // The database server, for the tests that use it.
    void UseDb() {
        // A failed ASSERT here returns from this helper only, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well. The new port is set after SetUp's
        // login, and the tests that use it don't log in again.
        ASSERT_NE(TheDb().port(), 0) << TheDb().error();
        m_settings.dbPort = TheDb().port();
        m_manager.SetSettings(m_settings);
    }
    // The SOAP element of every request the fake logged since the last call, with its op.
    std::vector<std::pair<std::string, std::string>> Sent() {
        // Works on the fake's decoded log, where field 0 is the operation, field 1 must be empty
        // and field 4 is the request text. A request without a body element yields an empty string
        // instead of failing.
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& r : m_fake.Decoded()) {
            EXPECT_EQ(r[1], "") << r[0];
            std::string body;
            for (size_t i = 0; i < r[4].size(); ++i) {
                // The log keeps a line break as two characters, a backslash and an n; they become
                // one newline here, and the extra increment skips the n. A backslash before
                // anything else, or at the very end, is copied as it is.
                if (r[4][i] == '\\' && i + 1 < r[4].size() && r[4][i + 1] == 'n') {
                    body += '\n';
                    ++i;
                } else {
                    body += r[4][i];
                }
            }
            // The 8 is the length of the opening body tag, so the cut starts just behind it and
            // stops before the closing tag.
            const size_t start = body.find("<s:Body>"), end = body.find("</s:Body>");
            out.emplace_back(r[0], start == std::string::npos ? "" : body.substr(start + 8, end - start - 8));
        }
        // Clearing makes each call return only what was sent after the previous one, which lets a
        // test compare the requests of a single command.
        m_fake.ClearLog();
        return out;
    }

    // Members are destroyed in reverse order, so m_manager goes before the fake camera and the
    // held ports that its settings point to. Keep it declared after them.
    onviftest::OnvifFake m_fake;
    // No database and no RTSP server until a test gives them: connections there are refused.
    camtest::HeldPort m_noDb;
    camtest::HeldPort m_noRtsp;
    OnvifSettings m_settings;
    CClient_Onvif_Mgr m_manager;
    // Stays -1 until AllocSlot succeeds, which tells TearDown whether there is a slot to close.
    int m_slot = -1;
    Events* m_events = nullptr;
};

TEST_F(OnvifSession, LoginSetsAddressesWithoutTraffic) {
    With([&](CClient_Onvif* s) {
        // The ONVIF host is the login address plus one, while the port comes from the settings and
        // not from the record's 554.
        const OnvifEndpoint endpoint = s->DeviceEndpoint();
        EXPECT_STREQ(endpoint.host, "127.0.0.2");
        EXPECT_EQ(endpoint.port, m_fake.port());
        EXPECT_STREQ(endpoint.path, "/onvif/device_service");
        EXPECT_EQ(s->RtspUrl(), "rtsp://127.0.0.1:" + std::to_string(m_settings.rtspPort) +
                                    "/PSIA/Streaming/channels/1?videoCodecType=H.264");
        // The device's credentials differ from those in the login record, so the login does not
        // pass the record's on to it.
        s->WithDevice([](OnvifDevice& d) {
            EXPECT_STREQ(d.user, "admin");
            EXPECT_STREQ(d.password, "qorvt");
        });
        EXPECT_EQ(s->IsOnline(), 1);
        EXPECT_EQ(s->MaintainDeviceOnline(), 0);
        EXPECT_EQ(s->DeviceHandle(), NET_HANDLE_BASE_ONVIF + m_slot);
        EXPECT_EQ(s->PairedJyrhHandle(), -1);
        // Starts at 1 so that the 0 checked below proves FaceName wrote to it, even with no name
        // set.
        uint32_t time = 1;
        EXPECT_EQ(s->FaceName(&time), "");
        EXPECT_EQ(time, 0u);
        s->SetFaceName("a face name longer than its thirty-one characters");
        // The name is cut to 31 characters, which ends it in the middle of "thirty".
        EXPECT_EQ(s->FaceName(&time), "a face name longer than its thi");
    });
    // Everything above, the online check included, was answered without a single request reaching
    // the camera.
    EXPECT_TRUE(m_fake.Requests().empty());

    // The address is raised as one number, not just in its last octet: a final 255 turns into 0
    // and carries, so 2.255 at the end becomes 3.0, and three trailing 255s carry all the way up,
    // turning a leading 10 into 11.
    const struct {
        const char* camera;
        const char* onvif;
    } cases[] = {{"192.0.2.10", "192.0.2.11"}, {"192.0.2.255", "192.0.3.0"}, {"10.255.255.255", "11.0.0.0"}};
    for (const auto& c : cases) {
        NET_DEVICE_LOGIN_INFO info = LoginRecord(c.camera);
        With([&](CClient_Onvif* s) {
            // Logs in on a slot that is already logged in: no Logout is needed first, and the
            // endpoint follows the newest record.
            EXPECT_EQ(s->Login(&info, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
            EXPECT_STREQ(s->DeviceEndpoint().host, c.onvif);
        });
    }
    With([](CClient_Onvif* s) {
        EXPECT_EQ(s->Logout(), 0);
        // After Logout the same call that gave 0 above gives -1.
        EXPECT_EQ(s->MaintainDeviceOnline(), -1);
    });
}

TEST_F(OnvifSession, ManagerThreadsAndSlots) {
    EXPECT_EQ(m_manager.ThreadCount(), 0);
    EXPECT_EQ(m_manager.Start(), 0);
    // A second Start also returns 0 but adds no threads; the count below would otherwise be higher
    // than 2.
    EXPECT_EQ(m_manager.Start(), 0);
    EXPECT_EQ(m_manager.ThreadCount(), 2);  // the worker and the keep-alive scheduler
    // Checks run on the worker while the session is used and logged out here.
    m_manager.SetCheckIntervalMs(10);
    NET_DEVICE_LOGIN_INFO info = LoginRecord("127.0.0.1");
    for (int i = 0; i < 100; ++i) {
        With([&](CClient_Onvif* s) {
            s->Login(&info, nullptr, nullptr, nullptr, &Events::OnStatus, m_events);
            // Logs out in rounds 9, 19 and so on up to 99. The round after each logs in again, and
            // the last one leaves the session logged out.
            if (i % 10 == 9) s->Logout();
            return 0;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const int second = m_manager.AllocSlot();
    EXPECT_EQ(second, m_slot + 1);
    EXPECT_EQ(m_manager.FreeSlot(second), second);
    // FreeSlot returns the slot it freed, and -1 when that slot is already free.
    EXPECT_EQ(m_manager.FreeSlot(second), -1);
    m_manager.Stop();
    EXPECT_EQ(m_manager.ThreadCount(), 0);
}

TEST_F(OnvifSession, StreamDeliversTheClipsUnits) {
    // The clip is made by ffmpeg, so without it there is nothing to serve and the test is skipped
    // instead of failed.
    if (!TheClip().ok) GTEST_SKIP() << "ffmpeg could not make the clip";
    zvtest::ChildProcess server;
    zvtest::TempDir dir;
    // The server's path and credentials have to match what the session uses for its stream, or the
    // stream is never delivered. Its request log is read again at the end of the test.
    const int port =
        server.StartServer({ZV_PYTHON, zvtest::SourceDir() + "/tests/support/rtsp_server.py", "--clip",
                            TheClip().mp4, "--path", "/PSIA/Streaming/channels/1", "--auth", "digest",
                            "--user", "admin", "--password", "qorvt", "--log", dir.File("requests.tsv")});
    ASSERT_GT(port, 0);
    m_settings.rtspPort = port;
    m_manager.SetSettings(m_settings);
    NET_DEVICE_LOGIN_INFO info = LoginRecord("127.0.0.1");
    With([&](CClient_Onvif* s) { return s->Login(&info, nullptr, nullptr, nullptr, nullptr, nullptr); });

    // The device handle fills the upper 16 bits and 5 the lower ones: for slot 0 this is
    // NET_HANDLE_BASE_ONVIF * 65536 + 5.
    const int32_t stream = (NET_HANDLE_BASE_ONVIF + m_slot) * 65536 + 5;
    // Streams start on a running manager only.
    ASSERT_EQ(m_manager.Start(), 0);
    ASSERT_EQ(With([&](CClient_Onvif* s) { return s->StartStream(&Events::OnFrame, m_events); }), 0);
    EXPECT_TRUE(With([](CClient_Onvif* s) { return s->IsStreaming(); }));
    ASSERT_TRUE(m_events->Wait([](Events& e) { return e.frames.size() >= 30; }))
        << zvtest::ReadFile(dir.File("requests.tsv"));
    // Starting again replaces the client; units keep coming.
    ASSERT_EQ(With([&](CClient_Onvif* s) { return s->StartStream(&Events::OnFrame, m_events); }), 0);
    // Counted after the second start has returned, so the 30 further units must arrive with the
    // replacement in place.
    const size_t before = m_events->FrameCount();
    ASSERT_TRUE(m_events->Wait([before](Events& e) { return e.frames.size() >= before + 30; }));
    EXPECT_EQ(With([](CClient_Onvif* s) { return s->StopStream(); }), 0);
    EXPECT_FALSE(With([](CClient_Onvif* s) { return s->IsStreaming(); }));
    // StopStream drops the RTSP client as well, not just the streaming flag.
    EXPECT_EQ(With([](CClient_Onvif* s) { return s->Rtsp(); }), nullptr);

    // Held to the end of the test, so neither Wait nor FrameCount may be called from here on.
    std::lock_guard<std::mutex> guard(m_events->lock);
    EXPECT_EQ(m_events->types.front(), 0u);  // an IDR slice first
    for (size_t i = 0; i < m_events->frames.size(); ++i) {
        EXPECT_EQ(m_events->handles[i], stream);
        // Each unit must occur byte for byte somewhere in the clip's Annex B data. Position and
        // order are not compared, because the second start can deliver units that came before.
        ASSERT_NE(TheClip().annexB.find(m_events->frames[i]), std::string::npos) << "unit " << i;
    }
    EXPECT_TRUE(m_events->statuses.empty());  // stops asked for are not reported
    const std::string requests = zvtest::ReadFile(dir.File("requests.tsv"));
    // Counts the DESCRIBE entries by searching on from one past the last hit. The check is a lower
    // bound: each of the two starts describes the stream, and a digest challenge can make a client
    // repeat the request.
    size_t describes = 0;
    for (size_t at = requests.find("DESCRIBE"); at != std::string::npos;
         at = requests.find("DESCRIBE", at + 1))
        ++describes;
    EXPECT_GE(describes, 2u);
}

TEST_F(OnvifSession, StreamFailureAfterStartReachesTheStatusCallback) {
    ASSERT_EQ(m_manager.Start(), 0);
    // Returns 0 although the held port refuses connections: the start does not wait for the RTSP
    // connection, and the failure arrives later through the status callback given at login.
    ASSERT_EQ(With([&](CClient_Onvif* s) { return s->StartStream(&Events::OnFrame, m_events); }), 0);
    ASSERT_TRUE(m_events->Wait([](Events& e) { return !e.statuses.empty(); }));
    EXPECT_EQ(m_events->statuses.front(), 2u);
    EXPECT_EQ(With([](CClient_Onvif* s) { return s->StopStream(); }), 0);
    // The StopStream after the failure adds no second report.
    EXPECT_EQ(m_events->statuses.size(), 1u);
}

TEST_F(OnvifSession, PtzCommandsSendTheirBodies) {
    // The expected bodies are compared as exact text, so attribute order, spaces and line breaks
    // all count.
    const std::string ptz = "xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"";
    const std::string space =
        "space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace\" "
        "xmlns=\"http://www.onvif.org/ver10/schema\" />";
    // The velocity text leaves its element open, and space supplies the last attributes together
    // with the closing slash. That is why the strings built below end in a blank.
    auto move = [&](const std::string& velocity) {
        return "<ContinuousMove " + ptz + "><ProfileToken>Profile_1</ProfileToken><Velocity>" + velocity +
               space + "</Velocity><Timeout>PT600S</Timeout></ContinuousMove>";
    };
    auto panTilt = [&](const char* x, const char* y) {
        return move(std::string("<PanTilt x=\"") + x + "\" y=\"" + y + "\" ");
    };
    auto zoom = [&](const char* x) { return move(std::string("<Zoom x=\"") + x + "\" "); };
    // Exactly one of the two flags is true: stop(true) ends pan and tilt and leaves zoom alone.
    auto stop = [&](bool pan) {
        return "<Stop " + ptz + "><ProfileToken>Profile_1</ProfileToken><PanTilt>" +
               (pan ? "true" : "false") + "</PanTilt><Zoom>" + (pan ? "false" : "true") + "</Zoom></Stop>";
    };
    const std::string focus =
        "\n<timg:Move>\n<timg:VideoSourceToken>Profile_1</timg:VideoSourceToken>\n<timg:Focus>\n"
        "<tt:Continuous>\n<tt:Speed>";
    const std::string focusEnd = "</tt:Speed>\n</tt:Continuous>\n</timg:Focus>\n</timg:Move>\n";
    const std::string iris =
        "\n<timg:SetImagingSettings>\n<timg:VideoSourceToken>Profile_1</timg:VideoSourceToken>\n"
        "<timg:ImagingSettings>\n<tt:Exposure>\n<tt:Iris>";
    const std::string irisEnd =
        "</tt:Iris>\n</tt:Exposure>\n</timg:ImagingSettings>\n</timg:SetImagingSettings>\n";
    // The rows run in order on one session and depend on each other. Command 129 after a pan sends
    // a plain Stop, but after a zoom it sends a short pan at -0.2 before the same Stop. Moving or
    // inserting a row can therefore change what the next one has to expect.
    struct Case {
        int command;
        std::vector<std::pair<std::string, std::string>> sent;
    } const cases[] = {
        {110, {{"ContinuousMove", panTilt("0.0", "0.5")}}},
        {111, {{"ContinuousMove", panTilt("0.0", "-0.5")}}},
        {112, {{"ContinuousMove", panTilt("-1.0", "0.0")}}},
        {113, {{"ContinuousMove", panTilt("1.0", "0.0")}}},
        {129, {{"Stop", stop(true)}}},
        {114, {{"ContinuousMove", panTilt("-1.0", "1.0")}}},
        {115, {{"ContinuousMove", panTilt("1.0", "1.0")}}},
        {116, {{"ContinuousMove", panTilt("-1.0", "-1.0")}}},
        {117, {{"ContinuousMove", panTilt("1.0", "-1.0")}}},
        {118, {{"ContinuousMove", zoom("1.0")}}},
        {119, {{"ContinuousMove", zoom("-1.0")}}},
        {129, {{"ContinuousMove", panTilt("-0.2", "0.0")}, {"Stop", stop(true)}}},
        {120, {{"Move", focus + "-0.500000" + focusEnd}}},
        {121, {{"Move", focus + "0.500000" + focusEnd}}},
        {122, {{"SetImagingSettings", iris + "-0.500000" + irisEnd}}},
        {123, {{"SetImagingSettings", iris + "0.500000" + irisEnd}}},
        {200, {{"SetImagingSettings", iris + "0.500000" + irisEnd}}},  // repeats the pending move
    };
    // The first command connects.
    ASSERT_EQ(With([](CClient_Onvif* s) { return s->PtzControl(110, 63, 32); }), 0);
    // Collects the connection's own requests, from GetDeviceInformation at index 0 to
    // GetConfigurationOptions at index 6, with one more behind them. Taking them out of the log
    // here keeps them out of the first row's comparison.
    auto first = Sent();
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first[0].first, "GetDeviceInformation");
    EXPECT_EQ(first[6].first, "GetConfigurationOptions");
    for (const Case& c : cases) {
        // All rows pass the same 63 and 32, so the bodies differ only through the command and what
        // went before it.
        EXPECT_EQ(With([&](CClient_Onvif* s) { return s->PtzControl(c.command, 63, 32); }), 0) << c.command;
        EXPECT_EQ(Sent(), c.sent) << c.command;
    }

    EXPECT_EQ(With([](CClient_Onvif* s) { return s->SetPreset(3); }), 0);
    EXPECT_EQ(With([](CClient_Onvif* s) { return s->GotoPreset(3); }), 0);
    auto presets = Sent();
    ASSERT_EQ(presets.size(), 2u);
    // The preset number serves as both name and token. The blank inside the closing PresetName tag
    // is part of what is sent.
    EXPECT_NE(presets[0].second.find("<PresetName>3</PresetName ><PresetToken>3</PresetToken>"),
              std::string::npos);
    EXPECT_NE(presets[1].second.find("<PresetToken>3</PresetToken></GotoPreset>"), std::string::npos);

    // Refused by the camera: every command reports it.
    m_fake.Control("{\"mode\": \"status500\"}");
    // One pan move, one stop and one focus move, so both the PTZ and the imaging requests are seen
    // to fail.
    for (int command : {110, 129, 121})
        EXPECT_EQ(With([&](CClient_Onvif* s) { return s->PtzControl(command, 63, 32); }), -1) << command;
    EXPECT_EQ(With([](CClient_Onvif* s) { return s->SetPreset(4); }), -1);
    EXPECT_EQ(With([](CClient_Onvif* s) { return s->GotoPreset(4); }), -1);
}

TEST_F(OnvifSession, PtzWithoutTheCameraFails) {
    // The login in SetUp sent nothing, so stopping the fake now makes the connection fail that the
    // first command tries to open.
    m_fake.Stop();
    EXPECT_EQ(With([](CClient_Onvif* s) { return s->PtzControl(110, 63, 63); }), -1);
    EXPECT_EQ(With([](CClient_Onvif* s) { return s->GotoPreset(1); }), -1);
}

TEST_F(OnvifSession, TransConfigFillsTheReplyAtItsOffsets) {
    ASSERT_NO_FATAL_FAILURE(UseDb());
    const std::string device =
        "<Root><Device><ProductModel>IPC-M1</ProductModel><DeviceSerial>SN-0042</DeviceSerial>"
        "<DeviceName>" +
        zvtest::Gbk("大门") + "</DeviceName></Device></Root>";
    const std::string network =
        "<Root><Network><IpAddr>192.0.2.10</IpAddr><NetMask>255.255.255.0</NetMask>"
        "<GateWayIp>192.0.2.1</GateWayIp></Network></Root>";
    // Text expected at a byte offset of the reply, with its terminating zero. The offsets show the
    // field sizes: 20 to 53 leaves 32 characters and a zero, and 53 plus 250 characters and a zero
    // ends at 304, the whole cleared area. The three addresses are 16 bytes apart, enough for 15
    // characters and a zero.
    struct Field {
        int offset;
        std::string text;
    };
    // A networkRow of "-" means that no row is stored, while an empty string stores a row with an
    // empty value; the results differ, 4 against 0.
    struct Case {
        uint32_t code;
        std::string deviceRow, networkRow;
        int result;
        int zeroed;  // bytes cleared, 0 when untouched
        std::vector<Field> fields;
    } const cases[] = {
        {40001014, device, network, 0, 304, {{20, "IPC-M1"}, {53, "SN-0042"}}},
        {40001083, device, network, 0, 157, {{16, zvtest::Gbk("大门")}}},
        {40001075, device, network, 0, 255, {{75, "192.0.2.10"}, {91, "255.255.255.0"}, {107, "192.0.2.1"}}},
        // Without the gateway: the first two are in the reply all the same.
        {40001075,
         device,
         "<Root><Network><IpAddr>192.0.2.10</IpAddr><NetMask>255.255.255.0</NetMask></Network></Root>",
         -1,
         255,
         {{75, "192.0.2.10"}, {91, "255.255.255.0"}}},
        {40001075, device, "<Root><Other/></Root>", -1, 0, {}},
        {40001075, device, "not xml", -1, 0, {}},
        {40001075, device, "", 0, 0, {}},
        {40001075, device, "-", 4, 0, {}},  // no row
        {40001099, device, network, 0, 0, {}},
        // A serial longer than its field is cut to it.
        {40001014,
         "<Root><Device><ProductModel>" + std::string(40, 'm') + "</ProductModel><DeviceSerial>" +
             std::string(300, 's') + "</DeviceSerial></Device></Root>",
         network,
         0,
         304,
         {{20, std::string(32, 'm')}, {53, std::string(250, 's')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.networkRow.substr(0, 30));
        std::vector<std::vector<std::string>> rows = {{"Device", "Infomation", c.deviceRow}};
        if (c.networkRow != "-") rows.push_back({"Network", "Parameters", c.networkRow});
        // Each case starts from just its own rows, so nothing is left over from the one before.
        ASSERT_TRUE(TheDb().Reset(rows));
        char reply[400];
        // The filler makes a byte that was cleared differ from one that was never written, so the
        // comparison also catches writes outside the expected fields.
        memset(reply, 'q', sizeof(reply));
        EXPECT_EQ(With([&](CClient_Onvif* s) { return s->TransConfig(c.code, reply); }), c.result);
        std::string expected(sizeof(reply), 'q');
        if (c.zeroed) std::fill(expected.begin(), expected.begin() + c.zeroed, '\0');
        // Replaces as many bytes as it inserts, so the string keeps its 400 bytes: "IPC-M1" with
        // its zero takes the 7 bytes from 20 to 26.
        for (const Field& f : c.fields) expected.replace(size_t(f.offset), f.text.size() + 1, f.text + '\0');
        EXPECT_EQ(std::string(reply, sizeof(reply)), expected);
    }
}

TEST_F(OnvifSession, ArRowsStoredAndLoaded) {
    ASSERT_NO_FATAL_FAILURE(UseDb());
    ASSERT_TRUE(TheDb().Reset(
        {{"AugmentedReality", "Label", "old"}, {"AugmentedReality", "Ptz", "<Root type=\"PTZ\"/>"}}));
    EXPECT_EQ(With([](CClient_Onvif* s) { return s->StoreLabels("<L name=\"a\\b\" t='x'/>"); }), 0);
    // The single backslash passed in is stored as two, while both kinds of quote are stored
    // unchanged. Comparing in hex keeps quoting out of the check.
    EXPECT_EQ(TheDb().ValueHex("AugmentedReality", "Label"),
              onviftest::MariaDb::Hex("<L name=\"a\\\\b\" t='x'/>"));
    // Filled with a letter so that the string can only end where LoadLabels puts a terminator.
    std::vector<char> labels(ONVIF_LABELS_SIZE, 'z');
    EXPECT_EQ(With([&](CClient_Onvif* s) { return s->LoadLabels(labels.data()); }), 0);
    // Loading returns the text as stored, with the backslash still doubled.
    EXPECT_STREQ(labels.data(), "<L name=\"a\\\\b\" t='x'/>");
    EXPECT_EQ(With([](CClient_Onvif* s) { return s->LoadArState(); }), 0);

    // The reference row is made when missing.
    std::vector<char> reference(ONVIF_REFERENCE_SIZE, '\0');
    EXPECT_EQ(With([&](CClient_Onvif* s) { return s->LoadReference(reference.data()); }), 0);
    EXPECT_STREQ(reference.data(), "");
    // The load itself inserted the row, since the Reset above did not include it.
    EXPECT_EQ(TheDb().Count("AugmentedReality", "Reference"), 1);
    EXPECT_EQ(With([](CClient_Onvif* s) { return s->StoreReference("<Refs n='1'/>"); }), 0);
    EXPECT_EQ(With([&](CClient_Onvif* s) { return s->LoadReference(reference.data()); }), 0);
    EXPECT_STREQ(reference.data(), "<Refs n='1'/>");

    // A missing row is passed on and the connection is opened again for the next request.
    ASSERT_TRUE(TheDb().Reset({}));
    // 4 is the result for a missing row, the same value TransConfig gives for one.
    EXPECT_EQ(With([&](CClient_Onvif* s) { return s->LoadLabels(labels.data()); }), 4);
    EXPECT_EQ(With([](CClient_Onvif* s) { return s->LoadArState(); }), 4);
    ASSERT_TRUE(TheDb().Reset({{"AugmentedReality", "Label", "again"}}));
    EXPECT_EQ(With([&](CClient_Onvif* s) { return s->LoadLabels(labels.data()); }), 0);
    EXPECT_STREQ(labels.data(), "again");
}

TEST_F(OnvifSession, NoDatabaseGivesMinusOne) {
    char reply[400] = {};
    std::vector<char> labels(ONVIF_LABELS_SIZE);
    // UseDb is not called here, so the settings still hold the port that refuses connections. The
    // result is -1 and not 4, which lets callers tell an unreachable database from a missing row.
    EXPECT_EQ(With([&](CClient_Onvif* s) { return s->TransConfig(40001014, reply); }), -1);
    EXPECT_EQ(With([](CClient_Onvif* s) { return s->StoreLabels("x"); }), -1);
    EXPECT_EQ(With([&](CClient_Onvif* s) { return s->LoadLabels(labels.data()); }), -1);
    EXPECT_EQ(With([&](CClient_Onvif* s) { return s->LoadReference(labels.data()); }), -1);
}

}  // namespace
