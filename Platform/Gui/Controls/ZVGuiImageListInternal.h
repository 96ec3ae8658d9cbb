#pragma once
// Image lists as the controls and the drag image see them: images of one size, each kept as
// premultiplied BGRA pixels (a masked-out pixel is transparent).
#include "ZVGuiControlsInternal.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zvgui {

struct ImageListData {
    std::mutex lock;
    int cx = 16;
    int cy = 16;
    UINT flags = 0;
    int grow = 4;
    COLORREF bk = CLR_NONE;
    std::vector<std::vector<uint32_t>> images;  // cx * cy pixels each
};

// The list behind a handle, or NULL for a destroyed or unknown one.
std::shared_ptr<ImageListData> FindImageList(HIMAGELIST himl);
// Pixels of image i (a copy; empty when there is none).
std::vector<uint32_t> ImagePixels(HIMAGELIST himl, int i, int* cx, int* cy);
// Appends an image of the list's size from premultiplied BGRA pixels; the index or -1.
int AddImagePixels(HIMAGELIST himl, const uint32_t* pixels, int width, int height, int stride);

}  // namespace zvgui
