/*
 * Hands picture files to an enhancement library bound at run time, together with a region and a
 * parameter record. LoadEnhancerLibrary has to succeed first, since both run paths check the
 * loaded flag before anything else. They then create the result folder, start from a default
 * record, fill in the fields of the chosen algorithm and call Detect. The library's own result
 * code is reduced to 0 or 1.
 */
#include "modules/Enhancer.h"

#include "SdkLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"
#include "modules/ModuleLoad.h"

#include <cstring>
#include <sys/stat.h>

namespace VMSCLIENT {

namespace {

constexpr int kDetectMode = 3;  // colour pictures

// "" when the path has no folder part.
std::string ResultFolder(const char* path) {
    // A backslash wins even when a forward slash comes later. "D:\out\a.jpg" gives "D:\out", while
    // "a.jpg" and "/a.jpg" both give an empty folder, which CheckRequest refuses.
    const char* back = strrchr(path, '\\');
    if (!back) back = strrchr(path, '/');
    return back ? std::string(path, back - path) : std::string();
}

int Detect(EnhancerLibrary& lib, const char* sourcePath, const char* resultPath, int x, int y, int height,
           int width, const JYR_IET_PARAM& params) {
    if (!lib.imageDetect) return 1;
    // Height and width arrive in the export's order and change places here, because the library
    // takes width first.
    return lib.imageDetect(sourcePath, resultPath, x, y, width, height, kDetectMode, params) == 0 ? 0 : 1;
}

// Steps shared by both bodies: library, result folder, algorithm range.
int CheckRequest(EnhancerLibrary& lib, const char* sourcePath, const char* resultPath, int algorithm) {
    if (!lib.loaded) return VMS_NOT_INITIALISED;
    if (IsEmptyString(sourcePath) || !resultPath) return 1;
    const std::string folder = ResultFolder(resultPath);
    // The folder is made before the algorithm is checked, so a request refused for its algorithm
    // can still leave a new folder behind.
    if (folder.empty() || MakeDirectories(folder.c_str()) != 0) return 1;
    if (algorithm > 9) return VMS_BAD_LOCAL_ARGUMENT;
    return 0;
}

}  // namespace

EnhancerLibrary& GetEnhancerLibrary() {
    static EnhancerLibrary* lib = new EnhancerLibrary;
    return *lib;
}

JYR_IET_PARAM DefaultEnhancerParam() {
    JYR_IET_PARAM p;
    // The whole record is passed to the library, so fields that the chosen algorithm does not set
    // must hold zero rather than stack contents.
    memset(&p, 0, sizeof p);
    p.denoise = 30.0;
    return p;
}

int LoadEnhancerLibrary(EnhancerLibrary& lib, const std::string& moduleFolder) {
    // Once a load has succeeded, further calls return here, so JYR_IET_Init is not run a second
    // time.
    if (lib.loaded) return 0;
    const std::string folder = ModuleFolderOr(moduleFolder) + "Clarifix/";
    const std::string path = folder + "libClarifix.so";
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        WriteSdkLog(3, AcpText("未加载图像增强库"));
        return 1;
    }
    std::string error;
    // A module left open by an attempt that failed on an entry is reused.
    if (!lib.module) lib.module = OpenModule(path, error);
    if (!lib.module) {
        WriteSdkLog(4, AcpText("加载图像增强动态库失败") + path + AcpText("错误码") + error);
        return 1;
    }
    if (!ResolveEntry(lib.module, "JYR_IET_Init", lib.init, error) ||
        !ResolveEntry(lib.module, "JYR_IET_CleanUp", lib.cleanUp, error) ||
        !ResolveEntry(lib.module, "JYR_IET_ImageDetect", lib.imageDetect, error)) {
        // ResolveEntry nulls the pointer it cannot fill and the || chain stops there, so the first
        // null pointer names the missing entry. If init is set and cleanUp is null, the log names
        // JYR_IET_CleanUp.
        const char* name = !lib.init      ? "JYR_IET_Init"
                           : !lib.cleanUp ? "JYR_IET_CleanUp"
                                          : "JYR_IET_ImageDetect";
        WriteSdkLog(4,
                    AcpText("加载图像增强接口") + name + AcpText("失败") + path + AcpText("错误码") + error);
        return 1;
    }
    if (lib.init(0, "") != 0) WriteSdkLog(4, AcpText("JYR_IET_Init失败"));
    // Set even when init reports a failure, so later requests still reach the library.
    lib.loaded = true;
    return 0;
}

void CleanUpEnhancerLibrary(EnhancerLibrary& lib) {
    // A load that stopped early has not run init, so it gets no clean-up call.
    if (lib.loaded && lib.cleanUp) lib.cleanUp();
}

int RunEnhancer(EnhancerLibrary& lib, const char* sourcePath, const char* resultPath, int x, int y,
                int height, int width, int algorithm) {
    int ret = CheckRequest(lib, sourcePath, resultPath, algorithm);
    if (ret != 0) return ret;
    JYR_IET_PARAM p = DefaultEnhancerParam();
    p.type = algorithm;
    // Algorithms 0, 1 and 8 run on the defaults, while 2 and 7 get a fixed strength. Others, such
    // as 4, return 1 before the library is called.
    switch (algorithm) {
        case 0:
        case 1:
        case 8:
            break;
        case 2:
            p.lightCompensation = 0.3;
            break;
        case 7:
            p.deStrongLight = 3.0;
            break;
        default:
            return 1;
    }
    return Detect(lib, sourcePath, resultPath, x, y, height, width, p);
}

int RunEnhancerEx(EnhancerLibrary& lib, const char* sourcePath, const char* resultPath, int x, int y,
                  int height, int width, const JYR_IET_PARAM& params) {
    int ret = CheckRequest(lib, sourcePath, resultPath, params.type);
    if (ret != 0) return ret;
    // Starting from the defaults keeps the caller's unrelated fields out: with type 5 the caller's
    // brightness is used, but denoise stays 30.0 whatever params holds.
    JYR_IET_PARAM p = DefaultEnhancerParam();
    p.type = params.type;
    switch (params.type) {
        case 2:
            p.lightCompensation = params.lightCompensation;
            break;
        case 3:
            p.focalFactor = params.focalFactor;
            memcpy(p.lensCoefficients, params.lensCoefficients, sizeof p.lensCoefficients);
            break;
        case 4:
            p.denoise = params.denoise;
            break;
        case 5:
            p.brightness = params.brightness;
            break;
        case 7:
            p.deStrongLight = params.deStrongLight;
            break;
        case 9:
            p.blurLength = params.blurLength;
            p.blurAngle = params.blurAngle;
            break;
        default:
            break;  // 0, 1, 6 and 8 take no value
    }
    return Detect(lib, sourcePath, resultPath, x, y, height, width, p);
}

}  // namespace VMSCLIENT

int RunEnhancer(const char* sourcePath, const char* resultPath, int x, int y, int height, int width,
                int algorithm) {
    return VMSCLIENT::RunEnhancer(VMSCLIENT::GetEnhancerLibrary(), sourcePath, resultPath, x, y, height,
                                  width, algorithm);
}

int RunEnhancerEx(const char* sourcePath, const char* resultPath, int x, int y, int height, int width,
                  JYR_IET_PARAM params) {
    return VMSCLIENT::RunEnhancerEx(VMSCLIENT::GetEnhancerLibrary(), sourcePath, resultPath, x, y, height,
                                    width, params);
}
