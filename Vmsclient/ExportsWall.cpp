// Exports of the TV-wall services, scenarios, screen split and splicing, wall pushes requests.
#include "PlatformExportFrame.h"

extern "C" {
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
}
