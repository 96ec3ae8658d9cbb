// Exports of the recording queries, playback URLs and platform recording control requests.
#include "PlatformExportFrame.h"
#include "sessions/QueryRecordInfoSession.h"
#include "sessions/VODSRecordSession.h"

extern "C" {
int ROZediv_SDK_RecordFileQuery(void* loginHandle, NodeRecord node, RecordFileQueryParam query,
                                RecordFileQueryCallback callback, void* user) {
    VMS_CHECK_INIT();
    // Storage type 2 is this computer's own index: no login is needed.
    if (query.iStorageType == 2) return QueryLocalRecordFiles(node, query, callback, user);
    CStackRef ref(loginHandle);
    if (!ref) return ref.Refusal();
    return RequestRecordFileQuery(ref.get(), node, query, callback, user);
}

int ROZediv_SDK_RecordTimeQuery(void* loginHandle, NodeRecord node, RecordTimeQueryParam query,
                                RecordTimeQueryCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestRecordTimeQuery(ref.get(), node, query, callback, user);
}

int ROZediv_SDK_GetRecordURLByBMS(void* loginHandle, NodeRecord node, RecordURLParam param, char* url,
                                  int* urlLength) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestGetRecordURL(ref.get(), node, param, url, urlLength);
}

int ROZediv_SDK_StartVODSRecord(void* loginHandle, NodeRecord node, int maxRecordTime,
                                VODSRecordResultCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestStartVODSRecord(ref.get(), node, maxRecordTime, callback, user);
}

int ROZediv_SDK_StopVODSRecord(void* loginHandle, NodeRecord node, int taskId) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestStopVODSRecord(ref.get(), node, taskId);
}

int ROZediv_SDK_StartDevManualRecord(void* loginHandle, NodeRecord node, int maxRecordTime) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestStartDevManualRecord(ref.get(), node, maxRecordTime);
}

int ROZediv_SDK_StopDevManualRecord(void* loginHandle, NodeRecord node) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestStopDevManualRecord(ref.get(), node);
}

int ROZediv_SDK_VODSRecordLock(void* loginHandle, NodeRecord node, RecordLockParam param) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestVODSRecordLock(ref.get(), node, param);
}

int ROZediv_SDK_RecordMonthRetrieval(void* loginHandle, RecordMonthParam param, RecordMonthCallback callback,
                                     void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestRecordMonthRetrieval(ref.get(), param, callback, user);
}
}
