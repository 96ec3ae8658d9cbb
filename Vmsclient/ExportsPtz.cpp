// Exports of the PTZ control, presets, cruises and keep-watch requests.
#include "PlatformExportFrame.h"
#include "sessions/PTZSession.h"

extern "C" {
int ROZediv_SDK_PTZControl(void* loginHandle, NodeRecord node, int operationContent, int operationType,
                           int extraParam, const char* name) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestPTZControl(ref.get(), node, operationContent, operationType, extraParam, name);
}

int ROZediv_SDK_SetPTZPreset(void* loginHandle, NodeRecord node, int operationType, int index, const char* name) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestSetPTZPreset(ref.get(), node, operationType, index, name);
}

int ROZediv_SDK_GetPTZPreset(void* loginHandle, NodeRecord node, PTZPresetCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetPTZPreset(ref.get(), node, callback, user);
}

int ROZediv_SDK_SetDefaultPTZPreset(void* loginHandle, int presetIndex, NodeRecord node) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestSetDefaultPTZPreset(ref.get(), presetIndex, node);
}

int ROZediv_SDK_GetCruise(void* loginHandle, NodeRecord node, CruiseInfoCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetCruise(ref.get(), node, callback, user);
}

int ROZediv_SDK_CruiseCtrl(void* loginHandle, CruiseCtrlRecord record) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestCruiseCtrl(ref.get(), record);
}

int ROZediv_SDK_PTZKeepWatch(void* loginHandle, NodeRecord node, int operationType, int* status) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestPTZKeepWatch(ref.get(), node, operationType, status);
}

int ROZediv_SDK_SetPTZCtrlNotify(PTZCtrlNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    // Both are needed; otherwise the earlier registration stays.
    if (callback && user) GetPushCallbacks().ptzCtrl = {callback, user};
    return 0;
}
}
