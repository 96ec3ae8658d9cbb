/*
 * Loads the CUDA and video decoder function tables once, adds four entry points looked up by name,
 * and turns driver result codes into text. A mutex guards the loading, and the finished table is
 * published in one shared static that later callers get by pointer. The error helpers hold no
 * state and work whether or not loading succeeded.
 */
#include "CudaDriver.h"

#include <cstdio>
#include <mutex>

namespace {

struct ErrorName {
    int code;
    const char* name;
};

// The published CUresult list.
const ErrorName kErrorNames[] = {
    {0, "CUDA_SUCCESS"},
    {1, "CUDA_ERROR_INVALID_VALUE"},
    {2, "CUDA_ERROR_OUT_OF_MEMORY"},
    {3, "CUDA_ERROR_NOT_INITIALIZED"},
    {4, "CUDA_ERROR_DEINITIALIZED"},
    {5, "CUDA_ERROR_PROFILER_DISABLED"},
    {6, "CUDA_ERROR_PROFILER_NOT_INITIALIZED"},
    {7, "CUDA_ERROR_PROFILER_ALREADY_STARTED"},
    {8, "CUDA_ERROR_PROFILER_ALREADY_STOPPED"},
    {100, "CUDA_ERROR_NO_DEVICE"},
    {101, "CUDA_ERROR_INVALID_DEVICE"},
    {200, "CUDA_ERROR_INVALID_IMAGE"},
    {201, "CUDA_ERROR_INVALID_CONTEXT"},
    {202, "CUDA_ERROR_CONTEXT_ALREADY_CURRENT"},
    {205, "CUDA_ERROR_MAP_FAILED"},
    {206, "CUDA_ERROR_UNMAP_FAILED"},
    {207, "CUDA_ERROR_ARRAY_IS_MAPPED"},
    {208, "CUDA_ERROR_ALREADY_MAPPED"},
    {209, "CUDA_ERROR_NO_BINARY_FOR_GPU"},
    {210, "CUDA_ERROR_ALREADY_ACQUIRED"},
    {211, "CUDA_ERROR_NOT_MAPPED"},
    {212, "CUDA_ERROR_NOT_MAPPED_AS_ARRAY"},
    {213, "CUDA_ERROR_NOT_MAPPED_AS_POINTER"},
    {214, "CUDA_ERROR_ECC_UNCORRECTABLE"},
    {215, "CUDA_ERROR_UNSUPPORTED_LIMIT"},
    {216, "CUDA_ERROR_CONTEXT_ALREADY_IN_USE"},
    {217, "CUDA_ERROR_PEER_ACCESS_UNSUPPORTED"},
    {300, "CUDA_ERROR_INVALID_SOURCE"},
    {301, "CUDA_ERROR_FILE_NOT_FOUND"},
    {302, "CUDA_ERROR_SHARED_OBJECT_SYMBOL_NOT_FOUND"},
    {303, "CUDA_ERROR_SHARED_OBJECT_INIT_FAILED"},
    {304, "CUDA_ERROR_OPERATING_SYSTEM"},
    {400, "CUDA_ERROR_INVALID_HANDLE"},
    {500, "CUDA_ERROR_NOT_FOUND"},
    {600, "CUDA_ERROR_NOT_READY"},
    {700, "CUDA_ERROR_LAUNCH_FAILED"},
    {701, "CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES"},
    {702, "CUDA_ERROR_LAUNCH_TIMEOUT"},
    {703, "CUDA_ERROR_LAUNCH_INCOMPATIBLE_TEXTURING"},
    {704, "CUDA_ERROR_PEER_ACCESS_ALREADY_ENABLED"},
    {705, "CUDA_ERROR_PEER_ACCESS_NOT_ENABLED"},
    {708, "CUDA_ERROR_PRIMARY_CONTEXT_ACTIVE"},
    {709, "CUDA_ERROR_CONTEXT_IS_DESTROYED"},
    {710, "CUDA_ERROR_ASSERT"},
    {711, "CUDA_ERROR_TOO_MANY_PEERS"},
    {712, "CUDA_ERROR_HOST_MEMORY_ALREADY_REGISTERED"},
    {713, "CUDA_ERROR_HOST_MEMORY_NOT_REGISTERED"},
    {800, "CUDA_ERROR_NOT_PERMITTED"},
    {801, "CUDA_ERROR_NOT_SUPPORTED"},
    {999, "CUDA_ERROR_UNKNOWN"},
};

std::mutex g_loadLock;
// Written only under g_loadLock and only with a complete set of pointers. It does not change once
// g_loaded is true, so callers can read it without the lock.
CudaDriver g_driver;
bool g_loaded = false;

// T is deduced from the field passed in, so the looked-up symbol is cast to that field's exact
// function pointer type. Nothing checks the signature against the library, so each field's
// declaration must match its symbol.
template <typename T>
bool LoadExtra(void* lib, const char* name, T& function) {
    function = reinterpret_cast<T>(FFNV_SYM_FUNC(lib, name));
    if (!function) std::fprintf(stderr, "Cannot load %s\n", name);
    return function != nullptr;
}

}  // namespace

const CudaDriver* LoadCudaDriver() {
    std::lock_guard<std::mutex> guard(g_loadLock);
    if (g_loaded) return &g_driver;
    CudaDriver driver;
    // Both loaders return 0 on success. If the first fails, the second is not called and its table
    // stays null, which the free functions accept.
    if (cuda_load_functions(&driver.cu, nullptr) != 0 || cuvid_load_functions(&driver.cuvid, nullptr) != 0) {
        cuda_free_functions(&driver.cu);
        cuvid_free_functions(&driver.cuvid);
        return nullptr;
    }
    void* lib = driver.cu->lib;
    // The chain stops at the first missing symbol, so only that one is printed.
    if (!LoadExtra(lib, "cuMemAllocHost_v2", driver.cuMemAllocHost) ||
        !LoadExtra(lib, "cuMemFreeHost", driver.cuMemFreeHost) ||
        !LoadExtra(lib, "cuMemGetInfo_v2", driver.cuMemGetInfo) ||
        !LoadExtra(lib, "cuDeviceTotalMem_v2", driver.cuDeviceTotalMem)) {
        cuda_free_functions(&driver.cu);
        cuvid_free_functions(&driver.cuvid);
        return nullptr;
    }
    // Kept for the life of the process: handles of any age share the tables.
    g_driver = driver;
    // Set only on success: after a failure the next call tries the whole load again.
    g_loaded = true;
    return &g_driver;
}

const char* CudaErrorName(int code) {
    for (const ErrorName& entry : kErrorNames) {
        if (entry.code == code) return entry.name;
    }
    // The code list has gaps, such as 203 and 204, so the lookup compares codes instead of
    // indexing by them.
    return "CUDA_ERROR not found!";
}

bool CheckCuda(int result, const char* file, int line) {
    if (result == 0) return true;
    // The code is padded to four digits: 201 prints as 0201 with "CUDA_ERROR_INVALID_CONTEXT".
    std::fprintf(stderr, "checkCudaErrors() Driver API error = %04d \"%s\" from file <%s>, line %i.\n",
                 result, CudaErrorName(result), file, line);
    return false;
}
