#pragma once
// Device and decoder plug-ins: the loader that finds them below the module folder, the lookup
// by stream type, and CDeviceSDK, the per-use handle through which channels, players and talks
// call one plug-in.
#include "VplugInterface.h"

#include <memory>
#include <mutex>
#include <set>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

namespace VMSCLIENT {

struct PluginEntry {
    void* module = nullptr;
    std::string path;
    DEVICE_SDK_INTERFACE table{};
};

// The path of the first entry of each sub-folder of moduleFolder whose lower-cased path below
// moduleFolder contains key (entries sorted by name, so the choice does not depend on the file
// system). 0, or -1 when the module folder cannot be listed (logged). A sub-folder that cannot be
// listed ends the scan with what was found so far.
int ScanPluginFolders(const std::string& moduleFolder, const char* key, std::vector<std::string>& paths);

// Marks the calling thread as inside a callback of the SDK's streams or players (of any channel or
// local player) while it lasts: such a thread waits for no other call of the SDK's, which may wait
// in turn for the plug-in or stream thread that runs this callback, and unloads no plug-in.
// The thread is known, with owner (the channel or player whose callback it runs, if given), to a
// call on another thread that may not wait for it (CallbackWaitsOnThisThread).
class SdkCallbackMark {
public:
    explicit SdkCallbackMark(const void* owner = nullptr);
    ~SdkCallbackMark();
    SdkCallbackMark(const SdkCallbackMark&) = delete;
    SdkCallbackMark& operator=(const SdkCallbackMark&) = delete;

private:
    const void* m_owner;
};
bool InSdkCallback();
// True when a thread inside a callback of owner's (of anything of the SDK's when owner is null)
// waits in a SendMessage that the calling thread serves: the host's callback forwarded something
// to this thread, and the window procedure handling it called the SDK. Such a call may wait for
// that callback no more than the callback itself could; *threadId, when given, is that thread's
// system id.
bool CallbackWaitsOnThisThread(const void* owner, unsigned long* threadId = nullptr);
// The calling thread's system id.
unsigned long SystemThreadId();
// The calling thread cannot be waited for by this one: it is inside a callback of the SDK, or
// serves what such a callback sent.
inline bool InSdkCallbackOrItsSend() {
    return InSdkCallback() || CallbackWaitsOnThisThread(nullptr);
}

// How long a close, a stop or another call waits for a player call still inside the plug-in.
constexpr int kPlayerCallWaitMs = 5000;
// The SDK's end gives its waits for player calls under way (one per window and playback) one
// deadline between them: ms from now while no end runs, else the sooner of that and the end's.
void BeginPlayerCallDeadline(int ms);
void EndPlayerCallDeadline();
std::chrono::steady_clock::time_point PlayerCallWaitUntil(int ms);
// A call that makes several such waits on its thread (a play that first stops the window's last
// playback) gives them one deadline, ms from its start, for the life of the scope.
class PlayerCallDeadlineScope {
public:
    explicit PlayerCallDeadlineScope(int ms);
    ~PlayerCallDeadlineScope();
    PlayerCallDeadlineScope(const PlayerCallDeadlineScope&) = delete;
    PlayerCallDeadlineScope& operator=(const PlayerCallDeadlineScope&) = delete;

private:
    std::chrono::steady_clock::rep m_previous;
};

class CDeviceSDKManager {
public:
    CDeviceSDKManager() = default;
    virtual ~CDeviceSDKManager() = default;
    CDeviceSDKManager(const CDeviceSDKManager&) = delete;
    CDeviceSDKManager& operator=(const CDeviceSDKManager&) = delete;

    // Scans the folder (the module folder when empty), loads and registers every plug-in; 1. A
    // plug-in whose unload still waits for a hold (below) is taken back as it is, not loaded again.
    int LoadPlugins(const std::string& moduleFolder = {});
    // Registers one loaded module; a module without GetSDKInterface keeps an all-zero table. 1.
    int LoadPlugin(void* module, const std::string& path);
    // The table of the first plug-in, in load order, whose IsSupported accepts the type; null
    // when none. Valid until UnloadAll, and past it while a hold taken before lasts.
    const DEVICE_SDK_INTERFACE* FindByStreamType(int streamType);
    // Calls each plug-in's Unload (when set) in load order and forgets them; modules stay
    // loaded. 1. While holds are out the plug-ins are only forgotten: the last hold let go
    // unloads them. No Unload runs under the manager's lock, nor on a thread inside one of the
    // SDK's callbacks (it may be the plug-in's own thread, which its Unload joins): such a thread
    // leaves the unload to a thread of its own.
    int UnloadAll();

    // A hold keeps every plug-in's table and players usable across UnloadAll: taken by whatever
    // may still call a plug-in after the SDK's end stepped past it (a player command, a close under
    // way on another thread, or one left to the last command out).
    void Hold();
    void Release();

    size_t Count();
    // Module handle of the n-th loaded plug-in (null when out of range).
    void* ModuleAt(size_t index);

private:
    using Entries = std::vector<std::unique_ptr<PluginEntry>>;
    struct Unloader {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_lock;
    Entries m_plugins;  // stable addresses for the tables handed out
    int m_holds = 0;
    // Forgotten by UnloadAll while holds were out: unloaded when the last is let go.
    Entries m_unloading;
    // Under m_runLock: the paths of the plug-ins taken out of the lists to be unloaded, from their
    // take until their Unload returned. A load waits for them (within a bound) and does not load a
    // plug-in whose unload is still under way, so that none is initialised again while it unloads.
    // Unloads run one at a time (m_unloadRunning). Taken inside m_lock, never the other way round.
    std::mutex m_runLock;
    std::condition_variable m_runDone;
    bool m_unloadRunning = false;
    std::multiset<std::string> m_unloadingPaths;
    std::vector<Unloader> m_unloaders;  // under m_lock
    // Under m_lock: whether the exit handler that waits for the unload threads was registered after
    // the last plug-in was loaded (its own exit-time objects go after the handler runs).
    bool m_exitWaitArmed = false;
    std::set<void*> m_seenModules;  // under m_lock: every module opened so far

    // Unloads entries taken out of the lists: here, or, on a thread inside one of the SDK's
    // callbacks, on a thread of its own. Without m_lock.
    void Unload(Entries entries);
    // Calls each entry's Unload (when set) in order and forgets them. Without m_lock.
    void UnloadEntries(Entries& entries);
    // Joins the unload threads that are done; never waits for one under way.
    void ReapUnloaders();
    // Under m_lock: entries taken out of the lists are marked as unloading until their Unload ends.
    void MarkUnloading(const Entries& entries);
    // At exit: waits, within a bound, for the unload threads still under way and for unloads left
    // to a hold still out, so that no plug-in's Unload runs while the plug-in's own exit-time
    // objects go.
    static void WaitUnloadersAtExit();
    // Under m_lock: registers WaitUnloadersAtExit, once since the last module first opened.
    void ArmExitWait();
};

// A hold of the plug-ins for the life of the object.
class CPluginHold {
public:
    CPluginHold();
    ~CPluginHold();
    CPluginHold(const CPluginHold&) = delete;
    CPluginHold& operator=(const CPluginHold&) = delete;
};

CDeviceSDKManager* GetDeviceSDKManager();

// One use of a plug-in. Wrappers return 0 without calling when the table, the handle (where one
// is needed) or the entry is missing.
class CDeviceSDK {
public:
    CDeviceSDK() = default;
    virtual ~CDeviceSDK() = default;

    const DEVICE_SDK_INTERFACE* table = nullptr;
    VplugHandle handle = VPLUG_INVALID_HANDLE;
    int talkLogin = -1;
    int talkId = -1;
    VplugWindow window = nullptr;
    int audioPort = -1;

    bool HasHandle() const { return table && handle != VPLUG_INVALID_HANDLE; }

    // 1 after the call, handle -1 and window 0 even without the entry; 0 without table or handle.
    int Close();
    int InputDataBlocking(int dataType, const char* data, int length);
    int InputData(int dataType, const char* data, int length, DecodedFrameCallback callback = nullptr,
                  void* user = nullptr);
    int Snapshot(const char* path);
    int Fast();
    int Slow();
    int StepFrame();
    int GetColor(int region, int* brightness, int* contrast, int* saturation, int* hue);
    // 0 for a null address, user or password or without the entry; otherwise talkId := the
    // entry's result and 1 when it is not negative.
    int StartTalk(const char* address, int port, const char* user, const char* password);
    // audioPort := the entry's result; 1 unless it is -1 (0 without table or entry).
    int AudioOpen(int value1, int value2, int value3, int value4, int value5);
};

}  // namespace VMSCLIENT
