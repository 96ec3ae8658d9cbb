// The window registry with logging windows: ids, lookups of unknown ids, window events, the
// client-SDK events, and a host that calls back into the registry from its notification.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <json/json.h>
#include "CoreTestSupport.h"
#include "MonideskError.h"
#include "ZVJson.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"
#include "ZVRecordMoudle/RecordPlaySubDlg.h"
#include "ZVRecordMoudle/RecordPlaybackDlg.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"

using namespace coretest;

namespace {

// The factory's windows write notes such as "live101.Destroy" or "main1.Slave9", and the tests
// compare these notes, the texts sent to the host and the double's calls. Ids are part of each
// note, so the expected lists depend on the order in which a test creates its windows.
class RegistryTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        owner = std::make_unique<Host>();
        registry = std::make_unique<CVideoWndMgt>();
        registry->SetWndFactory(LoggingFactory());
    }
    void TearDown() override {
        // The registry goes before the owner, because its windows were created with the owner's
        // window as parent.
        registry.reset();
        owner.reset();
        CoreTest::TearDown();
    }
    // The main dialog, then a push from live container 101 (ocx "ocx-live") that opens the push
    // dialog with its wall window.
    int MainWithPush() {
        // Returns the main dialog's id. In a fresh registry that is 1, and the wall window opened
        // by the push gets 2, which is where names like "slave2" come from. If a main dialog
        // exists already, the result is MD_MATRIX_EXISTS and the push still goes out.
        const int main = registry->CreateMatrixMainWnd(host.hwnd(), nullptr, nullptr);
        MatrixWndEventData push;
        push.nScreen = 2;
        push.nWnd = 1;
        push.text = "1_0_200_3_101";
        // Event 1 is the push. The static entry point receives the registry as its last argument,
        // the way a window's callback hands back its user pointer.
        CVideoWndMgt::OnWindowEvent(1, &push, "ocx-live", 101, registry.get());
        return main;
    }
    // Uses EXPECT because ASSERT needs a function that returns void; after a parse error the
    // caller gets whatever value the reader left.
    Json::Value Parse(const std::string& text) {
        Json::Value v;
        EXPECT_TRUE(ReadJsonText(text.c_str(), v)) << text;
        return v;
    }
    std::unique_ptr<Host> owner;
    // Refers to the unique_ptr and not to the Host, because the member is built before SetUp fills
    // owner. host.hwnd() is valid only between SetUp and TearDown.
    struct HostRef {
        std::unique_ptr<Host>& p;
        HWND hwnd() const { return p->hwnd(); }
    } host{owner};
    std::unique_ptr<CVideoWndMgt> registry;
};

// Live ids start at 101 and record ids at 201, each kind with its own search for a gap: once 102
// is destroyed the next live container is 102 again, not 104.
TEST_F(RegistryTest, LiveAndRecordIdsTakeTheSmallestFreeOne) {
    EXPECT_EQ(registry->AddLiveWnd(host.hwnd(), 4, 16), 101);
    EXPECT_EQ(registry->AddLiveWnd(host.hwnd(), 4, 16), 102);
    EXPECT_EQ(registry->AddLiveWnd(host.hwnd(), 4, 16), 103);
    EXPECT_EQ(registry->DestroyLiveWnd(102), MD_OK);
    EXPECT_EQ(registry->DestroyLiveWnd(102), MD_WND_NOT_FOUND);
    EXPECT_EQ(registry->AddLiveWnd(host.hwnd(), 4, 16), 102);
    EXPECT_EQ(registry->AddRecordWnd(host.hwnd(), 4, 16), 201);
    EXPECT_EQ(registry->AddRecordWnd(host.hwnd(), 4, 16), 202);
    EXPECT_EQ(registry->DestroyRecordWnd(201), MD_OK);
    EXPECT_EQ(registry->AddRecordWnd(host.hwnd(), 4, 16), 201);

    // Refusals take no id.
    struct Case {
        const char* what;
        int result;
    } cases[] = {
        {"live, null parent", registry->AddLiveWnd(nullptr, 4, 16)},
        {"live, split above the maximum", registry->AddLiveWnd(host.hwnd(), 9, 4)},
        {"record, null parent", registry->AddRecordWnd(nullptr, 4, 16)},
        {"record, more than 16 panes", registry->AddRecordWnd(host.hwnd(), 4, 17)},
        {"record, split above the maximum", registry->AddRecordWnd(host.hwnd(), 9, 4)},
    };
    // The calls already ran while the array was being built, in the order written; the loop only
    // checks their results.
    for (const Case& c : cases) EXPECT_EQ(c.result, -1) << c.what;
    // 101, 102 and 103 are in use, so 104 shows that the refused calls above left no gap behind.
    EXPECT_EQ(registry->AddLiveWnd(host.hwnd(), 4, 16), 104);
    EXPECT_EQ(CountNotes("live102.Destroy"), 0u) << "a container without a window is only deleted";
    EXPECT_EQ(CountNotes("live102.delete"), 1u);
}

// A hundred containers fill 101 to 200. The limit keeps live ids below 201, where the record ids
// begin. Freeing the last id and then one in the middle shows that a full registry accepts a
// container again under exactly the freed id.
TEST_F(RegistryTest, TheHundredAndFirstLiveContainerIsRefused) {
    for (int i = 0; i < 100; ++i) ASSERT_EQ(registry->AddLiveWnd(host.hwnd(), 1, 1), 101 + i);
    EXPECT_EQ(registry->AddLiveWnd(host.hwnd(), 1, 1), -1);
    EXPECT_EQ(registry->LiveIds().size(), 100u);
    EXPECT_EQ(registry->DestroyLiveWnd(200), MD_OK);
    EXPECT_EQ(registry->AddLiveWnd(host.hwnd(), 1, 1), 200);
    EXPECT_EQ(registry->DestroyLiveWnd(150), MD_OK);
    EXPECT_EQ(registry->AddLiveWnd(host.hwnd(), 1, 1), 150);
}

// Unlike the live and record ids, matrix ids are not reused: the counter moves on after a destroy
// and also after a failed creation, and main dialogs share it with wall windows.
TEST_F(RegistryTest, MatrixIdsComeFromOneCounter) {
    EXPECT_EQ(registry->CreateMatrixMainWnd(host.hwnd(), nullptr, nullptr), 1);
    // The refused second creation takes no number, since the next dialog gets 2.
    EXPECT_EQ(registry->CreateMatrixMainWnd(host.hwnd(), nullptr, nullptr), MD_MATRIX_EXISTS);
    EXPECT_EQ(registry->DestroyMatrixMainWnd(), MD_OK);
    EXPECT_EQ(registry->DestroyMatrixMainWnd(), MD_WND_NOT_FOUND);
    EXPECT_EQ(registry->GetMatrixMainId(), 1) << "the id outlives the dialog";
    EXPECT_EQ(registry->CreateMatrixMainWnd(host.hwnd(), nullptr, nullptr), 2);
    EXPECT_EQ(registry->DestroyMatrixMainWnd(), MD_OK);

    EXPECT_EQ(registry->CreateMatrixMainWnd(nullptr, nullptr, nullptr), MD_WND_CREATE_FAILED);
    // A non-zero result from the dialog's initialisation makes the creation fail after number 3
    // has been given out.
    TheKnobs().mainInitResult = 1;
    EXPECT_EQ(registry->CreateMatrixMainWnd(host.hwnd(), nullptr, nullptr), MD_WND_CREATE_FAILED);
    EXPECT_EQ(CountNotes("main3.delete"), 1u) << "the failed dialog is deleted";
    TheKnobs().mainInitResult = 0;
    EXPECT_EQ(registry->CreateMatrixMainWnd(host.hwnd(), nullptr, nullptr), 4)
        << "a null parent takes no id; a failed creation keeps its id";
    // A wall window opened by a push takes the next id from the same counter.
    MatrixWndEventData push;
    // The main dialog holds 4, so this push opens wall window 5, and event 2 raised by dialog 4
    // must arrive there.
    CVideoWndMgt::OnWindowEvent(1, &push, "ocx", 101, registry.get());
    EXPECT_TRUE(registry->HasMapVideoDlg());
    registry->DispatchWindowEvent(4, 2, nullptr, "");
    EXPECT_EQ(CountNotes("slave5.Main2"), 1u);
}

// The ids are wrong in two ways: 102 does not exist, while 201 passed to a live call and 101
// passed to a record call exist but belong to the other kind. The matrix calls fail because no
// main dialog has been created yet.
TEST_F(RegistryTest, LookupsOfIdsNotHeldGiveNotFound) {
    ASSERT_EQ(registry->AddLiveWnd(host.hwnd(), 4, 16), 101);
    ASSERT_EQ(registry->AddRecordWnd(host.hwnd(), 4, 16), 201);
    char buffer[64];
    char* out = nullptr;
    CVideoWndMgt& r = *registry;
    const std::vector<std::pair<const char*, std::function<int()>>> lookups = {
        {"Live_SetWindowStyle", [&] { return r.Live_SetWindowStyle(201, 1); }},
        {"Live_ChangeDispSplit", [&] { return r.Live_ChangeDispSplit(201, 4); }},
        {"Live_CustomDispSplit", [&] { return r.Live_CustomDispSplit(102, 2, 2); }},
        {"Live_OnSize", [&] { return r.Live_OnSize(102, 10, 10, TRUE); }},
        {"Live_SetOcxParam", [&] { return r.Live_SetOcxParam(102, "{}"); }},
        {"Live_GetDispWndInfo", [&] { return r.Live_GetDispWndInfo(102, 1, &out); }},
        {"Live_SetLiveDispFocus", [&] { return r.Live_SetLiveDispFocus(102, 1); }},
        {"Live_CloseVideo", [&] { return r.Live_CloseVideo(102, 1); }},
        {"Live_GetVideoScreenInfo", [&] { return r.Live_GetVideoScreenInfo(102, buffer, sizeof buffer); }},
        {"Live_DispWndByLayer", [&] { return r.Live_DispWndByLayer(102, "{}"); }},
        {"Live_CaptureAll", [&] { return r.Live_CaptureAll(201); }},
        {"Live_SetElcMapFlag", [&] { return r.Live_SetElcMapFlag(102, 1); }},
        {"Live_EnableITSAlarmPushBtn", [&] { return r.Live_EnableITSAlarmPushBtn(102, 1); }},
        {"Live_PollingOperateDynamic", [&] { return r.Live_PollingOperateDynamic(102, "{}"); }},
        {"Live_SetPscpFlag", [&] { return r.Live_SetPscpFlag(102, 1); }},
        {"Record_SetPscpEnableMenu", [&] { return r.Record_SetPscpEnableMenu(102, 1); }},
        {"Record_ChangeDispSplit", [&] { return r.Record_ChangeDispSplit(101, 4); }},
        {"Record_OnSize", [&] { return r.Record_OnSize(101, 10, 10, TRUE); }},
        {"Record_CloseAllReplayVideo", [&] { return r.Record_CloseAllReplayVideo(101); }},
        {"Record_SetReplayWindowStyle", [&] { return r.Record_SetReplayWindowStyle(101, 1); }},
        {"Record_SetWindowStyle", [&] { return r.Record_SetWindowStyle(101, 1); }},
        {"Record_SetOcxParam", [&] { return r.Record_SetOcxParam(101, "{}"); }},
        {"Record_CaptureAll", [&] { return r.Record_CaptureAll(101); }},
        {"EnableVideoDecode", [&] { return r.EnableVideoDecode(201, 1); }},
        {"RefreshWnd", [&] { return r.RefreshWnd(102); }},
        {"SysISLock", [&] { return r.SysISLock(102, 1); }},
        {"HideARWnd", [&] { return r.HideARWnd(102); }},
        {"ModeState", [&] { return r.ModeState(102, 1); }},
        {"Matrix_SetMatrixParam", [&] { return r.Matrix_SetMatrixParam("{}"); }},
        {"Matrix_SetOcxParam", [&] { return r.Matrix_SetOcxParam("{}"); }},
        {"Matrix_MoveMainWnd", [&] { return r.Matrix_MoveMainWnd(0, 0, 10, 10, TRUE); }},
        {"Matrix_SetMatrixFocusIndex", [&] { return r.Matrix_SetMatrixFocusIndex(1, 1); }},
        {"ReleaseMatrixCtrl", [&] { return r.ReleaseMatrixCtrl(); }},
        {"Live_SetDragInfo", [&] { return r.Live_SetDragInfo(102, "1_1_1_1_101", 1, 1, 5, 5); }},
        {"Live_StartCircleProc", [&] { return r.Live_StartCircleProc(201, -1); }},
        {"Live_StopCircleProc", [&] { return r.Live_StopCircleProc(201); }},
        {"Live_NoticePollingUpdated", [&] { return r.Live_NoticePollingUpdated(201, 1); }},
        {"LockDevice", [&] { return r.LockDevice(102, "1_1_1_1_101", 1, 0, "x"); }},
        {"GetDeviceLockStatus", [&] { return r.GetDeviceLockStatus(102, "1_1_1_1_101", 0, nullptr); }},
        {"SetWndAttribute", [&] { return r.SetWndAttribute(102, R"({"nIndex":1})"); }},
        {"GetColor", [&] { return r.GetColor(102, 1, "1_1_1_1_101", 0, 0); }},
        {"SetColor", [&] { return r.SetColor(102, 1, "1_1_1_1_101", 0, 1, 2, 3, 4, 0); }},
        {"SoundCtrl, live kind", [&] { return r.SoundCtrl(201, 1, 1, 1); }},
        {"SoundCtrl, record kind", [&] { return r.SoundCtrl(101, 1, 1, 2); }},
        {"SetVolume", [&] { return r.SetVolume(102, 1, 50, 1); }},
    };
    // The calls are stored as functions so that each one runs here and a failure carries its name.
    for (const auto& [name, call] : lookups) EXPECT_EQ(call(), MD_WND_NOT_FOUND) << name;
    // Both kinds answer the two flags that accept either; the main dialog path still says 20001.
    EXPECT_EQ(r.Live_SetPscpFlag(201, 1), MD_OK);
    EXPECT_EQ(r.Record_SetPscpEnableMenu(101, 1), MD_OK);
    ASSERT_EQ(r.CreateMatrixMainWnd(host.hwnd(), nullptr, nullptr), 1);
    // A main dialog with id 1 is present now, and a foreign id must still not be found. The matrix
    // call that failed in the table succeeds.
    EXPECT_EQ(r.RefreshWnd(102), MD_WND_NOT_FOUND);
    EXPECT_EQ(r.Matrix_SetMatrixParam("{}"), MD_OK);
    // Only a restart asks for the window.
    EXPECT_EQ(r.Live_NoticePollingUpdated(102, 0), MD_OK);
}

// The pane operations reach the live window, which asks the client SDK (the test double logs the
// calls with their arguments).
class LivePaneRouting : public RegistryTest {
protected:
    // Prepares one live container of 400 x 300 with four panes and a video of kNode in pane 2,
    // then clears the logs so that each test sees its own calls alone.
    void SetUp() override {
        RegistryTest::SetUp();
        TheKnobs().liveWindow = true;
        CVideoWndMgt::SWndFactory f;
        // The registry owns the window and deletes it; live is a plain pointer for looking inside
        // and must not be used once container 101 is destroyed.
        f.live = [this] { return live = new LogLive; };
        registry->SetWndFactory(f);
        // An arbitrary non-null handle, so that SDK requests are not turned away with
        // VMS_LOGIN_NOT_FOUND. It goes to the double and is not a real session.
        CVideoSDKMgt::GetInstance()->SetLoginHandle(reinterpret_cast<void*>(0x5a));
        ASSERT_EQ(registry->AddLiveWnd(host.hwnd(), 4, 4), 101);
        ASSERT_EQ(registry->Live_OnSize(101, 400, 300, TRUE), MD_OK);
        ZV_Live_Moudle::SLiveVideoReq req;
        req.index = 2;
        req.nodeId = kNode;
        ASSERT_EQ(registry->Live_ReqVideo(101, req), 0);
        // Lets the messages left from opening the video run now, so that their calls and texts
        // fall before the reset.
        ZVGui_PumpMessages();
        vmsfake::Reset();
        ClearHostTexts();
    }
    void TearDown() override {
        // The SDK manager is a singleton, so the stream server login made by the sound test would
        // otherwise reach later tests. The call is made here for every test, logged in or not.
        CVideoSDKMgt::GetInstance()->SDK_LogoutStreamSvr(7);
        RegistryTest::TearDown();
    }
    HWND Pane(int index) { return live->GetDispHwnd(index); }
    // Actions of the host notifications since the last call.
    std::vector<std::string> Actions() {
        // Reading also clears the texts, so each call returns what was sent since the one before.
        std::vector<std::string> out;
        for (const std::string& t : HostTexts()) out.push_back(Parse(t)["action"].asString());
        ClearHostTexts();
        return out;
    }
    static constexpr const char* kNode = "1_1_2_1_101";
    LogLive* live = nullptr;
};

TEST_F(LivePaneRouting, ColourLocksAndAttributesReachThePaneShowingTheNode) {
    CVideoWndMgt& r = *registry;
    EXPECT_EQ(r.GetColor(101, 2, kNode, 3, 1), 0);
    std::vector<vmsfake::Call> calls = vmsfake::Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "GetLocalDevColor");
    EXPECT_EQ(calls[0].pointers[0], Pane(2));
    // The node id "1_1_2_1_101" arrives as its five separate numbers, followed by the 3 and the 1
    // given to GetColor.
    EXPECT_EQ(calls[0].ints, (std::vector<long long>{1, 1, 2, 1, 101, 3, 1, 256}));
    EXPECT_EQ(Actions(), (std::vector<std::string>{"GetColor"}));

    vmsfake::Reset();
    EXPECT_EQ(r.SetColor(101, 2, kNode, 1, 10, 20, 30, 40, 1), 0);
    calls = vmsfake::Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "SetLocalDevColor");
    EXPECT_EQ(calls[0].pointers[0], Pane(2));
    // Here the order is turned round: the colour arguments come first and the five numbers of the
    // node last.
    EXPECT_EQ(calls[0].ints, (std::vector<long long>{1, 10, 20, 30, 40, 1, 1, 1, 2, 1, 101}));
    EXPECT_EQ(Actions(), (std::vector<std::string>{"SetColor"}));

    // Locks go to the platform for a node some pane shows, and the pane keeps the state.
    vmsfake::Reset();
    // The fourth argument is 0 to lock and 1 to unlock. The pane's lockStatus follows after the
    // platform has accepted the request, which is why the refused unlock below leaves it at 1.
    EXPECT_EQ(r.LockDevice(101, kNode, 1, 0, "why"), 0);
    EXPECT_EQ(vmsfake::CallNames(), (std::vector<std::string>{"LockDevice"}));
    EXPECT_EQ(live->LivePane(2)->m_info.lockStatus, 1);
    vmsfake::QueueResult("LockDevice", VMS_CONNECT_FAILED);
    EXPECT_EQ(r.LockDevice(101, kNode, 1, 1, "why"), VMS_CONNECT_FAILED);
    EXPECT_EQ(live->LivePane(2)->m_info.lockStatus, 1) << "a refused unlock keeps the lock";
    EXPECT_EQ(r.GetDeviceLockStatus(101, kNode, 2, nullptr), 0);
    vmsfake::Reset();
    // For a node that no pane shows, both calls report success without asking the SDK, so a result
    // of 0 does not prove that a device was locked.
    EXPECT_EQ(r.LockDevice(101, "1_1_9_1_101", 1, 0, "why"), 0);
    EXPECT_EQ(r.GetDeviceLockStatus(101, "1_1_9_1_101", 2, nullptr), 0);
    EXPECT_TRUE(vmsfake::Calls().empty()) << "no pane shows that node";

    // Panes count from 1, so with four panes 0 and 5 lie just outside and 4 is the last good
    // index. The colour calls answer MD_BAD_SPLIT for a bad index, the attribute call -1.
    struct Case {
        int index;
        int colour;  // GetColor and SetColor
        const char* attribute;
        int attributeResult;
    } cases[] = {{0, MD_BAD_SPLIT, R"({"nIndex":0})", -1},
                 {5, MD_BAD_SPLIT, R"({"nIndex":5})", -1},
                 {4, 0, R"({"nIndex":4,"k":1})", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(r.GetColor(101, c.index, kNode, 0, 0), c.colour) << c.index;
        EXPECT_EQ(r.SetColor(101, c.index, kNode, 0, 1, 2, 3, 4, 0), c.colour) << c.index;
        EXPECT_EQ(r.SetWndAttribute(101, c.attribute), c.attributeResult) << c.index;
    }
    // The pane keeps the whole JSON text as it was passed in, index included.
    EXPECT_EQ(live->LivePane(4)->m_strWndAttribute, R"({"nIndex":4,"k":1})");
}

TEST_F(LivePaneRouting, SoundNeedsAStreamServerLoginAndAPaneWithAVideoWindow) {
    CVideoWndMgt& r = *registry;
    // SetUp's login handle is not enough for sound: without a stream server login the request is
    // refused before it reaches the SDK.
    EXPECT_EQ(r.SoundCtrl(101, 2, 1, 1), VMS_LOGIN_NOT_FOUND);
    EXPECT_TRUE(vmsfake::Calls().empty());
    ASSERT_EQ(CVideoSDKMgt::GetInstance()->SDK_LoginStreamSvr("u", "p", 7, "10.1.1.1", 554), 0);
    vmsfake::Reset();

    EXPECT_EQ(r.SoundCtrl(101, 2, 1, 1), 0);
    EXPECT_EQ(live->LivePane(2)->m_info.soundOn, 1);
    // The queued result 15 is used by one call, so the same switch succeeds when it is repeated,
    // and soundOn changes only then.
    vmsfake::QueueResult("VoiceListening", 15);
    EXPECT_EQ(r.SoundCtrl(101, 2, 0, 1), 15);
    EXPECT_EQ(live->LivePane(2)->m_info.soundOn, 1) << "a refused switch keeps the state";
    EXPECT_EQ(r.SoundCtrl(101, 2, 0, 1), 0);
    EXPECT_EQ(live->LivePane(2)->m_info.soundOn, 0);
    EXPECT_EQ(r.SetVolume(101, 2, 60, 1), 0);
    const std::vector<vmsfake::Call> calls = vmsfake::Calls();
    // Three sound switches, the refused one included, and one volume call.
    ASSERT_EQ(calls.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].name, "VoiceListening");
        EXPECT_EQ(calls[i].pointers[0], Pane(2));
    }
    EXPECT_EQ(calls[0].ints, (std::vector<long long>{1, 1}));
    EXPECT_EQ(calls[2].ints, (std::vector<long long>{0, 1}));
    EXPECT_EQ(calls[3].name, "SetListeningVolumn");
    EXPECT_EQ(calls[3].pointers[0], Pane(2));
    EXPECT_EQ(calls[3].ints, (std::vector<long long>{60}));

    // A pane index without a video window: the volume is refused before the SDK.
    vmsfake::Reset();
    EXPECT_EQ(r.SetVolume(101, 9, 60, 1), MD_WND_NOT_FOUND);
    EXPECT_EQ(r.SetVolume(101, 2, 60, 2), MD_WND_NOT_FOUND) << "kind 2 is a record window";
    EXPECT_TRUE(vmsfake::Calls().empty());
}

// An id that is not a live window's falls to the record window: colour, attributes, sound of any
// kind but 1 and volume reach its panes.
TEST_F(RegistryTest, PaneOperationsFallToTheRecordWindow) {
    // A new registry without the logging factory creates the build's default record window, whose
    // panes have real handles once the window has been given a size.
    registry = std::make_unique<CVideoWndMgt>();
    ASSERT_EQ(registry->AddRecordWnd(host.hwnd(), 4, 16), 201);
    CVideoWndMgt& r = *registry;
    ASSERT_EQ(r.Record_OnSize(201, 400, 300, TRUE), MD_OK);
    HWND pane2 = nullptr;
    // The window is reached only inside the callback, so the test copies out the pane's handle and
    // keeps no pointer to the window.
    ASSERT_EQ(r.WithRecordWnd(201, [&](CRecordPlaybackDlg& w) {
        pane2 = w.GetDispHwnd(2);
        return 0;
    }), 0);
    ASSERT_NE(pane2, nullptr);
    const char* node = "1_1_2_1_101";
    vmsfake::Reset();
    EXPECT_EQ(r.GetColor(201, 2, node, 3, 1), 0);
    EXPECT_EQ(r.SetColor(201, 2, node, 1, 10, 20, 30, 40, 1), 0);
    std::vector<vmsfake::Call> calls = vmsfake::Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "GetLocalDevColor");
    EXPECT_EQ(calls[0].pointers[0], pane2);
    EXPECT_EQ(calls[1].name, "SetLocalDevColor");
    EXPECT_EQ(calls[1].pointers[0], pane2);
    EXPECT_EQ(r.SetWndAttribute(201, R"({"nIndex":2,"k":1})"), 0);
    // Record windows allow up to 16 panes, so 17 is the first index beyond every split.
    EXPECT_EQ(r.SetWndAttribute(201, R"({"nIndex":17})"), -1);

    // Sound: kind 2 needs the VOD login, local sound (3) none; kind 1 never falls to a record id.
    vmsfake::Reset();
    EXPECT_EQ(r.SoundCtrl(201, 2, 1, 2), VMS_LOGIN_NOT_FOUND);
    EXPECT_EQ(r.SoundCtrl(201, 2, 1, 1), MD_WND_NOT_FOUND);
    EXPECT_EQ(r.SoundCtrl(201, 2, 1, 3), 0);
    EXPECT_EQ(r.SetVolume(201, 2, 70, 3), 0);
    EXPECT_EQ(r.SetVolume(201, 2, 70, 1), MD_WND_NOT_FOUND);
    EXPECT_EQ(r.SetVolume(201, 17, 70, 3), MD_WND_NOT_FOUND);
    calls = vmsfake::Calls();
    // Six calls were made, but the refused ones end before the SDK; the two of kind 3 are all it
    // sees.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "VoiceListening");
    EXPECT_EQ(calls[0].pointers[0], pane2);
    EXPECT_EQ(calls[1].name, "SetListeningVolumn");
    EXPECT_EQ(calls[1].pointers[0], pane2);
    // Starts at -1, a value the pane's on/off state does not use here, so a callback that did not
    // run would fail the check.
    int soundOn = -1;
    std::string attribute;
    r.WithRecordWnd(201, [&](CRecordPlaybackDlg& w) {
        soundOn = w.Pane(2)->m_info.soundOn;
        attribute = w.Pane(2)->m_strWndAttribute;
        return 0;
    });
    EXPECT_EQ(soundOn, 1);
    EXPECT_EQ(attribute, R"({"nIndex":2,"k":1})");
    EXPECT_EQ(r.DestroyRecordWnd(201), MD_OK);
}

TEST_F(LivePaneRouting, ADragDroppedOnAPaneOpensTheNodeThereInTheDraggedStreamType) {
    CVideoWndMgt& r = *registry;
    // 400 x 300 in four: pane 3 is the lower left quarter.
    EXPECT_EQ(r.Live_SetDragInfo(101, "1_1_3_1_101", 1, 2, 5000, 5000), 0);
    EXPECT_TRUE(vmsfake::Calls().empty()) << "outside every pane the drag stays armed";
    // Each pane is 200 x 150, so x 100 is in the left column and y 225 in the lower row: pane 3.
    EXPECT_EQ(r.Live_SetDragInfo(101, "1_1_3_1_101", 1, 2, 100, 225), 0);
    // The address is asked off the GUI thread; the pane opens when the GUI thread takes the answer.
    const auto asked = std::chrono::steady_clock::now();
    // The test itself runs on the GUI thread, so it has to pump while it waits; a plain blocking
    // wait would keep the answer from ever being taken. The 30 seconds bound a failure.
    while (vmsfake::CallsOf("PlayRealVideo").empty() &&
           std::chrono::steady_clock::now() - asked < std::chrono::seconds(30)) {
        ZVGui_PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::vector<vmsfake::Call> urls = vmsfake::CallsOf("GetRealVideoURLByBMS");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].ints[2], 3) << "device 3";
    EXPECT_EQ(urls[0].ints[5], 2) << "sub stream";
    const std::vector<vmsfake::Call> plays = vmsfake::CallsOf("PlayRealVideo");
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].pointers[0], Pane(3));
    std::string node;
    live->GetNodeIDByIndex(3, node);
    EXPECT_EQ(node, "1_1_3_1_101");
    // Disarmed: the same drop again asks nothing.
    vmsfake::Reset();
    // (300, 225) lies inside pane 4, so the silence comes from the drag having been used up and
    // not from the position.
    EXPECT_EQ(r.Live_SetDragInfo(101, "1_1_4_1_101", 0, 2, 300, 225), 0);
    EXPECT_TRUE(vmsfake::Calls().empty());
}

// Follows one tour object through both ways of starting it, by a plan passed as JSON and by a tour
// id, and checks that Live_NoticePollingUpdated restarts it only when its flag is 1.
TEST_F(LivePaneRouting, TheToursStartStopAndRestartThroughTheirWindow) {
    CVideoWndMgt& r = *registry;
    const char* plan =
        R"({"nDispSplit":4,"pollingInterval":30,"nDispWndArray":[1,3],"szNodeIDArray":["1_1_5_1_101","1_1_6_1_101"]})";
    EXPECT_EQ(r.Live_PollingOperateDynamic(101, plan), 0);
    EXPECT_TRUE(live->m_pPolling->IsRunning());
    EXPECT_EQ(r.Live_StopCircleProc(101), MD_OK);
    EXPECT_FALSE(live->m_pPolling->IsRunning());
    EXPECT_EQ(r.Live_NoticePollingUpdated(101, 0), MD_OK);
    EXPECT_FALSE(live->m_pPolling->IsRunning()) << "no restart asked for";
    // The tour was stopped above, so the notice also starts one that is not running, from the plan
    // given before.
    EXPECT_EQ(r.Live_NoticePollingUpdated(101, 1), MD_OK);
    EXPECT_TRUE(live->m_pPolling->IsRunning());
    EXPECT_EQ(r.Live_NoticePollingUpdated(101, 1), MD_OK) << "a running tour starts again";
    EXPECT_TRUE(live->m_pPolling->IsRunning());
    EXPECT_EQ(r.Live_StartCircleProc(101, 5), 0);
    EXPECT_EQ(live->m_pPolling->GetTourId(), 5);
    EXPECT_EQ(r.Live_StopCircleProc(101), MD_OK);
    // -1 starts a tour without a numbered id; the 5 from the tour before must not remain.
    EXPECT_EQ(r.Live_StartCircleProc(101, -1), 0);
    EXPECT_TRUE(live->m_pPolling->IsRunning());
    EXPECT_EQ(live->m_pPolling->GetTourId(), -1);
    EXPECT_EQ(r.Live_StopCircleProc(101), MD_OK);
    EXPECT_FALSE(live->m_pPolling->IsRunning());
}

// Events travel in two directions: 2, 3, 4, 5 and 7 raised by the main dialog go to its wall
// window, and 9 to 13 raised by the wall window go to the main dialog. The one exact list of notes
// also proves that the other numbers and ids reach nobody.
TEST_F(RegistryTest, WindowEventsReachTheirTargets) {
    const int main = MainWithPush();
    ASSERT_EQ(main, 1);
    ASSERT_TRUE(registry->HasMapVideoDlg());
    ClearNotes();
    for (int event : {2, 3, 4, 5, 7}) registry->DispatchWindowEvent(main, event, nullptr, "");
    // The main dialog is 1, so this sends event 2 under id 8, which belongs to no dialog.
    registry->DispatchWindowEvent(main + 7, 2, nullptr, "");  // another wall's id reaches no wall window
    for (int event : {9, 10, 11, 12, 13}) registry->DispatchWindowEvent(2, event, nullptr, "");
    for (int event : {0, 14, -1}) registry->DispatchWindowEvent(main, event, nullptr, "");
    CVideoWndMgt::OnWindowEvent(9, nullptr, "", main, nullptr);  // no registry: ignored
    EXPECT_EQ(Notes(),
              (std::vector<std::string>{"slave2.Main2", "slave2.Main3", "slave2.Main4", "slave2.Main5",
                                        "slave2.Main7", "main1.Slave9", "main1.Slave10", "main1.Slave11",
                                        "main1.Slave12", "main1.Slave13"}));
    EXPECT_TRUE(HostTexts().empty());
}

TEST_F(RegistryTest, PreemptionClosesTheWallWindowsAndTellsThePushingContainer) {
    struct Case {
        int event;
        const char* description;
    } cases[] = {{6, "电视墙被抢占,请至电视墙主控界面重新申请权限"},
                 {8, "电视墙信息更新，请至电视墙主控界面刷新"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // Removes the dialog of the case before, so that MainWithPush can create a new one; in the
        // first case there is none and the result is ignored. The cases therefore run with dialogs
        // 1 and 3 and wall windows 2 and 4.
        registry->DestroyMatrixMainWnd();
        const int main = MainWithPush();
        ClearNotes();
        ClearHostTexts();
        registry->DispatchWindowEvent(main + 50, c.event, nullptr, "");  // not the main dialog's id
        EXPECT_TRUE(registry->HasMapVideoDlg());
        registry->DispatchWindowEvent(main, c.event, nullptr, "");
        EXPECT_FALSE(registry->HasMapVideoDlg());
        EXPECT_EQ(CountNotes("slave" + std::to_string(main + 1) + ".Destroy"), 1u);
        const std::vector<std::string> texts = HostTexts();
        ASSERT_EQ(texts.size(), 1u);
        const Json::Value v = Parse(texts[0]);
        EXPECT_EQ(v["action"].asString(), "OcxMessage");
        // The text is addressed to the container that pushed, whose ocx id was remembered from the
        // push event.
        EXPECT_EQ(v["ocxID"].asString(), "ocx-live");
        EXPECT_EQ(v["data"]["description"].asString(), c.description);
        // Without a push dialog nothing is said.
        registry->DispatchWindowEvent(main, c.event, nullptr, "");
        EXPECT_EQ(HostTexts().size(), 1u);
    }
    // Releasing the wall closes them too, silently; the wall answers its release request's result
    // (no login here).
    MainWithPush();
    ClearHostTexts();
    EXPECT_EQ(registry->ReleaseMatrixCtrl(), VMS_LOGIN_NOT_FOUND);
    EXPECT_FALSE(registry->HasMapVideoDlg());
    EXPECT_TRUE(HostTexts().empty());
}

// One call on the main dialog raises event 6, the registry notifies the host, and the host
// destroys and rebuilds that same dialog before the call has returned. The registry must therefore
// hold no lock while it notifies, and the old dialog must live until its own call is over.
TEST_F(RegistryTest, AHostCallbackMayRebuildTheWallFromInsideANotification) {
    TheKnobs().mainRaisesPreemption = true;
    const int main = MainWithPush();
    int rebuilt = 0;
    SetHostHook([&](const std::string&) {
        EXPECT_EQ(registry->DestroyMatrixMainWnd(), MD_OK);
        // Dialog 1 and wall window 2 have used up the first numbers, so the rebuilt dialog is 3.
        rebuilt = registry->CreateMatrixMainWnd(host.hwnd(), nullptr, nullptr);
        registry->SetMapMatrixDlgVisible(0);
        // A push from inside the notification, with no data at all, opens a new push dialog; it
        // must survive the closing that is still under way outside.
        registry->OnWindowEvent(1, nullptr, "ocx-2", 101, registry.get());
        registry->SetMapMatrixDlgVisible(0);
    });
    ClearNotes();
    {
        // A lock held across the notification would block the host's calls for good; the watchdog
        // turns that into a failure instead of a hang.
        Watchdog watchdog("the host callback's calls into the registry");
        registry->OnDeviceLockStatus();  // the main dialog raises event 6 from inside the call
    }
    EXPECT_EQ(HostTexts().size(), 1u);
    EXPECT_EQ(rebuilt, main + 2) << "after the main dialog and its wall window";
    const std::vector<std::string> notes = Notes();
    const auto at = [&](const std::string& s) {
        return std::find(notes.begin(), notes.end(), s) - notes.begin();
    };
    // at() gives the list's size for a note that is missing, so this first makes sure that the
    // destroy happened.
    ASSERT_LT(at("main1.Destroy"), static_cast<long>(notes.size()));
    EXPECT_LT(at("main1.Reset.end"), at("main1.Destroy")) << "the destroy waits for the call to return";
    EXPECT_LT(at("main1.Destroy"), at("main1.delete"));
    EXPECT_TRUE(registry->HasMapVideoDlg());
    EXPECT_EQ(registry->GetMatrixMainId(), rebuilt);
}

// A client-SDK thread is inside a call on a window when the host destroys it: the destroy returns
// at once, and the window goes on the GUI thread when the call is done and the GUI thread pumps.
TEST_F(RegistryTest, AWindowThatAnSdkThreadHoldsGoesOnTheGuiThread) {
    TheKnobs().liveWindow = TheKnobs().recordWindow = TheKnobs().mainWindow = true;
    LogLive* live = nullptr;
    LogRecord* record = nullptr;
    LogMain* main = nullptr;
    LogSlave* slave = nullptr;
    CVideoWndMgt::SWndFactory f;
    f.live = [&] { return live = new LogLive; };
    f.record = [&] { return record = new LogRecord; };
    f.matrixMain = [&] { return main = new LogMain; };
    f.matrixSlave = [&] { return slave = new LogSlave; };
    registry->SetWndFactory(f);
    ASSERT_EQ(registry->AddLiveWnd(host.hwnd(), 4, 4), 101);
    ASSERT_EQ(registry->AddRecordWnd(host.hwnd(), 4, 4), 201);
    ASSERT_EQ(MainWithPush(), 1);
    ASSERT_TRUE(live && record && main && slave);
    // With 1 the main dialog passes a stream exception on to the live containers; with 0 it would
    // stop there and the first case would never enter live101.
    TheKnobs().mainExceptionResult = 1;
    CVideoWndMgt& r = *registry;
    struct Case {
        const char* call;     // the window's method that the SDK thread is in
        const char* deleted;  // the window's delete note
        HWND window;
        std::function<void()> sdk;
        std::function<int()> destroy;
        // ReleaseMatrixCtrl closes the wall windows and still answers VMS_LOGIN_NOT_FOUND, as
        // there is no login, so the expected result differs between the cases. The main dialog's
        // case has to be last, because the release before it needs that dialog.
        int destroyed;
    } cases[] = {
        {"live101.Exception", "live101", live->m_hWnd, [&] { r.OnStreamException(reinterpret_cast<HWND>(0x77)); },
         [&] { return r.DestroyLiveWnd(101); }, MD_OK},
        {"record.Progress", "record", record->m_hWnd, [&] { r.OnLocalPlayProgress(host.hwnd(), 30); },
         [&] { return r.DestroyRecordWnd(201); }, MD_OK},
        // The wall's data-sync workers raise the main dialog's events to the wall windows.
        {"slave2.Main2", "slave2", slave->m_hWnd, [&] { r.DispatchWindowEvent(1, 2, nullptr, ""); },
         [&] { return r.ReleaseMatrixCtrl(); }, VMS_LOGIN_NOT_FOUND},
        {"main1.Exception", "main1", main->m_hWnd, [&] { r.OnStreamException(reinterpret_cast<HWND>(0x77)); },
         [&] { return r.DestroyMatrixMainWnd(); }, MD_OK},
    };
    // Read in advance, because the parent can no longer be asked for once the wall window is gone.
    const HWND pushDialog = GetParent(slave->m_hWnd);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_TRUE(IsWindow(c.window));
        std::promise<void> entered, leave;
        // The hook is stored in a std::function, which must be copyable; a plain future can only
        // be moved, so a shared one is captured.
        std::shared_future<void> left = leave.get_future().share();
        TheKnobs().inCall = [&, left](const std::string& call) {
            // Other windows report here too, for example main1.Exception in the live case; they
            // run on and only the chosen call is held. It may come once per case, since a promise
            // can be set a single time.
            if (call != c.call) return;
            entered.set_value();
            left.wait();
        };
        std::thread sdk(c.sdk);
        entered.get_future().wait();
        {
            Watchdog watchdog("the host's destroy while an SDK thread holds the window");
            // The SDK thread is certain to be inside the call now, and leave has not been set, so
            // a destroy that waited for the call could not return.
            EXPECT_EQ(c.destroy(), c.destroyed);
        }
        EXPECT_EQ(CountNotes(std::string(c.deleted) + ".delete"), 0u) << "the call still runs";
        leave.set_value();
        {
            Watchdog watchdog("the SDK thread's return");
            sdk.join();
        }
        // The hook refers to locals of this round, so it is removed before the pump destroys the
        // window and further notes are written.
        TheKnobs().inCall = nullptr;
        // The call's end hands the last step to the GUI thread, and the window goes when that
        // thread handles its messages.
        ZVGui_PumpMessages();
        EXPECT_FALSE(IsWindow(c.window));
        EXPECT_EQ(CountNotes(std::string(c.deleted) + ".delete"), 1u);
        EXPECT_EQ(CountNotes(std::string(c.deleted) + ".delete-off-gui"), 0u);
    }
    EXPECT_FALSE(IsWindow(pushDialog)) << "the push dialog goes after its wall window";
    EXPECT_FALSE(registry->HasMapVideoDlg());
}

TEST_F(RegistryTest, StreamExceptionsGoToTheWallFirstThenToEveryLiveContainer) {
    ASSERT_EQ(registry->AddLiveWnd(host.hwnd(), 4, 16), 101);
    ASSERT_EQ(registry->AddLiveWnd(host.hwnd(), 4, 16), 102);
    ASSERT_EQ(registry->AddRecordWnd(host.hwnd(), 4, 16), 201);
    registry->OnStreamException(reinterpret_cast<HWND>(0x77));
    // The two Init notes come from the creation above. The record window gets no note of the
    // exception.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"live101.Init", "live102.Init", "live101.Exception",
                                                 "live102.Exception"}));
    struct Case {
        int wallResult;
        std::vector<std::string> expected;
    } cases[] = {
        {0, {"main1.Exception"}},
        {1, {"main1.Exception", "live101.Exception", "live102.Exception"}},
    };
    ASSERT_EQ(registry->CreateMatrixMainWnd(host.hwnd(), nullptr, nullptr), 1);
    // Result 0 means that the wall has dealt with the exception and the live containers hear
    // nothing; 1 passes it on to each of them in the order of their ids.
    for (const Case& c : cases) {
        TheKnobs().mainExceptionResult = c.wallResult;
        ClearNotes();
        registry->OnStreamException(reinterpret_cast<HWND>(0x77));
        EXPECT_EQ(Notes(), c.expected) << "wall result " << c.wallResult;
    }
}

TEST_F(RegistryTest, StatusPushesAndTheOwnershipOfTheirRecords) {
    // A real window is needed here, because the state records travel to it as posted messages.
    TheKnobs().mainWindow = true;
    ASSERT_EQ(registry->CreateMatrixMainWnd(host.hwnd(), nullptr, nullptr), 1);
    SMatrixSvrState master{7, 1};
    SMatrixSlaveSvrInfo slave{};
    strcpy(slave.vmdcsname, "slave-a");
    slave.vmsid = 7;
    slave.vmdcsid = 3;
    slave.online = 1;
    SMatrixDecoderInfo decoder{};
    strcpy(decoder.vmdcsname, "slave-a");
    decoder.dcid = 9;
    decoder.online = 1;
    MatrixServiceState scenario{5, 1};
    // The payloads are locals of the test, so the records that the registry posts and later frees
    // have to be its own copies.
    const auto push = [&](int kind, void* data) {
        MatrixSynInfo info{kind, 0, data};
        registry->OnMatrixStatusSyn(&info);
    };
    ClearNotes();
    push(0, &master);
    push(5, &slave);
    push(2, &decoder);
    push(4, nullptr);
    push(6, &scenario);
    push(9, &master);
    push(0, nullptr);  // no payload: dropped
    registry->OnMatrixStatusSyn(nullptr);
    ZVGui_PumpMessages();
    // SplitScene comes first although kinds 0, 5 and 2 were pushed before kinds 4 and 6: it is
    // called straight away, while the state notes appear when the posted messages are pumped. Kind
    // 9 leaves no note.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"main1.SplitScene", "main1.State111", "main1.State112",
                                                 "main1.State113"}));
    EXPECT_EQ(CMatrixServiceMange::GetInstance()->GetMasterState(), 1);
    std::string name;
    // The slave is looked up by its vmdcsid, 3, and not by its vmsid, 7; the name comes back
    // through the second argument.
    EXPECT_EQ(CMatrixServiceMange::GetInstance()->GetSlaveState(3, name), 1);
    EXPECT_EQ(name, "slave-a");

    // Posted and not yet received when the window goes: drained by the window (the leak checker
    // of the sanitizer build sees any record lost).
    push(0, &master);
    push(5, &slave);
    push(2, &decoder);
    // Destroyed before the pump, so the three messages are still waiting in the queue when the
    // window goes.
    registry->DestroyMatrixMainWnd();
    ZVGui_PumpMessages();
    // A main dialog without a window: the sender keeps and frees the records.
    TheKnobs().mainWindow = false;
    ASSERT_EQ(registry->CreateMatrixMainWnd(host.hwnd(), nullptr, nullptr), 2);
    ClearNotes();
    push(0, &master);
    push(5, &slave);
    push(2, &decoder);
    ZVGui_PumpMessages();
    EXPECT_TRUE(Notes().empty());
    // The service state is kept in a singleton, so the states set here would otherwise still be
    // there in later tests.
    CMatrixServiceMange::GetInstance()->ClearState();
}

TEST_F(RegistryTest, RealWindowsAreCreatedLaidOutAndDestroyed) {
    TheKnobs().liveWindow = true;
    ASSERT_EQ(registry->AddLiveWnd(host.hwnd(), 4, 9), 101);
    const std::vector<int> ids = registry->LiveIds();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(registry->Live_ChangeDispSplit(101, 9), MD_OK);
    char buffer[4096] = {};
    EXPECT_EQ(registry->Live_GetVideoScreenInfo(101, buffer, sizeof buffer), 0);
    // The split was changed from 4 to 9, and the new number must turn up in the text.
    EXPECT_NE(std::string(buffer).find("9"), std::string::npos) << buffer;
    EXPECT_EQ(registry->Live_SetOcxParam(101, R"({"ocxID":"abc"})"), MD_OK);
    EXPECT_EQ(registry->Live_OnSize(101, 320, 200, TRUE), MD_OK);
    EXPECT_EQ(registry->DestroyAllWindows(), MD_OK);
    // This container has a window, so Destroy is called on it; one without a window is deleted
    // without that call.
    EXPECT_EQ(CountNotes("live101.Destroy"), 1u);
    EXPECT_TRUE(registry->LiveIds().empty());
    // The default windows of this build.
    registry = std::make_unique<CVideoWndMgt>();
    // Ids are counted per registry, so the new one begins at 101 and 201 again.
    EXPECT_EQ(registry->AddLiveWnd(host.hwnd(), 4, 16), 101);
    EXPECT_EQ(registry->AddRecordWnd(host.hwnd(), 4, 16), 201);
    EXPECT_EQ(registry->Record_ChangeDispSplit(201, 9), MD_OK);
    // 17 lies beyond the 16 panes the container was created for, so the index is refused although
    // the container exists.
    EXPECT_EQ(registry->Live_CloseVideo(101, 17), MD_BAD_SPLIT);
    // This dialog is not destroyed by the test; it goes with the registry in TearDown.
    EXPECT_EQ(registry->CreateMatrixMainWnd(host.hwnd(), nullptr, nullptr), 1);
    EXPECT_EQ(registry->DestroyLiveWnd(101), MD_OK);
    EXPECT_EQ(registry->DestroyRecordWnd(201), MD_OK);
}

}  // namespace
