// Dialled sessions of the direct manager against the fake camera of tests/support: streams on the
// shared media connection and into the player stand-in, the connection checks with the camera
// killed and restarted, talk, device audio, recording transfer and the device's messages.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CamlinkError.h"
#include "CamlinkLog.h"
#include "Lumaplay.h"
#include "SessionTestUtil.h"
#include "ZVWin32.h"
#include "jyrh/JyrhPackets.h"
#include "session/CCMDServer4G.h"
#include "session/Managers.h"
#include "zv_serial_support.h"

using camtest::Events;
using camtest::Field;
using camtest::FieldInt;
using camtest::Frame;

namespace {

std::string Md5Hex(const std::string& bytes) {
    zvtest::TempDir dir;
    zvtest::WriteFile(dir.File("data"), bytes);
    return zvtest::RunProcess({"md5sum", dir.File("data")}).out.substr(0, 32);
}

X_HWND Window(intptr_t token) {
    return reinterpret_cast<X_HWND>(token);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class DirectSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, CamlinkLogOpen(m_logs.File("CamlinkLOG").c_str()));
        LumaplayTest_Reset();
        camtest::ShortenIntervals(Server(), 0);
        // A loaded (sanitized) run can leave a session unheard for a few seconds; a stop that
        // then finds it offline sends nothing. Only the tests of a silent or lost camera keep the
        // short time-out.
        Server().SetReceiveTimeoutMs(camtest::kSlowReceiveTimeoutMs);
        ASSERT_EQ(0, Server().Start());
    }
    void ShortReceiveTimeout() { Server().SetReceiveTimeoutMs(camtest::kReceiveTimeoutMs); }
    void TearDown() override {
        for (int slot : Server().UsedSlots()) Server().CloseSlot(slot);
        Server().Stop();
        camtest::DefaultIntervals(Server());
        CamlinkLogClose();
    }
    static CCMDServer& Server() { return TheCMDServer(); }
    int Open(camtest::FakeCamera& camera, Events* events, NET_DEVICE_INFO* info = nullptr) {
        return camtest::OpenDirect(Server(), camera.port(), events, info);
    }
    template <class F>
    auto With(int slot, F f) {
        return camtest::WithSession(Server(), slot, f);
    }
    std::string Log() { return zvtest::ReadFile(CamlinkLogFile()); }

    zvtest::TempDir m_logs;
    zvtest::TempDir m_dir;
    // Outlives the sessions: a check may still call back until TearDown closed them.
    Events m_events;
};

// Channels 0 and 5 on one media connection: channel 0's callback gets the prefixed frames,
// channel 5's the clip's frames without their prefix while the player gets them prefixed and
// decodes as many pictures as ffprobe counts. The media connection lives until the last stream
// stops.
TEST_F(DirectSession, StreamsShareOneMediaConnection) {
    const std::string clip = m_dir.File("clip.h264");
    ASSERT_EQ(
        0, zvtest::FfmpegMade(
               {"ffmpeg",    "-v",       "error", "-f",       "lavfi",   "-i", "testsrc=size=160x120:rate=25",
                "-frames:v", "30",       "-c:v",  "libx264",  "-bf",     "0",  "-g",
                "12",        "-threads", "1",     "-pix_fmt", "yuv420p", "-f", "h264",
                clip})
               .exitCode);
    const std::string counted =
        zvtest::RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", clip})
            .out;
    const int pictures = std::stoi(counted);
    ASSERT_EQ(30, pictures);
    const std::string clipBytes = zvtest::ReadFile(clip);

    camtest::FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions({"--clip", clip, "--frame-sizes", "3000,20000,1"})));
    Events& events = m_events;
    NET_DEVICE_INFO info;
    const int slot = Open(camera, &events, &info);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(0x5A5A1234u, With(slot, [](CCMDClient* s) { return s->SessionKey(); }));
    EXPECT_TRUE(With(slot, [](CCMDClient* s) { return s->IsIspModel(); }));
    ASSERT_EQ(0, With(slot, [&](CCMDClient* s) {
                  return s->StartStream(0, Window(0x100), &Events::OnFrame, &events);
              }));
    ASSERT_EQ(0, With(slot, [&](CCMDClient* s) {
                  return s->StartStream(5, Window(0x500), &Events::OnFrame, &events);
              }));
    EXPECT_EQ(2, With(slot, [](CCMDClient* s) { return s->MediaReferences(); }));

    ASSERT_TRUE(camera.Command("clip 5"));
    ASSERT_TRUE(camera.Command("frames 0 5"));
    const int handle = slot;
    const int32_t stream0 = handle * 65536, stream5 = handle * 65536 + 5;
    ASSERT_TRUE(events.Wait(
        [&](Events& e) { return e.Frames(stream0).size() == 5 && e.Frames(stream5).size() == 30; }));
    ASSERT_TRUE(camera.WaitRecords("frames_done", [](const auto& r) { return r.size() == 2; }));

    // One media connection carried both.
    auto binds = camera.Records("bind");
    ASSERT_EQ(1u, binds.size());
    EXPECT_EQ("true", Field(binds[0], "ok"));

    std::string joined;
    for (const Frame& f : events.Frames(stream5)) joined += f.bytes;
    EXPECT_EQ(clipBytes, joined) << "channel 5 frames reach the callback without their prefix";

    std::vector<std::string> sent0;
    for (auto& line : camera.Records("frame"))
        if (FieldInt(line, "channel") == 0) sent0.push_back(line);
    auto got0 = events.Frames(stream0);
    ASSERT_EQ(sent0.size(), got0.size());
    for (size_t i = 0; i < got0.size(); ++i) {
        JYRH_FRAME_PREFIX prefix;
        ASSERT_GE(got0[i].bytes.size(), sizeof prefix);
        memcpy(&prefix, got0[i].bytes.data(), sizeof prefix);
        EXPECT_EQ(0, memcmp(prefix.magic, "JYRH", 4));
        EXPECT_EQ(uint32_t(FieldInt(sent0[i], "ts1")), got0[i].info.timeStamp1);
        EXPECT_EQ(uint32_t(FieldInt(sent0[i], "ts2")), prefix.timeStamp2);
        EXPECT_EQ(uint32_t(FieldInt(sent0[i], "type")), got0[i].info.frameType);
        EXPECT_EQ(Field(sent0[i], "md5"), Md5Hex(got0[i].bytes.substr(sizeof prefix)));
    }

    X_TEST_VIDEO video{};
    ASSERT_EQ(1, LumaplayTest_Video(Window(0x500), 20000, &video));
    EXPECT_EQ(X_CODEC_H264, video.codec);
    EXPECT_EQ(30, video.frames);
    EXPECT_EQ(int64_t(clipBytes.size() + 30 * sizeof(JYRH_FRAME_PREFIX)), video.bytes) << "prefixed frames";
    EXPECT_EQ(0, video.refused);
    EXPECT_EQ(pictures, video.pictures);
    EXPECT_EQ(160, video.width);
    EXPECT_EQ(120, video.height);
    ASSERT_EQ(1, LumaplayTest_Video(Window(0x100), 0, &video));
    EXPECT_EQ(X_CODEC_H264_MAIN, video.codec);
    EXPECT_EQ(5, video.frames);

    ASSERT_EQ(0, With(slot, [](CCMDClient* s) { return s->StopStream(0); }));
    EXPECT_TRUE(With(slot, [](CCMDClient* s) { return s->HasMediaConnection(); }));
    ASSERT_EQ(1, LumaplayTest_Video(Window(0x100), 0, &video));
    EXPECT_EQ(0, video.open);
    ASSERT_EQ(0, With(slot, [](CCMDClient* s) { return s->StopStream(5); }));
    EXPECT_FALSE(With(slot, [](CCMDClient* s) { return s->HasMediaConnection(); }));
    EXPECT_TRUE(camera.WaitRecords(
        "closed", [](const auto& r) { return r.size() == 1 && Field(r[0], "conn") == "media"; }));
    auto streams = camera.Records("stream");
    ASSERT_EQ(4u, streams.size());
    EXPECT_EQ("0", Field(streams[3], "on"));
    X_TEST_TOTALS totals{};
    LumaplayTest_Totals(&totals);
    EXPECT_EQ(0, totals.openPlayers);
}

// Frames of channel 4 have no buffer to go to; a stream that had a window and was started again
// without one hands no frame to any player.
TEST_F(DirectSession, FramesWithoutBufferOrPlayer) {
    camtest::FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions({"--frame-sizes", "2000"})));
    Events& events = m_events;
    const int slot = Open(camera, &events);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(0, With(slot, [&](CCMDClient* s) {
                  return s->StartStream(4, Window(0x400), &Events::OnFrame, &events);
              }));
    ASSERT_EQ(0, With(slot, [&](CCMDClient* s) {
                  return s->StartStream(1, Window(0x101), &Events::OnFrame, &events);
              }));
    ASSERT_EQ(0, With(slot, [](CCMDClient* s) { return s->StopStream(1); }));
    ASSERT_EQ(
        0, With(slot, [&](CCMDClient* s) { return s->StartStream(1, nullptr, &Events::OnFrame, &events); }));
    EXPECT_EQ(-1, With(slot, [](CCMDClient* s) { return s->ChannelPlayer(1); }));
    ASSERT_TRUE(camera.Command("frames 4 3"));
    ASSERT_TRUE(camera.Command("frames 1 3"));
    const int32_t stream1 = slot * 65536 + 1, stream4 = slot * 65536 + 4;
    ASSERT_TRUE(events.Wait([&](Events& e) { return e.Frames(stream1).size() == 3; }));
    ASSERT_TRUE(camera.WaitRecords("frames_done", [](const auto& r) { return r.size() == 2; }));
    EXPECT_TRUE(events.Frames(stream4).empty());
    X_TEST_VIDEO video{};
    ASSERT_EQ(1, LumaplayTest_Video(Window(0x400), 0, &video));
    EXPECT_EQ(0, video.frames);
    ASSERT_EQ(1, LumaplayTest_Video(Window(0x101), 0, &video));
    EXPECT_EQ(0, video.frames);
    EXPECT_EQ(0, video.open);
}

// RTSP units of an ONVIF stream: only slices reach the stream callback, told apart by the NAL
// type bits, without start code and NAL header; the frame info carries the RTP time in ms.
TEST_F(DirectSession, RtspNalTable) {
    camtest::FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions()));
    Events& events = m_events;
    const int slot = Open(camera, &events);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(
        0, With(slot, [&](CCMDClient* s) { return s->StartStream(5, nullptr, &Events::OnFrame, &events); }));
    struct Case {
        std::string unit;
        int type;  // -1 dropped
    };
    const std::string start("\0\0\0\1", 4);
    const std::vector<Case> cases = {
        {start + "\x65"
                 "idr",
         0},
        {start + "\x25"
                 "low-ref idr",
         0},
        {start + "\x41"
                 "slice",
         1},
        {start + "\x61"
                 "ref slice",
         1},
        {start + "\x67"
                 "sps",
         -1},
        {start + "\x68"
                 "pps",
         -1},
        {start + "\x06"
                 "sei",
         -1},
        {start.substr(0, 4), -1},
        {start + "\x65", 0},
    };
    // Routed the way the RTSP client's callback goes: through the ONVIF slot of the stream handle.
    RegisterOnvifManager(&Server());
    const int32_t onvifStream = (NET_HANDLE_BASE_ONVIF + slot) * 65536 + 5;
    const uint32_t rtp = 90000 * 7 + 4500;
    const uint32_t before = uint32_t(time(nullptr));
    for (const Case& c : cases)
        CClient::OnRtspData(reinterpret_cast<const unsigned char*>(c.unit.data()), int(c.unit.size()), rtp, 1,
                            onvifStream);
    CClient::OnRtspData(reinterpret_cast<const unsigned char*>(cases[0].unit.data()),
                        int(cases[0].unit.size()), rtp, 1, (NET_HANDLE_BASE_ONVIF + 1000) << 16);
    RegisterOnvifManager(nullptr);
    CClient::OnRtspData(reinterpret_cast<const unsigned char*>(cases[0].unit.data()),
                        int(cases[0].unit.size()), rtp, 1, onvifStream);

    auto frames = events.Frames(onvifStream);
    size_t k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit.substr(4));
        EXPECT_EQ(c.type, CClient::RtspFrameType(c.unit.data(), int(c.unit.size())));
        if (c.type < 0) continue;
        ASSERT_LT(k, frames.size());
        EXPECT_EQ(c.unit.substr(5), frames[k].bytes);
        EXPECT_EQ(uint32_t(c.type), frames[k].info.frameType);
        EXPECT_EQ(50u, frames[k].info.timeStamp2);
        EXPECT_LE(before, frames[k].info.timeStamp1);
        ++k;
    }
    EXPECT_EQ(k, frames.size());
}

// The camera killed for several checks and started again on the same port: at most three 0x10
// and two 0x2000 events, nothing more while it stays down, 0x1000 once it is back, and the
// streams that were on (not the one stopped) are switched on again and deliver.
TEST_F(DirectSession, ReconnectAfterTheCameraRestarts) {
    ShortReceiveTimeout();
    Server().SetReconnect(1);
    auto camera = std::make_unique<camtest::FakeCamera>();
    ASSERT_TRUE(camera->Start(camtest::CameraOptions()));
    const int port = camera->port();
    Events& events = m_events;
    const int slot = Open(*camera, &events);
    ASSERT_GE(slot, 0);
    for (int channel : {0, 1, 5})
        ASSERT_EQ(0, With(slot, [&](CCMDClient* s) {
                      return s->StartStream(channel, nullptr, &Events::OnFrame, &events);
                  }));
    ASSERT_EQ(0, With(slot, [](CCMDClient* s) { return s->StopStream(1); }));
    camera->Stop();

    const std::vector<uint32_t> outage = {NET_STATUS_LINK_LOST, NET_STATUS_RECONNECT_FAILED,
                                          NET_STATUS_LINK_LOST, NET_STATUS_RECONNECT_FAILED,
                                          NET_STATUS_LINK_LOST};
    ASSERT_TRUE(events.Wait([&](Events& e) { return e.Status().size() >= outage.size(); }));
    // Two more failed attempts while it stays down, and still no event.
    const std::string failed = ZVUtf8ToAnsi("重连失败errno");
    ASSERT_TRUE(camtest::WaitFor([&] { return Count(Log(), failed) >= 5; }));
    EXPECT_EQ(outage, events.Status());
    EXPECT_FALSE(With(slot, [](CCMDClient* s) { return s->IsOnline(); }));
    EXPECT_TRUE(With(slot, [](CCMDClient* s) { return s->IsReconnecting(); }));

    camera = std::make_unique<camtest::FakeCamera>();
    ASSERT_TRUE(camera->Start(camtest::CameraOptions({"--port", std::to_string(port)})));
    ASSERT_TRUE(events.Wait([&](Events& e) { return e.Status().size() == outage.size() + 1; }));
    std::vector<uint32_t> all = outage;
    all.push_back(NET_STATUS_RECONNECTED);
    EXPECT_EQ(all, events.Status());
    ASSERT_TRUE(
        camtest::WaitFor([&] { return !With(slot, [](CCMDClient* s) { return s->IsReconnecting(); }); }));
    EXPECT_TRUE(With(slot, [](CCMDClient* s) { return s->IsOnline(); }));
    auto streams = camera->Records("stream");
    ASSERT_EQ(2u, streams.size());
    EXPECT_EQ("0", Field(streams[0], "channel"));
    EXPECT_EQ("5", Field(streams[1], "channel"));
    EXPECT_NE(std::string::npos, Log().find(ZVUtf8ToAnsi("连接及所有请求的码流都重建成功 ！")));

    ASSERT_TRUE(camera->Command("frames 5 3"));
    const int32_t stream5 = slot * 65536 + 5;
    EXPECT_TRUE(events.Wait([&](Events& e) { return e.Frames(stream5).size() == 3; }));
}

// A reconnection the device refuses with -4 ends the session: closed, its new connection closed,
// and no further attempt.
TEST_F(DirectSession, LoginRefusedForGood) {
    ShortReceiveTimeout();
    Server().SetReconnect(1);
    camtest::FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::CameraOptions()));
    Events& events = m_events;
    const int slot = Open(camera, &events);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(camera.Command("login-status -4"));
    ASSERT_TRUE(camera.Command("close"));
    ASSERT_TRUE(events.Wait([&](Events& e) { return e.Status().size() == 2; }));
    EXPECT_EQ((std::vector<uint32_t>{NET_STATUS_LINK_LOST, NET_STATUS_RECONNECT_FAILED}), events.Status());
    ASSERT_TRUE(camtest::WaitFor([&] { return With(slot, [](CCMDClient* s) { return s->IsClosed(); }); }));
    // The refused login's connection is closed by the session.
    ASSERT_TRUE(camera.WaitRecords("closed", [](const auto& r) { return r.size() == 2; }));
    auto logins = camera.Records("login");
    ASSERT_EQ(2u, logins.size());
    EXPECT_EQ(-4, FieldInt(logins[1], "status"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * camtest::kCheckMs));
    EXPECT_EQ(2u, camera.Records("login").size());
    EXPECT_EQ(2u, events.Status().size());
}

// Without reconnection a camera that stops answering raises one 0x10 and the session goes idle.
TEST_F(DirectSession, SilentCameraWithoutReconnection) {
    ShortReceiveTimeout();
    camtest::FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::CameraOptions()));
    Events& events = m_events;
    const int slot = Open(camera, &events);
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(With(slot, [](CCMDClient* s) { return s->IsOnline(); }));
    ASSERT_TRUE(camera.Command("mute"));
    ASSERT_TRUE(events.Wait([&](Events& e) { return !e.Status().empty(); }));
    EXPECT_NE(std::string::npos, Log().find(ZVUtf8ToAnsi("连接检查不通过,命令数据接收超时 ！")));
    // The session goes idle after it told the status; then a few checks pass without another.
    EXPECT_TRUE(camtest::WaitFor([&] {
        return With(slot, [](CCMDClient* s) { return !s->IsOnline() && !s->IsLoggedIn(); });
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * camtest::kCheckMs));
    EXPECT_EQ(std::vector<uint32_t>{NET_STATUS_LINK_LOST}, events.Status());
    EXPECT_FALSE(With(slot, [](CCMDClient* s) { return s->IsOnline(); }));
    EXPECT_FALSE(With(slot, [](CCMDClient* s) { return s->IsLoggedIn(); }));
    EXPECT_EQ(1u, camera.Records("login").size());
}

// Logins that fail: the caller gets the device's status or the network code, the last error
// says why, and the connection a refused login left open is closed when the slot is freed.
TEST_F(DirectSession, FailedLogins) {
    camtest::FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions({"--login-status", "-4"})));
    EXPECT_EQ(-4, Open(camera, nullptr));
    EXPECT_EQ(-4, CamlinkGetLastError());
    EXPECT_TRUE(camera.WaitRecords("closed", [](const auto& r) { return r.size() == 1; }));
    EXPECT_TRUE(Server().UsedSlots().empty());
    // A session freed without a logout has its connection closed all the same.
    ASSERT_TRUE(camera.Command("login-status 0"));
    const int slot = Open(camera, nullptr);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(slot, Server().FreeSlot(slot));
    EXPECT_TRUE(camera.WaitRecords("closed", [](const auto& r) { return r.size() == 2; }));

    camtest::FakeCamera gone;
    ASSERT_TRUE(gone.Start());
    const int port = gone.port();
    gone.Stop();
    EXPECT_EQ(-NetServiceLib::NET_ERR_CHANNEL_SETUP, camtest::OpenDirect(Server(), port, nullptr));
    EXPECT_EQ(CAMLINK_ERR_CONNECT, CamlinkGetLastError());
    EXPECT_TRUE(Server().UsedSlots().empty());
}

// Talk: the microphone's PCM file reaches the camera as talk data, byte for byte, then silence;
// a second switch-on opens no second microphone; switching off closes it, and the media
// connection goes with the last accepted switch-off. A microphone block for a handle no manager owns only
// sets the last error.
TEST_F(DirectSession, TalkSendsTheCapturedPcm) {
    const std::string pcm = m_dir.File("voice.pcm");
    ASSERT_EQ(0, zvtest::FfmpegMade({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=8000", "-t", "0.5", "-ac", "1", "-f",
                                     "s16le", pcm})
                     .exitCode);
    const std::string voice = zvtest::ReadFile(pcm);
    ASSERT_EQ(8000u, voice.size());
    LumaplayTest_SetText("captureFile", pcm.c_str());
    const std::string heard = m_dir.File("heard.pcm");
    camtest::FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions({"--talk-file", heard})));
    const int slot = Open(camera, nullptr);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(0, With(slot, [](CCMDClient* s) { return s->TalkSwitch(true, true); }));
    ASSERT_EQ(0, With(slot, [](CCMDClient* s) { return s->TalkSwitch(true, true); }));
    X_TEST_TOTALS totals{};
    LumaplayTest_Totals(&totals);
    EXPECT_EQ(1, totals.openCaptures);
    ASSERT_TRUE(camtest::WaitFor([&] { return zvtest::ReadFile(heard).size() >= voice.size() + 640; }));
    ASSERT_EQ(0, With(slot, [](CCMDClient* s) { return s->TalkSwitch(false, false); }));
    LumaplayTest_Totals(&totals);
    EXPECT_EQ(0, totals.openCaptures);
    EXPECT_TRUE(With(slot, [](CCMDClient* s) { return s->HasMediaConnection(); }));
    ASSERT_EQ(0, With(slot, [](CCMDClient* s) { return s->TalkSwitch(false, false); }));
    const std::string got = zvtest::ReadFile(heard);
    EXPECT_EQ(voice, got.substr(0, voice.size()));
    EXPECT_EQ(std::string::npos, got.find_first_not_of('\0', voice.size())) << "silence after the file";
    EXPECT_TRUE(camera.WaitRecords("closed", [](const auto& r) { return r.size() == 1; }));
    auto talks = camera.Records("talk");
    ASSERT_EQ(4u, talks.size());
    EXPECT_EQ("1", Field(talks[1], "on"));
    EXPECT_EQ("0", Field(talks[3], "on"));

    CamlinkSetLastError(0);
    CClient::OnTalkCapture(voice.data(), 320, reinterpret_cast<void*>(intptr_t(12000)));
    EXPECT_EQ(CAMLINK_ERR_INVALID_HANDLE, CamlinkGetLastError());
    EXPECT_EQ(JYRH_ERR_TALK_OFFLINE, With(slot, [](CCMDClient* s) {
                  s->Logout();
                  return s->TalkSwitch(true, true);
              }));
}

// Device audio (channel 2) reaches the callback packet by packet, and the local playback when it
// opened; a playback that cannot open leaves the callbacks running.
TEST_F(DirectSession, DeviceAudio) {
    for (bool playbackFails : {false, true}) {
        SCOPED_TRACE(playbackFails ? "playback refused" : "playback open");
        LumaplayTest_Reset();
        const std::string played = m_dir.File(playbackFails ? "refused.pcm" : "played.pcm");
        LumaplayTest_SetText("audioFile", played.c_str());
        if (playbackFails) LumaplayTest_Fail("X_AudioOpen", 1);
        camtest::FakeCamera camera;
        ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions({"--frame-sizes", "320,1000"})));
        const int slot = Open(camera, nullptr);
        ASSERT_GE(slot, 0);
        static Events* current;
        Events events;
        current = &events;
        AudioDataCallBack onAudio = [](int32_t, const char* audio, int32_t length, int32_t, void*) {
            current->Add("audio", std::string(audio, size_t(length)));
        };
        ASSERT_EQ(0, With(slot, [&](CCMDClient* s) { return s->StartAudio(true, onAudio, nullptr); }));
        ASSERT_TRUE(camera.Command("frames 2 4"));
        ASSERT_TRUE(camera.WaitRecords("frames_done", [](const auto& r) { return !r.empty(); }));
        // 320, 1000, 320, 1000 bytes in pieces of at most 1400.
        ASSERT_TRUE(events.Wait([](Events& e) { return e.Texts("audio").size() == 4; }));
        std::string all;
        for (auto& piece : events.Texts("audio")) all += piece;
        EXPECT_EQ(2640u, all.size());
        ASSERT_EQ(0, With(slot, [](CCMDClient* s) { return s->StopAudio(); }));
        X_TEST_TOTALS totals{};
        LumaplayTest_Totals(&totals);
        EXPECT_EQ(0, totals.openPlaybacks);
        EXPECT_EQ(playbackFails ? 0 : 2640, totals.audioBytes);
        EXPECT_EQ(playbackFails ? "" : all, zvtest::ReadFile(played));
        Server().CloseSlot(slot);
    }
}

// A recorded-stream transfer: the device's two words come back, frames of the recording channels
// reach the record callback with their frame info in front (channels 53 and 54 without it).
TEST_F(DirectSession, RecordTransfer) {
    for (int channel : {7, 53}) {
        SCOPED_TRACE(channel);
        camtest::FakeCamera camera;
        ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions({"--frame-sizes", "2500,100"})));
        const int slot = Open(camera, nullptr);
        ASSERT_GE(slot, 0);
        static Events* current;
        Events events;
        current = &events;
        RecordDataCallBack onRecord = [](int32_t, const char* frame, int32_t length, JYRH_FRAME_INFO* info,
                                         void*) {
            current->Add("frame", std::string(frame, size_t(length)));
            current->Add("type", std::to_string(info->frameType));
        };
        uint8_t query[kJyrhRecordQuerySize];
        for (int i = 0; i < kJyrhRecordQuerySize; ++i) query[i] = uint8_t(i + 1);
        uint32_t words[2] = {};
        ASSERT_EQ(
            0, With(slot, [&](CCMDClient* s) { return s->StartGetRecord(query, onRecord, nullptr, words); }));
        EXPECT_EQ(0x11111111u, words[0]);
        EXPECT_EQ(0x22222222u, words[1]);
        ASSERT_TRUE(camera.Command("frames " + std::to_string(channel) + " 2"));
        ASSERT_TRUE(events.Wait([](Events& e) { return e.Texts("frame").size() == 2; }));
        ASSERT_TRUE(camera.WaitRecords("frames_done", [](const auto& r) { return !r.empty(); }));
        auto sent = camera.Records("frame");
        ASSERT_EQ(2u, sent.size());
        for (size_t i = 0; i < 2; ++i) {
            const std::string frame = events.Texts("frame")[i];
            const size_t skip = channel == 53 ? 0 : sizeof(JYRH_FRAME_INFO);
            EXPECT_EQ(size_t(FieldInt(sent[i], "length")) + skip, frame.size());
            EXPECT_EQ(Field(sent[i], "md5"), Md5Hex(frame.substr(skip)));
            EXPECT_EQ(std::to_string(FieldInt(sent[i], "type")), events.Texts("type")[i]);
        }
        ASSERT_EQ(0, With(slot, [](CCMDClient* s) { return s->StopGetRecord(); }));
        EXPECT_TRUE(camera.WaitRecords("closed", [](const auto& r) { return r.size() == 1; }));
        auto packets = camera.Records("packet");
        int records = 0;
        for (auto& line : packets)
            if (FieldInt(line, "code") == JYRH_CMD_RECORD) {
                ++records;
                EXPECT_EQ("0102030405060708090a0b0c0d0e0f10111213141516", Field(line, "hex").substr(26, 44));
            }
        EXPECT_EQ(2, records);
        Server().CloseSlot(slot);
    }
}

// The device's messages on the command connection reach their callbacks; media on the command
// connection of a dialled session is ignored.
TEST_F(DirectSession, CommandMessages) {
    camtest::FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::SlowCameraOptions()));
    static Events* current;
    Events& events = m_events;
    current = &events;
    DeviceMsgCallBack onMessage = [](int32_t handle, NET_DEVICE_MSG message, void*) {
        current->Add("message", std::to_string(handle) + ":" + std::to_string(message.bytes[0]) + "," +
                                    std::to_string(message.bytes[31]));
    };
    PostMsgCallBack onPost = [](int32_t, int32_t code, const char* payload, int32_t length, void*) {
        current->Add("post", std::to_string(code) + ":" + std::string(payload, size_t(length)));
    };
    SysLogCallBack onLog = [](const char* packet, void*) {
        current->Add("log", std::to_string(JyrhReadU32(packet + 4)));
    };
    RecordListCallBack onList = [](NET_RECORD_ENTRY entry, uint32_t word, uint32_t index, void*) {
        current->Add("list", std::to_string(entry.bytes[2]) + "," + std::to_string(entry.bytes[3]) + "," +
                                 std::to_string(entry.bytes[4]) + "," + std::to_string(entry.bytes[5]) + "/" +
                                 std::to_string(word) + "/" + std::to_string(index));
    };
    const int slot = camtest::OpenDirect(Server(), camera.port(), &events, nullptr, onMessage);
    ASSERT_GE(slot, 0);
    With(slot, [&](CCMDClient* s) {
        s->SetPostMsgCallBack(onPost, nullptr);
        s->SetRecordListCallBack(onList, nullptr);
        uint8_t query[kJyrhSyslogQuerySize] = {};
        return s->GetSysLog(query, onLog, nullptr);
    });
    // Each: code and payload in hex.
    const std::vector<std::pair<int, std::string>> packets = {
        {3003, "010000000200"},  // 18 bytes: (u32 at 14, u32 at 12)
        {3018, std::string(2, '0') + std::string(60, '5') + "ff"},
        {3019, "6869"},  // "hi"
        {3100, "6f6b"},  // "ok"
        {3999, ""},
        {3001, "0000"},
        // Two entries: word 9, last index 20; bytes 2..5 of each 0a 0b 0c 0d.
        {3005,
         "09000000"
         "14000000"
         "00000a0b0c0d00000000000000000000000000"
         "00000a0b0c0d00000000000000000000000000"},
        {3002, "01000000000000000000000000"},  // media: ignored here
        {3004, "00"},                          // unknown here: ignored
    };
    for (auto& p : packets)
        ASSERT_TRUE(camera.Command("packet cmd " + std::to_string(p.first) + " " + p.second));
    ASSERT_TRUE(events.Wait([](Events& e) { return e.Texts("list").size() == 2; }));
    EXPECT_EQ((std::vector<uint32_t>{0x00020000u}), events.Status());
    EXPECT_EQ(std::vector<std::string>{std::to_string(slot) + ":0,255"}, events.Texts("message"));
    EXPECT_EQ((std::vector<std::string>{"3019:hi", "3100:ok", "3999:"}), events.Texts("post"));
    EXPECT_EQ(std::vector<std::string>{"14"}, events.Texts("log"));
    EXPECT_EQ((std::vector<std::string>{"10,0,0,13/9/19", "10,0,0,13/9/20"}), events.Texts("list"));
}

}  // namespace

namespace {

// Three rounds of starting and stopping both managers: a second start changes nothing, a 4G
// listener on a busy port fails while the checks still run, a session stays in its slot across a
// stop (its connection closed) and logs in again when the started manager reconnects it; after
// every stop no thread of the managers or their services is left.
TEST(SessionManagers, StartStopCyclesLeaveNoThread) {
    const int before = zvtest::SettledThreadCount();
    camtest::FakeCamera camera;
    ASSERT_TRUE(camera.Start(camtest::CameraOptions()));
    const int busy = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(0, bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(busy, 1));
    ASSERT_EQ(0, getsockname(busy, reinterpret_cast<sockaddr*>(&address), &size));
    const int busyPort = ntohs(address.sin_port);

    CCMDServer& direct = TheCMDServer();
    CCMDServer4G& registering = TheCMDServer4G();
    int slot = -1;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        camtest::ShortenIntervals(direct, round == 1 ? 1 : 0);
        ASSERT_EQ(0, direct.Start());
        const int threads = zvtest::SettledThreadCount();
        EXPECT_EQ(0, direct.Start());
        EXPECT_EQ(threads, zvtest::SettledThreadCount());
        EXPECT_EQ(CServer::kWorkers + 1, direct.ThreadCount());
        EXPECT_EQ(NetServiceLib::NET_ERR_CHANNEL_SETUP, registering.Start("", busyPort));
        EXPECT_EQ(CServer::kWorkers + 1, registering.ThreadCount());
        registering.Stop();
        EXPECT_EQ(0, registering.Start("", 0));
        EXPECT_GT(registering.BoundPort(), 0);
        registering.Stop();
        if (round == 0) {
            slot = camtest::OpenDirect(direct, camera.port(), nullptr);
            ASSERT_GE(slot, 0);
        } else if (round == 1) {
            // The check dials again with a new service.
            ASSERT_TRUE(camera.WaitRecords("login", [](const auto& r) { return r.size() == 2; }));
            ASSERT_TRUE(camtest::WaitFor([&] {
                return camtest::WithSession(direct, slot, [](CCMDClient* s) { return s->IsOnline() != 0; });
            }));
        } else {
            EXPECT_EQ(slot, direct.CloseSlot(slot));
        }
        direct.Stop();
        EXPECT_EQ(0, direct.ThreadCount());
        EXPECT_TRUE(zvtest::ThreadCountComesBackTo(before));
        if (round < 2) {
            EXPECT_EQ(std::vector<int>{slot}, direct.UsedSlots());
            EXPECT_FALSE(camtest::WithSession(direct, slot, [](CCMDClient* s) { return s->IsOnline(); }));
            EXPECT_TRUE(
                camera.WaitRecords("closed", [&](const auto& r) { return int(r.size()) == round + 1; }));
        }
    }
    EXPECT_TRUE(direct.UsedSlots().empty());
    camtest::DefaultIntervals(direct);
    close(busy);
}

}  // namespace
