// Windows and threads of the started library: the module's one local-progress registration serves
// every playback window.
#include <gtest/gtest.h>

#include <thread>

#include "CoreTestSupport.h"
#include "MainControl/MainControl.h"
#include "MonideskError.h"
#include "ZVMoudleMgt/ZVMoudleMgt.h"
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
