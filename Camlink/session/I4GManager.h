#pragma once
// What a dialled-in camera's session asks of the manager that made it. The manager hands itself
// over as this, so that the session never reaches the manager's own class.
#include "Camlink.h"

class CRefusalLog;

class I4GManager {
public:
    // The first slot in use whose session's id equals the first 32 characters of the id, or -1.
    virtual int FindByDeviceId(const char* id, int exceptSlot, bool tryOnly, bool liveOnly) = 0;
    // The device handle of the session in that slot.
    virtual int DeviceHandleOf(int slot) const = 0;
    virtual int RegisterTimeoutMs() const = 0;
    // The registration callback (NET_SetDeviceStatusCallBack).
    virtual void RegisterCallBack(DeviceRegisterCallBack* callback, void** user) = 0;
    // The refusals the sessions log once per burst.
    virtual CRefusalLog& ClosedUnregistered() = 0;
    virtual CRefusalLog& ClosedFlooding() = 0;
    virtual CRefusalLog& RefusedDuplicate() = 0;

protected:
    ~I4GManager() = default;
};
