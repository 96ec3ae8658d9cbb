#pragma once
// The image-enhancement library, bound at run time from "Clarifix/", and the bodies of
// ROZediv_SDK_Clarifix and ROZediv_SDK_Clarifix_Ex.
#include "ROZediv_SDK.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

typedef int (*JYR_IET_InitFn)(int value, const char* text);
typedef void (*JYR_IET_CleanUpFn)(void);
typedef int (*JYR_IET_ImageDetectFn)(const char* sourcePath, const char* resultPath, int x, int y, int width,
                                     int height, int mode, JYR_IET_PARAM params);
}

static_assert(sizeof(JYR_IET_PARAM) == 104);
static_assert(offsetof(JYR_IET_PARAM, lightCompensation) == 8);
static_assert(offsetof(JYR_IET_PARAM, deStrongLight) == 16);
static_assert(offsetof(JYR_IET_PARAM, focalFactor) == 36);
static_assert(offsetof(JYR_IET_PARAM, lensCoefficients) == 52);
static_assert(offsetof(JYR_IET_PARAM, blurLength) == 72);
static_assert(offsetof(JYR_IET_PARAM, blurAngle) == 80);
static_assert(offsetof(JYR_IET_PARAM, brightness) == 88);
static_assert(offsetof(JYR_IET_PARAM, denoise) == 96);

namespace VMSCLIENT {

struct EnhancerLibrary {
    void* module = nullptr;
    JYR_IET_InitFn init = nullptr;
    JYR_IET_CleanUpFn cleanUp = nullptr;
    JYR_IET_ImageDetectFn imageDetect = nullptr;
    bool loaded = false;
};

EnhancerLibrary& GetEnhancerLibrary();

// A fresh record: all zero but the denoise strength (30.0).
JYR_IET_PARAM DefaultEnhancerParam();

// Loads "Clarifix/libClarifix.so" below the folder (the module folder when empty) and runs
// JYR_IET_Init (its failure is only logged); 0 or 1.
int LoadEnhancerLibrary(EnhancerLibrary& lib, const std::string& moduleFolder = {});
inline int LoadEnhancerLibrary() {
    return LoadEnhancerLibrary(GetEnhancerLibrary());
}
// Shutdown: JYR_IET_CleanUp when loaded.
void CleanUpEnhancerLibrary(EnhancerLibrary& lib);
inline void CleanUpEnhancerLibrary() {
    CleanUpEnhancerLibrary(GetEnhancerLibrary());
}

// Region arguments in the export's order: x, y, height, width. 10001 without the library, 1 for
// a result path without a folder part, a folder that cannot be made, an algorithm without a
// simple form or a failed detection, 39 for an algorithm above 9, else 0.
int RunEnhancer(EnhancerLibrary& lib, const char* sourcePath, const char* resultPath, int x, int y,
                int height, int width, int algorithm);
// As RunEnhancer; only the caller's fields of the record's algorithm are passed on.
int RunEnhancerEx(EnhancerLibrary& lib, const char* sourcePath, const char* resultPath, int x, int y,
                  int height, int width, const JYR_IET_PARAM& params);

}  // namespace VMSCLIENT

// Bodies of the exports, through the process-wide binding.
int RunEnhancer(const char* sourcePath, const char* resultPath, int x, int y, int height, int width,
                int algorithm);
int RunEnhancerEx(const char* sourcePath, const char* resultPath, int x, int y, int height, int width,
                  JYR_IET_PARAM params);
