/*
 * Keeps one camera voice talk in a slot and drives it through a device plug-in's function table. A
 * start maps the device type to a stream type, finds the table, closes the talk in the slot, opens
 * the new one and publishes it under a fresh handle, which a stop must present. Talks are copied
 * in and out of the slot under m_lock, while the plug-in calls that end them run outside it.
 */
#include "modules/DeviceVoiceTalk.h"

#include "SdkLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"

namespace VMSCLIENT {

namespace {}

// Zero doubles as the answer for an unsupported type, so Start refuses it before it looks for a
// plug-in; 30001, for instance, gives STREAM_HIK_TALK.
int TalkStreamTypeOf(int deviceType) {
    switch (deviceType) {
        case 100001:
            return STREAM_DAHUA_TALK;
        case 150001:
            return STREAM_MAKER_CAMERA;
        case 30001:
            return STREAM_HIK_TALK;
        default:
            return 0;
    }
}

int CDeviceTalkSlot::Start(CDeviceSDKManager& manager, int* talkHandle, const char* address, int port,
                           const char* user, const char* password, int deviceType) {
    if (IsEmptyString(address) || !talkHandle) return VMS_BAD_ARGUMENT;
    const int streamType = TalkStreamTypeOf(deviceType);
    if (!streamType) {
        WriteSdkLog(4, AcpText("目前对讲只支持大华、海康、Qelvar设备"));
        return VMS_NO_PLUGIN;
    }
    const DEVICE_SDK_INTERFACE* table = manager.FindByStreamType(streamType);
    if (!table) {
        WriteSdkLog(4, AcpText("未能查找到解码库，设备类型:") + std::to_string(deviceType));
        return VMS_NO_PLUGIN;
    }
    // A running talk is closed first, never overwritten.
    Talk previous;
    {
        std::lock_guard<std::mutex> g(m_lock);
        previous = TakeLocked();
    }
    if (previous.handle != 0 && !StopTalk(previous)) WriteSdkLog(4, AcpText("停止语音对讲失败"));
    CDeviceSDK sdk;
    sdk.table = table;
    // The old talk is already out of the slot, so a failed open does not bring it back, and
    // *talkHandle stays unwritten.
    if (!sdk.StartTalk(address, port, user, password)) {
        WriteSdkLog(4, AcpText("打开语音对讲失败"));
        return 1;
    }
    Talk started{table, sdk.talkId, sdk.talkLogin, 0};
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Handle 0 marks an empty slot, so the counter wraps past it: 1000 gives 1001, and 1001
        // gives 1.
        m_counter = m_counter < kMaxHandle ? m_counter + 1 : 1;
        started.handle = m_counter;
        // A start that finished meanwhile is replaced: its talk is closed below.
        previous = TakeLocked();
        m_talk = started;
    }
    if (previous.handle != 0 && !StopTalk(previous)) WriteSdkLog(4, AcpText("停止语音对讲失败"));
    *talkHandle = started.handle;
    return 0;
}

// The caller must hold m_lock. Emptying the slot leaves the caller to stop the returned talk;
// handle 0 in it means there was none.
CDeviceTalkSlot::Talk CDeviceTalkSlot::TakeLocked() {
    Talk t = m_talk;
    m_talk = Talk();
    return t;
}

bool CDeviceTalkSlot::StopTalk(const Talk& talk) {
    // An id of -1 or a table without StopTalk counts as a refusal, with no plug-in call made.
    if (talk.talkId == -1 || talk.talkLogin == -1 || !talk.table || !talk.table->StopTalk) return false;
    return talk.table->StopTalk(talk.talkId, talk.talkLogin) != 0;
}

int CDeviceTalkSlot::Stop(int talkHandle) {
    if (talkHandle == 0) return 0;
    // Keeps handle 0 unless the block below claims the talk, which makes it the test for a wrong
    // handle or a stop already under way.
    Talk talk;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Only the handle's own talk is stopped, once.
        if (talkHandle == m_talk.handle && m_stopping != talkHandle) {
            talk = m_talk;
            m_stopping = talkHandle;
        }
    }
    if (talk.handle == 0) {
        WriteSdkLog(4, AcpText("停止语音对讲失败"));
        return 0;
    }
    const bool stopped = StopTalk(talk);
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The claim is dropped even after a refusal, or a later Stop could not pass the check
        // above. The handle is compared again because a Start may have put another talk in the
        // slot during the plug-in call.
        m_stopping = 0;
        // A refused stop keeps the talk for another try.
        if (stopped && m_talk.handle == talkHandle) m_talk = Talk();
    }
    if (!stopped) WriteSdkLog(4, AcpText("停止语音对讲失败"));
    return 0;
}

// Unlike Stop, this empties the slot even when the plug-in refuses, since the shutdown step
// unloads the plug-in tables right afterwards.
void CDeviceTalkSlot::Reset() {
    Talk talk;
    {
        std::lock_guard<std::mutex> g(m_lock);
        talk = TakeLocked();
    }
    if (talk.handle != 0 && !StopTalk(talk)) WriteSdkLog(4, AcpText("停止语音对讲失败"));
}

// Gives 0 for an empty slot; a talk being stopped by Stop still shows its handle until the plug-in
// agrees.
int CDeviceTalkSlot::CurrentHandle() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_talk.handle;
}

CDeviceTalkSlot& GetDeviceTalkSlot() {
    static CDeviceTalkSlot* slot = new CDeviceTalkSlot;
    return *slot;
}

}  // namespace VMSCLIENT

int StartDeviceVoiceTalk(int* talkHandle, const char* address, int port, const char* user,
                         const char* password, int deviceType) {
    return VMSCLIENT::GetDeviceTalkSlot().Start(*VMSCLIENT::GetDeviceSDKManager(), talkHandle, address, port,
                                                user, password, deviceType);
}

int StopDeviceVoiceTalk(int talkHandle) {
    return VMSCLIENT::GetDeviceTalkSlot().Stop(talkHandle);
}
