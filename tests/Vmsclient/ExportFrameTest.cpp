// The frame of the exports after initialisation: argument checks, the login lookup and the
// forwarders' answers while the media part reports itself missing.
#include "BMSSessionStack.h"
#include "BMSSessionStackList.h"
#include "ClientSDK.h"
#include "ROZediv_SDK.h"
#include "VmsTestSupport.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Calls the SDK's exports with bad, borderline and well-formed arguments and compares the code
// each one returns. The fixture puts every test between an Init and an UnInit, so the codes are
// those of a started library unless a test ends it itself. The codes tell how far a call got: a
// refused argument, a handle that matches nothing, or a step that failed after the checks had
// passed. The empty callbacks serve only as non-null pointers to register.
void NetCb(void*, int, void*) {}
void ExcCb(int, int, int, VmsWindowHandle, void*) {}
void DataCb(void*, const MatrixSynInfo*, int, int, int, void*) {}

class ExportFrame : public ::testing::Test {
protected:
    void SetUp() override {
        CBMSSessionStack::SetReleasePauseMs(0);
        // A fatal failure here skips the test's body, but TearDown still runs.
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        ASSERT_EQ(ROZediv_SDK_Init(), 0);  // a second Init does nothing
    }
    void TearDown() override { ROZediv_SDK_UnInit(); }
};

TEST_F(ExportFrame, MediaForwardersApplyTheirOwnChecks) {
    // Not a real window, just a value other than null. It passes the null check, so the answer
    // comes from the channel lookup: CloseRealVideo gives 10013 for nullptr but 15 for this
    // handle.
    VmsWindowHandle wnd = reinterpret_cast<VmsWindowHandle>(0x1234);
    struct Case {
        const char* what;
        int got, want;
    };
    int out = 0;
    unsigned uout = 0;
    // The exports run here, while the array is being filled, from top to bottom. The loop below
    // only compares stored results, so a call that crashes does so before any row has been
    // checked.
    const Case cases[] = {
        {"CloseRealVideo(0)", ROZediv_SDK_CloseRealVideo(nullptr), 10013},
        {"CloseRealVideo(no channel)", ROZediv_SDK_CloseRealVideo(wnd), 15},
        {"EnableVideoDecode(no channel)", ROZediv_SDK_EnableVideoDecode(wnd, 1), 15},
        {"StopDownloadLocalRecord(0)", ROZediv_SDK_StopDownloadLocalRecord(0), 39},
        {"StopDownloadLocalRecord(unknown)", ROZediv_SDK_StopDownloadLocalRecord(5), 15},
        {"GetDownloadLocalRecordTimeStamp(-1)", ROZediv_SDK_GetDownloadLocalRecordTimeStamp(-1, &uout), 39},
        {"PlayLocalRecord(empty path)", ROZediv_SDK_PlayLocalRecord(wnd, "", &out), 39},
        {"PlayLocalRecord(missing file)", ROZediv_SDK_PlayLocalRecord(wnd, "a.qrf", &out), 10022},
        {"PlayRecord(0)", ROZediv_SDK_PlayRecord(nullptr, "u", nullptr, nullptr), 10013},
        {"PlayRecordCtrl(no channel)", ROZediv_SDK_PlayRecordCtrl(wnd, 1, 0, 0), 15},
        {"GetPlayRecordStamp(0)", ROZediv_SDK_GetPlayRecordStamp(nullptr, &out), 10013},
        {"SetExceptionEventNotify(null)", ROZediv_SDK_SetExceptionEventNotify(nullptr, nullptr), 10013},
        {"SetExceptionEventNotify", ROZediv_SDK_SetExceptionEventNotify(ExcCb, nullptr), 0},
        {"SetPlayLoacalProgress(null)", ROZediv_SDK_SetPlayLoacalProgress(nullptr, nullptr), 10013},
        {"DeleteLocalRecordFileRecord(empty)", ROZediv_SDK_DeleteLocalRecordFileRecord(""), 10013},
        {"DeleteLocalRecordFileRecord(no such row)", ROZediv_SDK_DeleteLocalRecordFileRecord("a.qrf"), 0},
        {"StopDownload(0)", ROZediv_SDK_StopDownload(0, "f"), 10013},
        {"GetRecordStreamStamp(0)", ROZediv_SDK_GetRecordStreamStamp(0, &out), 10013},
        {"StartRecordSlice(empty)", ROZediv_SDK_StartRecordSlice("", "p"), 10013},
        {"SSSendVoiceData(unknown)", ROZediv_SDK_SSSendVoiceData(3, "d", 1), 10013},
        {"SetARLableCallBack(no channel)", ROZediv_SDK_SetARLableCallBack(wnd, nullptr, nullptr), 15},
        {"ConvertStart(null)", ROZediv_SDK_ConvertStart(nullptr, &out, nullptr, nullptr), 10013},
        {"ConvertStop(0)", ROZediv_SDK_ConvertStop(0), 10013},
        {"StopVoiceTalk(no talk)", ROZediv_SDK_StopVoiceTalk(7), 0},
        {"StopVoiceTalk(0)", ROZediv_SDK_StopVoiceTalk(0), 0},
        // No enhancer library beside the test program. (Live play, stream-server logins and AR
        // are tested against the real server library in the channel tests.)
        {"Clarifix", ROZediv_SDK_Clarifix("a", "b/c", 0, 0, 1, 1, 0), 10001},
        {"Clarifix_Ex", ROZediv_SDK_Clarifix_Ex("a", "b/c", 0, 0, 1, 1, JYR_IET_PARAM{}), 10001},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(ExportFrame, PlatformRequestsLookUpTheLoginFirst) {
    NodeRecord node{1, 0, 2, 3, 101};
    char url[64];
    int len = sizeof url;
    // Never a login, and not a readable address either. The exports have to compare the pointer
    // with the logins they hold, because reading through it would crash the test.
    void* stale = reinterpret_cast<void*>(0x42);
    EXPECT_EQ(ROZediv_SDK_GetRealVideoURLByBMS(stale, node, 0, url, &len), 10012);
    EXPECT_EQ(ROZediv_SDK_Relogin(stale), 10012);
    // Logout reports an unknown login as 1, where the other requests answer 10012.
    EXPECT_EQ(ROZediv_SDK_Logout(stale), 1);

    // A login in the list: the request takes and gives back its reference. Without a link
    // nothing can be sent.
    auto* stack = new CBMSSessionStack;
    // The test never deletes the stack itself. After the logout below, the pointer is used only as
    // a value to look up.
    GetSessionStackList()->Add(stack);
    EXPECT_EQ(ROZediv_SDK_GetRealVideoURLByBMS(stack, node, 0, url, &len), 10006);
    // Must be read before the logout. A request that kept its reference would leave 2 here.
    EXPECT_EQ(stack->GetReferences(), 1);
    EXPECT_EQ(ROZediv_SDK_Logout(stack), 0);
    // The first logout took the login out of the list, so the same pointer is now unknown, and the
    // request below goes from 10006 back to 10012.
    EXPECT_EQ(ROZediv_SDK_Logout(stack), 1);
    EXPECT_EQ(ROZediv_SDK_GetRealVideoURLByBMS(stack, node, 0, url, &len), 10012);
}

TEST_F(ExportFrame, LoginChecksItsArguments) {
    void* handle = nullptr;
    // The longest accepted text and the first one refused. The cases keep plain pointers into
    // these strings, so both must outlive the loop.
    const std::string u255(255, 'u'), u256(256, 'u');
    struct Case {
        const char* addr;
        int port;
        const char* user;
        const char* pwd;
        int want;
    };
    // Each refused row has one bad argument, so 10013 can be traced to it. Ports -1 and 65536 lie
    // just outside the range, while 0 gets through to the connect.
    const Case cases[] = {
        {"127.0.0.1", 80, u256.c_str(), "p", 10013},
        {"127.0.0.1", -1, "u", "p", 10013},
        {"", 80, "u", "p", 10013},
        {"127.0.0.1", 80, "u", nullptr, 10013},
        {"127.0.0.1", 65536, "u", "p", 10013},
        // Accepted arguments; nothing listens there, so the connect fails.
        {"127.0.0.1", 1, u255.c_str(), "p", 10009},
        {"127.0.0.1", 0, "u", "p", 10009},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ROZediv_SDK_Login(&handle, c.addr, c.port, c.user, c.pwd, 0), c.want)
            << c.port << " " << c.addr;
}

TEST_F(ExportFrame, RegistrationsAndUnInit) {
    EXPECT_EQ(ROZediv_SDK_SetNetEventNotify(NetCb, nullptr), 0);
    // This registration needs a user pointer, unlike the one for net events above, which accepts
    // null.
    EXPECT_EQ(ROZediv_SDK_SetMatrixDataSynNotify(DataCb, nullptr), 10013);
    int user = 0;
    EXPECT_EQ(ROZediv_SDK_SetMatrixDataSynNotify(DataCb, &user), 0);
    EXPECT_EQ(ROZediv_SDK_UnInit(), 0);
    // Ending twice is allowed, and TearDown relies on it when it calls UnInit once more.
    EXPECT_EQ(ROZediv_SDK_UnInit(), 0);
    EXPECT_EQ(ROZediv_SDK_SetNetEventNotify(NetCb, nullptr), 10001);
    // The same call gives 10013 after Init, so the check for a started library comes before the
    // argument check.
    EXPECT_EQ(ROZediv_SDK_CloseRealVideo(nullptr), 10001);
    EXPECT_EQ(ROZediv_SDK_ReqStreamToMatrix(), -1);
}

}  // namespace

namespace {

// Texts of up to 255 bytes: a text that runs on to the end of readable memory is refused after
// its first 256 bytes, never read past them.
TEST_F(ExportFrame, LoginReadsItsTextsWithABound) {
    const long page = sysconf(_SC_PAGESIZE);
    char* area = static_cast<char*>(
        mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    // Protection works on whole pages, hence the page size from the system and a mapping of two
    // pages. Any read in the second one now faults.
    ASSERT_EQ(mprotect(area + page, size_t(page), PROT_NONE), 0);
    memset(area, 'u', size_t(page));
    // With 4096-byte pages the text starts at offset 3840 and fills 3840 to 4095 with no
    // terminator, so reading a 257th byte would end the test program.
    const char* unterminated = area + page - 256;  // the guard page follows its last byte
    void* h = nullptr;
    // The unterminated text takes the place of address, user and password in turn. The other
    // arguments are acceptable, so 10013 can only come from that text.
    EXPECT_EQ(ROZediv_SDK_Login(&h, unterminated, 1, "user", "pw", 0), 10013);
    EXPECT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", 1, unterminated, "pw", 0), 10013);
    EXPECT_EQ(ROZediv_SDK_Login(&h, "127.0.0.1", 1, "user", unterminated, 0), 10013);
    EXPECT_EQ(h, nullptr);
    munmap(area, size_t(page) * 2);
}

}  // namespace
