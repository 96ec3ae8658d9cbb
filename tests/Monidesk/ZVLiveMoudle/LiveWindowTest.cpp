// The live container and its panes on the headless window system, against the SDK's test double.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "HostNotify.h"
#include "LiveTestSupport.h"
#include "MonideskError.h"
#include "Vmsclient/VmsclientError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "common_ui/VideoPlayStatic.h"
#include "common_ui/WndMessages.h"
#include "zv_test_support.h"

namespace {

using ZV_Live_Moudle::AutoSwitchVerdict;
using ZV_Live_Moudle::CRealPlayDlg;
using ZV_Live_Moudle::CRealPlaySubDlg;
using Lines = std::vector<std::string>;

class LiveWindow : public livetest::LiveTest {};

// The arguments of one Req call; the stream stays at its default of 1.
struct Step {
    int reqType;
    int index;
    const char* node;
};

// Each row builds a fresh container, brings it into a state with the before steps, makes one
// request, and compares the answer, the exact notices and one pane. Index 0 in a request leaves
// the choice of pane to the container.
TEST_F(LiveWindow, RequestsChooseTheirPaneByTheRequestTypes) {
    struct Case {
        const char* what;
        std::vector<Step> before;  // made first (notifications dropped)
        int focus;                 // focused before the request; 0 keeps it
        Step req;
        // 0 queues nothing, so the player double answers as usual.
        int playResult;  // what the player answers the request
        int wantRc;
        int pane;  // the pane to check afterwards
        const char* paneNode;
        // The request type that filled the pane; the rows with an empty pane expect 6.
        int paneType;
        // In these rows 0 goes with an empty pane, 1 with a request the player accepted, and 5
        // with a failed tour request that keeps its node.
        int paneStatus;
        Lines notes;
    };
    // In the first row node A already plays in pane 3, so asking for it in pane 5 only selects
    // pane 3, and pane 5 stays empty. In the row with all four panes busy, E names no pane and
    // replaces B in the focused pane 2, with the stop notices before the new selection. Where type
    // 1 refuses a request the answer is still 0, so only the unchanged node and the empty notes
    // show the refusal.
    const Case cases[] = {
        {"a node is shown once: the focus moves to it",
         {{0, 3, "A"}},
         0,
         {0, 5, "A"},
         0,
         0,
         5,
         "",
         6,
         0,
         {"SelDisp|0|3|A|dispStatus=1|videoReqType=0"}},
        {"a host request never takes a tour pane by index",
         {{3, 2, "T"}},
         0,
         {0, 2, "B"},
         0,
         MD_PANE_TAKEN,
         2,
         "T",
         3,
         1,
         {}},
        {"a free pane skips tour panes",
         {{3, 1, "T"}},
         1,
         {0, 0, "B"},
         0,
         0,
         2,
         "B",
         0,
         1,
         {"SelDisp|0|2|B|dispStatus=1|videoReqType=0", "ReqVideo|0|2|B"}},
        {"type 1 refuses type 0", {{1, 2, "K"}}, 0, {0, 2, "B"}, 0, 0, 2, "K", 1, 1, {}},
        {"type 1 refuses a tour", {{1, 2, "K"}}, 0, {3, 2, "B"}, 0, 0, 2, "K", 1, 1, {}},
        {"type 1 replaces type 1",
         {{1, 2, "K"}},
         0,
         {1, 2, "B"},
         0,
         0,
         2,
         "B",
         1,
         1,
         {"StopVideo|0|2|K", "StopVideobyMenu|0|2|K",
          "SelDisp|0|2|B|dispStatus=1|videoReqType=1", "ReqVideo|0|2|B"}},
        {"all busy: the focused pane is replaced",
         {{0, 1, "A"}, {0, 2, "B"}, {0, 3, "C"}, {0, 4, "D"}},
         2,
         {0, 0, "E"},
         0,
         0,
         2,
         "E",
         0,
         1,
         {"StopVideo|0|2|B", "StopVideobyMenu|0|2|B",
          "SelDisp|0|2|E|dispStatus=1|videoReqType=0", "ReqVideo|0|2|E"}},
        {"a failed tour request keeps the pane failed",
         {},
         0,
         {3, 4, "F"},
         VMS_CONNECT_FAILED,
         VMS_CONNECT_FAILED,
         4,
         "F",
         3,
         5,
         {}},
        {"a failed host request clears the pane",
         {},
         0,
         {0, 4, "F"},
         VMS_CONNECT_FAILED,
         VMS_CONNECT_FAILED,
         4,
         "",
         6,
         0,
         {"SelDisp|0|4|F|dispStatus=1|videoReqType=0", "ReqVideo|10009|4|F"}},
        {"a request without a node does nothing", {}, 0, {0, 1, ""}, 0, 0, 1, "", 6, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets calls and queued answers of the row before.
        vmsfake::Reset();
        MakeLive();
        for (const Step& s : c.before) {
            ASSERT_EQ(Req(s.reqType, s.index, s.node), 0);
        }
        if (c.focus) live->SetFocusIndex(c.focus, 1);
        ZVGui_PumpMessages();
        // The focus change and the before steps send notices of their own, which must not mix with
        // those of the request under test.
        texts->Take();
        // The before steps play videos too, so the check below counts from here: four busy panes
        // give 4, and the replacing request must make it 5.
        const size_t plays = vmsfake::CallsOf("PlayRealVideo").size();
        // Queued only now, so that the failure meets the request under test and not one of the
        // before steps.
        if (c.playResult) vmsfake::QueueResult("PlayRealVideo", c.playResult);
        EXPECT_EQ(Req(c.req.reqType, c.req.index, c.req.node), c.wantRc);
        EXPECT_EQ(texts->Parsed(), c.notes);
        EXPECT_EQ(Node(c.pane), c.paneNode);
        EXPECT_EQ(ReqType(c.pane), c.paneType);
        EXPECT_EQ(Status(c.pane), c.paneStatus);
        // A failed host request also ends in a ReqVideo notice, with code 10009, so it counts as
        // played: the player was asked.
        const bool played = c.notes.size() && c.notes.back().rfind("ReqVideo", 0) == 0;
        // The failed tour request sends no notice, so its attempt is recognised by status 5
        // instead.
        if (played || c.paneStatus == 5) {
            EXPECT_EQ(vmsfake::CallsOf("PlayRealVideo").size(), plays + 1);
        }
        if (c.paneStatus == 5) {
            EXPECT_EQ(live->LivePane(c.pane)->m_pSurface->m_nErrorCode.load(), VMS_CONNECT_FAILED);
        }
        DropLive();
    }
}

TEST_F(LiveWindow, ASuccessfulRequestWiresTheCallbacksAndReportsTheFirstFrame) {
    MakeLive();
    ASSERT_EQ(Req(0, 3, "1_3_200_1_101"), 0);
    const HWND handle = Handle(3);
    // The double records the pointers of each call: the surface window first, then the callback,
    // then the user pointer, which is the pane.
    const auto frames = vmsfake::CallsOf("SetImageFrameNotify");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].pointers[0], handle);
    EXPECT_EQ(frames[0].pointers[2], live->LivePane(3));
    EXPECT_EQ(vmsfake::CallsOf("SetARLableCallBack").size(), 1u);
    EXPECT_EQ(vmsfake::CallsOf("SetARParamCallBack").size(), 1u);
    EXPECT_EQ(vmsfake::CallsOf("GetDeviceType").size(), 1u);
    // The player's first picture arrives on its own thread.
    auto notify = reinterpret_cast<ImageFrameNotifyCallback>(const_cast<void*>(frames[0].pointers[1]));
    std::thread player([&] { notify(0, const_cast<void*>(frames[0].pointers[2])); });
    player.join();
    // Read before any message is pumped, so the status has to change on the player's thread
    // itself; the FirstImageFrame notice is compared only after the pump.
    EXPECT_EQ(Status(3), ZV_Common_Ui::SURFACE_PLAYING);
    ZVGui_PumpMessages();
    EXPECT_EQ(texts->Parsed(),
              (Lines{"SelDisp|0|3|1_3_200_1_101|dispStatus=1|videoReqType=0", "ReqVideo|0|3|1_3_200_1_101",
                     "FirstImageFrame|0|3|1_3_200_1_101|dispStatus=2|videoReqType=0"}));
    // Without a login the request answers 10012 and leaves the pane empty.
    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    EXPECT_EQ(Req(0, 4, "B"), VMS_LOGIN_NOT_FOUND);
    EXPECT_EQ(Status(4), 0);
}

// Six panes exist though four are shown, so valid indexes run from 1 to 6, and 0 and 7 are
// refused. Destroying the container reports all six, including the five that never played.
TEST_F(LiveWindow, CloseAndDestroyReportEveryPane) {
    MakeLive(4, 6);
    ASSERT_EQ(Req(0, 2, "A"), 0);
    texts->Take();
    EXPECT_EQ(live->CloseVideo(0), MD_BAD_SPLIT);
    EXPECT_EQ(live->CloseVideo(7), MD_BAD_SPLIT);
    // A failed close keeps the pane playing and reports the failure, once.
    vmsfake::QueueResult("CloseRealVideo", VMS_CONNECT_FAILED);
    EXPECT_EQ(live->CloseVideo(2), VMS_CONNECT_FAILED);
    EXPECT_EQ(Node(2), "A");
    EXPECT_EQ(texts->Parsed(), (Lines{"StopVideo|10009|2|A"}));
    live->DestoryMonitorWnd();
    const Lines notes = texts->Parsed();
    EXPECT_EQ(notes.size(), 6u);
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [](const std::string& l) { return l.rfind("StopVideo|0|", 0) == 0; }),
              6);
    // Notices come in pane order, so pane 2 is the second entry. It still names A because the
    // failed close left the video in place.
    EXPECT_EQ(notes[1], "StopVideo|0|2|A");
    // One failed close of pane 2 plus one close for each of the six panes on destruction; the two
    // refused indexes never reach the player.
    EXPECT_EQ(vmsfake::CallsOf("CloseRealVideo").size(), 7u);
}

// A host that fills a pane again from inside the pane's "StopVideo" (or its "StopLocalRecord")
// keeps the video it was answered 0 for: whatever empties the pane (a close, a request for another
// node, a stream switch) has closed the old video before it says so and leaves the pane alone once
// the host filled it; the old recording's notice still names its own node. A window being
// destroyed takes no new video.
TEST_F(LiveWindow, AHostThatRefillsAPaneFromItsStopNoticeKeepsThatVideo) {
    struct Refill {
        std::string on;  // the action to refill pane 2 from, once
        std::function<int()> request;
        // Stays -1 if the callback never made its request, which tells that case from an answer of
        // 0.
        int answer = -1;
        std::vector<std::string> seen;
    } refill;
    // This takes the place of the fixture's collector, so texts stays empty for the rest of the
    // test and refill.seen holds the notices instead.
    SetHostNotifyCallBack(
        [](const char* json, void* user) {
            auto* r = static_cast<Refill*>(user);
            const std::string text = json;
            r->seen.push_back(text);
            if (!r->on.empty() && text.find("\"action\":\"" + r->on + "\"") != std::string::npos &&
                text.find("\"nIndex\":2") != std::string::npos) {
                // Disarmed before the request runs, since the request may send notices that come
                // back into this callback.
                r->on.clear();
                r->answer = r->request();
            }
        },
        &refill);
    refill.request = [&] { return Req(0, 2, "B"); };
    // Finds the node id in the first notice with the given action. The 12 is the length of the key
    // with its quotes, colon and opening quote: if the key starts at 20, the id starts at 32, and
    // a closing quote at 33 gives a length of 1. It returns "none" without such a notice and "?"
    // when the notice has no id.
    auto node = [&](const std::string& action) {
        for (const std::string& t : refill.seen)
            if (t.find("\"action\":\"" + action + "\"") != std::string::npos) {
                const size_t at = t.find("\"szNodeID\":\"");
                return at == std::string::npos ? std::string("?")
                                               : t.substr(at + 12, t.find('"', at + 12) - at - 12);
            }
        return std::string("none");
    };
    const struct {
        const char* what;
        const char* on;
        std::function<int()> empty;  // what empties pane 2, and what it answers
        // A close still answers 0 when the host refills the pane, but a request or a stream switch
        // answers MD_PANE_TAKEN because its own video was not opened.
        int answer;
    } cases[] = {
        {"closed by the host", "StopVideo", [&] { return live->CloseVideo(2); }, 0},
        {"another node asked for", "StopVideo", [&] { return Req(0, 2, "C"); }, MD_PANE_TAKEN},
        {"the stream switched", "StopVideo", [&] { return live->LivePane(2)->StartSubStream(); },
         MD_PANE_TAKEN},
        {"a recording closed", "StopLocalRecord", [&] { return live->CloseVideo(2); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeLive();
        ASSERT_EQ(Req(0, 2, "A"), 0);
        // A recording must be running for its stop notice to be sent.
        if (c.on == std::string("StopLocalRecord")) ASSERT_EQ(live->LivePane(2)->StartLocalRecord(), 0);
        // Forgets the opening of A, so the counts of one below cover just the emptying and the
        // refill.
        vmsfake::Reset();
        refill.seen.clear();
        refill.answer = -1;
        refill.on = c.on;
        // The refill happens inside this call: the stop notice runs the callback, which requests B
        // before the emptying code goes on. No messages need pumping before the checks.
        EXPECT_EQ(c.empty(), c.answer);
        EXPECT_EQ(refill.answer, 0);
        EXPECT_EQ(Node(2), "B");
        EXPECT_EQ(Status(2), ZV_Common_Ui::SURFACE_CONNECTING);
        // The refill asked for stream 1, so a 2 here would mean the interrupted switch had still
        // written its own stream into the pane.
        EXPECT_EQ(live->LivePane(2)->m_info.nStreamType, 1);
        // The old video closed once, before the new one opened; the new one stays open.
        const std::vector<std::string> calls = vmsfake::CallNames();
        const auto closed = std::find(calls.begin(), calls.end(), "CloseRealVideo");
        // A missing close yields the end position, which also fails this comparison.
        EXPECT_LT(closed - calls.begin(),
                  std::find(calls.begin(), calls.end(), "PlayRealVideo") - calls.begin());
        EXPECT_EQ(vmsfake::CallsOf("CloseRealVideo").size(), 1u);
        EXPECT_EQ(vmsfake::CallsOf("PlayRealVideo").size(), 1u);
        EXPECT_EQ(node("StopVideo"), "A");
        if (c.on == std::string("StopLocalRecord")) EXPECT_EQ(node("StopLocalRecord"), "A");
        DropLive();
    }
    // Destroyed: the request inside a pane's "StopVideo" is refused, and no video stays open.
    MakeLive();
    ASSERT_EQ(Req(0, 2, "A"), 0);
    vmsfake::Reset();
    refill.answer = -1;
    refill.on = "StopVideo";
    live->DestoryMonitorWnd();
    EXPECT_EQ(refill.answer, MD_WND_NOT_FOUND);
    EXPECT_EQ(vmsfake::CallsOf("PlayRealVideo").size(), 0u);
    // The callback points at the local refill, so it is unregistered before the test returns.
    SetHostNotifyCallBack(nullptr, nullptr);
}

// Switching an empty pane, or one already on the wanted stream, answers 0 and does nothing. A real
// switch closes the old video and sends its stop notice at once, but opens the new one later from
// the message loop, so the result has to be pumped for.
TEST_F(LiveWindow, StreamSwitches) {
    MakeLive();
    CRealPlaySubDlg* empty = live->LivePane(1);
    EXPECT_EQ(empty->StartSubStream(), 0);
    EXPECT_EQ(empty->StartMainStream(), 0);
    ASSERT_EQ(Req(3, 2, "A", 1), 0);
    CRealPlaySubDlg* pane = live->LivePane(2);
    EXPECT_EQ(pane->StartMainStream(), 0);  // already the main stream
    texts->Take();
    // Clears the calls of the first opening, so the close of the switch is the first name
    // recorded.
    vmsfake::Reset();
    EXPECT_EQ(pane->StartSubStream(), 0);
    // The address comes from the window's platform asker; the pane opens it on the GUI thread.
    ASSERT_TRUE(PumpUntil([] { return vmsfake::CallsOf("PlayRealVideo").size() == 1; }));
    EXPECT_EQ(texts->Parsed(), (Lines{"StopVideo|0|2|A"}));
    EXPECT_EQ(pane->m_info.nStreamType, 2);
    EXPECT_EQ(ReqType(2), 0);  // a switched tour pane belongs to the host now
    EXPECT_EQ(vmsfake::CallNames()[0], "CloseRealVideo");
    EXPECT_EQ(vmsfake::CallsOf("PlayRealVideo").size(), 1u);
    // A failed switch leaves the pane empty.
    vmsfake::QueueResult("PlayRealVideo", VMS_CONNECT_FAILED);
    // The answer is 0 although the open will fail, because the player is asked only later; the
    // failure shows as the pane becoming empty.
    EXPECT_EQ(pane->StartMainStream(), 0);
    EXPECT_TRUE(PumpUntil([&] { return Status(2) == 0; }));
    EXPECT_EQ(Node(2), "");
}

// Compute 1 looks at the cpu alone, 2 at the memory alone, 3 is content with either below its
// limit, and 4 needs both below. 0 and values outside 1 to 4 always give true. A value equal to
// its limit is not below it: cpu 79 passes and 80 does not.
TEST(AutoSwitch, VerdictOverTheComputeSettings) {
    struct Case {
        int compute, cpu, memory;
        bool want;
    };
    // Limits: cpu 80, memory 70.
    const Case cases[] = {
        {0, 99, 99, true},  {1, 79, 99, true}, {1, 80, 0, false},  {2, 99, 69, true}, {2, 0, 70, false},
        {3, 90, 60, true},  {3, 50, 90, true}, {3, 90, 90, false}, {4, 50, 60, true}, {4, 50, 90, false},
        {4, 90, 60, false}, {5, 99, 99, true}, {-1, 99, 99, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoSwitchVerdict(c.compute, c.cpu, 80, c.memory, 70), c.want)
            << c.compute << " " << c.cpu << " " << c.memory;
}

// With compute 1, a cpu load of 90 against the limit of 80 is the case in which the verdict table
// says false, and the idle user's pane moves from stream 1 to 2. The memory sampler's 10 plays no
// part in that setting.
TEST_F(LiveWindow, AnIdleUserGetsTheSubStreamUnderLoad) {
    SClientIniConfig& ini = SClientIniConfig::GetInstance();
    ini.nCompute = 1;
    ini.nCpu = 80;
    std::atomic<int> samples{0};
    // The samplers go in through the before hook, ahead of InitMonitorWnd. The cpu one counts its
    // calls and always answers 90, so the average is 90 too.
    MakeLive(4, 4,
             [&](CRealPlayDlg* w) { w->SetLoadSamplers([&] { return ++samples, 90; }, [] { return 10; }); });
    live->m_nIdleSeconds = 30;
    ASSERT_EQ(Req(0, 1, "A", 1), 0);
    texts->Take();
    // One second short of the 30 idle seconds, so no sample may have been taken yet.
    ZVWin32_AdvanceClock(29000);
    ZVGui_PumpMessages();
    EXPECT_EQ(samples.load(), 0);
    // Ten samples are averaged, the eleventh is taken and dropped.
    ASSERT_TRUE(livetest::AdvanceUntil(
        2000, [&] { return live->LivePane(1)->m_info.nStreamType == 2; }, true));
    EXPECT_EQ(samples.load(), 11);
    EXPECT_EQ(texts->Parsed(), (Lines{"StopVideo|0|1|A"}));
    // The settings object is shared by the whole process, so the values are put back for later
    // tests.
    ini.nCompute = 0;
    ini.nCpu = 0;
}

TEST_F(LiveWindow, CapturesNameTheirFilesAndReportThem) {
    zvtest::TempDir dir;
    // Points the capture directory at a temporary one, which the path check below relies on.
    CZVConfigFile::GetInstance()->SetConfigParam((R"({"captureSavePath":")" + dir.path() + R"("})").c_str());
    MakeLive();
    EXPECT_EQ(live->CapturePicture(0, nullptr), MD_BAD_SPLIT);
    // The default container has nine panes, so 10 is the first index past the end.
    EXPECT_EQ(live->CapturePicture(10, nullptr), MD_BAD_SPLIT);
    ASSERT_EQ(Req(0, 2, "1_3_200_1_101"), 0);
    texts->Take();
    EXPECT_EQ(live->CapturePicture(2, ""), 0);
    const auto calls = vmsfake::CallsOf("StreamCapture");
    ASSERT_EQ(calls.size(), 1u);
    // The path handed to the player is taken as the reference, and the notice must report the same
    // one. Only its directory and node prefix are fixed; the rest of the name is left open.
    const std::string path = *calls[0].texts[0];
    EXPECT_EQ(path.rfind(dir.path() + "/1_3_200_1_101_", 0), 0u) << path;
    EXPECT_EQ(texts->Parsed(), (Lines{"CapturePicture|0|2|1_3_200_1_101|picPath=" + path}));
    // Capture-all takes only playing panes and nothing in a custom grid.
    EXPECT_EQ(live->CaptureAll(), 0);
    EXPECT_EQ(vmsfake::CallsOf("StreamCapture").size(), 1u);
    // Sets the status directly instead of delivering a first frame, so the next capture-all
    // includes pane 2.
    live->SetPaneDispStatus(2, ZV_Common_Ui::SURFACE_PLAYING);
    vmsfake::QueueResult("StreamCapture", VMS_CONNECT_FAILED);
    EXPECT_EQ(live->CaptureAll(), VMS_CONNECT_FAILED);
    live->m_nSplitCount = ZV_Common_Ui::kCustomSplit;
    EXPECT_EQ(live->CaptureAll(), 0);
    // One single capture and one failed capture-all; the custom grid added none.
    EXPECT_EQ(vmsfake::CallsOf("StreamCapture").size(), 2u);
}

// Three panes share six ids, so each round takes three: a, b and c first, then d, e and f after 5
// s. Pane 9 is outside the four panes, so c and f are used up without opening anything. Pane 1 was
// opened by a host request and must come through the whole tour unchanged.
TEST_F(LiveWindow, PollingKeepsHandOpenedPanes) {
    MakeLive(4, 4);
    ASSERT_EQ(Req(0, 1, "H"), 0);
    ASSERT_EQ(
        live->PollingOperateDynamic(
            R"({"nDispSplit":4,"nDispWndArray":[2,3,9],"szNodeIDArray":["a","b","c","d","e","f"],"pollingInterval":5})"),
        0);
    ASSERT_TRUE(PumpUntil([&] { return Node(2) == "a" && Node(3) == "b"; }));
    EXPECT_EQ(ReqType(2), 3);
    // Moves the clock by one polling interval; the panes change through messages, hence the pump.
    ASSERT_TRUE(livetest::AdvanceUntil(
        5000, [&] { return Node(2) == "d" && Node(3) == "e"; }, true));
    // Pane 9 does not exist: its ids open nothing.
    EXPECT_EQ(live->PollingOperateDynamic(R"({"nDispSplit":4})"), VMS_BAD_ARGUMENT);
    ASSERT_TRUE(PumpUntil([&] { return ReqType(2) == 6 && ReqType(3) == 6; }));
    EXPECT_EQ(Node(1), "H");
    EXPECT_EQ(ReqType(1), 0);
    for (int i = 2; i <= 4; ++i) {
        EXPECT_EQ(Node(i), "") << i;
    }
}

// The container has four panes, so 0 and 5 lie just outside the range. SetWndAttribute answers a
// plain -1 instead of MD_BAD_SPLIT, both for a bad index and for a text without nIndex.
TEST_F(LiveWindow, PaneOperationsCheckTheirIndex) {
    MakeLive(4, 4);
    EXPECT_EQ(live->RecordPlayPaint(5, 1, 0), MD_BAD_SPLIT);
    EXPECT_EQ(live->GetColor(0, "A", 0, 0), MD_BAD_SPLIT);
    EXPECT_EQ(live->SetColor(5, "A", 0, 1, 2, 3, 4, 0), MD_BAD_SPLIT);
    EXPECT_EQ(live->SetWndAttribute(R"({"nIndex":5})"), -1);
    EXPECT_EQ(live->SetWndAttribute("{}"), -1);
    EXPECT_EQ(live->SetWndAttribute(R"({"nIndex":2,"x":1})"), 0);
    // The whole text is stored as given, including keys such as x.
    EXPECT_EQ(live->LivePane(2)->m_strWndAttribute, R"({"nIndex":2,"x":1})");
    EXPECT_EQ(live->GetDispHwnd(5), nullptr);
    EXPECT_EQ(live->GetDispHwnd(1), live->LivePane(1)->m_pSurface->m_hWnd);
    // A drag released outside every pane stays armed for the next drop.
    live->SetDragInfo("D", 1, 2, 5000, 5000);
    EXPECT_TRUE(live->m_bDragPending);
    // The drop uses up the pending drag at once, while the video opens later through messages.
    live->DropOnPane(3);
    EXPECT_FALSE(live->m_bDragPending);
    EXPECT_TRUE(PumpUntil([&] { return Node(3) == "D"; }));
    EXPECT_EQ(live->LivePane(3)->m_info.nStreamType, 2);
}

}  // namespace

namespace {

// What the wall callback received. The call count tells "never called" from a call whose values
// happen to be zero.
struct WallEvent {
    int event = 0;
    MatrixWndEventData data;
    std::string ocxId;
    int windowId = 0;
    int calls = 0;
};

// Copies the event data, since the pointer is only known to be valid during the call.
void OnWndEvent(int event, const MatrixWndEventData* data, std::string ocxId, int windowId, void* user) {
    auto* got = static_cast<WallEvent*>(user);
    got->event = event;
    got->data = *data;
    got->ocxId = ocxId;
    got->windowId = windowId;
    ++got->calls;
}

// The same push is made twice. With g_nMatrixCtrlID at 0 the event callback stays silent and the
// host gets an OcxMessage notice instead; with a non-zero id the callback runs exactly once and
// carries the pane's node.
TEST_F(LiveWindow, PushingToTheWallNeedsWallControl) {
    MakeLive(4, 4);
    WallEvent got;
    live->m_pWndEventCallBack = &OnWndEvent;
    live->m_pWndEventUser = &got;
    ASSERT_EQ(Req(0, 2, "A"), 0);
    texts->Take();
    ZV_Live_Moudle::g_nMatrixCtrlID = 0;
    live->LivePane(2)->PushToWall();
    ZVGui_PumpMessages();
    EXPECT_EQ(got.calls, 0);
    EXPECT_EQ(texts->Parsed(), (Lines{"OcxMessage|0|-|-"}));
    ZV_Live_Moudle::g_nMatrixCtrlID = 7;
    live->LivePane(2)->PushToWall();
    ZVGui_PumpMessages();
    // The id is a global, so it is reset before the ASSERT below, which would otherwise leave it
    // set for later tests when it fails.
    ZV_Live_Moudle::g_nMatrixCtrlID = 0;
    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(got.event, 1);
    EXPECT_EQ(std::vector<int>({got.data.nScreen, got.data.nWnd, got.data.nReserved}),
              std::vector<int>({2, 1, 0}));
    EXPECT_EQ(got.data.text, "A");
    // The ocx id and the window id 101 are the ones MakeLive gave the container, so the event
    // names its sender.
    EXPECT_EQ(got.ocxId, "ocx-1");
    EXPECT_EQ(got.windowId, 101);
}

}  // namespace
