// Exports of the device tree, device lists and status requests.
#include "PlatformExportFrame.h"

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
}
