#pragma once
// The CUDA doubles' one call record, kept by libcuda.so.1 and written by both doubles.

#define MOCK_API extern "C" __attribute__((visibility("default")))

// Records the call ("function args"); returns the result a test asked this function to fail
// with, else 0.
extern "C" int MockCuda_Record(const char* function, const char* format, ...);
extern "C" int MockCuda_ContextDepth();

// An entry point the doubles export only because the driver's loaders look it up.
#define MOCK_UNSUPPORTED(name)           \
    MOCK_API int name() {                \
        MockCuda_Record(#name, nullptr); \
        return 801; /* not supported */  \
    }
