#pragma once
// The media, plug-in and database steps of the core's initialisation and shutdown. The module
// host provides them; the weak defaults here report the library missing until it does.
#include "channels/ChannelManager.h"
#include "modules/ModuleHost.h"

namespace ModuleSteps {
// ZVServerSDK (SSInit, VODSInit) and the stream analyzer: 0, or non-zero (logged by the loader).
int LoadServerLibrary();
// SSUninit, VODSUninit and ZVANA_UnInit where loaded; the modules stay loaded.
void UnInitServerLibrary();
int LoadConverterLibrary(CConvertTaskMap& tasks);
int LoadEnhancerLibrary();
// JYR_IET_CleanUp when the enhancer is loaded.
void CleanUpEnhancer();
void LoadDevicePlugins();
void LoadAudioPlugins();
void UnloadDevicePlugins();
// "ZV_PlatSDK.db": 0, or 49.
int OpenDatabase();
int CloseDatabase();
void RegisterServerCallbacks(CChannelManager& channels);
// The channel lists take channels again (an end closed them).
void OpenChannels(CChannelManager& channels);
void CloseAllLive(CChannelManager& channels);
void CloseAllRecord(CChannelManager& channels);
void CloseAllLocal(CChannelManager& channels);
}  // namespace ModuleSteps
