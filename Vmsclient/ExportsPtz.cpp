// Exports of the PTZ control, presets, cruises and keep-watch requests.
#include "PlatformExportFrame.h"

extern "C" {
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
}
