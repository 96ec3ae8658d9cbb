#pragma once
// CQCaptureAudioMgt: the microphone capture of the voice talk, from the closed player library in
// the zvipc folder beside Monidesk. This build loads the library and its two capture entries;
// the talk sessions come with the live view.
#include <mutex>
#include <string>

class CQCaptureAudioMgt {
public:
    CQCaptureAudioMgt() = default;
    ~CQCaptureAudioMgt();
    CQCaptureAudioMgt(const CQCaptureAudioMgt&) = delete;
    CQCaptureAudioMgt& operator=(const CQCaptureAudioMgt&) = delete;

    // 0 when the library and both entries were found, 1 otherwise (each failure traced). Loads
    // by absolute path; the working directory is left alone.
    int InitQaptureAudio();
    // The same from the zvipc folder under folder (with a trailing separator).
    int InitQaptureAudioFrom(const std::string& folder);
    // Ends every talk session.
    void UnInit();
    bool HasCapture();

private:
    typedef int (*CaptureOpenProc)(int format, void* callback, void* user);
    typedef int (*CaptureCloseProc)(int id);

    std::mutex m_lock;
    void* m_hLibrary = nullptr;
    CaptureOpenProc m_pCaptureOpen = nullptr;
    CaptureCloseProc m_pCaptureClose = nullptr;
    int m_nTalkCount = 0;
};
