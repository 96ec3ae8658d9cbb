// A stand-in for the CUDA driver (libcuda.so.1) without a card: contexts are per-thread stacks,
// "device" memory is host memory, and every call is written to one call record that the video
// decoder double (libnvcuvid.so.1) writes to as well.
#include "MockNvTypes.h"
#include "MockRecord.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace mocknv;

namespace {

std::mutex g_lock;
std::string g_log;
std::string g_logCopy;
std::map<std::string, int> g_failures;
std::map<const void*, size_t> g_hostAllocations;
int g_copyFaults = 0;
thread_local std::vector<void*> t_contexts;

}  // namespace

MOCK_API int MockCuda_Record(const char* function, const char* format, ...) {
    char args[256] = "";
    if (format) {
        va_list list;
        va_start(list, format);
        std::vsnprintf(args, sizeof args, format, list);
        va_end(list);
    }
    std::lock_guard<std::mutex> guard(g_lock);
    g_log += function;
    if (*args) {
        g_log += ' ';
        g_log += args;
    }
    g_log += '\n';
    auto it = g_failures.find(function);
    return it == g_failures.end() ? 0 : it->second;
}

MOCK_API const char* MockCuda_Log() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_logCopy = g_log;
    return g_logCopy.c_str();
}

MOCK_API void MockCuda_ClearLog() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_log.clear();
}

MOCK_API void MockCuda_Fail(const char* function, int result) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (result == 0) {
        g_failures.erase(function);
    } else {
        g_failures[function] = result;
    }
}

MOCK_API int MockCuda_ContextDepth() {
    return static_cast<int>(t_contexts.size());
}

MOCK_API int MockCuda_CopyFaults() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_copyFaults;
}

MOCK_API Result cuInit(unsigned int flags) {
    return MockCuda_Record("cuInit", "flags=%u", flags);
}

MOCK_API Result cuDeviceGetCount(int* count) {
    if (Result r = MockCuda_Record("cuDeviceGetCount", nullptr)) return r;
    *count = 1;
    return kSuccess;
}

MOCK_API Result cuDeviceGet(int* device, int ordinal) {
    if (Result r = MockCuda_Record("cuDeviceGet", "ordinal=%d", ordinal)) return r;
    if (ordinal != 0) return 101;  // CUDA_ERROR_INVALID_DEVICE
    *device = 0;
    return kSuccess;
}

MOCK_API Result cuDeviceComputeCapability(int* major, int* minor, int device) {
    if (Result r = MockCuda_Record("cuDeviceComputeCapability", nullptr)) return r;
    *major = 7;
    *minor = 5;
    return kSuccess;
}

MOCK_API Result cuDeviceGetName(char* name, int length, int device) {
    if (Result r = MockCuda_Record("cuDeviceGetName", "length=%d", length)) return r;
    std::snprintf(name, static_cast<size_t>(length), "%s", "Mock video card");
    return kSuccess;
}

MOCK_API Result cuDeviceTotalMem_v2(size_t* bytes, int device) {
    if (Result r = MockCuda_Record("cuDeviceTotalMem_v2", nullptr)) return r;
    *bytes = size_t{8} << 30;
    return kSuccess;
}

MOCK_API Result cuMemGetInfo_v2(size_t* freeBytes, size_t* total) {
    if (Result r = MockCuda_Record("cuMemGetInfo_v2", nullptr)) return r;
    *freeBytes = size_t{6} << 30;
    *total = size_t{8} << 30;
    return kSuccess;
}

MOCK_API Result cuCtxCreate_v2(void** context, unsigned int flags, int device) {
    if (Result r = MockCuda_Record("cuCtxCreate_v2", "flags=%u", flags)) return r;
    *context = std::malloc(1);
    t_contexts.push_back(*context);
    return kSuccess;
}

MOCK_API Result cuCtxPushCurrent_v2(void* context) {
    if (Result r = MockCuda_Record("cuCtxPushCurrent_v2", nullptr)) return r;
    if (!context) return kInvalidContext;
    t_contexts.push_back(context);
    return kSuccess;
}

MOCK_API Result cuCtxPopCurrent_v2(void** context) {
    if (Result r = MockCuda_Record("cuCtxPopCurrent_v2", nullptr)) return r;
    if (t_contexts.empty()) return kInvalidContext;
    if (context) *context = t_contexts.back();
    t_contexts.pop_back();
    return kSuccess;
}

MOCK_API Result cuCtxDestroy_v2(void* context) {
    if (Result r = MockCuda_Record("cuCtxDestroy_v2", nullptr)) return r;
    if (!context) return kInvalidContext;
    for (auto it = t_contexts.begin(); it != t_contexts.end();) {
        it = *it == context ? t_contexts.erase(it) : it + 1;
    }
    std::free(context);
    return kSuccess;
}

MOCK_API Result cuMemAllocHost_v2(void** pointer, size_t bytes) {
    if (Result r = MockCuda_Record("cuMemAllocHost_v2", "bytes=%zu", bytes)) return r;
    if (t_contexts.empty()) return kInvalidContext;
    *pointer = std::malloc(bytes);
    if (!*pointer) return kOutOfMemory;
    std::lock_guard<std::mutex> guard(g_lock);
    g_hostAllocations[*pointer] = bytes;
    return kSuccess;
}

MOCK_API Result cuMemFreeHost(void* pointer) {
    if (Result r = MockCuda_Record("cuMemFreeHost", nullptr)) return r;
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_hostAllocations.erase(pointer) == 0) return kInvalidValue;
    std::free(pointer);
    return kSuccess;
}

MOCK_API Result cuMemcpyDtoHAsync_v2(void* destination, unsigned long long source, size_t bytes,
                                     void* stream) {
    if (Result r = MockCuda_Record("cuMemcpyDtoHAsync_v2", "bytes=%zu", bytes)) return r;
    if (t_contexts.empty()) return kInvalidContext;
    {
        // The destination must lie inside one page-locked allocation.
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = g_hostAllocations.upper_bound(destination);
        const bool inside =
            it != g_hostAllocations.begin() && (--it, static_cast<const char*>(destination) + bytes <=
                                                          static_cast<const char*>(it->first) + it->second);
        if (!inside) {
            ++g_copyFaults;
            return kInvalidValue;
        }
    }
    std::memcpy(destination, reinterpret_cast<const void*>(static_cast<uintptr_t>(source)), bytes);
    return kSuccess;
}

MOCK_API Result cuStreamCreate(void** stream, unsigned int flags) {
    if (Result r = MockCuda_Record("cuStreamCreate", "flags=%u", flags)) return r;
    *stream = std::malloc(1);
    return kSuccess;
}

MOCK_API Result cuStreamSynchronize(void* stream) {
    return MockCuda_Record("cuStreamSynchronize", nullptr);
}

MOCK_API Result cuStreamDestroy_v2(void* stream) {
    if (Result r = MockCuda_Record("cuStreamDestroy_v2", nullptr)) return r;
    std::free(stream);
    return kSuccess;
}

MOCK_API Result cuGetErrorName(Result error, const char** text) {
    *text = error == kSuccess ? "CUDA_SUCCESS" : "CUDA_ERROR_UNKNOWN";
    return kSuccess;
}

MOCK_API Result cuGetErrorString(Result error, const char** text) {
    return cuGetErrorName(error, text);
}

// The rest of what a driver exports; nothing here uses them.
MOCK_UNSUPPORTED(cuDeviceGetAttribute)
MOCK_UNSUPPORTED(cuCtxSetLimit)
MOCK_UNSUPPORTED(cuCtxGetDevice)
MOCK_UNSUPPORTED(cuMemAlloc_v2)
MOCK_UNSUPPORTED(cuMemAllocPitch_v2)
MOCK_UNSUPPORTED(cuMemAllocManaged)
MOCK_UNSUPPORTED(cuMemsetD8Async)
MOCK_UNSUPPORTED(cuMemFree_v2)
MOCK_UNSUPPORTED(cuMemcpy)
MOCK_UNSUPPORTED(cuMemcpyAsync)
MOCK_UNSUPPORTED(cuMemcpy2D_v2)
MOCK_UNSUPPORTED(cuMemcpy2DAsync_v2)
MOCK_UNSUPPORTED(cuMemcpyHtoD_v2)
MOCK_UNSUPPORTED(cuMemcpyHtoDAsync_v2)
MOCK_UNSUPPORTED(cuMemcpyDtoH_v2)
MOCK_UNSUPPORTED(cuMemcpyDtoD_v2)
MOCK_UNSUPPORTED(cuMemcpyDtoDAsync_v2)
MOCK_UNSUPPORTED(cuDevicePrimaryCtxRetain)
MOCK_UNSUPPORTED(cuDevicePrimaryCtxRelease)
MOCK_UNSUPPORTED(cuDevicePrimaryCtxSetFlags)
MOCK_UNSUPPORTED(cuDevicePrimaryCtxGetState)
MOCK_UNSUPPORTED(cuDevicePrimaryCtxReset)
MOCK_UNSUPPORTED(cuStreamQuery)
MOCK_UNSUPPORTED(cuStreamAddCallback)
MOCK_UNSUPPORTED(cuEventCreate)
MOCK_UNSUPPORTED(cuEventDestroy_v2)
MOCK_UNSUPPORTED(cuEventSynchronize)
MOCK_UNSUPPORTED(cuEventQuery)
MOCK_UNSUPPORTED(cuEventRecord)
MOCK_UNSUPPORTED(cuLaunchKernel)
MOCK_UNSUPPORTED(cuLinkCreate)
MOCK_UNSUPPORTED(cuLinkAddData)
MOCK_UNSUPPORTED(cuLinkComplete)
MOCK_UNSUPPORTED(cuLinkDestroy)
MOCK_UNSUPPORTED(cuModuleLoadData)
MOCK_UNSUPPORTED(cuModuleUnload)
MOCK_UNSUPPORTED(cuModuleGetFunction)
MOCK_UNSUPPORTED(cuModuleGetGlobal)
MOCK_UNSUPPORTED(cuTexObjectCreate)
MOCK_UNSUPPORTED(cuTexObjectDestroy)
MOCK_UNSUPPORTED(cuGLGetDevices_v2)
MOCK_UNSUPPORTED(cuGraphicsGLRegisterImage)
MOCK_UNSUPPORTED(cuGraphicsUnregisterResource)
MOCK_UNSUPPORTED(cuGraphicsMapResources)
MOCK_UNSUPPORTED(cuGraphicsUnmapResources)
MOCK_UNSUPPORTED(cuGraphicsSubResourceGetMappedArray)
MOCK_UNSUPPORTED(cuGraphicsResourceGetMappedPointer_v2)
MOCK_UNSUPPORTED(cuArray3DCreate_v2)
MOCK_UNSUPPORTED(cuArrayDestroy)
