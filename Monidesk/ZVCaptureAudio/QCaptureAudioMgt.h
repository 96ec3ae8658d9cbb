#pragma once
// CQCaptureAudioMgt: voice talks to devices through a stream server. The microphone is the audio
// capture of the player library in the zvipc folder beside Monidesk; every captured buffer goes
// to every running talk. The capture runs exactly while at least one talk exists. The lock guards
// the table only: the stream server's and the capture library's calls are made after it.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "Platform/Vendor/Lumaplay/Lumaplay.h"
#include "MonideskBase/RWLockObject.h"

// The talk record handed to the stream server: zero but for the talk parameter, a 1 and the
// device id.
#pragma pack(push, 1)
struct STalkRecord {
    int32_t reserved0;
    int32_t parameter;
    char reserved1[132];
    int32_t one;
    char reserved2[64];
    char deviceId[32];
    char reserved3[36];
};
#pragma pack(pop)
static_assert(sizeof(STalkRecord) == 276, "talk record");
static_assert(offsetof(STalkRecord, parameter) == 4 && offsetof(STalkRecord, one) == 140 &&
                  offsetof(STalkRecord, deviceId) == 208,
              "talk record offsets");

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
    // A talk handle 1..65535, or -1 (no capture library, a talk to the device already runs, the
    // stream server refused, or the capture did not open).
    int StartTalk(int key, const char* deviceId, int parameter);
    // 0, also for a handle that is not in the table.
    int StopTalk(int handle);
    // The capture's callback: the buffer goes to every talk.
    static void DealVoiceDataCallBack(const char* data, int length, void* user);
    // Ends every talk and closes the capture.
    void UnInit();
    bool HasCapture();
    int TalkCount();
    bool CaptureRunning();

    static STalkRecord BuildTalkRecord(const char* deviceId, int parameter);

private:
    typedef int (*CaptureOpenProc)(X_AUDIO_FORMAT format, X_AudioCaptureCallBack callback, void* user);
    typedef int (*CaptureCloseProc)(int id);
    struct TalkEntry {
        int ssHandle = 0;
        std::string deviceId;
    };

    int NextHandle();
    // Under the write lock: the capture id to close once the lock is released, or -1.
    int DetachCapture();
    void CloseCapture(int id);
    static void StopStreamTalk(int ssHandle);

    std::map<int, TalkEntry> m_talks;
    std::set<std::string> m_starting;  // devices whose talk is being started
    bool m_bCaptureOpening = false;
    int m_nTalkCount = 0;
    void* m_hLibrary = nullptr;
    CaptureOpenProc m_pCaptureOpen = nullptr;
    CaptureCloseProc m_pCaptureClose = nullptr;
    CRWLockObject m_lock;
    int m_nCaptureId = -1;
};
