/*
 * Loads the capture library and looks up its two entry points, with one mutex over all state. The
 * handle is kept even when a lookup fails, so a later call retries without loading again.
 */
#include "ZVLiveMoudle/QCaptureAudioMgt.h"

#include <dlfcn.h>

#include <string>

#include "MonideskUtil.h"
#include "base/ClientTrace.h"

CQCaptureAudioMgt::~CQCaptureAudioMgt() {
    UnInit();
    // The library stays loaded until the process ends, as the loader of a closed library should.
}

int CQCaptureAudioMgt::InitQaptureAudio() {
    return InitQaptureAudioFrom(WideToAnsi(GetModuleDir()));
}

int CQCaptureAudioMgt::InitQaptureAudioFrom(const std::string& folder) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Plain concatenation: "/opt/app/" works, while "/opt/app" would give
    // "/opt/appzvipc/libLumaplay.so".
    const std::string path = folder + "zvipc/libLumaplay.so";
    // RTLD_NOW makes unresolved symbols fail here, not at the first call.
    void* library = m_hLibrary ? m_hLibrary : dlopen(path.c_str(), RTLD_NOW);
    if (!library) {
        CLIENT_TRACE(1, "加载音频采集库lumaplay失败，路径[%s]", path.c_str());
        return 1;
    }
    m_hLibrary = library;
    m_pCaptureOpen = reinterpret_cast<CaptureOpenProc>(dlsym(library, "X_AudioCaptureOpen"));
    if (!m_pCaptureOpen) {
        CLIENT_TRACE(1, "加载音频采集库接口失败，AudioCaptureOpen");
        return 1;
    }
    m_pCaptureClose = reinterpret_cast<CaptureCloseProc>(dlsym(library, "X_AudioCaptureClose"));
    if (!m_pCaptureClose) {
        CLIENT_TRACE(1, "加载音频采集库接口失败，AudioCaptureClose");
        return 1;
    }
    m_nTalkCount = 0;
    return 0;
}

void CQCaptureAudioMgt::UnInit() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Handle and entry pointers stay, so HasCapture does not change.
    m_nTalkCount = 0;
}

bool CQCaptureAudioMgt::HasCapture() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pCaptureOpen && m_pCaptureClose;
}
