// Exports of the alarm history, alarm reports, alarm pushes and AR labels requests.
#include "PlatformExportFrame.h"
#include "sessions/ARLabelSession.h"
#include "sessions/AlarmSession.h"

extern "C" {
int ROZediv_SDK_QueryAlarmInfoByNode(void* loginHandle, NodeRecord node, AlarmNodeQuery query,
                                     AlarmInfoQueryCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestQueryAlarmInfoByNode(ref.get(), node, query, callback, user);
}

int ROZediv_SDK_QueryAlarmInfoByKeyword(void* loginHandle, AlarmKeywordQuery query,
                                        AlarmInfoQueryCallback callback, void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestQueryAlarmInfoByKeyword(ref.get(), query, callback, user);
}

int ROZediv_SDK_ClientManualAlarm(void* loginHandle, NodeRecord node, const char* alarmTime,
                                  const char* description) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestClientManualAlarm(ref.get(), node, alarmTime, description);
}

int ROZediv_SDK_MobileClientAlarm(void* loginHandle, int platformId, int deviceId, int alarmType,
                                  const char* alarmTime, const char* description) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestMobileClientAlarm(ref.get(), platformId, deviceId, alarmType, alarmTime, description);
}

int ROZediv_SDK_IntelligentVideoServerAlarm(void* loginHandle, const char* xml) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestIntelligentVideoServerAlarm(ref.get(), xml);
}

int ROZediv_SDK_AlarmConfirm(void* loginHandle, int count, const int64_t* alarmIds, const int32_t* statuses) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestAlarmConfirm(ref.get(), count, alarmIds, statuses);
}

int ROZediv_SDK_SetAlarmEventNotify(AlarmEventNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    GetPushCallbacks().alarmEvent = {callback, user};
    return 0;
}

int ROZediv_SDK_SetTransparentAlarmNotify(TransparentAlarmNotifyCallback callback, void* user) {
    VMS_CHECK_INIT();
    GetPushCallbacks().transparentAlarm = {callback, user};
    return 0;
}

int ROZediv_SDK_OperARLabel(void* loginHandle, NodeRecord node, int operation, ARLabelInfo label) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestOperARLabel(ref.get(), node, operation, label);
}

int ROZediv_SDK_QueryARLabelInfo(void* loginHandle, NodeRecord node, ARLabelQueryCallback callback,
                                 void* user) {
    VMS_WITH_LOGIN(loginHandle);
    return RequestQueryARLabelInfo(ref.get(), node, callback, user);
}
}
