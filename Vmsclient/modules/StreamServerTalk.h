#pragma once
// Voice talk through the stream server: the talk runs in the server library, the peer's voice is
// played through the audio entries of the plug-in that serves stream type 4107.
#include "modules/DeviceSDK.h"
#include "modules/ServerLibrary.h"

#include <atomic>
#include <mutex>

namespace VMSCLIENT {

class StreamServerTalk {
public:
    StreamServerTalk(ServerLibrary& lib, CDeviceSDKManager& plugins) : m_lib(lib), m_plugins(plugins) {}
    virtual ~StreamServerTalk() = default;
    StreamServerTalk(const StreamServerTalk&) = delete;
    StreamServerTalk& operator=(const StreamServerTalk&) = delete;

    // 0 with the talk handle written out; 10001 without the library, the mapped server code,
    // 10067 for AAC sound or no audio plug-in, 1 when the audio output does not open.
    int Start(const SSTalkRecord& record, int server, int* talkHandle);
    // 0 without sending for handle 0 or a talk that is not running; else the mapped result.
    int SendVoiceData(int talkHandle, const char* data, int length);
    // The mapped result of SSStopTalk (10001 without it); the audio output is closed. The talk stops
    // once: a stop beside another one (a host's and the SDK end's) waits for it and answers as it did.
    int Stop(int talkHandle);
    // Clean-up after a failed start; 0.
    int Close();

    int TalkHandle() const { return m_talkHandle; }
    bool Running() const { return m_running; }
    static void TalkAudioCallback(int talk, const char* data, int length, void* user);

private:
    ServerLibrary& m_lib;
    CDeviceSDKManager& m_plugins;
    int m_talkHandle = 0;
    CDeviceSDK m_sdk;
    std::atomic<bool> m_running{false};
    std::mutex m_stopLock;
    bool m_stopped = false;  // under m_stopLock
    int m_stopResult = 0;    // under m_stopLock
};

}  // namespace VMSCLIENT
