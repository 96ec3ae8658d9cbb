// The library's exports as a host sees them: the exported names, the answers before start-up,
// and every export called with null and zero arguments after start-up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <type_traits>

#include "DeskTree.h"
#include "Exports/MonideskApi.h"
#include "MonideskError.h"
#include "Vmsclient/VmsclientError.h"
#include "channels/StreamChannels.h"

namespace {

constexpr long kVoid = 0x7fff0001;  // what a row of a void export yields

template <class R, class... A, class... B>
long Invoke(R (*f)(A...), B... b) {
    if (!f) return -0x7fff0000;
    if constexpr (std::is_void_v<R>) {
        f(b...);
        return kVoid;
    } else {
        return static_cast<long>(f(b...));
    }
}

struct Row {
    const char* name;
    std::function<long()> call;
    long before;  // before ZV_Init
    long after;   // after ZV_Init(0), logged out, no window
};

constexpr long NI = MD_NOT_INITIALISED;
constexpr long NF = MD_WND_NOT_FOUND;
constexpr long BA = VMS_BAD_ARGUMENT;
constexpr long NL = VMS_LOGIN_NOT_FOUND;
constexpr long ND = SDKMGT_NO_DOWNLOAD;
constexpr long SN = VMSCLIENT::CSliceChannel::SLICE_NOT_STARTED;
// The enhancer's answer to a request it cannot run (null paths); it has no name of its own.
constexpr long kEnhancerRefused = 1;
#define N nullptr
#define ROW(fn, before, after, ...)                                                    \
    Row {                                                                              \
#fn, [&t] { return Invoke(DESK_EXPORT(t, fn), ##__VA_ARGS__); }, before, after \
    }

// Every export but ZV_Init, ZV_UnInit and ZV_CleanUp, which the tests call themselves.
std::vector<Row> Rows(const DeskTree& t) {
    // The enhancement exports answer from the enhancer when the build made it, else "not loaded".
    const bool enhancer = access((t.Folder() + "Clarifix/libClarifix.so").c_str(), R_OK) == 0;
    const long EN = enhancer ? kEnhancerRefused : long(VMS_NOT_INITIALISED);
    return {
        ROW(ZV_Login, NI, BA, N, 0, N, N, 0),
        ROW(ZV_LogOut, NI, NI),
        ROW(ZV_RegNotifyCallBack, NI, 0, N, N),
        ROW(ZV_SetPTZCtrlNotify, NI, 0, N, N),
        ROW(ZV_GetTreeNodeInfo, NI, 2, 0, N, N),
        ROW(ZV_SetConfigParam, NI, BA, N),
        ROW(ZV_SendJsonMsgToBms, NI, NL, 0, N, 0),
        ROW(ZV_GetRecordTimeRange, NI, NL, 0, 0, 0),
        ROW(ZV_Live_PreTranslateMessage, FALSE, FALSE, N),
        ROW(ZV_MouseMsgNotify, kVoid, kVoid, 0, 0, 0),
        ROW(ZV_SetMapMatrixDlgVisible, kVoid, kVoid, 0),
        ROW(ZV_Live_InitMonitorWnd, NI, -1, N, 0, 0),
        ROW(ZV_Live_DestoryMonitorWnd, NI, NF, 0),
        ROW(ZV_Live_SetWindowdStyle, NI, NF, 0, 0),
        ROW(ZV_Live_ChangeDispSplit, NI, NF, 0, 0),
        ROW(ZV_Live_CustomDispSplit, NI, NF, 0, 0, 0),
        ROW(ZV_Live_OnSize, NI, NF, 0, 0, 0),
        ROW(ZV_Live_SetOcxParam, NI, BA, 0, N),
        ROW(ZV_Live_GetDispWndInfo, NI, BA, 0, 0, N),
        ROW(ZV_Live_SetLiveDispFocus, NI, NF, 0, 0),
        ROW(ZV_Live_RecordPlayPaint, NI, NF, 0, 0, 0, 0),
        ROW(ZV_Live_ReqVideo, NI, NF, 0, 0, N, 0, 0, N, N, 0),
        ROW(ZV_Live_ReqVideoBySS, NI, NF, 0, 0, 0, N, 0, 0, 0, N, N, 0),
        ROW(ZV_Live_CloseVideo, NI, NF, 0, 0),
        ROW(ZV_Live_LoginStreamSvr, NI, BA, 0, N, 0, N, N),
        ROW(ZV_Live_LogoutStreamSvr, NI, 0, 0),
        ROW(ZV_Live_SetDragInfo, NI, NF, 0, N, 0, 0, 0, 0),
        ROW(ZV_Live_StartCircleProc, NI, NF, 0, 0),
        ROW(ZV_Live_StopCircleProc, NI, NF, 0, 0),
        ROW(ZV_Live_NoticePollingUpdated, NI, 0, 0, 0),
        ROW(ZV_Live_PollingOperateDynamic, NI, BA, 0, N),
        ROW(ZV_Live_GetPollingInfo, NI, NL, N, N),
        ROW(ZV_Live_GetVideoScreenInfo, NI, BA, 0, N, 0u),
        ROW(ZV_Live_DispWndByLayer, NI, BA, 0, N),
        ROW(ZV_Live_CaptureAll, NI, NF, 0),
        ROW(ZV_Live_SetElcMapFlag, NI, NF, 0, 0),
        ROW(ZV_Live_SetPscpFlag, NI, NF, 0, 0),
        ROW(ZV_Live_EnableITSAlarmPushBtn, NI, NF, 0, 0),
        ROW(ZV_SetCircleGroupInfo, NI, 0),
        ROW(ZV_Record_InitReplayWnd, NI, -1, N, 0, 0),
        ROW(ZV_Record_DestoryRecordWnd, NI, NF, 0),
        ROW(ZV_Record_ReplayByFile, NI, NF, 0, N, N, 0, N, N, 0, 0, 0, N),
        ROW(ZV_Record_ReplayByTime, NI, NF, 0, N, N, N, N, 0, 0, 0, 0, N),
        ROW(ZV_Record_Replay_Ex, NI, NF, 0, N, 0, 0, N, N),
        ROW(ZV_Record_PlayVideoByUrl, NI, NF, N, N, N, 0, 0, 0),
        ROW(ZV_Record_PlayLocalRecord, NI, NF, 0, N, 0),
        ROW(ZV_Record_ChangeDispSplit, NI, NF, 0, 0),
        ROW(ZV_Record_ReplayCtrl, NI, NF, 0, 0, 0, 0, 0),
        ROW(ZV_Record_OnSize, NI, NF, 0, 0, 0),
        ROW(ZV_Record_CaptureAll, NI, NF, 0),
        ROW(ZV_Record_CloseAllReplayVideo, NI, NF, 0),
        ROW(ZV_Record_SetReplayWindowStyle, NI, NF, 0, 0),
        ROW(ZV_Record_SetWindowStyle, NI, NF, 0, 0),
        ROW(ZV_Record_GetReplayDispWndInfo, NI, BA, 0, 0, N),
        ROW(ZV_Record_SetOcxParam, NI, BA, 0, N),
        ROW(ZV_Record_GetPlayProgress, NI, NF, 0, 0),
        ROW(ZV_Record_GetPlayTimeStamp, NI, BA, 0, 0, N),
        ROW(ZV_Record_SetRecordPlayProgressByTime, NI, NF, 0, 0, 0),
        ROW(ZV_Record_SetReplayVideoSize, NI, NF, 0, 0, 0),
        ROW(ZV_Record_TestFilePlayStatus, NI, NF, 0, N),
        ROW(ZV_Record_SeekFreeDispIndex, NI, NF, 0),
        ROW(ZV_Record_SyncReplay, NI, NF, 0, N),
        ROW(ZV_Record_GetSelDispInfo, NI, NF, 0, 0),
        ROW(ZV_Record_SetPscpEnableMenu, NI, NF, 0, 0),
        ROW(ZV_CapturePicture, NI, NF, 0, N, 0),
        ROW(ZV_Record_RecordQueryByFile, NI, -1, N, N, N, 0),
        ROW(ZV_Record_RecordQueryByTime, NI, -1, N, N, N, 0),
        ROW(ZV_Record_DownloadRecordByFile, NI, -1, N, N, 0, 0, 0, N, N, N, N, 0, 0, 0, N),
        ROW(ZV_Record_DownloadRecordFileByTime, NI, 0, N, N, N, 0, 0, 0, 0, 0, N, N, 0, N),
        ROW(ZV_Record_GetRecordDownloadProgress, NI, -1, 0, N, N),
        ROW(ZV_Record_GetRecordDownloadTimeStamp, NI, -1, 0, N, N),
        ROW(ZV_Record_StopDownloadByFile, NI, -1, 0, N, N),
        ROW(ZV_Record_GetRecordDownloadSpeed, NI, BA, 0, N),
        ROW(ZV_Record_SetRecordDownloadTimesSpeed, NI, -1, 0, 0),
        ROW(ZV_Record_GetRecordDownloadTimeStampByTime, NI, BA, 0, 0, 0, 0, N),
        ROW(ZV_Record_GetRecordDownLoadProgressByTime, NI, BA, 0, 0, 0, 0, N),
        ROW(ZV_Record_StopDownloadByTime, NI, -1, 0, N, N, N),
        ROW(ZV_Record_GetDownLoadInfoByIndex, NI, BA, 0, N),
        ROW(ZV_Record_DownLoadAttribute, NI, BA, N),
        ROW(ZV_Record_TestFileDownLoadStatus, NI, 0, N),
        ROW(ZV_Record_SeekFreeDownLoadIndex, NI, 1),  // the first free slot of an empty table
        ROW(ZV_Record_RecordSliceInitByFile, NI, BA, N, 0, N, N, 0, 0),
        ROW(ZV_Record_RecordSliceInitByTime, NI, BA, N, N, N, N, N, 0, 0, 0),
        ROW(ZV_Record_GetSliceImgByPage, NI, BA, 0, 0, 0, N),
        ROW(ZV_Record_StopRecordSlice, NI, 0),
        ROW(ZV_Record_RecordSliceSetPoint, NI, SN, 0),
        ROW(ZV_Record_LoginVodServer, NI, BA, N, 0, N, N),
        ROW(ZV_Record_LogoutVodServer, NI, 0),
        ROW(ZV_Record_VodGetUrlByFile, NI, BA, N, N, N, N, 0, 0),
        ROW(ZV_StartVODSRecord, NI, BA, N, 0, N, N),
        ROW(ZV_StopVODSRecord, NI, BA, N, 0),
        ROW(ZV_DeleteLocalRecordFileRecord, BA, BA, N),
        ROW(ZV_StartDownloadLocalRecord, NI, VMS_BAD_LOCAL_ARGUMENT, N, N, 0, 0, N),
        ROW(ZV_StopDownloadLocalRecord, NI, VMS_BAD_LOCAL_ARGUMENT, 0),
        ROW(ZV_GetDownloadLocalRecordTimeStamp, NI, VMS_BAD_LOCAL_ARGUMENT, 0, N),
        ROW(ZV_GetDownloadLocalRecordPos, NI, VMS_BAD_LOCAL_ARGUMENT, 0, N),
        ROW(ZV_RecordMonthRetrieval, BA, BA, N, N, N),
        ROW(ZV_Matrix_InitMainWnd, NI, MD_WND_CREATE_FAILED, N),
        ROW(ZV_Matrix_UnInitMainWnd, NI, NF, 0),
        ROW(ZV_Matrix_SetMatrixParam, NI, BA, 0, N),
        ROW(ZV_Matrix_SetOcxParam, NI, BA, 0, N),
        ROW(ZV_Matrix_MoveMainWnd, NI, NF, 0, 0, 0, 0, 0),
        ROW(ZV_Matrix_GetMatrixInfoList, NI, -1),
        ROW(ZV_Matrix_GetMatrixCtrlRight, NI, NF, 0, 0),
        ROW(ZV_Matrix_OperVideoReq, NI, NF, 0, 0, N, 0, 0, 0),
        ROW(ZV_Matrix_OperRecordReq, NI, NF, 0, 0, 0, 0, N, N, N, N, 0),
        ROW(ZV_Matrix_RecordPlayCtrl, NI, NF, 0, 0, 0, 0),
        ROW(ZV_Matrix_GetMatrixWndInfoByIndex, NI, BA, 0, 0, 0, N),
        ROW(ZV_Martix_GetMatrixSpliteNum, NI, BA, 0, N),
        ROW(ZV_Martix_SetMatrixFocusIndex, NI, NF, 0, 0, 0),
        ROW(ZV_Martix_ReleaseMartixCtrl, NI, NF, 0),
        ROW(ZV_Matrix_OprMatrixScenario, NI, BA, 0, N),
        ROW(ZV_GetColor, NI, NF, 0, N, 0, 0, 0, 0),
        ROW(ZV_SetColor, NI, NF, 0, N, 0, 0, 0, 0, 0, 0, 0, 0),
        ROW(ZV_EnableVideoDecode, NI, NF, 0, 0),
        ROW(ZV_SysISLock, NI, NF, 0, 0),
        ROW(ZV_RefreshWnd, NI, NF, 0),
        ROW(ZV_HideARWnd, NI, NF, 0),
        ROW(ZV_ModeState, NI, NF, 0, 0),
        ROW(ZV_SetWndAttribute, NI, BA, 0, N),
        ROW(ZV_SoundCtrl, NI, NF, 0, 0, 0, 0),
        ROW(ZV_SetVolume, NI, NF, 0, 0, 0, 0),
        ROW(ZV_LockDevice, NI, NF, 0, N, 0, 0, N),
        ROW(ZV_GetDeviceLockStatus, NI, NF, 0, N, 0, N),
        ROW(ZV_PTZControl, NI, BA, N, 0, 0, 0, N),
        ROW(ZV_GetPTZPreset, NI, BA, N, N, N),
        ROW(ZV_SetPTZPreset, NI, BA, N, 0, 0, N),
        ROW(ZV_SetDefaultPTZPreset, NI, BA, 0, N),
        ROW(ZV_ControlDevice, NI, BA, N, 0, 0),
        ROW(ZV_GetDeviceExtInfo, NI, BA, N, N),
        ROW(ZV_GetCuriseInfo, BA, BA, N, N, 0),
        ROW(ZV_CuriseCtrl, BA, BA, N, N),
        ROW(ZV_PollingOper, NL, NL, N, 0),
        ROW(ZV_GetLayoutInfo, NL, NL, N, N),
        ROW(ZV_LayoutOper, BA, BA, N),
        ROW(ZV_GetHotSpot, BA, BA, N, N, N),
        ROW(ZV_ConvertStreamStart, NI, BA, N, N, 0, N, N, N),
        ROW(ZV_ConvertStreamStop, NI, BA, 0),
        ROW(ZV_GetConvertProgress, NI, 0, 0),
        ROW(ZV_Clarifix, VMS_NOT_INITIALISED, EN, N, N, 0, 0, 0, 0, 0),
        ROW(ZV_Clarifix_Ex, NI, EN, N, N, 0, 0, 0, 0, JYR_IET_PARAM{}),
        ROW(ZV_StartTalk, -1, -1, 0, N, 0),  // a handle is any of 1..65535
        ROW(ZV_StopTalk, NI, 0, 0),
    };
}
#undef ROW
#undef N

std::set<std::string> Names(const std::vector<Row>& rows) {
    std::set<std::string> names;
    for (const Row& r : rows) names.insert(r.name);
    return names;
}

TEST(MonideskApi, ExactlyTheHostExportsAreExported) {
    const zvtest::ProcessResult nm =
        zvtest::RunProcess({"nm", "-D", "--defined-only", std::string(ZV_TEST_BIN_DIR) + "/libMonidesk.so"});
    ASSERT_EQ(nm.exitCode, 0) << nm.err;
    std::set<std::string> exported;
    std::istringstream in(nm.out);
    for (std::string address, type, name; in >> address >> type >> name;) exported.insert(name);
    const std::vector<std::string> names = HostExportNames();
    EXPECT_EQ(names.size(), 146u);
    EXPECT_EQ(exported, std::set<std::string>(names.begin(), names.end()));
}

TEST(MonideskApi, BeforeStartUpOnlyTheUnguardedExportsAnswerOtherwiseAndAfterStartUpNullArgumentsGiveCodes) {
    DeskTree tree;
    ASSERT_NE(tree.Load(), nullptr);
    const std::vector<Row> rows = Rows(tree);
    // The table covers every export but the three start-up ones.
    std::set<std::string> expected;
    for (const std::string& n : HostExportNames())
        if (n != "ZV_Init" && n != "ZV_UnInit" && n != "ZV_CleanUp") expected.insert(n);
    EXPECT_EQ(Names(rows), expected);

    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), NI);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_CleanUp)(), NI);
    for (const Row& r : rows) {
        EXPECT_EQ(r.call(), r.before) << r.name << " before start-up";
    }

    // No capture library in the tree: 1, and the library is up.
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Init)(0), 1);
    for (const Row& r : rows) {
        EXPECT_EQ(r.call(), r.after) << r.name << " after start-up";
    }
    EXPECT_EQ(DESK_EXPORT(tree, ZV_CleanUp)(), 0);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    // Gone again: the guarded exports answer 20000 and a new start-up works.
    for (const Row& r : rows)
        if (r.before == NI) {
            EXPECT_EQ(r.call(), NI) << r.name << " after shutdown";
        }
    EXPECT_EQ(DESK_EXPORT(tree, ZV_Init)(0), 1);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
}

}  // namespace
