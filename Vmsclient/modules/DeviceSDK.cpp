#include "modules/DeviceSDK.h"

#include "SdkLog.h"
#include "SdkUtil.h"
#include "modules/ModuleLoad.h"
#include "ZVServeSent.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <map>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/syscall.h>
#include <sys/stat.h>

namespace VMSCLIENT {

namespace {

struct DirEntry {
    std::string name;
    bool folder = false;
};

// Entries of a folder sorted by name; false (errno in code) when it cannot be listed.
bool ListFolder(const std::string& folder, std::vector<DirEntry>& out, int& code) {
    out.clear();
    // Opened as a descriptor first: the thread checker then sees the descriptor begin, and does not
    // take a number the network thread closed a moment ago for the same object.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        code = errno;
        if (fd >= 0) close(fd);
        return false;
    }
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        bool isFolder = stat((folder + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        out.push_back({name, isFolder});
    }
    closedir(dir);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return true;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int ScanPluginFolders(const std::string& moduleFolder, const char* key, std::vector<std::string>& paths) {
    const std::string root = ModuleFolderOr(moduleFolder);
    std::vector<DirEntry> top, inner;
    int code = 0;
    if (!ListFolder(root, top, code)) {
        WriteSdkLog(4, AcpText("检索目录文件失败 : ") + std::to_string(code));
        return -1;
    }
    for (const DirEntry& sub : top) {
        if (!sub.folder) continue;
        const std::string folder = root + sub.name + "/";
        if (!ListFolder(folder, inner, code)) {
            WriteSdkLog(4, AcpText("检索目录文件失败 : ") + std::to_string(code));
            break;
        }
        // Only the part below the module folder counts: the install folder's name must not. A
        // file named for the key wins over a library that only lies in the plug-in's folder (a
        // player library beside the plug-in would otherwise be taken for it).
        const DirEntry* chosen = nullptr;
        for (const DirEntry& e : inner) {
            if (Lower(e.name).find(key) != std::string::npos) {
                chosen = &e;
                break;
            }
            if (!chosen && Lower(sub.name + "/" + e.name).find(key) != std::string::npos) chosen = &e;
        }
        if (chosen) paths.push_back(folder + chosen->name);
    }
    return 0;
}

namespace {
// How deep the thread is in callbacks of any channel or local player.
thread_local int t_sdkCallbacks = 0;
// How long a load waits for an unload under way.
constexpr int kUnloadWaitMs = 5000;

// The threads inside callbacks of the SDK, by system id, each with the owner of the callback.
struct CallbackThreads {
    std::mutex lock;
    std::multimap<unsigned long, const void*> in;
};
CallbackThreads& Callbacks() {
    static auto* threads = new CallbackThreads;  // marks may come and go during the exit
    return *threads;
}
}  // namespace

unsigned long SystemThreadId() {
    thread_local const unsigned long id = static_cast<unsigned long>(syscall(SYS_gettid));
    return id;
}

SdkCallbackMark::SdkCallbackMark(const void* owner) : m_owner(owner) {
    ++t_sdkCallbacks;
    CallbackThreads& c = Callbacks();
    std::lock_guard<std::mutex> g(c.lock);
    c.in.emplace(SystemThreadId(), owner);
}

SdkCallbackMark::~SdkCallbackMark() {
    {
        CallbackThreads& c = Callbacks();
        std::lock_guard<std::mutex> g(c.lock);
        const auto range = c.in.equal_range(SystemThreadId());
        for (auto at = range.first; at != range.second; ++at)
            if (at->second == m_owner) {
                c.in.erase(at);
                break;
            }
    }
    --t_sdkCallbacks;
}

bool InSdkCallback() {
    return t_sdkCallbacks > 0;
}

bool CallbackWaitsOnThisThread(const void* owner, unsigned long* threadId) {
    std::vector<unsigned long> ids;
    {
        CallbackThreads& c = Callbacks();
        std::lock_guard<std::mutex> g(c.lock);
        for (const auto& [id, of] : c.in)
            if ((!owner || of == owner) && (ids.empty() || ids.back() != id)) ids.push_back(id);
    }
    const unsigned long self = SystemThreadId();
    for (const unsigned long id : ids)
        if (id != self && ZVSendWaitsOnThisThread(id)) {
            if (threadId) *threadId = id;
            return true;
        }
    return false;
}


namespace {
// The end's deadline in steady-clock ticks; 0 while no end runs.
std::atomic<std::chrono::steady_clock::rep> g_endDeadline{0};
}  // namespace

void BeginPlayerCallDeadline(int ms) {
    g_endDeadline = (std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)).time_since_epoch().count();
}

void EndPlayerCallDeadline() {
    g_endDeadline = 0;
}

namespace {
// The deadline a call gives all its waits on this thread (PlayerCallDeadlineScope); 0 while none.
thread_local std::chrono::steady_clock::rep t_callDeadline = 0;
}  // namespace

PlayerCallDeadlineScope::PlayerCallDeadlineScope(int ms) : m_previous(t_callDeadline) {
    const auto mine = (std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)).time_since_epoch().count();
    t_callDeadline = m_previous != 0 && m_previous < mine ? m_previous : mine;
}

PlayerCallDeadlineScope::~PlayerCallDeadlineScope() {
    t_callDeadline = m_previous;
}

std::chrono::steady_clock::time_point PlayerCallWaitUntil(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (const std::chrono::steady_clock::rep d : {g_endDeadline.load(), t_callDeadline}) {
        const std::chrono::steady_clock::time_point deadline{std::chrono::steady_clock::duration(d)};
        if (d != 0 && deadline < until) until = deadline;
    }
    return until;
}

int CDeviceSDKManager::LoadPlugins(const std::string& moduleFolder) {
    ReapUnloaders();
    std::vector<std::string> paths;
    ScanPluginFolders(moduleFolder, "vplug_", paths);
    // A plug-in is not initialised again while its Unload still runs: the load waits for it, all
    // plug-ins within one bound, and leaves out one still unloading after that.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kUnloadWaitMs);
    for (const std::string& path : paths) {
        bool kept = false, unloading = false;
        for (;;) {
            std::unique_lock<std::mutex> g(m_lock);
            // Never unloaded yet: its table and players are as the last session left them.
            auto found = std::find_if(m_unloading.begin(), m_unloading.end(),
                                      [&](const std::unique_ptr<PluginEntry>& p) { return p->path == path; });
            if (found != m_unloading.end()) {
                m_plugins.push_back(std::move(*found));
                m_unloading.erase(found);
                kept = true;
                break;
            }
            std::unique_lock<std::mutex> run(m_runLock);
            unloading = m_unloadingPaths.count(path) > 0;
            if (!unloading) break;
            g.unlock();
            if (!m_runDone.wait_until(run, deadline, [&] { return m_unloadingPaths.count(path) == 0; })) break;
        }
        if (kept) continue;
        if (unloading) {
            WriteSdkLog(4, AcpText("设备厂家SDK仍在卸载,本次不加载,路径 : ") + path);
            continue;
        }
        std::string error;
        void* module = OpenModule(path, error);
        if (!module) {
            WriteSdkLog(4, AcpText("加载设备厂家SDK失败,路径 : ") + path + AcpText("错误码") + error);
            continue;
        }
        LoadPlugin(module, path);
    }
    return 1;
}

int CDeviceSDKManager::LoadPlugin(void* module, const std::string& path) {
    auto entry = std::make_unique<PluginEntry>();
    entry->module = module;
    entry->path = path;
    std::string error;
    GetSDKInterfaceFn get = nullptr;
    if (ResolveEntry(module, VPLUG_DEVICE_ENTRY, get, error)) {
        get(&entry->table);
        std::string name;
        if (!GetFileNamePart(path.c_str(), name)) name = path;
        WriteSdkLog(2, AcpText("加载设备插件库成功 : ") + name);
    } else {
        WriteSdkLog(4, AcpText("加载设备插件库失败 :  ") + path);
    }
    std::lock_guard<std::mutex> g(m_lock);
    // Modules stay mapped once opened: only one opened for the first time made exit-time objects
    // after the exit handler of an earlier unload thread.
    if (m_seenModules.insert(module).second) m_exitWaitArmed = false;
    m_plugins.push_back(std::move(entry));
    return 1;
}

const DEVICE_SDK_INTERFACE* CDeviceSDKManager::FindByStreamType(int streamType) {
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& p : m_plugins) {
        if (p->table.IsSupported && p->table.IsSupported(streamType)) return &p->table;
    }
    return nullptr;
}

int CDeviceSDKManager::UnloadAll() {
    ReapUnloaders();
    Entries entries;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_holds > 0) {
            WriteSdkLog(2, "plug-ins unloaded once " + std::to_string(m_holds) + " call(s) still using them end");
            for (auto& p : m_plugins) m_unloading.push_back(std::move(p));
            m_plugins.clear();
            // The last hold may unload them on a thread of its own, after this end returned.
            ArmExitWait();
            return 1;
        }
        entries.swap(m_plugins);
        MarkUnloading(entries);
    }
    Unload(std::move(entries));
    return 1;
}

void CDeviceSDKManager::Hold() {
    std::lock_guard<std::mutex> g(m_lock);
    ++m_holds;
}

void CDeviceSDKManager::Release() {
    Entries entries;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (--m_holds > 0 || m_unloading.empty()) return;
        entries.swap(m_unloading);
        MarkUnloading(entries);
    }
    Unload(std::move(entries));
}

void CDeviceSDKManager::MarkUnloading(const Entries& entries) {
    std::lock_guard<std::mutex> run(m_runLock);
    for (const auto& p : entries) m_unloadingPaths.insert(p->path);
}

void CDeviceSDKManager::Unload(Entries entries) {
    if (entries.empty()) return;
    if (!InSdkCallback()) {
        UnloadEntries(entries);
        return;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto run = [this, done, taken = std::make_shared<Entries>(std::move(entries))] {
        UnloadEntries(*taken);
        *done = true;
    };
    std::lock_guard<std::mutex> g(m_lock);
    m_unloaders.push_back({std::thread(std::move(run)), done});
    ArmExitWait();
}

void CDeviceSDKManager::ArmExitWait() {
    if (m_exitWaitArmed) return;
    // Registered after the plug-ins' own exit-time objects, so it runs before they go.
    m_exitWaitArmed = true;
    std::atexit(&CDeviceSDKManager::WaitUnloadersAtExit);
}

void CDeviceSDKManager::WaitUnloadersAtExit() {
    CDeviceSDKManager* self = GetDeviceSDKManager();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kUnloadWaitMs);
    for (;;) {
        // The unload threads, and plug-ins an end left to its last hold, whose unload starts when
        // that hold goes (a callback still returning as the host's main returned).
        std::vector<Unloader> left;
        bool deferred;
        bool pending;
        {
            std::lock_guard<std::mutex> g(self->m_lock);
            left.swap(self->m_unloaders);
            deferred = !self->m_unloading.empty();
            // Taken for unloading and not unloaded yet: the last hold took them and is on its way to
            // list the unload's thread (which it does under m_lock), or a host thread unloads them.
            std::lock_guard<std::mutex> run(self->m_runLock);
            pending = !self->m_unloadingPaths.empty();
        }
        for (Unloader& u : left) {
            while (!u.done->load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (u.done->load()) {
                u.thread.join();
            } else {
                WriteSdkLog(4, "a plug-in's unload still runs at exit");
                u.thread.detach();
            }
        }
        if (left.empty() && !deferred && !pending) return;
        if (std::chrono::steady_clock::now() >= deadline) {
            if (deferred) WriteSdkLog(4, "plug-ins still held at exit are not unloaded");
            if (pending && !deferred) WriteSdkLog(4, "a plug-in's unload still runs at exit");
            return;
        }
        if (left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void CDeviceSDKManager::UnloadEntries(Entries& entries) {
    {
        std::unique_lock<std::mutex> run(m_runLock);
        m_runDone.wait(run, [this] { return !m_unloadRunning; });
        m_unloadRunning = true;
    }
    for (const auto& p : entries) {
        if (p->table.Unload) p->table.Unload();
        // Loadable again at once: a start waiting for it goes on while the next one unloads.
        std::lock_guard<std::mutex> run(m_runLock);
        auto it = m_unloadingPaths.find(p->path);
        if (it != m_unloadingPaths.end()) m_unloadingPaths.erase(it);
        m_runDone.notify_all();
    }
    entries.clear();
    std::lock_guard<std::mutex> run(m_runLock);
    m_unloadRunning = false;
    m_runDone.notify_all();
}

void CDeviceSDKManager::ReapUnloaders() {
    std::vector<Unloader> done;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (auto it = m_unloaders.begin(); it != m_unloaders.end();) {
            if (it->done->load()) {
                done.push_back(std::move(*it));
                it = m_unloaders.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Unloader& u : done) u.thread.join();
}

CPluginHold::CPluginHold() {
    GetDeviceSDKManager()->Hold();
}

CPluginHold::~CPluginHold() {
    GetDeviceSDKManager()->Release();
}

size_t CDeviceSDKManager::Count() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_plugins.size();
}

void* CDeviceSDKManager::ModuleAt(size_t index) {
    std::lock_guard<std::mutex> g(m_lock);
    return index < m_plugins.size() ? m_plugins[index]->module : nullptr;
}

CDeviceSDKManager* GetDeviceSDKManager() {
    // Kept past static destruction for exports called from a host's exit handler.
    static CDeviceSDKManager* manager = new CDeviceSDKManager;
    return manager;
}

int CDeviceSDK::Close() {
    if (!HasHandle()) return 0;
    if (table->Close) table->Close(handle);
    handle = VPLUG_INVALID_HANDLE;
    window = nullptr;
    return 1;
}

int CDeviceSDK::InputDataBlocking(int dataType, const char* data, int length) {
    if (!HasHandle() || !table->InputDataBlocking) return 0;
    return table->InputDataBlocking(handle, window, dataType, data, length);
}

int CDeviceSDK::InputData(int dataType, const char* data, int length, DecodedFrameCallback callback, void* user) {
    if (!HasHandle() || !table->InputData) return 0;
    return table->InputData(handle, dataType, data, length, callback, user);
}

int CDeviceSDK::Snapshot(const char* path) {
    if (!HasHandle() || !table->Snapshot) return 0;
    return table->Snapshot(handle, path);
}

int CDeviceSDK::Fast() {
    return HasHandle() && table->Fast ? table->Fast(handle) : 0;
}
int CDeviceSDK::Slow() {
    return HasHandle() && table->Slow ? table->Slow(handle) : 0;
}
int CDeviceSDK::StepFrame() {
    return HasHandle() && table->StepFrame ? table->StepFrame(handle) : 0;
}

int CDeviceSDK::GetColor(int region, int* brightness, int* contrast, int* saturation, int* hue) {
    if (!HasHandle() || !table->GetColor) return 0;
    return table->GetColor(handle, region, brightness, contrast, saturation, hue);
}

int CDeviceSDK::StartTalk(const char* address, int port, const char* user, const char* password) {
    if (!table || !address || !user || !password) return 0;
    if (!table->StartTalk) return 0;  // no talk without the entry: never report one as open
    talkId = table->StartTalk(address, port, user, password, &talkLogin);
    return talkId >= 0 ? 1 : 0;
}

int CDeviceSDK::AudioOpen(int value1, int value2, int value3, int value4, int value5) {
    if (!table || !table->AudioOpen) return 0;
    audioPort = table->AudioOpen(value1, value2, value3, value4, value5);
    return audioPort != -1 ? 1 : 0;
}

}  // namespace VMSCLIENT
