// Exports of the device information, parameters and arming requests.
#include "PlatformExportFrame.h"

extern "C" {
int ROZediv_SDK_GetDevicePara(void* loginHandle, NodeRecord node, const char* xml, int xmlLength, char** out) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_SetDevicePara(void* loginHandle, int deviceId, const char* xml, int xmlLength) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetDeviceType(void* loginHandle, NodeRecord node) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetDeviceInfo(void* loginHandle, NodeRecord node, struct DeviceInfo* out) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetDeviceExtInfo(void* loginHandle, NodeRecord node, int* encodeType) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_DeploymentDefence(void* loginHandle, NodeRecord node, int commandType) {
    VMS_PLATFORM_REQUEST(loginHandle);
}
}
