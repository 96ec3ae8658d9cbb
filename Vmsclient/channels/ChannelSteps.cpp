// The channel manager's steps of the core's initialisation and shutdown.
#include "ModuleSteps.h"

namespace ModuleSteps {

void RegisterServerCallbacks(CChannelManager& channels) {
    channels.RegisterServerCallbacks();
}
void OpenChannels(CChannelManager& channels) {
    channels.OpenAll();
}
void CloseAllLive(CChannelManager& channels) {
    channels.CloseAllLive();
}
void CloseAllRecord(CChannelManager& channels) {
    channels.CloseAllRecord();
}
void CloseAllLocal(CChannelManager& channels) {
    channels.CloseAllLocal();
}

}  // namespace ModuleSteps
