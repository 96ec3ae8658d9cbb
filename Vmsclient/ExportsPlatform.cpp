// Exports of the platform request families. Each runs the frame: the init check, then the
// login lookup; the request sessions of each family join here as they land, and until then a
// found login answers "not available" (10001).
#include "BMSSessionStackList.h"
#include "ExportFrame.h"

#define VMS_PLATFORM_REQUEST(handle)                 \
    do {                                             \
        VMS_CHECK_INIT();                            \
        CStackRef ref(handle);                       \
        if (!ref) return VMS_LOGIN_NOT_FOUND;        \
        return VMS_NOT_INITIALISED;                  \
    } while (0)

extern "C" {
int ROZediv_SDK_GetAllNodeDataInfo(void* loginHandle, int flag, AllNodeDataInfoCallback callback, void* user, int waitMs) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetDeviceList(void* loginHandle, int platformId, int domainId, int deviceId, int channelId, int nodeType, DeviceListCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetDevAndChnStatus(void* loginHandle, DevAndChnStatusCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetGB28181CodeList(void* loginHandle, GB28181CodeListCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_SetDeviceStatusNotify(DeviceStatusNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    GetPushCallbacks().deviceStatus = {callback, user};
    return 0;
}

int ROZediv_SDK_GetDevicePara(void* loginHandle, NodeRecord node, const char* xml, int xmlLength, char** out) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_SetDevicePara(void* loginHandle, int deviceId, const char* xml, int xmlLength) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetDeviceType(void* loginHandle, NodeRecord node) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetDeviceInfo(void* loginHandle, NodeRecord node, struct DeviceInfo* out) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetDeviceExtInfo(void* loginHandle, NodeRecord node, int* encodeType) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_DeploymentDefence(void* loginHandle, NodeRecord node, int commandType) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_LockDevice(void* loginHandle, int platformId, int domainId, int deviceId, int channelId, int nodeType, LockDeviceRecord record) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetDeviceLockStatus(void* loginHandle, NodeRecord node, int operationType, struct DeviceLockStatus** out) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_SetDeviceLockStatusNotify(DeviceLockStatusNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    GetPushCallbacks().deviceLock = {callback, user};
    return 0;
}

int ROZediv_SDK_PTZControl(void* loginHandle, NodeRecord node, int operationContent, int operationType, int extraParam, const char* name) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_SetPTZPreset(void* loginHandle, NodeRecord node, int operationType, int index, const char* name) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetPTZPreset(void* loginHandle, NodeRecord node, PTZPresetCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_SetDefaultPTZPreset(void* loginHandle, int presetIndex, NodeRecord node) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetCruise(void* loginHandle, NodeRecord node, CruiseInfoCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_CruiseCtrl(void* loginHandle, CruiseCtrlRecord record) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_PTZKeepWatch(void* loginHandle, NodeRecord node, int operationType, int* status) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_SetPTZCtrlNotify(PTZCtrlNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    // Both are needed; otherwise the earlier registration stays.
    if (callback && user) GetPushCallbacks().ptzCtrl = {callback, user};
    return 0;
}

int ROZediv_SDK_GetMatrixInfo(void* loginHandle, MatrixInfoCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_OperMatrix(void* loginHandle, int matrixId, int lock, const char* userName, int userLevel, OperMatrixCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_ReqStreamToMatrix_V4(void* loginHandle, int platformId, int domainId, int deviceId, int channelId, int channelType, MatrixStreamCtrlInfo* info) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetMatrixIDMap(void* loginHandle, MatrixIDMapCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetKeyBoardInfo(void* loginHandle, KeyBoardInfoCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_AddMatrixScenario_V4(void* loginHandle, int operation, MatrixScenarioInfo* scenario) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetMatrixScenario_V4(void* loginHandle, int scenarioId, MatrixScenarioCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_OperMatrixScenario(void* loginHandle, int vmsId, int scenarioId, int operation) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetScenarioState_V4(void* loginHandle, ScenarioStateCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetPollingInfo(void* loginHandle, PollingInfoCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_MatrixSwitchScreen_V4(void* loginHandle, const struct MatrixSplitScreenInfo* split) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_StartSplite_V4(void* loginHandle, const struct MatrixSpliceInfo* splice) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_StopSplite_V4(void* loginHandle, const struct MatrixSpliceInfo* splice) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_OpenSplite_V4(void* loginHandle) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_CloseSplite_V4(void* loginHandle) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetSplicerInfo_V4(void* loginHandle, SplicerInfoCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_SaveLastSplite_V4(void* loginHandle, const char* lastSplice) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_SetMatrixDataSynNotify(MatrixDataSynNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    if (!callback || !user) return VMS_BAD_ARGUMENT;
    GetPushCallbacks().matrixData = {callback, user};
    return 0;
}

int ROZediv_SDK_SetMatrixStatusSynNotify(MatrixStatusSynNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    if (!callback || !user) return VMS_BAD_ARGUMENT;
    GetPushCallbacks().matrixStatus = {callback, user};
    return 0;
}

int ROZediv_SDK_GetRealVideoURLByBMS(void* loginHandle, NodeRecord node, int streamType, char* url, int* urlLength) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_StreamCaptureNotifyToBMS(void* loginHandle, NodeRecord node, int captureResult) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_RecordFileQuery(void* loginHandle, NodeRecord node, RecordFileQueryParam query, RecordFileQueryCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_RecordTimeQuery(void* loginHandle, NodeRecord node, RecordTimeQueryParam query, RecordTimeQueryCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetRecordURLByBMS(void* loginHandle, NodeRecord node, RecordURLParam param, char* url, int* urlLength) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_StartVODSRecord(void* loginHandle, NodeRecord node, int maxRecordTime, VODSRecordResultCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_StopVODSRecord(void* loginHandle, NodeRecord node, int taskId) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_StartDevManualRecord(void* loginHandle, NodeRecord node, int maxRecordTime) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_StopDevManualRecord(void* loginHandle, NodeRecord node) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_VODSRecordLock(void* loginHandle, NodeRecord node, RecordLockParam param) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_RecordMonthRetrieval(void* loginHandle, RecordMonthParam param, RecordMonthCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_QueryAlarmInfoByNode(void* loginHandle, NodeRecord node, AlarmNodeQuery query, AlarmInfoQueryCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_QueryAlarmInfoByKeyword(void* loginHandle, AlarmKeywordQuery query, AlarmInfoQueryCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_ClientManualAlarm(void* loginHandle, NodeRecord node, const char* alarmTime, const char* description) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_MobileClientAlarm(void* loginHandle, int platformId, int deviceId, int alarmType, const char* alarmTime, const char* description) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_IntelligentVideoServerAlarm(void* loginHandle, const char* xml) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_AlarmConfirm(void* loginHandle, int count, const int64_t* alarmIds, const int32_t* statuses) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_SetAlarmEventNotify(AlarmEventNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    GetPushCallbacks().alarmEvent = {callback, user};
    return 0;
}

int ROZediv_SDK_SetTransparentAlarmNotify(TransparentAlarmNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    GetPushCallbacks().transparentAlarm = {callback, user};
    return 0;
}

int ROZediv_SDK_OperARLabel(void* loginHandle, NodeRecord node, int operation, ARLabelInfo label) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_QueryARLabelInfo(void* loginHandle, NodeRecord node, ARLabelQueryCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetPlatVersion(void* loginHandle, char* buffer, unsigned int* size) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetPlatformID(void* loginHandle, int* platformId) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_QuerySysInfo(void* loginHandle, int requestType, SysInfoCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_JournalQuery(void* loginHandle, const char* czFuncName, const char* czArgs, int iRowStart, int iPageRows, JournalQueryCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetUserRightInfo(void* loginHandle, int ignored1, const char* szOut, int ignored2, JsonTextCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_SaveLastPlayInfo(void* loginHandle, const NodeRecord* const* nodes, const int* windowIds, int count) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetLastPlayInfo(void* loginHandle, LastPlayInfoCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_SaveLogicGroupInfo(void* loginHandle, const char* text, int length) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetLogicGroupInfo(void* loginHandle, LogicGroupInfoCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_SaveGroupCircleInfo(void* loginHandle, const char* groupInfo, int groupInfoLength, const char* schemaInfo, int schemaInfoLength) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetGroupCircleInfo(void* loginHandle, GroupCircleInfoCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetLayoutInfo(void* loginHandle, JsonTextCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_OperLayOut(void* loginHandle, LayoutOperInfo layout) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_PollingOper(void* loginHandle, const char* json) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetHotSpot(void* loginHandle, HotSpotQueryInfo query, JsonTextCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_ControlDevice(void* loginHandle, NodeRecord node, int iOperType, int iEnable) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_ConfirmDataUpdate(void* loginHandle) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_UpdateNoticeToBMS(void* loginHandle, const char* platformId) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_SendJsonMsgToBms(void* loginHandle, int commandId, const char* json) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_ForceUserOffline(void* loginHandle, const char* userName, const void* reserved) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetUserOnlineStatusInfo(void* loginHandle, UserOnlineStatusCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetCascadeDownBMSInfo(void* loginHandle, JsonTextCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_ConnectDownBMSInfo(void* loginHandle, const char* szDownBMSInfo, int ignored, JsonTextCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetDiskInfo(void* loginHandle, DiskInfoCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetDiskRuningInfo(void* loginHandle, DiskRunningInfoCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetSlaverRuningInfo(void* loginHandle, SlaverInfoCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_IncrementUpdateNotify(void* loginHandle, const char* json) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_NotifyCascadeDataChange(void* loginHandle, const char* platformIds) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_LowDataSyncNoticeToBms(void* loginHandle, const char* platformIds) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

}  // extern "C"
