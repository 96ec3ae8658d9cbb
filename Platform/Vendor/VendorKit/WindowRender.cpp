#include "WindowRender.h"

#include "ZVGdi.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace zvkit {

namespace {

// Two-tap bilinear at pane size, as a display adapter stretches a video surface: a wider filter
// would cost the 16-pane view a tenth of its decoding again.
constexpr int kScaleFlags = SWS_FAST_BILINEAR;

// The planes of the rectangle (clipped to the picture, its corner moved onto the chroma grid);
// false when it is empty or the format is not planar.
bool Crop(const RenderPicture& in, const RenderRect& r, RenderPicture* out) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in.format));
    if (!d || !(d->flags & AV_PIX_FMT_FLAG_PLANAR)) return false;
    const int alignX = (1 << d->log2_chroma_w) - 1, alignY = (1 << d->log2_chroma_h) - 1;
    const int left = std::clamp(r.left, 0, in.width) & ~alignX;
    const int top = std::clamp(r.top, 0, in.height) & ~alignY;
    const int right = std::clamp(r.right, left, in.width);
    const int bottom = std::clamp(r.bottom, top, in.height);
    if (right - left < 2 || bottom - top < 2) return false;
    *out = in;
    out->width = right - left;
    out->height = bottom - top;
    bool moved[4] = {};
    for (int c = 0; c < d->nb_components; ++c) {
        const int p = d->comp[c].plane;
        if (moved[p] || !in.plane[p]) continue;
        const bool chroma = (c == 1 || c == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB);
        const int x = chroma ? left >> d->log2_chroma_w : left;
        const int y = chroma ? top >> d->log2_chroma_h : top;
        out->plane[p] = in.plane[p] + static_cast<ptrdiff_t>(y) * in.stride[p] + x * d->comp[c].step;
        moved[p] = true;
    }
    return true;
}

}  // namespace

RenderPicture FramePicture(const AVFrame* f) {
    RenderPicture p;
    for (int i = 0; i < 4; ++i) {
        p.plane[i] = f->data[i];
        p.stride[i] = f->linesize[i];
    }
    p.width = f->width;
    p.height = f->height;
    p.format = f->format;
    return p;
}

WindowRender::~WindowRender() {
    sws_freeContext(scaler_);
}

bool WindowRender::Draw(void* window, const RenderPicture& picture, const RenderRect* source,
                        RenderDrawCallback draw, void* drawWindow, void* drawUser) {
    if (NoWindow(window) || picture.width <= 0 || picture.height <= 0) return false;
    const HWND hwnd = static_cast<HWND>(window);
    // A handle of a window that ended is not visible either.
    RECT rc{};
    if (!IsWindowVisible(hwnd) || !GetClientRect(hwnd, &rc)) return false;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return false;
    RenderPicture from = picture;
    if (source && !Crop(picture, *source, &from)) return false;
    scaler_ = sws_getCachedContext(scaler_, from.width, from.height, static_cast<AVPixelFormat>(from.format), w, h,
                                   AV_PIX_FMT_BGRA, kScaleFlags, nullptr, nullptr, nullptr);
    if (!scaler_) return false;
    bgra_.resize(static_cast<size_t>(w) * h * 4);
    uint8_t* dst[4] = {bgra_.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {w * 4, 0, 0, 0};
    sws_scale(scaler_, from.plane, from.stride, 0, from.height, dst, dstStride);
    HDC dc = GetDC(hwnd);
    if (!dc) return false;
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;  // top-down rows
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, bgra_.data(), &bmi, DIB_RGB_COLORS, SRCCOPY);
    if (draw) draw(drawWindow, dc, drawUser);
    ReleaseDC(hwnd, dc);
    return true;
}

}  // namespace zvkit
