// The wall as a person sees it: a slave wall dialog under a host window, built from the platform
// simulator's 2 x 2 wall through the client SDK, drawn by the window system's compositor and read
// back by a standard-library PNG decoder; one wall window plays a relay's camera through its
// reconnect road and comes back on the injected clock after the relay was restarted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "MonideskTestUtil.h"
#include "RelayProbe.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "WallTestUtil.h"
#include "ZVGdi.h"
#include "ZVGuiDriver.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixSlaveDlg.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"
#include "ZVWin32Base.h"
#include "common_ui/WndMessages.h"
#include "zv_test_support.h"

namespace {

using relayprobe::Pixels;
using relayprobe::StartRelay;

bool Reddish(const std::string& hex) {
    if (hex.size() != 6) return false;
    const long v = std::strtol(hex.c_str(), nullptr, 16);
    return ((v >> 16) & 255) > 230 && ((v >> 8) & 255) < 30 && (v & 255) < 30;
}

std::atomic<VmsWindowHandle> g_broken{nullptr};

void OnException(int, int, int, VmsWindowHandle window, void*) {
    g_broken.store(window);
}

}  // namespace

TEST(WallWndPeer, SlaveWallOfTheSimulatorsLayoutAndAReconnectingCamera) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    zvtest::TempDir dir;
    const std::string clip = dir.File("red.ts");
    const zvtest::ProcessResult made = zvtest::FfmpegMade(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:size=320x240:rate=25:duration=2", "-c:v",
         "libx264", "-g", "5", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    zvtest::ChildProcess relay;
    const int relayPort = StartRelay(relay, clip, 0);
    ASSERT_GT(relayPort, 0);
    zvtest::WriteFile(dir.File("scenario.json"),
                      "{\"live_urls\": {\"#_#_1_1_#\": \"tcp://127.0.0.1:" + std::to_string(relayPort) + "\"}}");
    zvtest::ChildProcess sim;
    const int port = sim.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                      "--devices", "2", "--scenario", dir.File("scenario.json")});
    ASSERT_GT(port, 0);
    ASSERT_EQ(ROZediv_SDK_Init(), 0);
    void* login = nullptr;
    ASSERT_EQ(ROZediv_SDK_Login(&login, "127.0.0.1", port, "admin", "pw", 0), 0);
    CVideoSDKMgt::GetInstance()->SetLoginHandle(login);
    ASSERT_EQ(ROZediv_SDK_SetExceptionEventNotify(&OnException, nullptr), 0);

    const HWND host = walltest::MakeWallHost(1000, 600);
    ASSERT_NE(host, nullptr);
    auto wall = std::make_unique<ZV_Matrix_Moudle::CMatrixSlaveDlg>();
    ASSERT_EQ(wall->InitMainWnd(host, 1), 0);  // starts the wall information's load
    std::string split;
    ASSERT_TRUE(walltest::Eventually([&] { return CMatrixInfoMgt::GetInstance()->GetSplitScreenCfg(6, split) == 1; }));
    wall->InitMatrixWnd(6);
    ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_RELAYOUT, 0, 0);
    ZVGui_PumpMessages();
    ASSERT_EQ(wall->GetScreenCount(), 4);
    const char* const rects[] = {"3,3,498,298", "500,3,998,298", "3,300,498,598", "500,300,998,598"};
    for (int i = 0; i < 4; ++i) {
        const RECT r = wall->m_screens[i]->GetRect();
        EXPECT_EQ(std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                      std::to_string(r.bottom),
                  rects[i]);
    }

    // The idle wall: the dialog's fill in the margins and between the screens, the screens'
    // background between their windows, the focus frame around window 1 of screen 1.
    const std::string png = dir.File("wall.png");
    ASSERT_TRUE(SaveWindowPng(host, png.c_str()));
    const std::vector<std::pair<int, int>> probes = {{1, 1},   {499, 100}, {999, 599}, {748, 60}, {600, 150},
                                                     {250, 450}, {3, 70},  {4, 70},   {100, 149}, {100, 150}};
    const std::vector<std::string> idle = Pixels(png, probes);
    ASSERT_EQ(idle.size(), probes.size());
    EXPECT_EQ(idle[0], "0a0a0a");
    EXPECT_EQ(idle[1], "0a0a0a");
    EXPECT_EQ(idle[2], "0a0a0a");
    EXPECT_EQ(idle[3], "464646");
    EXPECT_EQ(idle[4], "464646");
    EXPECT_EQ(idle[5], "464646") << "between the windows of screen 3";
    EXPECT_EQ(idle[6], "2d82b8") << "the focus frame's outer column";
    EXPECT_EQ(idle[7], "2d82b8") << "the focus frame's inner column";
    EXPECT_EQ(idle[8], "2d82b8") << "the focus frame under the window";
    EXPECT_EQ(idle[9], "464646") << "the frame is two pixels wide";
    walltest::Keep(png, "wall-idle.png");

    // Window 1 of screen 2 plays camera 1 through its reconnect road: red in its middle.
    CMatrixVidoWnd* wnd = wall->m_screens[1]->Wnd(1);
    wnd->SetWndVideo(MATRIX_WND_REQUESTED, "1_1_1_1_101", 1);
    wnd->StartReconnect();
    const std::pair<int, int> middle = {624, 76};
    auto showsRed = [&](int attempts) {
        for (int i = 0; i < attempts; ++i) {
            walltest::Pump(200);
            if (!SaveWindowPng(host, png.c_str())) return false;
            const auto seen = Pixels(png, {middle});
            if (seen.size() == 1 && Reddish(seen[0])) return true;
        }
        return false;
    };
    ASSERT_TRUE(showsRed(100)) << "the camera's picture on the wall window";
    walltest::Keep(png, "wall-playing.png");

    // The relay goes: the stream breaks, the reconnect fails and waits one interval on the
    // injected clock, by which time the relay is back on its port.
    ZVWin32_SetManualClock(TRUE, GetTickCount64(), nullptr);
    mdtest::TraceCapture trace;
    relay.Stop();
    ASSERT_TRUE(walltest::Eventually([&] { return g_broken.load() != nullptr; })) << "no stream exception";
    EXPECT_EQ(g_broken.load(), reinterpret_cast<VmsWindowHandle>(wnd->GetPlayHwnd()));
    wnd->StartReconnect();
    // The attempts are applied on the GUI thread, this one: it pumps while it waits.
    ASSERT_TRUE(walltest::Eventually([&] {
        ZVGui_PumpMessages();
        for (const std::string& t : trace.Texts())
            if (t.find(mdtest::Gbk("重连视频打开失败")) == 0) return true;
        return false;
    }));
    ASSERT_EQ(StartRelay(relay, clip, relayPort), relayPort);
    ZVWin32_AdvanceClock(kMatrixReconnectMs);
    ASSERT_TRUE(walltest::Eventually([&] {
        ZVGui_PumpMessages();
        return trace.Has(mdtest::Gbk("重连视频打开成功"));
    }));
    EXPECT_TRUE(showsRed(100)) << "the picture back after one interval";
    ZVWin32_SetManualClock(FALSE, 0, nullptr);

    wnd->CloseVideo();
    wall->DestoryWnd();
    wall.reset();
    DestroyWindow(host);
    ZVGui_PumpMessages();
    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    ROZediv_SDK_Logout(login);
    ROZediv_SDK_UnInit();
    relay.Stop();
    sim.Stop();
}
