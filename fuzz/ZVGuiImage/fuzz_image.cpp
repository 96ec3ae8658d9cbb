// Decodes outside bytes as a picture (JPEG, PNG, BMP, ICO by content), and reads only their size.
// Every failure must be a result code; a decoded picture must be in bounds, validly premultiplied
// and of the size its headers gave. Run with -timeout and -rss_limit_mb for each input's bounds.
#include "ZVGdi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each input's decoding ends at this limit, as an outside picture's does for its callers: an
    // input that takes longer is a fault of the limit, and libFuzzer's -timeout catches it.
    ZVGui_LimitImageDecoding(2000);
    int w = 0, h = 0;
    BOOL alpha = FALSE;
    DWORD* px = nullptr;
    const int r = ZVGui_DecodeImage(data, size, &w, &h, &alpha, &px);
    // The headers alone give the size of every picture that decodes.
    int sw = 0, sh = 0;
    const int sized = ZVGui_ImageSize(data, size, &sw, &sh);
    if (r != ZVGUI_IMAGE_OK) {
        if (px) abort();
        return 0;
    }
    if (sized != ZVGUI_IMAGE_OK || sw != w || sh != h) abort();
    // Decoded straight into a bitmap, the same picture gives the same pixels.
    ZVGui_LimitImageDecoding(2000);
    int bw = 0, bh = 0;
    BOOL balpha = FALSE;
    HBITMAP bm = nullptr;
    void* bits = nullptr;
    const int rb = ZVGui_DecodeImageBitmap(data, size, &bw, &bh, &balpha, &bm, &bits);
    if (rb == ZVGUI_IMAGE_OK) {
        if (!bm || !bits || bw != w || bh != h || balpha != alpha) abort();
        if (memcmp(bits, px, static_cast<size_t>(w) * h * 4) != 0) abort();
        DeleteObject(bm);
    } else if (bm || (rb != ZVGUI_IMAGE_TOO_SLOW && rb != ZVGUI_IMAGE_NO_MEMORY)) {
        abort();
    }
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || !px) abort();
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        const DWORD v = px[i], a = v >> 24;
        if (((v >> 16) & 0xFF) > a || ((v >> 8) & 0xFF) > a || (v & 0xFF) > a) abort();
        if (!alpha && a != 0xFF) abort();
    }
    ZVGui_FreeImage(px);
    return 0;
}
