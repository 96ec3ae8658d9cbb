// Splices and the record bar end to end: a slave wall dialog under a host window, built from the
// platform simulator's wall through the client SDK. A band dragged with injected mouse input over
// three screens reaches the simulator as its splice request, the band and the merged screens are
// read back from the compositor's PNGs by a standard-library decoder; a wall window's record bar
// plays an ffmpeg-made clip the simulator hands out as the recording's URL, puts that URL on the
// wall, seeks with its track bar and stops at the clip's end.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "MonideskTestUtil.h"
#include "RelayProbe.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/sessions/PlatformMessage.h"
#include "WallTestUtil.h"
#include "ZVGdi.h"
#include "ZVGuiDriver.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixRecordTool.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixSlaveDlg.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixSpliceView.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"
#include "ZVWin32Base.h"
#include "common_ui/WndMessages.h"
#include "zv_com_line.h"
#include "zv_test_support.h"

namespace {

// The test plug-in decodes H.264 recordings; it reads the setting once per process, so it is set
// before any test of the program loads the plug-ins.
const bool kMakerDecode = setenv("VPLUG_TEST_MAKER_DECODE", "1", 1) == 0;

std::string Hex(int r, int g, int b) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", r, g, b);
    return text;
}

int Channel(const std::string& hex, int c) {
    return static_cast<int>(std::strtol(hex.substr(2 * c, 2).c_str(), nullptr, 16));
}

// The simulator with a recording of its requests, logged in, and a slave wall of wall 6 built
// from its layout under a host of width x height.
class WallBarsPeer : public ::testing::Test {
protected:
    void Start(const std::string& scenario, int width, int height) {
        zvtest::WriteFile(dir.File("scenario.json"), scenario);
        port = sim.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                "--devices", "2", "--scenario", dir.File("scenario.json"), "--record",
                                dir.File("record.jsonl")});
        ASSERT_GT(port, 0);
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        ASSERT_EQ(ROZediv_SDK_Login(&login, "127.0.0.1", port, "admin", "pw", 0), 0);
        CVideoSDKMgt::GetInstance()->SetLoginHandle(login);
        walltest::SetServices(1, 1, 1, 4);
        // The wall information of an earlier test must not stand for this one's.
        CMatrixInfoMgt::GetInstance()->ReplaceMatrixInfo({});
        host = walltest::MakeWallHost(width, height);
        ASSERT_NE(host, nullptr);
        wall = std::make_unique<ZV_Matrix_Moudle::CMatrixSlaveDlg>();
        ASSERT_EQ(wall->InitMainWnd(host, 1), 0);
        std::string split;
        ASSERT_TRUE(walltest::Eventually(
            [&] { return CMatrixInfoMgt::GetInstance()->GetSplitScreenCfg(6, split) == 1; }));
        wall->InitMatrixWnd(6);
    }
    void TearDown() override {
        if (wall) wall->DestoryWnd();
        wall.reset();
        if (host) DestroyWindow(host);
        ZVGui_PumpMessages();
        CMatrixServiceMange::GetInstance()->ClearState();
        CMatrixInfoMgt::GetInstance()->ReplaceMatrixInfo({});
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        if (login) ROZediv_SDK_Logout(login);
        ROZediv_SDK_UnInit();
        sim.Stop();
    }
    std::vector<std::string> Received(int command) {
        return walltest::SimulatorReceived(dir.File("record.jsonl"), command);
    }
    POINT Centre(int screen) {
        RECT rc{};
        GetWindowRect(wall->m_screens[screen - 1]->Wnd(1)->GetPlayHwnd(), &rc);
        return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }

    zvtest::TempDir dir;
    zvtest::ChildProcess sim;
    int port = 0;
    void* login = nullptr;
    HWND host = nullptr;
    std::unique_ptr<ZV_Matrix_Moudle::CMatrixSlaveDlg> wall;
};

TEST_F(WallBarsPeer, BandOverThreeScreensReachesThePlatformAndMergesThem) {
    Start(R"({"wall": {"walls": [{"id": 6, "name": "wall-6", "grid": [3, 1], "wndnum": 1}],
              "splicer": {"usetype": 0}}})",
          900, 300);
    wall->m_splicerCtrl.StartGetSplicerInfo();
    ASSERT_TRUE(walltest::Eventually([&] { return wall->m_splicerCtrl.HasSplicerInfo(); }));
    ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_RELAYOUT, 0, 0);
    ZVGui_PumpMessages();
    ASSERT_EQ(wall->GetScreenCount(), 3);
    ASSERT_TRUE(wall->m_splicerCtrl.IsInitialised());
    RECT own[4]{};
    for (int s = 1; s <= 3; ++s) own[s] = wall->m_screens[s - 1]->GetRect();

    const POINT from = Centre(1);
    const POINT to{Centre(3).x, from.y + 60};
    const RECT desk{0, 0, 900, 300};
    const std::string png = dir.File("screen.png");
    const std::pair<int, int> inBand{own[2].left + 20, from.y + 30}, gap{own[1].right + 1, own[1].top + 40};
    ASSERT_TRUE(SaveScreenPng(&desk, png.c_str()));
    const std::vector<std::string> before = relayprobe::Pixels(png, {inBand, gap});
    ASSERT_EQ(before.size(), 2u);

    ZVGui_InjectMouseMove(from.x, from.y);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, from.x, from.y);
    ZVGui_PumpMessages();
    for (int k = 1; k <= 4; ++k) {
        ZVGui_InjectMouseMove(from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4);
        ZVGui_PumpMessages();
    }
    // During the drag: the band, RGB(43, 181, 255) at alpha 140, over what was there.
    ASSERT_TRUE(SaveScreenPng(&desk, png.c_str()));
    walltest::Keep(png, "wall-splice-band.png");
    const std::vector<std::string> during = relayprobe::Pixels(png, {inBand});
    ASSERT_EQ(during.size(), 1u);
    const int band[3] = {43, 181, 255};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(Channel(during[0], c), (band[c] * 140 + Channel(before[0], c) * 115) / 255, 3)
            << during[0] << " over " << before[0];

    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, to.x, to.y);
    ZVGui_PumpMessages();
    ASSERT_TRUE(walltest::Eventually([&] { return Received(1105).size() == 1; }));
    EXPECT_EQ(Received(1105)[0], R"({"end":2,"hidewnd":[1,2],"show":0,"start":0})");
    // One display rectangle over the union, the other screens' windows hidden.
    ASSERT_TRUE(SaveWindowPng(host, png.c_str()));
    walltest::Keep(png, "wall-spliced.png");
    const std::vector<std::string> after = relayprobe::Pixels(png, {gap});
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(before[1], Hex(23, 23, 23));
    EXPECT_EQ(after[0], Hex(23, 23, 23)) << "the idle pane of screen 1 runs over the gap to screen 2";
    const RECT r = wall->m_screens[0]->GetRect();
    EXPECT_EQ(r.left, own[1].left);
    EXPECT_EQ(r.right, own[3].right);
    EXPECT_FALSE(wall->m_screens[1]->IsWndVisible(1));
    EXPECT_FALSE(wall->m_screens[2]->IsWndVisible(1));

    // Stopped from screen 1's menu message: the platform hears the same splice.
    ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_SPLICE_STOP, 1, 0);
    ZVGui_PumpMessages();
    ASSERT_TRUE(walltest::Eventually([&] { return Received(1107).size() == 1; }));
    EXPECT_EQ(Received(1107)[0], R"({"end":2,"hidewnd":[1,2],"show":0,"start":0})");
    EXPECT_TRUE(wall->m_screens[1]->IsWndVisible(1));
}

TEST_F(WallBarsPeer, LocalSplicerGetsTheBandsFramesAndItsRememberedSpliceIsShownAgain) {
    zvtest::ComLine line(33);
    ASSERT_TRUE(line.ok());
    // Four screens in a row; the platform remembers screens 3 and 4 spliced onto screen 3.
    Start(R"({"wall": {"walls": [{"id": 6, "name": "wall-6", "grid": [4, 1], "wndnum": 1}],
              "splicer": {"usetype": 1, "id": 2, "param": "33,19200,0,0", "address": 5,
                          "splicerscreen": "0A,1;0B,2;0C,3;0D,4;",
                          "matrixscreen": "1,21,1;2,22,2;3,23,3;4,24,4;", "spliteinfo": "2,3,2||3,;"}}})",
          1200, 300);
    wall->m_splicerCtrl.StartGetSplicerInfo();
    ASSERT_TRUE(walltest::Eventually([&] { return wall->m_splicerCtrl.HasSplicerInfo(); }));
    mdtest::TraceCapture trace;
    ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_RELAYOUT, 0, 0);
    ZVGui_PumpMessages();
    ASSERT_EQ(wall->GetScreenCount(), 4);
    EXPECT_TRUE(trace.Has(mdtest::Gbk("同步最后一次拼接结果!")));
    EXPECT_EQ(wall->SpliceView().Splites().size(), 1u);
    EXPECT_TRUE(wall->m_screens[2]->IsWndVisible(1));
    EXPECT_FALSE(wall->m_screens[3]->IsWndVisible(1));
    EXPECT_EQ(line.peer->Command("read 64 200"), "data ") << "a remembered splice is not sent again";

    // A band from screen 1 to screen 2: the shown window's input onto window 2, then the splice.
    const POINT from = Centre(1);
    const POINT to{Centre(2).x, from.y + 40};
    walltest::DragBand(from, to);
    for (const char* frame : {"matrix 5 1 22", "splice 10 11 1"}) {
        const std::string answer = line.peer->Command(std::string("frame ") + frame);
        EXPECT_EQ(answer.rfind("match ", 0), 0u) << frame << ": " << answer;
    }
    EXPECT_EQ(wall->SpliceView().Splites().size(), 2u);
    EXPECT_FALSE(wall->m_screens[1]->IsWndVisible(1));
    EXPECT_TRUE(Received(1105).empty()) << "the local road leaves the platform out";
}

// Remembered splices the wall cannot show (repeated, beyond its screens, on a display screen
// another splice holds) do not become active: the one shown is the only active splice, and once
// the operator has stopped it the release stores no splice for the next session.
TEST_F(WallBarsPeer, OnlyTheRememberedSplicesTheWallShowsBecomeActive) {
    zvtest::ComLine line(34);
    ASSERT_TRUE(line.ok());
    Start(R"({"wall": {"walls": [{"id": 6, "name": "wall-6", "grid": [4, 1], "wndnum": 1}],
              "splicer": {"usetype": 1, "id": 2, "param": "34,19200,0,0", "address": 5,
                          "splicerscreen": "0A,1;0B,2;0C,3;0D,4;",
                          "matrixscreen": "1,21,1;2,22,2;3,23,3;4,24,4;",
                          "spliteinfo": "2,3,2||3,;2,3,2||3,;5,9,5||9,;1,2,2||1,;"}}})",
          1200, 300);
    wall->m_splicerCtrl.StartGetSplicerInfo();
    ASSERT_TRUE(walltest::Eventually([&] { return wall->m_splicerCtrl.HasSplicerInfo(); }));
    ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_RELAYOUT, 0, 0);
    ZVGui_PumpMessages();
    ASSERT_EQ(wall->GetScreenCount(), 4);
    ASSERT_EQ(wall->SpliceView().Splites().size(), 1u);
    std::list<ZV_Matrix_Moudle::SSpliteItem> active;
    wall->m_splicerCtrl.GetSpliteList(active);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(ZV_Matrix_Moudle::FormatSpliteInfo(active), "2,3,2||3,;");

    ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_SPLICE_STOP, 3, 0);
    ZVGui_PumpMessages();
    EXPECT_TRUE(wall->SpliceView().Splites().empty());
    active.clear();
    wall->m_splicerCtrl.GetSpliteList(active);
    EXPECT_TRUE(active.empty()) << ZV_Matrix_Moudle::FormatSpliteInfo(active);
    wall->m_splicerCtrl.UnInitSplicerCtrl();
    ASSERT_TRUE(walltest::Eventually([&] { return Received(CMD_SAVE_LAST_SPLICE).size() == 1; }));
    EXPECT_NE(Received(CMD_SAVE_LAST_SPLICE)[0].find(R"("szLastSplite":"")"), std::string::npos) << Received(CMD_SAVE_LAST_SPLICE)[0];
}

TEST_F(WallBarsPeer, RecordBarPlaysAClipPutsItsUrlOnTheWallSeeksAndStopsAtTheEnd) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const std::string clip = dir.File("clip.mp4");
    const zvtest::ProcessResult made =
        zvtest::FfmpegMade({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=duration=6:size=320x240:rate=25", "-c:v", "libx264", "-g", "25",
                            "-pix_fmt", "yuv420p", "-metadata", "creation_time=2024-03-01T10:00:00Z", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    Start("{\"record_urls\": {\"#_#_1_1_#\": \"" + clip + "\"}}", 1000, 600);
    ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_RELAYOUT, 0, 0);
    ZVGui_PumpMessages();
    ASSERT_EQ(wall->GetScreenCount(), 4);
    CMatrixVidoWnd* wnd = wall->m_screens[1]->Wnd(2);
    CMatrixRecordTool* bar = wnd->GetRecordTool();
    ASSERT_NE(bar, nullptr);

    mdtest::TraceCapture trace;
    ASSERT_EQ(wnd->PlayRecord(6, 0, "1_1_1_1_101", "clip-1", "2024-03-01 10:00:00", "2024-03-01 10:00:05", 1),
              0);
    ZVGui_PumpMessages();
    EXPECT_STREQ(bar->GetPlayUrl(), clip.c_str());
    ASSERT_TRUE(walltest::Eventually([&] { return !Received(780).empty(); }));
    const std::string open = Received(780)[0];
    EXPECT_NE(open.find("\"iOperType\":1"), std::string::npos) << open;
    EXPECT_NE(open.find(clip), std::string::npos) << open;
    EXPECT_NE(open.find("\"videotype\":2"), std::string::npos) << open;
    EXPECT_EQ(wnd->GetState(), MATRIX_WND_ON_WALL);
    EXPECT_TRUE(IsWindowVisible(bar->m_hWnd));

    // The track bar follows, then the user drops its thumb in the middle.
    EXPECT_TRUE(walltest::Eventually([&] {
        ZVGui_PumpMessages();
        return bar->Slider().GetPos() > 0;
    })) << "the track bar never moved";
    RECT r{};
    GetWindowRect(bar->Slider().m_hWnd, &r);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, x, y);
    ZVGui_PumpMessages();
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, x, y);
    ZVGui_PumpMessages();
    EXPECT_FALSE(trace.Has(mdtest::Gbk("录像回放进度条拖动失败")));
    // The middle of five seconds: the pictures go on from 10:00:02.
    const int begin = 1709287200;  // 2024-03-01 10:00:00 UTC, the clip's creation time
    int stamp = 0;
    EXPECT_TRUE(walltest::Eventually([&] {
        ROZediv_SDK_GetPlayRecordStamp(reinterpret_cast<VmsWindowHandle>(wnd->GetPlayHwnd()), &stamp);
        return stamp >= begin + 2;
    }));
    EXPECT_LE(stamp, begin + 3);

    // The clip's last second: the bar stops and takes the recording off the wall.
    ASSERT_TRUE(walltest::Eventually([&] {
        ZVGui_PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !bar->IsPlaying();
    }));
    ASSERT_TRUE(walltest::Eventually([&] { return Received(780).size() == 2; }));
    EXPECT_NE(Received(780)[1].find("\"iOperType\":0"), std::string::npos) << Received(780)[1];
    EXPECT_EQ(wnd->GetState(), MATRIX_WND_NONE);
}

}  // namespace
