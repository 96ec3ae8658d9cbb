#pragma once
// Monidesk's two sets of settings: the client options that the host sets at run time with one
// JSON text (ZV_SetConfigParam), and the settings of "ZVClient.ini" beside the library, read at
// start-up and written back at shutdown. Both live in process-wide objects created on first use.
// Worker threads read them while the GUI thread writes: numbers are atomic, texts are copied out
// under a lock.
#include <atomic>
#include <mutex>
#include <string>

#include "MonideskBase/IniFile.h"

// The INI settings, all 0 until a file is loaded. The automatic stream switch reads the four
// AUTOSWITCH values, the burst capture the interval.
struct SClientIniConfig {
    std::atomic<int> nCpu{0};                  // [AUTOSWITCH] cpu: processor threshold, percent
    std::atomic<int> nMemory{0};               // [AUTOSWITCH] memory: memory threshold, percent
    std::atomic<int> nCompute{0};              // [AUTOSWITCH] compute: 1 cpu, 2 memory, 3 both, 4 either
    std::atomic<int> nSwitchLimitTime{0};      // [AUTOSWITCH] switchlimitime: idle seconds before switching
    std::atomic<int> nCaptureIntervalTime{0};  // [VideoConfig] CaptureIntervalTime: burst interval, ms
    CIniFile iniFile;                          // the loaded document
    bool bLoaded = false;                      // the last LoadIni read the file

    static SClientIniConfig& GetInstance();
};

class CZVConfigFile {
public:
    static CZVConfigFile* GetInstance();

    std::string GetCaptureSavePath();
    std::string GetSavePath();

    // Applies the client-options JSON; keys that are absent, or of another JSON type than their
    // option's, leave the option unchanged. Always 0.
    int SetConfigParam(const char* json);

    // 1 loaded (missing keys take their defaults), 0 when the file cannot be read: a message box,
    // and the settings keep their values.
    int LoadIni(const char* path, SClientIniConfig& settings);
    // Writes the five values back into the keys the loaded file has (none is added). Non-zero
    // when written; 0 when the save failed (a message box) or nothing was loaded, in which case
    // the file is left as it is.
    int SaveIni(SClientIniConfig& settings, const char* path);

    // The client options; read directly.
    std::atomic<bool> m_bImmediateReplay{false};   // "isImmediateReplay" (stored only)
    std::atomic<int> m_nImmediateBackSeconds{50};  // "immediateBackSeconds": instant-replay length
    std::atomic<int> m_nMaxDownLoadNum{10};        // "maxDownLoadNum"
    std::atomic<bool> m_bAccessKeyboard{false};    // "isAccessKeyboard": open the control keyboard

    CZVConfigFile(const CZVConfigFile&) = delete;
    CZVConfigFile& operator=(const CZVConfigFile&) = delete;

private:
    CZVConfigFile();

    std::mutex m_pathLock;
    std::string m_captureSavePath;  // "captureSavePath": picture captures
    std::string m_savePath;         // "savePath": local recordings and instant-replay clips
};
