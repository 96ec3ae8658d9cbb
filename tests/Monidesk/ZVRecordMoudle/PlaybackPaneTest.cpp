// One playback pane: the speed ladders, failures and their traces, the progress timer on the
// manual clock, the local player's progress, slider seeks, captures and styles.
#include <gtest/gtest.h>

#include "HostNotify.h"
#include "MonideskError.h"
#include "RecordTestSupport.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVGuiCommCtrl.h"
#include "ZVGuiDriver.h"
#include "ZVRecordMoudle/RecordWndMessages.h"
#include "ZVWin32CodePage.h"
#include "common_ui/ShareFunc.h"

namespace {

using namespace ZV_Record_Moudle;
using recordtest::kBegin;
using recordtest::kEnd;
using recordtest::kNode;
using Lines = std::vector<std::string>;

class PlaybackPane : public recordtest::RecordTest {};

TEST_F(PlaybackPane, SpeedLaddersClimbToSixteenAndBackAndSlowIsTheMirror) {
    MakeSet();
    ASSERT_EQ(StartFile(1), 0);
    CRecordPlaySubDlg* pane = Pane(1);
    struct Step {
        bool fast;
        int speed, state;
    };
    const Step steps[] = {
        {true, 2, REPLAY_FAST},    {true, 4, REPLAY_FAST},     {true, 8, REPLAY_FAST},
        {true, 16, REPLAY_FAST},   {true, 16, REPLAY_FAST},    {false, 8, REPLAY_FAST},
        {false, 4, REPLAY_FAST},   {false, 2, REPLAY_FAST},    {false, 1, REPLAY_PLAYING},
        {false, -2, REPLAY_SLOW},  {false, -4, REPLAY_SLOW},   {false, -8, REPLAY_SLOW},
        {false, -16, REPLAY_SLOW}, {false, -16, REPLAY_SLOW},  {true, -8, REPLAY_SLOW},
        {true, -4, REPLAY_SLOW},   {true, -2, REPLAY_SLOW},    {true, 1, REPLAY_PLAYING},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        EXPECT_EQ(s.fast ? pane->RecordFast() : pane->RecordSlow(), 0);
        EXPECT_EQ(pane->m_nPlaySpeed, s.speed);
        EXPECT_EQ(pane->m_nReplayState, s.state);
        EXPECT_EQ(vmsfake::CallsOf("PlayRecordCtrl").back().ints.at(0), s.fast ? CTRL_FAST : CTRL_SLOW);
    }
    // Play toggles pause and resume.
    EXPECT_EQ(pane->RecordPlay(), 0);
    EXPECT_EQ(pane->m_nReplayState, REPLAY_PAUSED);
    EXPECT_EQ(vmsfake::CallsOf("PlayRecordCtrl").back().ints.at(0), CTRL_PAUSE);
    EXPECT_EQ(pane->RecordPlay(), 0);
    EXPECT_EQ(pane->m_nReplayState, REPLAY_PLAYING);
    EXPECT_EQ(vmsfake::CallsOf("PlayRecordCtrl").back().ints.at(0), CTRL_PLAY);
}

TEST_F(PlaybackPane, FailedCommandsChangeNothingAndTraceTheirText) {
    MakeSet();
    ASSERT_EQ(StartFile(1), 0);
    ASSERT_EQ(set->ReplayLocalRecord("/media/clip.avi", 2), 0);
    struct Case {
        int pane;
        int (CRecordPlaySubDlg::*op)();
        const char* text;  // "" for none
        int code;
    };
    const Case cases[] = {
        {1, &CRecordPlaySubDlg::RecordFast, "客户端录像播放控制失败。错误代码:10009。客户端操作命令:8", CTRL_FAST},
        {1, &CRecordPlaySubDlg::RecordStep, "客户端录像播放控制失败。错误代码:10009。客户端操作命令:32", CTRL_STEP},
        {2, &CRecordPlaySubDlg::RecordStepBackWard, "本地播放控制失败。错误代码:10009。客户端操作命令:64",
         CTRL_STEP_BACK},
        {1, &CRecordPlaySubDlg::RecordStop, "停止录像播放控制失败。错误代码:10009。客户端操作命令:2", CTRL_STOP},
        {1, &CRecordPlaySubDlg::RecordPause, "", CTRL_PAUSE},
    };
    ASSERT_EQ(VMS_CONNECT_FAILED, 10009);
    vmsfake::SetResult("PlayRecordCtrl", VMS_CONNECT_FAILED);
    vmsfake::SetResult("PlayLocalRecordCtrl", VMS_CONNECT_FAILED);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CRecordPlaySubDlg* pane = Pane(c.pane);
        const std::string before = Traced();
        EXPECT_EQ((pane->*c.op)(), VMS_CONNECT_FAILED);
        EXPECT_EQ(pane->m_nReplayState, REPLAY_PLAYING);
        EXPECT_EQ(pane->m_nPlaySpeed, 1);
        const std::string added = Traced().substr(before.size());
        if (*c.text)
            EXPECT_NE(added.find(zvtest::Gbk(c.text)), std::string::npos) << added;
        else
            EXPECT_EQ(added, "");
    }
    vmsfake::SetResult("PlayRecordCtrl", 0);
    vmsfake::SetResult("PlayLocalRecordCtrl", 0);
}

TEST_F(PlaybackPane, TheProgressTimerMovesTheSliderAndEndsThePlayback) {
    MakeSet();
    const int begin = ConvertStrToTime(kBegin);
    ASSERT_EQ(StartFile(1), 0);
    CRecordPlaySubDlg* pane = Pane(1);
    // Scripted stamps, one per 100 ms tick.
    vmsfake::SetValues("GetPlayRecordStamp", {begin + 60, begin + 300, begin + 600});
    ASSERT_TRUE(livetest::AdvanceUntil(100, [&] { return pane->Slider()->GetPos() == 10; }, true));
    ASSERT_TRUE(livetest::AdvanceUntil(100, [&] { return pane->Slider()->GetPos() == 50; }, true));
    texts->Take();
    ASSERT_TRUE(livetest::AdvanceUntil(100, [&] { return pane->m_nReplayState == REPLAY_IDLE; }, true));
    const Lines notes = Notes();
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[0], "RecordPlayFinsh|0|nodata");
    EXPECT_NE(notes[1].find("SelRecordDisp|0|"), std::string::npos);
    EXPECT_EQ(pane->Slider()->GetPos(), 0);
    EXPECT_EQ(set->TestFilePlayStatus("F1"), -1);
    // The timer is gone with the playback.
    const size_t polls = vmsfake::CallsOf("GetPlayRecordStamp").size();
    ZVWin32_AdvanceClock(1000);
    ZVGui_PumpMessages();
    EXPECT_EQ(vmsfake::CallsOf("GetPlayRecordStamp").size(), polls);

    // start = end: the slider stays at 99 until the end; the SDK's 100 ends it too.
    ASSERT_EQ(StartFile(2, "F2", 0, kBegin, kBegin), 0);
    vmsfake::SetValues("GetPlayRecordStamp", {5, 100});
    ASSERT_TRUE(livetest::AdvanceUntil(100, [&] { return Pane(2)->Slider()->GetPos() == 99; }, true));
    texts->Take();
    ASSERT_TRUE(livetest::AdvanceUntil(100, [&] { return Pane(2)->m_nReplayState == REPLAY_IDLE; }, true));
    EXPECT_EQ(Notes().at(0), "RecordPlayFinsh|0|nodata");

    // A stamp error ends the timer but not the playback.
    ASSERT_EQ(StartFile(3), 0);
    vmsfake::SetResult("GetPlayRecordStamp", VMS_CONNECT_FAILED);
    const size_t errors = vmsfake::CallsOf("GetPlayRecordStamp").size();
    ZVWin32_AdvanceClock(100);
    ZVGui_PumpMessages();
    ZVWin32_AdvanceClock(500);
    ZVGui_PumpMessages();
    EXPECT_EQ(vmsfake::CallsOf("GetPlayRecordStamp").size(), errors + 1);
    EXPECT_EQ(Pane(3)->m_nReplayState, REPLAY_PLAYING);
}

TEST_F(PlaybackPane, CompactPanesHaveNoTimerNoSliderAndIgnoreLocalProgress) {
    MakeSet();
    set->SetReplayWindowStyle(1);
    ASSERT_EQ(StartFile(1), 0);
    ZVWin32_AdvanceClock(500);
    ZVGui_PumpMessages();
    EXPECT_TRUE(vmsfake::CallsOf("GetPlayRecordStamp").empty());
    EXPECT_FALSE(Pane(1)->Slider()->IsWindowVisible());
    Pane(1)->SendMessage(WM_ZV_LOCAL_PROGRESS, 0, 30);
    EXPECT_EQ(Pane(1)->Slider()->GetPos(), 0);
    // The normal style brings the slider back under the surface.
    set->SetReplayWindowStyle(0);
    EXPECT_TRUE(Pane(1)->Slider()->IsWindowVisible());
    CRect pane, surface;
    Pane(1)->GetClientRect(&pane);
    Pane(1)->Surface()->GetWindowRect(&surface);
    EXPECT_EQ(surface.Height(), pane.Height() - 13);
}

TEST_F(PlaybackPane, LocalProgressEndsWithANoticeAndALostLinkStopsThePane) {
    MakeSet();
    vmsfake::SetValues("PlayLocalRecord", {1700000000, 1700000020});
    ASSERT_EQ(set->ReplayLocalRecord("/media/a.avi", 1), 0);
    CRecordPlaySubDlg* pane = Pane(1);
    EXPECT_EQ(pane->m_strStartTime, "1700000000");
    EXPECT_EQ(pane->m_strEndTime, "1700000020");
    ASSERT_NE(pane->ToolBar(), nullptr);
    EXPECT_EQ(pane->ToolBar()->Kind(), 2);
    texts->Take();
    const std::string done = std::string("OcxMessage|0|description=") + ZV_A("录像播放完成");
    struct Case {
        int speedUps;  // RecordFast calls first
        DWORD wait;    // the notice's delay
    };
    for (const Case& c : {Case{0, 2000}, Case{2, 4000}}) {
        for (int i = 0; i < c.speedUps; ++i) ASSERT_EQ(pane->RecordFast(), 0);
        pane->SendMessage(WM_ZV_LOCAL_PROGRESS, 0, 100);
        EXPECT_EQ(pane->Slider()->GetPos(), 100);
        ZVWin32_AdvanceClock(c.wait - 1);
        ZVGui_PumpMessages();
        EXPECT_EQ(Notes(), Lines{});
        Lines got;
        ASSERT_TRUE(livetest::AdvanceUntil(
            1,
            [&] {
                for (const std::string& t : texts->Take()) got.push_back(recordtest::Summary(t));
                return !got.empty();
            },
            true));
        EXPECT_EQ(got, Lines{done}) << c.speedUps;
    }
    // Positions below 100 follow unless the user holds the slider.
    pane->SendMessage(WM_ZV_LOCAL_PROGRESS, 0, 42);
    EXPECT_EQ(pane->Slider()->GetPos(), 42);
    pane->m_bSliderDragging = true;
    pane->SendMessage(WM_ZV_LOCAL_PROGRESS, 0, 43);
    EXPECT_EQ(pane->Slider()->GetPos(), 42);
    pane->m_bSliderDragging = false;
    // A negative position: the storage link is gone.
    const std::string before = Traced();
    pane->SendMessage(WM_ZV_LOCAL_PROGRESS, 0, static_cast<LPARAM>(-1));
    EXPECT_EQ(pane->m_nReplayState, REPLAY_IDLE);
    EXPECT_NE(Traced().substr(before.size()).find(zvtest::Gbk("客户端与存储服务断开连接")),
              std::string::npos);
    EXPECT_EQ(vmsfake::CallsOf("PlayLocalRecordCtrl").back().ints.at(0), CTRL_STOP);
}

// A host that starts a file in a pane from inside a notice of that pane's ending playback (the
// "SelRecordDisp" of a stop made for another start, the "RecordPlayFinsh" of a platform file's end)
// keeps the file it was answered 0 for: what was ending the old playback leaves the pane to it, and
// a start that was emptying the pane gives way with 20028.
TEST_F(PlaybackPane, AHostThatRefillsAPaneFromItsEndingNoticesKeepsThatFile) {
    MakeSet();
    const int begin = ConvertStrToTime(kBegin);
    struct Refill {
        std::string on;  // the action to start the file from, once
        std::function<int()> start;
        int answer = -1;
    } refill;
    SetHostNotifyCallBack(
        [](const char* json, void* user) {
            auto* r = static_cast<Refill*>(user);
            const std::string text = json;
            if (!r->on.empty() && text.find("\"action\":\"" + r->on + "\"") != std::string::npos) {
                r->on.clear();
                r->answer = r->start();
            }
        },
        &refill);
    // A local file started over another one.
    ASSERT_EQ(set->ReplayLocalRecord("/media/a.avi", 1), 0);
    refill.on = "SelRecordDisp";
    refill.start = [&] { return set->ReplayLocalRecord("/media/b.avi", 1); };
    vmsfake::Reset();
    EXPECT_EQ(set->ReplayLocalRecord("/media/c.avi", 1), MD_PANE_TAKEN);
    EXPECT_EQ(refill.answer, 0);
    EXPECT_EQ(Pane(1)->m_nReplayState, REPLAY_PLAYING);
    EXPECT_EQ(Pane(1)->m_strFileId, "/media/b.avi");
    // a.avi stopped once; b.avi opened and left playing; c.avi never opened.
    EXPECT_EQ(vmsfake::CallNames(), (Lines{"PlayLocalRecordCtrl", "PlayLocalRecord", "SetImageFrameNotify"}));
    EXPECT_EQ(vmsfake::CallsOf("PlayLocalRecord").at(0).texts.at(0),
              std::optional<std::string>("/media/b.avi"));
    set->CloseAllReplayVideo();

    // A platform file at its end: the host starts the next one from "RecordPlayFinsh".
    ASSERT_EQ(StartFile(1, "F1"), 0);
    refill.on = "RecordPlayFinsh";
    refill.start = [&] { return set->ReplayByFile("F2", kNode, 0, kBegin, kEnd, 0, 1, 1); };
    vmsfake::SetValues("GetPlayRecordStamp", {begin + 600});
    ASSERT_TRUE(livetest::AdvanceUntil(100, [&] { return refill.answer != -1; }, true));
    EXPECT_EQ(refill.answer, 0);
    ZVGui_PumpMessages();
    EXPECT_EQ(Pane(1)->m_nReplayState, REPLAY_PLAYING);
    EXPECT_EQ(Pane(1)->m_strFileId, "F2");
    SetHostNotifyCallBack(nullptr, nullptr);
}

TEST_F(PlaybackPane, SliderReleaseSeeksByPaneKind) {
    MakeSet();
    const int begin = ConvertStrToTime(kBegin);
    struct Case {
        int storageType;
        const char* player;
        std::vector<long long> args;  // code, value1, value2 at position 50
        Lines notes;
    };
    const Case cases[] = {
        {0, "PlayRecordCtrl", {CTRL_SEEK, 0, begin + 300}, {"ReplayCtrl|0|nCtrlType=7|nIndex=1|szNodeID=" + std::string(kNode)}},
        {2, "PlayLocalRecordCtrl", {CTRL_SEEK, 50, 0},
         {"ReplayCtrl|0|nCtrlType=7|nIndex=1|szNodeID=" + std::string(kNode),
          "ReplayCtrl|0|nCtrlType=0|nIndex=1|szNodeID=" + std::string(kNode)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storageType);
        ASSERT_EQ(StartFile(1, "F", c.storageType), 0);
        CRecordPlaySubDlg* pane = Pane(1);
        vmsfake::Reset();
        // A press on the slider's middle: the trackbar scrolls, then reports the release.
        pane->Slider()->SetPos(50);
        pane->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 50),
                          reinterpret_cast<LPARAM>(pane->Slider()->m_hWnd));
        NMHDR hdr{pane->Slider()->m_hWnd, IDC_SLIDER_PROGRESS, static_cast<UINT>(NM_RELEASEDCAPTURE)};
        pane->SendMessage(WM_NOTIFY, IDC_SLIDER_PROGRESS, reinterpret_cast<LPARAM>(&hdr));
        const auto calls = vmsfake::CallsOf(c.player);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].ints, c.args);
        EXPECT_EQ(Notes(), c.notes);
        EXPECT_FALSE(pane->m_bSliderMoved);
        set->CloseAllReplayVideo();
        texts->Take();
    }
}

TEST_F(PlaybackPane, TheThumbStaysInTheHandAndWaitsAtItsSeekForItsPictures) {
    MakeSet();
    const int begin = ConvertStrToTime(kBegin);
    ASSERT_EQ(StartFile(1), 0);
    CRecordPlaySubDlg* pane = Pane(1);
    ZV_Common_Ui::CSliderCtrlExt* slider = pane->Slider();
    vmsfake::SetValues("GetPlayRecordStamp", {begin + 60});
    ASSERT_TRUE(livetest::AdvanceUntil(100, [&] { return slider->GetPos() == 10; }, true));
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            ZVWin32_AdvanceClock(100);
            ZVGui_PumpMessages();
        }
    };
    // Held at the middle: the progress timer leaves the thumb where the hand is.
    slider->dragging = 1;
    slider->SetPos(50);
    pane->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 50), reinterpret_cast<LPARAM>(slider->m_hWnd));
    ticks(5);
    EXPECT_EQ(slider->GetPos(), 50);
    // Let go: the seek goes to the middle, and the pictures from before it do not pull the thumb back.
    slider->dragging = 0;
    NMHDR hdr{slider->m_hWnd, IDC_SLIDER_PROGRESS, static_cast<UINT>(NM_RELEASEDCAPTURE)};
    pane->SendMessage(WM_NOTIFY, IDC_SLIDER_PROGRESS, reinterpret_cast<LPARAM>(&hdr));
    ASSERT_EQ(vmsfake::CallsOf("PlayRecordCtrl").back().ints, (std::vector<long long>{CTRL_SEEK, 0, begin + 300}));
    ticks(5);
    EXPECT_EQ(slider->GetPos(), 50);
    // The first pictures near it (a key frame before the target) take over, and the thumb follows again.
    vmsfake::SetValues("GetPlayRecordStamp", {begin + 290, begin + 360});
    ticks(1);
    EXPECT_EQ(slider->GetPos(), 48);
    ticks(1);
    EXPECT_EQ(slider->GetPos(), 60);
    // A seek whose pictures never come: after a few seconds the thumb shows where the player is.
    vmsfake::SetValues("GetPlayRecordStamp", {begin + 360});
    slider->SetPos(90);
    pane->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 90), reinterpret_cast<LPARAM>(slider->m_hWnd));
    pane->SendMessage(WM_NOTIFY, IDC_SLIDER_PROGRESS, reinterpret_cast<LPARAM>(&hdr));
    ticks(10);
    EXPECT_EQ(slider->GetPos(), 90);
    ticks(25);
    EXPECT_EQ(slider->GetPos(), 60);
}

TEST_F(PlaybackPane, CapturesNameTheirFileByPaneKindAndToolBarsStay) {
    MakeSet();
    const std::string folder = CZVConfigFile::GetInstance()->GetCaptureSavePath();
    // A local player pane always uses the local name, even with a path given.
    ASSERT_EQ(set->ReplayLocalRecord("/media/dir/my:clip.avi", 1), 0);
    texts->Take();
    EXPECT_EQ(set->CapturePicture(1, "/given/path.jpg"), 0);
    std::string path = vmsfake::CallsOf("StreamCapture").back().texts.at(0).value();
    EXPECT_EQ(path.rfind(folder + "/#_#_#_#_#_", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 12), "_my_clip.jpg") << path;
    const Lines notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("CapturePicture|0|"), std::string::npos);
    // Without a file the name is the local-recording text.
    Pane(1)->m_strFileId.clear();
    set->CapturePicture(1, nullptr);
    path = vmsfake::CallsOf("StreamCapture").back().texts.at(0).value();
    EXPECT_NE(path.find(ZV_A("本地录像")), std::string::npos) << path;
    // A platform start after a local one keeps the local tool bar.
    ASSERT_EQ(StartFile(1, "P"), 0);
    EXPECT_EQ(Pane(1)->ToolBar()->Kind(), 2);
    EXPECT_EQ(set->CapturePicture(1, "/given/path.jpg"), 0);
    EXPECT_EQ(vmsfake::CallsOf("StreamCapture").back().texts.at(0).value(), "/given/path.jpg");
    // Full screen without the Pscp flag captures quietly.
    set->m_nDispMode = ZV_Common_Ui::DISP_FULL_SPLIT;
    texts->Take();
    set->CapturePicture(1, "/given/again.jpg");
    EXPECT_EQ(Notes(), Lines{});
    set->m_nDispMode = ZV_Common_Ui::DISP_SPLIT;
}

}  // namespace
