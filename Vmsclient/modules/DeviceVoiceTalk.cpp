#include "modules/DeviceVoiceTalk.h"

#include "SdkLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"

namespace VMSCLIENT {

namespace {
constexpr int kNoPlugin = 10067;
}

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
        return kNoPlugin;
    }
    const DEVICE_SDK_INTERFACE* table = manager.FindByStreamType(streamType);
    if (!table) {
        WriteSdkLog(4, AcpText("未能查找到解码库，设备类型:") + std::to_string(deviceType));
        return kNoPlugin;
    }
    std::lock_guard<std::mutex> g(m_lock);
    // A running talk is closed first, never overwritten.
    if (m_current != 0 && !StopLocked()) WriteSdkLog(4, AcpText("停止语音对讲失败"));
    m_current = 0;
    m_sdk.table = table;
    m_sdk.talkId = -1;
    m_sdk.talkLogin = -1;
    if (!m_sdk.StartTalk(address, port, user, password)) {
        WriteSdkLog(4, AcpText("打开语音对讲失败"));
        return 1;
    }
    m_counter = m_counter < kMaxHandle ? m_counter + 1 : 1;
    m_current = m_counter;
    *talkHandle = m_current;
    return 0;
}

bool CDeviceTalkSlot::StopLocked() {
    if (m_sdk.talkId == -1 || m_sdk.talkLogin == -1 || !m_sdk.table || !m_sdk.table->StopTalk) return false;
    if (!m_sdk.table->StopTalk(m_sdk.talkId, m_sdk.talkLogin)) return false;
    m_sdk.talkId = -1;
    m_sdk.talkLogin = -1;
    m_current = 0;
    return true;
}

int CDeviceTalkSlot::Stop(int talkHandle) {
    std::lock_guard<std::mutex> g(m_lock);
    if (talkHandle == 0 || talkHandle != m_current) {
        WriteSdkLog(4, AcpText("停止语音对讲失败"));
        return VMS_BAD_ARGUMENT;
    }
    if (!StopLocked()) {
        WriteSdkLog(4, AcpText("停止语音对讲失败"));
        return 1;
    }
    return 0;
}

void CDeviceTalkSlot::Reset() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_current != 0 && !StopLocked()) WriteSdkLog(4, AcpText("停止语音对讲失败"));
    m_current = 0;
    m_sdk = CDeviceSDK();
}

int CDeviceTalkSlot::CurrentHandle() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_current;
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
