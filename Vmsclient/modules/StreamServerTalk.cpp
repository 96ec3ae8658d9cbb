/*
 * Runs a voice talk through entry points of the server library and plays the peer's sound through
 * a plug-in's audio output. Start opens the talk first, then the output, and sets m_running last;
 * the sound callback and SendVoiceData do nothing while that flag is false. Stop and Close clear
 * the flag, end the server talk and then close the output, in that order.
 */
#include "modules/StreamServerTalk.h"

#include "SdkLog.h"
#include "VmsclientError.h"

#include <cstring>

namespace VMSCLIENT {

namespace {}  // namespace

int StreamServerTalk::Start(const SSTalkRecord& caller, int server, int* talkHandle) {
    SSTalkRecord record = caller;
    TerminateTexts(record);
    m_running = false;
    SSTalkCodec codec{};

    if (!m_lib.serverModule || !m_lib.SSStartVoiceTalk) {
        WriteSdkLog(4, AcpText("请求语音对讲失败,错误码:") + std::to_string(VMS_NOT_INITIALISED));
        return VMS_NOT_INITIALISED;
    }
    int ret = MapServerError(m_lib.SSStartVoiceTalk(server, &m_talkHandle, &record, &codec,
                                                    &StreamServerTalk::TalkAudioCallback, this, ""));
    if (ret != 0) {
        WriteSdkLog(4, AcpText("请求语音对讲失败,错误码:") + std::to_string(ret));
        return ret;
    }
    // Used by the failures below, which come after the server has already started the talk.
    // Zeroing the handle leaves Close with nothing to end a second time.
    auto stopTalk = [this] {
        if (m_lib.SSStopTalk) m_lib.SSStopTalk(m_talkHandle);
        m_talkHandle = 0;
    };
    if (codec.codec == STREAM_AAC) {
        stopTalk();
        WriteSdkLog(4, AcpText("AAC编码音频,暂不支持:") + std::to_string(STREAM_AAC));
        return VMS_NO_PLUGIN;
    }
    m_sdk.table = m_plugins.FindByStreamType(STREAM_TALK_AUDIO);
    if (!m_sdk.table) {
        stopTalk();
        WriteSdkLog(4, AcpText("查找不到解码库:") + std::to_string(codec.codec));
        return VMS_NO_PLUGIN;
    }
    if (!m_sdk.AudioOpen(0, 1, 8000, 16, 16000)) {
        stopTalk();
        WriteSdkLog(4, AcpText("打开解码库的音频模块失败"));
        return 1;
    }
    // Set only once the output is open, so sound that arrives earlier is dropped in the callback
    // instead of being logged as a failed input.
    m_running = true;
    if (talkHandle) *talkHandle = m_talkHandle;
    return 0;
}

void StreamServerTalk::TalkAudioCallback(int, const char* data, int length, void* user) {
    auto* self = static_cast<StreamServerTalk*>(user);
    if (!self || !self->m_running) return;
    const DEVICE_SDK_INTERFACE* t = self->m_sdk.table;
    // Port -1 means no open output. The tests short-circuit, so AudioInputData is called only with
    // a table, a port and an entry present.
    if (!t || self->m_sdk.audioPort == -1 || !t->AudioInputData ||
        t->AudioInputData(self->m_sdk.audioPort, data, length) == -1)
        WriteSdkLog(4, AcpText("输入音频解码数据失败,长度:") + std::to_string(length));
}

int StreamServerTalk::SendVoiceData(int talkHandle, const char* data, int length) {
    if (talkHandle == 0 || !m_running) return 0;
    if (!m_lib.serverModule || !m_lib.SSSendVoiceData) return VMS_NOT_INITIALISED;
    return MapServerError(m_lib.SSSendVoiceData(talkHandle, data, length));
}

int StreamServerTalk::Stop(int talkHandle) {
    if (talkHandle == 0) return 0;
    std::lock_guard<std::mutex> g(m_stopLock);
    if (m_stopped) return m_stopResult;
    // Cleared before the server call, so sound still arriving meanwhile is dropped.
    m_running = false;
    const int ret = m_lib.serverModule && m_lib.SSStopTalk ? MapServerError(m_lib.SSStopTalk(talkHandle))
                                                           : VMS_NOT_INITIALISED;
    // The server has delivered its last sound: the output may go.
    if (m_sdk.table && m_sdk.audioPort != -1 && m_sdk.table->AudioClose)
        m_sdk.table->AudioClose(m_sdk.audioPort);
    m_sdk.audioPort = -1;
    m_stopped = true;
    // Kept for a second caller, which waits on m_stopLock and then returns this same result.
    m_stopResult = ret;
    return ret;
}

int StreamServerTalk::Close() {
    if (m_talkHandle != 0) {
        m_running = false;
        if (m_lib.serverModule && m_lib.SSStopTalk) m_lib.SSStopTalk(m_talkHandle);
        if (m_sdk.table && m_sdk.audioPort != -1 && m_sdk.table->AudioClose)
            m_sdk.table->AudioClose(m_sdk.audioPort);
        m_sdk.audioPort = -1;
        m_talkHandle = 0;
    }
    return 0;
}

}  // namespace VMSCLIENT
