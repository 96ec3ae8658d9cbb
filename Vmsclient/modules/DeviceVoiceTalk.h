#pragma once
// Voice talk straight with a camera through a device plug-in's StartTalk / StopTalk. One talk at
// a time: a new start first closes the running one. Handles run 1 to 1001 and wrap.
#include "modules/DeviceSDK.h"

#include <mutex>

namespace VMSCLIENT {

class CDeviceTalkSlot {
public:
    static constexpr int kMaxHandle = 1001;

    // 0 with the handle written out; 10013 for an empty address or no out value; 10067 for a
    // device type without talk or without a plug-in; 1 when the plug-in does not open the talk.
    int Start(CDeviceSDKManager& manager, int* talkHandle, const char* address, int port, const char* user,
              const char* password, int deviceType);
    // Stops the talk of that handle: 0; 10013 when the handle is not the running talk; 1 when the
    // plug-in does not stop it (the talk stays listed for another try).
    int Stop(int talkHandle);
    // Shutdown: stops a running talk and forgets the plug-in table.
    void Reset();
    int CurrentHandle();

private:
    bool StopLocked();

    std::mutex m_lock;
    CDeviceSDK m_sdk;
    int m_counter = 0;
    int m_current = 0;  // handle of the running talk, 0 when none
};

CDeviceTalkSlot& GetDeviceTalkSlot();
// The stream type whose plug-in talks to the device type; 0 when there is none.
int TalkStreamTypeOf(int deviceType);

}  // namespace VMSCLIENT

// Bodies of ROZediv_SDK_StartVoiceTalkByDev and ROZediv_SDK_StopVoiceTalk.
int StartDeviceVoiceTalk(int* talkHandle, const char* address, int port, const char* user,
                         const char* password, int deviceType);
int StopDeviceVoiceTalk(int talkHandle);
