#pragma once
// How the player stand-ins put a decoded picture on screen: one libswscale pass from the
// decoder's planes straight to BGRA at the window's client size, StretchDIBits onto the window's
// DC, then the draw callback with that DC so that the window's owner draws over the picture.
// Runs on a player's thread; it never waits on the window's thread. A window that is gone,
// hidden or without area gets nothing, and its draw callback is not called.
#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace zvkit {

// A decoded picture as the decoder left it: planes, their strides and libavutil's pixel format.
struct RenderPicture {
    const uint8_t* plane[4] = {};
    int stride[4] = {};
    int width = 0;
    int height = 0;
    int format = -1;  // AVPixelFormat
};

// A source rectangle in picture pixels (right and bottom excluded), as the players take it.
struct RenderRect {
    int32_t left, top, right, bottom;
};

// window: the player's first callback argument (its port or window); dc: the window's DC.
typedef void (*RenderDrawCallback)(void* window, void* dc, void* user);

// A decoded frame's planes, as they are.
RenderPicture FramePicture(const AVFrame* frame);

// A window handle the players take for "no window": null or all bits set.
inline bool NoWindow(const void* window) {
    return !window || window == reinterpret_cast<const void*>(intptr_t(-1));
}

class WindowRender {
public:
    WindowRender() = default;
    ~WindowRender();
    WindowRender(const WindowRender&) = delete;
    WindowRender& operator=(const WindowRender&) = delete;

    // Draws the picture, or its source rectangle clipped to the picture, over the window's client
    // area, then calls draw(drawWindow, dc, drawUser) when draw is set. False when nothing was
    // drawn: no window, a window gone, hidden or without area, an empty rectangle, an unknown
    // pixel format.
    bool Draw(void* window, const RenderPicture& picture, const RenderRect* source = nullptr,
              RenderDrawCallback draw = nullptr, void* drawWindow = nullptr, void* drawUser = nullptr);

private:
    SwsContext* scaler_ = nullptr;
    std::vector<uint8_t> bgra_;  // the picture at the client size, reused
};

}  // namespace zvkit
