// Exports of the device information, parameters and arming requests.
#include "PlatformExportFrame.h"
#include "sessions/GetDeviceInfoSession.h"

extern "C" {
int ROZediv_SDK_GetDevicePara(void* loginHandle, NodeRecord node, const char* xml, int xmlLength,
                              char** out) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetDevicePara(ref.get(), node, xml, xmlLength, out);
}

int ROZediv_SDK_SetDevicePara(void* loginHandle, int deviceId, const char* xml, int xmlLength) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestSetDevicePara(ref.get(), deviceId, xml, xmlLength);
}

int ROZediv_SDK_GetDeviceType(void* loginHandle, NodeRecord node) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetDeviceType(ref.get(), node);
}

int ROZediv_SDK_GetDeviceInfo(void* loginHandle, NodeRecord node, DeviceInfo* out) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetDeviceInfo(ref.get(), node, out);
}

int ROZediv_SDK_GetDeviceExtInfo(void* loginHandle, NodeRecord node, int* encodeType) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetDeviceExtInfo(ref.get(), node, encodeType);
}

int ROZediv_SDK_DeploymentDefence(void* loginHandle, NodeRecord node, int commandType) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestDeploymentDefence(ref.get(), node, commandType);
}
}
