// The client SDK's seven callbacks as the SDK calls them (through the registrations the test
// double logged), and the control operations that need no window.
#include <gtest/gtest.h>

#include <climits>

#include <cstdlib>
#include <cstring>

#include <json/json.h>
#include "CoreTestSupport.h"
#include "MainControl/MainControl.h"
#include "MonideskError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVJson.h"
#include "ZVMoudleMgt/ZVMoudleMgt.h"
#include "MonideskBase/ClientTrace.h"
#include "zv_test_support.h"

using namespace coretest;

namespace {

// Each test runs against a started control whose windows come from the logging factory. Tests
// fetch a callback with Registered, call it as the SDK would, then look at the notes, the host
// texts, the fake's call log or the collected traces.
class RelayTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        owner = std::make_unique<Host>();
        // The override is set before StartUp so that it is already in place when the control
        // starts.
        CZVMoudleMgt::SetLogFolderForTest(logDir.path() + "/ClientLog");
        // A fatal failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_EQ(CMainControl::StartUp(0), 1);
        control = CMainControl::GetInstance();
        control->GetVideoWndMgt()->SetWndFactory(LoggingFactory());
        // The fixture passes itself as the user value, and OnTrace casts it back, so the pointer
        // given must be a RelayTest.
        g_pLogLibrary.load()->SetLogCallBack(this, &RelayTest::OnTrace);
    }
    void TearDown() override {
        // The control goes down while the host window still exists, because tests create windows
        // on that handle. Resetting owner first would leave the control with a dead parent window.
        CMainControl::ShutDown();
        owner.reset();
        CZVMoudleMgt::SetLogFolderForTest("");
        CoreTest::TearDown();
    }
    // Traces also come from the tree loader's thread.
    static int OnTrace(void* user, const char*, const char*, const char* message) {
        auto* self = static_cast<RelayTest*>(user);
        std::lock_guard<std::mutex> guard(self->traceLock);
        // A null message is kept as an empty string, so it still counts as a trace for NoTraces.
        self->traces.push_back(message ? message : "");
        return 0;
    }
    void ClearTraces() {
        std::lock_guard<std::mutex> guard(traceLock);
        traces.clear();
    }
    bool NoTraces() {
        std::lock_guard<std::mutex> guard(traceLock);
        return traces.empty();
    }
    // The traces are in the ANSI code page: the text is compared as python's codec writes it.
    bool Traced(const std::string& utf8) {
        const std::string& text = zvtest::Gbk(utf8);
        std::lock_guard<std::mutex> guard(traceLock);
        for (const std::string& t : traces)
            if (t.find(text) != std::string::npos) return true;
        return false;
    }
    // Gives back the function from the newest logged registration and stores its user value
    // through the second argument. Callback must be the type that was registered, since the cast
    // checks nothing. There must be at least one logged call under the name, because back() on an
    // empty list is undefined.
    template <class Callback>
    static Callback Registered(const char* name, void** user) {
        const vmsfake::Call reg = vmsfake::CallsOf(name).back();
        *user = const_cast<void*>(reg.pointers[1]);
        return reinterpret_cast<Callback>(const_cast<void*>(reg.pointers[0]));
    }

    zvtest::TempDir logDir;
    std::unique_ptr<Host> owner;
    // Holds a reference to owner rather than a handle, because owner is still empty when the
    // fixture is constructed and is filled only in SetUp. The handle is therefore read at each
    // use, and calling hwnd() while owner is empty would dereference null.
    struct HostRef {
        std::unique_ptr<Host>& p;
        HWND hwnd() const { return p->hwnd(); }
    } host{owner};
    CMainControl* control = nullptr;
    // Guards traces, which OnTrace may extend from another thread while a test reads or clears it.
    std::mutex traceLock;
    std::vector<std::string> traces;
};

// Keeps the values of the latest notice. The count tells a repeated notice from one that never
// came.
struct PtzNotice {
    void* login = nullptr;
    int result = 0;
    std::string nodeId;
    void* user = nullptr;
    int calls = 0;
};

void OnHostPtz(void* login, int result, const char* nodeId, void* user) {
    auto* notice = static_cast<PtzNotice*>(user);
    notice->login = login;
    notice->result = result;
    // The text is copied, so the test can compare it after the callback has returned.
    notice->nodeId = nodeId ? nodeId : "";
    notice->user = user;
    ++notice->calls;
}

TEST_F(RelayTest, PtzNoticesReachTheHostWithTheNodeIdText) {
    void* user = nullptr;
    auto ptz = Registered<PTZCtrlNotifyCallback>("SetPTZCtrlNotify", &user);
    ASSERT_EQ(user, control);
    PtzNotice notice;
    // With no host callback set, the relay has to get through this notice without calling
    // anything.
    ptz(reinterpret_cast<void*>(0x10), 26, NodeRecord{1, 7, 200, 3, 101}, user);
    EXPECT_EQ(notice.calls, 0) << "no host callback yet";
    control->SetPTZCtrlNotify(&OnHostPtz, &notice);
    // Results 26 and 42 have trace texts of their own, 1 gets the general failure text, and 0 must
    // leave no trace at all.
    struct Case {
        int result;
        const char* trace;
    } cases[] = {{26, "用户无操作权限"}, {42, "操作被独占控制锁定"}, {1, "操作失败"}, {0, nullptr}};
    for (const Case& c : cases) {
        // Without this, the last row would still see the traces of the three failures before it.
        ClearTraces();
        ptz(reinterpret_cast<void*>(0x10), c.result, NodeRecord{1, 7, 200, 3, 101}, user);
        EXPECT_EQ(notice.login, reinterpret_cast<void*>(0x10));
        EXPECT_EQ(notice.result, c.result);
        // The record's second value, 7, does not appear in the text: a # stands in its place, and
        // the other four values follow in order.
        EXPECT_EQ(notice.nodeId, "1_#_200_3_101");
        EXPECT_EQ(notice.user, &notice);
        if (c.trace)
            EXPECT_TRUE(Traced(c.trace)) << c.result;
        else
            EXPECT_TRUE(NoTraces()) << c.result;
    }
    ptz(nullptr, 26, NodeRecord{1, 7, 200, 3, 101}, nullptr);
    // Four is one notice for each row of the table; the call with the null user value adds none.
    EXPECT_EQ(notice.calls, 4) << "a null user value does nothing";
}

// Of five calls, only event 11 with both a text and a user value gets through, and its text
// arrives unchanged. Events 12 and 3, the null user value and the null text leave nothing at the
// host.
TEST_F(RelayTest, ServerEventElevenIsTheOnlyOnePassedToTheHost) {
    void* user = nullptr;
    auto srv = Registered<SrvEventNotifyCallback>("SetSrvEventNotify", &user);
    const char* push = R"({"szCmdName":"IncrementUpdate","nodes":[1,2]})";
    srv(nullptr, 11, push, user);
    srv(nullptr, 12, R"({"x":1})", user);
    srv(nullptr, 3, "notice", user);
    srv(nullptr, 11, push, nullptr);
    srv(nullptr, 11, nullptr, user);
    EXPECT_EQ(HostTexts(), (std::vector<std::string>{push}));
}

TEST_F(RelayTest, LockNoticesOfTypeThreeResetTheWall) {
    ASSERT_EQ(control->GetVideoWndMgt()->CreateMatrixMainWnd(host.hwnd(), nullptr, nullptr), 1);
    void* user = nullptr;
    auto lock = Registered<DeviceLockStatusNotifyCallback>("SetDeviceLockStatusNotify", &user);
    for (int type : {1, 2, 3}) {
        // The raw integers stand in for the SDK's record, with the type in the second one. The
        // cast relies on DeviceLockInfo having that layout.
        const int32_t record[4] = {5, type, 0, 0};
        ClearNotes();
        lock(nullptr, nullptr, reinterpret_cast<const DeviceLockInfo*>(record), user);
        EXPECT_EQ(CountNotes("main1.Reset"), type == 3 ? 1u : 0u) << type;
    }
    ClearNotes();
    lock(nullptr, nullptr, nullptr, user);
    EXPECT_TRUE(Notes().empty());
}

TEST_F(RelayTest, ExceptionsByTheirSource) {
    ASSERT_EQ(control->GetVideoWndMgt()->AddLiveWnd(host.hwnd(), 4, 16), 101);
    void* user = nullptr;
    auto exception = Registered<ExceptionEventNotifyCallback>("SetExceptionEventNotify", &user);
    ClearNotes();
    exception(3001, 0, 5, reinterpret_cast<VmsWindowHandle>(0x55), user);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"live101.Exception"}));
    ClearNotes();
    exception(3001, 0, 5, reinterpret_cast<VmsWindowHandle>(0x55), nullptr);
    // The same window handle with 4 as the second argument must not reach the live window.
    exception(3001, 4, 5, reinterpret_cast<VmsWindowHandle>(0x55), user);
    EXPECT_TRUE(Notes().empty());
    // A VOD-server failure drops the VOD login, even without a user value.
    CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
    // Both logins must succeed first, so that the handle is known to be nonzero before the
    // exception clears it.
    ASSERT_EQ(control->Login("127.0.0.1", 9000, "admin", "pw", 1), 0);
    ASSERT_EQ(sdk->SDK_LoginVODSvr("127.0.0.1", 5000, "vod", "pw"), 0);
    ASSERT_NE(sdk->GetVODSvrHandle(), 0);
    exception(0, 3, 0, nullptr, nullptr);
    EXPECT_EQ(sdk->GetVODSvrHandle(), 0);
    // The handle is dropped locally, with no logout call sent to the SDK.
    EXPECT_TRUE(vmsfake::CallsOf("LogoutVODSvr").empty());
}

TEST_F(RelayTest, WallPushesGoToTheRegistry) {
    ASSERT_EQ(control->GetVideoWndMgt()->CreateMatrixMainWnd(host.hwnd(), nullptr, nullptr), 1);
    void* user = nullptr;
    auto status = Registered<MatrixStatusSynNotifyCallback>("SetMatrixStatusSynNotify", &user);
    MatrixSynInfo scene{4, 0, nullptr};
    ClearNotes();
    status(nullptr, &scene, 0, user);
    status(nullptr, &scene, 0, nullptr);
    // One note for two pushes: the one with the null user value is ignored.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"main1.SplitScene"}));
}

TEST_F(RelayTest, SlicePicturesPageAsJson) {
    std::vector<std::string> pictures;
    for (int i = 0; i < 3; ++i) {
        SSliceImgRecord r{};
        r.index = i + 1;
        // The times lie above INT_MAX, so a signed 32-bit conversion would show: 4000000000 would
        // come out as -294967296.
        r.timeStamp = 4000000000u + static_cast<uint32_t>(i);
        snprintf(r.path, sizeof r.path, "/data/slice/%d.jpg", i + 1);
        pictures.push_back(vmsfake::RecordBytes(r));
    }
    // A path that fills its field without a terminator is cut at the field's end.
    SSliceImgRecord full{};
    memset(full.path, 'p', sizeof full.path);
    // A finished result sets zvpClose to 1, and the other results leave it 0. Finishing without
    // pictures is reported as error 10032, while a failure reports 10013 and leaves out the
    // pictures even though the fake supplies them. A null expected text marks the row where only
    // the path is compared.
    struct Case {
        const char* what;
        std::vector<std::string> replies;
        int result;
        const char* expected;
    } cases[] = {
        {"finished with three pictures", pictures, VMS_SLICE_FINISHED,
         R"({"action":"GetSliceImgByPage","code":0,"data":{"fileList":[)"
         R"({"imageFilePath":"/data/slice/1.jpg","index":1,"timeStamp":4000000000},)"
         R"({"imageFilePath":"/data/slice/2.jpg","index":2,"timeStamp":4000000001},)"
         R"({"imageFilePath":"/data/slice/3.jpg","index":3,"timeStamp":4000000002}],"recordNum":3,"zvpClose":1}})"},
        {"finished with none",
         {},
         VMS_SLICE_FINISHED,
         R"({"action":"GetSliceImgByPage","code":-1,"data":{"zvpClose":1},"errorCode":10032})"},
        {"failed", pictures, VMS_BAD_ARGUMENT,
         R"({"action":"GetSliceImgByPage","code":-1,"data":{"zvpClose":0},"errorCode":10013})"},
        {"a page",
         {pictures[0]},
         0,
         R"({"action":"GetSliceImgByPage","code":0,"data":{"fileList":[)"
         R"({"imageFilePath":"/data/slice/1.jpg","index":1,"timeStamp":4000000000}],"recordNum":1,"zvpClose":0}})"},
        {"a full path", {vmsfake::RecordBytes(full)}, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Reset comes before the replies are set, and it empties the call log, so at(0) below is
        // this row's own call.
        vmsfake::Reset();
        vmsfake::SetReplies("GetSliceImgByPage", c.replies);
        vmsfake::SetResult("GetSliceImgByPage", c.result);
        char* out = nullptr;
        // The SDK's result is returned as it is, even where the JSON shows a different code.
        EXPECT_EQ(control->GetSliceImgByPage(1, 5, 0, &out), c.result) << c.what;
        ASSERT_NE(out, nullptr) << c.what;
        if (c.expected) {
            // The returned text ends in a newline that the table leaves out.
            EXPECT_EQ(std::string(out), std::string(c.expected) + "\n") << c.what;
        } else {
            Json::Value v;
            ASSERT_TRUE(ReadJsonText(out, v));
            EXPECT_EQ(v["data"]["fileList"][0u]["imageFilePath"].asString(), std::string(260, 'p'));
        }
        // The caller owns the returned text and releases it with free, not delete.
        free(out);
        EXPECT_EQ(vmsfake::CallsOf("GetSliceImgByPage").at(0).ints, (std::vector<long long>{1, 5, 0}));
    }
    // Records for a page of up to 10000 pictures; none beyond (a page of gigabytes is not zeroed
    // first): the SDK refuses it, and that answer is passed on.
    for (const int pageSize : {10000, 10001, 16025998, INT_MAX}) {
        vmsfake::Reset();
        vmsfake::SetResult("GetSliceImgByPage", VMS_BAD_ARGUMENT);
        char* out = nullptr;
        EXPECT_EQ(control->GetSliceImgByPage(1, pageSize, 0, &out), VMS_BAD_ARGUMENT);
        // The first logged pointer is the record buffer: present for 10000, null from 10001 on.
        // Both sides are booleans, so one line covers both outcomes.
        EXPECT_EQ(vmsfake::CallsOf("GetSliceImgByPage").at(0).pointers.at(0) == nullptr, pageSize > 10000)
            << pageSize;
        free(out);
    }
}

void OnTree(const char* json, int length, void* user) {
    auto* got = static_cast<std::pair<std::string, int>*>(user);
    // A null text becomes a visible marker, distinct from both an empty text and the test's
    // initial value.
    got->first = json ? json : "(null)";
    got->second = length;
}

TEST_F(RelayTest, TheTreeTextAndThePolling) {
    std::pair<std::string, int> got{"unset", -1};
    EXPECT_EQ(control->GetTreeNodeInfo(nullptr, &got), 2);
    EXPECT_EQ(control->GetTreeNodeInfo(&OnTree, &got), 0);
    // The length includes the terminator, so a text of 10 characters is reported as 11. If the
    // callback had not run before the return, the initial values would fail here, with -1 against
    // 6.
    EXPECT_EQ(got.second, static_cast<int>(got.first.size()) + 1);
    // Window 101 does not exist yet, so the call fails, but the request text is traced all the
    // same.
    EXPECT_EQ(control->Live_PollingOperateDynamic(101, R"({"polling":1})"), MD_WND_NOT_FOUND);
    EXPECT_TRUE(Traced(R"({"polling":1})"));
    ASSERT_EQ(control->GetVideoWndMgt()->AddLiveWnd(host.hwnd(), 4, 16), 101);
    // The live window's own answer comes back: that text is no polling plan.
    EXPECT_EQ(control->Live_PollingOperateDynamic(101, R"({"polling":1})"), VMS_BAD_ARGUMENT);
    // A plan the window accepts, with one window index and one node id to go with it.
    EXPECT_EQ(control->Live_PollingOperateDynamic(
                  101, R"({"nDispSplit":4,"nDispWndArray":[1],"szNodeIDArray":["a"],"pollingInterval":5})"),
              MD_OK);
}

}  // namespace
