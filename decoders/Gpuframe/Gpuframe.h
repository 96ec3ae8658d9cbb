#pragma once
// Gpuframe: H.264 stream decoder over the NVIDIA CUDA driver and its video decoder.
#include "IXStreamDec.h"

#if defined(GPUFRAME_EXPORTS)
#define GPUFRAME_API __attribute__((visibility("default")))
#else
#define GPUFRAME_API
#endif

extern "C" {

// Stores the host's allocator and the handle limit; 0. Called once before any handle is made.
GPUFRAME_API int NVD_Init(StreamDecAllocFunc alloc, StreamDecFreeFunc free, int maxHandles);

// 0 with *out set; STREAMDEC_E_NULL_OUT, STREAMDEC_E_LIMIT, STREAMDEC_E_REFUSED or STREAMDEC_E_INIT
// (no CUDA driver or video decoder). The host destroys the handle with delete.
GPUFRAME_API int NVD_CreateStreamDecHandle(int reserved, DecodedPictureCallback callback, void* user,
                                           IXStreamDec** out);
}
