// The wall main dialog over the client SDK's test double: control right and its replies from
// another thread, release, host parameters, stream requests with the records sent, and the
// preemption panel on the manual clock.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "MatrixMainFixture.h"
#include "MonideskTestUtil.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVWin32Serial.h"

using namespace mainwall;

namespace {

// Holds every call of the test double's export name until answer is set, bounded so that a call
// made on the GUI thread shows as a failure instead of a hang; asked and back mark its start and
// end. The hook goes with the object.
struct HeldCall {
    struct Flags {
        std::atomic<bool> answer{false}, asked{false}, back{false};
    } flags;
    const std::string name;
    explicit HeldCall(std::string export_) : name(std::move(export_)) {
        vmsfake::SetHook(name, [this] {
            flags.asked = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(mdtest::kBoundMs);
            while (!flags.answer && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            flags.back = true;
        });
    }
    ~HeldCall() {
        // A call still held (a test that stopped early) is let go before the flags go.
        flags.answer = true;
        while (flags.asked && !flags.back) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        vmsfake::SetHook(name, nullptr);
    }
};

TEST_F(MatrixMainTest, ControlRepliesFromAnotherThread) {
    struct Row {
        int reply;
        bool shown, offered;
        int ctrlId, screens;
    } rows[] = {{0, true, false, 6, 2}, {VMS_HELD_BY_OTHER, false, true, 0, 2}, {7, false, false, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        ZV_Live_Moudle::g_nMatrixCtrlID = 0;
        log.texts.clear();
        events.clear();
        ASSERT_EQ(dlg->GetMatrixCtrlRight(6, 0), 0);
        // The request goes out in the user's name, with the wall's id.
        const Call req = vmsfake::CallsOf("OperMatrix").back();
        EXPECT_EQ(req.ints.at(0), 6);
        EXPECT_NE(req.texts.at(0).value_or(""), "sysadmin");
        ASSERT_EQ(dlg->GetScreenCount(), 2);
        EXPECT_FALSE(IsWindowVisible(Wnd(1, 1)->m_hWnd));
        Reply(row.reply);
        EXPECT_EQ(dlg->GetScreenCount(), row.screens);
        if (row.screens) {
            EXPECT_EQ(IsWindowVisible(Wnd(1, 1)->m_hWnd) != FALSE, row.shown);
        }
        EXPECT_EQ(ZV_Live_Moudle::g_nMatrixCtrlID.load(), row.ctrlId);
        EXPECT_EQ(dlg->GetCtrlRightDlg() != nullptr, row.offered);
        EXPECT_EQ(dlg->m_bPreemptPending, row.offered);
        if (row.offered) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].code, 6);
            EXPECT_EQ(Actions(), std::vector<std::string>{"MatrixByPreemption 0"});
            EXPECT_EQ(dlg->GetCtrlRightDlg()->GetUserLine(), CStringW(L"用户:alice"));
            EXPECT_TRUE(IsWindowVisible(dlg->GetCtrlRightDlg()->m_hWnd));
        } else {
            EXPECT_TRUE(Actions().empty());
        }
        if (row.reply == 7) {
            EXPECT_EQ(dlg->m_nVmsId, 0);
        }
        dlg->ReleaseMartixCtrl();
        ZVGui_PumpMessages();
    }
}

TEST_F(MatrixMainTest, ASecondOfferReplacesTheFirstAndARequestThatFailsAtOnceShowsNothing) {
    ASSERT_EQ(dlg->GetMatrixCtrlRight(6, 0), 0);
    Reply(VMS_HELD_BY_OTHER, "alice");
    CMatrixCtrlRightDlg* first = dlg->GetCtrlRightDlg();
    const HWND firstWnd = first ? first->m_hWnd : nullptr;
    Reply(VMS_HELD_BY_OTHER, "bob");
    ASSERT_NE(dlg->GetCtrlRightDlg(), nullptr);
    EXPECT_FALSE(IsWindow(firstWnd));
    EXPECT_EQ(dlg->GetCtrlRightDlg()->GetUserLine(), CStringW(L"用户:bob"));

    dlg->ReleaseMartixCtrl();
    log.texts.clear();
    vmsfake::QueueResult("OperMatrix", VMS_CONNECT_FAILED);
    EXPECT_EQ(dlg->GetMatrixCtrlRight(6, 0), VMS_CONNECT_FAILED);
    ZVGui_PumpMessages();
    EXPECT_EQ(dlg->GetScreenCount(), 2);
    EXPECT_FALSE(IsWindowVisible(Wnd(1, 1)->m_hWnd));
    EXPECT_TRUE(log.Texts().empty());
}

TEST_F(MatrixMainTest, ReleaseAlwaysReports20025AndReturnsTheLockResult) {
    for (int result : {0, int(VMS_NO_REPLY)}) {
        SCOPED_TRACE(result);
        Grant();
        log.texts.clear();
        vmsfake::QueueResult("LockDevice", result);
        EXPECT_EQ(dlg->ReleaseMartixCtrl(), result);
        EXPECT_EQ(Actions(), std::vector<std::string>{"ReleaseMatrixCtrl 20025"});
        const Call lock = vmsfake::CallsOf("LockDevice").back();
        LockDeviceRecord record{};
        ASSERT_EQ(lock.record.size(), sizeof record);
        memcpy(&record, lock.record.data(), sizeof record);
        EXPECT_EQ(record.iOperType, 3);
        EXPECT_EQ(record.iLock, 1);
        EXPECT_EQ(record.iWallID, 6);
        EXPECT_EQ(dlg->GetScreenCount(), 0);
        EXPECT_EQ(ZV_Live_Moudle::g_nMatrixCtrlID.load(), 0);
        EXPECT_EQ(dlg->m_nVmsId, 6);  // kept
    }
}

TEST_F(MatrixMainTest, LockNoticeResetsOnTheGuiThreadAndAsksTheSameWallAgain) {
    Grant();
    ASSERT_EQ(dlg->OperVideoReq(0, kNode, 1, 2), 0);
    const size_t requests = vmsfake::CallsOf("OperMatrix").size();
    std::thread([&] { dlg->ResetByLockNotify(); }).join();
    // The windows were closed locally (no wall request), then the same wall is asked for again,
    // from the dialog's worker.
    ASSERT_TRUE(walltest::Eventually([&] {
        ZVGui_PumpMessages();
        return vmsfake::CallsOf("OperMatrix").size() == requests + 1;
    }));
    EXPECT_EQ(vmsfake::CallsOf("ReqStreamToMatrix_V4").size(), 1u);
    EXPECT_EQ(vmsfake::CallsOf("OperMatrix").back().ints.at(0), 6);
    EXPECT_EQ(dlg->m_bAutoRequest.load(), 1);
    // An offer made on this automatic request counts down first.
    Reply(VMS_HELD_BY_OTHER);
    ASSERT_NE(dlg->GetCtrlRightDlg(), nullptr);
    EXPECT_TRUE(dlg->GetCtrlRightDlg()->IsCounting());
}

// The dialog's own request after a lock notice waits for the platform on its worker; the host
// releases the wall meanwhile. The late answer builds nothing: no offer and no splicer record.
TEST_F(MatrixMainTest, TheDialogsOwnRequestAnsweredAfterAReleaseChangesNothing) {
    Grant();
    const size_t requests = vmsfake::CallsOf("OperMatrix").size();
    HeldCall held("OperMatrix");
    std::atomic<bool>&answer = held.flags.answer, &asked = held.flags.asked, &back = held.flags.back;
    std::thread([&] { dlg->ResetByLockNotify(); }).join();
    ASSERT_TRUE(walltest::Eventually([&] {
        ZVGui_PumpMessages();
        return asked.load();
    }));
    EXPECT_FALSE(back.load()) << "the request waited on the GUI thread";
    const size_t fetches = vmsfake::CallsOf("GetSplicerInfo_V4").size();
    dlg->ReleaseMartixCtrl();
    answer = true;
    EXPECT_TRUE(walltest::Eventually([&] { return back.load(); }));
    EXPECT_EQ(vmsfake::CallsOf("OperMatrix").size(), requests + 1);
    Reply(VMS_HELD_BY_OTHER);
    for (int i = 0; i < 20; ++i) {
        ZVGui_PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(dlg->GetCtrlRightDlg(), nullptr) << "an offer after the release";
    EXPECT_FALSE(dlg->m_bPreemptPending);
    EXPECT_EQ(vmsfake::CallsOf("GetSplicerInfo_V4").size(), fetches) << "the request went on after the release";
}

// The platform answers the control request before the splicer record: the road is chosen once the
// record is there (the local one here), and the release stores its splices.
TEST_F(MatrixMainTest, TheSplicerRoadIsChosenWhenItsRecordComesAfterTheLayout) {
    ZVWin32_SetComPortDevice(47, "/nonexistent/splicer");
    SplicerInfo record{};
    record.id = 4;
    record.vmsid = 6;
    record.usetype = 1;
    strcpy(record.param, "47,9600,0,0");
    strcpy(record.splicerscreen, "0A,1;0B,2;");
    strcpy(record.matrixscreen, "1,11,1;2,12,2;");
    strcpy(record.spliteinfo, "0,1,0||1,;");
    vmsfake::SetReplies("GetSplicerInfo_V4", {vmsfake::RecordBytes(record)});
    std::atomic<bool> answer{false};
    vmsfake::SetHook("GetSplicerInfo_V4", [&] {
        while (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    Grant();
    EXPECT_EQ(ZV_Live_Moudle::g_nMatrixCtrlID.load(), 6) << "laid out";
    EXPECT_FALSE(dlg->m_splicerCtrl.IsInitialised()) << "no road before the record";
    answer = true;
    ASSERT_TRUE(walltest::Eventually([&] {
        ZVGui_PumpMessages();
        return dlg->m_splicerCtrl.IsInitialised();
    }));
    // Power on goes to the splicer SDK (whose splicer did not open), not to the platform.
    ::PostMessageW(dlg->m_hWnd, WM_ZV_MATRIX_SPLICER_OPEN, 1, 0);
    ZVGui_PumpMessages();
    EXPECT_TRUE(vmsfake::CallsOf("OpenSplite_V4").empty());
    dlg->ReleaseMartixCtrl();
    const std::vector<Call> saved = vmsfake::CallsOf("SaveLastSplite_V4");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].texts.at(0).value_or(""), "0,1,0||1,;");
    ZVWin32_SetComPortDevice(47, nullptr);
}

// With keyboards on, a second control request after a refusal, an offer or a lock notice starts the
// keyboard SDK again and fetches the splicer record again.
TEST_F(MatrixMainTest, ASecondRequestWithKeyboardsStartsThemAndTheSplicerRecordAgain) {
    CZVConfigFile::GetInstance()->m_bAccessKeyboard = true;
    mdtest::TraceCapture trace;
    for (int first : {7, int(VMS_HELD_BY_OTHER), -1}) {
        SCOPED_TRACE(first);
        const size_t fetches = vmsfake::CallsOf("GetSplicerInfo_V4").size();
        ASSERT_EQ(dlg->GetMatrixCtrlRight(6, 0), 0);
        if (first >= 0) {
            Reply(first);
            EXPECT_EQ(dlg->GetMatrixCtrlRight(6, 0), 0) << "the host asks again";
        } else {
            // A lock notice: the dialog asks again by itself.
            Reply(0);
            std::thread([&] { dlg->ResetByLockNotify(); }).join();
            ZVGui_PumpMessages();
            EXPECT_EQ(dlg->m_bAutoRequest.load(), 1);
        }
        // The dialog's own request is applied once its worker has asked.
        EXPECT_TRUE(walltest::Eventually([&] {
            ZVGui_PumpMessages();
            return vmsfake::CallsOf("GetSplicerInfo_V4").size() == fetches + 2;
        }));
        Reply(0);
        EXPECT_FALSE(trace.Has(mdtest::Gbk("初始化键盘模块失败!,错误码[1]")));
        dlg->ReleaseMartixCtrl();
        ZVGui_PumpMessages();
    }
    CZVConfigFile::GetInstance()->m_bAccessKeyboard = false;
}

TEST_F(MatrixMainTest, MatrixParamTogglesTheClientVideoWorker) {
    Grant();
    ASSERT_EQ(dlg->OperVideoReq(0, kNode, 1, 2), 0);
    EXPECT_EQ(dlg->SetMatrixParam("not json"), 1);
    EXPECT_EQ(dlg->SetMatrixParam("{\"HasVideo\":0}"), 0);
    EXPECT_FALSE(dlg->m_bShowClientVideo);
    EXPECT_EQ(vmsfake::CallsOf("CloseRealVideo").size(), 1u);  // the one open window
    EXPECT_EQ(Wnd(1, 2)->GetState(), MATRIX_WND_REQUESTED);  // the wall keeps the stream
    const size_t plays = vmsfake::CallsOf("PlayRealVideo").size();
    EXPECT_EQ(dlg->SetMatrixParam("{\"HasVideo\":1}"), 0);
    EXPECT_TRUE(dlg->m_bShowClientVideo);
    ASSERT_TRUE(walltest::Eventually([&] { return vmsfake::CallsOf("PlayRealVideo").size() == plays + 1; }));
    EXPECT_EQ(vmsfake::CallsOf("PlayRealVideo").back().pointers.at(0), Wnd(1, 2)->GetPlayHwnd());
    // The reopened window waits for its first picture again, and that picture puts it on the wall.
    ASSERT_TRUE(walltest::Eventually([&] {
        const auto notes = vmsfake::CallsOf("SetImageFrameNotify");
        return notes.size() == 2 && notes.back().pointers.at(0) == Wnd(1, 2)->GetPlayHwnd();
    }));
    EXPECT_EQ(Wnd(1, 2)->GetState(), MATRIX_WND_REQUESTED);
    const Call note = vmsfake::CallsOf("SetImageFrameNotify").back();
    auto callback = reinterpret_cast<ImageFrameNotifyCallback>(const_cast<void*>(note.pointers.at(1)));
    std::thread([=] { callback(0, const_cast<void*>(note.pointers.at(2))); }).join();
    EXPECT_EQ(Wnd(1, 2)->GetState(), MATRIX_WND_ON_WALL);
    // A failing play clears the window and reports it.
    vmsfake::QueueResult("GetRealVideoURLByBMS", VMS_NO_REPLY);
    EXPECT_EQ(dlg->SetMatrixParam("{\"HasVideo\":1}"), 0);
    // The worker hands its failure to the GUI thread, which empties the window.
    ASSERT_TRUE(walltest::Eventually([&] {
        ZVGui_PumpMessages();
        return Wnd(1, 2)->GetState() == MATRIX_WND_NONE;
    }));
    ZVGui_PumpMessages();
    EXPECT_EQ(Last("ReqStreamToMatrix", log)["code"].asInt(), VMS_NO_REPLY);
}

TEST_F(MatrixMainTest, VideoRequestsSendOneWallRecordPerOperation) {
    Grant();
    struct Row {
        int operation;
        const char* node;
        int screen, wnd, result;
        int oper, sysId, stream, openType, videoOper, closeAll, recScreen, recWnd;
    } rows[] = {
        {0, kNode, 1, 2, 0, 1, 6, 1, 1, 1, 0, 1, 2},
        {1, "", 1, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2},
        {0, kNode, 2, 1, 0, 1, 6, 1, 1, 1, 0, 2, 1},
        {2, "", 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 1},
        {3, kNode, 1, 1, VMS_BAD_LOCAL_ARGUMENT, -1, 0, 0, 0, 0, 0, 0, 0},
        {0, "", 1, 1, VMS_BAD_ARGUMENT, -1, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.operation) + " " + r.node);
        const size_t before = vmsfake::CallsOf("ReqStreamToMatrix_V4").size();
        EXPECT_EQ(dlg->OperVideoReq(r.operation, r.node, r.screen, r.wnd), r.result);
        if (r.oper < 0) {
            EXPECT_EQ(vmsfake::CallsOf("ReqStreamToMatrix_V4").size(), before);
            continue;
        }
        ASSERT_EQ(vmsfake::CallsOf("ReqStreamToMatrix_V4").size(), before + 1);
        const MatrixScreenCtrlInfo info = LastWallRecord();
        EXPECT_EQ(info.iOperType, r.oper);
        EXPECT_EQ(info.SysID, r.sysId);
        EXPECT_EQ(info.streamtype, r.stream);
        EXPECT_EQ(info.opentype, r.openType);
        EXPECT_EQ(info.videoopertype, r.videoOper);
        EXPECT_EQ(info.vmscloseall, r.closeAll);
        EXPECT_EQ(info.wallid, 0);
        EXPECT_EQ(info.screenid, r.recScreen);
        EXPECT_EQ(info.wndid, r.recWnd);
        EXPECT_EQ(info.url[0], 0);
        ZVGui_PumpMessages();
    }
    // The results reached the host as the request and stop notifications.
    EXPECT_EQ(Last("ReqStreamToMatrix", log)["data"]["nWndIndex"].asInt(), 2);
    EXPECT_EQ(Last("StopStreamToMatrix", log)["data"]["szNodeID"].asString(), kNode);
}

TEST_F(MatrixMainTest, AShownNodeIsSelectedAndFreeWindowsAreSought) {
    Grant();
    ASSERT_EQ(dlg->OperVideoReq(0, kNode, 1, 1), 0);
    ASSERT_EQ(dlg->OperVideoReq(0, kOther, 1, 2), 0);
    const size_t sent = vmsfake::CallsOf("ReqStreamToMatrix_V4").size();
    EXPECT_EQ(dlg->OperVideoReq(0, kNode, 2, 1), 0);
    EXPECT_EQ(vmsfake::CallsOf("ReqStreamToMatrix_V4").size(), sent);
    EXPECT_EQ(dlg->m_nSelScreen, 1);
    EXPECT_EQ(dlg->m_nSelWnd, 1);

    // Selected window busy: the first free one from screen 1, window 1.
    int screen = 1, wnd = 1;
    EXPECT_TRUE(dlg->SeekFreeWnd(screen, wnd));
    EXPECT_EQ(std::make_pair(screen, wnd), std::make_pair(1, 3));
    screen = 3;
    EXPECT_FALSE(dlg->SeekFreeWnd(screen, wnd));
    for (auto [s, w] : {std::pair{1, 3}, {1, 4}, {2, 1}})
        dlg->SetWndStreamInfo(s, w, "x" + std::to_string(s * 10 + w), 0, MATRIX_WND_REQUESTED);
    screen = 1, wnd = 1;
    EXPECT_FALSE(dlg->SeekFreeWnd(screen, wnd));
    EXPECT_EQ(std::make_pair(screen, wnd), std::make_pair(-1, -1));
    // Everything busy: a request without indexes reuses the selected window.
    EXPECT_EQ(dlg->OperVideoReq(0, "1_#_9_9_101", -1, -1), 0);
    EXPECT_EQ(dlg->GetWndUUID(1, 1), "1_#_9_9_101");
}

TEST_F(MatrixMainTest, OfflineServicesRefuseTheRequestWithTheirText) {
    Grant();
    struct Row {
        int master, slave, decoder, code;
        const char* text;
    } rows[] = {{0, 1, 1, MD_MATRIX_MASTER_OFFLINE, "电视墙主服务不在线"},
                {1, 0, 1, MD_MATRIX_SLAVE_OFFLINE, "电视墙从服务不在线"},
                {1, 1, 0, MD_MATRIX_DECODER_OFFLINE, "解码器不在线"}};
    for (const Row& r : rows) {
        Services(r.master, r.slave, r.decoder);
        EXPECT_EQ(dlg->OperVideoReq(0, kNode, 1, 1), r.code);
        const Json::Value m = Last("OcxMessage", log);
        EXPECT_EQ(m["code"].asInt(), r.code);
        EXPECT_EQ(m["data"]["description"].asString(), ZV_A(r.text));
    }
    EXPECT_TRUE(vmsfake::CallsOf("ReqStreamToMatrix_V4").empty());
}

TEST_F(MatrixMainTest, AFirstFrameIsCreditedToTheWindowOfItsSurface) {
    Grant();
    ASSERT_EQ(dlg->OperVideoReq(0, kNode, 1, 1), 0);
    ASSERT_EQ(dlg->OperVideoReq(0, kOther, 1, 2), 0);
    const std::vector<Call> notes = vmsfake::CallsOf("SetImageFrameNotify");
    ASSERT_EQ(notes.size(), 2u);
    // The first window's frame arrives after the second window was opened.
    auto callback = reinterpret_cast<ImageFrameNotifyCallback>(const_cast<void*>(notes[0].pointers.at(1)));
    void* user = const_cast<void*>(notes[0].pointers.at(2));
    std::thread([=] { callback(0, user); }).join();
    ZVGui_PumpMessages();
    EXPECT_EQ(Wnd(1, 1)->GetState(), MATRIX_WND_ON_WALL);
    EXPECT_EQ(Wnd(1, 2)->GetState(), MATRIX_WND_REQUESTED);
    const Json::Value frame = Last("FirstImageFrame", log);
    EXPECT_EQ(frame["data"]["nIndex"].asInt(), 1);
    EXPECT_EQ(frame["data"]["nWndID"].asInt(), 1);
    EXPECT_EQ(frame["data"]["szNodeID"].asString(), kNode);
    EXPECT_EQ(frame["data"]["dispStatus"].asInt(), 2);
    // After the dialog went, the same token reaches nothing.
    dlg->DestoryWnd();
    dlg.reset();
    std::thread([=] { callback(0, user); }).join();
}

TEST_F(MatrixMainTest, APictureDecodedBeforeTheNoticeIsCreditedOnce) {
    Grant();
    auto firstFrames = [&] {
        int n = 0;
        for (const std::string& text : log.Texts()) n += text.find("\"FirstImageFrame\"") != std::string::npos;
        return n;
    };
    auto notify = [](const Call& note) {
        auto callback = reinterpret_cast<ImageFrameNotifyCallback>(const_cast<void*>(note.pointers.at(1)));
        callback(0, const_cast<void*>(note.pointers.at(2)));
    };
    // The play decoded a picture before the notice was set: the client SDK reports it from inside
    // the call that sets it. The window is on the wall at once, and a second notice (as from a
    // client SDK that told it twice) tells nothing more.
    vmsfake::SetHook("SetImageFrameNotify", [&] { notify(vmsfake::CallsOf("SetImageFrameNotify").back()); });
    ASSERT_EQ(dlg->OperVideoReq(0, kNode, 1, 1), 0);
    vmsfake::SetHook("SetImageFrameNotify", nullptr);
    ZVGui_PumpMessages();
    EXPECT_EQ(Wnd(1, 1)->GetState(), MATRIX_WND_ON_WALL);
    EXPECT_EQ(firstFrames(), 1);
    const Call note = vmsfake::CallsOf("SetImageFrameNotify").back();
    std::thread([&] { notify(note); }).join();
    ZVGui_PumpMessages();
    EXPECT_EQ(firstFrames(), 1);
    // A new play in the window sets the notice again, and its first picture counts again.
    ASSERT_EQ(dlg->OperVideoReq(0, kOther, 1, 1), 0);
    EXPECT_EQ(Wnd(1, 1)->GetState(), MATRIX_WND_REQUESTED);
    const Call again = vmsfake::CallsOf("SetImageFrameNotify").back();
    std::thread([&] { notify(again); }).join();
    ZVGui_PumpMessages();
    EXPECT_EQ(Wnd(1, 1)->GetState(), MATRIX_WND_ON_WALL);
    EXPECT_EQ(firstFrames(), 2);
}

TEST_F(MatrixMainTest, WindowInfoSplitNumbersAndStreamFailureReconnect) {
    Grant();
    ASSERT_EQ(dlg->OperVideoReq(0, kNode, 1, 3), 0);
    char* out = nullptr;
    ASSERT_EQ(dlg->GetMatrixWndInfoByIndex(1, 3, &out), 0);
    Json::Value v;
    ASSERT_TRUE(ReadJsonText(out, v));
    free(out);
    EXPECT_EQ(v["action"].asString(), "GetMatrixWndInfoByIndex");
    EXPECT_EQ(v["data"]["szNodeID"].asString(), kNode);
    EXPECT_EQ(v["data"]["nVideoType"].asInt(), 1);
    EXPECT_EQ(v["data"]["dispStatus"].asInt(), 1);
    ASSERT_EQ(dlg->GetMatrixSpliteNum(&out), 0);
    ASSERT_TRUE(ReadJsonText(out, v));
    free(out);
    EXPECT_EQ(v["data"]["ScreenNum"].size(), 2u);
    EXPECT_EQ(v["data"]["ScreenNum"][0].asInt(), 4);
    EXPECT_EQ(v["data"]["ScreenNum"][1].asInt(), 1);

    EXPECT_EQ(dlg->DealStreamException(reinterpret_cast<HWND>(0x1234)), 1);
    const size_t plays = vmsfake::CallsOf("PlayRealVideo").size();
    EXPECT_EQ(dlg->DealStreamException(Wnd(1, 3)->GetPlayHwnd()), 0);
    // The attempt is applied on the GUI thread, this one.
    ASSERT_TRUE(walltest::Eventually([&] {
        ZVGui_PumpMessages();
        return vmsfake::CallsOf("PlayRealVideo").size() > plays;
    }));
    Wnd(1, 3)->StopReconnect();
}

TEST_F(MatrixMainTest, DestroyDuringActivityJoinsEveryWorker) {
    Grant();
    for (int w = 1; w <= 4; ++w) {
        ASSERT_EQ(dlg->OperVideoReq(0, "1_#_5_" + std::to_string(w) + "_101", 1, w), 0);
    }
    vmsfake::SetHook("GetRealVideoURLByBMS", [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    EXPECT_EQ(dlg->SetMatrixParam("{\"HasVideo\":1}"), 0);
    EXPECT_EQ(dlg->DealStreamException(Wnd(1, 1)->GetPlayHwnd()), 0);
    const auto calls = vmsfake::CallsOf("OperMatrix");
    auto callback = reinterpret_cast<OperMatrixCallback>(const_cast<void*>(calls.back().pointers.at(0)));
    void* user = const_cast<void*>(calls.back().pointers.at(1));
    std::thread replies([=] {
        for (int k = 0; k < 50; ++k) callback(k % 2 ? 0 : VMS_HELD_BY_OTHER, "alice", 1, "ip", 1, 6, user);
    });
    dlg->DestoryWnd();
    replies.join();
    dlg.reset();
    ZVGui_PumpMessages();
}

// ---- the preemption panel ----

class CtrlRightTest : public MatrixMainTest {
protected:
    static void Stage(int stage, int vmsId, void* user) {
        static_cast<CtrlRightTest*>(user)->stages.push_back(stage * 100 + vmsId);
    }
    CMatrixCtrlRightDlg* Make(bool autoRequest, int vmsId = 6) {
        auto* info = new MatrixCtrlRightInfo;
        info->nVmsId = vmsId;
        info->strUserName = L"alice";
        info->strUserIp = L"10.0.0.9";
        info->pCallBack = &CtrlRightTest::Stage;
        info->pUser = this;
        info->byAutoRequest = autoRequest ? 1 : 0;
        panel = std::make_unique<CMatrixCtrlRightDlg>();
        panel->SetCtrlRightInfo(info);
        EXPECT_TRUE(panel->Create(ZV_Matrix_Moudle::IDD_MATRIX_CTRL_RIGHT, dlg.get()));
        panel->ShowWindow(SW_SHOWNORMAL);
        ZVGui_PumpMessages();
        return panel.get();
    }
    void TearDown() override {
        if (panel && panel->m_hWnd) panel->DestroyWindow();
        panel.reset();
        MatrixMainTest::TearDown();
    }
    // A click on the painted button through the window system.
    void ClickButton() {
        CRect b = panel->GetButtonRect();
        POINT p{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
        ::ClientToScreen(panel->m_hWnd, &p);
        ZVGui_InjectMouseMove(p.x, p.y);
        ZVGui_InjectClick(p.x, p.y);
        ZVGui_PumpMessages();
    }
    std::unique_ptr<CMatrixCtrlRightDlg> panel;
    std::vector<int> stages;
};

TEST_F(CtrlRightTest, LockResultsGiveStageTextAndVisibility) {
    struct Row {
        int lock;
        bool login;
        int stage;
        const char* text;
        int code;
        bool visible;
    } rows[] = {{0, true, 1, "抢占成功", 0, false},
                {VMS_USER_LEVEL_TOO_LOW, true, 2, "抢占电视墙失败,用户等级不够", -1, true},
                {VMS_NO_REPLY, true, 2, "抢占失败,请稍后再试", -1, true},
                {0, false, 2, "抢占失败,请稍后再试", -1, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        stages.clear();
        CVideoSDKMgt::GetInstance()->SetLoginHandle(r.login ? reinterpret_cast<void*>(0x5000) : nullptr);
        vmsfake::QueueResult("LockDevice", r.lock);
        Make(false);
        ClickButton();
        // The lock request is answered on the panel's worker; its result comes back to this thread.
        EXPECT_TRUE(walltest::Eventually([&] {
            ZVGui_PumpMessages();
            return stages.size() == 2;
        }));
        EXPECT_EQ(stages, (std::vector<int>{6, r.stage * 100 + 6}));
        const Json::Value m = Last("OcxMessage", libLog);
        EXPECT_EQ(m["data"]["description"].asString(), ZV_A(r.text));
        EXPECT_EQ(m["code"].asInt(), r.code);
        EXPECT_EQ(IsWindowVisible(panel->m_hWnd) != FALSE, r.visible);
    }
    // A wall id of 0 stops before the platform is asked.
    stages.clear();
    const size_t locks = vmsfake::CallsOf("LockDevice").size();
    Make(false, 0)->OnBnClickedOk();
    EXPECT_TRUE(stages.empty());
    EXPECT_EQ(vmsfake::CallsOf("LockDevice").size(), locks);
    EXPECT_EQ(Last("OcxMessage", libLog)["data"]["description"].asString(), ZV_A("电视墙VMS服务ID不合法"));
}

// The button's lock request waits for the platform off the GUI thread: the click returns while the
// request is out, and a second click meanwhile asks nothing more. The answer reports its stage
// once; a panel dismissed before the answer hears nothing of it.
TEST_F(CtrlRightTest, TheLockRequestWaitsOffTheGuiThread) {
    for (bool dismissed : {false, true}) {
        SCOPED_TRACE(dismissed);
        stages.clear();
        HeldCall held("LockDevice");
        std::atomic<bool>&answer = held.flags.answer, &asked = held.flags.asked, &back = held.flags.back;
        const size_t locks = vmsfake::CallsOf("LockDevice").size();
        Make(false);
        ClickButton();
        EXPECT_TRUE(walltest::Eventually([&] { return asked.load(); }));
        EXPECT_FALSE(answer.load());
        EXPECT_EQ(stages, std::vector<int>{6}) << "the click waited for the platform";
        ClickButton();
        EXPECT_EQ(stages, std::vector<int>{6}) << "a second click while the request is out";
        if (dismissed) {
            panel->DestroyWindow();
            panel.reset();
        }
        answer = true;
        EXPECT_TRUE(walltest::Eventually([&] { return back.load(); }));
        EXPECT_EQ(vmsfake::CallsOf("LockDevice").size(), locks + 1);
        if (dismissed) {
            // Past the answer: nothing reaches the callback of a panel that went.
            for (int i = 0; i < 20; ++i) {
                ZVGui_PumpMessages();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_EQ(stages, std::vector<int>{6});
        } else {
            EXPECT_TRUE(walltest::Eventually([&] {
                ZVGui_PumpMessages();
                return stages.size() == 2;
            }));
            EXPECT_EQ(stages, (std::vector<int>{6, 106}));
            EXPECT_FALSE(IsWindowVisible(panel->m_hWnd));
        }
    }
}

TEST_F(CtrlRightTest, CountdownIgnoresClicksUntilTheSixthTick) {
    Make(true);
    std::vector<std::string> captions;
    for (int tick = 0; tick <= 6; ++tick) {
        captions.push_back(ZVWideToUtf8(std::wstring(panel->GetButtonCaption().GetString())));
        ClickButton();
        if (tick == 3) {
            // The panel while counting with the pointer on its button: grey, black button, the
            // light hover frame.
            const std::string png = guitest::OutputPng("matrix_ctrl_right.png");
            ASSERT_TRUE(SaveWindowPng(panel->m_hWnd, png.c_str()));
            const guitest::Picture pic = guitest::ReadWithImageMagick(png);
            ASSERT_TRUE(pic.Valid());
            const CRect b = panel->GetButtonRect();
            EXPECT_EQ(pic.Color(2, 2), RGB(50, 50, 50));
            EXPECT_EQ(pic.Color(b.left + 2, b.bottom - 2), RGB(10, 10, 10));
            EXPECT_EQ(pic.Color(b.left - 1, b.bottom + 1), RGB(230, 230, 230));
        }
        if (tick < 6) {
            EXPECT_TRUE(stages.empty()) << tick;
        }
        ZVWin32_AdvanceClock(ZV_Matrix_Moudle::kCountdownMs);
        ZVGui_PumpMessages();
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"0%", "20%", "40%", "60%", "80%", "100%", "抢占"}));
    EXPECT_FALSE(panel->IsCounting());
    // The lock request of the one click that counted answers from the panel's worker.
    EXPECT_TRUE(walltest::Eventually([&] {
        ZVGui_PumpMessages();
        return stages.size() >= 2;
    }));
    EXPECT_EQ(stages, (std::vector<int>{6, 106}));
}

}  // namespace

// The answer of the dialog's own request after a lock notice comes on the client SDK's thread
// after the host released the wall, or after the dialog was closed and freed. A grant nobody will
// use is given back (one unlock of wall 6), an offer is not; the freed dialog is not touched.
TEST_F(MatrixMainTest, TheDialogsOwnRequestGrantedAfterAReleaseOrCloseIsGivenBack) {
    struct Row {
        const char* name;
        bool close;  // closed and freed instead of released
        int reply;
        size_t unlocks;
    } rows[] = {
        {"a grant after the release", false, VMS_OK, 1},
        {"an offer after the release", false, VMS_HELD_BY_OTHER, 0},
        {"a grant after the close", true, VMS_OK, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!dlg) {
            dlg = std::make_unique<CMatrixMainDlg>();
            ASSERT_EQ(dlg->InitMainWnd(host, 3), 0);
            ZVGui_PumpMessages();
        }
        Grant();
        HeldCall held("OperMatrix");
        std::thread([&] { dlg->ResetByLockNotify(); }).join();
        ASSERT_TRUE(walltest::Eventually([&] {
            ZVGui_PumpMessages();
            return held.flags.asked.load();
        }));
        held.flags.answer = true;
        EXPECT_TRUE(walltest::Eventually([&] { return held.flags.back.load(); }));
        const size_t locks = vmsfake::CallsOf("LockDevice").size();
        if (row.close) {
            dlg->DestoryWnd();
            dlg.reset();
        } else {
            dlg->ReleaseMartixCtrl();
        }
        ZVGui_PumpMessages();
        EXPECT_EQ(vmsfake::CallsOf("LockDevice").size(), locks) << "a moved lock was given back";
        Reply(row.reply);
        const std::vector<Call> after = vmsfake::CallsOf("LockDevice");
        ASSERT_EQ(after.size(), locks + row.unlocks);
        if (row.unlocks) {
            LockDeviceRecord record{};
            ASSERT_EQ(after.back().record.size(), sizeof record);
            memcpy(&record, after.back().record.data(), sizeof record);
            EXPECT_EQ(record.iOperType, 3);
            EXPECT_EQ(record.iLock, 1);
            EXPECT_EQ(record.iWallID, 6);
        }
        if (dlg) EXPECT_EQ(dlg->GetCtrlRightDlg(), nullptr) << "an offer after the release";
    }
}
