// The wall windows' record bar against the client SDK's test double: the start on the wall with
// its request record, the progress on the manual clock, the end of a recording, seeking, the play
// controls with the speed ladder, refusals, and the stop when the window goes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "MatrixWndSupport.h"
#include "MonideskTestUtil.h"
#include "VmsclientFake.h"
#include "ZVGuiDriver.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixRecordTool.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixStatic.h"
#include "common_ui/ShareFunc.h"
#include "common_ui/WndMessages.h"

using namespace wndtest;

namespace {

constexpr char kNode[] = "1_3_200_1_101";
constexpr char kBegin[] = "2024-03-01 10:00:00";
constexpr char kEnd[] = "2024-03-01 10:01:40";  // 100 s later
constexpr char kUrl[] = "rtsp://127.0.0.1:7554/vod/rec-7";

MatrixStreamCtrlInfo WallRecord(const vmsfake::Call& call) {
    MatrixStreamCtrlInfo info{};
    EXPECT_EQ(call.record.size(), sizeof info);
    std::memcpy(&info, call.record.data(), std::min(call.record.size(), sizeof info));
    return info;
}

// Pumps until the wall command was sent n times in all (a stop goes from a thread of its own).
bool WallAsked(size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(mdtest::kBoundMs);
    while (vmsfake::CallsOf("ReqStreamToMatrix_V4").size() < n && std::chrono::steady_clock::now() < until) {
        ZVGui_PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return vmsfake::CallsOf("ReqStreamToMatrix_V4").size() == n;
}

}  // namespace

class WallRecordBar : public WallWndTest {
protected:
    // Window 2 of a 4-window screen starts recording 7 of kNode.
    CMatrixRecordTool* Start(const char* begin = kBegin, const char* end = kEnd) {
        if (!wall) MakeWall(SplitXml({{1, 1, 4, 0, 0, 100, 100}}), 802, 602);
        vmsfake::SetUrl(kUrl);
        wnd = Wnd(1, 2);
        bar = wnd->GetRecordTool();
        EXPECT_NE(bar, nullptr);
        if (!bar) return nullptr;
        EXPECT_EQ(wnd->PlayRecord(6, 0, kNode, "rec-7", begin, end, 1), 0);
        ZVGui_PumpMessages();
        return bar;
    }
    std::vector<long long> Ctrl() {
        const auto calls = vmsfake::CallsOf("PlayRecordCtrl");
        return calls.empty() ? std::vector<long long>{} : calls.back().ints;
    }
    CMatrixVidoWnd* wnd = nullptr;
    CMatrixRecordTool* bar = nullptr;
};

TEST_F(WallRecordBar, PlaysLocallyPutsTheUrlOnTheWallAndEndsAt100) {
    ASSERT_TRUE(Start());
    const auto names = vmsfake::CallNames();
    const std::vector<std::string> want = {"GetRecordURLByBMS", "PlayRecord", "ReqStreamToMatrix_V4"};
    EXPECT_TRUE(std::search(names.begin(), names.end(), want.begin(), want.end()) != names.end());
    const auto requests = vmsfake::CallsOf("ReqStreamToMatrix_V4");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].ints, (std::vector<long long>{1, 3, 200, 1, 101}));
    const MatrixStreamCtrlInfo open = WallRecord(requests[0]);
    EXPECT_EQ(open.iOperType, 1);
    EXPECT_EQ(open.SysID, 6);
    EXPECT_EQ(open.streamtype, 1);
    EXPECT_STREQ(open.url, kUrl);
    EXPECT_EQ(open.videotype, 1);
    EXPECT_EQ(open.opentype, 2);
    EXPECT_EQ(open.videoopertype, 1);
    EXPECT_EQ(open.screenid, 1);
    EXPECT_EQ(open.wndid, 2);
    EXPECT_STREQ(bar->GetPlayUrl(), kUrl);
    // The window: a recording confirmed, selected, with its bar under the pane.
    EXPECT_EQ(wnd->GetKind(), kMatrixKindRecord);
    EXPECT_EQ(wnd->GetState(), MATRIX_WND_ON_WALL);
    EXPECT_EQ(wnd->GetFileId(), "rec-7");
    EXPECT_EQ(wall->m_nSelScreen, 1);
    EXPECT_EQ(wall->m_nSelWnd, 2);
    EXPECT_EQ(wall->notes.back(), "event 156 0 1 2 " + std::string(kNode));
    EXPECT_TRUE(::IsWindowVisible(bar->m_hWnd));
    RECT client{}, barAt{}, paneAt{};
    ::GetClientRect(wnd->m_hWnd, &client);
    ::GetWindowRect(bar->m_hWnd, &barAt);
    ::GetWindowRect(wnd->GetPlayHwnd(), &paneAt);
    EXPECT_EQ(barAt.bottom - barAt.top, 10);
    EXPECT_EQ(paneAt.bottom - paneAt.top, client.bottom - 10);
    EXPECT_EQ(paneAt.bottom, barAt.top);
    EXPECT_EQ(bar->GetPlayState(), 5);
    EXPECT_EQ(bar->GetPlaySpeed(), 1);

    // Progress every 100 ms: 30 s into 100 s; a failed query stops following but not playing.
    const int begin = ConvertStrToTime(kBegin);
    vmsfake::SetValues("GetPlayRecordStamp", {begin + 30});
    ZVWin32_AdvanceClock(100);
    ZVGui_PumpMessages();
    EXPECT_EQ(bar->Slider().GetPos(), 30);
    vmsfake::QueueResult("GetPlayRecordStamp", 10006);
    vmsfake::SetValues("GetPlayRecordStamp", {begin + 60});
    ZVWin32_AdvanceClock(100);
    ZVGui_PumpMessages();
    ZVWin32_AdvanceClock(100);
    ZVGui_PumpMessages();
    EXPECT_EQ(bar->Slider().GetPos(), 30);
    EXPECT_EQ(vmsfake::CallsOf("GetPlayRecordStamp").size(), 2u) << "the timer stopped";
    EXPECT_TRUE(bar->IsPlaying());

    // The last picture's time reaching the end time ends the recording as stamp 100 does.
    const size_t started = vmsfake::CallsOf("ReqStreamToMatrix_V4").size();
    ASSERT_EQ(wnd->StopRecord(0), 0);
    ASSERT_TRUE(WallAsked(started + 1));
    vmsfake::Reset();
    ASSERT_TRUE(Start());
    vmsfake::SetValues("GetPlayRecordStamp", {ConvertStrToTime(kEnd)});
    ZVWin32_AdvanceClock(100);
    ZVGui_PumpMessages();
    EXPECT_FALSE(bar->IsPlaying());
    EXPECT_TRUE(WallAsked(2));

    // Stamp 100: the end; the recording comes off the wall.
    vmsfake::Reset();
    ASSERT_TRUE(Start());
    vmsfake::SetValues("GetPlayRecordStamp", {100});
    ZVWin32_AdvanceClock(100);
    ZVGui_PumpMessages();
    EXPECT_FALSE(bar->IsPlaying());
    EXPECT_EQ(Ctrl(), (std::vector<long long>{2, 0, 0}));
    ASSERT_TRUE(WallAsked(2));
    const auto closes = vmsfake::CallsOf("ReqStreamToMatrix_V4");
    const MatrixStreamCtrlInfo close = WallRecord(closes[1]);
    EXPECT_EQ(close.iOperType, 0);
    EXPECT_EQ(close.vmscloseall, 0);
    EXPECT_EQ(close.screenid, 1);
    EXPECT_EQ(close.wndid, 2);
    EXPECT_EQ(wnd->GetState(), MATRIX_WND_NONE);
    EXPECT_EQ(wnd->GetKind(), kMatrixKindNone);
    EXPECT_FALSE(::IsWindowVisible(bar->m_hWnd));
    EXPECT_EQ(wall->notes.back(), "event 157 0 1 2 " + std::string(kNode));
    EXPECT_EQ(bar->GetPlayState(), 5) << "state and speed stay after a stop";
}

TEST_F(WallRecordBar, EqualTimesShow99AndADroppedThumbSeeksInTheRecording) {
    ASSERT_TRUE(Start(kBegin, kBegin));
    const int begin = ConvertStrToTime(kBegin);
    vmsfake::SetValues("GetPlayRecordStamp", {begin + 3});
    ZVWin32_AdvanceClock(100);
    ZVGui_PumpMessages();
    EXPECT_EQ(bar->Slider().GetPos(), 99);
    ASSERT_EQ(wnd->StopRecord(1), 0);
    EXPECT_EQ(vmsfake::CallsOf("ReqStreamToMatrix_V4").size(), 1u) << "a local stop asks nothing of the wall";
    ZVGui_PumpMessages();

    ASSERT_TRUE(Start());
    vmsfake::SetValues("GetPlayRecordStamp", {begin});
    // The user presses the middle of the track bar and lets go.
    RECT r{};
    ::GetWindowRect(bar->Slider().m_hWnd, &r);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, x, y);
    ZVGui_PumpMessages();
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, x, y);
    ZVGui_PumpMessages();
    const int p = bar->Slider().GetPos();
    EXPECT_NEAR(p, 50, 3);
    EXPECT_EQ(Ctrl(), (std::vector<long long>{512, 0, begin + 100 * p / 100}));
    // A release without a move seeks nothing.
    const size_t seeks = vmsfake::CallsOf("PlayRecordCtrl").size();
    NMHDR hdr{bar->Slider().m_hWnd, IDC_MATRIX_RECORD_SLIDER, static_cast<UINT>(NM_RELEASEDCAPTURE)};
    bar->SendMessage(WM_NOTIFY, IDC_MATRIX_RECORD_SLIDER, reinterpret_cast<LPARAM>(&hdr));
    EXPECT_EQ(vmsfake::CallsOf("PlayRecordCtrl").size(), seeks);
}

TEST_F(WallRecordBar, ControlsMapToPlayerCodesAndFollowTheSpeedLadder) {
    ASSERT_TRUE(Start());
    struct Step {
        int control;
        long long code;
        int speed, state;
    } steps[] = {
        {2, 8, 2, 6},    {2, 8, 4, 6},     {2, 8, 8, 6},     {2, 8, 16, 6},  {2, 8, 16, 6},  // fast, 16 stays
        {3, 128, 8, 6},  {3, 128, 4, 6},   {3, 128, 2, 6},   {3, 128, 1, 5}, {3, 128, -2, 7}, {3, 128, -4, 7},
        {3, 128, -8, 7}, {3, 128, -16, 7}, {3, 128, -16, 7},                // slow, -16 stays
        {2, 8, -8, 7},   {2, 8, -4, 7},    {2, 8, -2, 7},    {2, 8, 1, 5},  // back to normal
        {0, 1, 1, 3},    {0, 1, 1, 5},                                      // play toggles
        {1, 4, 1, 3},    {4, 32, 1, 8},    {0, 1, 1, 5},     {10, 64, 1, 9}, {0, 1, 1, 5},    {7, 512, 1, 5},
        {8, 512, 1, 5},  {6, 6, 1, 5},  // others unchanged
    };
    for (const Step& s : steps) {
        ASSERT_EQ(wnd->RecordPlayCtrl(s.control), 0) << s.control;
        EXPECT_EQ(Ctrl(), (std::vector<long long>{s.code, 0, 0})) << s.control;
        EXPECT_EQ(wnd->GetRecordSpeed(), s.speed) << s.control;
        EXPECT_EQ(wnd->GetRecordStatus(), s.state) << s.control;
    }
    // A refused control returns the player's error and changes nothing.
    vmsfake::QueueResult("PlayRecordCtrl", 10006);
    EXPECT_EQ(wnd->RecordPlayCtrl(2), 10006);
    EXPECT_EQ(wnd->GetRecordSpeed(), 1);
    EXPECT_EQ(wnd->GetRecordStatus(), 5);
    // Control 9 stops, on the wall too; then nothing plays.
    EXPECT_EQ(wnd->RecordPlayCtrl(9), 0);
    EXPECT_TRUE(WallAsked(2));
    mdtest::TraceCapture trace;
    const size_t calls = vmsfake::Calls().size();
    EXPECT_EQ(wnd->RecordPlayCtrl(1), 1);
    EXPECT_EQ(vmsfake::Calls().size(), calls);
    EXPECT_TRUE(trace.Has(mdtest::Gbk("未播放录像,控制失败")));
}

TEST_F(WallRecordBar, FailedStartsLeaveNoPlayback) {
    MakeWall(SplitXml({{1, 1, 4, 0, 0, 100, 100}}), 802, 602);
    // The wall refuses the URL: what plays locally is stopped.
    vmsfake::QueueResult("ReqStreamToMatrix_V4", 10006);
    wnd = Wnd(1, 2);
    bar = wnd->GetRecordTool();
    EXPECT_EQ(wnd->PlayRecord(6, 0, kNode, "rec-7", kBegin, kEnd, 1), 1);
    ZVGui_PumpMessages();
    EXPECT_EQ(vmsfake::CallsOf("PlayRecord").size(), 1u);
    EXPECT_EQ(Ctrl(), (std::vector<long long>{2, 0, 0})) << "the local playback stopped";
    EXPECT_FALSE(bar->IsPlaying());
    EXPECT_EQ(wnd->GetState(), MATRIX_WND_NONE);
    EXPECT_EQ(wall->notes.back(), "event 156 10006 1 2 ");
    EXPECT_EQ(wnd->RecordPlayCtrl(0), 1);
    // The platform has no URL: the wall is not asked.
    vmsfake::Reset();
    vmsfake::QueueResult("GetRecordURLByBMS", 10009);
    EXPECT_EQ(wnd->PlayRecord(6, 0, kNode, "rec-7", kBegin, kEnd, 1), 1);
    ZVGui_PumpMessages();
    EXPECT_TRUE(vmsfake::CallsOf("ReqStreamToMatrix_V4").empty());
    EXPECT_EQ(wall->notes.back(), "event 156 10009 1 2 ");
}

TEST_F(WallRecordBar, AWindowThatGoesStopsItsRecordingOnTheWall) {
    ASSERT_TRUE(Start());
    vmsfake::Reset();
    DropWall();
    EXPECT_EQ(Ctrl(), (std::vector<long long>{2, 0, 0}));
    ASSERT_TRUE(WallAsked(1));
    EXPECT_EQ(WallRecord(vmsfake::CallsOf("ReqStreamToMatrix_V4")[0]).iOperType, 0);
}
