// Exports of the recording queries, playback URLs and platform recording control requests.
#include "PlatformExportFrame.h"

extern "C" {
int ROZediv_SDK_RecordFileQuery(void* loginHandle, NodeRecord node, RecordFileQueryParam query, RecordFileQueryCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_RecordTimeQuery(void* loginHandle, NodeRecord node, RecordTimeQueryParam query, RecordTimeQueryCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_GetRecordURLByBMS(void* loginHandle, NodeRecord node, RecordURLParam param, char* url, int* urlLength) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_StartVODSRecord(void* loginHandle, NodeRecord node, int maxRecordTime, VODSRecordResultCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_StopVODSRecord(void* loginHandle, NodeRecord node, int taskId) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_StartDevManualRecord(void* loginHandle, NodeRecord node, int maxRecordTime) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_StopDevManualRecord(void* loginHandle, NodeRecord node) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_VODSRecordLock(void* loginHandle, NodeRecord node, RecordLockParam param) {
    VMS_PLATFORM_REQUEST(loginHandle);
}

int ROZediv_SDK_RecordMonthRetrieval(void* loginHandle, RecordMonthParam param, RecordMonthCallback callback, void* user) {
    VMS_PLATFORM_REQUEST(loginHandle);
}
}
