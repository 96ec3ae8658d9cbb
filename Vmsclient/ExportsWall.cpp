// Exports of the TV-wall services, scenarios, screen split and splicing, and the wall pushes.
#include "PlatformExportFrame.h"
#include "sessions/GetMatrixInfoSession.h"
#include "sessions/GetMatrixScenarioSession.h"
#include "sessions/SetMatrixDataSynNotifySession.h"
#include "sessions/SplitScreen.h"

extern "C" {
int ROZediv_SDK_GetMatrixInfo(void* loginHandle, MatrixInfoCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetMatrixInfo(ref.get(), callback, user);
}

int ROZediv_SDK_OperMatrix(void* loginHandle, int matrixId, int lock, const char* userName, int userLevel,
                           OperMatrixCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestOperMatrix(ref.get(), matrixId, lock, userName, userLevel, callback, user);
}

int ROZediv_SDK_ReqStreamToMatrix_V4(void* loginHandle, int platformId, int /*domainId*/, int deviceId,
                                     int channelId, int channelType, MatrixStreamCtrlInfo* info) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestReqStreamToMatrix(ref.get(), platformId, deviceId, channelId, channelType, info);
}

int ROZediv_SDK_GetMatrixIDMap(void* loginHandle, MatrixIDMapCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetMatrixIDMap(ref.get(), callback, user);
}

int ROZediv_SDK_GetKeyBoardInfo(void* loginHandle, KeyBoardInfoCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetKeyBoardInfo(ref.get(), callback, user);
}

int ROZediv_SDK_AddMatrixScenario_V4(void* loginHandle, int operation, MatrixScenarioInfo* scenario) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestAddMatrixScenario(ref.get(), operation, scenario);
}

int ROZediv_SDK_GetMatrixScenario_V4(void* loginHandle, int scenarioId, MatrixScenarioCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetMatrixScenario(ref.get(), scenarioId, callback, user);
}

int ROZediv_SDK_OperMatrixScenario(void* loginHandle, int vmsId, int scenarioId, int operation) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestOperMatrixScenario(ref.get(), vmsId, scenarioId, operation);
}

int ROZediv_SDK_GetScenarioState_V4(void* loginHandle, ScenarioStateCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetScenarioState(ref.get(), callback, user);
}

int ROZediv_SDK_GetPollingInfo(void* loginHandle, PollingInfoCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetPollingInfo(ref.get(), callback, user);
}

int ROZediv_SDK_MatrixSwitchScreen_V4(void* loginHandle, const struct MatrixSplitScreenInfo* split) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestMatrixSwitchScreen(ref.get(), split);
}

int ROZediv_SDK_StartSplite_V4(void* loginHandle, const struct MatrixSpliceInfo* splice) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestSplice(ref.get(), splice, true);
}

int ROZediv_SDK_StopSplite_V4(void* loginHandle, const struct MatrixSpliceInfo* splice) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestSplice(ref.get(), splice, false);
}

int ROZediv_SDK_OpenSplite_V4(void* loginHandle) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestSpliceMode(ref.get(), true);
}

int ROZediv_SDK_CloseSplite_V4(void* loginHandle) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestSpliceMode(ref.get(), false);
}

int ROZediv_SDK_GetSplicerInfo_V4(void* loginHandle, SplicerInfoCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetSplicerInfo(ref.get(), callback, user);
}

int ROZediv_SDK_SaveLastSplite_V4(void* loginHandle, const char* lastSplice) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestSaveLastSplite(ref.get(), lastSplice);
}

int ROZediv_SDK_SetMatrixDataSynNotify(MatrixDataSynNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    return RegisterMatrixDataSynNotify(callback, user);
}

int ROZediv_SDK_SetMatrixStatusSynNotify(MatrixStatusSynNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    return RegisterMatrixStatusSynNotify(callback, user);
}
}
