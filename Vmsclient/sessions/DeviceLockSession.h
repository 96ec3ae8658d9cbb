#pragma once
// Exclusive control locks: take or release (790), ask who holds one (792), and the push that
// reports a lock taken or released (794).
#include "FamilyRequest.h"
#include "ROZediv_SDK.h"

class CBMSSessionStack;

// The caller's record filled by the lock-status request.
struct DeviceLockStatus {
    int32_t iLock;
    int32_t iUserMonolizeRight;
    int32_t iUserLevel;
    char szUserName[128];
    char szLockReason[256];
};

// Lent to the lock push callback.
struct DeviceLockInfo {
    int32_t iMonolizeType;
    int32_t iOperType;
    char szReason[256];
    char szUserName[128];
    int32_t iUserLevel;
};

typedef void (*DeviceLockStatusNotifyFn)(void* loginHandle, const NodeRecord* node, const DeviceLockInfo* info,
                                         void* user);

class CLockDevice : public CPlainReplySession {
public:
    CLockDevice() : CPlainReplySession("抢占锁定会话", CMD_LOCK_DEVICE + 1) {}
};

class CGetDeviceLockStatusSession : public ISession {
public:
    CGetDeviceLockStatusSession() { m_name = "获取设备锁定状态会话"; }
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    const DeviceLockStatus& Status() const { return m_status; }

private:
    DeviceLockStatus m_status{};
};

int RequestLockDevice(CBMSSessionStack* stack, const NodeRecord& node, const LockDeviceRecord& record);
int RequestDeviceLockStatus(CBMSSessionStack* stack, const NodeRecord& node, int operationType,
                            DeviceLockStatus** out);

// Push 794 of a login.
void HandleDeviceLockPush(CBMSSessionStack* stack, const char* pushText, DeviceLockStatusNotifyFn callback,
                          void* user);
void HandleDeviceLockPush(CBMSSessionStack* stack, const char* pushText);
