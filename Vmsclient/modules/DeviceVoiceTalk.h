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
    // Stops the talk of that handle; always 0. Handle 0 does nothing; a handle that is not the
    // running talk, or a stop the plug-in refuses, is logged (a refused talk stays for another
    // try).
    int Stop(int talkHandle);
    // Shutdown: stops a running talk and forgets the plug-in table.
    void Reset();
    int CurrentHandle();

private:
    // A talk taken out of the slot: the plug-in is called without the lock.
    struct Talk {
        const DEVICE_SDK_INTERFACE* table = nullptr;
        int talkId = -1;
        int talkLogin = -1;
        int handle = 0;
    };
    static bool StopTalk(const Talk& talk);
    Talk TakeLocked();

    // Guards the fields below and nothing else: no plug-in call is made under it, so a camera that
    // is slow to answer a start holds up no stop.
    std::mutex m_lock;
    Talk m_talk;
    int m_counter = 0;
    int m_stopping = 0;  // handle of a talk whose stop is under way
};

CDeviceTalkSlot& GetDeviceTalkSlot();
// The stream type whose plug-in talks to the device type; 0 when there is none.
int TalkStreamTypeOf(int deviceType);

}  // namespace VMSCLIENT

// Bodies of ROZediv_SDK_StartVoiceTalkByDev and ROZediv_SDK_StopVoiceTalk.
int StartDeviceVoiceTalk(int* talkHandle, const char* address, int port, const char* user,
                         const char* password, int deviceType);
int StopDeviceVoiceTalk(int talkHandle);
