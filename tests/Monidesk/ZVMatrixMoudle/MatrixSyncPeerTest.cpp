// The wall main dialog following the platform simulator: screen-control pushes the simulator
// sends (streams on a wall of 36 screens, splits, relayed keyboard commands, splices) reach the
// dialog through the client SDK, and a DongShi keyboard on a pty, opened from the platform's list,
// puts a camera on the wall and turns it with its joystick.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "HostNotify.h"
#include "KeyboardVectors.h"
#include "MonideskTestUtil.h"
#include "RelayProbe.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "WallTestUtil.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVGuiDriver.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainDlg.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"
#include "common_ui/WndMessages.h"
#include "zv_com_line.h"
#include "zv_test_support.h"

using ZV_Matrix_Moudle::CMatrixMainDlg;
using ZV_Matrix_Moudle::SpliteScreenParam;
using walltest::Pump;

namespace {

// A main dialog that records the splices the platform pushed before its splicing view applies them.
class SpliceDlg : public CMatrixMainDlg {
public:
    void OnPushedSplice(const SpliteScreenParam& param) override {
        splices.push_back(param);
        CMatrixMainDlg::OnPushedSplice(param);
    }
    std::vector<SpliteScreenParam> splices;
};

// The registry's events, by screen; the pool's workers raise them.
struct ScreenEvents {
    std::mutex lock;
    std::map<int, std::vector<std::string>> byScreen;
    size_t count = 0;
    static void Callback(int event, const MatrixWndEventData* data, std::string, int, void* user) {
        auto* self = static_cast<ScreenEvents*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        const int screen = data ? data->nScreen : -1;
        self->byScreen[screen].push_back(std::to_string(event) + " " +
                                         std::to_string(data ? data->nWnd : -1) + " " +
                                         (data ? data->text : ""));
        ++self->count;
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return count;
    }
    std::map<int, std::vector<std::string>> Take() {
        std::lock_guard<std::mutex> guard(lock);
        count = 0;
        std::map<int, std::vector<std::string>> out;
        out.swap(byScreen);
        return out;
    }
};

bool PumpUntil(const std::function<bool()>& condition) {
    return walltest::Eventually([&] {
        ZVGui_PumpMessages();
        return condition();
    });
}

std::string Stream(int kind, int screen, int wnd, int device, int channel) {
    return "push {\"SessionId\":0,\"SysID\":6,\"CommandID\":829,\"Message\":{\"iOperType\":" +
           std::to_string(kind) + ",\"screenctrlinfo\":{\"screenid\":" + std::to_string(screen) +
           ",\"wndid\":" + std::to_string(wnd) +
           ",\"wallid\":0},\"devinfo\":{\"vmsplatformid\":3,\"devid\":" + std::to_string(device) +
           ",\"chnid\":" + std::to_string(channel) +
           ",\"chntype\":101,\"streamtype\":1},\"videoopertype\":1}}";
}

std::string Push(const std::string& message) {
    return "push {\"SessionId\":0,\"SysID\":6,\"CommandID\":829,\"Message\":" + message + "}";
}

class SyncPeer : public ::testing::Test {
protected:
    // The simulator with its wall (a grid of screens), logged in, and the main dialog holding the
    // wall with every service online and no client video.
    void Start(const std::string& wall, int screens, bool keyboards, const std::string& commands = "{}") {
        zvtest::WriteFile(dir.File("scenario.json"), "{\"wall\": " + wall + ", \"commands\": " + commands + "}");
        port =
            simulator.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                   "--platform-id", "3", "--devices", "2", "--channels", "4", "--scenario",
                                   dir.File("scenario.json"), "--record", dir.File("record.jsonl")});
        ASSERT_GT(port, 0);
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        ASSERT_EQ(ROZediv_SDK_Login(&login, "127.0.0.1", port, "user", "pass", 0), 0);
        CVideoSDKMgt::GetInstance()->SetLoginHandle(login);
        walltest::SetServices(1, 1, 1, screens);
        CZVConfigFile::GetInstance()->m_bAccessKeyboard = keyboards;
        host = walltest::MakeWallHost(1200, 720);
        dlg = std::make_unique<SpliceDlg>();
        ASSERT_EQ(dlg->InitMainWnd(host, 1), 0);
        dlg->m_pWndEventCallBack = &ScreenEvents::Callback;
        dlg->m_pWndEventUser = &events;
        std::string split;
        ASSERT_TRUE(walltest::Eventually(
            [&] { return CMatrixInfoMgt::GetInstance()->GetSplitScreenCfg(6, split) == 1; }));
        ASSERT_EQ(ROZediv_SDK_SetMatrixDataSynNotify(&SyncPeer::Router, this), 0);
        ASSERT_EQ(dlg->SetMatrixParam("{\"HasVideo\":0}"), 0);
        ASSERT_EQ(dlg->GetMatrixCtrlRight(6, 0), 0);
        ASSERT_TRUE(PumpUntil([&] { return ZV_Live_Moudle::g_nMatrixCtrlID.load() == 6; }));
        ASSERT_EQ(dlg->GetScreenCount(), screens);
        events.Take();
    }
    void TearDown() override {
        if (dlg) {
            dlg->DestoryWnd();
            dlg.reset();
        }
        if (host) DestroyWindow(host);
        ZVGui_PumpMessages();
        CZVConfigFile::GetInstance()->m_bAccessKeyboard = false;
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        if (login) ROZediv_SDK_Logout(login);
        ROZediv_SDK_UnInit();
        simulator.Stop();
        CMatrixServiceMange::GetInstance()->ClearState();
        CMatrixInfoMgt::GetInstance()->ReplaceMatrixInfo({});
    }
    // What the window registry does with the platform's screen-control pushes.
    static void Router(void*, const MatrixSynInfo* info, int kind, int sysId, int screenId, void* user) {
        static_cast<SyncPeer*>(user)->dlg->MatrixDataSynNotify(info, kind, sysId, screenId);
    }
    void Command(const std::string& line) { walltest::SimulatorCommand(simulator, line); }
    std::vector<std::string> Received(int command) {
        return walltest::SimulatorReceived(dir.File("record.jsonl"), command);
    }
    // The colour at (x, y) of the host window's picture, "rrggbb".
    std::string PixelAt(const std::string& png, int x, int y) {
        if (!SaveWindowPng(host, png.c_str())) return "";
        const std::vector<std::string> px = relayprobe::Pixels(png, {{x, y}});
        return px.empty() ? "" : px[0];
    }

    zvtest::TempDir dir;
    zvtest::ChildProcess simulator;
    int port = 0;
    void* login = nullptr;
    HWND host = nullptr;
    std::unique_ptr<SpliceDlg> dlg;
    ScreenEvents events;
};

TEST_F(SyncPeer, PushesOfEveryKindFromThePlatform) {
    Start("{\"walls\": [{\"id\": 6, \"name\": \"wall-6\", \"grid\": [6, 6], \"wndnum\": 4}]}", 36, false);
    // Three pushes per screen, the screens interleaved: open window 1, close it, open window 2.
    for (int step = 0; step < 3; ++step)
        for (int s = 1; s <= 36; ++s)
            Command(step == 1 ? Stream(0, s, 1, 0, 0)
                              : Stream(1, s, step == 0 ? 1 : 2, step == 0 ? 1 : 2, s % 4 + 1));
    Command(Stream(1, 0, 1, 1, 1));
    Command(Stream(1, 37, 1, 1, 1));
    ASSERT_TRUE(walltest::Eventually([&] { return events.Count() >= 108; })) << events.Count();
    Pump(100);
    const auto byScreen = events.Take();
    EXPECT_EQ(byScreen.size(), 36u) << "screens 0 and 37 are not served";
    for (int s = 1; s <= 36; ++s) {
        const std::string c = std::to_string(s % 4 + 1);
        const std::vector<std::string> want = {"2 1 3_#_1_" + c + "_101", "3 1 3_#_1_" + c + "_101",
                                               "2 2 3_#_2_" + c + "_101"};
        EXPECT_EQ(byScreen.count(s) ? byScreen.at(s) : std::vector<std::string>{}, want) << "screen " << s;
    }
    EXPECT_EQ(Received(780).size(), 0u) << "the platform put the streams there itself";

    // A split of screen 2 into one window and back into four, as the wall's picture shows: the
    // middle of the screen is the single window, then the gap between the four.
    const RECT r2 = dlg->m_screens[1]->GetRect();
    const int cx = (r2.left + r2.right) / 2, cy = (r2.top + r2.bottom) / 2;
    const std::string png = dir.File("wall.png");
    Command(Push("{\"iOperType\":2,\"screenid\":2,\"wndnum\":1,\"wallid\":0}"));
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_screens[1]->GetWndCount() == 1; }));
    const std::string single = PixelAt(png, cx, cy);
    EXPECT_NE(single, "464646");
    Command(Push("{\"iOperType\":2,\"screenid\":2,\"wndnum\":4,\"wallid\":0}"));
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_screens[1]->GetWndCount() == 4; }));
    Pump(50);
    EXPECT_EQ(PixelAt(png, cx, cy), "464646") << "the gap between the four windows";
    for (auto [qx, qy] : {std::pair{(r2.left + cx) / 2, (r2.top + cy) / 2},
                          {(cx + r2.right) / 2, (r2.top + cy) / 2},
                          {(r2.left + cx) / 2, (cy + r2.bottom) / 2},
                          {(cx + r2.right) / 2, (cy + r2.bottom) / 2}})
        EXPECT_NE(PixelAt(png, qx, qy), "464646") << "a window at " << qx << "," << qy;
    walltest::Keep(png, "main_wall_split_push.png");
    EXPECT_EQ(Received(1103).size(), 0u) << "no split request goes back";

    // A keyboard command relayed by the platform turns the camera of window 1 of screen 5.
    Command(Stream(1, 5, 1, 1, 3));
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetWndUUID(5, 1) == "3_#_1_3_101"; }));
    Command(Push("{\"iOperType\":3,\"ncommandid\":12,\"nparam\":5,\"nwaram\":50,\"uuid\":\"3_#_1_3_101\"}"));
    ASSERT_TRUE(PumpUntil([&] { return !Received(500).empty(); }));
    EXPECT_EQ(Received(500),
              std::vector<std::string>{R"({"iChannel":3,"iExtParam":6,"iOperContent":1,"iOperType":12})"});

    // Splices: one that fits the wall, one whose last screen is beyond it.
    Command(Push("{\"iOperType\":4,\"start\":0,\"end\":7,\"show\":0,\"hidewnd\":[1,6,7]}"));
    Command(Push("{\"iOperType\":4,\"start\":0,\"end\":36,\"show\":0,\"hidewnd\":[1]}"));
    ASSERT_TRUE(PumpUntil([&] { return !dlg->splices.empty(); }));
    Pump(100);
    ASSERT_EQ(dlg->splices.size(), 1u);
    EXPECT_EQ(dlg->splices[0].end, 7);
    EXPECT_EQ(dlg->splices[0].hidden, (std::vector<int>{1, 6, 7}));
    // The wall view shows it: screen 1 spans the block, the three screens under it are hidden.
    EXPECT_TRUE(dlg->m_screens[0]->IsWndVisible(1));
    for (int covered : {1, 6, 7}) {
        EXPECT_FALSE(dlg->m_screens[covered]->IsWndVisible(1)) << covered;
    }
    EXPECT_TRUE(dlg->m_screens[2]->IsWndVisible(1));
}

TEST_F(SyncPeer, DongShiKeyboardCallsACameraAndTurnsIt) {
    zvtest::ComLine line(44);
    ASSERT_TRUE(line.ok());
    Start(
        "{\"keyboards\": [{\"nVMSID\": 6, \"szKBName\": \"desk\", \"nKBType\": 10000, \"nKBInputType\": 2, "
        "\"nSerialPort\": 44, \"szSerialParam\": \"9600,8,N,1\", \"nUseType\": 1}]}",
        4, true);
    // The keyboard opens its port on a worker and drops what came before: select screen 2 until
    // the dialog hears it.
    ASSERT_TRUE(walltest::Eventually([&] {
        line.peer->Write(kbtest::Number("2") + kbtest::Key(0x10));
        Pump(50);
        return dlg->m_nKBScreen == 2;
    }));
    EXPECT_EQ(dlg->m_nSelScreen, 2);
    // Camera 7 (device 2, channel 3 of platform 3) onto screen 2, once the camera map arrived.
    ASSERT_TRUE(walltest::Eventually([&] {
        line.peer->Write(kbtest::Number("7") + kbtest::Key(0x0D));
        Pump(100);
        return dlg->GetWndUUID(2, 1) == "3_#_2_3_101";
    }));
    const std::vector<std::string> wall = Received(780);
    ASSERT_FALSE(wall.empty());
    EXPECT_NE(wall.back().find(R"("chnid":3)"), std::string::npos) << wall.back();
    EXPECT_NE(wall.back().find(R"("devid":2)"), std::string::npos) << wall.back();
    EXPECT_NE(wall.back().find(R"("screenid":2,"wallid":0,"wndid":1)"), std::string::npos) << wall.back();

    // The joystick right at 0x20 is speed 51 on the keyboard, 6 on the platform; released, the
    // motion stops.
    line.peer->Write(kbtest::DongShi(0x80, 0x20, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return !Received(500).empty(); }));
    line.peer->Write(kbtest::DongShi(0x80, 0, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Received(500).size() >= 2; }));
    EXPECT_EQ(Received(500),
              (std::vector<std::string>{R"({"iChannel":3,"iExtParam":6,"iOperContent":1,"iOperType":12})",
                                        R"({"iChannel":3,"iExtParam":0,"iOperContent":0,"iOperType":12})"}));
}

// A wall of three screens with a DongShi keyboard (empty line settings) and a splicer on this
// computer's serial lines. The platform answers the control request at once and the splicer record
// after half a second, as a busy platform does; it may remember splices stored before.
class LocalWallPeer : public SyncPeer {
protected:
    void StartLocalWall(const std::string& lastSplices = "") {
        ASSERT_TRUE(keyboard.ok() && splicer.ok());
        Start(R"({"walls": [{"id": 6, "name": "wall-6", "grid": [3, 1], "wndnum": 1}],
                  "keyboards": [{"nVMSID": 6, "szKBName": "desk", "nKBType": 10000, "nKBInputType": 2,
                                 "nSerialPort": 45, "szSerialParam": "", "nUseType": 1}],
                  "splicer": {"usetype": 1, "id": 2, "param": "46,9600,0,0", "address": 5,
                              "splicerscreen": "0A,1;0B,2;0C,3;", "matrixscreen": "1,21,1;2,22,2;3,23,3;",
                              "spliteinfo": ")" +
                  lastSplices + R"("}})",
              3, true, R"({"1115": {"delay_ms": [500, 500]}})");
    }
    // The host asks again for the wall it holds; true once the wall initialised its splicer with
    // the record fetched again (it has a splice active to show). The GUI thread, which initialises
    // the splicer, is not pumped until the record is in.
    bool HostAsksAgain() {
        if (dlg->GetMatrixCtrlRight(6, 0) != 0) return false;
        if (!walltest::Eventually([&] { return dlg->m_splicerCtrl.HasSplicerInfo(); })) return false;
        mdtest::TraceCapture trace;
        return PumpUntil([&] { return trace.Has(mdtest::Gbk("同步最后一次拼接结果!")); });
    }
    // A message to the wall dialog, handled.
    void ToWall(UINT message, WPARAM wParam) {
        ::PostMessageW(dlg->m_hWnd, message, wParam, 0);
        ZVGui_PumpMessages();
    }
    // A band dragged from screen `from` onto screen `to`.
    void Band(int from, int to) { walltest::DragBand(Centre(from), POINT{Centre(to).x, Centre(to).y + 20}); }
    // Each frame the splicer's peer reads next.
    void ExpectFrames(zvtest::ComLine& line, std::initializer_list<const char*> frames) {
        for (const char* frame : frames) {
            const std::string answer = line.peer->Command(std::string("frame ") + frame);
            EXPECT_EQ(answer.rfind("match ", 0), 0u) << frame << ": " << answer;
        }
    }
    // The keyboard selects screen n until the dialog hears it (its worker opens the port a moment
    // after the request, and drops what came before).
    bool KeyboardSelects(int screen) {
        return walltest::Eventually([&] {
            keyboard.peer->Write(kbtest::Number(std::to_string(screen)) + kbtest::Key(0x10));
            Pump(50);
            return dlg->m_nKBScreen == screen;
        });
    }
    POINT Centre(int screen) {
        RECT rc{};
        GetWindowRect(dlg->m_screens[screen - 1]->Wnd(1)->GetPlayHwnd(), &rc);
        return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }

    zvtest::ComLine keyboard{45};
    zvtest::ComLine splicer{46};
};

TEST_F(LocalWallPeer, OneControlRequestDrivesTheLocalSplicerAndStoresItsSpliceAtRelease) {
    StartLocalWall();
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_splicerCtrl.IsInitialised(); })) << "the record came";
    ASSERT_TRUE(KeyboardSelects(2)) << "the keyboard answers";
    dlg->m_nKBScreen = 0;
    EXPECT_EQ(Received(825).size(), 1u);

    // A band from screen 1 to screen 2: window 1's input (1) onto window 2's output (22), then the splice.
    Band(1, 2);
    ExpectFrames(splicer, {"matrix 5 1 22", "splice 10 11 1"});
    EXPECT_FALSE(dlg->m_screens[1]->IsWndVisible(1));
    ToWall(WM_ZV_MATRIX_SPLICER_OPEN, 1);
    ExpectFrames(splicer, {"power 1"});

    dlg->ReleaseMartixCtrl();
    ASSERT_TRUE(walltest::Eventually([&] { return !Received(1117).empty(); }));
    EXPECT_EQ(Received(1117), std::vector<std::string>{R"({"szLastSplite":"0,1,0||1,;"})"});
    for (int platformRoad : {1105, 1109}) EXPECT_TRUE(Received(platformRoad).empty()) << platformRoad;
}

// The platform remembers screens 1 and 2 spliced. The operator stops that splice and splices
// screens 2 and 3; the host then asks again for the wall it holds: the wall keeps the splices as the
// operator left them (the stopped one stays off the view, nothing goes to the splicer again), and
// the release stores exactly them.
TEST_F(LocalWallPeer, TheHostAskingAgainKeepsTheSplicesAsTheOperatorLeftThem) {
    StartLocalWall("0,1,0||1,;");
    ASSERT_TRUE(PumpUntil([&] { return !dlg->m_screens[1]->IsWndVisible(1); })) << "the remembered splice";
    EXPECT_EQ(splicer.peer->Command("read 64 200"), "data ") << "a remembered splice is not sent again";
    ToWall(WM_ZV_MATRIX_SPLICE_STOP, 1);
    ExpectFrames(splicer, {"matrix 5 2 22", "splice 10 11 0"});
    EXPECT_TRUE(dlg->m_screens[1]->IsWndVisible(1));
    Band(2, 3);
    ExpectFrames(splicer, {"matrix 5 2 23", "splice 11 12 1"});
    EXPECT_FALSE(dlg->m_screens[2]->IsWndVisible(1));

    ASSERT_TRUE(HostAsksAgain());
    Pump(200);
    EXPECT_TRUE(dlg->m_screens[1]->IsWndVisible(1)) << "the stopped splice stays stopped";
    EXPECT_FALSE(dlg->m_screens[2]->IsWndVisible(1)) << "the operator's splice stays";
    EXPECT_EQ(splicer.peer->Command("read 64 200"), "data ") << "nothing is sent again";

    dlg->ReleaseMartixCtrl();
    ASSERT_TRUE(walltest::Eventually([&] { return !Received(1117).empty(); }));
    EXPECT_EQ(Received(1117), std::vector<std::string>{R"({"szLastSplite":"1,2,1||2,;"})"});
}

// The platform's splicer record changes while the wall is held, one setting at a time: each applies
// when the host asks again for the wall (the line reopened at the new speed, frames with the new
// matrix address, the splicer moved to another line), and the operator's splice stays throughout.
TEST_F(LocalWallPeer, ChangedSplicerSettingsApplyWhenTheHostAsksAgain) {
    zvtest::ComLine moved(47);
    ASSERT_TRUE(moved.ok());
    StartLocalWall();
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_splicerCtrl.IsInitialised(); }));
    Band(1, 2);
    ExpectFrames(splicer, {"matrix 5 1 22", "splice 10 11 1"});

    Command(R"(splicer {"param": "46,19200,0,0"})");
    ASSERT_TRUE(HostAsksAgain());
    EXPECT_TRUE(zvtest::SttyWords(splicer.pty.nearEnd()).count("19200")) << "the new speed";
    ToWall(WM_ZV_MATRIX_SPLICER_OPEN, 1);
    ExpectFrames(splicer, {"power 1"});

    Command(R"(splicer {"address": 7})");
    ASSERT_TRUE(HostAsksAgain());
    ToWall(WM_ZV_MATRIX_SPLICE_STOP, 1);
    ExpectFrames(splicer, {"matrix 7 2 22", "splice 10 11 0"});
    EXPECT_TRUE(dlg->m_screens[1]->IsWndVisible(1));
    Band(1, 2);
    ExpectFrames(splicer, {"matrix 7 1 22", "splice 10 11 1"});

    Command(R"(splicer {"param": "47,9600,0,0"})");
    ASSERT_TRUE(HostAsksAgain());
    EXPECT_EQ(zvtest::OpenersOf(splicer.pty.nearEnd()), 0) << "the old line is closed";
    EXPECT_FALSE(dlg->m_screens[1]->IsWndVisible(1)) << "the splice stays";
    ToWall(WM_ZV_MATRIX_SPLICE_STOP, 1);
    ExpectFrames(moved, {"matrix 7 2 22", "splice 10 11 0"});
    EXPECT_EQ(splicer.peer->Command("read 64 200"), "data ") << "nothing on the old line";

    dlg->ReleaseMartixCtrl();
    ASSERT_TRUE(walltest::Eventually([&] { return !Received(1117).empty(); }));
    EXPECT_EQ(Received(1117), std::vector<std::string>{R"({"szLastSplite":""})"});
}

TEST_F(LocalWallPeer, ASecondControlRequestStartsTheKeyboardsAndFetchesTheSplicerAgain) {
    StartLocalWall();
    ASSERT_TRUE(KeyboardSelects(2));
    // A request taken while the record is still out shares it: here the first one is answered.
    ASSERT_TRUE(walltest::Eventually([&] { return dlg->m_splicerCtrl.HasSplicerInfo(); }));
    // The platform moved the wall's lock: the dialog asks for the same wall again by itself.
    std::thread([&] { dlg->ResetByLockNotify(); }).join();
    ASSERT_TRUE(PumpUntil([&] { return Received(825).size() == 2 && Received(1115).size() == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return ZV_Live_Moudle::g_nMatrixCtrlID.load() == 6; }));
    ASSERT_TRUE(KeyboardSelects(3)) << "the keyboard answers after the second request";
    // The second request's record answered (a take while it is out would share it).
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_splicerCtrl.HasSplicerInfo(); }));
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_splicerCtrl.IsInitialised(); }));
    // And the host asks once more.
    EXPECT_EQ(dlg->GetMatrixCtrlRight(6, 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return Received(1115).size() == 3; }));
    ASSERT_TRUE(KeyboardSelects(1));
}

}  // namespace
