// Exports of the platform information, per-user data, administration and cascade requests.
#include "PlatformExportFrame.h"

extern "C" {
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
}
