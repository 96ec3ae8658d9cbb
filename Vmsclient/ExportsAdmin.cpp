// Exports of the platform information, per-user data, administration and cascade requests.
#include "PlatformExportFrame.h"
#include "sessions/AdminSession.h"
#include "sessions/PlatformInfoSession.h"
#include "sessions/UserDataSession.h"

extern "C" {
int ROZediv_SDK_GetPlatVersion(void* loginHandle, char* buffer, unsigned int* size) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetPlatVersion(ref.get(), buffer, size);
}

int ROZediv_SDK_GetPlatformID(void* loginHandle, int* platformId) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetPlatformID(ref.get(), platformId);
}

int ROZediv_SDK_QuerySysInfo(void* loginHandle, int requestType, SysInfoCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestQuerySysInfo(ref.get(), requestType, callback, user);
}

int ROZediv_SDK_JournalQuery(void* loginHandle, const char* czFuncName, const char* czArgs, int iRowStart,
                             int iPageRows, JournalQueryCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestJournalQuery(ref.get(), czFuncName, czArgs, iRowStart, iPageRows, callback, user);
}

int ROZediv_SDK_GetUserRightInfo(void* loginHandle, int ignored1, const char* szOut, int ignored2,
                                 JsonTextCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetUserRightInfo(ref.get(), szOut, callback, user);
}

int ROZediv_SDK_SaveLastPlayInfo(void* loginHandle, const NodeRecord* const* nodes, const int* windowIds,
                                 int count) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestSaveLastPlayInfo(ref.get(), nodes, windowIds, count);
}

int ROZediv_SDK_GetLastPlayInfo(void* loginHandle, LastPlayInfoCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetLastPlayInfo(ref.get(), callback, user);
}

int ROZediv_SDK_SaveLogicGroupInfo(void* loginHandle, const char* text, int length) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestSaveLogicGroupInfo(ref.get(), text, length);
}

int ROZediv_SDK_GetLogicGroupInfo(void* loginHandle, LogicGroupInfoCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetLogicGroupInfo(ref.get(), callback, user);
}

int ROZediv_SDK_SaveGroupCircleInfo(void* loginHandle, const char* groupInfo, int groupInfoLength,
                                    const char* schemaInfo, int schemaInfoLength) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestSaveGroupCircleInfo(ref.get(), groupInfo, groupInfoLength, schemaInfo, schemaInfoLength);
}

int ROZediv_SDK_GetGroupCircleInfo(void* loginHandle, GroupCircleInfoCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetGroupCircleInfo(ref.get(), callback, user);
}

int ROZediv_SDK_GetLayoutInfo(void* loginHandle, JsonTextCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetLayoutInfo(ref.get(), callback, user);
}

int ROZediv_SDK_OperLayOut(void* loginHandle, LayoutOperInfo layout) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestOperLayOut(ref.get(), layout);
}

int ROZediv_SDK_PollingOper(void* loginHandle, const char* json) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestPollingOper(ref.get(), json);
}

int ROZediv_SDK_GetHotSpot(void* loginHandle, HotSpotQueryInfo query, JsonTextCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetHotSpot(ref.get(), query, callback, user);
}

int ROZediv_SDK_ControlDevice(void* loginHandle, NodeRecord node, int iOperType, int iEnable) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestControlDevice(ref.get(), node, iOperType, iEnable);
}

int ROZediv_SDK_ConfirmDataUpdate(void* loginHandle) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestConfirmDataUpdate(ref.get());
}

int ROZediv_SDK_UpdateNoticeToBMS(void* loginHandle, const char* platformId) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestUpdateNoticeToBMS(ref.get(), platformId);
}

int ROZediv_SDK_SendJsonMsgToBms(void* loginHandle, int commandId, const char* json) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestSendJsonMsgToBms(ref.get(), commandId, json);
}

int ROZediv_SDK_ForceUserOffline(void* loginHandle, const char* userName, const void* reserved) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestForceUserOffline(ref.get(), userName, reserved);
}

int ROZediv_SDK_GetUserOnlineStatusInfo(void* loginHandle, UserOnlineStatusCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetUserOnlineStatusInfo(ref.get(), callback, user);
}

int ROZediv_SDK_GetCascadeDownBMSInfo(void* loginHandle, JsonTextCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetCascadeDownBMSInfo(ref.get(), callback, user);
}

int ROZediv_SDK_ConnectDownBMSInfo(void* loginHandle, const char* szDownBMSInfo, int ignored,
                                   JsonTextCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestConnectDownBMSInfo(ref.get(), szDownBMSInfo, callback, user);
}

int ROZediv_SDK_GetDiskInfo(void* loginHandle, DiskInfoCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestStorageInfo(ref.get(), StorageView::Disks, CallbackAs<void (*)()>(callback), user);
}

int ROZediv_SDK_GetDiskRuningInfo(void* loginHandle, DiskRunningInfoCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestStorageInfo(ref.get(), StorageView::DisksRunning, CallbackAs<void (*)()>(callback), user);
}

int ROZediv_SDK_GetSlaverRuningInfo(void* loginHandle, SlaverInfoCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestStorageInfo(ref.get(), StorageView::Slaves, CallbackAs<void (*)()>(callback), user);
}

int ROZediv_SDK_IncrementUpdateNotify(void* loginHandle, const char* json) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestIncrementUpdateNotify(ref.get(), json);
}

int ROZediv_SDK_NotifyCascadeDataChange(void* loginHandle, const char* platformIds) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestNotifyCascadeDataChange(ref.get(), platformIds);
}

int ROZediv_SDK_LowDataSyncNoticeToBms(void* loginHandle, const char* platformIds) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestLowDataSyncNoticeToBms(ref.get(), platformIds);
}
}
