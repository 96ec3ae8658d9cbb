// Image lists behind checked handles, and the one drag image of the process: a topmost window
// that lets the mouse through, so the compositor draws it above every other window.
#include "ZVGuiImageListInternal.h"

#include "ZVGuiImageListPixels.h"

#include <algorithm>
#include <atomic>
#include <map>

namespace zvgui {

namespace {

// Handles are plain numbers looked up in this map, not pointers, so a stale or invented HIMAGELIST
// is simply not found instead of being dereferenced. The map holds shared pointers, so code that
// got a list from FindImageList can finish with it while another thread destroys the handle. This
// lock guards the map and the counter; each list's own lock guards its size, colour and images.
struct ImageListRegistry {
    std::mutex lock;
    std::map<uintptr_t, std::shared_ptr<ImageListData>> lists;
    // The counter goes up with each list, so the value of a destroyed handle is not handed to a
    // later list.
    uintptr_t next = 0x10000;
};

// Allocated on first use and not deleted, so the registry still exists when static objects destroy
// their image lists at process exit.
ImageListRegistry& Lists() {
    static auto* r = new ImageListRegistry;
    return *r;
}

HIMAGELIST Register(std::shared_ptr<ImageListData> data) {
    ImageListRegistry& r = Lists();
    std::lock_guard<std::mutex> lock(r.lock);
    const uintptr_t id = r.next++;
    r.lists[id] = std::move(data);
    return reinterpret_cast<HIMAGELIST>(id);
}

// The drag image: a copy of the dragged picture, its hot spot, and the window showing it.
struct DragState {
    // Guards the fields below. Callers copy what they need under it and make their window calls
    // afterwards, because such calls can deliver messages before they return, and a handler that
    // came back into a drag function would wait for this non-recursive mutex.
    std::mutex lock;
    HIMAGELIST image = nullptr;
    POINT hotspot{};
    HWND lockWindow = nullptr;
    POINT pos{};  // relative to the lock window's top-left corner (or the screen)
    // Two separate switches: DragEnter turns both on, DragLeave turns off entered, and
    // DragShowNolock sets shown. The picture is visible when both are on and there is an image.
    bool entered = false;
    bool shown = false;
    HWND window = nullptr;
};

DragState& Drag() {
    static auto* d = new DragState;
    return *d;
}

// Where the drag image's top-left corner lies on the screen.
POINT DragScreenPos(const DragState& d) {
    // With the lock window at (100, 50), pos (30, 20) and a hot spot of (8, 8), the corner lies at
    // (100 + 30 - 8, 50 + 20 - 8) = (122, 62).
    POINT p{d.pos.x - d.hotspot.x, d.pos.y - d.hotspot.y};
    // Without a living lock window nothing is added, so pos is taken as a screen position.
    if (d.lockWindow && IsWindow(d.lockWindow)) {
        RECT wr{};
        GetWindowRect(d.lockWindow, &wr);
        p.x += wr.left;
        p.y += wr.top;
    }
    return p;
}

// Shows, moves or hides the drag window to match the state (called without the state's lock).
void SyncDragWindow() {
    DragState& d = Drag();
    HWND window;
    HIMAGELIST image;
    bool visible;
    POINT at;
    {
        // Takes one consistent snapshot, so that the position, image and visibility used below
        // belong together even if another thread moves the drag meanwhile.
        std::lock_guard<std::mutex> lock(d.lock);
        window = d.window;
        image = d.image;
        visible = d.entered && d.shown && image;
        at = DragScreenPos(d);
    }
    if (!visible) {
        if (window && IsWindow(window)) ShowWindow(window, SW_HIDE);
        return;
    }
    int cx = 0, cy = 0;
    // The size is asked for each time, as ImageList_SetDragCursorImage may have put in a picture
    // of another size.
    ImageList_GetIconSize(image, &cx, &cy);
    // The window is made the first time the image has to be seen and then reused; hiding keeps it,
    // and ImageList_EndDrag destroys it.
    if (!window || !IsWindow(window)) {
        window = CreateWindowExW(
            WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
            L"ZVDragImage", nullptr, WS_POPUP, at.x, at.y, cx, cy, nullptr, nullptr, nullptr, nullptr);
        std::lock_guard<std::mutex> lock(d.lock);
        d.window = window;
    }
    if (!window) return;
    // Moves, resizes and shows the window in one call without activating it, so the window the
    // user is dragging over keeps the focus. The picture follows from the drag list's image 0.
    SetWindowPos(window, HWND_TOPMOST, at.x, at.y, cx, cy, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ShowDragPicture(window, image);
}

}  // namespace

// The registry's lock is released on return, before the caller takes the list's own lock, so the
// two are not held together here.
std::shared_ptr<ImageListData> FindImageList(HIMAGELIST himl) {
    ImageListRegistry& r = Lists();
    std::lock_guard<std::mutex> lock(r.lock);
    auto it = r.lists.find(reinterpret_cast<uintptr_t>(himl));
    return it == r.lists.end() ? nullptr : it->second;
}

// The size is filled in even when the index is out of range. An empty result stands for an unknown
// handle as well as a bad index. As the pixels are a copy, callers can draw them without holding
// the list's lock.
std::vector<uint32_t> ImagePixels(HIMAGELIST himl, int i, int* cx, int* cy) {
    auto l = FindImageList(himl);
    if (!l) return {};
    std::lock_guard<std::mutex> lock(l->lock);
    if (cx) *cx = l->cx;
    if (cy) *cy = l->cy;
    if (i < 0 || i >= static_cast<int>(l->images.size())) return {};
    return l->images[static_cast<size_t>(i)];
}

// The stride is in bytes. The picture goes to the top-left corner and is cropped or padded with
// transparent pixels: a 20 x 10 picture added to a 16 x 16 list gives 16 columns of 10 rows and
// leaves the last 6 rows clear.
int AddImagePixels(HIMAGELIST himl, const uint32_t* pixels, int width, int height, int stride) {
    auto l = FindImageList(himl);
    if (!l) return -1;
    std::lock_guard<std::mutex> lock(l->lock);
    std::vector<uint32_t> img(static_cast<size_t>(l->cx) * static_cast<size_t>(l->cy), 0);
    for (int y = 0; y < std::min(height, l->cy); ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) + y * stride);
        for (int x = 0; x < std::min(width, l->cx); ++x) img[static_cast<size_t>(y * l->cx + x)] = row[x];
    }
    l->images.push_back(std::move(img));
    return static_cast<int>(l->images.size()) - 1;
}

// HTTRANSPARENT hands the mouse on to the window beneath, so hit tests during a drag find the drop
// target and not the picture under the cursor.
LRESULT CALLBACK DragImageProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCHITTEST:
            return HTTRANSPARENT;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace zvgui

using namespace zvgui;

extern "C" {

// Sides must lie in 1 to 4096, which also keeps the cx * cy pixel counts used elsewhere well
// inside an int.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow) {
    if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto data = std::make_shared<ImageListData>();
    data->cx = cx;
    data->cy = cy;
    data->flags = flags;
    data->grow = std::max(1, cGrow);
    // The initial count merely reserves room; the new list still holds no images. The clamp stops
    // a negative or huge count from reaching reserve.
    data->images.reserve(static_cast<size_t>(std::clamp(cInitial, 0, 1024)));
    return Register(std::move(data));
}

// Drops the registry's reference. The pixels go once the last caller still holding the list lets
// go of it, and a second destroy of the same handle returns FALSE.
BOOL ImageList_Destroy(HIMAGELIST himl) {
    ImageListRegistry& r = Lists();
    std::lock_guard<std::mutex> lock(r.lock);
    return r.lists.erase(reinterpret_cast<uintptr_t>(himl)) ? TRUE : FALSE;
}

int ImageList_GetImageCount(HIMAGELIST himl) {
    auto l = FindImageList(himl);
    if (!l) return 0;
    std::lock_guard<std::mutex> lock(l->lock);
    return static_cast<int>(l->images.size());
}

// Growing appends transparent images, shrinking drops images from the end. The limit of 100000
// keeps a wild count from turning into a huge allocation.
BOOL ImageList_SetImageCount(HIMAGELIST himl, UINT uNewCount) {
    auto l = FindImageList(himl);
    if (!l || uNewCount > 100000) return FALSE;
    std::lock_guard<std::mutex> lock(l->lock);
    l->images.resize(uNewCount,
                     std::vector<uint32_t>(static_cast<size_t>(l->cx) * static_cast<size_t>(l->cy), 0));
    return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy) {
    auto l = FindImageList(himl);
    if (!l || !cx || !cy) return FALSE;
    std::lock_guard<std::mutex> lock(l->lock);
    *cx = l->cx;
    *cy = l->cy;
    return TRUE;
}

BOOL ImageList_SetIconSize(HIMAGELIST himl, int cx, int cy) {
    auto l = FindImageList(himl);
    if (!l || cx <= 0 || cy <= 0) return FALSE;
    std::lock_guard<std::mutex> lock(l->lock);
    // As on Windows, a new size empties the list.
    l->cx = cx;
    l->cy = cy;
    // The stored images have the old cx * cy pixels, while drawing reads as many as the current
    // size asks for, so they cannot stay.
    l->images.clear();
    return TRUE;
}

BOOL ImageList_GetImageInfo(HIMAGELIST himl, int i, IMAGEINFO* info) {
    auto l = FindImageList(himl);
    if (!l || !info) return FALSE;
    std::lock_guard<std::mutex> lock(l->lock);
    if (i < 0 || i >= static_cast<int>(l->images.size())) return FALSE;
    *info = IMAGEINFO{};
    // The rectangle is given as if the images lay side by side in one strip: image 2 of a 16 x 16
    // list is at x 32 to 48. The bitmap handles stay null, as the pixels live in vectors.
    info->rcImage = RECT{i * l->cx, 0, (i + 1) * l->cx, l->cy};
    return TRUE;
}

// Returns the previous colour. CLR_NONE can mean either an unknown handle or a list that had no
// background colour.
COLORREF ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk) {
    auto l = FindImageList(himl);
    if (!l) return CLR_NONE;
    std::lock_guard<std::mutex> lock(l->lock);
    const COLORREF old = l->bk;
    l->bk = clrBk;
    return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST himl) {
    auto l = FindImageList(himl);
    if (!l) return CLR_NONE;
    std::lock_guard<std::mutex> lock(l->lock);
    return l->bk;
}

int ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask) {
    return AddBitmapStrip(himl, hbmImage, hbmMask, CLR_NONE, false);
}

int ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask) {
    return AddBitmapStrip(himl, hbmImage, nullptr, crMask, true);
}

// The bitmap is converted in a temporary one-slot list, so masks are treated just as in
// ImageList_Add, and its first image is then copied over image i. If the bitmap cannot be read,
// image i stays as it was.
BOOL ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP hbmMask) {
    auto l = FindImageList(himl);
    if (!l || i < 0 || i >= ImageList_GetImageCount(himl)) return FALSE;
    HIMAGELIST tmp = ImageList_Create(l->cx, l->cy, l->flags, 1, 1);
    const int added = AddBitmapStrip(tmp, hbmImage, hbmMask, CLR_NONE, false);
    const bool ok = added >= 0 && ImageList_Copy(himl, i, tmp, 0, ILCF_MOVE);
    ImageList_Destroy(tmp);
    return ok ? TRUE : FALSE;
}

int ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon) {
    auto l = FindImageList(himl);
    if (!l) return -1;
    std::vector<uint32_t> px;
    int cx = 0, cy = 0;
    {
        std::lock_guard<std::mutex> lock(l->lock);
        cx = l->cx;
        cy = l->cy;
    }
    // The icon is drawn with the list unlocked; the lock is taken again just to store the finished
    // pixels.
    if (!IconPixels(hicon, cx, cy, &px)) return -1;
    std::lock_guard<std::mutex> lock(l->lock);
    if (i == -1) {
        l->images.push_back(std::move(px));
        return static_cast<int>(l->images.size()) - 1;
    }
    if (i < 0 || i >= static_cast<int>(l->images.size())) return -1;
    l->images[static_cast<size_t>(i)] = std::move(px);
    return i;
}

BOOL ImageList_Remove(HIMAGELIST himl, int i) {
    auto l = FindImageList(himl);
    if (!l) return FALSE;
    std::lock_guard<std::mutex> lock(l->lock);
    // Index -1 empties the whole list, which FillCheckBoxImages relies on.
    if (i == -1) {
        l->images.clear();
        return TRUE;
    }
    if (i < 0 || i >= static_cast<int>(l->images.size())) return FALSE;
    // Later images move down by one, so an index kept elsewhere that was above i has to be lowered
    // too.
    l->images.erase(l->images.begin() + i);
    return TRUE;
}

BOOL ImageList_Copy(HIMAGELIST himlDst, int iDst, HIMAGELIST himlSrc, int iSrc, UINT uFlags) {
    auto dst = FindImageList(himlDst);
    auto src = FindImageList(himlSrc);
    if (!dst || !src) return FALSE;
    int cx = 0, cy = 0;
    // The source is copied before the destination is locked. ImagePixels takes the source's lock
    // itself, and with both handles naming one list a lock already held here would block for good.
    std::vector<uint32_t> s = ImagePixels(himlSrc, iSrc, &cx, &cy);
    if (s.empty()) return FALSE;
    std::lock_guard<std::mutex> lock(dst->lock);
    if (iDst < 0 || iDst >= static_cast<int>(dst->images.size()) || dst->cx != cx || dst->cy != cy)
        return FALSE;
    // Swapping works inside a single list. Between two lists the flag is ignored and the image is
    // copied; in either case the source slot is not emptied.
    if ((uFlags & ILCF_SWAP) && dst == src) {
        std::swap(dst->images[static_cast<size_t>(iDst)], dst->images[static_cast<size_t>(iSrc)]);
    } else {
        dst->images[static_cast<size_t>(iDst)] = std::move(s);
    }
    return TRUE;
}

HIMAGELIST ImageList_Duplicate(HIMAGELIST himl) {
    auto l = FindImageList(himl);
    if (!l) return nullptr;
    auto copy = std::make_shared<ImageListData>();
    {
        // The fields are copied under the source's lock; afterwards the two lists share nothing,
        // and the caller has a second handle to destroy.
        std::lock_guard<std::mutex> lock(l->lock);
        copy->cx = l->cx;
        copy->cy = l->cy;
        copy->flags = l->flags;
        copy->grow = l->grow;
        copy->bk = l->bk;
        copy->images = l->images;
    }
    return Register(std::move(copy));
}

HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT) {
    int cx = 0, cy = 0;
    const std::vector<uint32_t> px = ImagePixels(himl, i, &cx, &cy);
    if (px.empty()) return nullptr;
    return IconFromPixels(px.data(), cx, cy);
}

BOOL ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle) {
    int cx = 0, cy = 0;
    if (!ImageList_GetIconSize(himl, &cx, &cy)) return FALSE;
    return ImageList_DrawEx(himl, i, hdcDst, x, y, cx, cy, CLR_DEFAULT, CLR_DEFAULT, fStyle);
}

BOOL ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, int dx, int dy, COLORREF rgbBk,
                      COLORREF rgbFg, UINT fStyle) {
    auto l = FindImageList(himl);
    if (!l) return FALSE;
    int cx = 0, cy = 0;
    const std::vector<uint32_t> px = ImagePixels(himl, i, &cx, &cy);
    if (px.empty()) return FALSE;
    COLORREF bk = rgbBk;
    // CLR_DEFAULT means the list's own background colour. ILD_TRANSPARENT is applied afterwards,
    // so it wins over both the list's colour and one the caller passed.
    if (bk == CLR_DEFAULT) {
        std::lock_guard<std::mutex> lock(l->lock);
        bk = l->bk;
    }
    if (fStyle & ILD_TRANSPARENT) bk = CLR_NONE;
    // A width or height of zero or less falls back to the image's own size.
    return DrawPixels(hdcDst, x, y, dx > 0 ? dx : cx, dy > 0 ? dy : cy, px.data(), cx, cy, bk, rgbFg, fStyle)
               ? TRUE
               : FALSE;
}

HIMAGELIST ImageList_LoadImageW(HINSTANCE hi, LPCWSTR lpbmp, int cx, int cGrow, COLORREF crMask, UINT, UINT) {
    HBITMAP bmp = LoadResourceBitmap(hi, lpbmp);
    if (!bmp) return nullptr;
    int width = 0, height = 0;
    BitmapSize(bmp, &width, &height);
    // Without a width the images are taken as square: a 64 x 16 bitmap gives cx = 16 and room for
    // 64 / 16 = 4 images.
    if (cx <= 0) cx = height;
    HIMAGELIST il =
        ImageList_Create(cx, height, ILC_COLOR32 | (crMask != CLR_NONE ? ILC_MASK : 0), width / cx, cGrow);
    if (il) {
        if (crMask != CLR_NONE) {
            ImageList_AddMasked(il, bmp, crMask);
        } else {
            ImageList_Add(il, bmp, nullptr);
        }
    }
    // The list keeps its own copy of the pixels, so the bitmap is freed whether or not a list was
    // made.
    FreeResourceBitmap(bmp);
    return il;
}

HIMAGELIST ImageList_LoadImageA(HINSTANCE hi, LPCSTR lpbmp, int cx, int cGrow, COLORREF crMask, UINT uType,
                                UINT uFlags) {
    // Names must be integer resource ids. These sit in the pointer's value and need no text
    // conversion, so the cast to the wide form below is enough; a real string gives NULL.
    if (!IS_INTRESOURCE(lpbmp)) return nullptr;
    return ImageList_LoadImageW(hi, reinterpret_cast<LPCWSTR>(lpbmp), cx, cGrow, crMask, uType, uFlags);
}

BOOL ImageList_BeginDrag(HIMAGELIST himlTrack, int iTrack, int dxHotspot, int dyHotspot) {
    int cx = 0, cy = 0;
    const std::vector<uint32_t> px = ImagePixels(himlTrack, iTrack, &cx, &cy);
    if (px.empty()) return FALSE;
    // Ends a drag still running. The pixels were copied above first, because himlTrack may be the
    // current drag image, which this call destroys.
    ImageList_EndDrag();
    HIMAGELIST image = ImageList_Create(cx, cy, ILC_COLOR32 | ILC_MASK, 1, 1);
    AddImagePixels(image, px.data(), cx, cy, cx * 4);
    DragState& d = Drag();
    std::lock_guard<std::mutex> lock(d.lock);
    d.image = image;
    d.hotspot = POINT{dxHotspot, dyHotspot};
    // Beginning a drag shows nothing yet; the picture appears with ImageList_DragEnter.
    d.entered = false;
    d.shown = false;
    return TRUE;
}

// Empties the state under the lock and destroys the window and image after it, so other drag calls
// see no drag at all rather than handles about to go. Without a drag it has nothing to destroy.
void ImageList_EndDrag() {
    DragState& d = Drag();
    HIMAGELIST image = nullptr;
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> lock(d.lock);
        image = d.image;
        window = d.window;
        d.image = nullptr;
        d.window = nullptr;
        d.entered = d.shown = false;
        d.lockWindow = nullptr;
    }
    if (window && IsWindow(window)) DestroyWindow(window);
    if (image) ImageList_Destroy(image);
}

BOOL ImageList_DragEnter(HWND hwndLock, int x, int y) {
    DragState& d = Drag();
    {
        std::lock_guard<std::mutex> lock(d.lock);
        if (!d.image) return FALSE;
        d.lockWindow = hwndLock;
        d.pos = POINT{x, y};
        d.entered = true;
        d.shown = true;
    }
    SyncDragWindow();
    return TRUE;
}

// Just hides the picture. The image and its window stay, so the next ImageList_DragEnter can show
// them again, perhaps over another lock window.
BOOL ImageList_DragLeave(HWND) {
    DragState& d = Drag();
    {
        std::lock_guard<std::mutex> lock(d.lock);
        d.entered = false;
    }
    SyncDragWindow();
    return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
    DragState& d = Drag();
    {
        std::lock_guard<std::mutex> lock(d.lock);
        if (!d.image) return FALSE;
        // The position is stored even while the picture is hidden, so it turns up in the right
        // place when shown again.
        d.pos = POINT{x, y};
    }
    SyncDragWindow();
    return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL fShow) {
    DragState& d = Drag();
    {
        std::lock_guard<std::mutex> lock(d.lock);
        if (!d.image) return FALSE;
        d.shown = fShow != FALSE;
    }
    SyncDragWindow();
    return TRUE;
}

BOOL ImageList_SetDragCursorImage(HIMAGELIST himlDrag, int iDrag, int dxHotspot, int dyHotspot) {
    int cx = 0, cy = 0;
    const std::vector<uint32_t> px = ImagePixels(himlDrag, iDrag, &cx, &cy);
    if (px.empty()) return FALSE;
    DragState& d = Drag();
    HIMAGELIST old = nullptr;
    {
        std::lock_guard<std::mutex> lock(d.lock);
        // There must be a running drag whose picture can be replaced; otherwise nothing changes.
        if (!d.image) return FALSE;
        // The new picture takes the drag image's place, its hot spot where the cursor is.
        old = d.image;
        d.image = ImageList_Create(cx, cy, ILC_COLOR32 | ILC_MASK, 1, 1);
        AddImagePixels(d.image, px.data(), cx, cy, cx * 4);
        d.hotspot = POINT{dxHotspot, dyHotspot};
    }
    ImageList_Destroy(old);
    SyncDragWindow();
    return TRUE;
}

// The handle still belongs to the drag: it stops working when the drag ends or its picture is
// replaced, so the caller must not destroy or keep it.
HIMAGELIST ImageList_GetDragImage(POINT* ppt, POINT* pptHotspot) {
    DragState& d = Drag();
    std::lock_guard<std::mutex> lock(d.lock);
    if (ppt) *ppt = d.pos;
    if (pptHotspot) *pptHotspot = d.hotspot;
    return d.image;
}

// Gives the window and its screen position while the picture is meant to be seen, and null while
// the drag is hidden or has no window yet.
HWND ZVGui_GetDragImageWindow(POINT* screen) {
    DragState& d = Drag();
    std::lock_guard<std::mutex> lock(d.lock);
    if (!d.window || !d.entered || !d.shown) return nullptr;
    if (screen) *screen = DragScreenPos(d);
    return d.window;
}

}  // extern "C"
