#pragma once
// Audio plug-ins: found below the module folder like the device plug-ins ("aplug_"), kept until
// the process ends, chosen by codec.
#include "VplugInterface.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VMSCLIENT {

struct AudioPluginEntry {
    void* module = nullptr;
    AUDIO_SDK_INTERFACE table{};
};

class CAudioSDKManager {
public:
    CAudioSDKManager() = default;
    virtual ~CAudioSDKManager() = default;
    CAudioSDKManager(const CAudioSDKManager&) = delete;
    CAudioSDKManager& operator=(const CAudioSDKManager&) = delete;

    // Scans the folder (the module folder when empty) and registers every audio plug-in; 1.
    int LoadPlugins(const std::string& moduleFolder = {});
    // The table of the first plug-in, in load order, whose IsSupported accepts the codec.
    const AUDIO_SDK_INTERFACE* FindByCodec(int codec);
    size_t Count();

private:
    std::mutex m_lock;
    std::vector<std::unique_ptr<AudioPluginEntry>> m_plugins;
};

CAudioSDKManager* GetAudioSDKManager();

// The audio plug-in a channel plays sound through.
class CAudioSDK {
public:
    CAudioSDK() = default;
    virtual ~CAudioSDK() = default;

    const AUDIO_SDK_INTERFACE* table = nullptr;
    int port = -1;
};

}  // namespace VMSCLIENT
