#pragma once
// Test controls and call records of the driver doubles. Tests reach them with dlsym on the loaded
// library (dlopen with RTLD_NOLOAD), since the decoders load the doubles themselves.
#include <cstdint>

extern "C" {
// Media SDK double (libmfx.so.1).
typedef int (*MockMfxCallCountFn)(const char* function);
typedef void (*MockMfxForceDecodeStatusFn)(int status);  // 0: decode normally
// The next `calls` decode calls answer the status, later ones decode normally.
typedef void (*MockMfxForceDecodeStatusForFn)(int status, int calls);

// CUDA driver double (libcuda.so.1): one call record for the driver and the video decoder.
typedef const char* (*MockCudaLogFn)();  // one line per call: "name arg=value ..."
typedef void (*MockCudaClearLogFn)();
typedef void (*MockCudaFailFn)(const char* function, int result);  // every later call of it fails
typedef int (*MockCudaContextDepthFn)();                           // contexts current on the calling thread
typedef int (*MockCudaCopyFaultsFn)();  // host copies that did not fit a host allocation
// Video decoder double (libnvcuvid.so.1): display fields forced on every picture (-1: as decoded).
typedef void (*MockNvcuvidForceDisplayFn)(int progressiveFrame, int repeatFirstField);
}
