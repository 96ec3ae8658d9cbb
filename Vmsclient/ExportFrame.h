#pragma once
// Step 1 of every export's frame, and the callback stores of the push registrations.
#include "ClientSDK.h"
#include "ROZediv_SDK.h"
#include "VmsclientError.h"

#define VMS_CHECK_INIT()                                        \
    do {                                                        \
        if (!GetClientSDK()->IsInitialised()) return VMS_NOT_INITIALISED; \
    } while (0)

// Registrations of the push callbacks: process-wide, the last one wins.
template <typename Fn>
struct NotifySlot {
    Fn callback = nullptr;
    void* user = nullptr;
};

struct PushCallbacks {
    NotifySlot<NetEventNotifyCallback> netEvent;
    NotifySlot<SrvEventNotifyCallback> srvEvent;
    NotifySlot<SyncEventNotifyCallback> syncEvent;
    NotifySlot<DeviceStatusNotifyCallback> deviceStatus;
    NotifySlot<DeviceLockStatusNotifyCallback> deviceLock;
    NotifySlot<PTZCtrlNotifyCallback> ptzCtrl;
    NotifySlot<MatrixDataSynNotifyCallback> matrixData;
    NotifySlot<MatrixStatusSynNotifyCallback> matrixStatus;
    NotifySlot<AlarmEventNotifyCallback> alarmEvent;
    NotifySlot<TransparentAlarmNotifyCallback> transparentAlarm;
};
PushCallbacks& GetPushCallbacks();
