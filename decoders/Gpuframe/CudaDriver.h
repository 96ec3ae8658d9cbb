#pragma once
// The CUDA driver and video decoder entry points, loaded at run time from libcuda.so.1 and
// libnvcuvid.so.1.
#include <ffnvcodec/dynlink_loader.h>

#include <cstddef>

struct CudaDriver {
    CudaFunctions* cu = nullptr;
    CuvidFunctions* cuvid = nullptr;
    // Not in the loader's table.
    CUresult (*cuMemAllocHost)(void** pointer, size_t bytes) = nullptr;
    CUresult (*cuMemFreeHost)(void* pointer) = nullptr;
    CUresult (*cuMemGetInfo)(size_t* free, size_t* total) = nullptr;
    CUresult (*cuDeviceTotalMem)(size_t* bytes, CUdevice device) = nullptr;
};

// Loaded once per process; null while the driver or its video decoder cannot be loaded.
const CudaDriver* LoadCudaDriver();

// The CUresult name, "CUDA_ERROR not found!" for a code missing from the list.
const char* CudaErrorName(int code);

// True for 0; otherwise prints the driver error line on standard error.
bool CheckCuda(int result, const char* file, int line);
