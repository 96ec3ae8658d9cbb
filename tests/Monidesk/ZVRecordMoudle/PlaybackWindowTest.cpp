// The playback window set: creation, pane choice, the play table, player commands, synchronous
// replay and the relays from the client SDK's threads.
#include <gtest/gtest.h>

#include <thread>

#include "MonideskError.h"
#include "RecordTestSupport.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VideoWndMgt.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVGuiDriver.h"
#include "ZVRecordMoudle/RecordWndMessages.h"
#include "common_ui/ShareFunc.h"

namespace {

using namespace ZV_Record_Moudle;
using recordtest::kBegin;
using recordtest::kEnd;
using recordtest::kNode;
using Lines = std::vector<std::string>;

class PlaybackWindow : public recordtest::RecordTest {};

std::vector<long long> CtrlCodes(const char* name = "PlayRecordCtrl") {
    std::vector<long long> out;
    for (const vmsfake::Call& c : vmsfake::CallsOf(name)) out.push_back(c.ints.at(0));
    return out;
}

TEST_F(PlaybackWindow, CreationChecksTheCountsAndLeavesNoWindowWhenRefused) {
    struct Case {
        int split, panes, want;
    };
    for (const Case& c : {Case{4, 16, 0}, Case{5, 4, MD_BAD_REPLAY_INDEX}, Case{1, 17, MD_BAD_REPLAY_INDEX}}) {
        SCOPED_TRACE(std::to_string(c.split) + "/" + std::to_string(c.panes));
        HWND parent = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 800, 600);
        CRecordPlaybackDlg wnd;
        EXPECT_EQ(wnd.InitReplayWnd(parent, c.split, c.panes), c.want);
        if (c.want == 0) {
            int children = 0;
            for (HWND h = GetWindow(wnd.m_hWnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) ++children;
            EXPECT_EQ(children, 16);
            EXPECT_EQ(wnd.m_nSplitCount, 4);
            wnd.DestroyWindow();
        } else {
            EXPECT_EQ(wnd.m_hWnd, nullptr);
            EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr);
        }
        DestroyWindow(parent);
    }
    // Through the registry a refused creation reads -1 and holds no window.
    HWND parent = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 800, 600);
    {
        CVideoWndMgt registry;
        EXPECT_EQ(registry.AddRecordWnd(parent, 5, 4), -1);
        EXPECT_EQ(registry.AddRecordWnd(parent, 1, 17), -1);
        EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr);
        EXPECT_EQ(registry.AddRecordWnd(parent, 4, 16), 201);
        EXPECT_EQ(registry.DestroyRecordWnd(201), 0);
    }
    DestroyWindow(parent);
    ZVGui_PumpMessages();
}

TEST_F(PlaybackWindow, ControlTypesMapToPlayerCodesAndEveryCommandIsReported) {
    struct Case {
        int ctrlType;
        int storageType;
        std::vector<long long> codes;  // PlayRecordCtrl codes sent
        int state;                     // replay state afterwards
    };
    const Case cases[] = {
        {0, 0, {CTRL_PAUSE}, REPLAY_PAUSED},  // playing: play pauses
        {1, 0, {CTRL_PAUSE}, REPLAY_PAUSED},
        {2, 0, {CTRL_FAST}, REPLAY_FAST},
        {3, 0, {CTRL_SLOW}, REPLAY_SLOW},
        {4, 0, {CTRL_STEP}, REPLAY_STEP},
        {5, 0, {}, REPLAY_PLAYING},  // unknown: nothing, result 0
        {7, 0, {}, REPLAY_PLAYING},  // a seek only acts on storage type 2
        {9, 0, {CTRL_STOP}, REPLAY_IDLE},
        {10, 0, {CTRL_STEP_BACK}, REPLAY_STEP_BACK},
        {32, 0, {CTRL_STEP}, REPLAY_STEP},
        {64, 0, {CTRL_STEP_BACK}, REPLAY_STEP_BACK},
        {128, 0, {CTRL_SLOW}, REPLAY_SLOW},
        {8, 2, {CTRL_SEEK}, REPLAY_PLAYING},  // storage type 2: the local player seeks
    };
    MakeSet();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ctrlType);
        ASSERT_EQ(StartFile(1, "F1", c.storageType), 0);
        vmsfake::Reset();
        EXPECT_EQ(set->ReplayCtrl(1, c.ctrlType, 50), 0);
        const char* player = c.storageType == 2 ? "PlayLocalRecordCtrl" : "PlayRecordCtrl";
        EXPECT_EQ(CtrlCodes(player), c.codes);
        EXPECT_EQ(Pane(1)->m_nReplayState, c.state);
        const Lines notes = Notes();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.back(),
                  "ReplayCtrl|0|nCtrlType=" + std::to_string(c.ctrlType) + "|nIndex=1|szNodeID=" + kNode);
        set->CloseAllReplayVideo();
        texts->Take();
    }
    // A refused command returns the SDK's error as the code; an idle pane answers that nothing plays
    // (a stop, or a command that does nothing, 0) and still reports.
    ASSERT_EQ(StartFile(2), 0);
    vmsfake::SetResult("PlayRecordCtrl", VMS_CONNECT_FAILED);
    EXPECT_EQ(set->ReplayCtrl(2, 2, 0), VMS_CONNECT_FAILED);
    EXPECT_EQ(Pane(2)->m_nPlaySpeed, 1);
    EXPECT_EQ(Notes(), (Lines{"ReplayCtrl|" + std::to_string(VMS_CONNECT_FAILED) + "|nCtrlType=2|nIndex=2|szNodeID=" + kNode}));
    EXPECT_EQ(set->ReplayCtrl(3, 2, 0), VMS_NO_PLAYBACK);
    EXPECT_EQ(Notes(),
              (Lines{"ReplayCtrl|" + std::to_string(VMS_NO_PLAYBACK) + "|nCtrlType=2|nIndex=3|szNodeID="}));
    EXPECT_EQ(set->ReplayCtrl(3, 9, 0), 0);
    EXPECT_EQ(set->ReplayCtrl(3, 5, 0), 0);
    texts->Take();
    EXPECT_EQ(set->ReplayCtrl(17, 2, 0), MD_BAD_REPLAY_INDEX);
    vmsfake::SetResult("PlayRecordCtrl", 0);
}

TEST_F(PlaybackWindow, StartsChooseTheirPaneAndKeepThePlayTable) {
    MakeSet(4, 16);
    // Start indexes that are neither -1 nor a pane are refused.
    for (int index : {0, -2, 17}) EXPECT_EQ(StartFile(index), MD_BAD_REPLAY_INDEX) << index;
    EXPECT_EQ(set->SeekFreeDispIndex(), 1);
    ASSERT_EQ(StartFile(-1, "A"), 0);  // focused pane 1 is idle
    EXPECT_EQ(set->m_nFocusIndex, 1);
    EXPECT_EQ(set->SeekFreeDispIndex(), 2);
    ASSERT_EQ(StartFile(-1, "B"), 0);
    ASSERT_EQ(StartFile(-1, "C"), 0);
    ASSERT_EQ(StartFile(-1, "D"), 0);
    EXPECT_EQ(set->m_nFocusIndex, 4);
    EXPECT_EQ(set->SeekFreeDispIndex(), -1);
    EXPECT_EQ(set->TestFilePlayStatus("B"), 2);
    EXPECT_EQ(set->m_nFocusIndex, 2);
    // All shown panes play: the focused one is stopped and reused, and the table finds its new file.
    texts->Take();
    EXPECT_EQ(set->ReplayByFile("E", kNode, 0, kBegin, kEnd, 0, 1, -1), 0);
    const Lines notes = Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].rfind("SelRecordDisp|0|", 0), 0u) << notes[0];
    EXPECT_NE(notes[0].find("dispStatus=0"), std::string::npos);
    EXPECT_EQ(notes[1], "ReplayByFile|0|nIndex=2|szFildID=E|szNodeID=" + std::string(kNode));
    EXPECT_EQ(set->TestFilePlayStatus("E"), 2);
    EXPECT_EQ(set->TestFilePlayStatus("B"), -1);
    // A time playback is found by its node id; a failed start leaves the pane idle and empty.
    ASSERT_EQ(set->CloseAllReplayVideo(), 0);
    vmsfake::QueueResult("PlayRecord", VMS_CONNECT_FAILED);
    texts->Take();
    EXPECT_EQ(set->ReplayByTime(kNode, kBegin, kEnd, kBegin, 0, 0, 1, 3), VMS_CONNECT_FAILED);
    EXPECT_EQ(Pane(3)->m_nReplayState, REPLAY_IDLE);
    EXPECT_EQ(Pane(3)->m_strFileId, "");
    EXPECT_EQ(Pane(3)->DispStatus(), 0);
    EXPECT_NE(Traced().find(zvtest::Gbk("请求录像按时间播放失败")), std::string::npos);
    EXPECT_EQ(set->ReplayByTime(kNode, kBegin, kEnd, kBegin, 0, 0, 1, 3), 0);
    EXPECT_EQ(set->TestFilePlayStatus(kNode), 3);
    // Null ids do nothing.
    EXPECT_EQ(set->ReplayByFile(nullptr, kNode, 0, kBegin, kEnd, 0, 1, 1), 0);
    EXPECT_EQ(set->ReplayByTime(nullptr, kBegin, kEnd, kBegin, 0, 0, 1, 1), 0);
    EXPECT_EQ(Pane(1)->m_nReplayState, REPLAY_IDLE);
}

TEST_F(PlaybackWindow, SynchronousReplayNeedsEveryPlayingPaneToCoverItsTimeStrictly) {
    MakeSet();
    ASSERT_EQ(StartFile(1, "A"), 0);
    ASSERT_EQ(StartFile(2, "B", 0, "2024-03-01 10:05:00", "2024-03-01 10:20:00"), 0);
    vmsfake::Reset();
    struct Case {
        const char* time;
        int want;
    };
    for (const Case& c : {Case{"2024-03-01 10:05:00", -1}, Case{"2024-03-01 10:10:00", -1},
                          Case{"2024-03-01 10:04:59", -1}}) {
        EXPECT_EQ(set->SyncReplay(c.time), c.want) << c.time;
        EXPECT_FALSE(set->SyncMode());
    }
    EXPECT_EQ(CtrlCodes(), std::vector<long long>{});
    const int t = ConvertStrToTime("2024-03-01 10:07:00");
    texts->Take();
    EXPECT_EQ(set->SyncReplay("2024-03-01 10:07:00"), 0);
    EXPECT_TRUE(set->SyncMode());
    // Both panes are moved to the time.
    const auto seeks = vmsfake::CallsOf("PlayRecordCtrl");
    ASSERT_EQ(seeks.size(), 2u);
    for (const auto& s : seeks) EXPECT_EQ(s.ints, (std::vector<long long>{CTRL_SEEK, 0, t}));
    // Commands go to every playing pane, each with its own report.
    texts->Take();
    EXPECT_EQ(set->ReplayCtrl(1, 1, 0), 0);
    const Lines notes = Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[1].find("nIndex=2"), std::string::npos);
    // A new start must hold the current stamp: the last polled pane's.
    vmsfake::SetValues("GetPlayRecordStamp", {t});
    EXPECT_EQ(set->ReplayByTime(kNode, "2024-03-01 10:08:00", "2024-03-01 10:30:00", "", 0, 0, 1, 3), 1);
    EXPECT_EQ(Notes(), (Lines{"ReplayByTime|20018|nIndex=2|szNodeID=" + std::string(kNode)}));
    EXPECT_EQ(set->ReplayByTime(kNode, "2024-03-01 10:07:00", "2024-03-01 10:30:00", "", 0, 0, 1, 3), 0);
    EXPECT_EQ(Pane(3)->m_nReplayState, REPLAY_PLAYING);
    // The second call only switches the mode off, whatever the time.
    EXPECT_EQ(set->SyncReplay("1999-01-01 00:00:00"), 0);
    EXPECT_FALSE(set->SyncMode());
    // With no pane playing the stored time decides, strictly inside the span.
    set->CloseAllReplayVideo();
    EXPECT_EQ(set->SyncReplay("2024-03-01 10:07:00"), 0);
    texts->Take();
    EXPECT_EQ(set->ReplayByTime(kNode, "2024-03-01 10:07:00", "2024-03-01 10:30:00", "", 0, 0, 1, 1), 1);
    EXPECT_EQ(Pane(1)->m_nReplayState, REPLAY_IDLE);
    EXPECT_EQ(set->ReplayByFile("G", kNode, 0, "2024-03-01 10:06:59", "2024-03-01 10:30:00", 0, 1, 1), 0);
    const Lines started = Notes();
    ASSERT_FALSE(started.empty());
    EXPECT_NE(std::find(started.begin(), started.end(),
                        "ReplayByFile|0|nIndex=1|szFildID=|szNodeID=" + std::string(kNode)),
              started.end());
    set->CloseAllReplayVideo();
    EXPECT_FALSE(set->SyncMode());
}

// The first-frame and local-progress callbacks run on the client SDK's threads: they only write
// the display state and post, and the window answers on the GUI thread.
TEST_F(PlaybackWindow, PlayerThreadsPostTheFirstFrameAndTheLocalProgress) {
    MakeSet();
    ASSERT_EQ(StartFile(1, "A"), 0);
    ASSERT_EQ(StartFile(2, "B"), 0);
    ASSERT_EQ(set->ReplayLocalRecord("/tmp/x/clip.avi", 3), 0);
    ZVGui_PumpMessages();
    texts->Take();
    set->SetFocusIndex(1, 0);
    const auto frame = vmsfake::CallsOf("SetImageFrameNotify");
    ASSERT_GE(frame.size(), 2u);
    auto notify = reinterpret_cast<ImageFrameNotifyCallback>(const_cast<void*>(frame[1].pointers[1]));
    void* paneTwo = const_cast<void*>(frame[1].pointers[2]);
    EXPECT_TRUE(vmsfake::CallsOf("SetPlayLoacalProgress").empty()) << "the module registers once for all";
    HWND three = Pane(3)->PlayHandle();
    std::thread a([&] { notify(0, paneTwo); });
    std::thread b([&] {
        for (int p = 10; p <= 40; p += 10) EXPECT_TRUE(set->OnLocalPlayProgress(three, p));
        EXPECT_FALSE(set->OnLocalPlayProgress(reinterpret_cast<HWND>(0x1234), 70));  // no pane: nothing
    });
    a.join();
    b.join();
    ASSERT_TRUE(Pump([&] { return Pane(3)->Slider()->GetPos() == 40 && Pane(2)->DispStatus() == 2; }));
    // The frame is reported for the pane that produced it, whichever pane has the focus.
    EXPECT_EQ(Notes(), (Lines{"FirstImageFrame|0|dispStatus=5|nIndex=2|szNodeId=" + std::string(kNode)}));
}

TEST_F(PlaybackWindow, PaneDescriptionsAndIndexRules) {
    MakeSet(4, 8);
    ASSERT_EQ(StartFile(2, "F\"2", 2), 0);
    set->SetWndAttribute(R"({"nIndex":2,"k":"v"})");
    char* out = nullptr;
    ASSERT_EQ(set->GetReplayDispWndInfo(2, &out), 0);
    ASSERT_NE(out, nullptr);
    const std::string text(out);
    free(out);
    const zvtest::ProcessResult r = zvtest::RunProcess(
        {ZV_PYTHON, "-c",
         "import json,sys; m=json.loads(sys.stdin.read()); d=m['data'];"
         "print(m['action'], 'ocxID' in m, len(d), d['nReplayType'], d['nRecordType'], d['szFileID'],"
         " d['isRationPlay'], d['szWndAttribute'])"},
        text);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "GetReplayWndInfoByIndex False 14 1 1000 F\"2 False {\"nIndex\":2,\"k\":\"v\"}\n");
    EXPECT_EQ(set->GetReplayDispWndInfo(9, &out), MD_BAD_REPLAY_INDEX);
    EXPECT_EQ(set->GetSelDispInfo(9), MD_BAD_REPLAY_INDEX);
    EXPECT_EQ(set->SetWndAttribute(R"({"nIndex":9})"), -1);
    EXPECT_EQ(set->SetWndAttribute("not json"), -1);
    // Idle panes: no stamp, the caller's value stays; capture and ratio do nothing.
    int stamp = 77;
    EXPECT_EQ(set->GetPlayTimeStamp(3, &stamp), 0);
    EXPECT_EQ(stamp, 77);
    EXPECT_EQ(set->CapturePicture(3, nullptr), 0);
    EXPECT_EQ(set->CaptureAll(), 0);
    EXPECT_TRUE(vmsfake::CallsOf("StreamCapture").empty());
    // A stamp of 100 marks the end.
    ASSERT_EQ(StartFile(1, "A"), 0);
    vmsfake::SetValues("GetPlayRecordStamp", {100});
    EXPECT_EQ(set->GetPlayTimeStamp(1, &stamp), 0);
    EXPECT_EQ(stamp, 100);
    EXPECT_EQ(Pane(1)->m_nReplayState, REPLAY_ENDED);
}

TEST_F(PlaybackWindow, PlayProgressIsThePanesPercentage) {
    MakeSet();
    int p = -5;
    EXPECT_EQ(set->GetPlayProgress(1, &p), 0);
    EXPECT_EQ(p, -5);
    ASSERT_EQ(StartFile(1, "A"), 0);
    vmsfake::SetValues("GetPlayRecordStamp", {ConvertStrToTime(kBegin) + 150});
    EXPECT_EQ(set->GetPlayProgress(1, &p), 0);
    EXPECT_EQ(p, 25);
    EXPECT_EQ(set->GetPlayProgress(17, &p), MD_BAD_REPLAY_INDEX);
    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    EXPECT_EQ(set->GetPlayProgress(1, &p), VMS_LOGIN_NOT_FOUND);
}

}  // namespace
