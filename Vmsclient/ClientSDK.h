#pragma once
// Vmsclient's core object: one per process, behind every export.
#include "channels/ChannelManager.h"
#include "modules/ModuleHost.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class CClientSDK {
public:
    // 0; 10001 when called from inside UnInit (a callback of the end).
    int Init();
    // 0; returns at once while another UnInit runs (nested in a callback, or on another thread).
    int UnInit();
    // Reads "Vmsclient.ini" in the folder: [LOGLEVEL] CONSOLE_LEVEL and LOGFILE_LEVEL. 0, or
    // 10002 when the file cannot be opened (levels unchanged).
    int LoadConfig(const std::string& moduleFolder);

    bool IsInitialised() const { return m_initialised.load(std::memory_order_acquire); }
    // True on the thread that runs UnInit, also in what that thread serves or is called back with
    // meanwhile.
    bool EndsOnThisThread() const { return m_endingThread.load() == std::this_thread::get_id(); }
    int ConsoleLevel() const { return m_consoleLevel; }
    int FileLevel() const { return m_fileLevel; }

    CChannelManager& ChannelManager() { return m_channelManager; }
    CConvertTaskMap& ConvertTasks() { return m_convertTasks; }

private:
    CChannelManager m_channelManager;
    CConvertTaskMap m_convertTasks;
    CDeviceSDK m_deviceTalk;
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_ending{false};
    std::atomic<std::thread::id> m_endingThread{};
    int m_consoleLevel = 1;
    int m_fileLevel = 1;
    std::mutex m_coreLock;
};

CClientSDK* GetClientSDK();

// The version the library reports.
inline constexpr char kVmsclientVersion[] = "4.0.0.44420";
