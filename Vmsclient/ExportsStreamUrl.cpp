// Exports of the live stream URLs and capture log requests.
#include "PlatformExportFrame.h"

extern "C" {
int ROZediv_SDK_GetRealVideoURLByBMS(void* loginHandle, NodeRecord node, int streamType, char* url, int* urlLength) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_StreamCaptureNotifyToBMS(void* loginHandle, NodeRecord node, int captureResult) {
    VMS_PLATFORM_REQUEST(loginHandle);
}
}
