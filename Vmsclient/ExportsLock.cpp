// Exports of the exclusive control locks requests.
#include "PlatformExportFrame.h"

extern "C" {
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
}
