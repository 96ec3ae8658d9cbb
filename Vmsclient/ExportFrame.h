#pragma once
// Step 1 of every export's frame, and the callback stores of the push registrations.
#include "ClientSDK.h"
#include "ROZediv_SDK.h"
#include "VmsclientError.h"

#include <mutex>

#define VMS_CHECK_INIT()                                        \
    do {                                                        \
        if (!GetClientSDK()->IsInitialised()) return VMS_NOT_INITIALISED; \
    } while (0)

// Registrations of the push callbacks: process-wide, the last one wins. Pushes read them on
// Netweave's threads while the host may register again: function and user value change together.
template <typename Fn>
class NotifySlot {
public:
    struct Value {
        Fn callback = nullptr;
        void* user = nullptr;
    };
    NotifySlot& operator=(const Value& value) {
        std::lock_guard<std::mutex> g(m_lock);
        m_value = value;
        return *this;
    }
    Value Get() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_value;
    }

private:
    mutable std::mutex m_lock;
    Value m_value;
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
