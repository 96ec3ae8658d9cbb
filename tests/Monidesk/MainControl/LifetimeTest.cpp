// Windows and threads of the started library: a host that calls back into the library from inside
// its notification, and the module's one local-progress registration for every playback window.
#include <gtest/gtest.h>

#include <cstring>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "CoreTestSupport.h"
#include "MainControl/MainControl.h"
#include "MonideskError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVCaptureAudio/QCaptureAudioMgt.h"
#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVMoudleMgt/ZVMoudleMgt.h"
#include "ZVRecordMoudle/RecordDownloadMgt.h"
#include "ZVRecordMoudle/RecordPlaySubDlg.h"
#include "ZVWin32CodePage.h"
#include "zv_test_support.h"

using namespace coretest;

namespace {

class LifetimeTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        CZVMoudleMgt::SetLogFolderForTest(logDir.path() + "/ClientLog");
        owner = std::make_unique<Host>();
        CMainControl::StartUp(0);
        registry = CMainControl::GetInstance()->GetVideoWndMgt();
    }
    void TearDown() override {
        CMainControl::ShutDown();
        owner.reset();
        CZVMoudleMgt::SetLogFolderForTest("");
        CoreTest::TearDown();
    }
    zvtest::TempDir logDir;
    std::unique_ptr<Host> owner;
    CVideoWndMgt* registry = nullptr;
};

// The host's notification callback: the first text of the action a row waits for runs the row's
// calls back into the library, on whatever thread the text came.
struct Reentry {
    std::mutex lock;
    std::string action;  // "" once the row's calls ran
    std::function<void()> inside;
    std::atomic<int> ran{0};
    static void OnText(const char* json, void* user) {
        auto* self = static_cast<Reentry*>(user);
        std::function<void()> inside;
        {
            std::lock_guard<std::mutex> guard(self->lock);
            if (self->action.empty() || !json ||
                !std::strstr(json, ("\"action\":\"" + self->action + "\"").c_str()))
                return;
            self->action.clear();
            inside.swap(self->inside);
        }
        inside();
        ++self->ran;
    }
};

// Each family of exports that tells the host something: from inside that notification the host
// asks, stops and closes through the same library, and everything returns.
TEST_F(LifetimeTest, TheHostCallsBackIntoEachFamilyFromInsideItsNotification) {
    CZVMoudleMgt::SetRetryIntervalsForTest(10, 10);
    CMainControl* control = CMainControl::GetInstance();
    ASSERT_EQ(control->Login("127.0.0.1", 9000, "admin", "pw", 1), 0);
    CVideoWndMgt& r = *registry;
    CRecordDownloadMgt* downloads = CRecordDownloadMgt::GetInstance();
    Reentry host;
    SetHostNotifyCallBack(&Reentry::OnText, &host);
    std::vector<std::string> done;  // what the calls inside found
    auto note = [&](const std::string& s) { done.push_back(s); };
    auto liveVideo = [&](int index) {
        ZV_Live_Moudle::SLiveVideoReq req;
        req.index = index;
        req.nodeId = "1_1_2_1_101";
        r.Live_ReqVideo(101, req);
    };
    struct Row {
        const char* family;
        const char* action;        // the notification that runs the calls
        std::function<void()> trigger;
        std::function<void()> inside;
        const char* found;  // what the calls inside found
    } rows[] = {
        {"download", "DownloadRecordFileByTime",
         [&] {
             downloads->DownloadRecord(nullptr, "1_2_3_4_101", 0, 0, 0, "dom", "/tmp/t.qrf", "2020-01-01 00:00:00",
                                       "2020-01-01 01:00:00", 1, -1, 16, "ocx");
         },
         [&] {
             char* out = nullptr;
             downloads->GetDownLoadInfoByIndex(0, &out);
             free(out);
             note("free " + std::to_string(downloads->SeekFreeDownLoadIndex()));
             note("stop " + std::to_string(downloads->StopDownloadByTime(1, "2020-01-01 01:00:00")));
         },
         "free 2;stop 0;"},
        {"record", "SelRecordDisp",
         [&] {
             ASSERT_EQ(r.AddRecordWnd(owner->hwnd(), 4, 4), 201);
             r.WithRecordWnd(201, [](CRecordPlaybackDlg& w) { return w.GetSelDispInfo(2); });
         },
         [&] {
             char* out = nullptr;
             note("info " + std::to_string(r.WithRecordWnd(201, [&](CRecordPlaybackDlg& w) {
                      return w.GetReplayDispWndInfo(2, &out);
                  })));
             free(out);
             note("close " + std::to_string(r.Record_CloseAllReplayVideo(201)));
             note("destroy " + std::to_string(r.DestroyRecordWnd(201)));
         },
         "info 0;close 0;destroy 0;"},
        {"live", "ReqVideo",
         [&] {
             ASSERT_EQ(r.AddLiveWnd(owner->hwnd(), 4, 4), 101);
             liveVideo(2);
         },
         [&] {
             char* out = nullptr;
             note("info " + std::to_string(r.Live_GetDispWndInfo(101, 2, &out)));
             free(out);
             note("close " + std::to_string(r.Live_CloseVideo(101, 2)));
             note("destroy " + std::to_string(r.DestroyLiveWnd(101)));
         },
         "info 0;close 0;destroy 0;"},
        {"wall", "GetColor",
         [&] {
             ASSERT_GT(r.CreateMatrixMainWnd(owner->hwnd(), &Reentry::OnText, &host), 0);
             r.GetColor(999, 1, "1_1_2_1_101", 0, 0, 1);
         },
         [&] {
             note("ocx " + std::to_string(r.Matrix_SetOcxParam(R"({"ocxID":"w"})")));
             note("release " + std::to_string(r.ReleaseMatrixCtrl()));
             note("destroy " + std::to_string(r.DestroyMatrixMainWnd()));
         },
         "ocx 0;release 0;destroy 0;"},
        // The client SDK's talk start asks the talk manager back, as a host callback on its
        // thread may; the live notification then stops it.
        {"talk", "ReqVideo",
         [&] {
             CQCaptureAudioMgt* talks = control->GetCaptureAudioMgt();
             ASSERT_EQ(talks->InitQaptureAudioFrom(std::string(ZV_TEST_BIN_DIR) + "/"), 0);
             ASSERT_EQ(CVideoSDKMgt::GetInstance()->SDK_LoginStreamSvr("u", "p", 1, "10.1.1.1", 554), 0);
             vmsfake::SetHook("SSStartVoiceTalk", [talks, &note] { note("talks " + std::to_string(talks->TalkCount())); });
             note("start " + std::to_string(talks->StartTalk(1, "1_1_2_1_101", 0)));
             vmsfake::SetHook("SSStartVoiceTalk", nullptr);
             ASSERT_EQ(r.AddLiveWnd(owner->hwnd(), 4, 4), 101);
             liveVideo(1);
         },
         [&] {
             note("stop " + std::to_string(control->GetCaptureAudioMgt()->StopTalk(1)));
             note("destroy " + std::to_string(r.DestroyLiveWnd(101)));
             CVideoSDKMgt::GetInstance()->SDK_LogoutStreamSvr(1);
         },
         "talks 0;start 1;stop 0;destroy 0;"},
        // On the relogin thread: the tree for the host, and a new login that ends this relogin.
        {"login", "Relogin",
         [&] {
             const vmsfake::Call reg = vmsfake::CallsOf("SetNetEventNotify").back();
             auto net = reinterpret_cast<NetEventNotifyCallback>(const_cast<void*>(reg.pointers[0]));
             void* user = const_cast<void*>(reg.pointers[1]);
             std::thread([&] {
                 for (int e : {1, 0}) net(CVideoSDKMgt::GetInstance()->GetLoginHandleCopy(), e, user);
             }).join();
             ASSERT_TRUE(WaitFor([&] { return host.ran.load() > 0; }));
         },
         [&] {
             note("tree " + std::to_string(control->GetTreeNodeInfo([](const char*, int, void*) {}, nullptr)));
             note("login " + std::to_string(control->Login("127.0.0.1", 9000, "admin", "pw", 1)));
         },
         "tree 0;login 0;"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.family);
        done.clear();
        host.ran = 0;
        {
            std::lock_guard<std::mutex> guard(host.lock);
            host.action = row.action;
            host.inside = row.inside;
        }
        {
            Watchdog watchdog(row.family);
            row.trigger();
        }
        ZVGui_PumpMessages();
        EXPECT_EQ(host.ran.load(), 1) << "the notification came and its calls returned";
        std::string found;
        for (const std::string& d : done) found += d + ";";
        EXPECT_EQ(found, row.found);
        // The windows closed from inside their own calls are gone.
        EXPECT_TRUE(r.LiveIds().empty());
        EXPECT_EQ(r.WithRecordWnd(201, [](CRecordPlaybackDlg&) { return 0; }), MD_WND_NOT_FOUND);
        EXPECT_EQ(r.WithMatrixMain([](ZV_Matrix_Moudle::CMatrixMainDlg&) { return 0; }), MD_WND_NOT_FOUND);
    }
    SetHostNotifyCallBack(nullptr, nullptr);
}

// Threads the library started wait for the client SDK (the tree load after a login, the TV wall's
// information load) when the host shuts down: the SDK's end ends their waits, and the shutdown
// returns with them joined.
TEST_F(LifetimeTest, ShutdownJoinsTheThreadsThatWaitForTheClientSdk) {
    const int baseline = zvtest::ThreadCount();
    std::mutex lock;
    std::condition_variable changed;
    int waiting = 0;
    bool released = false;
    // Each holds its reply on its way home a while: a shutdown that does not join it returns first.
    auto waitThen = [&](int ms) {
        return [&, ms] {
            {
                std::unique_lock<std::mutex> guard(lock);
                ++waiting;
                changed.notify_all();
                changed.wait_for(guard, std::chrono::milliseconds(kBoundMs), [&] { return released; });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
    };
    vmsfake::SetHook("GetAllNodeDataInfo", waitThen(50));
    vmsfake::SetHook("GetMatrixInfo", waitThen(200));
    vmsfake::SetHook("UnInit", [&] {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    });
    ASSERT_EQ(CMainControl::GetInstance()->Login("127.0.0.1", 9000, "admin", "pw", 1), 0);
    ASSERT_GT(registry->CreateMatrixMainWnd(owner->hwnd(), nullptr, nullptr), 0);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::milliseconds(kBoundMs), [&] { return waiting == 2; }));
    }
    {
        Watchdog watchdog("the shutdown");
        EXPECT_EQ(CMainControl::ShutDown(), MD_OK);
    }
    EXPECT_EQ(zvtest::ThreadCount(), baseline);
    vmsfake::SetHook("GetAllNodeDataInfo", nullptr);
    vmsfake::SetHook("GetMatrixInfo", nullptr);
    vmsfake::SetHook("UnInit", nullptr);
}

TEST_F(LifetimeTest, TheFirstOfTwoPlaybackWindowsHearsItsLocalFileAfterTheNewerCloses) {
    ASSERT_EQ(registry->AddRecordWnd(owner->hwnd(), 1, 4), 201);
    ASSERT_EQ(registry->AddRecordWnd(owner->hwnd(), 1, 4), 202);
    const std::vector<vmsfake::Call> registered = vmsfake::CallsOf("SetPlayLoacalProgress");
    ASSERT_EQ(registered.size(), 1u) << "the module's, none of the windows'";
    auto progress = reinterpret_cast<LocalPlayProgressCallback>(const_cast<void*>(registered[0].pointers[0]));
    void* user = const_cast<void*>(registered[0].pointers[1]);

    vmsfake::SetValues("PlayLocalRecord", {0, 20});
    HWND video = nullptr;
    ASSERT_EQ(registry->WithRecordWnd(201, [&](CRecordPlaybackDlg& w) {
        const int rc = w.ReplayLocalRecord("/media/a.avi", 1);
        video = w.Pane(1)->PlayHandle();
        return rc;
    }), 0);
    ASSERT_EQ(registry->DestroyRecordWnd(202), MD_OK);
    ZVGui_PumpMessages();
    ClearHostTexts();
    const auto slider = [&] {
        int pos = -1;
        registry->WithRecordWnd(201, [&](CRecordPlaybackDlg& w) { return pos = w.Pane(1)->Slider()->GetPos(); });
        return pos;
    };
    // The player's thread.
    std::thread([&] { progress(video, 40, user); }).join();
    ZVGui_PumpMessages();
    EXPECT_EQ(slider(), 40);
    std::thread([&] { progress(video, 100, user); }).join();
    ZVGui_PumpMessages();
    EXPECT_EQ(slider(), 100);
    ZVWin32_AdvanceClock(2000);
    ZVGui_PumpMessages();
    const std::vector<std::string> texts = HostTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(ZV_A("录像播放完成")), std::string::npos) << texts[0];
    EXPECT_EQ(registry->DestroyRecordWnd(201), MD_OK);
}

}  // namespace
