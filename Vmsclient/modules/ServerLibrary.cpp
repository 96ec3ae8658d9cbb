/*
 * Binds the server library and the stream analyzer at run time and translates their result codes
 * into the client's own. Loading goes in stages: open the server module, resolve the SS entries
 * and run SSInit, do the same for VODS, then load the analyzer. The loaded flag is set only after
 * the last stage. The analyzer calls test their own module and entry instead of that flag.
 * Overloads without a library argument use the process-wide binding.
 */
#include "modules/ServerLibrary.h"

#include "SdkLog.h"
#include "VmsclientError.h"
#include "modules/ModuleLoad.h"

namespace VMSCLIENT {

namespace {

constexpr int kAnalyzerParameter = 786432;

template <class Fn>
bool Bind(void* module, const char* name, Fn& out) {
    // The loader's text is dropped here, so a missing entry shows up as a plain false with out set
    // to null.
    std::string error;
    return ResolveEntry(module, name, out, error);
}

}  // namespace

ServerLibrary& GetServerLibrary() {
    static ServerLibrary* lib = new ServerLibrary;  // outlives static destruction for late callers
    return *lib;
}

int MapServerError(int code) {
    if (code == 0) return 0;
    // Two ranges are shifted as blocks before the switch handles single codes: 1 to 15 become
    // 10039 to 10053, and 10020 to 10024 become 10057 to 10061.
    if (code >= 1 && code <= 15) return 10038 + code;
    if (code >= 10020 && code <= 10024) return 10037 + (code - 10000);
    switch (code) {
        case 10005:
            return 10006;
        case 10006:
            return 10007;
        case 10017:
            return 10015;
        case 10018:
            return 10056;
        case 10019:
            return 6;
        case 10025:
            return 10017;
        case 10026:
            return 10054;
        case 10027:
            return 10011;
        default:
            return code;  // 10001 to 10004 and every unknown code pass unchanged
    }
}

// Success is 1 here, not 0: a 0 from the analyzer falls to the default and is reported as error 2.
int MapAnalyzerError(int code) {
    switch (code) {
        case 1:
            return 0;
        case -101:
            return 10057;
        case -100:
            return 10063;
        default:
            return 2;
    }
}

int LoadServerLibrary(ServerLibrary& lib, const std::string& moduleFolder) {
    if (lib.loaded) return 0;
    // Kept in the binding because LoadAnalyzerLibrary opens its own module from the same folder.
    lib.folder = ModuleFolderOr(moduleFolder);
    // After a failed attempt the module is still open and is reused, while its entries are
    // resolved again.
    if (!lib.serverModule) {
        std::string error;
        lib.serverModule = OpenModule(lib.folder + "libZVServerSDK.so", error);
        if (!lib.serverModule) {
            WriteSdkLog(4,
                        AcpText("加载ZVServerSDK.dll失败,路径 : ") + lib.folder + AcpText("错误码") + error);
            return 1;
        }
    }
    void* m = lib.serverModule;
    // The first missing entry ends the load; those found stay usable.
    if (!Bind(m, "SSInit", lib.SSInit) || !Bind(m, "SSUninit", lib.SSUninit) ||
        !Bind(m, "SSLogin", lib.SSLogin) || !Bind(m, "SSLogout", lib.SSLogout) ||
        !Bind(m, "SSGetURL", lib.SSGetURL) || !Bind(m, "SSOpen", lib.SSOpen) ||
        !Bind(m, "SSOpenEx", lib.SSOpenEx) || !Bind(m, "SSPlay", lib.SSPlay) ||
        !Bind(m, "SSClose", lib.SSClose) || !Bind(m, "SSSetExceptionCallback", lib.SSSetExceptionCallback) ||
        !Bind(m, "SSStartVoiceTalk", lib.SSStartVoiceTalk) ||
        !Bind(m, "SSSendVoiceData", lib.SSSendVoiceData) || !Bind(m, "SSStopTalk", lib.SSStopTalk))
        return 1;
    // A missing entry does not fail the load; it leaves a null pointer that a caller has to test.
    Bind(m, "SSCancelOpen", lib.SSCancelOpen);  // optional
    // SSInit runs before the VODS entries are looked up, so a missing VODS entry returns 1 with
    // the SS side already initialised.
    int ret = MapServerError(lib.SSInit());
    if (ret != 0) return ret;
    if (!Bind(m, "VODSInit", lib.VODSInit) || !Bind(m, "VODSUninit", lib.VODSUninit) ||
        !Bind(m, "VODSSetExceptionCallback", lib.VODSSetExceptionCallback) ||
        !Bind(m, "VODSLogin", lib.VODSLogin) || !Bind(m, "VODSLogout", lib.VODSLogout) ||
        !Bind(m, "VODSUpdateData", lib.VODSUpdateData) ||
        !Bind(m, "VODSGetRecUrlbyFile", lib.VODSGetRecUrlbyFile) ||
        !Bind(m, "VODSGetRecUrlbyTime", lib.VODSGetRecUrlbyTime) || !Bind(m, "VODSOpen", lib.VODSOpen) ||
        !Bind(m, "VODSClose", lib.VODSClose) || !Bind(m, "VODSPlayCtrl", lib.VODSPlayCtrl) ||
        !Bind(m, "VODSGetStorageMediaInfo", lib.VODSGetStorageMediaInfo))
        return 1;
    Bind(m, "VODSCancelOpen", lib.VODSCancelOpen);  // optional
    ret = MapServerError(lib.VODSInit());
    if (ret != 0) return ret;
    // When the analyzer fails, loaded stays false although both server inits succeeded, and the
    // server entries stay set.
    ret = LoadAnalyzerLibrary(lib);
    if (ret != 0) return ret;
    lib.loaded = true;
    return 0;
}

// Relies on lib.folder, which LoadServerLibrary sets beforehand. A missing module or entry gives
// 1, whereas a failing ZVANA_Init gives 10057, 10063 or 2.
int LoadAnalyzerLibrary(ServerLibrary& lib) {
    if (!lib.analyzerModule) {
        std::string error;
        lib.analyzerModule = OpenModule(lib.folder + "libFluxscan.so", error);
        if (!lib.analyzerModule) {
            WriteSdkLog(4,
                        AcpText("加载Fluxscan.dll失败,路径 : ") + lib.folder + AcpText("错误码 : ") + error);
            return 1;
        }
    }
    void* m = lib.analyzerModule;
    if (!Bind(m, "ZVANA_Init", lib.ZVANA_Init) || !Bind(m, "ZVANA_UnInit", lib.ZVANA_UnInit) ||
        !Bind(m, "ZVANA_CreateStream", lib.ZVANA_CreateStream) ||
        !Bind(m, "ZVANA_Destory", lib.ZVANA_Destory) || !Bind(m, "ZVANA_InputData", lib.ZVANA_InputData) ||
        !Bind(m, "ZVANA_GetOneFrame", lib.ZVANA_GetOneFrame))
        return 1;
    return MapAnalyzerError(lib.ZVANA_Init());
}

void UnInitServerLibrary(ServerLibrary& lib) {
    if (lib.serverModule) {
        // Each entry is tested, and the loaded flag is not, because a load may have stopped
        // halfway and still needs its clean-up.
        if (lib.SSUninit) lib.SSUninit();
        if (lib.VODSUninit) lib.VODSUninit();
    }
    if (lib.analyzerModule && lib.ZVANA_UnInit) lib.ZVANA_UnInit();
    // Clearing the flag lets a later load run the inits again on the modules that are still open.
    lib.loaded = false;
}

int CreateAnalyzerStream(ServerLibrary& lib, int streamType, void** analyzer) {
    if (!lib.analyzerModule || !lib.ZVANA_CreateStream) return VMS_NOT_INITIALISED;
    return MapAnalyzerError(lib.ZVANA_CreateStream(streamType, analyzer, kAnalyzerParameter));
}

// The caller's copy of the pointer is not cleared, so it must not be used again once the analyzer
// has been destroyed.
int DestroyAnalyzerStream(ServerLibrary& lib, void* analyzer) {
    if (!lib.analyzerModule || !lib.ZVANA_Destory) return VMS_NOT_INITIALISED;
    return MapAnalyzerError(lib.ZVANA_Destory(analyzer));
}

// The analyzer, data and length are passed on unchecked, so the caller must supply a live analyzer
// and a length that matches the data.
int AnalyzerInput(ServerLibrary& lib, void* analyzer, const char* data, int length) {
    if (!lib.analyzerModule || !lib.ZVANA_InputData) return VMS_NOT_INITIALISED;
    return MapAnalyzerError(lib.ZVANA_InputData(analyzer, data, length));
}

int CreateAnalyzerStream(int streamType, void** analyzer) {
    return CreateAnalyzerStream(GetServerLibrary(), streamType, analyzer);
}
int DestroyAnalyzerStream(void* analyzer) {
    return DestroyAnalyzerStream(GetServerLibrary(), analyzer);
}
int AnalyzerInput(void* analyzer, const char* data, int length) {
    return AnalyzerInput(GetServerLibrary(), analyzer, data, length);
}

}  // namespace VMSCLIENT
