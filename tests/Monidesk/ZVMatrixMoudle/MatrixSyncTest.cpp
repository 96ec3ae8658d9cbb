// The wall main dialog following the others: the platform's screen-control pushes checked and
// applied (streams on the workers of their screens, splits, keyboard commands and splices on the
// GUI thread), keyboard commands with the mode rules and the recording query, the split-scene
// notice, and the slave walls' requests with the replay of the wall.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Joylink/ZVKB_SDK.h"
#include "MatrixMainFixture.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainSync.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixRecordTool.h"
#include "ZVWin32Base.h"

using namespace mainwall;
using ZV_Matrix_Moudle::KeyBoardPTZSpeed;
using ZV_Matrix_Moudle::KeyBoardQueryTimes;
using ZV_Matrix_Moudle::MatrixPush;
using ZV_Matrix_Moudle::ReadMatrixPush;
using ZV_Matrix_Moudle::SpliteScreenParam;

namespace {

MatrixScreenCtrlInfo Stream(int kind, int screen, int wnd, int device, int channel, int reserved = 0,
                            int videoOper = 1) {
    MatrixScreenCtrlInfo s{};
    s.iOperType = kind;
    s.SysID = 6;
    s.vmsplatformid = 1;
    s.devid = device;
    s.chnid = channel;
    s.reserved = reserved;
    s.videoopertype = videoOper;
    s.screenid = screen;
    s.wndid = wnd;
    return s;
}

TEST(MatrixSyncPure, KeyboardSpeedAndQueryHour) {
    const std::pair<int, int> speeds[] = {{0, 1}, {100, 10}, {55, 6}, {99, 10}, {9, 1}, {10, 2}, {1, 1}};
    for (auto [value, speed] : speeds) EXPECT_EQ(KeyBoardPTZSpeed(value), speed) << value;

    // The hour before a month's first half hour, without leading zeros.
    SYSTEMTIME now{2026, 3, 0, 1, 0, 30, 5, 0};
    char begin[128], end[128];
    KeyBoardQueryTimes(now, begin, end);
    EXPECT_STREQ(begin, "2026_2_28 23:30:5");
    EXPECT_STREQ(end, "2026_3_1 0:30:5");
}

TEST(MatrixSyncPure, PushesAreCheckedAgainstTheirSizeAndTheWall) {
    const MatrixScreenCtrlInfo open = Stream(1, 2, 1, 5, 2);
    MatrixSplitScreenInfo split{2, 4, 0};
    MatrixSplitScreenInfo badCount{2, 3, 0};
    MatrixSplitScreenInfo badScreen{4, 4, 0};
    MatrixCommandInfo command{};
    command.ncommandid = KB_CMD_PTZ_UP;
    memset(command.uuid, 'x', sizeof command.uuid);  // no terminator: cut at the field's end
    int32_t hidden[] = {1, 2};
    int32_t outside[] = {1, 3};
    MatrixSpliceInfo splice{0, 2, 0, 2, hidden};
    MatrixSpliceInfo spliceOutside{0, 2, 0, 2, outside};
    MatrixSpliceInfo spliceTooMany{0, 2, 0, 3, hidden};
    MatrixSpliceInfo spliceNoArray{0, 2, 0, 1, nullptr};
    MatrixSpliceInfo spliceBadShow{0, 2, 3, 0, nullptr};
    auto syn = [](int kind, const auto& record, int shorter = 0) {
        return MatrixSynInfo{kind, int32_t(sizeof record) - shorter,
                             const_cast<void*>(static_cast<const void*>(&record))};
    };
    struct Row {
        const char* name;
        int kind;
        MatrixSynInfo info;
        int screenId, result;
    } rows[] = {
        {"open", 1, syn(1, open), 2, MD_OK},
        {"close", 0, syn(0, open), 2, MD_OK},
        {"screen 0", 1, syn(1, open), 0, MD_MATRIX_BAD_PUSH},
        {"screen beyond the wall", 1, syn(1, open), 4, MD_MATRIX_BAD_PUSH},
        {"screen 37", 0, syn(0, open), 37, MD_MATRIX_BAD_PUSH},
        {"short stream", 1, syn(1, open, 1), 2, MD_MATRIX_BAD_PUSH},
        {"no data", 1, MatrixSynInfo{1, 572, nullptr}, 2, MD_MATRIX_EMPTY_PUSH},
        {"split", 2, syn(2, split), 0, MD_OK},
        {"split into 3", 2, syn(2, badCount), 0, MD_MATRIX_BAD_PUSH},
        {"split beyond the wall", 2, syn(2, badScreen), 0, MD_MATRIX_BAD_PUSH},
        {"keyboard", 3, syn(3, command), 0, MD_OK},
        {"short keyboard", 3, syn(3, command, 4), 0, MD_MATRIX_BAD_PUSH},
        {"splice", 4, syn(4, splice), 0, MD_OK},
        {"hidden screen outside", 4, syn(4, spliceOutside), 0, MD_MATRIX_BAD_PUSH},
        {"more hidden than screens", 4, syn(4, spliceTooMany), 0, MD_MATRIX_BAD_PUSH},
        {"hidden count without list", 4, syn(4, spliceNoArray), 0, MD_MATRIX_BAD_PUSH},
        {"shown screen outside", 4, syn(4, spliceBadShow), 0, MD_MATRIX_BAD_PUSH},
        {"kind 5", 5, syn(5, split), 0, MD_MATRIX_BAD_PUSH},
    };
    for (const Row& r : rows) {
        MatrixPush push;
        EXPECT_EQ(ReadMatrixPush(r.kind, &r.info, r.screenId, 3, push), r.result) << r.name;
    }
    MatrixPush push;
    MatrixSynInfo info = syn(3, command);
    ASSERT_EQ(ReadMatrixPush(3, &info, 0, 3, push), MD_OK);
    EXPECT_EQ(push.command.strNodeId, std::string(128, 'x'));
    info = syn(4, splice);
    ASSERT_EQ(ReadMatrixPush(4, &info, 0, 3, push), MD_OK);
    EXPECT_EQ(push.splice.hidden, (std::vector<int>{1, 2}));
}

// The events to the registry, kept under a lock: the pool's workers raise them too.
struct LockedEvents {
    std::mutex lock;
    std::vector<Ev> list;
    static void Callback(int event, const MatrixWndEventData* data, std::string, int, void* user) {
        auto* self = static_cast<LockedEvents*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->list.push_back(
            Ev{event, data ? data->nScreen : -1, data ? data->nWnd : -1, data ? data->text : ""});
    }
    size_t Size() {
        std::lock_guard<std::mutex> guard(lock);
        return list.size();
    }
    std::vector<Ev> Take() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Ev> out;
        out.swap(list);
        return out;
    }
};

std::vector<std::string> Lines(const std::vector<Ev>& events) {
    std::vector<std::string> out;
    for (const Ev& e : events)
        out.push_back(std::to_string(e.code) + " " + std::to_string(e.screen) + " " + std::to_string(e.wnd) +
                      (e.text.empty() ? "" : " " + e.text));
    return out;
}

// A dialog whose splicing view is a record of the splices it was given.
class SpliceDlg : public CMatrixMainDlg {
public:
    void OnPushedSplice(const SpliteScreenParam& param) override {
        splices.push_back(param);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<SpliteScreenParam> splices;
    std::vector<std::thread::id> threads;
};

class MatrixSyncTest : public MatrixMainTest {
protected:
    void SetUp() override {
        MatrixMainTest::SetUp();
        // A dialog whose splicing view records, set up as the fixture's.
        dlg->DestoryWnd();
        dlg = std::make_unique<SpliceDlg>();
        ASSERT_EQ(dlg->InitMainWnd(host, 3), 0);
        dlg->m_pHostCallBack = &walltest::HostLog::Callback;
        dlg->m_pHostUser = &log;
        dlg->m_pWndEventCallBack = &LockedEvents::Callback;
        dlg->m_pWndEventUser = &wallEvents;
        dlg->m_strOcxId = "ocx-m";
        ZVGui_PumpMessages();
        Table();
        Grant();
        wallEvents.Take();
    }
    SpliceDlg* Splicing() { return static_cast<SpliceDlg*>(dlg.get()); }
    // A recording of kNode put on the window by the host; its record bar.
    CMatrixRecordTool* PlayRecording(int screen, int wnd) {
        vmsfake::SetUrl("rtsp://127.0.0.1/rec-7");
        EXPECT_EQ(dlg->OperRecordReq(0, screen, wnd, "rec-7", kNode, "2024-03-01 10:00:00",
                                     "2024-03-01 10:05:00", 1),
                  0);
        ZVGui_PumpMessages();
        return Wnd(screen, wnd) ? Wnd(screen, wnd)->GetRecordTool() : nullptr;
    }
    // A push as the client SDK's push thread delivers it.
    template <class T>
    void Push(int kind, const T& record, int screenId = 0) {
        MatrixSynInfo info{kind, int32_t(sizeof record), const_cast<T*>(&record)};
        std::thread([&] { dlg->MatrixDataSynNotify(&info, kind, 6, screenId); }).join();
    }
    void Key(int command, int param1, int param2) {
        std::thread([&] {
            CMatrixMainDlg::KeyBoardEventCallBack(1, 0, command, param1, param2, dlg.get());
        }).join();
        ZVGui_PumpMessages();
    }
    // PTZ requests as "action command speed".
    std::vector<std::string> PTZ() {
        std::vector<std::string> out;
        for (const Call& c : vmsfake::CallsOf("PTZControl"))
            out.push_back(std::to_string(c.ints.at(5)) + " " + std::to_string(c.ints.at(6)) + " " +
                          std::to_string(c.ints.at(7)));
        return out;
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const std::string& text : log.Texts()) {
            Json::Value v;
            if (ReadJsonText(text.c_str(), v) && v["action"].asString() == "OcxMessage")
                out.push_back(v["data"]["description"].asString() + " " + v["code"].asString());
        }
        return out;
    }
    LockedEvents wallEvents;
};

TEST_F(MatrixSyncTest, StreamPushesRunInOrderPerScreenAndOnlyLocally) {
    // Screen 1 window 2: open A, close, open B; screen 2: open C on behalf of a type 3 client.
    Push(1, Stream(1, 1, 2, 5, 2), 1);
    Push(0, Stream(0, 1, 2, 0, 0), 1);
    Push(1, Stream(1, 1, 2, 5, 3), 1);
    Push(1, Stream(1, 2, 1, 7, 1, 0, 3), 2);
    // Ignored: screens 0 and 3 (the wall has two), a reserved value, device ids not all positive.
    Push(1, Stream(1, 1, 1, 5, 9), 0);
    Push(1, Stream(1, 3, 1, 5, 9), 3);
    Push(1, Stream(1, 1, 3, 5, 9, 1), 1);
    Push(1, Stream(1, 1, 4, 0, 9), 1);
    ASSERT_TRUE(walltest::Eventually(
        [&] { return dlg->GetWndUUID(1, 2) == "1_#_5_3_101" && dlg->GetWndUUID(2, 1) == "1_#_7_1_101"; }));
    ASSERT_TRUE(walltest::Eventually([&] { return wallEvents.Size() >= 4; }));
    std::vector<std::string> screen1, screen2;
    for (const std::string& line : Lines(wallEvents.Take()))
        (line[2] == '1' ? screen1 : screen2).push_back(line);
    EXPECT_EQ(screen1,
              (std::vector<std::string>{"2 1 2 1_#_5_2_101", "3 1 2 1_#_5_2_101", "2 1 2 1_#_5_3_101"}));
    EXPECT_EQ(screen2, (std::vector<std::string>{"2 2 1 1_#_7_1_101"}));
    EXPECT_EQ(dlg->GetWndStreamKind(2, 1), 3);
    for (auto [s, w] : {std::pair{1, 1}, {1, 3}, {1, 4}})
        EXPECT_EQ(dlg->GetWndOpenState(s, w), MATRIX_WND_NONE);
    // The platform put the streams there: nothing goes back to it.
    EXPECT_TRUE(vmsfake::CallsOf("ReqStreamToMatrix_V4").empty());

    // The push of this client's own request (its node id with the domain) leaves the window as it is.
    ASSERT_EQ(dlg->OperVideoReq(0, "1_4_5_6_101", 1, 3), 0);
    wallEvents.Take();
    Push(1, Stream(1, 1, 3, 5, 6), 1);
    Push(1, Stream(1, 1, 4, 5, 7), 1);  // a marker behind it on the same worker
    ASSERT_TRUE(walltest::Eventually([&] { return wallEvents.Size() >= 1; }));
    EXPECT_EQ(dlg->GetWndUUID(1, 3), "1_4_5_6_101");
    EXPECT_EQ(Lines(wallEvents.Take()), std::vector<std::string>{"2 1 4 1_#_5_7_101"});
}

// Pushes that meet a window showing a recording: its record bar is a window, stopped on the GUI
// thread; no worker waits on that thread, and the open behind the close still shows its stream.
TEST_F(MatrixSyncTest, PushesMeetingARecordingLeaveItsBarToTheGuiThread) {
    CMatrixRecordTool* bar = PlayRecording(1, 2);
    ASSERT_TRUE(bar && bar->IsPlaying());
    std::mutex lock;
    std::vector<std::thread::id> barThreads;
    vmsfake::SetHook("PlayRecordCtrl", [&] {
        std::lock_guard<std::mutex> guard(lock);
        barThreads.push_back(std::this_thread::get_id());
    });
    ZVGuiCounters before{};
    ZVGui_GetCounters(&before);
    log.texts.clear();
    Push(0, Stream(0, 1, 2, 0, 0), 1);
    Push(1, Stream(1, 1, 2, 5, 3), 1);
    ASSERT_TRUE(walltest::Eventually([&] {
        ZVGui_PumpMessages();
        return dlg->GetWndUUID(1, 2) == "1_#_5_3_101";
    }));
    EXPECT_FALSE(bar->IsPlaying());
    EXPECT_EQ(dlg->GetWndStreamKind(1, 2), 0) << "the open came after the recording's stop";
    {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_FALSE(barThreads.empty());
        for (std::thread::id id : barThreads) EXPECT_EQ(id, std::this_thread::get_id());
    }
    ZVGuiCounters after{};
    ZVGui_GetCounters(&after);
    EXPECT_EQ(after.crossThreadSends, before.crossThreadSends) << "no worker waited on the GUI thread";
    ZVGui_PumpMessages();
    EXPECT_EQ(Last("StopRecordToMatrix", log)["data"]["nWndID"].asInt(), 2);
}

// A close push stops the window's client video with no wall lock held: the client SDK may take its
// time, and the GUI thread's changes of the wall do not wait for it.
TEST_F(MatrixSyncTest, AClosePushClosesTheClientVideoOutsideTheScreensLock) {
    ASSERT_EQ(dlg->OperVideoReq(0, kNode, 1, 1), 0);
    std::atomic<int> closes{0}, lockHeld{0};
    std::atomic<bool> writerIn{false};
    std::thread writer;
    vmsfake::SetHook("CloseRealVideo", [&] {
        ++closes;
        writer = std::thread([&] {
            dlg->m_screensLock.WriteLock();
            writerIn = true;
            dlg->m_screensLock.WriteUnlock();
        });
        for (int i = 0; i < 300 && !writerIn; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!writerIn) ++lockHeld;  // the writer gets in once the lock is left
    });
    Push(0, Stream(0, 1, 1, 0, 0), 1);
    ASSERT_TRUE(walltest::Eventually([&] { return dlg->GetWndOpenState(1, 1) == MATRIX_WND_NONE; }));
    EXPECT_EQ(closes.load(), 1);
    EXPECT_EQ(lockHeld.load(), 0);
    if (writer.joinable()) writer.join();
}

// A close push on a recording window while the GUI thread releases the wall: both end.
TEST_F(MatrixSyncTest, AClosePushRacingAReleaseOnARecordingWindowEnds) {
    CMatrixRecordTool* bar = PlayRecording(1, 2);
    ASSERT_TRUE(bar && bar->IsPlaying());
    const std::thread::id gui = std::this_thread::get_id();
    std::atomic<bool> barOnWorker{false}, releasing{false}, released{false};
    // A stop that reaches the record bar on a worker lingers there until the release is under way.
    vmsfake::SetHook("PlayRecordCtrl", [&] {
        if (std::this_thread::get_id() == gui) return;
        barOnWorker = true;
        while (!releasing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    Push(0, Stream(0, 1, 2, 0, 0), 1);
    Push(1, Stream(1, 1, 3, 5, 3), 1);  // behind it on the same worker
    ASSERT_TRUE(walltest::Eventually([&] { return barOnWorker || dlg->GetWndUUID(1, 3) == "1_#_5_3_101"; }));
    std::thread watchdog([&] {
        for (int i = 0; i < 2000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!released) {
            fprintf(stderr, "the release and the push wait on each other\n");
            std::_Exit(1);
        }
    });
    releasing = true;
    dlg->ReleaseMartixCtrl();
    ZVGui_PumpMessages();
    released = true;
    watchdog.join();
    EXPECT_FALSE(barOnWorker) << "the record bar was driven from a worker";
    EXPECT_EQ(dlg->GetScreenCount(), 0);
}

TEST_F(MatrixSyncTest, SplitKeyboardAndSplicePushesRunOnTheGuiThread) {
    Push(2, MatrixSplitScreenInfo{1, 1, 0});
    EXPECT_EQ(dlg->m_screens[0]->GetWndCount(), 4) << "not before the GUI thread runs it";
    ZVGui_PumpMessages();
    EXPECT_EQ(dlg->m_screens[0]->GetWndCount(), 1);
    EXPECT_EQ(Lines(wallEvents.Take()), std::vector<std::string>{"4 1 1"});
    EXPECT_TRUE(vmsfake::CallsOf("MatrixSwitchScreen_V4").empty());

    // A relayed keyboard command names its camera.
    ASSERT_EQ(dlg->OperVideoReq(0, kNode, 1, 1), 0);
    MatrixCommandInfo command{};
    command.ncommandid = KB_CMD_PTZ_LEFT;
    command.nparam = 1;
    command.nwaram = 30;
    strcpy(command.uuid, kOther);
    Push(3, command);
    ZVGui_PumpMessages();
    ASSERT_EQ(vmsfake::CallsOf("PTZControl").size(), 1u);
    EXPECT_EQ(vmsfake::CallsOf("PTZControl")[0].ints.at(3), 3) << "channel 3 of device 5";
    EXPECT_EQ(PTZ(), std::vector<std::string>{"1 11 4"});

    int32_t hidden[] = {1};
    Push(4, MatrixSpliceInfo{0, 1, 0, 1, hidden});
    Push(4, MatrixSpliceInfo{0, 2, 0, 1, hidden});  // screen index 2 is beyond the wall
    EXPECT_TRUE(Splicing()->splices.empty());
    ZVGui_PumpMessages();
    ASSERT_EQ(Splicing()->splices.size(), 1u);
    EXPECT_EQ(Splicing()->threads[0], std::this_thread::get_id());
    EXPECT_EQ(Splicing()->splices[0].hidden, std::vector<int>{1});
}

TEST_F(MatrixSyncTest, KeyboardCommandsFollowTheModeRules) {
    ASSERT_EQ(dlg->OperVideoReq(0, kNode, 1, 1), 0);
    const std::string hint = std::string(ZV_A("请设置为实时视频模式,并选择正在播放的窗口")) + " 0";
    struct Row {
        int command, param1, param2;
        std::vector<std::string> ptz;  // requests this command added
        bool hint;
    } rows[] = {
        {KB_CMD_PTZ_STOP, 1, 0, {}, false},  // nothing runs yet
        {KB_CMD_PTZ_UP, 1, 55, {"1 9 6"}, false},
        {KB_CMD_PTZ_STOP, 1, 0, {"0 9 0"}, false},
        {KB_CMD_ZOOM_TELE, 1, 80, {"1 4 0"}, false},
        {KB_CMD_PTZ_RIGHT, 0, 100, {}, false},  // no keyboard screen yet
        {KB_CMD_SELECT_SCREEN, 0, 1, {}, false},
        {KB_CMD_PTZ_RIGHT, 0, 100, {"1 12 10"}, false},  // Pelco-D: the keyboard's screen
        {KB_CMD_PTZ_LEFT, 2, 50, {}, false},             // window 1 of screen 2 shows nothing
        {KB_CMD_PTZ_LEFT, 3, 50, {}, false},             // no screen 3
        {KB_CMD_SET_MODE, 2, 0, {}, false},
        {KB_CMD_PTZ_UP, 1, 50, {}, true},
        {KB_CMD_SET_MODE, 7, 0, {}, false},  // ignored: still playback
        {KB_CMD_PTZ_DOWN, 1, 50, {}, true},
        {KB_CMD_WALL_PLAYBACK, 7, 0, {}, false},  // no camera number map without keyboards
        {KB_CMD_SET_MODE, 1, 0, {}, false},
        {KB_CMD_PTZ_DOWN, 1, 0, {"1 10 1"}, false},
    };
    size_t sent = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.command) + " " + std::to_string(r.param1) + " " +
                     std::to_string(r.param2));
        log.texts.clear();
        Key(r.command, r.param1, r.param2);
        const std::vector<std::string> all = PTZ();
        EXPECT_EQ(std::vector<std::string>(all.begin() + sent, all.end()), r.ptz);
        sent = all.size();
        EXPECT_EQ(Messages(), r.hint ? std::vector<std::string>{hint} : std::vector<std::string>{});
    }
    EXPECT_EQ(dlg->m_nKBScreen, 1);
    EXPECT_TRUE(vmsfake::CallsOf("RecordFileQuery").empty());

    // The screen stop takes window 1 of the selected screen for -1, the keyboard's for 0.
    ASSERT_EQ(dlg->OperVideoReq(0, kOther, 2, 1), 0);
    dlg->m_nSelScreen = 2;
    Key(KB_CMD_SCREEN_STOP, 0, -1);
    EXPECT_EQ(dlg->GetWndOpenState(2, 1), MATRIX_WND_NONE);
    EXPECT_EQ(dlg->GetWndOpenState(1, 1), MATRIX_WND_REQUESTED);
    Key(KB_CMD_SCREEN_STOP, 0, 0);
    EXPECT_EQ(dlg->GetWndOpenState(1, 1), MATRIX_WND_NONE);
    EXPECT_EQ(LastWallRecord().iOperType, 0);
}

TEST_F(MatrixSyncTest, TheKeyboardsRecordingQueryCoversTheLastHour) {
    SYSTEMTIME now{2026, 5, 0, 4, 9, 7, 3, 0};
    ZVWin32_SetManualClock(TRUE, 1000, &now);
    ASSERT_EQ(dlg->OperVideoReq(0, kNode, 1, 1), 0);
    Key(KB_CMD_SELECT_SCREEN, 0, 1);
    Key(KB_CMD_SET_MODE, 2, 0);
    // The query's callback hands two recordings before the call returns.
    RecordFileInfo files[2]{};
    for (int k = 0; k < 2; ++k) {
        files[k].iStorageType = 3 + k;
        snprintf(files[k].szFileName, sizeof files[k].szFileName, "rec-%d", k);
        strcpy(files[k].szStartTime, "2026-05-04 08:10:00");
        strcpy(files[k].szEndTime, "2026-05-04 08:20:00");
    }
    vmsfake::SetHook("RecordFileQuery", [&] {
        const Call c = vmsfake::CallsOf("RecordFileQuery").back();
        auto callback = reinterpret_cast<RecordFileQueryCallback>(const_cast<void*>(c.pointers.at(0)));
        NodeRecord node{1, 0, 5, 2, 101};
        for (const RecordFileInfo& f : files) callback(&node, &f, const_cast<void*>(c.pointers.at(1)));
    });
    MatrixCommandInfo command{};
    command.ncommandid = KB_CMD_WALL_PLAYBACK;
    strcpy(command.uuid, kNode);
    Push(3, command);
    ZVGui_PumpMessages();
    ASSERT_TRUE(walltest::Eventually([&] {
        ZVGui_PumpMessages();
        return dlg->GetKBQueryResult().size() == 2;
    }));
    const Call query = vmsfake::CallsOf("RecordFileQuery").at(0);
    RecordFileQueryParam param{};
    ASSERT_EQ(query.record.size(), sizeof param);
    memcpy(&param, query.record.data(), sizeof param);
    EXPECT_STREQ(param.szStartTime, "2026_5_4 8:7:3");
    EXPECT_STREQ(param.szEndTime, "2026_5_4 9:7:3");
    EXPECT_EQ(std::make_tuple(param.iDstPlatformID, param.iStorageType, param.iRelevantReason, param.iSortWay,
                              param.iStartRowIndex, param.iWantedRcdNum),
              std::make_tuple(1, 0, -1, 0, 1, 30));
    EXPECT_EQ(dlg->m_strKBQueryNodeID, kNode);
    EXPECT_STREQ(dlg->GetKBQueryResult()[0].szFileName, "rec-0");
    EXPECT_EQ(dlg->GetKBQueryResult()[0].nRecordMode, 3);
    // The first recording goes to window 1 of the keyboard's screen: the live stream there stops,
    // then the window's record bar puts the recording on the wall.
    ASSERT_TRUE(walltest::Eventually([&] {
        ZVGui_PumpMessages();
        return LastWallRecord().iOperType == 1;
    }));
    const std::vector<Call> wall = vmsfake::CallsOf("ReqStreamToMatrix_V4");
    ASSERT_GE(wall.size(), 2u);
    MatrixScreenCtrlInfo stop{};
    ASSERT_EQ(wall[wall.size() - 2].record.size(), sizeof stop);
    memcpy(&stop, wall[wall.size() - 2].record.data(), sizeof stop);
    EXPECT_EQ(stop.iOperType, 0);
    EXPECT_EQ(stop.screenid, 1);
    EXPECT_EQ(LastWallRecord().screenid, 1);
    vmsfake::SetHook("RecordFileQuery", nullptr);

    // Empty and failed queries are told to the host.
    for (auto [result, text] : {std::pair{10016, "键盘录像查询结果为空 0"}, {7, "键盘录像查询失败 7"}}) {
        log.texts.clear();
        vmsfake::QueueResult("RecordFileQuery", result);
        Push(3, command);
        ZVGui_PumpMessages();
        ASSERT_TRUE(walltest::Eventually([&] {
            ZVGui_PumpMessages();
            return !Messages().empty();
        }));
        const std::string want = ZV_A(text);
        EXPECT_EQ(Messages(), std::vector<std::string>{want});
    }
}

TEST_F(MatrixSyncTest, SlaveRequestsAndTheReplayOfTheWall) {
    ASSERT_EQ(dlg->OperVideoReq(0, kNode, 1, 1), 0);
    ASSERT_EQ(dlg->OperVideoReq(0, kOther, 1, 3), 0);
    wallEvents.Take();
    MatrixWndEventData none;
    dlg->DealSlaveEvent(&none, 13);
    ZVGui_PumpMessages();
    EXPECT_EQ(Lines(wallEvents.Take()),
              (std::vector<std::string>{"4 1 4", "2 1 1 " + std::string(kNode),
                                        "2 1 3 " + std::string(kOther), "4 2 1", "5 0 0"}));

    // A slave's stream request runs at once; the others go through the dialog's messages.
    MatrixWndEventData open{2, 1, 0, "1_#_5_4_101"};
    dlg->DealSlaveEvent(&open, 9);
    EXPECT_EQ(dlg->GetWndUUID(2, 1), "1_#_5_4_101");
    MatrixWndEventData stop{1, 3, 0, ""};
    dlg->DealSlaveEvent(&stop, 10);
    EXPECT_EQ(dlg->GetWndOpenState(1, 3), MATRIX_WND_REQUESTED);
    ZVGui_PumpMessages();
    EXPECT_EQ(dlg->GetWndOpenState(1, 3), MATRIX_WND_NONE);
    MatrixWndEventData split{2, 4, 0, ""};
    dlg->DealSlaveEvent(&split, 12);
    ZVGui_PumpMessages();
    EXPECT_EQ(vmsfake::CallsOf("MatrixSwitchScreen_V4").size(), 1u);
    dlg->DealSlaveEvent(&none, 11);
    ZVGui_PumpMessages();
    EXPECT_EQ(LastWallRecord().vmscloseall, 1);

    // Without screens the replay is its end alone.
    dlg->ReleaseMartixCtrl();
    wallEvents.Take();
    dlg->DealSlaveEvent(&none, 13);
    ZVGui_PumpMessages();
    EXPECT_EQ(Lines(wallEvents.Take()), std::vector<std::string>{"5 0 0"});
}

TEST_F(MatrixSyncTest, SplitSceneChangeTellsTheHostThenClosesTheSlaves) {
    std::thread([&] { dlg->OnSplitSceneChanged(); }).join();
    EXPECT_EQ(wallEvents.Size(), 0u);
    ZVGui_PumpMessages();
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              std::string(ZV_A("分屏场景发生改变，需要重新刷新电视墙页面")) + " 20024"});
    EXPECT_EQ(Lines(wallEvents.Take()), std::vector<std::string>{"8 0 0"});
}

TEST_F(MatrixSyncTest, PushesKeyboardsAndDestroyAtOnce) {
    ASSERT_EQ(dlg->OperVideoReq(0, kNode, 1, 1), 0);
    Key(KB_CMD_SELECT_SCREEN, 0, 1);
    std::atomic<bool> stop{false};
    CMatrixMainDlg* target = dlg.get();
    std::vector<std::thread> threads;
    // The push thread: streams for both screens (and screen 3, which is dropped), splits, relayed
    // keyboard commands and splices, until the dialog is gone.
    threads.emplace_back([&] {
        MatrixCommandInfo command{};
        command.ncommandid = KB_CMD_PTZ_UP;
        command.nparam = 1;
        strcpy(command.uuid, kNode);
        int32_t hidden[] = {1};
        for (int k = 0; !stop; ++k) {
            const MatrixScreenCtrlInfo s = Stream(k % 2, k % 3 + 1, k % 4 + 1, 5, k % 7 + 1);
            MatrixSynInfo stream{k % 2, int32_t(sizeof s), const_cast<MatrixScreenCtrlInfo*>(&s)};
            target->MatrixDataSynNotify(&stream, k % 2, 6, s.screenid);
            MatrixSplitScreenInfo split{2, k % 2 ? 4 : 1, 0};
            MatrixSynInfo splitInfo{2, int32_t(sizeof split), &split};
            target->MatrixDataSynNotify(&splitInfo, 2, 6, 0);
            MatrixSynInfo commandInfo{3, int32_t(sizeof command), &command};
            target->MatrixDataSynNotify(&commandInfo, 3, 6, 0);
            MatrixSpliceInfo splice{0, 1, 0, 1, hidden};
            MatrixSynInfo spliceInfo{4, int32_t(sizeof splice), &splice};
            target->MatrixDataSynNotify(&spliceInfo, 4, 6, 0);
            target->OnSplitSceneChanged();
            // At a pace the GUI thread's pump keeps up with.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Two keyboards' reader threads; they outlive the dialog.
    std::atomic<bool> keysStop{false};
    for (int id = 1; id <= 2; ++id)
        threads.emplace_back([&, id] {
            for (int k = 0; !keysStop; ++k) {
                CMatrixMainDlg::KeyBoardEventCallBack(id, 0, k % 2 ? KB_CMD_PTZ_STOP : KB_CMD_PTZ_LEFT, 1,
                                                      k % 101, target);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    for (int round = 0; round < 20; ++round) {
        ZVGui_PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    dlg->DestoryWnd();
    stop = true;
    threads[0].join();
    dlg.reset();
    keysStop = true;
    for (size_t i = 1; i < threads.size(); ++i) threads[i].join();
    ZVGui_PumpMessages();
}

}  // namespace
