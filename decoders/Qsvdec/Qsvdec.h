#pragma once
// Qsvdec: H.264 stream decoder over the Intel Media SDK.
#include "IXStreamDec.h"

#if defined(QSVDEC_EXPORTS)
#define QSVDEC_API __attribute__((visibility("default")))
#else
#define QSVDEC_API
#endif

extern "C" {

// Stores the host's allocator and the handle limit; 0. Called once before any handle is made.
QSVDEC_API int IMS_Init(StreamDecAllocFunc alloc, StreamDecFreeFunc free, int maxHandles);

// 0 with *out set; STREAMDEC_E_NULL_OUT, STREAMDEC_E_LIMIT, STREAMDEC_E_REFUSED or STREAMDEC_E_INIT.
// The host destroys the handle with delete.
QSVDEC_API int IMS_CreateStreamDecHandle(int reserved, DecodedPictureCallback callback, void* user,
                                         IXStreamDec** out);
}
