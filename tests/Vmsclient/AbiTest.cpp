// The deliverable as a host sees it: the exported names and the frame's first step.
#include "ROZediv_SDK.h"
#include "records/DownloadRecord.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The whole export catalogue.
const char* const kCatalogue[] = {
    "ROZediv_SDK_AREnabel",
    "ROZediv_SDK_ARXYConversion",
    "ROZediv_SDK_AddMatrixScenario",
    "ROZediv_SDK_AddMatrixScenario_V4",
    "ROZediv_SDK_AlarmConfirm",
    "ROZediv_SDK_Clarifix",
    "ROZediv_SDK_Clarifix_Ex",
    "ROZediv_SDK_ClientManualAlarm",
    "ROZediv_SDK_CloseRealTimeStream",
    "ROZediv_SDK_CloseRealVideo",
    "ROZediv_SDK_CloseSplite_V4",
    "ROZediv_SDK_ConfirmDataUpdate",
    "ROZediv_SDK_ConnectDownBMSInfo",
    "ROZediv_SDK_ControlDevice",
    "ROZediv_SDK_ConvertStart",
    "ROZediv_SDK_ConvertStop",
    "ROZediv_SDK_CruiseCtrl",
    "ROZediv_SDK_DeleteLocalRecordFileRecord",
    "ROZediv_SDK_DeploymentDefence",
    "ROZediv_SDK_EnableVideoDecode",
    "ROZediv_SDK_ForceUserOffline",
    "ROZediv_SDK_GetAllNodeDataInfo",
    "ROZediv_SDK_GetCascadeDownBMSInfo",
    "ROZediv_SDK_GetCruise",
    "ROZediv_SDK_GetDevAndChnStatus",
    "ROZediv_SDK_GetDeviceExtInfo",
    "ROZediv_SDK_GetDeviceInfo",
    "ROZediv_SDK_GetDeviceList",
    "ROZediv_SDK_GetDeviceLockStatus",
    "ROZediv_SDK_GetDevicePara",
    "ROZediv_SDK_GetDeviceType",
    "ROZediv_SDK_GetDiskInfo",
    "ROZediv_SDK_GetDiskRuningInfo",
    "ROZediv_SDK_GetDownloadLocalRecordPos",
    "ROZediv_SDK_GetDownloadLocalRecordTimeStamp",
    "ROZediv_SDK_GetFreeARLabelID",
    "ROZediv_SDK_GetGB28181CodeList",
    "ROZediv_SDK_GetGroupCircleInfo",
    "ROZediv_SDK_GetHotSpot",
    "ROZediv_SDK_GetKeyBoardInfo",
    "ROZediv_SDK_GetLastPlayInfo",
    "ROZediv_SDK_GetLayoutInfo",
    "ROZediv_SDK_GetLocalDevColor",
    "ROZediv_SDK_GetLogicGroupInfo",
    "ROZediv_SDK_GetMatrixIDMap",
    "ROZediv_SDK_GetMatrixInfo",
    "ROZediv_SDK_GetMatrixScenario",
    "ROZediv_SDK_GetMatrixScenario_V4",
    "ROZediv_SDK_GetPTZPreset",
    "ROZediv_SDK_GetPictureResolution",
    "ROZediv_SDK_GetPlatVersion",
    "ROZediv_SDK_GetPlatformID",
    "ROZediv_SDK_GetPlayLocalRecordStamp",
    "ROZediv_SDK_GetPlayRecordStamp",
    "ROZediv_SDK_GetPollingInfo",
    "ROZediv_SDK_GetRealVideoURLByBMS",
    "ROZediv_SDK_GetRealVideoURLBySS",
    "ROZediv_SDK_GetRecordDownloadSpeed",
    "ROZediv_SDK_GetRecordDownloadTimeStamp",
    "ROZediv_SDK_GetRecordStreamStamp",
    "ROZediv_SDK_GetRecordURLByBMS",
    "ROZediv_SDK_GetRecordURLByVODSvr",
    "ROZediv_SDK_GetSDKVersion",
    "ROZediv_SDK_GetScenarioState_V4",
    "ROZediv_SDK_GetSlaverRuningInfo",
    "ROZediv_SDK_GetSliceImgByPage",
    "ROZediv_SDK_GetSplicerInfo_V4",
    "ROZediv_SDK_GetUserOnlineStatusInfo",
    "ROZediv_SDK_GetUserRightInfo",
    "ROZediv_SDK_IncrementUpdateNotify",
    "ROZediv_SDK_Init",
    "ROZediv_SDK_InitInstantReplay",
    "ROZediv_SDK_InstantReplayOperator",
    "ROZediv_SDK_IntelligentVideoServerAlarm",
    "ROZediv_SDK_JournalQuery",
    "ROZediv_SDK_LockDevice",
    "ROZediv_SDK_Login",
    "ROZediv_SDK_LoginStreamSvr",
    "ROZediv_SDK_LoginVODSvr",
    "ROZediv_SDK_Logout",
    "ROZediv_SDK_LogoutStreamSvr",
    "ROZediv_SDK_LogoutVODSvr",
    "ROZediv_SDK_LowDataSyncNoticeToBms",
    "ROZediv_SDK_MatrixSwitchScreen_V4",
    "ROZediv_SDK_MobileClientAlarm",
    "ROZediv_SDK_NotifyCascadeDataChange",
    "ROZediv_SDK_OpenRealTimeStream",
    "ROZediv_SDK_OpenRecordStream",
    "ROZediv_SDK_OpenSplite_V4",
    "ROZediv_SDK_OperARLabel",
    "ROZediv_SDK_OperLayOut",
    "ROZediv_SDK_OperMatrix",
    "ROZediv_SDK_OperMatrixScenario",
    "ROZediv_SDK_PTZControl",
    "ROZediv_SDK_PTZKeepWatch",
    "ROZediv_SDK_PlayLocalRecord",
    "ROZediv_SDK_PlayLocalRecordCtrl",
    "ROZediv_SDK_PlayRealVideo",
    "ROZediv_SDK_PlayRealVideoEx",
    "ROZediv_SDK_PlayRecord",
    "ROZediv_SDK_PlayRecordCtrl",
    "ROZediv_SDK_PollingOper",
    "ROZediv_SDK_QueryARLabelInfo",
    "ROZediv_SDK_QueryARLabelInfoEx",
    "ROZediv_SDK_QueryAlarmInfoByKeyword",
    "ROZediv_SDK_QueryAlarmInfoByNode",
    "ROZediv_SDK_QuerySysInfo",
    "ROZediv_SDK_RecordFileQuery",
    "ROZediv_SDK_RecordMonthRetrieval",
    "ROZediv_SDK_RecordSliceSetPoint",
    "ROZediv_SDK_RecordStreamCtrl",
    "ROZediv_SDK_RecordTimeQuery",
    "ROZediv_SDK_Refresh",
    "ROZediv_SDK_RefreshPlay",
    "ROZediv_SDK_Relogin",
    "ROZediv_SDK_ReqStreamToMatrix",
    "ROZediv_SDK_ReqStreamToMatrix_V4",
    "ROZediv_SDK_SSSendVoiceData",
    "ROZediv_SDK_SSStartVoiceTalk",
    "ROZediv_SDK_SSStopTalk",
    "ROZediv_SDK_SaveGroupCircleInfo",
    "ROZediv_SDK_SaveLastPlayInfo",
    "ROZediv_SDK_SaveLastSplite_V4",
    "ROZediv_SDK_SaveLogicGroupInfo",
    "ROZediv_SDK_SendJsonMsgToBms",
    "ROZediv_SDK_SetARLableCallBack",
    "ROZediv_SDK_SetARParamCallBack",
    "ROZediv_SDK_SetAlarmEventNotify",
    "ROZediv_SDK_SetDefaultPTZPreset",
    "ROZediv_SDK_SetDeviceLockStatusNotify",
    "ROZediv_SDK_SetDevicePara",
    "ROZediv_SDK_SetDeviceStatusNotify",
    "ROZediv_SDK_SetDisplayRegion",
    "ROZediv_SDK_SetExceptionEventNotify",
    "ROZediv_SDK_SetImageFrameNotify",
    "ROZediv_SDK_SetListeningVolumn",
    "ROZediv_SDK_SetLocalDevColor",
    "ROZediv_SDK_SetMatrixDataSynNotify",
    "ROZediv_SDK_SetMatrixStatusSynNotify",
    "ROZediv_SDK_SetNetEventNotify",
    "ROZediv_SDK_SetPTZCtrlNotify",
    "ROZediv_SDK_SetPTZPreset",
    "ROZediv_SDK_SetPlayLoacalProgress",
    "ROZediv_SDK_SetRecordDownloadTimesSpeed",
    "ROZediv_SDK_SetSrvEventNotify",
    "ROZediv_SDK_SetSyncEventNotify",
    "ROZediv_SDK_SetTransparentAlarmNotify",
    "ROZediv_SDK_StartDevManualRecord",
    "ROZediv_SDK_StartDownload",
    "ROZediv_SDK_StartDownloadLocalRecord",
    "ROZediv_SDK_StartLocalRecord",
    "ROZediv_SDK_StartRecordSlice",
    "ROZediv_SDK_StartSplite_V4",
    "ROZediv_SDK_StartVODSRecord",
    "ROZediv_SDK_StartVoiceTalkByDev",
    "ROZediv_SDK_StopDevManualRecord",
    "ROZediv_SDK_StopDownload",
    "ROZediv_SDK_StopDownloadLocalRecord",
    "ROZediv_SDK_StopLocalRecord",
    "ROZediv_SDK_StopRecordSlice",
    "ROZediv_SDK_StopSplite_V4",
    "ROZediv_SDK_StopVODSRecord",
    "ROZediv_SDK_StopVoiceTalk",
    "ROZediv_SDK_StreamCapture",
    "ROZediv_SDK_StreamCaptureNotifyToBMS",
    "ROZediv_SDK_UnInit",
    "ROZediv_SDK_UnInitInstantReplay",
    "ROZediv_SDK_UpdateNoticeToBMS",
    "ROZediv_SDK_VODSRecordLock",
    "ROZediv_SDK_VoiceListening",
};

// Asks nm for the dynamic symbol table of a shared object and returns the names defined in it.
// Reading the built library, rather than the header, shows what a host's loader can bind to. The
// path goes to nm as one argument, and the caller checks first that nm can be run.
std::set<std::string> ExportedNames(const std::string& library) {
    // The -D switch selects the dynamic table, so static and debug symbols stay out of the result.
    // --defined-only drops the undefined entries, which are imports the library expects from
    // others, such as C runtime functions, and which would otherwise look like exports.
    auto r = zvtest::RunProcess({"nm", "-D", "--defined-only", library});
    // A failing nm marks the test as failed and shows its error text, but the function carries on.
    // gtest's ASSERT macros return without a value, so they cannot be used in a function that
    // returns a set. After such a failure the set holds whatever could be parsed, possibly
    // nothing, and the caller's missing export messages are then a consequence of this first one.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A set gives the callers a cheap lookup by name and prints failures in sorted order. A name
    // listed twice by nm counts once.
    std::set<std::string> names;
    std::istringstream in(r.out);
    // nm prints one symbol per line, so the output is split by line first and each line is then
    // split into fields on its own. A short line therefore cannot borrow fields from the next one.
    for (std::string line; std::getline(in, line);) {
        // A fresh stream for each line also starts with clean error flags. A stream reused after a
        // failed read would refuse all later reads until it was cleared.
        std::istringstream f(line);
        std::string addr, type, name;
        // A defined symbol prints as address, type letter and name, for example "0000000000001139
        // T foo", which stores foo. The condition holds when all three fields were read, so blank
        // lines and lines with fewer fields are skipped. The type letter is read to reach the name
        // and is not looked at, so data and weak symbols are collected as well as functions.
        if (f >> addr >> type >> name) names.insert(name);
    }
    // The names are as nm prints them, still mangled for C++ symbols, because no demangling switch
    // is passed. The ISession check in the test below relies on this form.
    return names;
}

// Compares the built library with the catalogue in both directions: each catalogue name must be
// exported, and each exported name with the SDK prefix must be in the catalogue. Adding, removing
// or renaming an export therefore means changing kCatalogue and the expected count along with the
// library. A last pass looks for an internal class name among all the symbols.
TEST(Abi, LibraryExportsExactlyTheCatalogue) {
    // A machine without nm reports the test as skipped rather than failed. GTEST_SKIP returns from
    // the function it stands in, so it has to be here in the test body and before the helper
    // starts the program.
    if (!zvtest::HaveProgram("nm")) GTEST_SKIP() << "nm missing";
    // ZV_TEST_BIN_DIR must expand to a string literal, since it is turned into a std::string
    // before the file name is appended. The library has to be built into that directory before the
    // test runs.
    auto names = ExportedNames(std::string(ZV_TEST_BIN_DIR) + "/libVmsclient.so");
    // Copying the array into a set removes duplicates, which is what makes the size check that
    // follows meaningful.
    std::set<std::string> expected(std::begin(kCatalogue), std::end(kCatalogue));
    // Guards the table itself. If one of 170 rows were a repeat of another, the set would hold 169
    // names and the test would stop here. The number has to be raised or lowered together with the
    // table.
    ASSERT_EQ(expected.size(), 170u);
    // These checks do not stop at the first failure, so one run lists all the missing names. That
    // matters when a visibility or linker setting drops many at once.
    for (const auto& n : expected) EXPECT_TRUE(names.count(n)) << "missing export " << n;
    // Nothing of the inside leaks out: every function symbol is a catalogue name.
    for (const auto& n : names) {
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes this a starts-with test. Symbols without the prefix, such as those a linker or the
        // C++ runtime may add, are not compared with the catalogue and meet the ISession check
        // alone.
        if (n.rfind("ROZediv_SDK_", 0) == 0) {
            EXPECT_TRUE(expected.count(n)) << "unexpected export " << n;
        }
    }
    // Mangled C++ names keep each identifier as plain text after its length, so a class ISession
    // appears as 8ISession, for example in _ZTV8ISession for its vtable. A plain substring search
    // therefore finds the class, its members and functions that take it as a parameter, without
    // demangling. The whole name is printed when one turns up.
    for (const auto& n : names) EXPECT_EQ(n.find("ISession"), std::string::npos) << n;
}

// Calls the exports while the SDK is not initialised and expects the same refusal code, 10001,
// from each. This is done once before the test's first Init and again after an Init and UnInit
// pair, so both the initial state and the state left by UnInit are covered. It needs an
// uninitialised SDK at the start, which the other tests here preserve by undoing their own Init.
TEST(Abi, EveryExportBeforeInitReturns10001) {
    // Pairs each export's name with a lambda that calls it. Pointers are null, numbers are zero
    // and records are value-initialised, so a function that looked at its arguments before the
    // initialisation state could answer with another code or read through a null pointer. The
    // lambdas also pin the signatures, because a changed parameter list in the header may stop
    // this table compiling. The name is used in failure messages and is not tied to the call, so
    // the two have to be kept in step by hand.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
    {"ROZediv_SDK_Login", [] { return ROZediv_SDK_Login(nullptr, nullptr, 0, nullptr, nullptr, 0); }},
    {"ROZediv_SDK_Relogin", [] { return ROZediv_SDK_Relogin(nullptr); }},
    {"ROZediv_SDK_Logout", [] { return ROZediv_SDK_Logout(nullptr); }},
    {"ROZediv_SDK_SetNetEventNotify", [] { return ROZediv_SDK_SetNetEventNotify(nullptr, nullptr); }},
    {"ROZediv_SDK_SetSrvEventNotify", [] { return ROZediv_SDK_SetSrvEventNotify(nullptr, nullptr); }},
    {"ROZediv_SDK_SetSyncEventNotify", [] { return ROZediv_SDK_SetSyncEventNotify(nullptr, nullptr); }},
    {"ROZediv_SDK_GetAllNodeDataInfo", [] { return ROZediv_SDK_GetAllNodeDataInfo(nullptr, 0, nullptr, nullptr, 0); }},
    {"ROZediv_SDK_GetDeviceList", [] { return ROZediv_SDK_GetDeviceList(nullptr, 0, 0, 0, 0, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_GetDevAndChnStatus", [] { return ROZediv_SDK_GetDevAndChnStatus(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_GetGB28181CodeList", [] { return ROZediv_SDK_GetGB28181CodeList(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_SetDeviceStatusNotify", [] { return ROZediv_SDK_SetDeviceStatusNotify(nullptr, nullptr); }},
    {"ROZediv_SDK_GetDevicePara", [] { return ROZediv_SDK_GetDevicePara(nullptr, NodeRecord{}, nullptr, 0, nullptr); }},
    {"ROZediv_SDK_SetDevicePara", [] { return ROZediv_SDK_SetDevicePara(nullptr, 0, nullptr, 0); }},
    {"ROZediv_SDK_GetDeviceType", [] { return ROZediv_SDK_GetDeviceType(nullptr, NodeRecord{}); }},
    {"ROZediv_SDK_GetDeviceInfo", [] { return ROZediv_SDK_GetDeviceInfo(nullptr, NodeRecord{}, nullptr); }},
    {"ROZediv_SDK_GetDeviceExtInfo", [] { return ROZediv_SDK_GetDeviceExtInfo(nullptr, NodeRecord{}, nullptr); }},
    {"ROZediv_SDK_DeploymentDefence", [] { return ROZediv_SDK_DeploymentDefence(nullptr, NodeRecord{}, 0); }},
    {"ROZediv_SDK_LockDevice", [] { return ROZediv_SDK_LockDevice(nullptr, 0, 0, 0, 0, 0, LockDeviceRecord{}); }},
    {"ROZediv_SDK_GetDeviceLockStatus", [] { return ROZediv_SDK_GetDeviceLockStatus(nullptr, NodeRecord{}, 0, nullptr); }},
    {"ROZediv_SDK_SetDeviceLockStatusNotify", [] { return ROZediv_SDK_SetDeviceLockStatusNotify(nullptr, nullptr); }},
    {"ROZediv_SDK_PTZControl", [] { return ROZediv_SDK_PTZControl(nullptr, NodeRecord{}, 0, 0, 0, nullptr); }},
    {"ROZediv_SDK_SetPTZPreset", [] { return ROZediv_SDK_SetPTZPreset(nullptr, NodeRecord{}, 0, 0, nullptr); }},
    {"ROZediv_SDK_GetPTZPreset", [] { return ROZediv_SDK_GetPTZPreset(nullptr, NodeRecord{}, nullptr, nullptr); }},
    {"ROZediv_SDK_SetDefaultPTZPreset", [] { return ROZediv_SDK_SetDefaultPTZPreset(nullptr, 0, NodeRecord{}); }},
    {"ROZediv_SDK_GetCruise", [] { return ROZediv_SDK_GetCruise(nullptr, NodeRecord{}, nullptr, nullptr); }},
    {"ROZediv_SDK_CruiseCtrl", [] { return ROZediv_SDK_CruiseCtrl(nullptr, CruiseCtrlRecord{}); }},
    {"ROZediv_SDK_PTZKeepWatch", [] { return ROZediv_SDK_PTZKeepWatch(nullptr, NodeRecord{}, 0, nullptr); }},
    {"ROZediv_SDK_SetPTZCtrlNotify", [] { return ROZediv_SDK_SetPTZCtrlNotify(nullptr, nullptr); }},
    {"ROZediv_SDK_GetMatrixInfo", [] { return ROZediv_SDK_GetMatrixInfo(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_OperMatrix", [] { return ROZediv_SDK_OperMatrix(nullptr, 0, 0, nullptr, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_ReqStreamToMatrix_V4", [] { return ROZediv_SDK_ReqStreamToMatrix_V4(nullptr, 0, 0, 0, 0, 0, nullptr); }},
    {"ROZediv_SDK_GetMatrixIDMap", [] { return ROZediv_SDK_GetMatrixIDMap(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_GetKeyBoardInfo", [] { return ROZediv_SDK_GetKeyBoardInfo(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_AddMatrixScenario_V4", [] { return ROZediv_SDK_AddMatrixScenario_V4(nullptr, 0, nullptr); }},
    {"ROZediv_SDK_GetMatrixScenario_V4", [] { return ROZediv_SDK_GetMatrixScenario_V4(nullptr, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_OperMatrixScenario", [] { return ROZediv_SDK_OperMatrixScenario(nullptr, 0, 0, 0); }},
    {"ROZediv_SDK_GetScenarioState_V4", [] { return ROZediv_SDK_GetScenarioState_V4(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_GetPollingInfo", [] { return ROZediv_SDK_GetPollingInfo(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_MatrixSwitchScreen_V4", [] { return ROZediv_SDK_MatrixSwitchScreen_V4(nullptr, nullptr); }},
    {"ROZediv_SDK_StartSplite_V4", [] { return ROZediv_SDK_StartSplite_V4(nullptr, nullptr); }},
    {"ROZediv_SDK_StopSplite_V4", [] { return ROZediv_SDK_StopSplite_V4(nullptr, nullptr); }},
    {"ROZediv_SDK_OpenSplite_V4", [] { return ROZediv_SDK_OpenSplite_V4(nullptr); }},
    {"ROZediv_SDK_CloseSplite_V4", [] { return ROZediv_SDK_CloseSplite_V4(nullptr); }},
    {"ROZediv_SDK_GetSplicerInfo_V4", [] { return ROZediv_SDK_GetSplicerInfo_V4(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_SaveLastSplite_V4", [] { return ROZediv_SDK_SaveLastSplite_V4(nullptr, nullptr); }},
    {"ROZediv_SDK_SetMatrixDataSynNotify", [] { return ROZediv_SDK_SetMatrixDataSynNotify(nullptr, nullptr); }},
    {"ROZediv_SDK_SetMatrixStatusSynNotify", [] { return ROZediv_SDK_SetMatrixStatusSynNotify(nullptr, nullptr); }},
    {"ROZediv_SDK_GetRealVideoURLByBMS", [] { return ROZediv_SDK_GetRealVideoURLByBMS(nullptr, NodeRecord{}, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_StreamCaptureNotifyToBMS", [] { return ROZediv_SDK_StreamCaptureNotifyToBMS(nullptr, NodeRecord{}, 0); }},
    {"ROZediv_SDK_RecordFileQuery", [] { return ROZediv_SDK_RecordFileQuery(nullptr, NodeRecord{}, RecordFileQueryParam{}, nullptr, nullptr); }},
    {"ROZediv_SDK_RecordTimeQuery", [] { return ROZediv_SDK_RecordTimeQuery(nullptr, NodeRecord{}, RecordTimeQueryParam{}, nullptr, nullptr); }},
    {"ROZediv_SDK_GetRecordURLByBMS", [] { return ROZediv_SDK_GetRecordURLByBMS(nullptr, NodeRecord{}, RecordURLParam{}, nullptr, nullptr); }},
    {"ROZediv_SDK_StartVODSRecord", [] { return ROZediv_SDK_StartVODSRecord(nullptr, NodeRecord{}, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_StopVODSRecord", [] { return ROZediv_SDK_StopVODSRecord(nullptr, NodeRecord{}, 0); }},
    {"ROZediv_SDK_StartDevManualRecord", [] { return ROZediv_SDK_StartDevManualRecord(nullptr, NodeRecord{}, 0); }},
    {"ROZediv_SDK_StopDevManualRecord", [] { return ROZediv_SDK_StopDevManualRecord(nullptr, NodeRecord{}); }},
    {"ROZediv_SDK_VODSRecordLock", [] { return ROZediv_SDK_VODSRecordLock(nullptr, NodeRecord{}, RecordLockParam{}); }},
    {"ROZediv_SDK_RecordMonthRetrieval", [] { return ROZediv_SDK_RecordMonthRetrieval(nullptr, RecordMonthParam{}, nullptr, nullptr); }},
    {"ROZediv_SDK_QueryAlarmInfoByNode", [] { return ROZediv_SDK_QueryAlarmInfoByNode(nullptr, NodeRecord{}, AlarmNodeQuery{}, nullptr, nullptr); }},
    {"ROZediv_SDK_QueryAlarmInfoByKeyword", [] { return ROZediv_SDK_QueryAlarmInfoByKeyword(nullptr, AlarmKeywordQuery{}, nullptr, nullptr); }},
    {"ROZediv_SDK_ClientManualAlarm", [] { return ROZediv_SDK_ClientManualAlarm(nullptr, NodeRecord{}, nullptr, nullptr); }},
    {"ROZediv_SDK_MobileClientAlarm", [] { return ROZediv_SDK_MobileClientAlarm(nullptr, 0, 0, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_IntelligentVideoServerAlarm", [] { return ROZediv_SDK_IntelligentVideoServerAlarm(nullptr, nullptr); }},
    {"ROZediv_SDK_AlarmConfirm", [] { return ROZediv_SDK_AlarmConfirm(nullptr, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_SetAlarmEventNotify", [] { return ROZediv_SDK_SetAlarmEventNotify(nullptr, nullptr); }},
    {"ROZediv_SDK_SetTransparentAlarmNotify", [] { return ROZediv_SDK_SetTransparentAlarmNotify(nullptr, nullptr); }},
    {"ROZediv_SDK_OperARLabel", [] { return ROZediv_SDK_OperARLabel(nullptr, NodeRecord{}, 0, ARLabelInfo{}); }},
    {"ROZediv_SDK_QueryARLabelInfo", [] { return ROZediv_SDK_QueryARLabelInfo(nullptr, NodeRecord{}, nullptr, nullptr); }},
    {"ROZediv_SDK_GetPlatVersion", [] { return ROZediv_SDK_GetPlatVersion(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_GetPlatformID", [] { return ROZediv_SDK_GetPlatformID(nullptr, nullptr); }},
    {"ROZediv_SDK_QuerySysInfo", [] { return ROZediv_SDK_QuerySysInfo(nullptr, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_JournalQuery", [] { return ROZediv_SDK_JournalQuery(nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_GetUserRightInfo", [] { return ROZediv_SDK_GetUserRightInfo(nullptr, 0, nullptr, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_SaveLastPlayInfo", [] { return ROZediv_SDK_SaveLastPlayInfo(nullptr, nullptr, nullptr, 0); }},
    {"ROZediv_SDK_GetLastPlayInfo", [] { return ROZediv_SDK_GetLastPlayInfo(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_SaveLogicGroupInfo", [] { return ROZediv_SDK_SaveLogicGroupInfo(nullptr, nullptr, 0); }},
    {"ROZediv_SDK_GetLogicGroupInfo", [] { return ROZediv_SDK_GetLogicGroupInfo(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_SaveGroupCircleInfo", [] { return ROZediv_SDK_SaveGroupCircleInfo(nullptr, nullptr, 0, nullptr, 0); }},
    {"ROZediv_SDK_GetGroupCircleInfo", [] { return ROZediv_SDK_GetGroupCircleInfo(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_GetLayoutInfo", [] { return ROZediv_SDK_GetLayoutInfo(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_OperLayOut", [] { return ROZediv_SDK_OperLayOut(nullptr, LayoutOperInfo{}); }},
    {"ROZediv_SDK_PollingOper", [] { return ROZediv_SDK_PollingOper(nullptr, nullptr); }},
    {"ROZediv_SDK_GetHotSpot", [] { return ROZediv_SDK_GetHotSpot(nullptr, HotSpotQueryInfo{}, nullptr, nullptr); }},
    {"ROZediv_SDK_ControlDevice", [] { return ROZediv_SDK_ControlDevice(nullptr, NodeRecord{}, 0, 0); }},
    {"ROZediv_SDK_ConfirmDataUpdate", [] { return ROZediv_SDK_ConfirmDataUpdate(nullptr); }},
    {"ROZediv_SDK_UpdateNoticeToBMS", [] { return ROZediv_SDK_UpdateNoticeToBMS(nullptr, nullptr); }},
    {"ROZediv_SDK_SendJsonMsgToBms", [] { return ROZediv_SDK_SendJsonMsgToBms(nullptr, 0, nullptr); }},
    {"ROZediv_SDK_ForceUserOffline", [] { return ROZediv_SDK_ForceUserOffline(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_GetUserOnlineStatusInfo", [] { return ROZediv_SDK_GetUserOnlineStatusInfo(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_GetCascadeDownBMSInfo", [] { return ROZediv_SDK_GetCascadeDownBMSInfo(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_ConnectDownBMSInfo", [] { return ROZediv_SDK_ConnectDownBMSInfo(nullptr, nullptr, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_GetDiskInfo", [] { return ROZediv_SDK_GetDiskInfo(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_GetDiskRuningInfo", [] { return ROZediv_SDK_GetDiskRuningInfo(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_GetSlaverRuningInfo", [] { return ROZediv_SDK_GetSlaverRuningInfo(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_IncrementUpdateNotify", [] { return ROZediv_SDK_IncrementUpdateNotify(nullptr, nullptr); }},
    {"ROZediv_SDK_NotifyCascadeDataChange", [] { return ROZediv_SDK_NotifyCascadeDataChange(nullptr, nullptr); }},
    {"ROZediv_SDK_LowDataSyncNoticeToBms", [] { return ROZediv_SDK_LowDataSyncNoticeToBms(nullptr, nullptr); }},
    {"ROZediv_SDK_SetLocalDevColor", [] { return ROZediv_SDK_SetLocalDevColor(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr); }},
    {"ROZediv_SDK_GetLocalDevColor", [] { return ROZediv_SDK_GetLocalDevColor(nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0); }},
    {"ROZediv_SDK_SetExceptionEventNotify", [] { return ROZediv_SDK_SetExceptionEventNotify(nullptr, nullptr); }},
    {"ROZediv_SDK_LoginStreamSvr", [] { return ROZediv_SDK_LoginStreamSvr(nullptr, nullptr, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_LogoutStreamSvr", [] { return ROZediv_SDK_LogoutStreamSvr(0); }},
    {"ROZediv_SDK_GetRealVideoURLBySS", [] { return ROZediv_SDK_GetRealVideoURLBySS(0, StreamServerURLRequest{}, nullptr, 0); }},
    {"ROZediv_SDK_PlayRealVideo", [] { return ROZediv_SDK_PlayRealVideo(nullptr, nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_PlayRealVideoEx", [] { return ROZediv_SDK_PlayRealVideoEx(nullptr, nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_CloseRealVideo", [] { return ROZediv_SDK_CloseRealVideo(nullptr); }},
    {"ROZediv_SDK_EnableVideoDecode", [] { return ROZediv_SDK_EnableVideoDecode(nullptr, 0); }},
    {"ROZediv_SDK_StreamCapture", [] { return ROZediv_SDK_StreamCapture(nullptr, nullptr); }},
    {"ROZediv_SDK_SetDisplayRegion", [] { return ROZediv_SDK_SetDisplayRegion(nullptr, 0, nullptr, nullptr, 0); }},
    {"ROZediv_SDK_GetPictureResolution", [] { return ROZediv_SDK_GetPictureResolution(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_RefreshPlay", [] { return ROZediv_SDK_RefreshPlay(nullptr, 0); }},
    {"ROZediv_SDK_OpenRealTimeStream", [] { return ROZediv_SDK_OpenRealTimeStream(nullptr, nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_CloseRealTimeStream", [] { return ROZediv_SDK_CloseRealTimeStream(0); }},
    {"ROZediv_SDK_SetImageFrameNotify", [] { return ROZediv_SDK_SetImageFrameNotify(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_LoginVODSvr", [] { return ROZediv_SDK_LoginVODSvr(nullptr, nullptr, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_LogoutVODSvr", [] { return ROZediv_SDK_LogoutVODSvr(0); }},
    {"ROZediv_SDK_GetRecordURLByVODSvr", [] { return ROZediv_SDK_GetRecordURLByVODSvr(0, VodServerURLRequest{}, nullptr, 0); }},
    {"ROZediv_SDK_PlayRecord", [] { return ROZediv_SDK_PlayRecord(nullptr, nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_PlayRecordCtrl", [] { return ROZediv_SDK_PlayRecordCtrl(nullptr, 0, 0, 0); }},
    {"ROZediv_SDK_Refresh", [] { return ROZediv_SDK_Refresh(nullptr); }},
    {"ROZediv_SDK_GetPlayRecordStamp", [] { return ROZediv_SDK_GetPlayRecordStamp(nullptr, nullptr); }},
    {"ROZediv_SDK_VoiceListening", [] { return ROZediv_SDK_VoiceListening(nullptr, 0, 0); }},
    {"ROZediv_SDK_SetListeningVolumn", [] { return ROZediv_SDK_SetListeningVolumn(nullptr, 0); }},
    {"ROZediv_SDK_SetPlayLoacalProgress", [] { return ROZediv_SDK_SetPlayLoacalProgress(nullptr, nullptr); }},
    {"ROZediv_SDK_PlayLocalRecord", [] { return ROZediv_SDK_PlayLocalRecord(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_PlayLocalRecordCtrl", [] { return ROZediv_SDK_PlayLocalRecordCtrl(nullptr, 0, 0, 0); }},
    {"ROZediv_SDK_GetPlayLocalRecordStamp", [] { return ROZediv_SDK_GetPlayLocalRecordStamp(nullptr, nullptr); }},
    {"ROZediv_SDK_StartDownloadLocalRecord", [] { return ROZediv_SDK_StartDownloadLocalRecord(nullptr, nullptr, 0, 0, nullptr); }},
    {"ROZediv_SDK_StopDownloadLocalRecord", [] { return ROZediv_SDK_StopDownloadLocalRecord(0); }},
    {"ROZediv_SDK_GetDownloadLocalRecordTimeStamp", [] { return ROZediv_SDK_GetDownloadLocalRecordTimeStamp(0, nullptr); }},
    {"ROZediv_SDK_GetDownloadLocalRecordPos", [] { return ROZediv_SDK_GetDownloadLocalRecordPos(0, nullptr); }},
    {"ROZediv_SDK_DeleteLocalRecordFileRecord", [] { return ROZediv_SDK_DeleteLocalRecordFileRecord(nullptr); }},
    {"ROZediv_SDK_StartDownload", [] { return ROZediv_SDK_StartDownload(DownloadRecord{}, nullptr, nullptr); }},
    {"ROZediv_SDK_StopDownload", [] { return ROZediv_SDK_StopDownload(0, nullptr); }},
    {"ROZediv_SDK_GetRecordDownloadTimeStamp", [] { return ROZediv_SDK_GetRecordDownloadTimeStamp(0, nullptr); }},
    {"ROZediv_SDK_GetRecordDownloadSpeed", [] { return ROZediv_SDK_GetRecordDownloadSpeed(0, nullptr); }},
    {"ROZediv_SDK_SetRecordDownloadTimesSpeed", [] { return ROZediv_SDK_SetRecordDownloadTimesSpeed(0, 0); }},
    {"ROZediv_SDK_StartRecordSlice", [] { return ROZediv_SDK_StartRecordSlice(nullptr, nullptr); }},
    {"ROZediv_SDK_StopRecordSlice", [] { return ROZediv_SDK_StopRecordSlice(); }},
    {"ROZediv_SDK_GetSliceImgByPage", [] { return ROZediv_SDK_GetSliceImgByPage(0, 0, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_RecordSliceSetPoint", [] { return ROZediv_SDK_RecordSliceSetPoint(0); }},
    {"ROZediv_SDK_InitInstantReplay", [] { return ROZediv_SDK_InitInstantReplay(nullptr, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_UnInitInstantReplay", [] { return ROZediv_SDK_UnInitInstantReplay(nullptr); }},
    {"ROZediv_SDK_InstantReplayOperator", [] { return ROZediv_SDK_InstantReplayOperator(nullptr, 0, 0, 0, nullptr, 0); }},
    {"ROZediv_SDK_StartLocalRecord", [] { return ROZediv_SDK_StartLocalRecord(nullptr, 0, 0, 0, 0, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_StopLocalRecord", [] { return ROZediv_SDK_StopLocalRecord(nullptr); }},
    {"ROZediv_SDK_OpenRecordStream", [] { return ROZediv_SDK_OpenRecordStream(nullptr, nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_RecordStreamCtrl", [] { return ROZediv_SDK_RecordStreamCtrl(0, 0, 0, 0); }},
    {"ROZediv_SDK_GetRecordStreamStamp", [] { return ROZediv_SDK_GetRecordStreamStamp(0, nullptr); }},
    {"ROZediv_SDK_ConvertStart", [] { return ROZediv_SDK_ConvertStart(nullptr, nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_ConvertStop", [] { return ROZediv_SDK_ConvertStop(0); }},
    {"ROZediv_SDK_Clarifix", [] { return ROZediv_SDK_Clarifix(nullptr, nullptr, 0, 0, 0, 0, 0); }},
    {"ROZediv_SDK_Clarifix_Ex", [] { return ROZediv_SDK_Clarifix_Ex(nullptr, nullptr, 0, 0, 0, 0, JYR_IET_PARAM{}); }},
    {"ROZediv_SDK_SetARLableCallBack", [] { return ROZediv_SDK_SetARLableCallBack(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_SetARParamCallBack", [] { return ROZediv_SDK_SetARParamCallBack(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_GetFreeARLabelID", [] { return ROZediv_SDK_GetFreeARLabelID(nullptr, nullptr); }},
    {"ROZediv_SDK_ARXYConversion", [] { return ROZediv_SDK_ARXYConversion(nullptr, 0, 0, nullptr, nullptr); }},
    {"ROZediv_SDK_AREnabel", [] { return ROZediv_SDK_AREnabel(nullptr, 0); }},
    {"ROZediv_SDK_QueryARLabelInfoEx", [] { return ROZediv_SDK_QueryARLabelInfoEx(nullptr, nullptr, nullptr); }},
    {"ROZediv_SDK_StartVoiceTalkByDev", [] { return ROZediv_SDK_StartVoiceTalkByDev(nullptr, nullptr, 0, nullptr, nullptr, 0); }},
    {"ROZediv_SDK_StopVoiceTalk", [] { return ROZediv_SDK_StopVoiceTalk(0); }},
    {"ROZediv_SDK_SSStartVoiceTalk", [] { return ROZediv_SDK_SSStartVoiceTalk(0, nullptr, nullptr); }},
    {"ROZediv_SDK_SSStopTalk", [] { return ROZediv_SDK_SSStopTalk(0); }},
    {"ROZediv_SDK_SSSendVoiceData", [] { return ROZediv_SDK_SSSendVoiceData(0, nullptr, 0); }},    };
    // The catalogue's 170 names less six give 164. The six without a row are Init and UnInit,
    // which drive the state, GetSDKVersion, which has its own test and codes, and the three old
    // matrix entries ReqStreamToMatrix, AddMatrixScenario and GetMatrixScenario, which answer -1.
    // A new export that follows the common rule needs a row here and a higher count in both tests.
    ASSERT_EQ(calls.size(), 164u);
    // Round 0 meets the SDK before this test has initialised it, and round 1 meets it after a
    // complete cycle. A flag that UnInit failed to reset would pass the first round and fail the
    // second. With 164 rows this makes 328 checked calls.
    for (int round = 0; round < 2; ++round) {
        // A wrong code is recorded and the loop goes on, so one run names all the entries that
        // skip the check. The name is printed because the lambda alone says nothing about which
        // function failed.
        for (const auto& [name, call] : calls) EXPECT_EQ(call(), 10001) << name;
        // After an Init/UnInit cycle the frame refuses again.
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        // Stops the test if UnInit fails, as the next round would then run against an SDK in an
        // unknown state. The cycle also runs after round 1, where no calls follow it. That shows
        // Init succeeding a second time after UnInit, and it leaves the SDK uninitialised for the
        // next test in the same process.
        ASSERT_EQ(ROZediv_SDK_UnInit(), 0);
    }
}

// The three matrix entries without the _V4 suffix take no arguments and answer -1 whatever the
// SDK's state, rather than the 10001 the other entries give before Init. ReqStreamToMatrix is
// called on both sides of Init, AddMatrixScenario before it and GetMatrixScenario after it. Their
// names stay in the catalogue, so they must remain exported.
TEST(Abi, OldMatrixEntriesAlwaysMinusOne) {
    // Before Init a function using the common check would give 10001, so -1 here shows that this
    // entry does not go through it.
    EXPECT_EQ(ROZediv_SDK_ReqStreamToMatrix(), -1);
    EXPECT_EQ(ROZediv_SDK_AddMatrixScenario(), -1);
    // The remaining checks are about the initialised state and would prove nothing without it, so
    // a failing Init ends the test. Nothing needs undoing in that case.
    ASSERT_EQ(ROZediv_SDK_Init(), 0);
    EXPECT_EQ(ROZediv_SDK_GetMatrixScenario(), -1);
    // The same call as before Init must give the same answer now, which is the direct evidence
    // that the state makes no difference.
    EXPECT_EQ(ROZediv_SDK_ReqStreamToMatrix(), -1);
    // Balances the Init above. The checks in between record failures without returning, so this
    // line is reached even when they fail. Leaving it out would let a later test that expects
    // 10001 start with an initialised SDK, for instance when gtest shuffles or repeats the tests.
    ROZediv_SDK_UnInit();
}

// The size argument works in both directions: it brings in the room in the buffer, and on a
// refusal for lack of room it returns the room needed. The version text has 11 characters and its
// terminator makes 12, so a host can ask with size 0, allocate what comes back and call again. The
// test does no Init of its own, so the version query has to work without one.
TEST(Abi, VersionNeedsRoomForItsTerminator) {
    struct Case {
        // Room offered to the call, in bytes, counting the place for the terminator.
        int size;
        int result;
        // What the size variable must hold afterwards: 12 when the room was too small, and the
        // value passed in when it was enough.
        int sizeAfter;
    };
    // The rows close in on the boundary. Size 0 is a pure size query, 10 is shorter than the text,
    // 11 holds the text without its terminator and must still be refused, and 12 fits exactly. At
    // 64 the size stays 64, so success does not shrink it to the length used. A version text of
    // another length changes the 10, 11 and 12 here.
    const Case cases[] = {{0, 10037, 12}, {10, 10037, 12}, {11, 10037, 12}, {12, 0, 12}, {64, 0, 64}};
    for (const Case& c : cases) {
        // As large as the biggest size in the table, because the call is told it may write that
        // many bytes. A row with a larger size needs a larger array.
        char buf[64];
        // Filling with a letter that the version text does not contain makes writes visible. It
        // also leaves no zero byte in the array, so the string comparison below can succeed only
        // if the call wrote the terminator itself. Refilling on each pass keeps one row's text
        // from reaching the next.
        memset(buf, 'x', sizeof buf);
        // The call writes through the pointer it is given, so it gets a copy. The table row is
        // const and is needed afterwards for the comparison and the message.
        int size = c.size;
        // The offered size is added to the message because the same line runs for each row and the
        // line number alone would not tell them apart.
        EXPECT_EQ(ROZediv_SDK_GetSDKVersion(buf, &size), c.result) << c.size;
        EXPECT_EQ(size, c.sizeAfter) << c.size;
        if (c.result == 0) {
            // Compares characters up to the terminator, so a missing terminator or a cut text
            // fails. At size 12 the text fills bytes 0 to 10 and the terminator takes byte 11.
            EXPECT_STREQ(buf, "4.0.0.44420");
        } else {
            // A copy cut to fit would have put '4' in the first byte, so looking at that one byte
            // is enough to notice it.
            EXPECT_EQ(buf[0], 'x');  // nothing written into a short buffer
        }
    }
    // Exactly the room needed, so the missing buffer is the one thing left for the next call to
    // refuse.
    int size = 12;
    // A null buffer gives the same code as a buffer that is too small, even though the size is
    // sufficient.
    EXPECT_EQ(ROZediv_SDK_GetSDKVersion(nullptr, &size), 10037);
    // A missing size pointer has its own code, 10013. The buffer is null here as well, so this
    // also fixes the order: the size pointer is judged before the buffer, otherwise the answer
    // would be 10037.
    EXPECT_EQ(ROZediv_SDK_GetSDKVersion(nullptr, nullptr), 10013);
}

}  // namespace
