// The SDK wrapper against the client SDK's test double: which SDK calls an operation makes, with
// what, and what it answers; the request records checked byte for byte by python's struct.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "MonideskTestUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VmsclientFake.h"
#include "zv_test_support.h"

namespace {

using vmsfake::Call;

// Opaque values that the tests only compare with what the fake recorded. They are pairwise
// different, so a login, window or user pointer passed in the wrong place shows up as a mismatch.
void* const kSdkLogin = reinterpret_cast<void*>(0x5a5a0);
VmsWindowHandle const kWindow = reinterpret_cast<VmsWindowHandle>(0x77770);
void* const kUser = reinterpret_cast<void*>(0x1234);
// Does nothing when run; its address is what matters. The play tests compare it with the recorded
// callback to tell a caller's callback that was passed through from one the wrapper put in its
// place.
void CallerDraw(VmsWindowHandle, void*, void*) {}

// The length is capped at what was recorded, so a call with fewer integers than expected gives a
// shorter vector and a failed comparison instead of a read past the end.
std::vector<long long> Head(const Call& call, size_t n) {
    return std::vector<long long>(call.ints.begin(), call.ints.begin() + std::min(n, call.ints.size()));
}

class SdkMgtTest : public ::testing::Test {
protected:
    // The wrapper is one object shared by the whole test program, so its login handle and user
    // name outlive a test. Both get a known value here: no login, and a name that the wall and
    // colour calls can send.
    void SetUp() override {
        vmsfake::Reset();
        sdk.SetLoginHandle(nullptr);
        sdk.SetUserName("operator");
    }
    // Kept logins and downloads would otherwise leak into the next test through the shared object.
    // Keys -1 to 15 cover the stream server keys and download indexes the tests use (0 to 7, and
    // 9), and ending an unknown one makes no SDK call. The fake is reset last because the logouts
    // above it are themselves recorded.
    void TearDown() override {
        for (int key = -1; key < 16; ++key) {
            sdk.SDK_LogoutStreamSvr(key);
            sdk.SDK_StopDownload(key, "");
        }
        // Drops the VOD login without an SDK logout, so cleanup doesn't depend on what the fake
        // answers.
        sdk.ForgetVODSvrLogin();
        sdk.SetLoginHandle(nullptr);
        vmsfake::Reset();
    }
    // Sets only the platform handle. Stream server and VOD logins are kept apart from it and need
    // their own login calls.
    void Login() { sdk.SetLoginHandle(kSdkLogin); }
    // The names of the calls made since the last Take.
    std::vector<std::string> Take() {
        // m_seen counts the names already handed out, so each step of a state table sees just its
        // own calls. With 5 seen and a log that was reset and now holds 2, the start is capped at
        // 2: the answer is empty and m_seen falls to 2.
        std::vector<std::string> names = vmsfake::CallNames();
        std::vector<std::string> fresh(names.begin() + std::min(m_seen, names.size()), names.end());
        m_seen = names.size();
        return fresh;
    }

    // A reference to the singleton. gtest builds a new fixture for each test, so m_seen starts at
    // 0 again while the object behind sdk carries on, which is why SetUp and TearDown put it in
    // order.
    CVideoSDKMgt& sdk = *CVideoSDKMgt::GetInstance();
    size_t m_seen = 0;
};

// ---- the platform login --------------------------------------------------------------------------

TEST_F(SdkMgtTest, OperationsThatNeedTheLoginAnswer10012WithoutCallingAnything) {
    CruiseCtrlRecord cruise{};
    LayoutOperInfo layout{};
    ARLabelInfo label{};
    RecordMonthParam month{};
    HotSpotQueryInfo hot{};
    MatrixStreamCtrlInfo wall{};
    MatrixScenarioInfo scenario{};
    int out = 0;
    char url[512];
    // The operations are stored as closures and run in the loop below, so each result can be
    // reported under its name. They hold references to the locals above, which have to live as
    // long as the table.
    const std::vector<std::pair<const char*, std::function<int()>>> operations = {
        {"GetDeviceType", [&] { return sdk.SDK_GetDeviceType("1_2_3_4_101"); }},
        {"GetDeviceExtInfo", [&] { return sdk.SDK_GetDeviceExtInfo("1_2_3_4_101", &out); }},
        {"ControlDevice", [&] { return sdk.SDK_ControlDevice("1_2_3_4_101", 1, 1); }},
        {"LockDevice", [&] { return sdk.SDK_LockDevice("1_2_3_4_101", 3, 0, "r", 1); }},
        {"PTZControl", [&] { return sdk.SDK_PTZControl("1_2_3_4_101", 1, 2, 7, nullptr); }},
        {"SetPTZPreset", [&] { return sdk.SDK_SetPTZPreset("1_2_3_4_101", 1, 2, "p"); }},
        {"SetDefaultPTZPreset", [&] { return sdk.SDK_SetDefaultPTZPreset(2, "1_2_3_4_101"); }},
        {"GetPTZPreset", [&] { return sdk.SDK_GetPTZPreset("1_2_3_4_101", nullptr, nullptr); }},
        {"PTZKeepWatch", [&] { return sdk.SDK_PTZKeepWatch("1_2_3_4_101", 1, &out); }},
        {"CruiseCtrl", [&] { return sdk.SDK_CruiseCtrl(cruise); }},
        {"LayoutOper", [&] { return sdk.SDK_LayoutOper(layout); }},
        {"OperARLabel", [&] { return sdk.SDK_OperARLabel("1_2_3_4_101", 1, label); }},
        {"QueryARLabelInfo", [&] { return sdk.SDK_QueryARLabelInfo("1_2_3_4_101", nullptr, nullptr); }},
        {"RecordFileQuery",
         [&] {
             return sdk.SDK_RecordFileQuery("b", "e", "1_2_3_4_101", 101, 0, -1, 0, 1, 30, nullptr, nullptr,
                                            0);
         }},
        {"PlayRecord",
         [&] {
             return sdk.SDK_PlayRecord("f", kWindow, "1_2_3_4_101", 1, "b", "e", 0, 1, nullptr, nullptr, url);
         }},
        {"PlayRecordByTime",
         [&] {
             return sdk.SDK_PlayRecordByTime("1_2_3_4_101", kWindow, "b", "e", "p", 0, 0, 1, nullptr, nullptr,
                                             url);
         }},
        {"RecordMonthRetrieval", [&] { return sdk.SDK_RecordMonthRetrieval(month, nullptr, nullptr); }},
        {"GetHotSpot", [&] { return sdk.SDK_GetHotSpot(hot, nullptr, nullptr); }},
        {"StartVODSRecord", [&] { return sdk.SDK_StartVODSRecord("1_2_3_4_101", 60, nullptr, nullptr); }},
        {"StopVODSRecord", [&] { return sdk.SDK_StopVODSRecord("1_2_3_4_101", 5); }},
        {"StartRecordSliceByTime",
         [&] { return sdk.SDK_StartRecordSliceByTime("p", "/pics", "1_2_3_4_101", "b", "e", 1, 0, 0); }},
        {"OperMatrix", [&] { return sdk.SDK_OperMatrix(1, kUser); }},
        {"ReqStreamToMatrix", [&] { return sdk.SDK_ReqStreamToMatrix("1_2_3_4_101", &wall); }},
        {"AddMatrixScenario", [&] { return sdk.SDK_AddMatrixScenario(&scenario, 1); }},
    };
    for (const auto& [name, run] : operations) {
        EXPECT_EQ(run(), VMS_LOGIN_NOT_FOUND) << name;
        // The log isn't cleared between rounds, so once an operation reaches the SDK each later
        // one fails this check as well. The first name reported is the one to look at.
        EXPECT_TRUE(vmsfake::Calls().empty()) << name;
    }
    // Null records are refused only once logged in.
    Login();
    // The table above passed valid records, so this covers the second half of the order: login
    // first, then the argument. Logged out, the same null would give VMS_LOGIN_NOT_FOUND.
    EXPECT_EQ(sdk.SDK_ReqStreamToMatrix("1_2_3_4_101", nullptr), VMS_BAD_ARGUMENT);
    EXPECT_EQ(sdk.SDK_AddMatrixScenario(nullptr, 1), VMS_BAD_ARGUMENT);
    EXPECT_TRUE(vmsfake::Calls().empty());
}

// The others hand the null handle to the SDK, which answers for itself.
TEST_F(SdkMgtTest, OperationsWithoutTheCheckLeaveTheAnswerToTheSdk) {
    // The string is both the label and the export name for which the fake's answer is set, so it
    // has to be the first export the operation calls. For operations that fetch a URL first, that
    // is the URL request and not the play or download.
    const std::vector<std::pair<std::string, std::function<int()>>> operations = {
        {"GetRealVideoURLByBMS",
         [&] { return sdk.SDK_PlayRealVideo(CallerDraw, kUser, kWindow, "1_2_3_4_101", 1); }},
        {"GetDeviceLockStatus", [&] { return sdk.SDK_GetDeviceLockStatus("1_2_3_4_101", 1, nullptr); }},
        {"RecordTimeQuery",
         [&] { return sdk.SDK_RecordTimeQuery(nullptr, nullptr, "1_2_3_4_101", 0, "b", "e", 0); }},
        {"GetCruise", [&] { return sdk.SDK_GetCruise(nullptr, "1_2_3_4_101"); }},
        {"GetRecordURLByBMS",
         [&] { return sdk.SDK_StartDownload("{}", "/t.qrf", 1, "f", "1_2_3_4_101", 1, 0, "b", "e", 1, 1); }},
        {"GetRecordURLByBMS",
         [&] { return sdk.SDK_StartRecordSliceByFile("/pics", "f", "1_2_3_4_101", 1, 0); }},
    };
    for (const auto& [name, run] : operations) {
        vmsfake::Reset();
        vmsfake::SetResult(name, VMS_LOGIN_NOT_FOUND);
        EXPECT_EQ(run(), VMS_LOGIN_NOT_FOUND) << name;
        // Exactly one call is expected even from operations of several steps: the URL request
        // fails, so the play, download or slice call after it must not follow.
        EXPECT_EQ(vmsfake::CallNames(), std::vector<std::string>{name}) << name;
        EXPECT_EQ(vmsfake::Calls()[0].login, nullptr);
    }
    // A local file needs no login.
    vmsfake::Reset();
    // The 2 after the node id selects a local file, where the other tests pass 1 for a platform
    // recording. No URL is fetched on this path, and a null URL buffer is accepted.
    EXPECT_EQ(sdk.SDK_PlayRecord("/rec/a.qrf", kWindow, "1_2_3_4_101", 2, "b", "e", 0, 1, nullptr, nullptr,
                                 nullptr),
              0);
    const auto local = vmsfake::CallsOf("PlayLocalRecord");
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].texts[0], "/rec/a.qrf");
    EXPECT_EQ(local[0].pointers[0], kWindow);
    // The count constructor is needed here: a string built from a literal of zeros would stop at
    // the first one and be empty. The local play call is expected to carry a record of 12 zero
    // bytes.
    EXPECT_EQ(local[0].record, std::string(12, '\0'));
}

// Follows the live handle and its copy separately. IsLogin and the operations go by the live
// handle alone, so clearing it makes PTZControl answer 10012 although GetLoginHandleCopy still
// returns the old value.
TEST_F(SdkMgtTest, TheLoginHandleIsReadOncePerOperation) {
    Login();
    EXPECT_TRUE(sdk.IsLogin());
    // The copy has its own setter, and clearing the live handle below must leave it as it was.
    sdk.SetLoginHandleCopy(kSdkLogin);
    EXPECT_EQ(sdk.SDK_PTZControl("1_2_3_4_101", 1, 2, 7, nullptr), 0);
    EXPECT_EQ(vmsfake::Calls().at(0).login, kSdkLogin);
    // A relogin clears the handle and keeps the copy.
    sdk.SetLoginHandle(nullptr);
    EXPECT_FALSE(sdk.IsLogin());
    EXPECT_EQ(sdk.GetLoginHandleCopy(), kSdkLogin);
    EXPECT_EQ(sdk.SDK_PTZControl("1_2_3_4_101", 1, 2, 7, nullptr), VMS_LOGIN_NOT_FOUND);
}

// ---- node numbers -------------------------------------------------------------------------------

TEST_F(SdkMgtTest, NodeIdsReachTheSdkAsFiveNumbersWithEachOperationsPresets) {
    Login();
    int out = 0;
    // ints holds the leading integers expected in the call. It may be shorter than what was
    // recorded, since Head cuts the recorded list to the same length.
    struct Case {
        std::function<int()> run;
        const char* exportName;
        std::vector<long long> ints;
    };
    // In "1_#_200_3_101" the '#' reads as 0, giving 1, 0, 200, 3, 101, and the operation's own
    // arguments follow. SetDefaultPTZPreset is the exception, with its preset 6 in front.
    // "9_8_7_6_5" shows that a well-formed last number is taken as it is and not forced to 101.
    // "1_2_3_4" breaks off in its fourth part, so only 1, 2, 3 are kept and the preset 0 and 104
    // fill the rest.
    const Case cases[] = {
        {[&] { return sdk.SDK_PTZControl("1_#_200_3_101", 1, 21, 7, "n"); },
         "PTZControl",
         {1, 0, 200, 3, 101, 1, 21, 7}},
        {[&] { return sdk.SDK_SetPTZPreset("9_8_7_6_5", 3, 4, "p"); }, "SetPTZPreset", {9, 8, 7, 6, 5, 3, 4}},
        {[&] { return sdk.SDK_SetDefaultPTZPreset(6, "1_2_3_4_101"); },
         "SetDefaultPTZPreset",
         {6, 1, 2, 3, 4, 101}},
        // A malformed id keeps the presets after the fault: 101 for most, 104 for the extended
        // information, all 0 for the lock status.
        {[&] { return sdk.SDK_GetDeviceExtInfo("1_2_3_4", &out); }, "GetDeviceExtInfo", {1, 2, 3, 0, 104}},
        {[&] { return sdk.SDK_GetDeviceExtInfo("1_2_3_4_101", &out); },
         "GetDeviceExtInfo",
         {1, 2, 3, 4, 101}},
        {[&] { return sdk.SDK_GetDeviceLockStatus("x", 2, nullptr); },
         "GetDeviceLockStatus",
         {0, 0, 0, 0, 0, 2}},
        {[&] { return sdk.SDK_GetDeviceLockStatus("1_2_3_4_100", 2, nullptr); },
         "GetDeviceLockStatus",
         {1, 2, 3, 4, 100, 2}},
        {[&] { return sdk.SDK_LockDevice("", 1, 0, nullptr, 0); }, "LockDevice", {0, 0, 0, 0, 101}},
        {[&] { return sdk.SDK_ControlDevice("5_0_6_#_100", 2, 1); },
         "ControlDevice",
         {5, 0, 6, 0, 100, 2, 1}},
        {[&] { return sdk.SDK_StopVODSRecord("1_2_3_4_101", 77); }, "StopVODSRecord", {1, 2, 3, 4, 101, 77}},
        {[&] { return sdk.SDK_StartVODSRecord("1_2_3_4_101", 60, nullptr, nullptr); },
         "StartVODSRecord",
         {1, 2, 3, 4, 101, 60}},
        // The caller's node type replaces the parsed one in the file query.
        {[&] {
             return sdk.SDK_RecordFileQuery("b", "e", "1_2_3_4_101", 77, 0, -1, 0, 1, 30, nullptr, nullptr,
                                            0);
         },
         "RecordFileQuery",
         {1, 2, 3, 4, 77}},
        {[&] { return sdk.SDK_StartLocalRecord(kWindow, "/r.qrf", "3_0_4_5_101"); },
         "StartLocalRecord",
         {3, 0, 4, 5, 101}},
        {[&] { return sdk.SDK_GetDeviceType("2_1_3_1_101"); }, "GetDeviceType", {2, 1, 3, 1, 101}},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that the count of one below means one call by this operation.
        // An extra call, such as a lookup beforehand, would fail it.
        vmsfake::Reset();
        EXPECT_EQ(c.run(), 0) << c.exportName;
        const auto calls = vmsfake::Calls();
        // Stops the test at once on a wrong count, because the next lines index calls[0].
        ASSERT_EQ(calls.size(), 1u) << c.exportName;
        EXPECT_EQ(calls[0].name, c.exportName);
        EXPECT_EQ(Head(calls[0], c.ints.size()), c.ints) << c.exportName;
    }
}

// ---- request records ----------------------------------------------------------------------------

// Fields of one record for the python packer.
class Fields {
public:
    // Keys go into the JSON as they stand, without escaping, so they have to be plain names that
    // the layouts in record_layouts.py know. Returning *this lets a record be written as one
    // chain.
    Fields& Int(const char* key, long long value) {
        Sep() << '"' << key << "\":" << value;
        return *this;
    }
    // The bytes travel as hex because GBK text, quotes and backslashes can't go into a JSON string
    // unescaped. The file name with a quoted part and a backslash below depends on this.
    Fields& Text(const char* key, const std::string& bytes) {
        Sep() << '"' << key << "\":\"" << mdtest::Hex(bytes) << '"';
        return *this;
    }
    Fields& Ints(const char* key, const std::vector<long long>& values) {
        Sep() << '"' << key << "\":[";
        for (size_t i = 0; i < values.size(); ++i) m_out << (i ? "," : "") << values[i];
        m_out << ']';
        return *this;
    }
    std::string Json() const { return "{" + m_out.str() + "}"; }

private:
    // Writes the comma that belongs before each field but the first, so it must be called exactly
    // once per field. Int("a", 1).Int("b", 2) gives "a":1,"b":2, and Json adds the braces around
    // it.
    std::ostringstream& Sep() {
        if (m_any) m_out << ',';
        m_any = true;
        return m_out;
    }
    std::ostringstream m_out;
    bool m_any = false;
};

// The cruise and layout records contain raw pointers, and the python side can compare them only as
// numbers. This is valid because that comparison concerns the stored bytes and never follows the
// pointer.
long long Address(const void* p) {
    return static_cast<long long>(reinterpret_cast<uintptr_t>(p));
}

// Each operation runs against the fake, the record it passed is paired with the fields it should
// contain, and a single python run at the end checks all pairs. A failed operation ends the test
// early, since without its call there is no record to read.
TEST_F(SdkMgtTest, RequestRecordsMatchTheirByteLayouts) {
    Login();
    // The fake answers the URL requests with this text, and the two download records must carry it
    // on. That ties the StartDownload record to the URL fetched just before it.
    const std::string fakeUrl = "rtsp://10.0.0.9:554/vod/1";
    vmsfake::SetUrl(fakeUrl);
    // Double quotes, a backslash and GBK bytes in one name: the wrapper has to pass the bytes on
    // without converting or escaping them.
    const std::string name = mdtest::Gbk("录像\"一\"\\1.mp4");
    // The expected fields get the full 600 characters, so how much of a long name belongs in a
    // record is settled by the python layout and not repeated here.
    const std::string longName = std::string(600, 'n');
    const std::string path = mdtest::Gbk("/录像/下载.qrf");
    const std::string begin = "2024-01-02 03:04:05";
    const std::string end = "2024-01-02 04:00:00";
    const std::string play = "2024-01-02 03:30:00";
    std::vector<std::tuple<std::string, std::string, std::string, std::string>>
        cases;  // name, layout, fields, bytes
    // Takes the newest call of that export, so it has to be read directly after the operation.
    // GetRecordURLByBMS is used by six cases, and a later read would return another case's record.
    auto last = [](const char* exportName) { return vmsfake::CallsOf(exportName).back().record; };
    auto add = [&](const std::string& what, const char* layout, const Fields& f, const std::string& bytes) {
        cases.emplace_back(what, layout, f.Json(), mdtest::Hex(bytes));
    };
    char url[512];

    // Recording URL requests of the six kinds; the by-file kinds carry -1 as their third value.
    ASSERT_EQ(sdk.SDK_PlayRecord(name.c_str(), kWindow, "1_2_3_4_101", 1, begin.c_str(), end.c_str(), 7, 9,
                                 CallerDraw, kUser, url),
              0);
    // The arguments 7 and 9 differ on purpose of the check: v1 must be the 9, and the 7 appears
    // nowhere in the record. Playing by file takes no start position, so t3 repeats the begin
    // time.
    add("play by file", "url_request",
        Fields()
            .Int("kind", 1)
            .Int("v1", 9)
            .Int("v2", 1)
            .Int("v3", -1)
            .Text("file", name)
            .Text("t1", begin)
            .Text("t2", end)
            .Text("t3", begin),
        last("GetRecordURLByBMS"));
    ASSERT_EQ(sdk.SDK_PlayRecordByTime("1_2_3_4_101", kWindow, begin.c_str(), end.c_str(), play.c_str(), 0, 5,
                                       3, CallerDraw, kUser, nullptr),
              0);
    // By time there is no file name and the third value is real: the arguments 0, 5, 3 land as v2
    // = 0, v3 = 5 and v1 = 3. t3 holds the play time 03:30:00, which lies between begin and end.
    // The null URL buffer is accepted on this path too.
    add("play by time", "url_request",
        Fields()
            .Int("kind", 2)
            .Int("v1", 3)
            .Int("v2", 0)
            .Int("v3", 5)
            .Text("t1", begin)
            .Text("t2", end)
            .Text("t3", play),
        last("GetRecordURLByBMS"));
    ASSERT_EQ(sdk.SDK_StartDownload("{\"PlatformID\":4}", path.c_str(), 1, longName.c_str(), "4_5_6_7_101", 1,
                                    2, begin.c_str(), end.c_str(), 4, 8),
              0);
    add("download by file", "url_request",
        Fields()
            .Int("kind", 3)
            .Int("v1", 4)
            .Int("v2", 1)
            .Int("v3", -1)
            .Text("file", longName)
            .Text("t1", begin)
            .Text("t2", end)
            .Text("t3", begin),
        last("GetRecordURLByBMS"));
    // Device 6 and channel 7 are the third and fourth numbers of "4_5_6_7_101". The platform comes
    // from the JSON text and not from the node id, although both say 4 here; the by-time download
    // below tells them apart.
    add("download record by file", "download_record",
        Fields()
            .Int("device", 6)
            .Int("channel", 7)
            .Int("platform", 4)
            .Text("url", fakeUrl)
            .Text("path", path)
            .Text("begin", begin)
            .Int("rtype", 2)
            .Int("from", 1)
            .Int("speed", 8),
        last("StartDownload"));
    ASSERT_EQ(sdk.SDK_StartDownloadByTime("{}", begin.c_str(), 2, "4_5_6_7_101", end.c_str(), 0, 3,
                                          path.c_str(), 0, 16),
              0);
    add("download by time", "url_request",
        Fields()
            .Int("kind", 4)
            .Int("v1", 0)
            .Int("v2", 0)
            .Int("v3", 3)
            .Text("t1", begin)
            .Text("t2", end)
            .Text("t3", begin),
        last("GetRecordURLByBMS"));
    // The same node id with "{}" as JSON gives platform 0, not 4, so a missing PlatformID is not
    // filled from the node. The record type 3 here is the same argument that went into v3 of the
    // URL request.
    add("download record by time", "download_record",
        Fields()
            .Int("device", 6)
            .Int("channel", 7)
            .Int("platform", 0)
            .Text("url", fakeUrl)
            .Text("path", path)
            .Text("begin", begin)
            .Int("rtype", 3)
            .Int("from", 0)
            .Int("speed", 16),
        last("StartDownload"));
    ASSERT_EQ(sdk.SDK_StartRecordSliceByFile("/pics", name.c_str(), "1_2_3_4_101", 2, 1), 0);
    // No times are set for slices by file, while the by-file play and download requests do fill
    // all three.
    add("slices by file", "url_request",
        Fields().Int("kind", 5).Int("v1", 2).Int("v2", 1).Int("v3", -1).Text("file", name),
        last("GetRecordURLByBMS"));
    ASSERT_EQ(sdk.SDK_StartRecordSliceByTime(play.c_str(), "/pics", "1_2_3_4_101", begin.c_str(), end.c_str(),
                                             2, 1, 6),
              0);
    // The values 2, 1 and 6 are all different, so swapping any two of v1, v2 and v3 would be
    // noticed.
    add("slices by time", "url_request",
        Fields()
            .Int("kind", 6)
            .Int("v1", 2)
            .Int("v2", 1)
            .Int("v3", 6)
            .Text("t1", begin)
            .Text("t2", end)
            .Text("t3", play),
        last("GetRecordURLByBMS"));

    // Live URL through a stream server: device type first, stream type at byte 204, 31 bytes of
    // the node id.
    ASSERT_EQ(sdk.SDK_LoginStreamSvr("u", "p", 1, "10.1.1.1", 554), 0);
    // 51 characters, well over the 31 bytes the record keeps: the 11 of the id itself and 20 of
    // the '#' should remain. The short node in the same loop covers the case without a cut.
    const std::string longNode = "1_2_3_4_101" + std::string(40, '#');
    for (const std::string& node : {std::string("1_2_3_4_101"), longNode}) {
        ASSERT_EQ(sdk.SDK_PlayRealVideoBySS(kWindow, CallerDraw, 1, node.c_str(), 2, 30001, kUser), 0);
        add("stream server url " + node, "stream_server_url",
            Fields().Int("first", 30001).Int("at204", 2).Text("node", node), last("GetRealVideoURLBySS"));
    }

    const std::string longFile = mdtest::Gbk("文件") + std::string(300, 'f');
    // No VOD login is held at this point, and the request still goes to the SDK and returns its
    // answer. Unlike the platform operations in the first test, this one makes no login check of
    // its own.
    ASSERT_EQ(sdk.SDK_GetRecordURLByVODSvr(longFile.c_str(), begin.c_str(), end.c_str(), url), 0);
    add("vod url", "vod_url", Fields().Text("file", longFile).Text("begin", begin).Text("end", end),
        last("GetRecordURLByVODSvr"));

    // Queries: a platform id of 0 or below takes the node's.
    ASSERT_EQ(sdk.SDK_RecordFileQuery(begin.c_str(), end.c_str(), "8_1_2_3_101", 101, 0, -1, 1, 1, 30,
                                      nullptr, nullptr, 0),
              0);
    // The last argument is 0, so the platform is the 8 that starts "8_1_2_3_101". The locked field
    // isn't among the arguments here; the wrapper sets it to 0.
    add("file query", "file_query",
        Fields()
            .Int("platform", 8)
            .Int("storage", 0)
            .Int("reason", -1)
            .Text("begin", begin)
            .Text("end", end)
            .Int("locked", 0)
            .Int("sort", 1)
            .Int("start", 1)
            .Int("count", 30),
        last("RecordFileQuery"));
    ASSERT_EQ(sdk.SDK_RecordFileQuery(begin.c_str(), end.c_str(), "8_1_2_3_101", 101, 3, 2, 0, -1, -1,
                                      nullptr, nullptr, 12),
              0);
    // A platform of 12 wins over the node's 8. The start and count of -1 must arrive unchanged and
    // not be turned into a default range.
    add("file query, own platform", "file_query",
        Fields()
            .Int("platform", 12)
            .Int("storage", 3)
            .Int("reason", 2)
            .Text("begin", begin)
            .Text("end", end)
            .Int("locked", 0)
            .Int("sort", 0)
            .Int("start", -1)
            .Int("count", -1),
        last("RecordFileQuery"));
    ASSERT_EQ(sdk.SDK_RecordTimeQuery(nullptr, nullptr, "6_1_2_3_101", 3, begin.c_str(), end.c_str(), -1), 0);
    // Here the platform argument is -1, which counts as not given just as 0 does, so the node's 6
    // is used. Reason and locked are zeros from the wrapper.
    add("time query", "time_query",
        Fields()
            .Int("platform", 6)
            .Int("storage", 3)
            .Int("reason", 0)
            .Text("begin", begin)
            .Text("end", end)
            .Int("locked", 0),
        last("RecordTimeQuery"));

    // Lock record: the reason keeps 127 bytes.
    const std::string reason = mdtest::Gbk("锁定") + std::string(200, 'r');
    // The text is 204 bytes long, 4 of GBK and 200 letters. With 127 kept, the GBK part and 123
    // letters remain, and the id 42 after it must be untouched by the overlong text.
    ASSERT_EQ(sdk.SDK_LockDevice("1_2_3_4_101", 3, 1, reason.c_str(), 42), 0);
    add("lock", "lock_record", Fields().Int("kind", 3).Int("flag", 1).Text("reason", reason).Int("id", 42),
        last("LockDevice"));

    // Cruise and layout records: a list or data goes on only with a positive count.
    const int32_t track[3] = {1, 2, 3};
    CruiseCtrlRecord cruise{};
    // Fills eleven fields through a pointer to the first, so they must stay consecutive 32-bit
    // integers from iPlatformID on, with iTrackNum as the twelfth. Changing that order in
    // CruiseCtrlRecord breaks this loop. Distinct values 1 to 11 make two swapped fields visible.
    int32_t* fields = &cruise.iPlatformID;
    for (int i = 0; i < 11; ++i) fields[i] = i + 1;
    cruise.iTrackNum = 3;
    cruise.pCruiseTrack = track;
    strcpy(cruise.szCruiseName, mdtest::Gbk("巡航一").c_str());
    // The pointer is set while its count is 0. The record must then hold a null old list, so that
    // the SDK never gets a pointer without a length.
    cruise.iOldTrackNum = 0;
    cruise.pOldCruiseTrack = track;
    ASSERT_EQ(sdk.SDK_CruiseCtrl(cruise), 0);
    add("cruise", "cruise_record",
        Fields()
            .Ints("ints", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 3})
            .Int("track", Address(track))
            .Text("name", mdtest::Gbk("巡航一"))
            .Int("oldnum", 0)
            .Int("oldtrack", 0),
        last("CruiseCtrl"));
    // The reverse of the case before. The -1 itself goes on as the count and only the pointer
    // becomes 0, while the old list, now with 2 entries, is passed by address.
    cruise.iTrackNum = -1;
    cruise.iOldTrackNum = 2;
    ASSERT_EQ(sdk.SDK_CruiseCtrl(cruise), 0);
    add("cruise, old list", "cruise_record",
        Fields()
            .Ints("ints", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1})
            .Int("track", 0)
            .Text("name", mdtest::Gbk("巡航一"))
            .Int("oldnum", 2)
            .Int("oldtrack", Address(track)),
        last("CruiseCtrl"));
    // The text is 11 characters, which matches the 11 given as iLayoutInfoLen: the length leaves
    // out the terminating zero. The record carries the address of this array and not a copy, so
    // data must outlive the call.
    const char data[] = "{\"split\":4}";
    LayoutOperInfo layout{7, 2, 1, {}, 11, data};
    strcpy(layout.szLayoutName, "layout");
    ASSERT_EQ(sdk.SDK_LayoutOper(layout), 0);
    add("layout", "layout_record",
        Fields()
            .Int("id", 7)
            .Int("oper", 2)
            .Int("default", 1)
            .Text("name", "layout")
            .Int("length", 11)
            .Int("data", Address(data)),
        last("OperLayOut"));
    // The pointer in layout is still set; the length of 0 alone must make the wrapper send null.
    // The name and the other fields go on as before.
    layout.iLayoutInfoLen = 0;
    ASSERT_EQ(sdk.SDK_LayoutOper(layout), 0);
    add("layout without data", "layout_record",
        Fields()
            .Int("id", 7)
            .Int("oper", 2)
            .Int("default", 1)
            .Text("name", "layout")
            .Int("length", 0)
            .Int("data", 0),
        last("OperLayOut"));

    // Put together by hand, which works because the names and layouts contain nothing that needs
    // escaping, f is already a JSON object and the bytes are hex. A new case name must not contain
    // a quote or a backslash.
    std::string json = "[";
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [what, layoutName, f, bytes] = cases[i];
        json += (i ? ",\n" : "") + std::string("{\"name\":\"") + what + "\",\"layout\":\"" + layoutName +
                "\",\"fields\":" + f + ",\"bytes\":\"" + bytes + "\"}";
    }
    json += "]\n";
    zvtest::TempDir dir;
    zvtest::WriteFile(dir.File("cases.json"), json);
    const auto r =
        zvtest::RunProcess({zvtest::Python(), zvtest::SourceDir() + "/tests/Monidesk/record_layouts.py",
                            dir.File("cases.json")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The exit code alone wouldn't show that all cases were read. The count in the output must
    // equal the number added, here "19 records, 0 mismatches", so a script that stopped early or
    // skipped some fails as well.
    EXPECT_NE(r.out.find(std::to_string(cases.size()) + " records, 0 mismatches"), std::string::npos)
        << r.out;
}

// ---- call chains ----------------------------------------------------------------------------------

TEST_F(SdkMgtTest, AFailedUrlFetchIsReturnedAndNothingIsPlayed) {
    Login();
    // A marker text: it must still be there after the failed fetch, which shows that the caller's
    // buffer is written only once a URL has been obtained.
    char url[512] = "untouched";
    // A queued result is used up by the next call of that export, after which the fake answers
    // normally again. Each step therefore queues its own failure just before the operation.
    vmsfake::QueueResult("GetRealVideoURLByBMS", VMS_NO_REPLY);
    EXPECT_EQ(sdk.SDK_PlayRealVideo(CallerDraw, kUser, kWindow, "1_2_3_4_101", 2), VMS_NO_REPLY);
    vmsfake::QueueResult("GetRecordURLByBMS", 26);
    EXPECT_EQ(sdk.SDK_PlayRecord("f", kWindow, "1_2_3_4_101", 1, "b", "e", 0, 1, CallerDraw, kUser, url), 26);
    EXPECT_STREQ(url, "untouched");
    vmsfake::QueueResult("GetRecordURLByBMS", VMS_BUFFER_TOO_SMALL);
    EXPECT_EQ(sdk.SDK_StartRecordSliceByFile("/pics", "f", "1_2_3_4_101", 1, 0), VMS_BUFFER_TOO_SMALL);
    // Key 3 needs a login first. Without one, SDK_PlayRealVideoBySS would answer
    // SDKMGT_NO_STREAM_SVR before it ever asked for a URL, and the queued 10041 would stay unused.
    ASSERT_EQ(sdk.SDK_LoginStreamSvr("u", "p", 3, "10.1.1.1", 554), 0);
    vmsfake::QueueResult("GetRealVideoURLBySS", 10041);
    EXPECT_EQ(sdk.SDK_PlayRealVideoBySS(kWindow, CallerDraw, 3, "1_2_3_4_101", 1, 2, kUser), 10041);
    // The complete log is compared, so a PlayRealVideo, PlayRecord or StartRecordSlice after any
    // of the failed fetches would appear here as an extra name.
    EXPECT_EQ(vmsfake::CallNames(),
              (std::vector<std::string>{"GetRealVideoURLByBMS", "GetRecordURLByBMS", "GetRecordURLByBMS",
                                        "LoginStreamSvr", "GetRealVideoURLBySS"}));
}

// Covers the chain from URL request to play call: the URL the fake returned must be the text of
// the next call, together with the caller's window and user pointer.
TEST_F(SdkMgtTest, PlayRequestsHandTheFetchedUrlToThePlayCall) {
    Login();
    vmsfake::SetUrl("rtsp://10.2.3.4/live/7");
    EXPECT_EQ(sdk.SDK_PlayRealVideo(CallerDraw, kUser, kWindow, "1_2_3_4_101", 2), 0);
    const Call urlCall = vmsfake::CallsOf("GetRealVideoURLByBMS").at(0);
    // The five node numbers, then the stream type 2, then the 512 bytes offered for the URL.
    EXPECT_EQ(urlCall.ints, (std::vector<long long>{1, 2, 3, 4, 101, 2, 512}));
    const Call live = vmsfake::CallsOf("PlayRealVideo").at(0);
    EXPECT_EQ(live.texts[0], "rtsp://10.2.3.4/live/7");
    EXPECT_EQ(live.pointers,
              (std::vector<const void*>{kWindow, reinterpret_cast<const void*>(&CallerDraw), kUser}));

    // A platform recording: the URL is also copied into the caller's buffer.
    vmsfake::SetUrl(std::string(511, 'u'));
    char url[512];
    // Filled with 'x' so the terminator has to come from the copy. 511 characters and a zero take
    // up exactly the 512 bytes, which makes this the longest URL that fits.
    memset(url, 'x', sizeof url);
    EXPECT_EQ(sdk.SDK_PlayRecord("f", kWindow, "1_2_3_4_101", 1, "b", "e", 0, 1, CallerDraw, kUser, url), 0);
    EXPECT_EQ(std::string(url), std::string(511, 'u'));
    EXPECT_EQ(vmsfake::CallsOf("PlayRecord").at(0).pointers[1], reinterpret_cast<const void*>(&CallerDraw));
    // By time the stream always draws through the video surface's callback.
    EXPECT_EQ(
        sdk.SDK_PlayRecordByTime("1_2_3_4_101", kWindow, "b", "e", "p", 0, 0, 1, CallerDraw, kUser, nullptr),
        0);
    const Call byTime = vmsfake::CallsOf("PlayRecord").at(1);
    EXPECT_EQ(byTime.pointers,
              (std::vector<const void*>{kWindow, reinterpret_cast<const void*>(&PlayDrawCallBack), kUser}));
    // Slices go to the picture folder.
    EXPECT_EQ(sdk.SDK_StartRecordSliceByFile("/pics", "f", "1_2_3_4_101", 1, 0), 0);
    EXPECT_EQ(vmsfake::CallsOf("StartRecordSlice").at(0).texts,
              (std::vector<std::optional<std::string>>{std::string(511, 'u'), std::string("/pics")}));
}

// The wrapper first asks the SDK for its own platform id and compares it with the first number of
// the node id. Only when that answer succeeds and both agree is the PTZKeepWatch call made.
TEST_F(SdkMgtTest, KeepWatchIsRefusedForAnotherPlatformsChannel) {
    Login();
    struct Case {
        int platformResult;
        int ownPlatform;
        const char* node;
        int result;
        bool asked;
    };
    // In the second row the platforms are 1 and 2, so it is refused. In the third they would
    // agree, but asking for the id failed, which refuses it too. In the last, "x" parses to
    // platform 0 and matches an own id of 0, so a malformed node is not rejected as such.
    const Case cases[] = {
        {0, 1, "1_2_3_4_101", 0, true},
        {0, 1, "2_2_3_4_101", SDKMGT_KEEP_WATCH_REFUSED, false},
        {VMS_NO_REPLY, 1, "1_2_3_4_101", SDKMGT_KEEP_WATCH_REFUSED, false},
        {0, 0, "x", 0, true},  // the presets, platform 0, against a platform id of 0
    };
    for (const Case& c : cases) {
        vmsfake::Reset();
        vmsfake::SetPlatformId(c.ownPlatform);
        vmsfake::QueueResult("GetPlatformID", c.platformResult);
        int status = 0;
        EXPECT_EQ(sdk.SDK_PTZKeepWatch(c.node, 2, &status), c.result) << c.node;
        EXPECT_EQ(vmsfake::CallsOf("PTZKeepWatch").size(), c.asked ? 1u : 0u) << c.node;
    }
}

TEST_F(SdkMgtTest, WallAndColourOperationsSendTheLoggedInUsersName) {
    Login();
    sdk.SetUserName("张三");
    EXPECT_EQ(sdk.SDK_OperMatrix(12, kUser), 0);
    const Call wall = vmsfake::CallsOf("OperMatrix").at(0);
    // Only the 12 comes from the caller; the 0 and the -1 are added by the wrapper.
    EXPECT_EQ(wall.ints, (std::vector<long long>{12, 0, -1}));
    EXPECT_EQ(wall.texts[0], "张三");
    EXPECT_EQ(wall.pointers,
              (std::vector<const void*>{reinterpret_cast<const void*>(&OperMatrixCallBack), kUser}));

    // The store flag goes on as a byte; the colour calls need no login.
    sdk.SetLoginHandle(nullptr);
    // The flag 0x1FF is 511, and its low byte is 0xFF, hence the 255 below. The colour values
    // follow the window number, and the node numbers come last, unlike in most other calls.
    EXPECT_EQ(sdk.SDK_SetLocalDevColor("1_2_3_4_101", kWindow, 1, 10, 20, 30, 40, 0x1FF), 0);
    const Call set = vmsfake::CallsOf("SetLocalDevColor").at(0);
    EXPECT_EQ(set.ints, (std::vector<long long>{1, 10, 20, 30, 40, 255, 1, 2, 3, 4, 101}));
    EXPECT_EQ(set.texts[0], "张三");
    char text[256];
    EXPECT_EQ(sdk.SDK_GetLocalDevColor("1_2_3_4_101", kWindow, 2, text, 1), 0);
    const Call get = vmsfake::CallsOf("GetLocalDevColor").at(0);
    // The call passes text without a size, yet the SDK is told 256. A caller of
    // SDK_GetLocalDevColor must therefore bring at least that many bytes.
    EXPECT_EQ(get.ints, (std::vector<long long>{1, 2, 3, 4, 101, 2, 1, 256}));
    EXPECT_EQ(get.pointers, (std::vector<const void*>{kWindow, text}));
    EXPECT_EQ(get.texts[0], "张三");
}

// What HostCruise was given. It has to be reachable from a global because the callback is a plain
// function without a context argument that the test could use.
struct CruiseSeen {
    int values[7];
    const void* at28;
    const void* at540;
    void* zero;
    int calls = 0;
};
CruiseSeen g_cruise;

void HostCruise(int v1, int v2, int v3, int v4, int v5, int v6, int v7, const void* at28, const void* at540,
                void* zero) {
    // The old count is read before the assignment replaces the whole struct, so calls keeps
    // growing while the other members show the latest call.
    g_cruise = CruiseSeen{{v1, v2, v3, v4, v5, v6, v7}, at28, at540, zero, g_cruise.calls + 1};
}

TEST_F(SdkMgtTest, CruiseRecordsReachTheHostsCallback) {
    EXPECT_EQ(sdk.SDK_GetCruise(HostCruise, "1_2_3_4_101"), 0);
    const Call call = vmsfake::CallsOf("GetCruise").at(0);
    // The SDK gets the wrapper's static forwarder as its callback and the host's function as the
    // user pointer. CruiseInfoForward turns that pointer back into a function, which is how it
    // finds its target without any stored state. No platform login is needed for this.
    EXPECT_EQ(call.pointers[0], reinterpret_cast<const void*>(&CVideoSDKMgt::CruiseInfoForward));
    EXPECT_EQ(call.pointers[1], reinterpret_cast<const void*>(&HostCruise));

    // Stands in for the SDK's record as raw bytes, so the offsets are tested and not a struct
    // definition. The alignment allows it to be read as 32-bit integers.
    alignas(4) unsigned char record[668] = {};
    // Puts 11, 22 and so on up to 77 at bytes 0 to 27, so each of the seven values shows which
    // position it was read from. The part passed as at28 starts right behind them.
    for (int i = 0; i < 7; ++i) {
        const int32_t v = (i + 1) * 11;
        memcpy(record + 4 * i, &v, 4);
    }
    g_cruise = CruiseSeen{};
    CVideoSDKMgt::CruiseInfoForward(reinterpret_cast<const CruiseInfo*>(record),
                                    reinterpret_cast<void*>(&HostCruise));
    ASSERT_EQ(g_cruise.calls, 1);
    EXPECT_EQ(std::vector<int>(g_cruise.values, g_cruise.values + 7),
              (std::vector<int>{11, 22, 33, 44, 55, 66, 77}));
    // The host receives pointers into the record itself and no copies, so it can rely on them only
    // as long as the record exists.
    EXPECT_EQ(g_cruise.at28, record + 28);
    EXPECT_EQ(g_cruise.at540, record + 540);
    EXPECT_EQ(g_cruise.zero, nullptr);
    // With a null host callback the record is dropped quietly; the count stays at 1 and nothing is
    // called through the null pointer.
    CVideoSDKMgt::CruiseInfoForward(reinterpret_cast<const CruiseInfo*>(record), nullptr);
    EXPECT_EQ(g_cruise.calls, 1);
}

TEST_F(SdkMgtTest, CruiseAndLayoutChangesAreTraced) {
    // Has to exist before the operations run, since it collects the traces they write.
    mdtest::TraceCapture traces;
    Login();
    EXPECT_EQ(sdk.SDK_CruiseCtrl(CruiseCtrlRecord{}), 0);
    EXPECT_EQ(sdk.SDK_LayoutOper(LayoutOperInfo{}), 0);
    EXPECT_EQ(traces.Texts(), (std::vector<std::string>{"SDK_CruiseCtrl", "SDK_LayoutOper"}));
    const auto headers = traces.Headers();
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_NE(headers[0].find("[CVideoSDKMgt::SDK_CruiseCtrl]"), std::string::npos) << headers[0];
    EXPECT_NE(headers[1].find("[CVideoSDKMgt::SDK_LayoutOper]"), std::string::npos) << headers[1];
}

// ---- kept logins and downloads ------------------------------------------------------------------

TEST_F(SdkMgtTest, VodLoginStates) {
    // The steps form one sequence: each starts from the login the one before it left, so rows
    // can't be moved or removed singly. handleAfter is the held VOD handle, with 0 for none.
    struct Step {
        const char* what;
        std::function<int()> run;
        int result;
        std::vector<std::string> calls;
        int handleAfter;
    };
    // The returned closure copies its arguments, because it runs later in the loop, when the
    // parameters of login are gone.
    auto login = [&](const char* server, int port, const char* user) {
        return [=, this] { return sdk.SDK_LoginVODSvr(server, port, user, "pw"); };
    };
    // The fake numbers successful logins from 1000, so 1003 after 1002 shows that the failed login
    // in between used no number. A change ends the old login first: if that logout fails, 1002 is
    // kept and no login is tried; if the login fails afterwards, the old one is already gone and
    // the handle is 0.
    const Step steps[] = {
        {"first login", login("10.0.0.1", 9000, "u"), 0, {"LoginVODSvr"}, 1000},
        {"same server, port and user", login("10.0.0.1", 9000, "u"), 0, {}, 1000},
        {"another user", login("10.0.0.1", 9000, "v"), 0, {"LogoutVODSvr", "LoginVODSvr"}, 1001},
        {"another port", login("10.0.0.1", 9001, "v"), 0, {"LogoutVODSvr", "LoginVODSvr"}, 1002},
        {"another server, the logout fails",
         [&] {
             vmsfake::QueueResult("LogoutVODSvr", 7);
             return sdk.SDK_LoginVODSvr("10.0.0.2", 9000, "v", "pw");
         },
         7,
         {"LogoutVODSvr"},
         1002},
        {"another server, the login fails",
         [&] {
             vmsfake::QueueResult("LoginVODSvr", VMS_CONNECT_FAILED);
             return sdk.SDK_LoginVODSvr("10.0.0.2", 9000, "v", "pw");
         },
         VMS_CONNECT_FAILED,
         {"LogoutVODSvr", "LoginVODSvr"},
         0},
        {"login after a failed one", login("10.0.0.2", 9000, "v"), 0, {"LoginVODSvr"}, 1003},
        {"the server drops it",
         [&] {
             // When the server drops the login there is nothing left to log out from, so the
             // handle is cleared without an SDK call.
             sdk.ForgetVODSvrLogin();
             return 0;
         },
         0,
         {},
         0},
        {"logout without a login", [&] { return sdk.SDK_LogoutVODSvr(); }, 0, {}, 0},
        {"login again", login("10.0.0.2", 9000, "v"), 0, {"LoginVODSvr"}, 1004},
        {"logout refused",
         [&] {
             // A refused logout returns the SDK's 5 and keeps the handle 1004, so it can be tried
             // again, as the next step does.
             vmsfake::QueueResult("LogoutVODSvr", 5);
             return sdk.SDK_LogoutVODSvr();
         },
         5,
         {"LogoutVODSvr"},
         1004},
        {"logout", [&] { return sdk.SDK_LogoutVODSvr(); }, 0, {"LogoutVODSvr"}, 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.run(), s.result) << s.what;
        EXPECT_EQ(Take(), s.calls) << s.what;
        EXPECT_EQ(sdk.GetVODSvrHandle(), s.handleAfter) << s.what;
    }
    // The port goes on in 16 bits; the URL request uses the held login.
    EXPECT_EQ(sdk.SDK_LoginVODSvr("10.0.0.3", 65536 + 80, "v", "pw"), 0);
    EXPECT_EQ(vmsfake::CallsOf("LoginVODSvr").back().ints[0], 80);
    char url[512];
    EXPECT_EQ(sdk.SDK_GetRecordURLByVODSvr("a.mp4", "b", "e", url), 0);
    EXPECT_EQ(vmsfake::CallsOf("GetRecordURLByVODSvr").back().ints, (std::vector<long long>{1005, 512}));
}

// The held VOD login is that account's only with its password too; the password kept for the
// comparison is zeroed when the login goes (a short one lies inside the object).
TEST_F(SdkMgtTest, VodLoginIsReusedOnlyWithTheSamePassword) {
    // Searches the bytes of the object itself, so it can only find a password stored inline. The
    // ones here are at most 13 characters; a string long enough to move to the heap would make
    // each check for absence pass without proving anything.
    auto holds = [&](const char* text) { return memmem(&sdk, sizeof sdk, text, strlen(text)) != nullptr; };
    const struct {
        const char* password;
        std::vector<std::string> calls;
    } steps[] = {
        {"pw-first-one", {"LoginVODSvr"}},
        {"pw-first-one", {}},
        {"pw-second-one", {"LogoutVODSvr", "LoginVODSvr"}},
        {"pw-second-one", {}},
        {"pw-first-one", {"LogoutVODSvr", "LoginVODSvr"}},
    };
    // The last step returns to the first password and must log in again, so only the password of
    // the current login counts and no earlier one is remembered.
    for (const auto& step : steps) {
        EXPECT_EQ(sdk.SDK_LoginVODSvr("10.0.0.1", 9000, "u", step.password), 0) << step.password;
        EXPECT_EQ(Take(), step.calls) << step.password;
    }
    // The search is for the tail of the password. Emptying a string usually writes just a zero at
    // its front, and the rest would still be found here.
    EXPECT_FALSE(holds("second-one")) << "the replaced login's password";
    // Proves that the search can find a held password at all; without it the checks for absence
    // could pass for the wrong reason.
    ASSERT_TRUE(holds("first-one"));
    EXPECT_EQ(sdk.SDK_LogoutVODSvr(), 0);
    EXPECT_FALSE(holds("first-one")) << "after the logout";
    ASSERT_EQ(sdk.SDK_LoginVODSvr("10.0.0.1", 9000, "u", "pw-third-one"), 0);
    sdk.ForgetVODSvrLogin();
    EXPECT_FALSE(holds("third-one")) << "after the server dropped it";
}

// One sequence over several keys. The steps build on each other, and the rows named "without any
// login" work only because key 1 was forgotten, key 2 logged out and key 3 never kept.
TEST_F(SdkMgtTest, StreamServerLoginStates) {
    const std::string user32(32, 'u');
    const std::string pass31(31, 'p');
    // Longer than the address the SDK receives, which is cut to 127 characters. User name and
    // password are treated differently: 31 bytes are taken and a 32-byte user is refused.
    const std::string longAddress(200, 'a');
    int talk = 0;
    struct Step {
        const char* what;
        std::function<int()> run;
        int result;
        std::vector<std::string> calls;
    };
    // A login under a used key logs the old one out first, but the arguments are checked before
    // that, so the refused 32-byte user leaves the old login playing. Kind 1 of VoiceListening
    // needs a stream server login, kind 2 the VOD login, and kind 3 neither.
    const Step steps[] = {
        {"login",
         [&] { return sdk.SDK_LoginStreamSvr("u", "p", 1, "10.1.1.1", 554); },
         0,
         {"LoginStreamSvr"}},
        {"login under the same key ends the old one",
         [&] { return sdk.SDK_LoginStreamSvr("u", "p", 1, "10.1.1.1", 554); },
         0,
         {"LogoutStreamSvr", "LoginStreamSvr"}},
        {"a 32-byte user is refused, the old login stays",
         [&] { return sdk.SDK_LoginStreamSvr(user32.c_str(), "p", 1, "10.1.1.1", 554); },
         VMS_BAD_ARGUMENT,
         {}},
        {"the old login still plays",
         [&] { return sdk.SDK_PlayRealVideoBySS(kWindow, CallerDraw, 1, "1_2_3_4_101", 1, 2, kUser); },
         0,
         {"GetRealVideoURLBySS", "PlayRealVideo"}},
        {"a 31-byte password is taken",
         [&] { return sdk.SDK_LoginStreamSvr("u", pass31.c_str(), 2, longAddress.c_str(), 554); },
         0,
         {"LoginStreamSvr"}},
        {"a failed login is not kept",
         [&] {
             vmsfake::QueueResult("LoginStreamSvr", VMS_CONNECT_FAILED);
             return sdk.SDK_LoginStreamSvr("u", "p", 3, "10.1.1.3", 554);
         },
         VMS_CONNECT_FAILED,
         {"LoginStreamSvr"}},
        {"live through an unknown key",
         [&] { return sdk.SDK_PlayRealVideoBySS(kWindow, CallerDraw, 3, "1_2_3_4_101", 1, 2, kUser); },
         SDKMGT_NO_STREAM_SVR,
         {}},
        {"talk through an unknown key",
         [&] { return sdk.SDK_SSStartVoiceTalk(3, &talk, nullptr); },
         VMS_LOGIN_NOT_FOUND,
         {}},
        {"talk", [&] { return sdk.SDK_SSStartVoiceTalk(1, &talk, nullptr); }, 0, {"SSStartVoiceTalk"}},
        {"live sound", [&] { return sdk.SDK_VoiceListening(1, kWindow, 1); }, 0, {"VoiceListening"}},
        {"logout of an unknown key", [&] { return sdk.SDK_LogoutStreamSvr(9); }, 0, {}},
        {"a refused logout still forgets the key",
         [&] {
             // Unlike the VOD login, a stream server login is forgotten even when the SDK refuses
             // the logout, and the caller gets 0 and not the 3.
             vmsfake::QueueResult("LogoutStreamSvr", 3);
             return sdk.SDK_LogoutStreamSvr(1);
         },
         0,
         {"LogoutStreamSvr"}},
        {"that key is unknown now",
         [&] { return sdk.SDK_PlayRealVideoBySS(kWindow, CallerDraw, 1, "1_2_3_4_101", 1, 2, kUser); },
         SDKMGT_NO_STREAM_SVR,
         {}},
        {"logout", [&] { return sdk.SDK_LogoutStreamSvr(2); }, 0, {"LogoutStreamSvr"}},
        {"stop talk without any login", [&] { return sdk.SDK_SSStopTalk(5); }, VMS_LOGIN_NOT_FOUND, {}},
        {"live sound without any login",
         [&] { return sdk.SDK_VoiceListening(1, kWindow, 1); },
         VMS_LOGIN_NOT_FOUND,
         {}},
        {"live volume without any login",
         [&] { return sdk.SDK_SetListeningVolumn(1, kWindow, 50); },
         VMS_LOGIN_NOT_FOUND,
         {}},
        {"playback sound without the VOD login",
         [&] { return sdk.SDK_VoiceListening(2, kWindow, 1); },
         VMS_LOGIN_NOT_FOUND,
         {}},
        {"local sound needs no login",
         [&] { return sdk.SDK_VoiceListening(3, kWindow, 0); },
         0,
         {"VoiceListening"}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.run(), s.result) << s.what;
        EXPECT_EQ(Take(), s.calls) << s.what;
    }
    const auto logins = vmsfake::CallsOf("LoginStreamSvr");
    EXPECT_EQ(logins[0].texts, (std::vector<std::optional<std::string>>{std::string("10.1.1.1"),
                                                                        std::string("u"), std::string("p")}));
    // Index 2 is the login under key 2. The refused 32-byte user never reached the SDK and so
    // takes no place in this list.
    EXPECT_EQ(logins[2].texts[0], std::string(127, 'a'));
    EXPECT_EQ(logins[2].texts[2], pass31);
    // The second login ended the first one's handle; talk and sound used the kept handle and the kind.
    EXPECT_EQ(vmsfake::CallsOf("LogoutStreamSvr")[0].ints[0], logins[0].out);
    EXPECT_EQ(vmsfake::CallsOf("SSStartVoiceTalk")[0].ints[0], logins[1].out);
    EXPECT_EQ(vmsfake::CallsOf("VoiceListening")[0].ints, (std::vector<long long>{1, 1}));
    // The arguments were kind 3 and switch 0, and the SDK gets them the other way round, switch
    // first. The call before it, with 1 and 1, couldn't show that order.
    EXPECT_EQ(vmsfake::CallsOf("VoiceListening")[1].ints, (std::vector<long long>{0, 3}));
}

// One sequence again. A download is kept under the caller's index only after both the URL request
// and StartDownload have succeeded, and the other calls look up its handle by that index.
TEST_F(SdkMgtTest, DownloadStates) {
    Login();
    int value = 0;
    struct Step {
        const char* what;
        std::function<int()> run;
        int result;
        std::vector<std::string> calls;
    };
    // Returns a closure so that it can serve as a step directly, as in start(5), or be called on
    // the spot after a failure is queued, as in start(6)().
    auto start = [&](int index) {
        return [=, this] {
            return sdk.SDK_StartDownload("{}", "/t.qrf", index, "f", "1_2_3_4_101", 1, 0, "b", "e", 1, 1);
        };
    };
    const Step steps[] = {
        {"stop of an unknown index", [&] { return sdk.SDK_StopDownload(5, "e"); }, SDKMGT_NO_DOWNLOAD, {}},
        {"time stamp of an unknown index",
         [&] { return sdk.SDK_GetRecordDownloadTimeStamp(5, &value); },
         SDKMGT_NO_DOWNLOAD,
         {}},
        {"speed of an unknown index",
         [&] { return sdk.SDK_GetRecordDownloadSpeed(5, &value); },
         SDKMGT_NO_DOWNLOAD,
         {}},
        {"multiple of an unknown index",
         [&] { return sdk.SDK_SetRecordDownloadTimesSpeed(5, 2); },
         SDKMGT_NO_DOWNLOAD,
         {}},
        {"start", start(5), 0, {"GetRecordURLByBMS", "StartDownload"}},
        {"time stamp",
         [&] { return sdk.SDK_GetRecordDownloadTimeStamp(5, &value); },
         0,
         {"GetRecordDownloadTimeStamp"}},
        {"time stamp by time",
         [&] { return sdk.SDK_GetDownloadTimeStampByTime(5, &value); },
         0,
         {"GetRecordDownloadTimeStamp"}},
        {"speed", [&] { return sdk.SDK_GetRecordDownloadSpeed(5, &value); }, 0, {"GetRecordDownloadSpeed"}},
        {"multiple",
         [&] { return sdk.SDK_SetRecordDownloadTimesSpeed(5, 4); },
         0,
         {"SetRecordDownloadTimesSpeed"}},
        {"no URL, no download",
         [&] {
             vmsfake::QueueResult("GetRecordURLByBMS", VMS_NO_REPLY);
             return start(6)();
         },
         VMS_NO_REPLY,
         {"GetRecordURLByBMS"}},
        {"a refused download is not kept",
         [&] {
             vmsfake::QueueResult("StartDownload", VMS_NO_LOCAL_PLAYER);
             return start(6)();
         },
         VMS_NO_LOCAL_PLAYER,
         {"GetRecordURLByBMS", "StartDownload"}},
        {"index 6 is unknown", [&] { return sdk.SDK_StopDownload(6, "e"); }, SDKMGT_NO_DOWNLOAD, {}},
        {"a failed stop still forgets the index",
         [&] {
             // The index is forgotten although the stop failed, and here the SDK's 9 does reach
             // the caller. A second stop of index 5 then finds nothing and makes no SDK call.
             vmsfake::QueueResult("StopDownload", 9);
             return sdk.SDK_StopDownload(5, "2024-01-02 04:00:00");
         },
         9,
         {"StopDownload"}},
        {"index 5 is gone", [&] { return sdk.SDK_StopDownload(5, "e"); }, SDKMGT_NO_DOWNLOAD, {}},
        {"by time",
         [&] { return sdk.SDK_StartDownloadByTime("{}", "b", 7, "1_2_3_4_101", "e", 0, 0, "/t", 1, 1); },
         0,
         {"GetRecordURLByBMS", "StartDownload"}},
        {"stop", [&] { return sdk.SDK_StopDownload(7, "e"); }, 0, {"StopDownload"}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.run(), s.result) << s.what;
        EXPECT_EQ(Take(), s.calls) << s.what;
    }
    // Each call used the handle the start gave, and the stop its end-time text.
    const long long first = vmsfake::CallsOf("StartDownload")[0].out;
    // The second time stamp call came from SDK_GetDownloadTimeStampByTime, which ends in the same
    // export with the same handle as the first.
    EXPECT_EQ(vmsfake::CallsOf("GetRecordDownloadTimeStamp")[1].ints[0], first);
    EXPECT_EQ(vmsfake::CallsOf("SetRecordDownloadTimesSpeed")[0].ints, (std::vector<long long>{first, 4}));
    const auto stops = vmsfake::CallsOf("StopDownload");
    EXPECT_EQ(stops[0].ints[0], first);
    EXPECT_EQ(stops[0].texts[0], "2024-01-02 04:00:00");
    // StartDownload call 0 was for index 5, call 1 was the refused one for index 6, and call 2 the
    // download by time for index 7, which the second successful lookup stopped.
    EXPECT_EQ(stops[1].ints[0], vmsfake::CallsOf("StartDownload")[2].out);
    EXPECT_EQ(vmsfake::CallsOf("StartDownload")[0].texts[0], "{}");
}

// The login handle, the tables and the VOD login change under other threads; clean under TSan.
TEST_F(SdkMgtTest, ConcurrentUseOfTheKeptState) {
    constexpr int kRounds = 300;
    // Set from a worker thread and read after the join. Only the PTZ thread checks its results,
    // since the answers of the others depend on how the threads happen to interleave.
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        // Switching between two servers keeps the held login from being reused, so the rounds keep
        // replacing the state that the next thread clears and reads.
        for (int i = 0; i < kRounds; ++i)
            sdk.SDK_LoginVODSvr(i % 2 ? "10.0.0.1" : "10.0.0.2", 9000, "u", "p");
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            sdk.ForgetVODSvrLogin();
            sdk.SDK_VoiceListening(2, kWindow, 1);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            // This thread changes the platform handle that the download thread reads at the same
            // time. PTZControl may see a handle or none, so 0 and VMS_LOGIN_NOT_FOUND are the only
            // answers allowed.
            sdk.SetLoginHandle(i % 2 ? kSdkLogin : nullptr);
            const int r = sdk.SDK_PTZControl("1_2_3_4_101", 1, 2, 3, nullptr);
            if (r != 0 && r != VMS_LOGIN_NOT_FOUND) failed = true;
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Stops trail the starts: index 0 is started in round 0, stopped in round 2 and
            // started again in round 4, so the table keeps filling and emptying. The stream server
            // keys do the same over three values, with key 0 logged in at round 0 and out at round
            // 2.
            sdk.SDK_StartDownload("{}", "/t", i % 4, "f", "1_2_3_4_101", 1, 0, "b", "e", 1, 1);
            sdk.SDK_StopDownload((i + 2) % 4, "e");
            sdk.SDK_LoginStreamSvr("u", "p", i % 3, "10.1.1.1", 554);
            sdk.SDK_SSStopTalk(1);
            sdk.SDK_LogoutStreamSvr((i + 1) % 3);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            sdk.SetUserName(i % 2 ? "a" : "bb");
            sdk.SDK_SetLocalDevColor("1_2_3_4_101", kWindow, 1, 1, 1, 1, 1, 1);
        }
    });
    // All threads have to end before the locals they refer to go out of scope and before TearDown
    // clears the shared object.
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(failed);
}

}  // namespace
