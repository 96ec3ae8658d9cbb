/*
 * Exports the C entry points, which forward to one library object shared by all handles.
 */
#include "Gpuframe.h"

#include "CNVDCudaStreamDecode.h"

#include <new>

namespace {
StreamDecLibrary g_library;
}

int NVD_Init(StreamDecAllocFunc alloc, StreamDecFreeFunc free, int maxHandles) {
    g_library.Init(alloc, free, maxHandles);
    return 0;
}

int NVD_CreateStreamDecHandle(int reserved, DecodedPictureCallback callback, void* user, IXStreamDec** out) {
    // The nothrow new yields null instead of throwing when memory runs out.
    return g_library.CreateHandle(out, callback, user,
                                  [] { return new (std::nothrow) CNVDCudaStreamDecode(g_library); });
}
