// Exports of the exclusive control locks requests.
#include "PlatformExportFrame.h"
#include "sessions/DeviceLockSession.h"

extern "C" {
int ROZediv_SDK_LockDevice(void* loginHandle, int platformId, int domainId, int deviceId, int channelId, int nodeType,
                           LockDeviceRecord record) {
    VMS_CHECK_INIT();
    CStackRef ref(loginHandle);
    if (!ref) return ref.Refusal();
    return RequestLockDevice(ref.get(), {platformId, domainId, deviceId, channelId, nodeType}, record);
}

int ROZediv_SDK_GetDeviceLockStatus(void* loginHandle, NodeRecord node, int operationType,
                                    struct DeviceLockStatus** out) {
    VMS_CHECK_INIT();
    CStackRef ref(loginHandle);
    if (!ref) return ref.Refusal();
    return RequestDeviceLockStatus(ref.get(), node, operationType, out);
}

int ROZediv_SDK_SetDeviceLockStatusNotify(DeviceLockStatusNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    GetPushCallbacks().deviceLock = {callback, user};
    return 0;
}
}
