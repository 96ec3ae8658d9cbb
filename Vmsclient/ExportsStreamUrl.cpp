// Exports of the live stream URLs and capture log requests.
#include "PlatformExportFrame.h"
#include "SdkLog.h"
#include "sessions/StreamURLSession.h"

namespace {
bool ChannelIdsPositive(const NodeRecord& node) {
    return node.iPlatformID > 0 && node.iDeviceID > 0 && node.iChannelID > 0;
}
}  // namespace

extern "C" {
int ROZediv_SDK_GetRealVideoURLByBMS(void* loginHandle, NodeRecord node, int streamType, char* url, int* urlLength) {
    VMS_CHECK_INIT();
    if (!ChannelIdsPositive(node)) return VMS_BAD_ARGUMENT;
    // A null buffer or length would be written through after the reply.
    if (!url || !urlLength) {
        WriteSdkLog(4, "ROZediv_SDK_GetRealVideoURLByBMS: null url buffer or length");
        return VMS_BAD_ARGUMENT;
    }
    CStackRef ref(loginHandle);
    if (!ref) return ref.Refusal();
    return RequestRealVideoURL(ref.get(), node, streamType, url, urlLength);
}

int ROZediv_SDK_StreamCaptureNotifyToBMS(void* loginHandle, NodeRecord node, int captureResult) {
    VMS_CHECK_INIT();
    if (!ChannelIdsPositive(node)) return VMS_BAD_ARGUMENT;
    CStackRef ref(loginHandle);
    if (!ref) return ref.Refusal();
    return RequestSaveCaptureLog(ref.get(), node, captureResult);
}
}
