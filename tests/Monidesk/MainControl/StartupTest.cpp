// Start-up and shutdown orders as the client SDK's test double logs them, the message filter,
// the node-id splitter and the voice-capture library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CoreTestSupport.h"
#include "MainControl/MainControl.h"
#include "MonideskError.h"
#include "MonideskUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVCaptureAudio/QCaptureAudioMgt.h"
#include "ZVMoudleMgt/ZVMoudleMgt.h"
#include "MonideskBase/ClientTrace.h"
#include "zv_test_support.h"

using namespace coretest;

namespace {

// The seven callbacks, then the one local-progress registration for every playback window.
const std::vector<std::string> kRegistrations = {
    "SetNetEventNotify",      "SetExceptionEventNotify",  "SetSrvEventNotify", "SetDeviceLockStatusNotify",
    "SetMatrixDataSynNotify", "SetMatrixStatusSynNotify", "SetPTZCtrlNotify",  "SetPlayLoacalProgress"};

std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class StartupTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        CZVMoudleMgt::SetLogFolderForTest(logDir.path() + "/ClientLog");
    }
    void TearDown() override {
        CMainControl::ShutDown();
        CZVMoudleMgt::SetLogFolderForTest("");
        CoreTest::TearDown();
    }
    // The calls logged since the last take.
    std::vector<std::string> Take() {
        std::vector<std::string> all = vmsfake::CallNames();
        std::vector<std::string> out(all.begin() + static_cast<long>(taken), all.end());
        taken = all.size();
        return out;
    }
    zvtest::TempDir logDir;
    size_t taken = 0;
};

TEST_F(StartupTest, InitAndShutdownCallTheClientSdkInTheirOrder) {
    // The capture library is not beside the test program: 1, and everything else is up.
    EXPECT_EQ(CMainControl::StartUp(0), 1);
    EXPECT_EQ(Take(), With({"Init"}, kRegistrations));
    ASSERT_NE(CMainControl::GetInstance(), nullptr);
    EXPECT_NE(g_pLogLibrary.load(), nullptr);
    EXPECT_EQ(CMainControl::StartUp(0), 1);
    EXPECT_EQ(Take(), kRegistrations) << "the SDK starts once";
    EXPECT_EQ(CMainControl::StartUp(5), 1);
    EXPECT_EQ(Take(), kRegistrations);

    // Logged in, then cleaned up: the session and the SDK end, the objects stay.
    ASSERT_EQ(CMainControl::GetInstance()->Login("127.0.0.1", 9000, "admin", "pw", 1), 0);
    ASSERT_TRUE(WaitFor([] { return vmsfake::CallsOf("GetAllNodeDataInfo").size() == 1; }));
    Take();
    EXPECT_EQ(CMainControl::CleanUpInstance(), MD_OK);
    EXPECT_EQ(Take(), (std::vector<std::string>{"Logout", "UnInit"}));
    EXPECT_EQ(g_pLogLibrary.load(), nullptr);
    EXPECT_FALSE(CVideoSDKMgt::GetInstance()->IsLogin());
    ASSERT_NE(CMainControl::GetInstance()->GetVideoWndMgt(), nullptr);
    // Init after the clean-up brings the SDK and the log back.
    EXPECT_EQ(CMainControl::StartUp(0), 1);
    EXPECT_EQ(Take(), With({"Init"}, kRegistrations));
    EXPECT_NE(g_pLogLibrary.load(), nullptr);
    // Clean-up then shutdown: the second pass finds nothing to log out.
    EXPECT_EQ(CMainControl::CleanUpInstance(), MD_OK);
    EXPECT_EQ(Take(), (std::vector<std::string>{"UnInit"}));
    EXPECT_EQ(CMainControl::ShutDown(), MD_OK);
    EXPECT_EQ(Take(), (std::vector<std::string>{"UnInit"}));
    EXPECT_EQ(CMainControl::GetInstance(), nullptr);
    EXPECT_EQ(CMainControl::ShutDown(), MD_NOT_INITIALISED);
    EXPECT_EQ(CMainControl::CleanUpInstance(), MD_NOT_INITIALISED);
}

// The user's data folder, and with it the fallback trace file, in a folder of the test's own
// while it lives: other tests write their fallback traces elsewhere.
class OwnDataFolder {
public:
    OwnDataFolder() {
        const char* home = getenv("XDG_DATA_HOME");
        m_had = home != nullptr;
        m_saved = home ? home : "";
        setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
    }
    ~OwnDataFolder() {
        if (m_had) {
            setenv("XDG_DATA_HOME", m_saved.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    const std::string& path() const { return m_dir.path(); }

private:
    zvtest::TempDir m_dir;
    bool m_had = false;
    std::string m_saved;
};

TEST_F(StartupTest, AttachModeWithoutALoginIsTracedToTheFallbackFileOnly) {
    OwnDataFolder data;
    EXPECT_EQ(CMainControl::StartUp(1), 1);
    EXPECT_EQ(Take(), kRegistrations) << "no SDK start in attach mode";
    EXPECT_EQ(ClientTraceFallbackPath(), data.path() + "/CLIENT_LOG_TRACE.txt");
    // In the ANSI code page, as every trace.
    EXPECT_NE(zvtest::ReadFile(ClientTraceFallbackPath()).find(zvtest::Gbk("SDK初始化失败！")),
              std::string::npos);
    // The windows still work.
    Host host;
    EXPECT_EQ(CMainControl::GetInstance()->GetVideoWndMgt()->AddLiveWnd(host.hwnd(), 4, 16), 101);
    EXPECT_EQ(CMainControl::ShutDown(), MD_OK);
    // The live window closes each of its 16 panes before the SDK goes.
    std::vector<std::string> want(16, "CloseRealVideo");
    want.push_back("UnInit");
    EXPECT_EQ(Take(), want);
}

TEST_F(StartupTest, AFailedSdkStartIsTracedAndStartUpGoesOn) {
    vmsfake::SetResult("Init", 10002);
    EXPECT_EQ(CMainControl::StartUp(0), 1);
    EXPECT_EQ(Take(), With({"Init"}, kRegistrations));
    EXPECT_NE(CMainControl::GetInstance()->GetVideoWndMgt(), nullptr);
}

TEST_F(StartupTest, TheCaptureLibraryIsLoadedFromItsFolder) {
    CQCaptureAudioMgt capture;
    zvtest::TempDir empty;
    EXPECT_EQ(capture.InitQaptureAudioFrom(empty.path() + "/"), 1);
    EXPECT_FALSE(capture.HasCapture());
    EXPECT_EQ(capture.InitQaptureAudioFrom(std::string(ZV_TEST_BIN_DIR) + "/"), 0);
    EXPECT_TRUE(capture.HasCapture());
}

TEST(MessageFilter, OnlyTheKeysAndButtonsOfTheVideoWindowsAreBroadcast) {
    struct Case {
        UINT message;
        WPARAM key;
        bool broadcast;
    } cases[] = {
        {WM_KEYDOWN, VK_SHIFT, true},     {WM_KEYDOWN, VK_ESCAPE, true},   {WM_KEYDOWN, VK_ADD, true},
        {WM_KEYDOWN, VK_SUBTRACT, true},  {WM_KEYDOWN, VK_OEM_PLUS, true}, {WM_KEYDOWN, VK_OEM_MINUS, true},
        {WM_KEYDOWN, 'A', false},         {WM_KEYDOWN, VK_RETURN, false},  {WM_KEYUP, VK_SHIFT, true},
        {WM_KEYUP, VK_ADD, true},         {WM_KEYUP, VK_OEM_MINUS, true},  {WM_KEYUP, VK_ESCAPE, false},
        {WM_MOUSEMOVE, MK_LBUTTON, true}, {WM_LBUTTONDOWN, 0, true},       {WM_LBUTTONUP, 0, true},
        {WM_RBUTTONDOWN, 0, false},       {WM_RBUTTONUP, 0, false},        {WM_CHAR, 'A', false},
    };
    for (const Case& c : cases) {
        MSG msg{};
        msg.message = c.message;
        msg.wParam = c.key;
        EXPECT_EQ(IsBroadcastInput(msg), c.broadcast) << "message " << c.message << " key " << c.key;
    }
    // Never consumed, with or without the control object.
    MSG msg{};
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_SHIFT;
    EXPECT_FALSE(MonideskApp().PreTranslateMessage(&msg));
}

TEST(SplitNodeIDText, NodeIdAndPrefix) {
    struct Case {
        const char* text;
        bool ok;
        const char* nodeId;
        const char* prefix;
    } cases[] = {
        {"", false, "keep", "keep"},
        {"Ip=10.0.0.1;Port=80", false, "keep", "keep"},
        {"WebUrl=http://x", false, "keep", "keep"},
        {"Type=1;NodeID=1_0_200_3_101", true, "1_0_200_3_101", "Type=1;"},
        {"NodeID=1_0_2_3_4NodeID=5", true, "1_0_2_3_4NodeID=5", ""},
        {"Ip=1;NodeID=7_0_1_1_101", true, "7_0_1_1_101", "Ip=1;"},
        {"1_0_200_3_101", true, "1_0_200_3_101", "keep"},
    };
    for (const Case& c : cases) {
        std::string nodeId = "keep", prefix = "keep";
        EXPECT_EQ(SplitNodeIDText(c.text, nodeId, prefix), c.ok) << c.text;
        EXPECT_EQ(nodeId, c.nodeId) << c.text;
        EXPECT_EQ(prefix, c.prefix) << c.text;
    }
}

TEST(ProcessObjects, ExistBeforeStartUpAndTheSecondModuleManagerHasNoUser) {
    EXPECT_NE(CZVMoudleMgt::GetInstance(), nullptr);
    EXPECT_EQ(CZVMoudleMgt::GetInstance()->GetUserName(), "");
    EXPECT_EQ(LogLevelMask(""), 7);
    EXPECT_EQ(LogLevelMask("1"), 1);
    EXPECT_EQ(LogLevelMask("2"), 3);
    EXPECT_EQ(LogLevelMask("3"), 7);
    EXPECT_EQ(LogLevelMask("9"), 15);
}

}  // namespace
