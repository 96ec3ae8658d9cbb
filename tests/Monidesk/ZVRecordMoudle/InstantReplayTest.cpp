// The instant replay window against the client SDK's test double: the buffer's start and its
// answers, the callback's arithmetic and posts (also from another thread while the window closes),
// the tool bar's commands, seeks and progress, captures and saves with their names and messages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "LiveTestSupport.h"
#include "RecordTestSupport.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVGuiDriver.h"
#include "ZVRecordMoudle/InstantReplayDlg.h"
#include "ZVRecordMoudle/RecordCtrlToolDlg.h"
#include "ZVRecordMoudle/RecordWndMessages.h"

namespace {

using namespace ZV_Record_Moudle;
using Lines = std::vector<std::string>;
using livetest::ModalTexts;

const HWND kLive = reinterpret_cast<HWND>(0x7001);

// Operation, control and parameter of the operator's calls.
std::vector<std::vector<long long>> Ops() {
    std::vector<std::vector<long long>> out;
    for (const vmsfake::Call& c : vmsfake::CallsOf("InstantReplayOperator")) out.push_back(c.ints);
    return out;
}

TEST(InstantReplayMath, RateLengthSecondAndEnd) {
    struct Case {
        int rate, current, total, length, second;
        bool end;
    } cases[] = {
        {0, 250, 500, 20, 10, false},
        {-3, 500, 500, 20, 20, true},
        {10, 50, 300, 30, 5, false},
    };
    for (const Case& c : cases) {
        const ReplayProgress p = ReplayProgressOf(c.rate, c.current, c.total);
        EXPECT_EQ(p.length, c.length);
        EXPECT_EQ(p.second, c.second);
        EXPECT_EQ(p.atEnd, c.end);
    }
    EXPECT_EQ(ReplaySecondText(75), L"01:15");
    EXPECT_EQ(ReplaySecondText(3675), L"01:15");
}

class InstantReplay : public recordtest::RecordTest {
protected:
    void SetUp() override {
        RecordTest::SetUp();
        dlg = std::make_unique<CInstantReplayDlg>();
        ASSERT_TRUE(dlg->CreateReplayWindow());
        dlg->MoveWindow(0, 0, 540, 428, TRUE);
    }
    void TearDown() override {
        dlg.reset();
        ZVGui_SetModalScript(nullptr, nullptr);
        RecordTest::TearDown();
    }
    // Initialised and playing, the tool bar's range set by a first progress of 10 s of 20.
    void Playing() {
        ASSERT_EQ(dlg->InitReplay(20, recordtest::kNode, "ocx-1", kLive), 0);
        ASSERT_EQ(dlg->PlayReplay(), 0);
        CInstantReplayDlg::InstantReplayCallBack(1, 0, 250, 500, dlg.get());
        ZVGui_PumpMessages();
        vmsfake::Reset();
        ZVGui_ClearModalLog();
    }
    std::unique_ptr<CInstantReplayDlg> dlg;
};

TEST_F(InstantReplay, InitOnceThenPlayIntoTheSurface) {
    vmsfake::QueueResult("InitInstantReplay", VMS_CONNECT_FAILED);
    EXPECT_EQ(dlg->InitReplay(30, recordtest::kNode, "ocx-1", kLive), VMS_CONNECT_FAILED);
    EXPECT_FALSE(dlg->m_bInitialised);
    EXPECT_EQ(dlg->InitReplay(30, recordtest::kNode, "ocx-1", kLive), 0);
    EXPECT_EQ(dlg->InitReplay(30, recordtest::kNode, "ocx-1", kLive), 1);
    const auto inits = vmsfake::CallsOf("InitInstantReplay");
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[1].pointers[0], kLive);
    EXPECT_EQ(inits[1].ints, (std::vector<long long>{30}));
    EXPECT_EQ(inits[1].pointers[2], dlg.get());
    EXPECT_EQ(dlg->PlayReplay(), 0);
    EXPECT_TRUE(dlg->IsReplaying());
    const auto play = vmsfake::CallsOf("InstantReplayOperator");
    ASSERT_EQ(play.size(), 1u);
    EXPECT_EQ(play[0].ints, (std::vector<long long>{REPLAY_OP_PLAY, 1, 0}));
    EXPECT_EQ(play[0].pointers[1], dlg->Surface()->m_hWnd);
    // The surface above, the tool bar in the bottom 50 pixels.
    CRect client, bar, surface;
    dlg->GetClientRect(&client);
    dlg->ToolBar()->GetWindowRect(&bar);
    dlg->Surface()->GetWindowRect(&surface);
    EXPECT_EQ(bar.Height(), kReplayToolBarHeight);
    EXPECT_EQ(bar.Width(), client.Width());
    EXPECT_EQ(surface.Height(), client.Height() - kReplayToolBarHeight);
    // UnInit stops and ends the buffer.
    dlg->UnInitReplay();
    EXPECT_FALSE(dlg->IsReplaying());
    EXPECT_EQ(vmsfake::CallsOf("UnInitInstantReplay").size(), 1u);
    EXPECT_EQ(Ops().back(), (std::vector<long long>{REPLAY_OP_CTRL, 2, 0}));
}

TEST_F(InstantReplay, ProgressSetsTheRangeAndTheEndPauses) {
    ASSERT_EQ(dlg->InitReplay(20, recordtest::kNode, "ocx-1", kLive), 0);
    ASSERT_EQ(dlg->PlayReplay(), 0);
    CRecordCtrlToolDlg* bar = dlg->ToolBar();
    CInstantReplayDlg::InstantReplayCallBack(1, 0, 250, 500, dlg.get());
    ZVGui_PumpMessages();
    EXPECT_EQ(dlg->Length(), 20);
    EXPECT_EQ(bar->m_nEnd, 20u);
    EXPECT_EQ(bar->Text(IDC_RCT_END), L"00:20");
    EXPECT_EQ(bar->Text(IDC_RCT_START), L"00:10");
    EXPECT_EQ(bar->Slider()->GetPos(), 50);
    // The end of the buffer: pause, and the play button offers "播放".
    vmsfake::Reset();
    CInstantReplayDlg::InstantReplayCallBack(1, 25, 500, 500, dlg.get());
    ZVGui_PumpMessages();
    EXPECT_EQ(Ops(), (std::vector<std::vector<long long>>{{REPLAY_OP_CTRL, 4, 0}}));
    EXPECT_TRUE(bar->m_bPaused);
    EXPECT_EQ(bar->Slider()->GetPos(), 100);
}

TEST_F(InstantReplay, ToolBarCommandsSeekAndHoldTheSliderUntilTheSeekArrives) {
    Playing();
    CRecordCtrlToolDlg* bar = dlg->ToolBar();
    const struct {
        UINT button;
        int control;
    } buttons[] = {{IDC_RCT_PLAY, 4}, {IDC_RCT_PLAY, 1}, {IDC_RCT_STEP, 32}, {IDC_RCT_STEP_BACK, 64}};
    for (const auto& b : buttons) {
        bar->OnButton(b.button);
        ZVGui_PumpMessages();
        EXPECT_EQ(Ops().back(), (std::vector<long long>{REPLAY_OP_CTRL, b.control, 0})) << b.button;
    }
    EXPECT_TRUE(bar->m_bPaused);
    // Released at 50 % of 20 s: second 10, playing again.
    bar->Slider()->SetPos(50);
    bar->SendMessage(WM_ZV_SLIDER_DRAGGING, IDC_RCT_SLIDER, 50);
    EXPECT_TRUE(bar->m_bDragging);
    bar->SendMessage(WM_ZV_SLIDER_RELEASED, IDC_RCT_SLIDER, 50);
    ZVGui_PumpMessages();
    EXPECT_EQ(Ops().back(), (std::vector<long long>{REPLAY_OP_CTRL, 512, 10}));
    EXPECT_FALSE(bar->m_bPaused);
    EXPECT_TRUE(bar->m_bSeekPending);
    // A late progress below the target leaves the slider; the target clears the pending seek.
    CInstantReplayDlg::InstantReplayCallBack(1, 25, 100, 500, dlg.get());
    ZVGui_PumpMessages();
    EXPECT_EQ(bar->Slider()->GetPos(), 50);
    CInstantReplayDlg::InstantReplayCallBack(1, 25, 275, 500, dlg.get());
    ZVGui_PumpMessages();
    EXPECT_EQ(bar->Slider()->GetPos(), 55);
    EXPECT_FALSE(bar->m_bSeekPending);
}

TEST_F(InstantReplay, CaptureAndSaveNamesAndTheirMessages) {
    livetest::LoadTree();
    const SYSTEMTIME t{2024, 3, 2, 5, 7, 8, 9, 0};
    ZVWin32_SetManualClock(TRUE, 5000000, &t);
    ASSERT_EQ(dlg->InitReplay(20, "1_3_200_1_101", "ocx-1", kLive), 0);
    ASSERT_EQ(dlg->PlayReplay(), 0);
    ZVGui_ClearModalLog();
    const std::string shots = CZVConfigFile::GetInstance()->GetCaptureSavePath();
    const std::string clips = CZVConfigFile::GetInstance()->GetSavePath();
    dlg->SendMessage(WM_ZV_CAPTURE_REQ, 0, 0);
    auto calls = vmsfake::CallsOf("InstantReplayOperator");
    EXPECT_EQ(calls.back().ints, (std::vector<long long>{REPLAY_OP_CAPTURE, 1, 0}));
    EXPECT_EQ(calls.back().texts.at(0).value_or(""), shots + "/1_3_200_1_101_2024-3-5_7-8-9_Cam.jpg");
    vmsfake::QueueResult("InstantReplayOperator", 1);
    dlg->SendMessage(WM_ZV_CAPTURE_REQ, 0, 0);
    // Save: running until its result; a second request meanwhile is turned away.
    dlg->SendMessage(WM_ZV_SAVE_REQ, 0, 0);
    calls = vmsfake::CallsOf("InstantReplayOperator");
    EXPECT_EQ(calls.back().ints, (std::vector<long long>{REPLAY_OP_SAVE, 1, 0}));
    EXPECT_EQ(calls.back().texts.at(0).value_or(""), clips + "/1_3_200_1_101_2024-3-5_7-8-9_Cam.qrf");
    EXPECT_TRUE(dlg->m_bSaving);
    const size_t before = calls.size();
    dlg->SendMessage(WM_ZV_SAVE_REQ, 0, 0);
    EXPECT_EQ(vmsfake::CallsOf("InstantReplayOperator").size(), before);
    CInstantReplayDlg::InstantReplayCallBack(4, 0, 0, 0, dlg.get());
    ZVGui_PumpMessages();
    EXPECT_FALSE(dlg->m_bSaving);
    vmsfake::QueueResult("InstantReplayOperator", 1);
    dlg->SendMessage(WM_ZV_SAVE_REQ, 0, 0);
    EXPECT_FALSE(dlg->m_bSaving);
    EXPECT_EQ(ModalTexts(), (Lines{"提示|保存抓图成功", "提示|保存抓图失败", "提示|正在保存录像,稍后再试",
                                   "提示|保存本地录像完成", "提示|保存本地录像失败"}));
}

TEST_F(InstantReplay, ClosingAsksAndOnOkStops) {
    Playing();
    dlg->ShowWindow(SW_SHOW);
    dlg->SendMessage(WM_ZV_SAVE_REQ, 0, 0);
    ASSERT_TRUE(dlg->m_bSaving);
    // Cancel: nothing changes.
    ZVGui_SetModalScript([](const ZVGuiModalInfo*, void*) { return static_cast<int>(IDCANCEL); }, nullptr);
    dlg->SendMessage(WM_COMMAND, IDCANCEL, 0);
    ZVGui_PumpMessages();
    EXPECT_TRUE(dlg->IsWindowVisible());
    EXPECT_TRUE(dlg->m_bSaving);
    ZVGui_SetModalScript(nullptr, nullptr);
    dlg->SendMessage(WM_COMMAND, IDCANCEL, 0);
    ZVGui_PumpMessages();
    EXPECT_FALSE(dlg->IsWindowVisible());
    EXPECT_FALSE(dlg->m_bSaving);
    EXPECT_FALSE(dlg->IsReplaying());
    EXPECT_EQ(Ops().back(), (std::vector<long long>{REPLAY_OP_CTRL, 2, 0}));
    // Not saving: the plain question.
    dlg->ShowWindow(SW_SHOW);
    dlg->SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(ModalTexts(),
              (Lines{"提示|正在保存录像,确定退出?", "提示|正在保存录像,确定退出?", "提示|确定退出?"}));
}

// The SDK's thread reports progress and saves while the GUI thread works the window and finally
// closes it during a save; under the thread checker nothing may race.
TEST_F(InstantReplay, CallbacksFromAnotherThreadWhileTheWindowClosesDuringASave) {
    Playing();
    dlg->SendMessage(WM_ZV_SAVE_REQ, 0, 0);
    std::atomic<bool> run{true};
    std::thread sdk([&] {
        for (int i = 0; run.load(); i = (i + 25) % 500) {
            CInstantReplayDlg::InstantReplayCallBack(1, 25, i, 500, dlg.get());
            if (i == 250) CInstantReplayDlg::InstantReplayCallBack(4, 1, 0, 0, dlg.get());
            // Far faster than a player's frames, yet not so fast that the posts outrun the GUI
            // thread's pumping (a pump returns only once the queue is empty).
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int k = 0; k < 200; ++k) {
        ZVGui_PumpMessages();
        if (k == 100) dlg->SendMessage(WM_COMMAND, IDCANCEL, 0);
        EXPECT_EQ(dlg->Length(), 20);
    }
    dlg->UnInitReplay();
    run = false;
    sdk.join();
    ZVGui_PumpMessages();
    EXPECT_FALSE(dlg->m_bInitialised);
}

}  // namespace
