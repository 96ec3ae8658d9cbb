// Login, the background retry and the relogin after a lost link, against the client SDK's test
// double; the net events come from threads of their own, as the SDK's do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "CoreTestSupport.h"
#include "MainControl/MainControl.h"
#include "MonideskError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVMoudleMgt/ZVMoudleMgt.h"
#include "MonideskBase/ClientTrace.h"
#include "zv_test_support.h"

using namespace coretest;

namespace {

// The fixture starts the control for every test and collects the log traces, so a test can check
// the double's recorded calls, the host texts and the traces side by side. Attempts made in the
// background are awaited with WaitFor before they are counted.
class LoginTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        CZVMoudleMgt::SetLogFolderForTest(logDir.path() + "/ClientLog");
        // Short intervals let several attempts happen within one WaitFor. Tests that need a
        // relogin parked in its wait raise the second value to 600000, and they do so before the
        // net events start the relogin.
        CZVMoudleMgt::SetRetryIntervalsForTest(10, 10);
        // 4 is neither the 3 expected after a login nor the 0 expected after a lost link, so a
        // value left in this global by an earlier test cannot satisfy those checks.
        g_nConnectState = 4;
        // Success is 1 here, whereas ShutDown and CleanUpInstance report it as MD_OK. A failed
        // ASSERT in SetUp skips the test body, but TearDown still runs.
        ASSERT_EQ(CMainControl::StartUp(0), 1);
        control = CMainControl::GetInstance();
        // The traces of the log object that start-up made.
        g_pLogLibrary.load()->SetLogCallBack(this, &LoginTest::OnTrace);
    }
    // Shutdown comes first, while traces and traceLock still exist, because the log callback holds
    // a raw pointer to this fixture. For tests that shut down themselves this is a second
    // ShutDown. The intervals and the folder are static settings that outlive the fixture, so they
    // are put back.
    void TearDown() override {
        CMainControl::ShutDown();
        CZVMoudleMgt::SetRetryIntervalsForTest(5000, 30000);
        CZVMoudleMgt::SetLogFolderForTest("");
        CoreTest::TearDown();
    }
    // Traces can arrive from the retry and relogin threads as well as the test's own, hence the
    // lock around the list. A null message is kept as an empty text, because building a
    // std::string from null is undefined.
    static int OnTrace(void* user, const char*, const char*, const char* message) {
        auto* self = static_cast<LoginTest*>(user);
        std::lock_guard<std::mutex> guard(self->traceLock);
        self->traces.push_back(message ? message : "");
        return 0;
    }
    // The traces are in the ANSI code page: the text is compared as python's codec writes it.
    size_t CountTraces(const std::string& utf8) {
        // Counts the traces that contain the text, not its occurrences: the find result adds 0 or
        // 1 for each message.
        const std::string& text = zvtest::Gbk(utf8);
        std::lock_guard<std::mutex> guard(traceLock);
        size_t n = 0;
        for (const std::string& t : traces) n += t.find(text) != std::string::npos;
        return n;
    }
    // Net events delivered from another thread, as the SDK's loop thread does.
    void NetEvents(std::initializer_list<int> events) {
        // Uses the newest registration in the double's call log. vmsfake::Reset empties that log,
        // so after a Reset this needs a new registration before back() has an element to return.
        const vmsfake::Call reg = vmsfake::CallsOf("SetNetEventNotify").back();
        auto callback = reinterpret_cast<NetEventNotifyCallback>(const_cast<void*>(reg.pointers[0]));
        void* user = const_cast<void*>(reg.pointers[1]);
        std::vector<int> list(events);
        // One thread delivers the whole list in order and reads the login handle afresh for each
        // event. The join means that the callbacks have returned when NetEvents does, but a
        // relogin they started may still be running, so callers wait for its effects.
        std::thread sdk([&] {
            for (int e : list) callback(CVideoSDKMgt::GetInstance()->GetLoginHandleCopy(), e, user);
        });
        sdk.join();
    }
    static size_t Logins() { return vmsfake::CallsOf("Login").size(); }
    // Matches the raw JSON, so it depends on the host text having no space after the colon.
    static size_t ReloginTexts() {
        size_t n = 0;
        for (const std::string& t : HostTexts()) n += t.find("\"action\":\"Relogin\"") != std::string::npos;
        return n;
    }
    // A probe for a usable session: it gives 0 when a login is in place and VMS_LOGIN_NOT_FOUND
    // while a relogin has taken the handle away.
    static int PtzWithoutWindow() {
        return CVideoSDKMgt::GetInstance()->SDK_PTZControl("1_0_200_3_101", 1, 2, 3, "");
    }

    zvtest::TempDir logDir;
    CMainControl* control = nullptr;
    std::mutex traceLock;
    std::vector<std::string> traces;
};

TEST_F(LoginTest, AWrongPasswordIsRetriedUntilTheRightLoginEndsTheRetry) {
    vmsfake::SetAcceptedPassword("right");
    EXPECT_EQ(control->Login("127.0.0.1", 9000, "admin", "wrong", 1), VMS_CONNECT_FAILED);
    EXPECT_FALSE(CVideoSDKMgt::GetInstance()->IsLogin());
    // Three logins are the caller's own attempt and two from the background retry. The retry's
    // number of attempts depends on timing, so later checks on them use lower bounds.
    ASSERT_TRUE(WaitFor([] { return Logins() >= 3; }));
    const std::vector<vmsfake::Call> retries = vmsfake::CallsOf("Login");
    EXPECT_EQ(retries[0].ints, (std::vector<long long>{9000, 1}));
    EXPECT_EQ(retries[1].ints, (std::vector<long long>{9000, 0})) << "the retry logs in with type 0";
    EXPECT_EQ(*retries[1].texts[2], "wrong");

    EXPECT_EQ(control->Login("127.0.0.1", 9000, "admin", "right", 1), 0);
    // Taken right after the right login, so that an attempt by a retry that failed to stop would
    // raise the count before the comparison that follows ShutDown.
    const size_t after = Logins();
    EXPECT_EQ(*vmsfake::CallsOf("Login").back().texts[2], "right");
    EXPECT_TRUE(CVideoSDKMgt::GetInstance()->IsLogin());
    EXPECT_EQ(g_nConnectState.load(), 3);
    EXPECT_EQ(control->GetUserName(), "admin");
    EXPECT_GE(CountTraces("客户端登录失败,错误码:[10009]"), 2u);
    CMainControl::ShutDown();
    EXPECT_EQ(Logins(), after) << "the retry ended with the right login";
}

// The same server, port, user and password keep the handle and make no second SDK login. A change
// of one of the first three makes a new session, and the old one is logged out only after the new
// login has succeeded.
TEST_F(LoginTest, TheSameCredentialsKeepTheSessionOthersReplaceIt) {
    ASSERT_EQ(control->Login("10.0.0.1", 9000, "admin", "pw", 1), 0);
    void* first = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    ASSERT_NE(first, nullptr);
    // The first tree load must be recorded before the second login, so that a count of 2 later
    // proves a load of its own for that login.
    ASSERT_TRUE(WaitFor([] { return vmsfake::CallsOf("GetAllNodeDataInfo").size() == 1; }));
    EXPECT_EQ(control->Login("10.0.0.1", 9000, "admin", "pw", 1), 0);
    EXPECT_EQ(Logins(), 1u);
    EXPECT_EQ(CVideoSDKMgt::GetInstance()->GetLoginHandle(), first);
    // The tree loads after every successful login.
    EXPECT_TRUE(WaitFor([] { return vmsfake::CallsOf("GetAllNodeDataInfo").size() == 2; }));

    // Each case changes one field against the session before it: first the server, then the port
    // from 9000 to 9001, then the user. A comparison that left one field out would keep the old
    // handle in its case.
    struct Case {
        const char* server;
        int port;
        const char* user;
    } cases[] = {{"10.0.0.2", 9000, "admin"}, {"10.0.0.2", 9001, "admin"}, {"10.0.0.2", 9001, "guest"}};
    // Without a reset between the cases: the double's handles stay distinct.
    for (const Case& c : cases) {
        void* held = CVideoSDKMgt::GetInstance()->GetLoginHandle();
        const size_t before = vmsfake::CallNames().size();
        ASSERT_EQ(control->Login(c.server, c.port, c.user, "pw", 1), 0) << c.server << c.port << c.user;
        const std::vector<std::string> all = vmsfake::CallNames();
        // Cuts off the calls made before this login. Names are searched for instead of comparing
        // the whole list, because the tree load adds calls from the background.
        const std::vector<std::string> names(all.begin() + long(before), all.end());
        const auto login = std::find(names.begin(), names.end(), "Login");
        const auto logout = std::find(names.begin(), names.end(), "Logout");
        ASSERT_NE(login, names.end());
        ASSERT_NE(logout, names.end());
        EXPECT_GT(logout, login) << "the old session goes once replaced";
        EXPECT_EQ(std::count(names.begin(), names.end(), "Login"), 1);
        EXPECT_EQ(vmsfake::CallsOf("Logout").back().login, held);
        EXPECT_TRUE(CVideoSDKMgt::GetInstance()->IsLogin());
        EXPECT_NE(CVideoSDKMgt::GetInstance()->GetLoginHandle(), held);
    }
    // A failing login for another account keeps the working session, and so does its retry.
    void* held = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    // The cleared log makes the wait below count from zero: the failing login itself and two
    // retries.
    vmsfake::Reset();
    vmsfake::SetResult("Login", VMS_CONNECT_FAILED);
    EXPECT_EQ(control->Login("10.0.0.3", 9000, "admin", "pw", 1), VMS_CONNECT_FAILED);
    ASSERT_TRUE(WaitFor([] { return Logins() >= 3; })) << "the retry runs";
    EXPECT_TRUE(vmsfake::CallsOf("Logout").empty());
    EXPECT_EQ(CVideoSDKMgt::GetInstance()->GetLoginHandle(), held);
    EXPECT_EQ(CVideoSDKMgt::GetInstance()->GetLoginHandleCopy(), held);
    EXPECT_EQ(PtzWithoutWindow(), 0);
}

TEST_F(LoginTest, ALostLinkIsReloggedInOnceTheLinkIsBack) {
    ASSERT_EQ(control->Login("127.0.0.1", 9000, "admin", "pw", 1), 0);
    void* handle = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    // Two queued failures are used up first and the third attempt gets the default success, which
    // gives the three Relogin calls checked below.
    vmsfake::QueueResult("Relogin", VMS_CONNECT_FAILED);
    vmsfake::QueueResult("Relogin", VMS_CONNECT_FAILED);
    std::mutex lock;
    std::vector<void*> handlesDuring;
    std::vector<int> callsDuring;
    std::vector<size_t> noticesDuring;
    // The hook runs inside each Relogin call, on the relogin's thread, and samples what the rest
    // of the program would see at that moment; the lock guards the vectors it shares with the
    // test.
    vmsfake::SetHook("Relogin", [&] {
        std::lock_guard<std::mutex> guard(lock);
        handlesDuring.push_back(CVideoSDKMgt::GetInstance()->GetLoginHandle());
        callsDuring.push_back(PtzWithoutWindow());
        noticesDuring.push_back(ReloginTexts());
    });
    // Event 1 reports a lost link and 0 its return. The loss is sent twice to show that the repeat
    // leaves a single trace.
    NetEvents({1, 1});
    EXPECT_EQ(g_nConnectState.load(), 0);
    NetEvents({0});
    ASSERT_TRUE(WaitFor([] { return ReloginTexts() == 1; }));
    // The notice and the success trace are awaited separately, so the test does not depend on
    // which of them comes first.
    ASSERT_TRUE(WaitFor([&] { return CountTraces("客户端重登录成功") == 1; }));
    const std::vector<vmsfake::Call> relogins = vmsfake::CallsOf("Relogin");
    ASSERT_EQ(relogins.size(), 3u);
    for (const vmsfake::Call& c : relogins) EXPECT_EQ(c.login, handle);
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(handlesDuring, std::vector<void*>(3, nullptr)) << "no handle while the relogin runs";
        EXPECT_EQ(callsDuring, std::vector<int>(3, VMS_LOGIN_NOT_FOUND));
        EXPECT_EQ(noticesDuring, std::vector<size_t>(3, 0));
    }
    EXPECT_EQ(CVideoSDKMgt::GetInstance()->GetLoginHandle(), handle);
    EXPECT_EQ(CountTraces("客户端收到网络层断线通知"), 1u) << "a repeated loss is traced once";
    EXPECT_EQ(CountTraces("客户端重登录失败,错误码:[10009]"), 2u);
    EXPECT_EQ(ReloginTexts(), 1u);
    const std::string text = HostTexts().back();
    EXPECT_EQ(text, MakeReloginText());
}

TEST_F(LoginTest, ALoginDuringARelogingEndsItWithoutARestoreOrNotice) {
    // After its first failure the relogin would sleep for the long second interval, so a login
    // that did not wake it would run into the watchdog.
    CZVMoudleMgt::SetRetryIntervalsForTest(10, 600000);
    ASSERT_EQ(control->Login("127.0.0.1", 9000, "admin", "pw", 1), 0);
    void* old = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    vmsfake::SetResult("Relogin", VMS_CONNECT_FAILED);
    NetEvents({1, 0});
    ASSERT_TRUE(WaitFor([] { return vmsfake::CallsOf("Relogin").size() == 1; }));
    // The relogin now waits its long interval; the login ends that wait.
    vmsfake::SetResult("Relogin", 0);
    {
        Watchdog watchdog("a login during the relogin's wait");
        ASSERT_EQ(control->Login("127.0.0.2", 9000, "admin", "pw", 1), 0);
    }
    void* fresh = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    EXPECT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    ASSERT_EQ(vmsfake::CallsOf("Logout").size(), 1u);
    EXPECT_EQ(vmsfake::CallsOf("Logout")[0].login, old) << "the session the relogin held goes";
    EXPECT_EQ(ReloginTexts(), 0u);
    // The woken relogin ends without another attempt, although Relogin would now succeed.
    EXPECT_EQ(vmsfake::CallsOf("Relogin").size(), 1u);
    // A second net event 0 now relogs the new session in.
    NetEvents({0});
    ASSERT_TRUE(WaitFor([] { return ReloginTexts() == 1; }));
    EXPECT_EQ(vmsfake::CallsOf("Relogin").back().login, fresh);
    EXPECT_TRUE(WaitFor([&] { return CVideoSDKMgt::GetInstance()->GetLoginHandle() == fresh; }));
}

TEST_F(LoginTest, AFailedLoginDuringARelogingLeavesTheRelogingToRestoreTheSession) {
    ASSERT_EQ(control->Login("127.0.0.1", 9000, "admin", "pw", 1), 0);
    void* held = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    vmsfake::SetResult("Relogin", VMS_CONNECT_FAILED);
    NetEvents({1, 0});
    ASSERT_TRUE(WaitFor([] { return vmsfake::CallsOf("Relogin").size() >= 1; }));
    // Login keeps failing for the rest of the test, so a session that appears later can come only
    // from the relogin. Relogin is allowed to succeed after this login has failed, never before.
    vmsfake::SetResult("Login", VMS_CONNECT_FAILED);
    EXPECT_EQ(control->Login("10.0.0.9", 9000, "guest", "nope", 1), VMS_CONNECT_FAILED);
    // The link is back: the relogin, still running, brings the held session back.
    vmsfake::SetResult("Relogin", 0);
    ASSERT_TRUE(WaitFor([] { return ReloginTexts() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return CVideoSDKMgt::GetInstance()->GetLoginHandle() == held; }));
    EXPECT_TRUE(vmsfake::CallsOf("Logout").empty());
    EXPECT_EQ(PtzWithoutWindow(), 0);
}

TEST_F(LoginTest, ShutdownEndsTheRelogingWaitAtOnce) {
    CZVMoudleMgt::SetRetryIntervalsForTest(10, 600000);
    ASSERT_EQ(control->Login("127.0.0.1", 9000, "admin", "pw", 1), 0);
    // The tree load must be over before the log is cleared, or its late calls would show up in the
    // exact list compared after shutdown.
    ASSERT_TRUE(WaitFor([] { return vmsfake::CallsOf("GetAllNodeDataInfo").size() == 1; }));
    vmsfake::SetResult("Relogin", VMS_CONNECT_FAILED);
    NetEvents({1, 0});
    ASSERT_TRUE(WaitFor([] { return vmsfake::CallsOf("Relogin").size() == 1; }));
    vmsfake::Reset();
    {
        Watchdog watchdog("shutdown during the relogin's wait");
        EXPECT_EQ(CMainControl::ShutDown(), MD_OK);
    }
    // While the relogin runs the login handle is null, so shutdown has nothing to log out and
    // UnInit is the one call left.
    EXPECT_EQ(vmsfake::CallNames(), (std::vector<std::string>{"UnInit"}))
        << "no logout of the cleared handle";
    EXPECT_FALSE(CVideoSDKMgt::GetInstance()->IsLogin());
}

// The link comes back while the clean-up shuts the client SDK down: no relogin starts, and the
// clean-up leaves no thread of the module behind (the tree load included).
TEST_F(LoginTest, ANetEventDuringTheCleanUpStartsNoRelogin) {
    // Taken after start-up and before the login, so the threads that the login and the net events
    // start must be gone again after the clean-up.
    const int baseline = zvtest::ThreadCount();
    ASSERT_EQ(control->Login("127.0.0.1", 9000, "admin", "pw", 1), 0);
    vmsfake::SetHook("UnInit", [&] { NetEvents({1, 0}); });
    EXPECT_EQ(CMainControl::CleanUpInstance(), MD_OK);
    // Without this the hook would fire again when TearDown shuts the second start-up down.
    vmsfake::SetHook("UnInit", nullptr);
    EXPECT_EQ(zvtest::ThreadCount(), baseline);
    EXPECT_TRUE(vmsfake::CallsOf("Relogin").empty());
    // The next start-up relogs in again after a lost link.
    ASSERT_EQ(CMainControl::StartUp(0), 1);
    ASSERT_EQ(control->Login("127.0.0.1", 9000, "admin", "pw", 1), 0);
    NetEvents({1, 0});
    EXPECT_TRUE(WaitFor([] { return ReloginTexts() == 1; }));
}

// The passwords kept for the login retry and the relogin are zeroed when another account replaces
// the login and at shutdown (ZV_CleanUp keeps the objects, so what they still hold can be read; a
// short password lies inside them).
TEST_F(LoginTest, KeptPasswordsAreZeroedWhenReplacedAndAtShutdown) {
    // Searches the raw bytes of the object itself, so text that a string keeps on the heap would
    // not be found.
    auto holds = [](const void* p, size_t n, const char* text) {
        return memmem(p, n, text, strlen(text)) != nullptr;
    };
    CZVMoudleMgt* mgt = control->GetMoudleMgt();
    ASSERT_NE(mgt, nullptr);
    ASSERT_EQ(control->Login("127.0.0.1", 9000, "admin", "pw-first-one", 1), 0);
    // Finding the password first proves that the search works; otherwise the checks for its
    // absence could pass without any zeroing.
    ASSERT_TRUE(holds(mgt, sizeof *mgt, "first-one"));
    ASSERT_TRUE(holds(control, sizeof *control, "first-one"));
    ASSERT_EQ(control->Login("127.0.0.1", 9000, "other", "pw-next-one", 1), 0);
    EXPECT_FALSE(holds(mgt, sizeof *mgt, "first-one")) << "the replaced login's";
    EXPECT_FALSE(holds(control, sizeof *control, "first-one")) << "the replaced login's";
    EXPECT_EQ(CMainControl::CleanUpInstance(), 0);
    EXPECT_FALSE(holds(mgt, sizeof *mgt, "next-one")) << "after shutdown";
    EXPECT_FALSE(holds(control, sizeof *control, "next-one")) << "after shutdown";
}

TEST_F(LoginTest, RelogingStatesOtherThanLinkBackDoNothing) {
    struct Case {
        int state;
        const char* trace;
    } cases[] = {
        {3, "已经成功登录,直接返回"}, {0, "再次收到网络层断开通知,不重登录"}, {7, "连接异常 连接状态:[7]"}};
    ASSERT_EQ(control->Login("127.0.0.1", 9000, "admin", "pw", 1), 0);
    for (const Case& c : cases) {
        control->GetMoudleMgt()->StartRelogin(c.state);
        EXPECT_TRUE(WaitFor([&] { return CountTraces(c.trace) == 1; })) << c.state;
    }
    // The relogin is stopped before the call log is read, so a late attempt cannot slip in after
    // the check.
    control->GetMoudleMgt()->StopRelogin();
    EXPECT_TRUE(vmsfake::CallsOf("Relogin").empty());
    EXPECT_TRUE(CVideoSDKMgt::GetInstance()->IsLogin());
}

}  // namespace
