// The image lists' pixels through the drawing layer: bitmaps and icons in, images drawn into DCs
// and onto the drag window, and the check boxes of lists and trees.
#include "ZVGuiImageListPixels.h"

#include "ZVGdi.h"
#include "ZVGuiImageListInternal.h"

#include <algorithm>
#include <cstring>

namespace zvgui {

namespace {

// A 32-bit top-down DIB section selected into a memory DC.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        // A negative height makes the rows run top-down, so row y starts at bits_ + y * w, the
        // order the image lists keep.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bitmap_ =
            CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        dc_ = CreateCompatibleDC(nullptr);
        if (bitmap_ && dc_) old_ = SelectObject(dc_, bitmap_);
    }
    ~Canvas() {
        if (dc_) {
            // A bitmap still selected into a DC cannot be deleted, so the old one goes back in
            // first; then the DC and the bitmap can go.
            if (old_) SelectObject(dc_, old_);
            DeleteDC(dc_);
        }
        if (bitmap_) DeleteObject(bitmap_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Must be checked before any other use: when creating the bitmap or the DC failed, bits_ may
    // be null, and Put and Take do not test it.
    bool ok() const { return bits_ && dc_ && old_; }
    HDC dc() const { return dc_; }
    uint32_t* bits() const { return bits_; }
    HBITMAP bitmap() const { return bitmap_; }
    void Put(const uint32_t* px) {
        // GDI may batch drawing calls. Flushing before touching the bits directly keeps an earlier
        // drawing call from landing on top of the new pixels, and lets Take see finished drawing.
        GdiFlush();
        memcpy(bits_, px, static_cast<size_t>(w_) * static_cast<size_t>(h_) * 4);
    }
    std::vector<uint32_t> Take() const {
        GdiFlush();
        return std::vector<uint32_t>(bits_, bits_ + static_cast<size_t>(w_) * static_cast<size_t>(h_));
    }

private:
    int w_, h_;
    HBITMAP bitmap_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint32_t* bits_ = nullptr;
};

// A bitmap's pixels, premultiplied BGRA, top-down. A picture whose alpha is zero everywhere is
// an opaque one written without alpha.
bool ReadBitmap(HBITMAP bmp, int* w, int* h, std::vector<uint32_t>* px) {
    BITMAP bm{};
    if (!bmp || !GetObjectW(bmp, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return false;
    *w = bm.bmWidth;
    *h = bm.bmHeight;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = *w;
    bi.bmiHeader.biHeight = -*h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    // Starts from zeroes and asks for 32-bit rows whatever the bitmap's own depth, so the callers
    // handle a single pixel format.
    px->assign(static_cast<size_t>(*w) * static_cast<size_t>(*h), 0);
    if (GetDIBits(nullptr, bmp, 0, static_cast<UINT>(*h), px->data(), &bi, DIB_RGB_COLORS) != *h)
        return false;
    // A single pixel with alpha is enough to take the alpha channel as meant. With none, every
    // pixel would be invisible, so alpha is set to 255 throughout.
    if (std::all_of(px->begin(), px->end(), [](uint32_t v) { return (v >> 24) == 0; })) {
        for (uint32_t& v : *px) v |= 0xFF000000u;
    }
    return true;
}

// Pixels hold red in bits 16 to 23 and blue in the low byte, while a COLORREF is the other way
// round: 0xFF112233 gives RGB(0x11, 0x22, 0x33).
COLORREF ColorOf(uint32_t v) {
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// Mixes the colour into the premultiplied pixel by t (0..256), keeping its alpha.
uint32_t Blend(uint32_t v, COLORREF c, int t) {
    const uint32_t a = v >> 24;
    auto mix = [&](uint32_t ch, uint32_t target) {
        // The target is premultiplied by the pixel's alpha first, so no channel ends up above the
        // alpha. With alpha 255, channel 100, target 200 and t = 128 the result is (100 * 128 +
        // 200 * 128) >> 8 = 150; with alpha 0 the pixel stays clear.
        const uint32_t pre = target * a / 255;
        return (ch * static_cast<uint32_t>(256 - t) + pre * static_cast<uint32_t>(t)) >> 8;
    };
    return (a << 24) | (mix((v >> 16) & 0xFF, GetRValue(c)) << 16) |
           (mix((v >> 8) & 0xFF, GetGValue(c)) << 8) | mix(v & 0xFF, GetBValue(c));
}

}  // namespace

// Either the colour key or the mask is used, not both: with useColor the mask is ignored. A mask
// that cannot be read leaves the image unmasked instead of failing the call.
int AddBitmapStrip(HIMAGELIST himl, HBITMAP image, HBITMAP mask, COLORREF key, bool useColor) {
    int cx = 0, cy = 0;
    if (!ImageList_GetIconSize(himl, &cx, &cy) || cx <= 0 || cy <= 0) return -1;
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    if (!ReadBitmap(image, &w, &h, &px)) return -1;
    int mw = 0, mh = 0;
    std::vector<uint32_t> mpx;
    const bool masked = !useColor && mask && ReadBitmap(mask, &mw, &mh, &mpx);
    // CLR_DEFAULT takes the top-left pixel's colour as the transparent one.
    if (useColor && key == CLR_DEFAULT) key = ColorOf(px[0]);
    // A remainder too narrow for an image is dropped: 40 pixels at cx = 16 give 2 images and leave
    // 8 columns out. A bitmap narrower than one image still gives one, with its right part
    // transparent.
    const int count = std::max(1, w / cx);
    int first = -1;
    std::vector<uint32_t> tile(static_cast<size_t>(cx) * static_cast<size_t>(cy));
    for (int i = 0; i < count; ++i) {
        std::fill(tile.begin(), tile.end(), 0u);
        for (int y = 0; y < std::min(h, cy); ++y) {
            for (int x = 0; x < cx && i * cx + x < w; ++x) {
                const int sx = i * cx + x;
                uint32_t v = px[static_cast<size_t>(y) * w + sx];
                // The key is compared with fully opaque pixels alone, since a premultiplied,
                // partly transparent pixel no longer holds its plain colour.
                if (useColor && (key & 0xFFFFFF) == ColorOf(v) && (v >> 24) == 0xFF) v = 0;
                // Any non-black mask pixel clears the image pixel. The mask's alpha byte is left
                // out of the test because ReadBitmap may have set it, and places outside a smaller
                // mask stay visible.
                if (masked && sx < mw && y < mh && (mpx[static_cast<size_t>(y) * mw + sx] & 0xFFFFFF)) v = 0;
                tile[static_cast<size_t>(y) * cx + x] = v;
            }
        }
        const int index = AddImagePixels(himl, tile.data(), cx, cy, cx * 4);
        // If an append fails midway, the images already added stay, and the first of them is still
        // reported.
        if (index < 0) return first;
        if (first < 0) first = index;
    }
    return first;
}

bool IconPixels(HICON icon, int cx, int cy, std::vector<uint32_t>* out) {
    if (!icon || cx <= 0 || cy <= 0) return false;
    Canvas canvas(cx, cy);
    if (!canvas.ok()) return false;
    if (!DrawIconEx(canvas.dc(), 0, 0, icon, cx, cy, 0, nullptr, DI_NORMAL)) {
        // The standard icons are tokens without pictures: they show as a small window.
        RECT frame{0, 0, cx, cy};
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(canvas.dc(), &frame, white);
        DeleteObject(white);
        // The title bar takes a quarter of the height but at least 2 pixels: 4 for a 16-pixel
        // icon.
        RECT bar{0, 0, cx, std::max(2, cy / 4)};
        FillRect(canvas.dc(), &bar, GetSysColorBrush(COLOR_ACTIVECAPTION));
        FrameRect(canvas.dc(), &frame, GetSysColorBrush(COLOR_WINDOWFRAME));
    }
    *out = canvas.Take();
    return true;
}

HICON IconFromPixels(const uint32_t* pixels, int cx, int cy) {
    Canvas canvas(cx, cy);
    if (!canvas.ok()) return nullptr;
    canvas.Put(pixels);
    HBITMAP mask = CreateBitmap(cx, cy, 1, 1, nullptr);
    ICONINFO ii{TRUE, 0, 0, mask, canvas.bitmap()};
    HICON icon = CreateIconIndirect(&ii);
    // CreateIconIndirect copies both bitmaps, so the mask can go now and the canvas on return; the
    // caller owns the icon.
    DeleteObject(mask);
    return icon;
}

bool DrawPixels(HDC hdc, int x, int y, int dx, int dy, const uint32_t* pixels, int cx, int cy, COLORREF bk,
                COLORREF fg, UINT style) {
    if (!hdc || cx <= 0 || cy <= 0) return false;
    // CLR_DEFAULT counts as no background here; a caller that wants the list's own colour has to
    // look it up first, as ImageList_DrawEx does.
    if (bk != CLR_NONE && bk != CLR_DEFAULT) {
        HBRUSH b = CreateSolidBrush(bk);
        const RECT r{x, y, x + dx, y + dy};
        FillRect(hdc, &r, b);
        DeleteObject(b);
    }
    // Works on a copy, because the highlight blend changes the pixels in place.
    std::vector<uint32_t> px(pixels, pixels + static_cast<size_t>(cx) * static_cast<size_t>(cy));
    // The weight is out of 256: 128 is half and 64 a quarter. ILD_BLEND50 wins when both bits are
    // set.
    const int t = (style & ILD_BLEND50) ? 128 : (style & ILD_BLEND25) ? 64 : 0;
    if (t) {
        const COLORREF c = (fg == CLR_DEFAULT || fg == CLR_NONE) ? GetSysColor(COLOR_HIGHLIGHT) : fg;
        for (uint32_t& v : px) v = Blend(v, c, t);
    }
    Canvas canvas(cx, cy);
    if (!canvas.ok()) return false;
    canvas.Put(px.data());
    // AC_SRC_ALPHA expects premultiplied source pixels, the form the lists store. The full
    // constant alpha of 255 leaves the pixels' own alpha in charge, and AlphaBlend also does the
    // stretching from cx x cy to dx x dy.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return AlphaBlend(hdc, x, y, dx, dy, canvas.dc(), 0, 0, cx, cy, bf) != FALSE;
}

HBITMAP LoadResourceBitmap(HINSTANCE module, LPCWSTR name) {
    return static_cast<HBITMAP>(LoadImageW(module, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

void BitmapSize(HBITMAP bmp, int* width, int* height) {
    BITMAP bm{};
    if (bmp && GetObjectW(bmp, sizeof(bm), &bm)) {
        *width = bm.bmWidth;
        *height = bm.bmHeight;
    } else {
        *width = *height = 0;
    }
}

void FreeResourceBitmap(HBITMAP bmp) {
    if (bmp) DeleteObject(bmp);
}

void ShowDragPicture(HWND window, HIMAGELIST image) {
    int cx = 0, cy = 0;
    const std::vector<uint32_t> px = ImagePixels(image, 0, &cx, &cy);
    if (px.empty()) return;
    Canvas canvas(cx, cy);
    if (!canvas.ok()) return;
    canvas.Put(px.data());
    SIZE size{cx, cy};
    POINT from{0, 0};
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // The null destination point leaves the window where SyncDragWindow put it; the call sets its
    // size and picture.
    UpdateLayeredWindow(window, nullptr, nullptr, &size, canvas.dc(), &from, 0, &bf, ULW_ALPHA);
}

void PaintIntoImage(HIMAGELIST himl, int index, const std::function<void(HDC)>& paint) {
    auto list = FindImageList(himl);
    int cx = 0, cy = 0;
    if (!list || !ImageList_GetIconSize(himl, &cx, &cy)) return;
    Canvas canvas(cx, cy);
    if (!canvas.ok()) return;
    // The callback runs with the list unlocked, so it may itself draw images from this same list
    // without blocking on the mutex.
    paint(canvas.dc());
    std::vector<uint32_t> px = canvas.Take();
    std::lock_guard<std::mutex> lock(list->lock);
    // The list may have been resized or shortened while the callback painted. The pixels are
    // stored only if the slot still exists and the size still fits; otherwise they are dropped.
    if (index >= 0 && index < static_cast<int>(list->images.size()) && list->cx == cx && list->cy == cy)
        list->images[static_cast<size_t>(index)] = std::move(px);
}

void FillCheckBoxImages(HIMAGELIST himl, bool blankFirst) {
    int cx = 0, cy = 0;
    if (!ImageList_GetIconSize(himl, &cx, &cy)) return;
    // Empties the list first, so the positions are fixed: 0 unchecked and 1 checked, or 1 and 2
    // after a blank image 0.
    ImageList_Remove(himl, -1);
    Canvas canvas(cx, cy);
    if (!canvas.ok()) return;
    // The box is 13 pixels, or less in a smaller image, and is centred: in 16 x 16 it starts at
    // (16 - 13) / 2 = 1 and ends at 14.
    const int side = std::min({13, cx, cy});
    RECT box{(cx - side) / 2, (cy - side) / 2, 0, 0};
    box.right = box.left + side;
    box.bottom = box.top + side;
    std::vector<uint32_t> blank(static_cast<size_t>(cx) * static_cast<size_t>(cy), 0);
    if (blankFirst) AddImagePixels(himl, blank.data(), cx, cy, cx * 4);
    for (UINT state : {0u, DFCS_CHECKED}) {
        // Wipes the canvas, or the checked box would be drawn over what the unchecked one left.
        canvas.Put(blank.data());
        RECT r = box;
        DrawFrameControl(canvas.dc(), &r, DFC_BUTTON, DFCS_BUTTONCHECK | state);
        const std::vector<uint32_t> px = canvas.Take();
        AddImagePixels(himl, px.data(), cx, cy, cx * 4);
    }
}

}  // namespace zvgui
