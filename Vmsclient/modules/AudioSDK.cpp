/*
 * Loads the audio plug-ins found on disk and answers which one takes a given codec. LoadPlugins
 * opens each module, has its entry function fill a table, runs Init if there is one and appends
 * the entry. FindByCodec then asks the tables in that order, so loading has to come first.
 */
#include "modules/AudioSDK.h"

#include "SdkLog.h"
#include "SdkUtil.h"
#include "modules/DeviceSDK.h"
#include "modules/ModuleLoad.h"

namespace VMSCLIENT {

int CAudioSDKManager::LoadPlugins(const std::string& moduleFolder) {
    std::vector<std::string> paths;
    ScanPluginFolders(moduleFolder, "aplug_", paths);
    for (const std::string& path : paths) {
        std::string error;
        void* module = OpenModule(path, error);
        if (!module) {
            WriteSdkLog(4, AcpText("加载设备厂家SDK失败,路径:") + path + AcpText("错误码:") + error);
            continue;
        }
        auto entry = std::make_unique<AudioPluginEntry>();
        entry->module = module;
        GetAudioSDKInterfaceFn get = nullptr;
        if (ResolveEntry(module, VPLUG_AUDIO_ENTRY, get, error)) {
            get(&entry->table);
            if (entry->table.Init) entry->table.Init();
            std::string name;
            if (!GetFileNamePart(path.c_str(), name)) name = path;
            WriteSdkLog(2, AcpText("加载设备插件库成功:") + name);
        } else {
            WriteSdkLog(4, AcpText("加载设备插件库失败:") + path);
        }
        // Only the append is locked, so plug-in code loads and initialises without holding up
        // lookups. A module without the entry function is listed too, but its null IsSupported
        // makes FindByCodec pass over it.
        std::lock_guard<std::mutex> g(m_lock);
        m_plugins.push_back(std::move(entry));
    }
    return 1;
}

const AUDIO_SDK_INTERFACE* CAudioSDKManager::FindByCodec(int codec) {
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& p : m_plugins) {
        // The pointer outlives the lock: entries are heap-allocated, so growth of the vector
        // doesn't move them.
        if (p->table.IsSupported && p->table.IsSupported(codec)) return &p->table;
    }
    return nullptr;
}

size_t CAudioSDKManager::Count() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_plugins.size();
}

CAudioSDKManager* GetAudioSDKManager() {
    // Kept past static destruction for exports called from a host's exit handler.
    static CAudioSDKManager* manager = new CAudioSDKManager;
    return manager;
}

}  // namespace VMSCLIENT
