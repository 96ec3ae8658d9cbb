// The Intel stream decoder's input buffering on arbitrary stream bytes: each Decode call adds to
// the bitstream it keeps (moved to its start, capped), the header is looked for in what is kept,
// and the decoder takes what it can. The Media SDK is the tests' double (libmfx.so.1, decoding
// with libavcodec), found through this program's run path. Every picture handed out must be whole.
//
// Input: byte 0 gives the number of Decode calls the rest is cut into (1 to 4).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "FuzzQuiet.h"
#include "Qsvdec.h"

namespace {

volatile size_t g_sink;

void* Alloc(size_t size, const char*, int) {
    return malloc(size);
}

void OnPicture(IXStreamDec*, const DecodedPicture* picture, void*) {
    if (!picture || picture->width <= 0 || picture->height <= 0 || !picture->y || !picture->u || !picture->v)
        abort();
    const size_t luma = size_t(picture->width) * size_t(picture->height);
    const size_t chroma = size_t((picture->width + 1) / 2) * size_t((picture->height + 1) / 2);
    g_sink = g_sink + picture->y[0] + picture->y[luma - 1] + picture->u[0] + picture->u[chroma - 1] +
             picture->v[0] + picture->v[chroma - 1];
}

struct Deleter {
    void operator()(IXStreamDec* d) const { delete d; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The decoder prints the run time's statuses.
    QuietLibraryPrints();
    if (IMS_Init(&Alloc, &free, 4) != 0) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const size_t pieces = 1 + data[0] % 4;
    ++data;
    --size;
    IXStreamDec* raw = nullptr;
    // Without the double beside the program nothing here is tested.
    if (IMS_CreateStreamDecHandle(0, &OnPicture, nullptr, &raw) != 0 || !raw) abort();
    std::unique_ptr<IXStreamDec, Deleter> decoder(raw);
    for (size_t i = 0, at = 0; i < pieces; ++i) {
        const size_t end = i + 1 == pieces ? size : size * (i + 1) / pieces;
        if (end > at) decoder->Decode(data + at, int(end - at));
        at = end;
    }
    return 0;
}
