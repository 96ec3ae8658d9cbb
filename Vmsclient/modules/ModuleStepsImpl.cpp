// The module host's steps of the core's initialisation and shutdown.
#include "ModuleSteps.h"

namespace ModuleSteps {

int LoadServerLibrary() {
    return VMSCLIENT::LoadServerLibrary();
}
void UnInitServerLibrary() {
    VMSCLIENT::UnInitServerLibrary();
}
int LoadConverterLibrary(CConvertTaskMap& tasks) {
    return tasks.LoadConverterLibrary();
}
int LoadEnhancerLibrary() {
    return VMSCLIENT::LoadEnhancerLibrary();
}
void CleanUpEnhancer() {
    VMSCLIENT::CleanUpEnhancerLibrary();
}
void LoadDevicePlugins() {
    VMSCLIENT::GetDeviceSDKManager()->LoadPlugins();
}
void LoadAudioPlugins() {
    VMSCLIENT::GetAudioSDKManager()->LoadPlugins();
}
void UnloadDevicePlugins() {
    // The talk holds a plug-in table: stop it before the tables go.
    VMSCLIENT::GetDeviceTalkSlot().Reset();
    VMSCLIENT::GetDeviceSDKManager()->UnloadAll();
}

}  // namespace ModuleSteps
