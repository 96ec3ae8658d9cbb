// CImageList over the window system's image lists.
#include "ZVAfxCmn.h"
#include "ZVAfxGdi.h"

#include <map>
#include <memory>

namespace {

// Temporary objects for handles no object owns, per thread; they never destroy their list.
struct TempLists {
    std::map<HIMAGELIST, std::unique_ptr<CImageList>> map;
    ~TempLists() {
        // The map's unique_ptr entries delete their objects right after this, and ~CImageList
        // destroys whatever list is still held, so each object gives up its handle first.
        for (auto& [h, obj] : map) obj->Detach();
    }
};
thread_local TempLists t_lists;

// Probes a handle by asking for its icon size; the size itself is thrown away.
bool Alive(HIMAGELIST h) {
    int cx = 0, cy = 0;
    return ImageList_GetIconSize(h, &cx, &cy) != FALSE;
}

}  // namespace

IMPLEMENT_DYNAMIC(CImageList, CObject)

CImageList::~CImageList() {
    DeleteImageList();
}

HIMAGELIST CImageList::GetSafeHandle() const {
    const CImageList* self = this;
    return self ? m_hImageList : nullptr;
}

// Returns this thread's wrapper for the handle, making one on first use. The map owns the wrapper,
// so callers must not delete it or keep it beyond the life of the list. An object elsewhere that
// owns the same handle is not looked for.
CImageList* CImageList::FromHandle(HIMAGELIST hImageList) {
    if (!hImageList) return nullptr;
    auto& map = t_lists.map;
    // The sweep runs before the lookup once more than 32 wrappers have piled up: 32 entries do not
    // trigger it, 33 do. If they are all alive nothing is removed, and the next call sweeps again.
    if (map.size() > 32) {
        for (auto it = map.begin(); it != map.end();) {
            if (Alive(it->first)) {
                ++it;
            } else {
                // Without the detach, erasing the entry would run ~CImageList and pass a dead
                // handle to ImageList_Destroy.
                it->second->Detach();
                it = map.erase(it);
            }
        }
    }
    auto& slot = map[hImageList];
    if (!slot) {
        slot = std::make_unique<CImageList>();
        slot->m_hImageList = hImageList;
    }
    return slot.get();
}

// Takes ownership, since the destructor will destroy the list. NULL is refused, and so is a second
// list while one is held.
BOOL CImageList::Attach(HIMAGELIST hImageList) {
    if (m_hImageList || !hImageList) return FALSE;
    m_hImageList = hImageList;
    return TRUE;
}

HIMAGELIST CImageList::Detach() {
    HIMAGELIST h = m_hImageList;
    m_hImageList = nullptr;
    return h;
}

// A failed creation yields NULL, which Attach turns into FALSE. The object must be empty
// beforehand.
BOOL CImageList::Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow) {
    return Attach(ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
}

// cx is the width of one image and the bitmap's width sets the count: a 64-pixel strip with cx 16
// gives four images. The two zeros stand for IMAGE_BITMAP and no load flags.
BOOL CImageList::CreateFromModule(HINSTANCE module, UINT nBitmapID, int cx, int nGrow, COLORREF crMask) {
    return Attach(ImageList_LoadImageW(module, MAKEINTRESOURCEW(nBitmapID), cx, nGrow, crMask, 0, 0));
}

BOOL CImageList::DeleteImageList() {
    if (!m_hImageList) return FALSE;
    // Detach empties the object before the list goes, so a later call or the destructor finds
    // nothing to destroy again.
    const BOOL ok = ImageList_Destroy(Detach());
    return ok;
}

int CImageList::GetImageCount() const {
    return ImageList_GetImageCount(m_hImageList);
}

BOOL CImageList::SetImageCount(UINT uNewCount) {
    return ImageList_SetImageCount(m_hImageList, uNewCount);
}

// Index -1 makes ImageList_ReplaceIcon append instead of replace. The result is the new image's
// index, or -1 on failure.
int CImageList::Add(HICON hIcon) {
    return ImageList_ReplaceIcon(m_hImageList, -1, hIcon);
}

int CImageList::Add(HBITMAP hbmImage, HBITMAP hbmMask) {
    return ImageList_Add(m_hImageList, hbmImage, hbmMask);
}

int CImageList::Add(HBITMAP hbmImage, COLORREF crMask) {
    return ImageList_AddMasked(m_hImageList, hbmImage, crMask);
}

int CImageList::Replace(int nImage, HICON hIcon) {
    return ImageList_ReplaceIcon(m_hImageList, nImage, hIcon);
}

BOOL CImageList::Replace(int nImage, HBITMAP hbmImage, HBITMAP hbmMask) {
    return ImageList_Replace(m_hImageList, nImage, hbmImage, hbmMask);
}

BOOL CImageList::Remove(int nImage) {
    return ImageList_Remove(m_hImageList, nImage);
}

COLORREF CImageList::SetBkColor(COLORREF cr) {
    return ImageList_SetBkColor(m_hImageList, cr);
}

COLORREF CImageList::GetBkColor() const {
    return ImageList_GetBkColor(m_hImageList);
}

// The bitmaps named in the filled structure still belong to the list, so the caller must not
// delete them.
BOOL CImageList::GetImageInfo(int nImage, IMAGEINFO* pImageInfo) const {
    return ImageList_GetImageInfo(m_hImageList, nImage, pImageInfo);
}

// Makes a new icon, which the caller must release with DestroyIcon.
HICON CImageList::ExtractIcon(int nImage) {
    return ImageList_GetIcon(m_hImageList, nImage, ILD_NORMAL);
}

int CImageList::Add(CBitmap* pbmImage, CBitmap* pbmMask) {
    return Add(pbmImage ? static_cast<HBITMAP>(pbmImage->GetSafeHandle()) : nullptr,
               pbmMask ? static_cast<HBITMAP>(pbmMask->GetSafeHandle()) : nullptr);
}

int CImageList::Add(CBitmap* pbmImage, COLORREF crMask) {
    return Add(pbmImage ? static_cast<HBITMAP>(pbmImage->GetSafeHandle()) : nullptr, crMask);
}

BOOL CImageList::Replace(int nImage, CBitmap* pbmImage, CBitmap* pbmMask) {
    return Replace(nImage, pbmImage ? static_cast<HBITMAP>(pbmImage->GetSafeHandle()) : nullptr,
                   pbmMask ? static_cast<HBITMAP>(pbmMask->GetSafeHandle()) : nullptr);
}

BOOL CImageList::Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle) {
    return Draw(pDC ? pDC->GetSafeHdc() : nullptr, nImage, pt, nStyle);
}

BOOL CImageList::DrawEx(CDC* pDC, int nImage, POINT pt, SIZE sz, COLORREF clrBk, COLORREF clrFg,
                        UINT nStyle) {
    return DrawEx(pDC ? pDC->GetSafeHdc() : nullptr, nImage, pt, sz, clrBk, clrFg, nStyle);
}

BOOL CImageList::Draw(HDC hdc, int nImage, POINT pt, UINT nStyle) {
    return ImageList_Draw(m_hImageList, nImage, hdc, pt.x, pt.y, nStyle);
}

BOOL CImageList::DrawEx(HDC hdc, int nImage, POINT pt, SIZE sz, COLORREF clrBk, COLORREF clrFg, UINT nStyle) {
    return ImageList_DrawEx(m_hImageList, nImage, hdc, pt.x, pt.y, sz.cx, sz.cy, clrBk, clrFg, nStyle);
}

// Starts a drag in the order BeginDrag, DragEnter, DragMove as the mouse moves, DragLeave,
// EndDrag. The hot spot is measured from the image's upper left corner.
BOOL CImageList::BeginDrag(int nImage, CPoint ptHotSpot) {
    return ImageList_BeginDrag(m_hImageList, nImage, ptHotSpot.x, ptHotSpot.y);
}

void CImageList::EndDrag() {
    ImageList_EndDrag();
}

// The point is relative to the window's upper left corner, frame included, not to its client area.
// With no window the image is drawn on the desktop in screen coordinates.
BOOL CImageList::DragEnter(CWnd* pWndLock, CPoint point) {
    return ImageList_DragEnter(pWndLock ? pWndLock->GetSafeHwnd() : nullptr, point.x, point.y);
}

BOOL CImageList::DragLeave(CWnd* pWndLock) {
    return ImageList_DragLeave(pWndLock ? pWndLock->GetSafeHwnd() : nullptr);
}

BOOL CImageList::DragMove(CPoint pt) {
    return ImageList_DragMove(pt.x, pt.y);
}

BOOL CImageList::DragShowNolock(BOOL bShow) {
    return ImageList_DragShowNolock(bShow);
}

BOOL CImageList::SetDragCursorImage(int nDrag, CPoint ptHotSpot) {
    return ImageList_SetDragCursorImage(m_hImageList, nDrag, ptHotSpot.x, ptHotSpot.y);
}

// The result is a temporary wrapper from FromHandle, or NULL when there is no drag image. It must
// not be deleted.
CImageList* CImageList::GetDragImage(LPPOINT lpPoint, LPPOINT lpPointHotSpot) {
    return FromHandle(ImageList_GetDragImage(lpPoint, lpPointHotSpot));
}
