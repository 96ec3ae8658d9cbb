/*
 * Fans the buffers of one shared audio capture out to the stream-server talks in m_talks.
 * InitQaptureAudio must have found both library entries before StartTalk accepts a talk. StartTalk
 * reserves the device, starts the server talk, enters it in the table and, if no capture runs or
 * is opening, opens one. DealVoiceDataCallBack then reads the table for each buffer, and StopTalk
 * or UnInit takes entries out and closes the capture after the last. State changes under m_lock,
 * while slow calls work on values copied out of it.
 */
#include "ZVCaptureAudio/QCaptureAudioMgt.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "MonideskError.h"
#include "MonideskUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVWin32Base.h"
#include "MonideskBase/ClientTrace.h"
#include "ZVWin32CodePage.h"

namespace {

// Talks are numbered across the process; after 65535 the count starts again at 1.
uint16_t g_talkCounter = 0;

}  // namespace

CQCaptureAudioMgt::~CQCaptureAudioMgt() {
    UnInit();
    // The library stays loaded until the process ends, as the loader of a closed library should.
}

int CQCaptureAudioMgt::InitQaptureAudio() {
    return InitQaptureAudioFrom(WideToAnsi(GetModuleDir()));
}

int CQCaptureAudioMgt::InitQaptureAudioFrom(const std::string& folder) {
    CAutoRWMutex guard(&m_lock, 1);
    const std::string path = folder + "zvipc/libLumaplay.so";
    // A repeated call reuses the library already loaded, even when folder differs, so dlopen isn't
    // called again.
    void* library = m_hLibrary ? m_hLibrary : dlopen(path.c_str(), RTLD_NOW);
    if (!library) {
        CLIENT_TRACE(1, ZV_A("加载音频采集库lumaplay失败，路径[%s]"), path.c_str());
        return 1;
    }
    m_hLibrary = library;
    m_pCaptureOpen = reinterpret_cast<CaptureOpenProc>(dlsym(library, "X_AudioCaptureOpen"));
    if (!m_pCaptureOpen) {
        CLIENT_TRACE(1, ZV_A("加载音频采集库接口失败，AudioCaptureOpen"));
        return 1;
    }
    m_pCaptureClose = reinterpret_cast<CaptureCloseProc>(dlsym(library, "X_AudioCaptureClose"));
    if (!m_pCaptureClose) {
        // Clearing the open entry makes StartTalk refuse with -1, so no capture is opened that
        // could not be closed.
        m_pCaptureOpen = nullptr;
        CLIENT_TRACE(1, ZV_A("加载音频采集库接口失败，AudioCaptureClose"));
        return 1;
    }
    m_nTalkCount = 0;
    return 0;
}

STalkRecord CQCaptureAudioMgt::BuildTalkRecord(const char* deviceId, int parameter) {
    STalkRecord record;
    std::memset(&record, 0, sizeof record);
    record.parameter = parameter;
    record.one = 1;
    if (deviceId) {
        // At most 31 characters are copied, so the zeroed last byte still ends the string: a
        // 40-character id is cut to its first 31.
        const size_t n = strnlen(deviceId, sizeof record.deviceId - 1);
        std::memcpy(record.deviceId, deviceId, n);
    }
    return record;
}

// The caller holds the write lock, since the search reads m_talks and the handle must be entered
// before another call can pick it. With the counter at 65535 and handle 1 in use, the result is 2.
int CQCaptureAudioMgt::NextHandle() {
    // A handle still in use after a wrap is skipped; the table never holds 65535 talks.
    for (;;) {
        g_talkCounter = static_cast<uint16_t>(g_talkCounter == 65535 ? 1 : g_talkCounter + 1);
        if (!m_talks.count(g_talkCounter)) return g_talkCounter;
    }
}

int CQCaptureAudioMgt::StartTalk(int key, const char* deviceId, int parameter) {
    const std::string device = deviceId ? deviceId : "";
    CaptureOpenProc captureOpen;
    {
        CAutoRWMutex guard(&m_lock, 1);
        if (!m_pCaptureOpen || !m_hLibrary) return -1;
        // A device counts as busy from its reservation in m_starting until its talk leaves the
        // table. The check and the insert share one lock, so of two simultaneous calls for the
        // same device one gets -1.
        bool running = m_starting.count(device) > 0;
        for (const auto& talk : m_talks) running = running || talk.second.deviceId == device;
        if (running) {
            CLIENT_TRACE(1, ZV_A("该设备已经打开语音对讲,设备ID[%s]"), device.c_str());
            return -1;
        }
        m_starting.insert(device);
        captureOpen = m_pCaptureOpen;
    }
    const STalkRecord record = BuildTalkRecord(device.c_str(), parameter);
    int ssHandle = 0;
    CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
    const int rc =
        sdk->SDK_SSStartVoiceTalk(key, &ssHandle, reinterpret_cast<const StreamServerTalkInfo*>(&record));
    if (rc != 0) {
        CLIENT_TRACE(1, ZV_A("打开语音对讲,SDK_SSStartVoiceTalk失败,错误码[%d]"), rc);
        // The reservation has to go on failure too, or the device would be refused from then on.
        CAutoRWMutex guard(&m_lock, 1);
        m_starting.erase(device);
        return -1;
    }
    CLIENT_TRACE(1, ZV_A("打开语音对讲,SDK_SSStartVoiceTalk成功"));
    // In the table before the capture opens: its first buffers already reach this talk. The
    // first talk opens the capture, whose thread may deliver before the open returns.
    int handle;
    bool open;
    {
        CAutoRWMutex guard(&m_lock, 1);
        m_starting.erase(device);
        handle = NextHandle();
        m_talks[handle] = TalkEntry{ssHandle, device};
        ++m_nTalkCount;
        // One caller at a time becomes the opener. A talk that arrives while the capture is
        // opening returns its handle at once and relies on that opener.
        open = m_nCaptureId == -1 && !m_bCaptureOpening;
        if (open) m_bCaptureOpening = true;
    }
    if (!open) return handle;
    const X_AUDIO_FORMAT format{0, 1, 8000, 16, 16000};
    const int captureId = captureOpen(format, &CQCaptureAudioMgt::DealVoiceDataCallBack, this);
    if (captureId == -1)
        CLIENT_TRACE(1, ZV_A("打开音频采集失败"));
    else
        CLIENT_TRACE(1, ZV_A("打开音频采集成功"));
    int closing = -1;
    bool failed = false;
    {
        CAutoRWMutex guard(&m_lock, 1);
        m_bCaptureOpening = false;
        if (captureId == -1) {
            // If StopTalk or UnInit removed the entry during the open, erase gives 0: that call
            // already lowered the count and ended the server talk, so neither is done again here.
            failed = m_talks.erase(handle) > 0;
            if (failed) --m_nTalkCount;
        } else if (m_nTalkCount > 0) {
            m_nCaptureId = captureId;
        } else {
            // Example: the only talk is stopped during the open, the count goes from 1 to 0 and
            // DetachCapture yields -1 because the id isn't stored yet. The new capture is
            // therefore closed here.
            closing = captureId;  // every talk stopped while it opened
        }
    }
    CloseCapture(closing);
    if (captureId == -1) {
        if (failed) sdk->SDK_SSStopTalk(ssHandle);
        return -1;
    }
    return handle;
}

void CQCaptureAudioMgt::DealVoiceDataCallBack(const char* data, int length, void* user) {
    auto* self = static_cast<CQCaptureAudioMgt*>(user);
    if (!self) return;
    std::vector<int> handles;
    {
        // The server handles are copied under the read lock, so a slow send holds up neither
        // StartTalk nor StopTalk.
        CAutoRWMutex guard(&self->m_lock, 0);
        for (const auto& talk : self->m_talks) handles.push_back(talk.second.ssHandle);
    }
    for (const int ssHandle : handles) {
        int rc = VMS_LOGIN_NOT_FOUND;  // what an invalid talk or buffer is traced with
        if (ssHandle != 0 && data && length > 0) {
            rc = ROZediv_SDK_SSSendVoiceData(ssHandle, data, length);
            // A failed send is traced and the loop goes on, so one broken talk doesn't silence the
            // others.
            if (rc == 0) continue;
        }
        CLIENT_TRACE(1, ZV_A("发送音频数据失败,错误码[%d]"), rc);
    }
}

// Reading and clearing the id under one write lock gives it to a single caller, so the same
// capture isn't closed twice.
int CQCaptureAudioMgt::DetachCapture() {
    const int id = m_nCaptureId;
    m_nCaptureId = -1;
    return id;
}

void CQCaptureAudioMgt::CloseCapture(int id) {
    // Outside the lock: the capture's thread may be waiting for the read lock in the callback.
    if (id == -1 || !m_pCaptureClose) return;
    const DWORD start = GetTickCount();
    m_pCaptureClose(id);
    CLIENT_TRACE(1, ZV_A("关闭音频采集,耗时[%d]"), static_cast<int>(GetTickCount() - start));
}

void CQCaptureAudioMgt::StopStreamTalk(int ssHandle) {
    const DWORD start = GetTickCount();
    const int rc = CVideoSDKMgt::GetInstance()->SDK_SSStopTalk(ssHandle);
    if (rc != 0) CLIENT_TRACE(1, ZV_A("关闭语音对讲失败，错误码[%d]"), rc);
    CLIENT_TRACE(1, ZV_A("关闭语音对讲,耗时[%d]"), static_cast<int>(GetTickCount() - start));
}

int CQCaptureAudioMgt::StopTalk(int handle) {
    int closing = -1;
    int ssHandle = 0;
    {
        CAutoRWMutex guard(&m_lock, 1);
        auto it = m_talks.find(handle);
        if (it == m_talks.end()) {
            CLIENT_TRACE(1, ZV_A("查找不到句柄，句柄[%d]"), handle);
            return 0;
        }
        ssHandle = it->second.ssHandle;
        m_talks.erase(it);
        // With two talks, the first stop leaves 1 and the capture keeps running; the second leaves
        // 0 and takes the id for closing.
        if (--m_nTalkCount < 1) closing = DetachCapture();
    }
    StopStreamTalk(ssHandle);
    CloseCapture(closing);
    return 0;
}

void CQCaptureAudioMgt::UnInit() {
    int closing;
    std::map<int, TalkEntry> talks;
    {
        CAutoRWMutex guard(&m_lock, 1);
        // Swapping empties the table in one step, so a StopTalk that comes later finds no entry
        // and doesn't end the same server talk again. A second UnInit finds no talks and the id
        // -1, and does nothing.
        talks.swap(m_talks);
        m_nTalkCount = 0;
        closing = DetachCapture();
    }
    for (const auto& talk : talks) CVideoSDKMgt::GetInstance()->SDK_SSStopTalk(talk.second.ssHandle);
    CloseCapture(closing);
}

bool CQCaptureAudioMgt::HasCapture() {
    CAutoRWMutex guard(&m_lock, 0);
    return m_pCaptureOpen && m_pCaptureClose;
}

int CQCaptureAudioMgt::TalkCount() {
    CAutoRWMutex guard(&m_lock, 0);
    return m_nTalkCount;
}

// Still false while the first open is in progress, although TalkCount already includes that talk.
bool CQCaptureAudioMgt::CaptureRunning() {
    CAutoRWMutex guard(&m_lock, 0);
    return m_nCaptureId != -1;
}
