#include "ModuleSteps.h"

#include "VmsclientError.h"
#include "records/DBStorage.h"

// Weak: the module host's definitions take their place.
namespace ModuleSteps {
__attribute__((weak)) int LoadServerLibrary() { return VMS_NOT_INITIALISED; }
__attribute__((weak)) void UnInitServerLibrary() {}
__attribute__((weak)) int LoadConverterLibrary(CConvertTaskMap&) { return 1; }
__attribute__((weak)) int LoadEnhancerLibrary() { return 1; }
__attribute__((weak)) void CleanUpEnhancer() {}
__attribute__((weak)) void LoadDevicePlugins() {}
__attribute__((weak)) void LoadAudioPlugins() {}
__attribute__((weak)) void UnloadDevicePlugins() {}
}  // namespace ModuleSteps

namespace ModuleSteps {
int OpenDatabase() { return VMSCLIENT::GetDBStorage()->Open(); }
int CloseDatabase() { return VMSCLIENT::GetDBStorage()->Close(); }
}  // namespace ModuleSteps
