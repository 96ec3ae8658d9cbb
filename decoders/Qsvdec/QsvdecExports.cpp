#include "Qsvdec.h"

#include "CIntelH264StreamDecode.h"

#include <new>

namespace {
StreamDecLibrary g_library;
}

int IMS_Init(StreamDecAllocFunc alloc, StreamDecFreeFunc free, int maxHandles) {
    g_library.Init(alloc, free, maxHandles);
    return 0;
}

int IMS_CreateStreamDecHandle(int reserved, DecodedPictureCallback callback, void* user, IXStreamDec** out) {
    return g_library.CreateHandle(out, callback, user,
                                  [] { return new (std::nothrow) CIntelH264StreamDecode(g_library); });
}
